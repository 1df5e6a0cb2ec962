// wk's ROM set, named by role in this one place: the program's two 2 MB halves (the one
// ending in 2 holds the even words), three point-ROM planes of four banks, the sound
// CPU's program, two wave ROMs, seven texture lanes, the texture map pair and six sprite
// ROMs.
#pragma once
#include "core/rom_set.h"

constexpr uint32_t kWkProgramBytes = 0x400000;
constexpr uint32_t kWkHalfBytes = kWkProgramBytes / 2;
constexpr int kWkPointRomFirst = 2;  // plane p, bank b at first + 4p + b

inline constexpr RomFileSpec kWkRomFiles[] = {
    {"wk_prg2.bin", kWkHalfBytes, nullptr, nullptr, 0},
    {"wk_prg1.bin", kWkHalfBytes, nullptr, nullptr, 0},
    {"wk_pt0_l.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt1_l.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt2_l.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt3_l.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt0_m.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt1_m.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt2_m.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt3_m.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt0_h.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt1_h.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt2_h.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_pt3_h.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_snd.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_wave0.bin", 0x400000, nullptr, nullptr, 0},
    {"wk_wave1.bin", 0x400000, nullptr, nullptr, 0},
    {"wk_tex0.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_tex1.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_tex2.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_tex3.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_tex4.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_tex5.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_tex6.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_texmap_l.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_texmap_h.bin", 0x80000, nullptr, nullptr, 0},
    {"wk_spr0.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_spr1.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_spr2.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_spr3.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_spr4.bin", 0x200000, nullptr, nullptr, 0},
    {"wk_spr5.bin", 0x200000, nullptr, nullptr, 0},
};
constexpr int kWkRomCount = (int)(sizeof kWkRomFiles / sizeof kWkRomFiles[0]);
static_assert(kWkRomCount == 32);
