// The MIPS test game's profile and ROM table. The clocks, interrupt masks and ranges are
// those of the family's first game; names, tag and switch prefix are the test game's.
#include <cstring>

#include "games/testgame_mips/testgame_mips.h"
#include "games/testgame_mips/testgame_mips_roms.h"

// Holds the table of ROM files and the loaders that turn program rows into CPU images. The ROM
// generator takes names and sizes from the same table, so a change here alters what is written as
// well as what is loaded. Each loader passes its rows to a shared board helper that fits the
// file's byte layout.
constexpr uint64_t kMB = 1024 * 1024;

// Code indexes this by TM_ROW_ constants, so entries must keep that order. Point rows stay in
// high, low pairs: word index 0x200000 goes to pair 1, offset 0, since 4 MB holds 0x200000 halves.
const MbRomFile tm_rom_files[TM_ROW_COUNT] = {
    {"tm_main1.bin", 2 * kMB, nullptr, nullptr, 0xE65E3869u, 0, nullptr},
    {"tm_main2.bin", 2 * kMB, nullptr, nullptr, 0xFC6E2F94u, 0, nullptr},
    {"tm_sub.bin", 512 * 1024, nullptr, nullptr, 0x0ED2C375u, 0, nullptr},
    {"tm_io.bin", 16 * 1024, nullptr, "tm_io_old.bin", 0xE3FBDB6Eu, 0x08C006F2u, tm_fix_io_identity},
    {"tm_data0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_data1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_data2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_data3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_wave0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_wave1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_point0h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_point0l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_point1h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_point1l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_point2h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_point2l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_tilemap_lo.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_tilemap_hi.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_tex0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_tex1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_tex2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"tm_tex3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
};

const char* const tm_zip_names[2] = {"testgame_mips.zip", "velto_tmio.zip"};

// Works in place and returns the same pointer; both names have equal length, so no later byte
// moves.
uint8_t* tm_fix_io_identity(uint8_t* image, uint64_t len) {
    mb_rom_replace_text(image, len, TM_IO_IDENTITY_AT, TM_IO_IDENTITY_OLD, TM_IO_IDENTITY_NEW);
    return image;
}

int tm_load_main_program(const char* rom_folder, uint8_t* dest) {
    return mb_load_interleaved(rom_folder, &tm_rom_files[TM_ROW_MAIN1], &tm_rom_files[TM_ROW_MAIN2], dest);
}
// The file holds each 16-bit word byte-swapped: the vector table's byte 0 sits at file offset 1.
int tm_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    return mb_load_swapped(rom_folder, &tm_rom_files[TM_ROW_SUB], dest, len);
}
// No swap here: this program's vectors are stored high byte first.
int tm_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    return mb_load_prefix(rom_folder, &tm_rom_files[TM_ROW_IO], dest, len);
}
