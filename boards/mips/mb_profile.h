// The game profile of the MIPS board: everything that differs between its games apart
// from the translated programs and the loaders, in one constant record. Each program
// compiles in exactly one and defines mb_profile; readers use its fields, never a game
// name.
#pragma once
#include <cstdint>

#include "boards/mips/mb_rom_files.h"

typedef int (*MbMainLoader)(const char* rom_folder, uint8_t* dest);
typedef int (*MbProgramLoader)(const char* rom_folder, uint8_t* dest, uint32_t len);

// Row index into rom_files; MB_NO_ROW for an empty slot.
constexpr int32_t MB_NO_ROW = -1;

struct MbGameProfile {
    const char* title;
    const char* short_name;
    const char* window_title;
    uint32_t raster_variant_1;
    uint32_t raster_variant_2;
    const char* subtitles_file;  // null: none
    const char* romset_name;
    const char* romset_hint;
    const char* const* zip_names;
    uint32_t zip_count;
    const MbRomFile* rom_files;
    uint32_t rom_file_count;
    uint32_t link_cabinets;
    uint32_t map_variant;
    uint32_t io_board_model;
    uint32_t padra_variant;
    uint32_t cpu_clock_hz;
    uint32_t ticks_num;
    uint32_t ticks_den;
    uint32_t sub_insns_per_state;
    uint32_t io_states_num;
    uint32_t io_states_den;
    uint32_t vexa_states_per_sample;
    uint32_t irq_ip_mask[8];  // per MbIrqLine 0-7
    uint32_t timer_ip_mask;
    uint32_t irq_early_slice_end;
    uint32_t main_rom_size;
    MbMainLoader load_main_program;
    MbProgramLoader load_sub_program;
    MbProgramLoader load_io_program;
    uint32_t direct_ports_off;
    uint32_t depth_default;
    uint16_t torsk_id;
    uint16_t gun_x_min;
    uint16_t gun_x_span;
    uint16_t gun_y_min;
    uint16_t gun_y_span;
    uint8_t io_switch_bits;
    uint8_t sub_port_bits;
    int32_t data_rom_files[4];     // rows: first pair (even, odd), second pair (even, odd)
    uint32_t point_rom_pairs;
    int32_t point_rom_files[8];    // rows, two per pair; slots past the pairs are empty
    int32_t tile_map_files[2];     // rows: 4 MB word file, 2 MB extra-bits file
    int32_t texture_rom_files[4];  // rows, 8 MB each
    int32_t wave_rom_files[2];     // rows: low half, high half
    uint32_t outputs_variant;
    uint32_t io_board_variant;
    uint32_t speech_voice_mask;
    uint8_t speech_bank_lo;
    uint8_t speech_bank_hi;
    const char* tag;            // log tag without brackets ("BW2" in the real games)
    const char* switch_prefix;  // environment switches "<prefix>_NAME" ("BW2" in the real games)
};

// The family's reference values: its first game's clocks, interrupt wiring, map, gun
// ranges and defaults, with no names, files or loaders. A profile starts from it and sets
// what its game has of its own.
constexpr MbGameProfile mb_reference_profile() {
    MbGameProfile p{};
    p.link_cabinets = 1;
    p.cpu_clock_hz = 169344000;
    p.ticks_num = 200;
    p.ticks_den = 1323;
    p.sub_insns_per_state = 10;
    p.io_states_num = 64;
    p.io_states_den = 735;
    p.vexa_states_per_sample = 1920;
    const uint32_t masks[8] = {0x400, 0x800, 0x800, 0x1000, 0x2000, 0, 0, 0};
    for (int i = 0; i < 8; i++) p.irq_ip_mask[i] = masks[i];
    p.timer_ip_mask = 0x8000;
    p.main_rom_size = 0x400000;
    p.depth_default = 1;
    p.torsk_id = 0x008E;
    p.gun_x_min = 91;
    p.gun_x_span = 733;
    p.gun_y_min = 38;
    p.gun_y_span = 247;
    for (int i = 0; i < 4; i++) p.data_rom_files[i] = p.texture_rom_files[i] = MB_NO_ROW;
    for (int i = 0; i < 8; i++) p.point_rom_files[i] = MB_NO_ROW;
    for (int i = 0; i < 2; i++) p.tile_map_files[i] = p.wave_rom_files[i] = MB_NO_ROW;
    p.speech_voice_mask = 0x80000000u;
    p.tag = "BW2";
    p.switch_prefix = "BW2";
    return p;
}

// The ROM rows by role of a table laid out in the family's order from data0 on: four data
// ROMs, four texture ROMs, the tile map and its extra bits, pairs of point ROMs (high,
// low), the two wave ROMs.
constexpr void mb_profile_set_rom_rows(MbGameProfile& p, int32_t data0, uint32_t point_pairs) {
    int32_t row = data0;
    for (int i = 0; i < 4; i++) p.data_rom_files[i] = row++;
    for (int i = 0; i < 4; i++) p.texture_rom_files[i] = row++;
    p.tile_map_files[0] = row++;
    p.tile_map_files[1] = row++;
    p.point_rom_pairs = point_pairs;
    for (uint32_t i = 0; i < 2 * point_pairs && i < 8; i++) p.point_rom_files[i] = row++;
    p.wave_rom_files[0] = row++;
    p.wave_rom_files[1] = row;
}

// The program's one profile; valid before static constructors run.
extern const MbGameProfile& mb_profile;

// The row a slot names, or null for an empty or out-of-range slot.
const MbRomFile* mb_profile_row(int32_t row);

// The current gun position, set to the centre of the profile's ranges before main runs.
extern int32_t mb_gun_x, mb_gun_y;
void mb_gun_centre(const MbGameProfile* p, int32_t* x, int32_t* y);

// The profile's log tag ("BW2" when none) and "<prefix>_<suffix>" switch names.
const char* mb_tag();
const char* mb_switch_name(char* out, unsigned long out_size, const char* suffix);
