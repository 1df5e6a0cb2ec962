// zv's entry: the translated reset routine at 0x004000. With an empty translation the
// dispatcher reports the address and the routine "returns", which ends the run.
#include <cstdio>
#include <cstdlib>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/m68k_runtime.h"

void board_entry_reset() {
    m68k_dispatch(0x004000, 0x004000);
    printf("[%s] entry_reset returned?!\n", core_tag());
    fflush(stdout);
    exit(1);
}
