// The 3D RAM window C as the frame snapshot keeps it: 128K words stored big-endian, in the
// guest's byte order. The software fill's stencil and the GPU upload both read words
// through these two, so the two paths cannot disagree on the order.
#pragma once
#include <cstdint>

constexpr uint32_t MB_RAM3D_C_WORDS = 0x20000;

inline uint16_t mb_ram3d_word(const uint8_t* window, uint32_t index) {
    const uint8_t* p = window + 2 * (index & (MB_RAM3D_C_WORDS - 1));
    return (uint16_t)(p[0] << 8 | p[1]);
}
// The snapshot's copy of the live window (host-order words).
inline void mb_ram3d_store(uint8_t* window, const uint16_t* words) {
    for (uint32_t i = 0; i < MB_RAM3D_C_WORDS; i++) {
        window[2 * i] = (uint8_t)(words[i] >> 8);
        window[2 * i + 1] = (uint8_t)words[i];
    }
}
