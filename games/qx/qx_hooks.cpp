// qx's entry.
#include "games/qx/qx_hooks.h"

#include "games/base/base_board_entry.h"

void gp_qx_entry_reset() { base_board_enter(0x440); }
