// Brisk Warden 2's profile: the family's reference values.
#include "boards/mips/mb_rom_files.h"
#include "games/bw2/bw2.h"

namespace {
constexpr uint64_t kMB = 1024 * 1024;
const char* const kZips[2] = {"brskwrd2.zip", "velto_plexio.zip"};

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

constexpr MbGameProfile kProfile = {
    .title = "Brisk Warden 2",
    .short_name = "bw2",
    .window_title = "Brisk Warden II",
    .raster_variant_1 = 0,
    .raster_variant_2 = 0,
    .subtitles_file = nullptr,
    .romset_name = "brskwrd2",
    .romset_hint = "MAME's brskwrd2.zip (Brisk Warden II, US BWD3 Ver. B)",
    .zip_names = kZips,
    .zip_count = 2,
    .rom_files = bw2_rom_files,
    .rom_file_count = BW2_ROW_COUNT,
    .link_cabinets = 1,
    .map_variant = 0,
    .io_board_model = 0,
    .padra_variant = 0,
    .cpu_clock_hz = 169344000,
    .ticks_num = 200,
    .ticks_den = 1323,
    .sub_insns_per_state = 10,
    .io_states_num = 64,
    .io_states_den = 735,
    .vexa_states_per_sample = 1920,
    .irq_ip_mask = {0x400, 0x800, 0x800, 0x1000, 0x2000, 0, 0, 0},
    .timer_ip_mask = 0x8000,
    .irq_early_slice_end = 0,
    .main_rom_size = 0x400000,
    .load_main_program = load_main,
    .load_sub_program = load_sub,
    .load_io_program = load_io,
    .direct_ports_off = 0,
    .depth_default = 1,
    .torsk_id = 0x008E,
    .gun_x_min = 91,
    .gun_x_span = 733,
    .gun_y_min = 38,
    .gun_y_span = 247,
    .io_switch_bits = 0,
    .sub_port_bits = 0,
    .data_rom_files = {BW2_ROW_DATA0, BW2_ROW_DATA1, BW2_ROW_DATA2, BW2_ROW_DATA3},
    .point_rom_pairs = 3,
    .point_rom_files = {BW2_ROW_PT0H, BW2_ROW_PT0L, BW2_ROW_PT1H, BW2_ROW_PT1L, BW2_ROW_PT2H, BW2_ROW_PT2L, MB_NO_ROW,
                        MB_NO_ROW},
    .tile_map_files = {BW2_ROW_TMAP, BW2_ROW_TMAP_EXTRA},
    .texture_rom_files = {BW2_ROW_TEX0, BW2_ROW_TEX1, BW2_ROW_TEX2, BW2_ROW_TEX3},
    .wave_rom_files = {BW2_ROW_WAVE0, BW2_ROW_WAVE1},
    .outputs_variant = 0,
    .io_board_variant = 0,
    .speech_voice_mask = 0x80000000u,
    .speech_bank_lo = 0,
    .speech_bank_hi = 0,
    .tag = "BW2",
    .switch_prefix = "BW2",
};
constinit const MbGameProfile bw2_profile = kProfile;
constinit const MbGameProfile& mb_profile = bw2_profile;
