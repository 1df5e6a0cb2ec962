// Hex Fall's profile, ROM table and loaders: the second memory map, a faster main CPU with
// ratios that keep the board's rates, and the outputs and I/O latch of its gun cabinet.
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_rom_files.h"
#include "games/hexfall/hexfall.h"

namespace {
// Describes the game as changes to the family's reference profile, worked out at compile time. The
// profile refers to the ROM table by HexfallRow number and to the three loaders by address; the
// loaders in turn take their rows from the same table. The I/O loader also alters one instruction
// in the image it has read. The result is published under the game's own name and as mb_profile.
constexpr uint64_t kMB = 1024 * 1024;
const char* const kZips[2] = {"hexfall.zip", "velto_hxz1.zip"};
}  // namespace

// Order must follow HexfallRow, since the loaders and the profile find rows by number.
const MbRomFile hexfall_rom_files[HEXFALL_ROW_COUNT] = {
    {"hexfall_main.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_sub.bin", 512 * 1024, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_io.bin", 128 * 1024, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_data0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_data1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_data2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_data3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_tex0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_tex1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_tex2.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_tex3.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_tmap.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_tmap_extra.bin", 2 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt0h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt0l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt1h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt1l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt2h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt2l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt3h.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_pt3l.bin", 4 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_wave0.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
    {"hexfall_wave1.bin", 8 * kMB, nullptr, nullptr, 0, 0, nullptr},
};

// The length is the row's full size, so dest must hold all 8 MB.
int gp_hexfall_load_main_program(const char* rom_folder, uint8_t* dest) {
    const MbRomFile& row = hexfall_rom_files[HEXFALL_ROW_MAIN];
    return mb_load_swapped(rom_folder, &row, dest, (uint32_t)row.size);
}

int gp_hexfall_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    return mb_load_swapped(rom_folder, &hexfall_rom_files[HEXFALL_ROW_SUB], dest, len);
}

// A failed read returns 0 before the image is looked at. The byte is changed only where F8 04 is
// found, so a different image stays as read and still counts as loaded. With len = 1261 the last
// byte is 0x4EC, the operand is absent and nothing is changed.
int gp_hexfall_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    if (!mb_load_prefix(rom_folder, &hexfall_rom_files[HEXFALL_ROW_IO], dest, len)) return 0;
    // 1261 = 0x4ED: the change needs both bytes of the instruction in the image.
    if (len > 1261 && dest[HEXFALL_IO_PATCH_AT] == 0xF8 && dest[HEXFALL_IO_PATCH_AT + 1] == 0x04)
        dest[HEXFALL_IO_PATCH_AT + 1] = 0x05;
    return 1;
}

constexpr MbGameProfile kProfile = [] {
    MbGameProfile p = mb_reference_profile();
    p.title = "Hex Fall";
    p.short_name = "hexfall";
    p.window_title = "Hex Fall";
    p.romset_name = "hexfall";
    p.romset_hint = "MAME's hexfall.zip (Hex Fall, World HXFL4 Ver. B)";
    p.zip_names = kZips;
    p.zip_count = 2;
    p.rom_files = hexfall_rom_files;
    p.rom_file_count = HEXFALL_ROW_COUNT;
    p.link_cabinets = 0;
    p.map_variant = 1;
    // The ratios below belong to this clock and have to change with it. They divide it exactly:
    // 203212800 * 500 / 3969 = 25600000, 203212800 * 32 / 441 = 14745600 and 203212800 / 2304 =
    // 88200.
    p.cpu_clock_hz = 203212800;
    p.ticks_num = 500;
    p.ticks_den = 3969;
    p.sub_insns_per_state = 12;
    p.io_states_num = 32;
    p.io_states_den = 441;
    p.vexa_states_per_sample = 2304;
    // Entries 1 and 6 share 0x2000 and entries 2 and 4 share 0x800, so a mask alone does not tell
    // which entry it came from. Entry 3 has no bit at all.
    const uint32_t masks[8] = {0x1000, 0x2000, 0x800, 0, 0x800, 0x4000, 0x2000, 0x400};
    for (int i = 0; i < 8; i++) p.irq_ip_mask[i] = masks[i];
    p.irq_early_slice_end = 1;
    // Must agree with the size of the HEXFALL_ROW_MAIN row, because the loader writes that many
    // bytes.
    p.main_rom_size = 0x800000;
    p.load_main_program = gp_hexfall_load_main_program;
    p.load_sub_program = gp_hexfall_load_sub_program;
    p.load_io_program = gp_hexfall_load_io_program;
    p.direct_ports_off = 1;
    p.depth_default = 0;
    p.torsk_id = 0x0000;
    p.gun_x_min = 64;
    p.gun_x_span = 767;
    p.gun_y_min = 32;
    p.gun_y_span = 223;
    p.io_switch_bits = 0x08;
    p.sub_port_bits = 0x80;
    // Four point banks of a high and a low row give eight point entries, the last at index 7.
    mb_profile_set_rom_rows(p, HEXFALL_ROW_DATA0, 4);
    p.outputs_variant = 1;
    p.io_board_variant = 1;
    p.speech_voice_mask = 0;
    p.speech_bank_lo = 0xDB;
    p.speech_bank_hi = 0xFF;
    return p;
}();
// Tests the last entry of each group, so a row added to or dropped from the enum stops the build
// instead of loading the wrong ROM.
static_assert(kProfile.texture_rom_files[3] == HEXFALL_ROW_TEX3 && kProfile.tile_map_files[1] == HEXFALL_ROW_TMAP_EXTRA &&
                  kProfile.point_rom_files[7] == HEXFALL_ROW_PT3L && kProfile.wave_rom_files[1] == HEXFALL_ROW_WAVE1,
              "the table's rows in the family's order");
// constinit guarantees the value is in place before any run-time initialiser can read it.
constinit const MbGameProfile hexfall_profile = kProfile;
constinit const MbGameProfile& mb_profile = hexfall_profile;
