// The older board's program main. Windowed runs, pictures and sound come with the
// family's host glue; this main runs the board windowless.
#include "boards/older/older_main.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "boards/older/audio_convert.h"
#include "boards/older/dsp_pair.h"
#include "boards/older/frame_scheduler.h"
#include "boards/older/host/ob_debug.h"
#include "boards/older/host/ob_host.h"
#include "boards/older/host/ob_input.h"
#include "boards/older/host/ob_netui.h"
#include "boards/older/net_glue.h"
#include "boards/older/ob_script_input.h"
#include "boards/older/ob_video.h"
#include "boards/older/older_board.h"
#include "boards/older/sound_board.h"
#include "boards/older/twin_m68k.h"
#include "host/display_settings.h"
#include "host/hostx.h"
#include "platform/env.h"
#include "sound/audio_mix.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"

namespace {


// Null counts as no, so the caller can pass a missing next word. With --window the 2 in "--window
// 2" is taken as the scale, while a following option, a 0 or the end of the line is left alone.
bool starts_digit_1_9(const char* s) { return s && s[0] >= '1' && s[0] <= '9'; }
// WxH with both sides 16..8192 (they size a read-back buffer).
bool is_size(const char* s, int* w, int* h) {
    // Both numbers must parse, but text after the second one is ignored. The outputs are written
    // only once both sides pass, so a refused size leaves the caller's 496x480 defaults in place.
    int a, b;
    if (!s || sscanf(s, "%dx%d", &a, &b) != 2) return false;
    if (a < 16 || a > 8192 || b < 16 || b > 8192) return false;
    *w = a;
    *h = b;
    return true;
}
// Dump intervals are at least 1 (they are used as a modulo).
bool interval(const char* s, int* out) {
    // Text that is not a number comes out of atoi as 0 and is refused with zero and the negatives.
    int n = atoi(s);
    if (n < 1) return false;
    *out = n;
    return true;
}

}  // namespace

// Walks the words from argv[2] on, because argv[1] is the ROM folder. Each branch steps i over the
// values it used. A missing or refused value makes the branch's own condition fail, so the word
// falls through to the unknown-option error: "--frames" as the last word is reported that way.
// Returns 0, or 2 as the exit status after printing the reason.
int ob_parse_options(int argc, char** argv, ObRunOptions* o, const char* tag) {
    for (int i = 2; i < argc; i++) {
        const char* w = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        const char* v2 = i + 2 < argc ? argv[i + 2] : nullptr;
        if (strcmp(w, "--frames") == 0 && v) {
            o->frame_limit = atol(v);
            i++;
        } else if (strcmp(w, "--window") == 0) {
            o->window = true;
            // The scale is optional, so the next word is consumed only when it looks like one.
            if (starts_digit_1_9(v)) {
                o->window_scale = atoi(v);
                i++;
            }
        } else if (strcmp(w, "--fullscreen") == 0) {
            o->window = o->fullscreen = true;
        } else if (strcmp(w, "--shots") == 0 && v && v2 && interval(v2, &o->shot_every)) {
            // The interval was already stored by the condition itself, which leaves only the
            // directory to keep.
            o->shot_dir = v;
            i += 2;
        } else if (strcmp(w, "--glshots") == 0 && v && v2 && interval(v2, &o->glshot_every)) {
            o->glshot_dir = v;
            i += 2;
            // After the step above i stands on the interval, so argv[i + 1] is the optional size:
            // in "--glshots out 60 640x480" it is 640x480. Only a word starting with a digit is
            // tried, so a following option is kept for the next round. A digit word that is no
            // valid size ends parsing with an error naming --glshots.
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
                if (!is_size(argv[i + 1], &o->pic_w, &o->pic_h)) {
                    fprintf(stderr, "unknown option %s\n", w);
                    return 2;
                }
                i++;
            }
        } else if (strcmp(w, "--gldraw") == 0 && v && is_size(v, &o->pic_w, &o->pic_h)) {
            o->gldraw = true;
            i++;
        } else if (strcmp(w, "--glgate") == 0 && v && interval(v, &o->glgate_every)) {
            i++;
            // The directory is optional: the next word is taken as one unless it starts with a
            // dash.
            if (i + 1 < argc && argv[i + 1][0] != '-') o->glgate_dir = argv[++i];
        } else if (strcmp(w, "--only") == 0 && v) {
            // Only the exact word "slave" picks CPU 1; any other value picks the master.
            o->only_cpu = strcmp(v, "slave") == 0 ? 1 : 0;
            i++;
        } else if (strcmp(w, "--env-m") == 0 && v) {
            o->env_m = v;
            i++;
        } else if (strcmp(w, "--env-s") == 0 && v) {
            o->env_s = v;
            i++;
        } else if (strcmp(w, "--ipf") == 0 && v) {
            // Handed on as an environment variable, replacing a value the user had already
            // exported. --slices works the same way.
            setenv("ORV_IPF", v, 1);
            i++;
        } else if (strcmp(w, "--slices") == 0 && v) {
            setenv("ORV_SLICES", v, 1);
            i++;
        } else if (strcmp(w, "--stats") == 0 && v) {
            o->stats_every = atoi(v);
            i++;
            if (o->stats_every < 1) {
                fprintf(stderr, "[%s] --stats %s: the interval is at least 1\n", tag, v);
                return 2;
            }
        } else if (strcmp(w, "--coin") == 0 && v) {
            o->coin = atoi(v);
            i++;
        } else if (strcmp(w, "--start") == 0 && v) {
            o->start = atoi(v);
            i++;
        } else if (strcmp(w, "--play") == 0 && v) {
            o->play = atoi(v);
            i++;
        } else {
            fprintf(stderr, "unknown option %s\n", w);
            return 2;
        }
    }
    return 0;
}

