// Lure Monarch's profile, ROM table, loaders and fix-up: the reel I/O board with its
// rotary encoder, the depth fog and texel offsets of its rasteriser, and captions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_rom_files.h"
#include "games/lurem/lurem.h"

namespace {
constexpr uint64_t kMB = 1024 * 1024;
const char* const kZips[4] = {"lurem.zip", "velto_korva10.zip", "torqmx.zip", "Lure Monarch*"};
}  // namespace

const MbRomFile lurem_rom_files[LUREM_ROW_COUNT] = {
    {"lurem_main1.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_main2.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_sub.bin", 512 * 1024, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_io.bin", 128 * 1024, nullptr, "limba3_io.bin", 0xB6627A0Eu, 0x2F272A7Bu, gp_lurem_fix_io_identity},
    {"lurem_data0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_data1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_data2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_data3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_tex0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_tex1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_tex2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_tex3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_tmap.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_tmap_extra.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt0h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt0l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt1h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt1l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt2h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt2l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt3h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_pt3l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_wave0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"lurem_wave1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
};

uint8_t* gp_lurem_fix_io_identity(uint8_t* image, uint64_t len) {
    mb_rom_replace_text(image, len, LUREM_IO_IDENTITY_AT, LUREM_IO_IDENTITY_OLD, LUREM_IO_IDENTITY_NEW);
    return image;
}

int gp_lurem_load_main_program(const char* rom_folder, uint8_t* dest) {
    return mb_load_interleaved(rom_folder, &lurem_rom_files[LUREM_ROW_MAIN1], &lurem_rom_files[LUREM_ROW_MAIN2], dest);
}

int gp_lurem_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    return mb_load_swapped(rom_folder, &lurem_rom_files[LUREM_ROW_SUB], dest, len);
}

int gp_lurem_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    const MbRomFile& row = lurem_rom_files[LUREM_ROW_IO];
    if (len > row.size) return 0;
    uint8_t* work = (uint8_t*)malloc((size_t)row.size);
    int ok = work && mb_rom_read_file(rom_folder, row.name, work, (size_t)row.size);
    // A file placed by hand may still hold the older board's identity.
    if (ok && mb_rom_text_at(work, row.size, LUREM_IO_IDENTITY_AT, LUREM_IO_IDENTITY_OLD)) {
        fprintf(stderr,
                "[ROM] %s/%s is the LIMBA-3 revision of the I/O board's program: answering as the KORVA-1 board "
                "Lure Monarch needs\n",
                rom_folder, row.name);
        gp_lurem_fix_io_identity(work, row.size);
    }
    if (ok && len) memcpy(dest, work, len);
    free(work);
    return ok;
}

constexpr MbGameProfile kProfile = [] {
    MbGameProfile p = mb_reference_profile();
    p.title = "Lure Monarch";
    p.short_name = "lurem";
    p.window_title = "Lure Monarch";
    p.raster_variant_1 = 1;
    p.raster_variant_2 = 1;
    p.subtitles_file = "lurem_subtitles.txt";
    p.romset_name = "lurem";
    p.romset_hint =
        "MAME's lurem.zip (Lure Monarch, Japan, LM1 Ver. A), and velto_korva10.zip if your set has one (current "
        "sets keep the I/O board's program ROM there),";
    p.zip_names = kZips;
    p.zip_count = 4;
    p.rom_files = lurem_rom_files;
    p.rom_file_count = LUREM_ROW_COUNT;
    p.link_cabinets = 0;
    p.io_board_model = 1;
    p.padra_variant = 1;
    p.load_main_program = gp_lurem_load_main_program;
    p.load_sub_program = gp_lurem_load_sub_program;
    p.load_io_program = gp_lurem_load_io_program;
    p.depth_default = 0;
    p.gun_x_min = 0;
    p.gun_x_span = 1023;
    p.gun_y_min = 0;
    p.gun_y_span = 1023;
    mb_profile_set_rom_rows(p, LUREM_ROW_DATA0, 4);
    p.speech_voice_mask = 0;
    return p;
}();
static_assert(kProfile.texture_rom_files[3] == LUREM_ROW_TEX3 && kProfile.tile_map_files[1] == LUREM_ROW_TMAP_EXTRA &&
                  kProfile.point_rom_files[7] == LUREM_ROW_PT3L && kProfile.wave_rom_files[1] == LUREM_ROW_WAVE1,
              "the table's rows in the family's order");
constinit const MbGameProfile lurem_profile = kProfile;
constinit const MbGameProfile& mb_profile = lurem_profile;
