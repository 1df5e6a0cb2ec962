// Counts the heap allocations of a benchmark binary (operator new replaced): include it in
// exactly one source of the binary and read bench_allocs() around the timed loop.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_bench_allocs{0};
inline long bench_allocs() { return g_bench_allocs.load(); }

void* operator new(size_t n) {
    g_bench_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(n ? n : 1)) return p;
    abort();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
