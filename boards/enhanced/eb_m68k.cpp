// The enhanced board's binding of the 68K runtime.
#include "boards/enhanced/eb_m68k.h"

int eb_entry_hook_switch = 0;
int eb_trace_switch = 0;
int eb_block_hook_switch = 0;

namespace {
M68kCpu g_cpu;
}  // namespace

int eb_gen_hook_entry(uint32_t pc) { return 0; }
int eb_gen_hook_block(uint32_t to, uint32_t from) { return 0; }
void eb_gen_hook_backedge() {}
void eb_probe_abort() {}

int eb_m68k_dispatch(uint32_t to, uint32_t from) {
    if (eb_block_hook_switch) {
        int r = eb_gen_hook_block(to, from);
        if (r) return r;
    }
    // The runtime's bucket-indexed search over the bound table; a miss is its trap.
    return m68k_dispatch(to, from);
}

int eb_m68k_dispatch_nohook(uint32_t to, uint32_t from) {
    int saved = eb_block_hook_switch;
    eb_block_hook_switch = 0;
    int r = eb_m68k_dispatch(to, from);
    eb_block_hook_switch = saved;
    return r;
}

M68kCpu* eb_m68k_cpu() { return &g_cpu; }

void eb_m68k_bind(const M68kDispatchTable* table) {
    M68kBinding b{};
    b.read = eb_mem_read;
    b.write = eb_mem_write;
    b.slice = eb_sched_slice;
    b.probe_abort = eb_probe_abort;
    b.tag = nullptr;  // fatal stops keep "[ZV] %s -- stopping"
    b.dispatch = eb_m68k_dispatch;
    m68k_cpu_init(&g_cpu, table ? table : &eb_m68k_program_table, &b);
    m68k_cur = &g_cpu;
}
