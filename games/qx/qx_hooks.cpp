// qx's entry.
#include "games/qx/qx_hooks.h"

#include "core/board_io.h"

void gp_qx_entry_reset() { board_enter(0x440); }
