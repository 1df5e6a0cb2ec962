// Lure Monarch: its profile, ROM table, loaders and the I/O row's fix-up.
#pragma once
#include "boards/mips/mb_profile.h"

enum LuremRow : int {
    LUREM_ROW_MAIN1, LUREM_ROW_MAIN2, LUREM_ROW_SUB, LUREM_ROW_IO,
    LUREM_ROW_DATA0, LUREM_ROW_DATA1, LUREM_ROW_DATA2, LUREM_ROW_DATA3,
    LUREM_ROW_TEX0, LUREM_ROW_TEX1, LUREM_ROW_TEX2, LUREM_ROW_TEX3,
    LUREM_ROW_TMAP, LUREM_ROW_TMAP_EXTRA,
    LUREM_ROW_PT0H, LUREM_ROW_PT0L, LUREM_ROW_PT1H, LUREM_ROW_PT1L,
    LUREM_ROW_PT2H, LUREM_ROW_PT2L, LUREM_ROW_PT3H, LUREM_ROW_PT3L,
    LUREM_ROW_WAVE0, LUREM_ROW_WAVE1, LUREM_ROW_COUNT,
};
extern const MbRomFile lurem_rom_files[LUREM_ROW_COUNT];
extern const MbGameProfile lurem_profile;

// The I/O program's JVS identity, each text followed by a zero byte: the older board's
// (LIMBA-3) and the one the sub-CPU expects (KORVA-1).
constexpr uint32_t LUREM_IO_IDENTITY_AT = 0x1082;
constexpr char LUREM_IO_IDENTITY_OLD[] = "velto ltd.;LIMBA-3;Ver2.04;JPN,Multipurpose + Rotary Encoder";
constexpr char LUREM_IO_IDENTITY_NEW[] = "velto ltd.;KORVA-1;Ver1.00;JPN,Multipurpose + Rotary Encoder";

// The 4 MB main program: the two 2 MB files byte-interleaved.
int gp_lurem_load_main_program(const char* rom_folder, uint8_t* dest);
// The 512 KB sub-CPU program, bytes of every word swapped; a length below 512 KB fails.
int gp_lurem_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len);
// The first len bytes of the 128 KB I/O program (more fails), an older identity rewritten
// (with a notice).
int gp_lurem_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len);
// The I/O row's fix-up: the older identity rewritten in place; returns the image.
uint8_t* gp_lurem_fix_io_identity(uint8_t* image, uint64_t len);
