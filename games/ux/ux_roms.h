// ux's ROM files by role, and the zips they come in, in one table. Every name and the
// set names are placeholders until they are matched to the user's ROM set: correct them
// here and nowhere else. The roles and their sizes are the board's (games/base).
#pragma once
#include "core/rom_set.h"
#include "games/base/base_board_game.h"

inline constexpr const char* kUxSetName = "uxgame";
inline constexpr const char* kUxTitle = "UX";
inline constexpr const char* kUxZipNames[] = {"uxgame.zip", "veltosolka.zip"};
inline constexpr int kUxZipCount = 2;

// Indexed by BaseRom.
inline constexpr BaseRomTable kUxRomTable = base_rom_table({
    .program = {"ux_prg0.bin", "ux_prg1.bin", "ux_prg2.bin", "ux_prg3.bin"},
    .cg = {"ux_cg0.bin", "ux_cg1.bin", "ux_cg2.bin", "ux_cg3.bin",
           "ux_cg4.bin", "ux_cg5.bin", "ux_cg6.bin", "ux_cg7.bin"},
    .ccr_low = "ux_ccrl.bin",
    .ccr_high = "ux_ccrh.bin",
    .point = {"ux_ptl0.bin", "ux_ptl1.bin", "ux_ptl2.bin", "ux_ptl3.bin",
              "ux_ptm0.bin", "ux_ptm1.bin", "ux_ptm2.bin", "ux_ptm3.bin",
              "ux_ptu0.bin", "ux_ptu1.bin", "ux_ptu2.bin", "ux_ptu3.bin"},
    .sound = "ux_snd.bin",
    .wave = {"ux_wave0.bin", "ux_wave1.bin", "ux_wave2.bin", "ux_wave3.bin"},
    .gamma = {"ux_gam0.bin", "ux_gam1.bin", "ux_gam2.bin"},
    .eeprom = "ux_nvdef.bin",
    .sound_mcu = "solka.bin",
});
inline constexpr const RomFileSpec (&kUxRomFiles)[BASE_ROM_COUNT] = kUxRomTable.files;
