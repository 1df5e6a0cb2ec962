// jm's ROM set, named by role in this one place: four program lanes, three point-ROM
// planes of four banks, the sound CPU's program, two wave ROMs, seven texture lanes, the
// texture map pair, six sprite ROMs and the optional EEPROM defaults image.
#pragma once
#include "core/rom_set.h"

constexpr uint32_t kJmProgramBytes = 0x100000;  // four lanes of 256 KB
constexpr uint32_t kJmLaneBytes = kJmProgramBytes / 4;
constexpr int kJmPointRomFirst = 4;  // plane p, bank b at first + 4p + b

inline constexpr RomFileSpec kJmRomFiles[] = {
    {"jm_prg0.bin", kJmLaneBytes, nullptr, nullptr, 0},
    {"jm_prg1.bin", kJmLaneBytes, nullptr, nullptr, 0},
    {"jm_prg2.bin", kJmLaneBytes, nullptr, nullptr, 0},
    {"jm_prg3.bin", kJmLaneBytes, nullptr, nullptr, 0},
    {"jm_pt0_l.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt1_l.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt2_l.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt3_l.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt0_m.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt1_m.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt2_m.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt3_m.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt0_h.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt1_h.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt2_h.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_pt3_h.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_snd.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_wave0.bin", 0x400000, nullptr, nullptr, 0},
    {"jm_wave1.bin", 0x400000, nullptr, nullptr, 0},
    {"jm_tex0.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_tex1.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_tex2.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_tex3.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_tex4.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_tex5.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_tex6.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_texmap_l.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_texmap_h.bin", 0x80000, nullptr, nullptr, 0},
    {"jm_spr0.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_spr1.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_spr2.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_spr3.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_spr4.bin", 0x200000, nullptr, nullptr, 0},
    {"jm_spr5.bin", 0x200000, nullptr, nullptr, 0},
    {"jarnosml_defaults.nv", 8192, nullptr, nullptr, 1},
};
constexpr int kJmRomCount = (int)(sizeof kJmRomFiles / sizeof kJmRomFiles[0]);
static_assert(kJmRomCount == 35);
