// The family main of the enhanced board (bw, jm, yv, wk): the game record every program
// supplies, its run options, and the start-up that ends inside translated 68K code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_video.h"
#include "core/rom_set.h"
#include "core/sound_sweep.h"

struct C25State;
struct InputxControls;
struct SndIdleConfig;
struct UixPage;

// A named button bit for --press.
struct EbButtonName {
    const char* name;  // lower-case letters
    uint16_t mask;
};

typedef void (*EbAutoplayFn)(int t, uint16_t* buttons, int* a0, int* a1, int* a2);
typedef bool (*EbStageScriptFn)(const char* name, int t, uint16_t* buttons, int* a0, int* a1, int* a2);

// One per program, constant.
struct EbGameDescriptor {
    const char* title;
    const char* tag;
    const char* short_name;
    const char* log_name;
    const EbBoardHooks* board;
    const char* point_rom_names[3][4];
    int point_rom_banks;
    bool (*dsp_program)(C25State* ctx, uint16_t pc);  // the translated DSP program; null: none
    uint16_t dsp_idle_pc;
    uint16_t dsp_idle_word;
    const char* sound_rom;
    const char* wave_roms[2];
    int wave_offsets[2];
    int wave_size;
    int input_mask;
    int analog_index[2];
    uint8_t wave_swap[2];
    const char* out2_name;
    float out2_gain;
    const char* out3_name;
    float out3_gain;
    uint8_t trackball;
    const char* texture_roms[8];
    const char* texmap_rom_low;
    const char* texmap_rom_high;
    const char* sprite_roms[6];
    int sprite_rom_count;
    size_t sprite_memory_size;
    uint8_t sprite_fill;
    uint8_t sprite_list_option;
    uint8_t spot_enable;
    EbVideoLayout video_layout;
    const InputxControls* controls;
    const RomFileSpec* rom_table;
    int rom_count;
    const char* zip_name;
    uint8_t prune_shadow;
    uint8_t mailbox_catch_up;
    uint8_t recoil_mask;
    double audio_gain;
    const char* const* alt_zips;
    void (*entry_reset)();
    int ppf;
    int dsp_lead;
    const EbButtonName* buttons;
    int button_count;
    EbAutoplayFn autoplay;
    EbStageScriptFn stage_script;
    const char* stage_list;
    int pedal_value;
    void (*frame_hook)(uint32_t frame);
    UixPage* (*extend_page)();
    void (*link_attach)(int cabinet);
    void (*link_stats)(uint32_t frame);
    const SndIdleConfig* idle_skip;  // the sound CPU's idle-loop skip; null = none
    // The light gun's registers that recordings carry (null: no gun, recorded as 0).
    uint16_t* gun_x;
    uint16_t* gun_y;
    uint8_t* gun_offscreen;
};

constexpr int kEbMaxPresses = 32;
constexpr uint32_t kEbNoFrameLimit = 0xFFFFFFFFu;
constexpr int kEbMinStepOption = 16;  // --ppf and --dsp-steps below this are refused

struct EbPress {
    uint16_t mask;
    long start, length;
};

// Set once by eb_main; read by the scheduler and the recorder.
struct EbRunOptions {
    int window;  // 0 none, -1 saved settings, N > 0 scale N
    bool fullscreen;
    bool frames_given;
    uint32_t frames;
    int ppf;
    long dsp_steps;
    const char* shots_dir;
    int shots_every;
    const char* render_dump_dir;
    int render_dump_frame;
    const char* render_dump_out;
    const char* dump_dir;
    int dump_every;
    bool autoplay;
    const char* record_path;
    const char* replay_path;
    const char* link_spec;
    const char* stage_name;
    long stage_start;
    SoundSweep sndsweep;
    long clock_address;
    long input_offset;
    long pedal_frame;
    EbPress presses[kEbMaxPresses];
    int press_count;
    const char* rom_dir;
    bool video_on;
};

extern EbRunOptions eb_opts;
// The running program's record (set first thing by eb_main).
extern const EbGameDescriptor* eb_desc;

// Defaults for desc: window 0, 600 frames, the descriptor's ppf, 166667 DSP steps.
void eb_options_reset(EbRunOptions* o, const EbGameDescriptor* desc);
// The option walk (argv without --set). 0 to go on, else the exit status (2).
int eb_parse_options(int argc, char** argv, const EbGameDescriptor* desc, EbRunOptions* o);
// The descriptor's constants that the board parts index by (analog channels, wave
// offsets, sprite memory): false with one line when one is out of range.
bool eb_check_descriptor(const EbGameDescriptor* desc);

// The ROM names of a table laid out by role: three point-ROM planes of banks entries from
// first (plane p, bank b at first + banks p + b), then the sound program, two wave ROMs,
// seven texture lanes, the texture map pair and six sprite ROMs.
void eb_desc_set_rom_roles(EbGameDescriptor* d, const RomFileSpec* table, int first, int banks);

// The values every enhanced-board game shares: wave banks at 0 and 8 MB of a 16 MB wave
// memory (the first swapped), all 16 input bits, analog channels 1 and 2, a 16 MB sprite
// memory filled with 0xFF, no HUD signatures, 67000 steps a frame.
void eb_desc_set_board_defaults(EbGameDescriptor* d);

// The family main: returns 2 when start-up fails, 0 after a render dump (1 when its
// picture was not written), 1 when entry_reset returns; otherwise the process ends in
// the scheduler.
int eb_main(int argc, char** argv, const EbGameDescriptor* desc);
