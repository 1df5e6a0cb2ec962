// qx's own routine: its entry into the translated 68K program.
#pragma once

// The descriptor's entry-reset slot: enters the translated program at 0x440; never returns.
[[noreturn]] void gp_qx_entry_reset();
