// ux's ROM files by role, and the zips they come in, in one table. Every name, the
// sizes and the set names are placeholders until they are matched to the user's ROM
// set: correct them here and nowhere else.
#pragma once
#include <cstdint>
#include "core/rom_set.h"

enum UxRom {
    UX_ROM_PRG0, UX_ROM_PRG1, UX_ROM_PRG2, UX_ROM_PRG3,
    UX_ROM_CG0, UX_ROM_CG1, UX_ROM_CG2, UX_ROM_CG3,
    UX_ROM_CG4, UX_ROM_CG5, UX_ROM_CG6, UX_ROM_CG7,
    UX_ROM_CCR_LOW, UX_ROM_CCR_HIGH,
    UX_ROM_PT_LO0, UX_ROM_PT_LO1, UX_ROM_PT_LO2, UX_ROM_PT_LO3,
    UX_ROM_PT_MID0, UX_ROM_PT_MID1, UX_ROM_PT_MID2, UX_ROM_PT_MID3,
    UX_ROM_PT_HI0, UX_ROM_PT_HI1, UX_ROM_PT_HI2, UX_ROM_PT_HI3,
    UX_ROM_SOUND,
    UX_ROM_WAVE0, UX_ROM_WAVE1, UX_ROM_WAVE2, UX_ROM_WAVE3,
    UX_ROM_GAMMA0, UX_ROM_GAMMA1, UX_ROM_GAMMA2,
    UX_ROM_EEPROM,
    UX_ROM_SOUND_MCU,
    UX_ROM_COUNT
};

inline constexpr const char* kUxSetName = "uxgame";
inline constexpr const char* kUxTitle = "UX";
inline constexpr const char* kUxZipNames[] = {"uxgame.zip", "veltosolka.zip"};
inline constexpr int kUxZipCount = 2;

constexpr uint32_t kUxKB = 1024;
constexpr uint32_t kUxMB = 1024 * 1024;

// Indexed by UxRom; the role of each entry is its enum name.
inline constexpr RomFileSpec kUxRomFiles[UX_ROM_COUNT] = {
    {"ux_prg0.bin", 512 * kUxKB, nullptr, nullptr, 0},  // program lane 0 (most significant byte)
    {"ux_prg1.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_prg2.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_prg3.bin", 512 * kUxKB, nullptr, nullptr, 0},  // program lane 3 (least significant byte)
    {"ux_cg0.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg1.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg2.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg3.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg4.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg5.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg6.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_cg7.bin", 2 * kUxMB, nullptr, nullptr, 0},
    {"ux_ccrl.bin", 2 * kUxMB, nullptr, nullptr, 0},     // texture map low
    {"ux_ccrh.bin", 512 * kUxKB, nullptr, nullptr, 0},   // texture map high
    {"ux_ptl0.bin", 512 * kUxKB, nullptr, nullptr, 0},   // point low byte, banks 0-3
    {"ux_ptl1.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptl2.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptl3.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptm0.bin", 512 * kUxKB, nullptr, nullptr, 0},   // point middle byte, banks 0-3
    {"ux_ptm1.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptm2.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptm3.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptu0.bin", 512 * kUxKB, nullptr, nullptr, 0},   // point upper byte, banks 0-3
    {"ux_ptu1.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptu2.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_ptu3.bin", 512 * kUxKB, nullptr, nullptr, 0},
    {"ux_snd.bin", 512 * kUxKB, nullptr, nullptr, 0},    // sound program
    {"ux_wave0.bin", 1 * kUxMB, nullptr, nullptr, 0},    // wave memory 0x000000
    {"ux_wave1.bin", 1 * kUxMB, nullptr, nullptr, 0},    // 0x100000
    {"ux_wave2.bin", 1 * kUxMB, nullptr, nullptr, 0},    // 0x200000
    {"ux_wave3.bin", 1 * kUxMB, nullptr, nullptr, 0},    // 0x300000
    {"ux_gam0.bin", 256, nullptr, nullptr, 0},
    {"ux_gam1.bin", 256, nullptr, nullptr, 0},
    {"ux_gam2.bin", 256, nullptr, nullptr, 0},
    {"ux_nvdef.bin", 8 * kUxKB, nullptr, nullptr, 0},    // default EEPROM image
    {"solka.bin", 16 * kUxKB, nullptr, nullptr, 0},      // the board's sound MCU (its own zip)
};
