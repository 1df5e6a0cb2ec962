/*
 * Fills the bucket index over a sorted address table that lets addr_index_find search one bucket
 * only.
 */
#include "core/addr_index.h"

void addr_index_build(AddrIndex* ix, const uint32_t* addrs, uint32_t count) {
    ix->built_for = nullptr;
    ix->count = 0;
    if (count == 0 || !addrs) return;
    ix->base = addrs[0];
    ix->last = addrs[count - 1];
    if (ix->last < ix->base) return;  // not sorted: the plain search still answers
    uint32_t span = ix->last - ix->base;
    ix->shift = 0;
    while ((span >> ix->shift) >= ADDR_INDEX_BUCKETS) ix->shift++;
    uint32_t i = 0;
    // Runs one past the last bucket, so start[k + 1] closes every bucket k.
    for (uint32_t k = 0; k <= ADDR_INDEX_BUCKETS; k++) {
        while (i < count && ((addrs[i] - ix->base) >> ix->shift) < k) i++;
        ix->start[k] = i;
    }
    ix->built_for = addrs;
    ix->count = count;
}
