// The MIPS test game's ROM file contents: every byte is a function of its row and
// offset, so the generator, the build's zips and the tests agree without a copy.
#pragma once
#include <cstdint>
#include <cstring>

// The I/O-board program names its board at this offset; the older dump of the same
// program has another name there, which the row's fix-up rewrites.
constexpr uint64_t TM_IO_IDENTITY_AT = 0x100;
constexpr char TM_IO_IDENTITY_NEW[] = "velto ltd.;TMIO-2;Ver1.00";
constexpr char TM_IO_IDENTITY_OLD[] = "velto ltd.;TMIO-1;Ver0.90";
static_assert(sizeof TM_IO_IDENTITY_NEW == sizeof TM_IO_IDENTITY_OLD, "one span");

// ROM-like bytes: a few noisy bytes in every 64, the rest a row-dependent ramp.
inline uint8_t tm_rom_byte(int row, uint64_t k) {
    uint32_t x = (uint32_t)(k >> 6) * 2654435761u ^ (uint32_t)(row + 1) * 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    if ((k & 63) < 8) return (uint8_t)(x >> ((k & 3) * 8));
    return (uint8_t)(row * 16 + (k & 15));
}

// Fills a whole row's file; old_io: the older I/O dump instead of the wanted one.
inline void tm_fill_row(int row, uint8_t* out, uint64_t n, bool io_row, bool old_io) {
    for (uint64_t k = 0; k < n; k++) out[k] = tm_rom_byte(row, k);
    if (io_row && n >= TM_IO_IDENTITY_AT + sizeof TM_IO_IDENTITY_NEW)
        memcpy(out + TM_IO_IDENTITY_AT, old_io ? TM_IO_IDENTITY_OLD : TM_IO_IDENTITY_NEW, sizeof TM_IO_IDENTITY_NEW);
}
