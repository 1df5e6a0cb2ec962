// The 68K kit bound to the older board's instances: memory through the running
// instance's binding (its CPU number on the board's maps), the budget spent by yielding
// to the frame scheduler, and the developer-entry hook at routine entries.
#pragma once
#include "boards/older/twin_m68k.h"

#define KIT_READ(addr, size) kit_cpu->bind.read((addr), (size))
#define KIT_WRITE(addr, size, value) kit_cpu->bind.write((addr), (size), (value))
#define KIT_SLICE() ob_m68k_yield()
#define KIT_POLL() \
    do {           \
    } while (0)
#define KIT_ENTRY_HOOK(entry)                                 \
    do {                                                      \
        if (pc == (entry) && ob_m68k_debug_on(kit_cpu)) {     \
            int kit_h_ = ob_m68k_debug_entry_hook(entry);     \
            if (kit_h_) return kit_h_;                        \
        }                                                     \
    } while (0)
#define KIT_TAIL_CHECK(target, from) \
    do {                             \
    } while (0)

#include "tests/kit/m68k_kit.h"
