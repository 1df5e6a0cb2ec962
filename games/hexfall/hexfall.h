// Hex Fall: its profile, ROM table and loaders.
#pragma once
#include "boards/mips/mb_profile.h"

enum HexfallRow : int {
    HEXFALL_ROW_MAIN, HEXFALL_ROW_SUB, HEXFALL_ROW_IO,
    HEXFALL_ROW_DATA0, HEXFALL_ROW_DATA1, HEXFALL_ROW_DATA2, HEXFALL_ROW_DATA3,
    HEXFALL_ROW_TEX0, HEXFALL_ROW_TEX1, HEXFALL_ROW_TEX2, HEXFALL_ROW_TEX3,
    HEXFALL_ROW_TMAP, HEXFALL_ROW_TMAP_EXTRA,
    HEXFALL_ROW_PT0H, HEXFALL_ROW_PT0L, HEXFALL_ROW_PT1H, HEXFALL_ROW_PT1L,
    HEXFALL_ROW_PT2H, HEXFALL_ROW_PT2L, HEXFALL_ROW_PT3H, HEXFALL_ROW_PT3L,
    HEXFALL_ROW_WAVE0, HEXFALL_ROW_WAVE1, HEXFALL_ROW_COUNT,
};
extern const MbRomFile hexfall_rom_files[HEXFALL_ROW_COUNT];
extern const MbGameProfile hexfall_profile;

// The I/O program's start-up loads the immediate 4 into R0L here ("F8 04"); the game
// needs 5 (its translated I/O program is the translation of the changed image).
constexpr uint32_t HEXFALL_IO_PATCH_AT = 0x4EC;

// The 8 MB main program, bytes of every 16-bit word swapped.
int gp_hexfall_load_main_program(const char* rom_folder, uint8_t* dest);
// The 512 KB sub-CPU program, swapped likewise; a length below 512 KB fails.
int gp_hexfall_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len);
// The first len bytes of the 128 KB I/O program (more fails), with the one-byte change.
int gp_hexfall_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len);
