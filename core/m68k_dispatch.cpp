// Dispatcher of translated 68K code: finds the translated function that holds a guest
// instruction address in the running instance's sorted tables and runs it.
#include "core/m68k_runtime.h"

namespace {

inline int32_t find_index(const M68kCpu* c, uint32_t target) {
    return addr_index_find(&c->dindex, c->table.addrs, c->table.count, target);
}

}  // namespace

void m68k_dispatch_index(M68kCpu* cpu) { addr_index_build(&cpu->dindex, cpu->table.addrs, cpu->table.count); }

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
