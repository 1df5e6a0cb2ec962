// Dispatcher of translated R4650 code: a binary search of the running instance's sorted
// address table (within the bucket its index names), then the handler of the entry found.
#include "boards/mips/mb_contract.h"

int mb_dispatch(uint32_t target, uint32_t from) {
    const MbCpu* c = mb_cur;
    if (c->jump_hook_on) {
        int r = mb_hook_block(target, from);
        if (r) return r;
    }
    int32_t i = addr_index_find(&c->dindex, c->table.addrs, c->table.count, target);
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
