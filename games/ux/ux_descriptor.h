// ux's game descriptor. The ux program points game_desc at it.
#pragma once
#include "core/game_descriptor.h"

extern const GameDescriptor ux_descriptor;
