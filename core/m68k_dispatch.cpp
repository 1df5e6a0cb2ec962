// Dispatcher of translated 68K code: finds the translated function that holds a guest
// instruction address in the running instance's sorted tables and runs it.
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"

namespace {

// Index of target in the sorted address table, or -1. Branchless lower bound: the table
// has no duplicates, so the hit is the same entry a classic binary search finds.
inline int32_t find_index(const M68kDispatchTable& t, uint32_t target) {
    uint32_t n = t.count;
    if (n == 0) return -1;
    const uint32_t* base = t.addrs;
    while (n > 1) {
        uint32_t half = n / 2;
        base = (base[half] <= target) ? base + half : base;
        n -= half;
    }
    return *base == target ? (int32_t)(base - t.addrs) : -1;
}

}  // namespace

int m68k_dispatch(uint32_t target, uint32_t from) {
    if (rd_probe_watch) {
        int r = rd_probe_exit_check(target, from);
        if (r) return r;
    }
    const M68kDispatchTable& t = m68k_cur->table;
    int32_t i = find_index(t, target);
    if (i >= 0) return t.fns[t.index[i]](target);
    m68k_trap(from, target, "jump to an address that is no known instruction");
    return 0;
}

int m68k_dispatch_call(uint32_t target, uint32_t from) {
    // A computed call inside a probe is not the probe leaving its routine.
    int saved = rd_probe_watch;
    rd_probe_watch = 0;
    int r = m68k_dispatch(target, from);
    rd_probe_watch = saved;
    return r;
}

M68kFn m68k_lookup(uint32_t target) {
    const M68kDispatchTable& t = m68k_cur->table;
    int32_t i = find_index(t, target);
    return i >= 0 ? t.fns[t.index[i]] : nullptr;
}
