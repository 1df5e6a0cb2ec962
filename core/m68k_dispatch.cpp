// Dispatcher of translated 68K code: finds the translated function that holds a guest
// instruction address in the running instance's sorted tables and runs it.
#include "core/m68k_runtime.h"
#include "core/sorted_search_internal.h"

namespace {

inline int32_t find_index(const M68kCpu* c, uint32_t target) {
    const M68kDispatchTable& t = c->table;
    const M68kDispatchIndex& ix = c->dindex;
    if (ix.built_for == t.addrs && ix.count == t.count && ix.built_for) {
        if (target < ix.base || target > ix.last) return -1;
        uint32_t k = (target - ix.base) >> ix.shift;
        uint32_t lo = ix.start[k];
        return sorted_addr_find(t.addrs, t.addrs + lo, ix.start[k + 1] - lo, target);
    }
    return sorted_addr_find(t.addrs, t.addrs, t.count, target);
}

}  // namespace

void m68k_dispatch_index(M68kCpu* cpu) {
    M68kDispatchIndex& ix = cpu->dindex;
    const M68kDispatchTable& t = cpu->table;
    ix.built_for = nullptr;
    ix.count = 0;
    if (t.count == 0 || !t.addrs) return;
    ix.base = t.addrs[0];
    ix.last = t.addrs[t.count - 1];
    if (ix.last < ix.base) return;  // not sorted: the plain search still answers
    uint32_t span = ix.last - ix.base;
    ix.shift = 0;
    while ((span >> ix.shift) >= M68K_DISPATCH_BUCKETS) ix.shift++;
    uint32_t i = 0;
    for (uint32_t k = 0; k <= M68K_DISPATCH_BUCKETS; k++) {
        while (i < t.count && ((t.addrs[i] - ix.base) >> ix.shift) < k) i++;
        ix.start[k] = i;
    }
    ix.built_for = t.addrs;
    ix.count = t.count;
}

int m68k_dispatch(uint32_t target, uint32_t from) {
    const M68kCpu* c = m68k_cur;
    if (c->bind.watch && *c->bind.watch) {
        int r = c->bind.watch_check(target, from);
        if (r) return r;
    }
    int32_t i = find_index(c, target);
    if (i >= 0) return c->table.fns[c->table.index[i]](target);
    m68k_trap(from, target, "jump to an address that is no known instruction");
    return 0;
}

int m68k_dispatch_call(uint32_t target, uint32_t from) {
    // A computed call inside a probe is not the probe leaving its routine.
    int* watch = m68k_cur->bind.watch;
    if (!watch) return m68k_dispatch(target, from);
    int saved = *watch;
    *watch = 0;
    int r = m68k_dispatch(target, from);
    *watch = saved;
    return r;
}

M68kFn m68k_lookup(uint32_t target) {
    const M68kCpu* c = m68k_cur;
    int32_t i = find_index(c, target);
    return i >= 0 ? c->table.fns[c->table.index[i]] : nullptr;
}
