// Dispatcher of translated R4650 code: a binary search of the running instance's sorted
// address table, then the handler of the entry found.
#include "boards/mips/mb_contract.h"

namespace {

// Branch-free lower search over [0, n): the halving step is a conditional move, so a
// table of half a million entries costs about 19 well-predicted steps.
inline int64_t find_entry(const MbDispatchTable& t, uint32_t target) {
    uint32_t n = t.count;
    if (n == 0) return -1;
    const uint32_t* base = t.addrs;
    while (n > 1) {
        uint32_t half = n / 2;
        __builtin_prefetch(base + half / 2);
        __builtin_prefetch(base + half + half / 2);
        base = base[half] <= target ? base + half : base;
        n -= half;
    }
    return *base == target ? base - t.addrs : -1;
}

}  // namespace

int mb_dispatch(uint32_t target, uint32_t from) {
    const MbCpu* c = mb_cur;
    if (c->jump_hook_on) {
        int r = mb_hook_block(target, from);
        if (r) return r;
    }
    int64_t i = find_entry(c->table, target);
    if (i >= 0) return c->table.fns[c->table.index[i]](target);
    mb_trap_report(from, target, "jump to an address that is no known instruction");
    return 0;
}

int mb_dispatch_nohook(uint32_t target, uint32_t from) {
    MbCpu* c = mb_cur;
    uint8_t saved = c->jump_hook_on;
    c->jump_hook_on = 0;
    int r = mb_dispatch(target, from);
    mb_cur->jump_hook_on = saved;
    return r;
}
