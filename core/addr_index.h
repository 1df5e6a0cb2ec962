// Bucket index over a sorted table of guest addresses, for the dispatchers of translated
// code (every guest CPU whose translation has such a table): bucket k holds the entries
// whose (address - base) >> shift is k, so a search covers a handful of entries instead
// of the whole table. Used only while the table is the one it was built for.
#pragma once
#include <cstdint>

#include "core/sorted_search_internal.h"

constexpr uint32_t ADDR_INDEX_BUCKETS = 16384;

struct AddrIndex {
    const uint32_t* built_for;  // the address table it describes; null: none
    uint32_t count;
    uint32_t base;   // first address
    uint32_t last;   // last address
    uint32_t shift;
    uint32_t start[ADDR_INDEX_BUCKETS + 1];  // first entry of each bucket
};

// Builds the index; an empty or unsorted table leaves it unbuilt (built_for null).
void addr_index_build(AddrIndex* ix, const uint32_t* addrs, uint32_t count);

// Index of target in the table, or -1; a plain search when the index is not the table's.
inline int32_t addr_index_find(const AddrIndex* ix, const uint32_t* addrs, uint32_t count, uint32_t target) {
    if (ix->built_for == addrs && ix->count == count && addrs) {
        if (target < ix->base || target > ix->last) return -1;
        uint32_t k = (target - ix->base) >> ix->shift;
        uint32_t lo = ix->start[k];
        return sorted_addr_find(addrs, addrs + lo, ix->start[k + 1] - lo, target);
    }
    return sorted_addr_find(addrs, addrs, count, target);
}
