// zv's ROM files by role, in one table. The names are placeholders until they are
// matched to the user's ROM set: correct them here and nowhere else. The roles and their
// sizes are the board's (games/base).
#pragma once
#include "core/rom_set.h"
#include "games/base/base_board_game.h"

// Indexed by BaseRom.
inline constexpr BaseRomTable kZvRomTable = base_rom_table({
    .program = {"zv_prg0.bin", "zv_prg1.bin", "zv_prg2.bin", "zv_prg3.bin"},
    .cg = {"zv_cg0.bin", "zv_cg1.bin", "zv_cg2.bin", "zv_cg3.bin",
           "zv_cg4.bin", "zv_cg5.bin", "zv_cg6.bin", "zv_cg7.bin"},
    .ccr_low = "zv_ccrl.bin",
    .ccr_high = "zv_ccrh.bin",
    .point = {"zv_ptl0.bin", "zv_ptl1.bin", "zv_ptl2.bin", "zv_ptl3.bin",
              "zv_ptm0.bin", "zv_ptm1.bin", "zv_ptm2.bin", "zv_ptm3.bin",
              "zv_ptu0.bin", "zv_ptu1.bin", "zv_ptu2.bin", "zv_ptu3.bin"},
    .sound = "zv_snd.bin",
    .wave = {"zv_wave0.bin", "zv_wave1.bin", "zv_wave2.bin", "zv_wave3.bin"},  // 1 at 0x200000, 2 at 0x100000
    .gamma = {"zv_gam0.bin", "zv_gam1.bin", "zv_gam2.bin"},
    .eeprom = "zv_nvdef.bin",
    .sound_mcu = "solka.bin",
});
inline constexpr const RomFileSpec (&kZvRomFiles)[BASE_ROM_COUNT] = kZvRomTable.files;
