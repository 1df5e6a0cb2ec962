// qx's game descriptor. The qx program points game_desc at it.
#pragma once
#include "core/game_descriptor.h"

extern const GameDescriptor qx_descriptor;