namespace {

// An unset variable gives false, so switches tested this way are on by default. Only the first
// character counts.
bool env_starts_zero(const char* name) {
    const char* v = getenv(name);
    return v && v[0] == '0';
}

// An empty variable counts as unset and gives the fallback, but text that is not a number gives 0.
int env_int_or(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

// <PREFIX>_RAMDUMP = N and <PREFIX>_RAMDUMP_DIR: the master's work RAM every N frames,
// as big-endian words.
void ram_dump(const char* prefix, long frame) {
    // -1 means the switches have not been read yet and 0 means dumping is off, so the environment
    // is searched on the first call only.
    static int every = -1;
    static const char* dir;
    if (every < 0) {
        char name[48];
        // The name buffer can be reused for the second lookup because getenv returns a pointer
        // into the environment, not into the name.
        const char* n = getenv(env_name(name, sizeof name, prefix, "RAMDUMP"));
        dir = getenv(env_name(name, sizeof name, prefix, "RAMDUMP_DIR"));
        every = n && dir && atoi(n) >= 1 ? atoi(n) : 0;
    }
    // Frames count from 0, so N = 60 writes after frames 59, 119 and so on, the first as
    // m00059.bin.
    if (!every || (frame + 1) % every) return;
    char path[1100];
    snprintf(path, sizeof path, "%s/m%05ld.bin", dir, frame);
    static uint8_t bytes[sizeof ob_board.master_ram];
    for (size_t i = 0; i < sizeof ob_board.master_ram / 2; i++) {
        // Splitting by shifts fixes the byte order whatever the host's is: 0x1234 is stored as 12
        // 34.
        bytes[2 * i] = (uint8_t)(ob_board.master_ram[i] >> 8);
        bytes[2 * i + 1] = (uint8_t)ob_board.master_ram[i];
    }
    FILE* f = fopen(path, "wb");
    // A file that cannot be opened is skipped silently and the run goes on.
    if (!f) return;
    fwrite(bytes, 1, sizeof bytes, f);
    fclose(f);
}

// The frame's sound into the shared audio output (only the WAV capture without a device).
void sound_frame(ObAudioConvert* st) {
    static int16_t in[2 * kObAudioMaxIn];
    static int16_t out[4 * kObAudioMaxOut];
    // The pull and the conversion run every frame even with audio off; only the push depends on
    // it. A negative count is passed on as 0 samples.
    int n = ob_snd_pull(in, kObAudioMaxIn);
    int count = ob_audio_convert(st, in, n > 0 ? n : 0, out);
    if (count > 0 && ob_host_audio_enabled()) audio_out_push(out, count);
}

}  // namespace

// Returns the folder to load from, or nullptr when the ROMs cannot be had. It tries the given
// folder first, then "roms" if the folder is the default name, and last unpacks the game's zip
// sets, after which the given folder is the answer. The stderr line is printed for every failure,
// the message box only for windowed runs.
const char* ob_rom_check(const char* folder, bool window, const ObGameRecord* g) {
    const int n = OB_ROM_COUNT;
    if (!rom_find_missing(folder, g->roms, n)) return folder;
    if (strcmp(folder, "extracted") == 0 && !rom_find_missing("roms", g->roms, n)) return "roms";
    char base[1024];
    if (!program_dir(base, sizeof base)) base[0] = 0;
    char err[512];
    if (rom_unpack_sets(folder, base, g->zips, g->zip_count, g->roms, n, err, sizeof err)) return folder;
    fprintf(stderr, "%s needs its ROMs: %s\n", g->title, err);
    if (window) {
        char sets[256] = "";
        for (int i = 0; i < g->zip_count; i++) {
            // Joins the names as a sentence: two sets read "a and b", three read "a, b and c".
            const char* sep = i == 0 ? "" : (i + 1 == g->zip_count ? " and " : ", ");
            size_t len = strlen(sets);
            // Appends within the space left; a list that is too long is cut but stays terminated,
            // so the remaining size never reaches 0.
            snprintf(sets + len, sizeof sets - len, "%s%s", sep, g->zips[i]);
        }
        char text[1400];
        snprintf(text, sizeof text,
                 "%s needs its ROMs.\n\nPut %s (the MAME ROM sets) in the \"roms\" folder next to this program, "
                 "then start it again.\n\n(%s)",
                 g->title, sets, err);
        message_box(MSGBOX_ERROR, g->title, text);
    }
    return nullptr;
}

// Sets up in a fixed order (options, ROMs, CPUs, board, video, then window or headless picture),
// runs the frame loop and cleans up. Returns 0 after a normal end, 1 for a failed setup or run,
// and 2 for bad options.
int ob_main(int argc, char** argv, const ObGameRecord* g) {
    argc = env_gather_set(argc, argv);
    cfgx_set_native_default(true);
    hostx_process_start(g->log_file);

    ObRunOptions o{};
    // -1 marks "not given", which keeps --frames 0 a real request for no frames.
    o.frame_limit = -1;
    o.only_cpu = -1;
    o.pic_w = 496;
    o.pic_h = 480;
    o.shot_every = o.glshot_every = 60;
    o.coin = o.start = o.play = -1;
    const char* folder = "extracted";
    // Without arguments the program opens a window on the default folder. Otherwise the first word
    // is always the folder, so options need one in front of them.
    if (argc <= 1) {
        o.window = true;
    } else {
        folder = argv[1];
        if (argc > 2) {
            int st = ob_parse_options(argc, argv, &o, g->tag);
            if (st) return st;
        }
    }
    // Without --frames a window runs practically until closed, and a windowless run stops after
    // 600 frames.
    const long limit = o.frame_limit >= 0 ? o.frame_limit : (o.window ? (long)INT_MAX : 600);

    const char* roms = ob_rom_check(folder, o.window, g);
    if (!roms) return 1;
    ob_board_set_prefix(g->prefix);
    ob_m68k_init(g->master, g->slave, g->short_name);
    if (!ob_board_init(roms, g->roms)) return 1;
    ob_board_set_only(o.only_cpu);
    // A requested environment that does not load ends the run instead of starting it from the
    // plain reset state.
    if (o.env_m && !ob_m68k_load_env(0, o.env_m)) {
        fprintf(stderr, "master environment not loaded (not a trace build?)\n");
        return 1;
    }
    if (o.env_s && !ob_m68k_load_env(1, o.env_s)) {
        fprintf(stderr, "slave environment not loaded (not a trace build?)\n");
        return 1;
    }
    char name[48];
    ob_video_bind(ob_board.palette_a, ob_board.palette_b, ob_board.sprite_ram, ob_board.sprite_regs,
                  &ob_board.video_enable);
    ob_board_set_polygon_sinks(ob_video_on_polygon, ob_video_on_frame_end);
    const char* sprite_names[8];
    for (int k = 0; k < 8; k++) sprite_names[k] = g->roms[OB_ROM_SPRITE0 + k].name;
    if (!ob_video_load_sprite_roms(roms, sprite_names)) printf("[%s] sprite ROMs missing: no sprites\n", g->tag);
    ob_host_set_tag(g->tag);
    const char* picture = getenv(env_name(name, sizeof name, g->prefix, "PICTURE"));
    if (picture && strcmp(picture, "sw") == 0) ob_gl_picture_off();
    // Headless runs compare or draw the GL picture only when asked; else software only.
    const bool headless_gl = !o.window && (o.glshot_dir || o.glgate_every > 0 || o.gldraw);
    if (!o.window && !headless_gl) ob_gl_picture_off();
    // The software picture is needed when GL is unavailable and when a headless run has --glshots
    // or --glgate without --gldraw. With --gldraw and working GL it is off, which matches the
    // GL-only compose mode chosen below.
    ob_video_set_software(!ob_gl_picture_available() || (headless_gl && !o.gldraw));
    int mode = kObComposeSoftware;
    HostxConfig host{};
    const char* nvram_file = g->nvram_file ? g->nvram_file : "lkv.nv";
    if (o.window) {
        // A windowed run loads this file and writes the same one back at the end. A windowless run
        // reads only the file named by its switch and saves nothing.
        if (ob_nvram_load(nvram_file)) printf("[%s] NVRAM from %s\n", g->tag, nvram_file);
        host.title = g->title;
        host.settings_path = g->settings_file ? g->settings_file : "lkv_controls.cfg";
        host.tag = g->host_tag ? g->host_tag : g->prefix;
        host.short_name = g->host_short ? g->host_short : g->short_name;
        ob_host_roles(&host);
        ob_input_roles(&host);
        host.on_held_frame = ob_net_frame;
        if (!hostx_start(&host, o.window_scale, o.fullscreen)) return 1;
        ob_net_init();
    } else {
        cfgx_load_run_display();  // ENG_WIDESCREEN and ENG_WIDE_HUD for this run only
        const char* nv = env_text(env_name(name, sizeof name, g->prefix, "NVRAM"));
        if (nv && *nv && ob_nvram_load(nv)) printf("[%s] NVRAM from %s (not saved)\n", g->tag, nv);
    }
    if (headless_gl) {
        // --glgate forces the board's 496x480 over any size given with --glshots or --gldraw.
        if (o.glgate_every > 0) o.pic_w = 496, o.pic_h = 480;
        if (!ob_gl_headless_init(o.pic_w, o.pic_h)) return 1;
        mode = o.gldraw ? kObComposeGl : kObComposeSoftware | kObComposeGl;
    }
    // The result is ignored because the directory may already exist. Only the last path component
    // is created.
    if (o.shot_dir) mkdir(o.shot_dir, 0755);
    if (o.glshot_dir) mkdir(o.glshot_dir, 0755);
    if (o.glgate_dir) mkdir(o.glgate_dir, 0755);
    ObAudioConvert audio{};
    // Windowless runs take their cabinet input from the command line and the switches, read once.
    static ObInputScript script;
    ObCabinetInput idle;
    ob_drixo_input_idle(&idle);
    if (!o.window) {
        ObScriptTexts texts;
        ob_script_texts_from_env(&texts, g->prefix);
        ob_script_setup(&script, &texts, o.coin, o.start, o.play);
    }

    // The header has no increment: frame goes up only after hostx_frame has agreed to continue, so
    // until then it is the zero-based number used in the file names.
    for (long frame = 0; frame < limit;) {
        if (o.window) {
            // Read again every frame, before the board runs, so a resized window or a changed
            // display setting applies to the coming frame.
            int rw = 0, rh = 0;
            cfgx_render_size(&rw, &rh);
            ob_wide_apply(rw, rh);
        } else if (o.gldraw || o.glshot_dir) {
            ob_wide_apply(o.pic_w, o.pic_h);
        }
        ObCabinetInput in;
        if (!o.window && ob_script_frame(&script, frame, &idle, ob_debug_frame, &in)) ob_drixo_set_input(&in);
        ob_board_frame();
        // This return bypasses the clean-up after the loop, so the NVRAM file is not written.
        if (ob_m68k_returned(0)) return 1;  // the master left its entry: a failure
        ram_dump(g->prefix, frame);
        if (o.window && ob_gl_picture_available()) {
            ob_video_set_software(false);
            ob_video_compose(kObComposeGl);
        } else if (o.window) {
            ob_video_compose(kObComposeSoftware);
        } else {
            // A GL failure meanwhile leaves the software picture.
            ob_video_compose(ob_gl_picture_available() ? mode : kObComposeSoftware);
        }
        sound_frame(&audio);
        // One-based count of frames done: with an interval of 60 the first picture comes after
        // frame 59 and is named f00059_gl.ppm.
        const long due = frame + 1;
        if (o.glgate_every > 0 && due % o.glgate_every == 0 && !ob_glgate_frame(frame, o.glgate_dir)) exit(1);
        if (o.gldraw) ob_gldraw(o.pic_w, o.pic_h);
        if (o.glshot_dir && due % o.glshot_every == 0) {
            char path[1100];
            snprintf(path, sizeof path, "%s/f%05ld_gl.ppm", o.glshot_dir, frame);
            if (!ob_glshot(path, o.pic_w, o.pic_h)) fprintf(stderr, "[%s] cannot write %s\n", g->tag, path);
        }
        if (o.shot_dir && (frame + 1) % o.shot_every == 0) {
            char path[1100];
            snprintf(path, sizeof path, "%s/f%05ld.ppm", o.shot_dir, frame);
            if (!ob_video_write_ppm(path)) fprintf(stderr, "[%s] cannot write %s\n", g->tag, path);
        }
        if (o.window && !hostx_frame()) break;
        frame++;
        // frame has already gone up, so the hook receives the number of finished frames, 1 on its
        // first call.
        if (g->after_frame) g->after_frame((uint32_t)frame);
        if (o.stats_every > 0 && frame % o.stats_every == 0)
            printf("[%s] frame %ld: ins master %llu slave %llu (slave %s), traps %u/%u, vena %04X\n", g->tag, frame,
                   (unsigned long long)ob_sched.executed[0], (unsigned long long)ob_sched.executed[1],
                   ob_board.slave_held ? "held" : "running", ob_m68k_trap_count(0), ob_m68k_trap_count(1),
                   ob_board.video_enable);
    }
    // Reached when the frame limit is met or the window closes, not by the failure exits inside
    // the loop.
    if (g->at_exit) g->at_exit();
    ob_glgate_summary();
    if (o.window) {
        ob_net_restore_nvram();  // the file never keeps a session's link setting
        if (ob_nvram_save(nvram_file)) printf("[%s] NVRAM saved to %s\n", g->tag, nvram_file);
        hostx_close();
    }
    return 0;
}

// Gives the extra columns per side, in board pixels, that fill a picture wider than 4:3. For
// 1920x1080 the 4:3 part is 1440 wide, 1920 * 496 / 1440 is about 661.3, and half the excess over
// 496 is 82.7, rounded up to 83.
int ob_wide_columns(int w, int h, bool widescreen, bool gl_picture) {
    // The + 3 lets a picture one pixel too wide still pass as 4:3: 641x480 gives 1923 >= 1923 and
    // no columns, while 642x480 gives 1.
    if (!widescreen || !gl_picture || w <= 0 || h <= 0 || 4 * h + 3 >= 3 * w) return 0;
    int c = (int)(((double)w * 496 / (h * 4.0 / 3.0) - 496) * 0.5 + 0.999);
    return c > 0 ? c : 0;
}

// Passes the column count to the DSP pair and the video. The three switches are read on the first
// call only, the display settings on every call.
void ob_wide_apply(int w, int h) {
    static const bool dsp = !env_starts_zero("LV_WIDE_DSP");
    static const bool backdrop = !env_starts_zero("LV_WIDE_BACKDROP");
    static const int margin = env_int_or("LV_WIDE_MARGIN", 48);
    const DisplaySettings* d = cfgx_display();
    int c = ob_wide_columns(w, h, d->widescreen != 0, ob_gl_picture_available());
    // The margin is added only while there are columns: with the default 48, 83 columns give 131.
    // Back at 4:3, or with widescreen off, c is 0 and the margin, columns and backdrop all return
    // to 0.
    ob_dsp_set_wide_margin(dsp && c > 0 ? margin + c : 0);
    ob_dsp_set_wide_columns(dsp ? c : 0);
    ob_video_set_wide_backdrop(backdrop ? c : 0);
    ob_video_set_wide_hud(d->wide_hud != 0);
}
