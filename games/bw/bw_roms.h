// bw's ROM set, named by role in this one place (the real set's member names are not
// known here): four program lanes, three point-ROM planes of three banks, the sound
// CPU's program, two wave ROMs, seven texture lanes, the texture map pair and six
// sprite ROMs.
#pragma once
#include "core/rom_set.h"

constexpr uint32_t kBwProgramBytes = 0x100000;  // four lanes of 256 KB
constexpr uint32_t kBwLaneBytes = kBwProgramBytes / 4;

inline constexpr RomFileSpec kBwRomFiles[] = {
    {"bw_prg0.bin", kBwLaneBytes, nullptr, nullptr, 0},
    {"bw_prg1.bin", kBwLaneBytes, nullptr, nullptr, 0},
    {"bw_prg2.bin", kBwLaneBytes, nullptr, nullptr, 0},
    {"bw_prg3.bin", kBwLaneBytes, nullptr, nullptr, 0},
    {"bw_pt0_l.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt1_l.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt2_l.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt0_m.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt1_m.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt2_m.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt0_h.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt1_h.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_pt2_h.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_snd.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_wave0.bin", 0x400000, nullptr, nullptr, 0},
    {"bw_wave1.bin", 0x400000, nullptr, nullptr, 0},
    {"bw_tex0.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_tex1.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_tex2.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_tex3.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_tex4.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_tex5.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_tex6.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_texmap_l.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_texmap_h.bin", 0x80000, nullptr, nullptr, 0},
    {"bw_spr0.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_spr1.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_spr2.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_spr3.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_spr4.bin", 0x200000, nullptr, nullptr, 0},
    {"bw_spr5.bin", 0x200000, nullptr, nullptr, 0},
};
constexpr int kBwRomCount = (int)(sizeof kBwRomFiles / sizeof kBwRomFiles[0]);
static_assert(kBwRomCount == 31);
