// Big-endian loads and stores of 1, 2 or 4 bytes of a guest memory image, shared by the
// boards' address maps.
#pragma once
#include <cstdint>
#include <cstring>

inline uint32_t guest_load_be(const uint8_t* p, int size) {
    switch (size) {
    case 1: return p[0];
    case 2: return (uint32_t)p[0] << 8 | p[1];
    default: {
        uint32_t v;
        memcpy(&v, p, 4);
        return __builtin_bswap32(v);
    }
    }
}

inline void guest_store_be(uint8_t* p, int size, uint32_t value) {
    switch (size) {
    case 1: p[0] = (uint8_t)value; break;
    case 2:
        p[0] = (uint8_t)(value >> 8);
        p[1] = (uint8_t)value;
        break;
    default: {
        uint32_t v = __builtin_bswap32(value);
        memcpy(p, &v, 4);
    }
    }
}
