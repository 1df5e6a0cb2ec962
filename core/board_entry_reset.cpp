// The base board's entry into the translated program.
#include <cstdio>
#include <cstdlib>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/m68k_runtime.h"

void board_enter(uint32_t pc) {
    m68k_dispatch(pc, pc);
    printf("[%s] entry_reset returned?!\n", core_tag());
    fflush(stdout);
    exit(1);
}

void board_entry_reset() { board_enter(0x004000); }
