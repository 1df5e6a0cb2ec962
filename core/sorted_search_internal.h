// Branch-free search of a sorted table of guest addresses without duplicates, shared by
// the dispatcher and the readable-replacement hook (both run on every guest call).
#pragma once
#include <cstdint>

// Index of target (counted from first) among the n entries from base, or -1.
inline int32_t sorted_addr_find(const uint32_t* first, const uint32_t* base, uint32_t n, uint32_t target) {
    if (n == 0) return -1;
    while (n > 1) {
        uint32_t half = n / 2;
        base = (base[half] <= target) ? base + half : base;
        n -= half;
    }
    return *base == target ? (int32_t)(base - first) : -1;
}
