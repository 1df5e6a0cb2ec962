// The base-board program's own main: --set gathering, process set-up, options, start-up
// of every board device, and the slice-and-frame driver that translated code calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/set_gather.h"
#include "core/sound_sweep.h"

// ---- Run options ----

struct AdcEntry {
    int32_t frame, channel, value;
};
struct SteerEntry {
    int32_t frame, value;
};

enum OneShot { ONESHOT_NONE, ONESHOT_JOYTEST, ONESHOT_WRITE_CONTROLS };

constexpr uint32_t kNoFrameLimit = 0xFFFFFFFFu;
constexpr int kMaxCoinFrames = 8;
constexpr int kMaxAdcEntries = 32;
constexpr int kMaxSteerEntries = 8;

struct RunOptions {
    uint32_t frame_limit;
    int32_t ppf;
    const char* dump_dir;
    const char* shot_dir;
    uint32_t shot_interval;
    bool perf;
    FILE* perf_log;
    SoundSweep sweep;
    int32_t free_play;  // -1 unset, 0 coins, 1 free
    uint32_t coin_frames[kMaxCoinFrames];
    int32_t coin_count;
    int32_t gas_frame;
    AdcEntry adc[kMaxAdcEntries];
    int32_t adc_count;
    SteerEntry steer[kMaxSteerEntries];
    int32_t steer_count;
    const char* record_path;
    const char* replay_path;
    int32_t window;  // 0 none, -1 window, 1..9 a size digit for the host
    int32_t render_w, render_h;
    bool gl_ready;
    const char* rom_dir;
};

extern RunOptions run_opts;

// Defaults of every field; the window choice is -1 when window_default is set.
void run_options_reset(RunOptions* o);


// Walks argv[1..] into o. Stops at a one-shot option and reports it.
OneShot core_parse_options(int argc, char** argv, RunOptions* o);

// "--render-dump DIR FRAME OUT": the index of the option word, or -1.
int core_find_render_dump(int argc, char** argv);

// Name prefix of the automatic recordings: eeprom_file up to its first '_' (two
// characters when it has none).
void core_record_prefix(const char* eeprom_file, char* out, size_t out_size);
// Removes "<p>_prev.rec", renames "<p>_last.rec" to it; writes "<p>_last.rec" into out.
void core_rotate_recordings(const char* prefix, char* out, size_t out_size);

// ---- Entry ----
// The ROM-set step of start-up on run_opts.rom_dir (may switch it to "roms"): false, with
// the log line and in window runs the message box, when the sets are missing.
bool core_check_rom_sets(bool windowed);
int core_main(int argc, char** argv);
void core_process_setup();

// The game's log tag ("ZV" unless the descriptor sets its own) and switch prefix.
const char* core_tag();
const char* core_switch_prefix();
// The program's short name ("ux" from "ux_controls.cfg"), used in file names, the [PACE]
// line and the menu's replay hint; the window title (the descriptor's, else that name).
const char* core_program_name();
const char* core_title();
// The per-game switch "<prefix>_<suffix>" into out; returns out.
char* core_switch_name(char* out, size_t out_size, const char* suffix);
// The per-game switch "<prefix>_<suffix>", or null when unset.
const char* core_switch_text(const char* suffix);

// ---- Slice and frame driver ----
void core_slice_tick();

// ---- The program's translation ----
struct M68kDispatchTable;
// The translated 68K program of the game, defined by translated/<game>/.
extern const M68kDispatchTable m68k_program_table;
