// zq's ROM files by role, and the zips they come in, in one table. Every name and the
// set names are placeholders until they are matched to the user's ROM set: correct them
// here and nowhere else. The roles and their sizes are the board's (games/base).
#pragma once
#include "core/rom_set.h"
#include "games/base/base_board_game.h"

inline constexpr const char* kZqSetName = "zqgame";
inline constexpr const char* kZqTitle = "ZQ";
inline constexpr const char* kZqZipNames[] = {"zqgame.zip", "veltosolka.zip"};
inline constexpr int kZqZipCount = 2;

// Indexed by BaseRom.
inline constexpr BaseRomTable kZqRomTable = base_rom_table({
    .program = {"zq_prg0.bin", "zq_prg1.bin", "zq_prg2.bin", "zq_prg3.bin"},
    .cg = {"zq_cg0.bin", "zq_cg1.bin", "zq_cg2.bin", "zq_cg3.bin",
           "zq_cg4.bin", "zq_cg5.bin", "zq_cg6.bin", "zq_cg7.bin"},
    .ccr_low = "zq_ccrl.bin",
    .ccr_high = "zq_ccrh.bin",
    .point = {"zq_ptl0.bin", "zq_ptl1.bin", "zq_ptl2.bin", "zq_ptl3.bin",
              "zq_ptm0.bin", "zq_ptm1.bin", "zq_ptm2.bin", "zq_ptm3.bin",
              "zq_ptu0.bin", "zq_ptu1.bin", "zq_ptu2.bin", "zq_ptu3.bin"},
    .sound = "zq_snd.bin",
    .wave = {"zq_wave0.bin", "zq_wave1.bin", "zq_wave2.bin", "zq_wave3.bin"},
    .gamma = {"zq_gam0.bin", "zq_gam1.bin", "zq_gam2.bin"},
    .eeprom = "zq_nvdef.bin",
    .sound_mcu = "solka.bin",
});
inline constexpr const RomFileSpec (&kZqRomFiles)[BASE_ROM_COUNT] = kZqRomTable.files;
