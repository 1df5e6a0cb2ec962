// qx's ROM files by role, and the zips they come in, in one table. The set name is the
// game's own; the title, file names and the zip names are placeholders until they are
// matched to the user's ROM set: correct them here and nowhere else. The roles and their
// sizes are the board's (games/base).
#pragma once
#include "core/rom_set.h"
#include "games/base/base_board_game.h"

inline constexpr const char* kQxSetName = "qorenhlm";
inline constexpr const char* kQxTitle = "QX";
inline constexpr const char* kQxZipNames[] = {"qorenhlm.zip", "veltosolka.zip"};
inline constexpr int kQxZipCount = 2;

// Indexed by BaseRom.
inline constexpr BaseRomTable kQxRomTable = base_rom_table({
    .program = {"qx_prg0.bin", "qx_prg1.bin", "qx_prg2.bin", "qx_prg3.bin"},
    .cg = {"qx_cg0.bin", "qx_cg1.bin", "qx_cg2.bin", "qx_cg3.bin",
           "qx_cg4.bin", "qx_cg5.bin", "qx_cg6.bin", "qx_cg7.bin"},
    .ccr_low = "qx_ccrl.bin",
    .ccr_high = "qx_ccrh.bin",
    .point = {"qx_ptl0.bin", "qx_ptl1.bin", "qx_ptl2.bin", "qx_ptl3.bin",
              "qx_ptm0.bin", "qx_ptm1.bin", "qx_ptm2.bin", "qx_ptm3.bin",
              "qx_ptu0.bin", "qx_ptu1.bin", "qx_ptu2.bin", "qx_ptu3.bin"},
    .sound = "qx_snd.bin",
    .wave = {"qx_wave0.bin", "qx_wave1.bin", "qx_wave2.bin", "qx_wave3.bin"},
    .gamma = {"qx_gam0.bin", "qx_gam1.bin", "qx_gam2.bin"},
    .eeprom = "qx_nvdef.bin",
    .sound_mcu = "solka.bin",
});
inline constexpr const RomFileSpec (&kQxRomFiles)[BASE_ROM_COUNT] = kQxRomTable.files;
