// The 68K kit bound to the enhanced board: guest routines written by hand in exactly the
// form of this board's translated code (memory eb_mem_*, slice eb_sched_slice, dispatch
// eb_m68k_dispatch, the three hook switches).
#pragma once
#include "boards/enhanced/eb_m68k.h"

#define KIT_READ(addr, size) eb_mem_read((addr), (size))
#define KIT_WRITE(addr, size, value) eb_mem_write((addr), (size), (value))
#define KIT_SLICE() eb_sched_slice()
#define KIT_POLL()                                  \
    do {                                            \
        if (eb_trace_switch) eb_gen_hook_backedge(); \
    } while (0)
#define KIT_ENTRY_HOOK(entry)                         \
    do {                                              \
        if (pc == (entry) && eb_entry_hook_switch) {  \
            int kit_h_ = eb_gen_hook_entry(pc);       \
            if (kit_h_) return kit_h_;                \
        }                                             \
    } while (0)
#define KIT_DISPATCH(target, from) eb_m68k_dispatch((target), (from))
#define KIT_DISPATCH_CALL(target, from) eb_m68k_dispatch_nohook((target), (from))
#define KIT_TAIL_CHECK(target, from)                              \
    do {                                                          \
        if (eb_block_hook_switch) {                               \
            int kit_b_ = eb_gen_hook_block((target), (from));     \
            if (kit_b_) return kit_b_;                            \
        }                                                         \
    } while (0)
#include "tests/kit/m68k_kit.h"
