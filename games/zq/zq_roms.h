// zq's ROM files by role, and the zips they come in, in one table. Every name, the
// sizes and the set names are placeholders until they are matched to the user's ROM
// set: correct them here and nowhere else.
#pragma once
#include <cstdint>
#include "core/rom_set.h"

enum ZqRom {
    ZQ_ROM_PRG0, ZQ_ROM_PRG1, ZQ_ROM_PRG2, ZQ_ROM_PRG3,
    ZQ_ROM_CG0, ZQ_ROM_CG1, ZQ_ROM_CG2, ZQ_ROM_CG3,
    ZQ_ROM_CG4, ZQ_ROM_CG5, ZQ_ROM_CG6, ZQ_ROM_CG7,
    ZQ_ROM_CCR_LOW, ZQ_ROM_CCR_HIGH,
    ZQ_ROM_PT_LO0, ZQ_ROM_PT_LO1, ZQ_ROM_PT_LO2, ZQ_ROM_PT_LO3,
    ZQ_ROM_PT_MID0, ZQ_ROM_PT_MID1, ZQ_ROM_PT_MID2, ZQ_ROM_PT_MID3,
    ZQ_ROM_PT_HI0, ZQ_ROM_PT_HI1, ZQ_ROM_PT_HI2, ZQ_ROM_PT_HI3,
    ZQ_ROM_SOUND,
    ZQ_ROM_WAVE0, ZQ_ROM_WAVE1, ZQ_ROM_WAVE2, ZQ_ROM_WAVE3,
    ZQ_ROM_GAMMA0, ZQ_ROM_GAMMA1, ZQ_ROM_GAMMA2,
    ZQ_ROM_EEPROM,
    ZQ_ROM_SOUND_MCU,
    ZQ_ROM_COUNT
};

inline constexpr const char* kZqSetName = "zqgame";
inline constexpr const char* kZqTitle = "ZQ";
inline constexpr const char* kZqZipNames[] = {"zqgame.zip", "veltosolka.zip"};
inline constexpr int kZqZipCount = 2;

constexpr uint32_t kZqKB = 1024;
constexpr uint32_t kZqMB = 1024 * 1024;

// Indexed by ZqRom; the role of each entry is its enum name.
inline constexpr RomFileSpec kZqRomFiles[ZQ_ROM_COUNT] = {
    {"zq_prg0.bin", 512 * kZqKB, nullptr, nullptr, 0},  // program lane 0 (most significant byte)
    {"zq_prg1.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_prg2.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_prg3.bin", 512 * kZqKB, nullptr, nullptr, 0},  // program lane 3 (least significant byte)
    {"zq_cg0.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg1.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg2.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg3.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg4.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg5.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg6.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_cg7.bin", 2 * kZqMB, nullptr, nullptr, 0},
    {"zq_ccrl.bin", 2 * kZqMB, nullptr, nullptr, 0},     // texture map low
    {"zq_ccrh.bin", 512 * kZqKB, nullptr, nullptr, 0},   // texture map high
    {"zq_ptl0.bin", 512 * kZqKB, nullptr, nullptr, 0},   // point low byte, banks 0-3
    {"zq_ptl1.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptl2.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptl3.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptm0.bin", 512 * kZqKB, nullptr, nullptr, 0},   // point middle byte, banks 0-3
    {"zq_ptm1.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptm2.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptm3.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptu0.bin", 512 * kZqKB, nullptr, nullptr, 0},   // point upper byte, banks 0-3
    {"zq_ptu1.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptu2.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_ptu3.bin", 512 * kZqKB, nullptr, nullptr, 0},
    {"zq_snd.bin", 512 * kZqKB, nullptr, nullptr, 0},    // sound program
    {"zq_wave0.bin", 1 * kZqMB, nullptr, nullptr, 0},    // wave memory 0x000000
    {"zq_wave1.bin", 1 * kZqMB, nullptr, nullptr, 0},    // 0x100000
    {"zq_wave2.bin", 1 * kZqMB, nullptr, nullptr, 0},    // 0x200000
    {"zq_wave3.bin", 1 * kZqMB, nullptr, nullptr, 0},    // 0x300000
    {"zq_gam0.bin", 256, nullptr, nullptr, 0},
    {"zq_gam1.bin", 256, nullptr, nullptr, 0},
    {"zq_gam2.bin", 256, nullptr, nullptr, 0},
    {"zq_nvdef.bin", 8 * kZqKB, nullptr, nullptr, 0},    // default EEPROM image
    {"solka.bin", 16 * kZqKB, nullptr, nullptr, 0},      // the board's sound MCU (its own zip)
};
