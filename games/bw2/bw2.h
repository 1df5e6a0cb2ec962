// Brisk Warden 2: its profile, ROM table and loaders.
#pragma once
#include "boards/mips/mb_profile.h"

// Numbers the rows of bw2_rom_files, so both must keep the same order; BW2_ROW_COUNT, being last,
// is the number of rows and the array's length.
enum Bw2Row : int {
    BW2_ROW_MAIN1, BW2_ROW_MAIN2, BW2_ROW_SUB, BW2_ROW_IO,
    BW2_ROW_DATA0, BW2_ROW_DATA1, BW2_ROW_DATA2, BW2_ROW_DATA3,
    BW2_ROW_TEX0, BW2_ROW_TEX1, BW2_ROW_TEX2, BW2_ROW_TEX3,
    BW2_ROW_TMAP, BW2_ROW_TMAP_EXTRA,
    BW2_ROW_PT0H, BW2_ROW_PT0L, BW2_ROW_PT1H, BW2_ROW_PT1L, BW2_ROW_PT2H, BW2_ROW_PT2L,
    BW2_ROW_WAVE0, BW2_ROW_WAVE1, BW2_ROW_COUNT,
};
extern const MbRomFile bw2_rom_files[BW2_ROW_COUNT];
extern const MbGameProfile bw2_profile;
