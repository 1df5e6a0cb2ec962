// A base-board game's entry into its translated 68K program, for the descriptor's
// entry-reset slot. With an empty translation the dispatcher reports the address and the
// routine "returns", which ends the run as on every base-board program.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/core_main.h"
#include "core/m68k_runtime.h"

[[noreturn]] inline void base_board_enter(uint32_t pc) {
    m68k_dispatch(pc, pc);
    printf("[%s] entry_reset returned?!\n", core_tag());
    fflush(stdout);
    exit(1);
}
