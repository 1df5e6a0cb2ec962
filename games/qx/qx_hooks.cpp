// qx's entry. With an empty translation the dispatcher reports the address and the
// routine "returns", which ends the run as on every base-board program.
#include "games/qx/qx_hooks.h"

#include <cstdio>
#include <cstdlib>

#include "core/core_main.h"
#include "core/m68k_runtime.h"

constexpr uint32_t kQxEntry = 0x440;

void gp_qx_entry_reset() {
    m68k_dispatch(kQxEntry, kQxEntry);
    printf("[%s] entry_reset returned?!\n", core_tag());
    fflush(stdout);
    exit(1);
}
