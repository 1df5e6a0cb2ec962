// qx's ROM files by role, and the zips they come in, in one table. The set name is the
// game's own; the title, file names, sizes and the zip names are placeholders until they
// are matched to the user's ROM set: correct them here and nowhere else.
#pragma once
#include <cstdint>
#include "core/rom_set.h"

enum QxRom {
    QX_ROM_PRG0, QX_ROM_PRG1, QX_ROM_PRG2, QX_ROM_PRG3,
    QX_ROM_CG0, QX_ROM_CG1, QX_ROM_CG2, QX_ROM_CG3,
    QX_ROM_CG4, QX_ROM_CG5, QX_ROM_CG6, QX_ROM_CG7,
    QX_ROM_CCR_LOW, QX_ROM_CCR_HIGH,
    QX_ROM_PT_LO0, QX_ROM_PT_LO1, QX_ROM_PT_LO2, QX_ROM_PT_LO3,
    QX_ROM_PT_MID0, QX_ROM_PT_MID1, QX_ROM_PT_MID2, QX_ROM_PT_MID3,
    QX_ROM_PT_HI0, QX_ROM_PT_HI1, QX_ROM_PT_HI2, QX_ROM_PT_HI3,
    QX_ROM_SOUND,
    QX_ROM_WAVE0, QX_ROM_WAVE1, QX_ROM_WAVE2, QX_ROM_WAVE3,
    QX_ROM_GAMMA0, QX_ROM_GAMMA1, QX_ROM_GAMMA2,
    QX_ROM_EEPROM,
    QX_ROM_SOUND_MCU,
    QX_ROM_COUNT
};

inline constexpr const char* kQxSetName = "qorenhlm";
inline constexpr const char* kQxTitle = "QX";
inline constexpr const char* kQxZipNames[] = {"qorenhlm.zip", "veltosolka.zip"};
inline constexpr int kQxZipCount = 2;

constexpr uint32_t kQxKB = 1024;
constexpr uint32_t kQxMB = 1024 * 1024;

// Indexed by QxRom; the role of each entry is its enum name.
inline constexpr RomFileSpec kQxRomFiles[QX_ROM_COUNT] = {
    {"qx_prg0.bin", 512 * kQxKB, nullptr, nullptr, 0},  // program lane 0 (most significant byte)
    {"qx_prg1.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_prg2.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_prg3.bin", 512 * kQxKB, nullptr, nullptr, 0},  // program lane 3 (least significant byte)
    {"qx_cg0.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg1.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg2.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg3.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg4.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg5.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg6.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_cg7.bin", 2 * kQxMB, nullptr, nullptr, 0},
    {"qx_ccrl.bin", 2 * kQxMB, nullptr, nullptr, 0},     // texture map low
    {"qx_ccrh.bin", 512 * kQxKB, nullptr, nullptr, 0},   // texture map high
    {"qx_ptl0.bin", 512 * kQxKB, nullptr, nullptr, 0},   // point low byte, banks 0-3
    {"qx_ptl1.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptl2.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptl3.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptm0.bin", 512 * kQxKB, nullptr, nullptr, 0},   // point middle byte, banks 0-3
    {"qx_ptm1.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptm2.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptm3.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptu0.bin", 512 * kQxKB, nullptr, nullptr, 0},   // point upper byte, banks 0-3
    {"qx_ptu1.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptu2.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_ptu3.bin", 512 * kQxKB, nullptr, nullptr, 0},
    {"qx_snd.bin", 512 * kQxKB, nullptr, nullptr, 0},    // sound program
    {"qx_wave0.bin", 1 * kQxMB, nullptr, nullptr, 0},    // wave memory 0x000000
    {"qx_wave1.bin", 1 * kQxMB, nullptr, nullptr, 0},    // 0x100000
    {"qx_wave2.bin", 1 * kQxMB, nullptr, nullptr, 0},    // 0x200000
    {"qx_wave3.bin", 1 * kQxMB, nullptr, nullptr, 0},    // 0x300000
    {"qx_gam0.bin", 256, nullptr, nullptr, 0},
    {"qx_gam1.bin", 256, nullptr, nullptr, 0},
    {"qx_gam2.bin", 256, nullptr, nullptr, 0},
    {"qx_nvdef.bin", 8 * kQxKB, nullptr, nullptr, 0},    // default EEPROM image
    {"solka.bin", 16 * kQxKB, nullptr, nullptr, 0},      // the board's sound MCU (its own zip)
};
