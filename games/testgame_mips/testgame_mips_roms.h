// The MIPS test game's ROM file contents: every byte is a function of its row and
// offset, so the generator, the build's zips and the tests agree without a copy.
#pragma once
#include <cstdint>
#include <cstring>

#include "games/testgame_mips/testgame_mips.h"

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

// The wave ROMs: a 64-sample sawtooth of signed 8-bit samples (0, 4, ... 124, -128 ... -4),
// the high file's inverted.
inline uint8_t tm_wave_byte(int row, uint64_t k) {
    uint8_t v = (uint8_t)((k & 63) * 4);
    return row == TM_ROW_WAVE1 ? (uint8_t)~v : v;
}

// The H8 programs' vector tables: the sub-CPU's (32-bit entries; its file holds each
// 16-bit word byte-swapped, which its loader undoes) and the I/O board's (16-bit).
inline void tm_h8_vectors(int row, uint8_t* out, uint64_t n) {
    auto sub = [&](int v, uint32_t pc) {
        const uint8_t e[4] = {0, (uint8_t)(pc >> 16), (uint8_t)(pc >> 8), (uint8_t)pc};
        for (int i = 0; i < 4; i++)
            if ((uint64_t)(v * 4 + i) < n) out[(v * 4 + i) ^ 1] = e[i];
    };
    auto io = [&](int v, uint32_t pc) {
        if ((uint64_t)v * 2 + 1 < n) out[v * 2] = (uint8_t)(pc >> 8), out[v * 2 + 1] = (uint8_t)pc;
    };
    if (row == TM_ROW_SUB) {
        sub(0, TM_SUB_RESET);
        sub(13, TM_SUB_IRQ1);  // IRQ1
        sub(53, TM_SUB_RXI0);  // channel 0 receive
    } else if (row == TM_ROW_IO) {
        io(0, TM_IO_RESET);
        io(28, TM_IO_RXI0);  // channel 0 receive
    }
}

// Fills a whole row's file; old_io: the older I/O dump instead of the wanted one.
inline void tm_fill_row(int row, uint8_t* out, uint64_t n, bool io_row, bool old_io) {
    bool wave = row == TM_ROW_WAVE0 || row == TM_ROW_WAVE1;
    for (uint64_t k = 0; k < n; k++) out[k] = wave ? tm_wave_byte(row, k) : tm_rom_byte(row, k);
    tm_h8_vectors(row, out, n);
    if (io_row && n >= TM_IO_IDENTITY_AT + sizeof TM_IO_IDENTITY_NEW)
        memcpy(out + TM_IO_IDENTITY_AT, old_io ? TM_IO_IDENTITY_OLD : TM_IO_IDENTITY_NEW, sizeof TM_IO_IDENTITY_NEW);
}
