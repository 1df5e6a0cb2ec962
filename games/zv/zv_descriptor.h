// zv's game descriptor. The zv program points game_desc at it.
#pragma once
#include "core/game_descriptor.h"

extern const GameDescriptor zv_descriptor;
