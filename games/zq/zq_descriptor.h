// zq's game descriptor. The zq program points game_desc at it.
#pragma once
#include "core/game_descriptor.h"

extern const GameDescriptor zq_descriptor;
