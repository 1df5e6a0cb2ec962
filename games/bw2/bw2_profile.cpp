// Brisk Warden 2's profile: the family's reference values.
#include "boards/mips/mb_rom_files.h"
#include "games/bw2/bw2.h"

namespace {
// Builds the game's profile at compile time from the family's reference profile, replacing the
// names, the ROM table and the three program loaders. The loaders pick their rows of bw2_rom_files
// by Bw2Row number and leave the reading to the shared mb_load helpers, passing their result
// straight back. The finished profile is also published as mb_profile.
constexpr uint64_t kMB = 1024 * 1024;
const char* const kZips[2] = {"brskwrd2.zip", "velto_plexio.zip"};

// Takes no length, unlike the other two loaders, so dest must have room for the whole main
// program.
int load_main(const char* folder, uint8_t* dest) {
    return mb_load_interleaved(folder, &bw2_rom_files[BW2_ROW_MAIN1], &bw2_rom_files[BW2_ROW_MAIN2], dest);
}
int load_sub(const char* folder, uint8_t* dest, uint32_t len) {
    return mb_load_swapped(folder, &bw2_rom_files[BW2_ROW_SUB], dest, len);
}
int load_io(const char* folder, uint8_t* dest, uint32_t len) {
    return mb_load_prefix(folder, &bw2_rom_files[BW2_ROW_IO], dest, len);
}
}  // namespace

// Rows are found by position. Too many fail to compile, but a missing one would leave a zeroed row
// at the end and shift those after the gap.
const MbRomFile bw2_rom_files[BW2_ROW_COUNT] = {
    {"bw2_main1.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_main2.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_sub.bin", 512 * 1024, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_io.bin", 256 * 1024, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_data0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_data1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_data2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_data3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_tex0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_tex1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_tex2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_tex3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_tmap.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_tmap_extra.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_pt0h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_pt0l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_pt1h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_pt1l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_pt2h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_pt2l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_wave0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"bw2_wave1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
};

constexpr MbGameProfile kProfile = [] {
    // Starting from the reference values means that a field not set here keeps the family's
    // setting.
    MbGameProfile p = mb_reference_profile();
    p.title = "Brisk Warden 2";
    p.short_name = "bw2";
    p.window_title = "Brisk Warden II";
    p.romset_name = "brskwrd2";
    p.romset_hint = "MAME's brskwrd2.zip (Brisk Warden II, US BWD3 Ver. B)";
    p.zip_names = kZips;
    p.zip_count = 2;
    p.rom_files = bw2_rom_files;
    p.rom_file_count = BW2_ROW_COUNT;
    p.load_main_program = load_main;
    p.load_sub_program = load_sub;
    p.load_io_program = load_io;
    // 3 is the number of point banks, each a high and a low row, so the point list ends at index
    // 5.
    mb_profile_set_rom_rows(p, BW2_ROW_DATA0, 3);
    return p;
}();
// Checks the last entry of each group, which would be off if a row were added to or dropped from
// the enum. It compares row numbers, not file names.
static_assert(kProfile.texture_rom_files[3] == BW2_ROW_TEX3 && kProfile.tile_map_files[1] == BW2_ROW_TMAP_EXTRA &&
                  kProfile.point_rom_files[5] == BW2_ROW_PT2L && kProfile.wave_rom_files[1] == BW2_ROW_WAVE1,
              "the table's rows in the family's order");
constinit const MbGameProfile bw2_profile = kProfile;
// The other game of this family defines the same name, so one program can link only one of them.
constinit const MbGameProfile& mb_profile = bw2_profile;
