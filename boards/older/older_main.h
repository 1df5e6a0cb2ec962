// The older board's program main: --set gathering, the log, the command line, the ROM
// check, board start-up and the frame loop. Each game of the family hands it its record.
#pragma once
#include <cstdint>

#include "core/m68k_runtime.h"
#include "core/rom_set.h"

struct ObGameRecord {
    const char* title;       // "Lokvar Hover": messages and the message box
    const char* tag;         // log tag of the program's own lines ("lkv" -> "[lkv]")
    const char* prefix;      // the game's switch prefix ("LV" -> LV_NVRAM, LV_CLKLOG)
    const char* short_name;  // 68K instance names "<short>-master", "<short>-slave"
    const char* log_file;    // "lokvhovr.log"
    const RomFileSpec* roms;  // OB_ROM_COUNT entries (older_board.h)
    const char* const* zips;
    int zip_count;
    const M68kDispatchTable* master;
    const M68kDispatchTable* slave;
    void (*after_frame)(uint32_t frames_done);  // may be null
    void (*at_exit)();                          // before a normal end; may be null
    // Windowed runs: the host's settings file, tag and short name, and the NVRAM file.
    const char* settings_file;  // "lkv_controls.cfg"
    const char* host_tag;       // "LV"
    const char* host_short;     // "lv"
    const char* nvram_file;     // "lkv.nv"
};

// The run options of the command line.
struct ObRunOptions {
    long frame_limit;  // -1: not given
    bool window;
    int window_scale;
    bool fullscreen;
    const char* shot_dir;
    int shot_every;
    const char* glshot_dir;
    int glshot_every;
    int pic_w, pic_h;
    bool gldraw;
    int glgate_every;
    const char* glgate_dir;
    int only_cpu;
    const char* env_m;
    const char* env_s;
    int stats_every;  // 0: none
    int coin, start, play;
};
// Options from argv[2] on: 0 parsed, 2 bad option (the line is printed).
int ob_parse_options(int argc, char** argv, ObRunOptions* o, const char* tag);

// Process exit status: 0 normal end, 1 start-up failure (or a master program that left
// its entry), 2 bad option.
int ob_main(int argc, char** argv, const ObGameRecord* game);
// The folder to load ROMs from (folder, "roms", or folder after unpacking the zips), or
// null after the "needs its ROMs" line (and, when window, the message box).
const char* ob_rom_check(const char* folder, bool window, const ObGameRecord* game);
// Extra picture columns per side for a render size: 0 unless widescreen and the GL
// picture are on and the size is wider than 4:3.
int ob_wide_columns(int width, int height, bool widescreen, bool gl_picture);
// Pushes the widescreen extension for a render size to the DSP side and the video.
void ob_wide_apply(int width, int height);
