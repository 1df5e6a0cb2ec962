// Wave memory filled from a fixed-seed linear congruential sequence: busy, repeatable
// sample data for the chip tests and benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> lcg_wave(size_t size, uint32_t seed) {
    std::vector<uint8_t> w(size);
    uint32_t s = seed;
    for (auto& b : w) {
        s = s * 1103515245u + 12345u;
        b = (uint8_t)(s >> 16);
    }
    return w;
}
