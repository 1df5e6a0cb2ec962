// Translated 68K code on the enhanced board: the board's binding of the 68K runtime
// (memory eb_mem_*, slice eb_sched_slice, no probe layer), its dispatcher and the three
// hook switches with their stubs. This is what translated code calls besides the runtime.
#pragma once
#include <cstdint>

#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sched.h"
#include "core/m68k_runtime.h"

// The hook switches: 0 at start; no part of this board sets them.
extern int eb_entry_hook_switch;
extern int eb_trace_switch;
extern int eb_block_hook_switch;

// The game's translation (translated/<game>/): sorted addresses, handler indexes, handlers.
extern const M68kDispatchTable eb_m68k_program_table;

// Runs the guest address `to`, reached from the jumping instruction `from`.
int eb_m68k_dispatch(uint32_t to, uint32_t from);
// The same with the block-hook switch off for the call (indirect subroutine calls).
int eb_m68k_dispatch_nohook(uint32_t to, uint32_t from);
int eb_gen_hook_entry(uint32_t pc);
int eb_gen_hook_block(uint32_t to, uint32_t from);
void eb_gen_hook_backedge();
// The runtime's probe-abort call: this board has no probes.
void eb_probe_abort();

// The board's 68K instance, bound to table (the program's by default) and made current.
M68kCpu* eb_m68k_cpu();
void eb_m68k_bind(const M68kDispatchTable* table);
