// Readable replacements of the test game's own routines, and the one place that
// registers its tables, in a fixed order.
#pragma once
#include "core/rd_layer.h"

// The table of the test game: the input routine at 0x1200, written by hand.
extern const RdReplacement testgame_rd_table[];
extern const int testgame_rd_table_count;

// Registers every table of the test game, in order. Called once before core_main.
void testgame_rd_register();
