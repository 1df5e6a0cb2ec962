// yv's ROM set, named by role in this one place: four program lanes, three point-ROM
// planes of four banks, the sound CPU's program, two wave ROMs, seven texture lanes, the
// texture map pair and six sprite ROMs.
#pragma once
#include "core/rom_set.h"

constexpr uint32_t kYvProgramBytes = 0x100000;  // four lanes of 256 KB
constexpr uint32_t kYvLaneBytes = kYvProgramBytes / 4;
constexpr int kYvPointRomFirst = 4;  // plane p, bank b at first + 4p + b

inline constexpr RomFileSpec kYvRomFiles[] = {
    {"yv_prg0.bin", kYvLaneBytes, nullptr, nullptr, 0},
    {"yv_prg1.bin", kYvLaneBytes, nullptr, nullptr, 0},
    {"yv_prg2.bin", kYvLaneBytes, nullptr, nullptr, 0},
    {"yv_prg3.bin", kYvLaneBytes, nullptr, nullptr, 0},
    {"yv_pt0_l.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt1_l.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt2_l.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt3_l.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt0_m.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt1_m.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt2_m.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt3_m.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt0_h.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt1_h.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt2_h.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_pt3_h.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_snd.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_wave0.bin", 0x400000, nullptr, nullptr, 0},
    {"yv_wave1.bin", 0x400000, nullptr, nullptr, 0},
    {"yv_tex0.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_tex1.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_tex2.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_tex3.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_tex4.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_tex5.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_tex6.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_texmap_l.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_texmap_h.bin", 0x80000, nullptr, nullptr, 0},
    {"yv_spr0.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_spr1.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_spr2.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_spr3.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_spr4.bin", 0x200000, nullptr, nullptr, 0},
    {"yv_spr5.bin", 0x200000, nullptr, nullptr, 0},
};
constexpr int kYvRomCount = (int)(sizeof kYvRomFiles / sizeof kYvRomFiles[0]);
static_assert(kYvRomCount == 34);
