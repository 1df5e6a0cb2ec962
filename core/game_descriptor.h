// The constant record of a base-board game, reached through one program-wide pointer
// that is set before start-up and never changes. Wherever the games differ, the shared
// base-board code reads a field or calls a callback here.
#pragma once
#include <cstdint>
#include "core/rom_set.h"

struct WaveRomSpec {
    const char* name;  // file in the ROM folder
    uint32_t offset;   // byte offset of the 1 MB ROM in the 4 MB wave memory
};

struct HudSignature {
    int16_t row;
    int16_t column;
    uint16_t word;  // big-endian word at text RAM offset row * 128 + column * 2
};

struct TestModeEntry {
    const char* label;
    uint32_t value;  // routine address (mode-task launch), menu state (DIP launch), 0xFFFFFFFF = leave
    const char* help;
};

struct DescriptorBinding {
    int32_t action;       // action index
    const char* keys;     // default key names, comma-separated
    const char* pad;      // default pad button name, or null
};

struct GameDescriptor {
    const char* set_name;
    const char* title;
    const char* controls_file;
    const char* eeprom_file;
    int32_t builtin_rom_check;
    void (*entry_reset)();
    const char* program_roms[4];
    const char* cg_roms[8];
    const char* ccr_rom_low;
    const char* ccr_rom_high;
    const char* point_roms[12];
    int32_t point_rom_banks;
    const char* sound_program_rom;
    WaveRomSpec wave_roms[4];
    const char* gamma_roms[3];
    const char* eeprom_default_rom;
    int16_t analog_offsets[3];
    uint16_t initial_switches;
    int32_t steer_min;
    int32_t steer_max;
    int32_t gas_full;
    int32_t brake_full;
    int32_t gas_step;
    int32_t brake_step;
    int32_t texmap_prepare;
    uint16_t dsp_idle_pc;
    uint16_t dsp_idle_word;
    const TestModeEntry* test_entries;
    int32_t test_entry_count;
    uint32_t mode_watch_addr;
    uint32_t mode_watch_value;
    uint32_t mode_task_addr;
    uint32_t dip_mask;
    uint32_t dip_menu_addr;
    uint32_t dip_state_addr;
    uint32_t dip_cursor_addr;
    uint16_t dip_menu_value;
    uint16_t dip_state_value;
    const char* const* zip_names;
    int32_t zip_count;
    const RomFileSpec* rom_files;
    int32_t rom_file_count;
    const char* log_file;
    int32_t twin_stick;
    int32_t widen_screen_quads;
    const HudSignature* hud_signatures;
    int32_t hud_signature_count;
    double (*ffb_level)();
    uint32_t link_frame_len;
    int32_t link_tx_on_arm;
    int32_t link_own_slot_pick;
    uint32_t link_id_addr;
    void (*set_free_play)(int on);
    int (*get_free_play)();
    void (*set_link_cabinet)(int cabinet);
    const char* const* cars;
    int32_t car_count;
    void (*select_car)(int index);
    int (*current_car)();
    const char* const* action_labels;  // 15 entries, or null
    const DescriptorBinding* extra_bindings;
    int32_t extra_binding_count;
    uint32_t mode_word_addr;
    uint16_t mode_values[4];
    // The game's log tag and switch prefix ("UX" for ux): "[UX]" lines and UX_ switches.
    const char* log_tag;
    const char* switch_prefix;
};

// The program-wide descriptor: each program (and each test binary) defines it once.
extern const GameDescriptor* game_desc;
