// core_main: start-up of a base-board program, up to entering the translated reset code
// on the guest's own stack. A normal run never comes back from there: the process ends
// inside the slice tick.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/eeprom.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/rd_layer.h"
#include "core/rom_set.h"
#include "core/slice_driver.h"
#include "host/host.h"
#include "host/recording.h"
#include "net/net_api.h"
#include "platform/env.h"
#include "platform/guest_context.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"
#include "render/render.h"
#include "sound/audio_out.h"
#include "sound/dsp_board.h"
#include "sound/sound_board.h"

namespace {
// Static, because m68k_cur keeps pointing at it for the whole run.
M68kCpu g_main_cpu;
// run_opts.record_path points into this buffer after an automatic recording is set up, so it must
// outlive core_main's locals.
char g_auto_record[64];

const char* title() { return core_title(); }

// "a, b and c", at most 255 characters.
void join_zip_names(char* out, size_t out_size) {
    out[0] = 0;
    const int n = game_desc->zip_count;
    size_t len = 0;
    for (int i = 0; i < n; i++) {
        // Three names come out as "a, b and c", two as "a and b".
        const char* sep = i == 0 ? "" : (i == n - 1 ? " and " : ", ");
        int w = snprintf(out + len, out_size - len, "%s%s", sep, game_desc->zip_names[i]);
        // snprintf returns the length it wanted, not what it wrote. Stopping here keeps len below
        // out_size; otherwise out_size - len would wrap to a huge size on the next round.
        if (w < 0 || (size_t)w >= out_size - len) {
            out[out_size - 1] = 0;
            return;
        }
        len += (size_t)w;
    }
}

// The window run's error box for ROM sets that could not be found or unpacked.
void missing_roms_box(const char* game, const char* zips, const char* why) {
    char text[1024];
    snprintf(text, sizeof text,
             "%s needs its ROMs.\n\nPut %s (the MAME ROM sets) in the \"roms\" folder "
             "next to this program, then start it again.\n\n(%s)",
             game, zips, why);
    message_box(MSGBOX_ERROR, game, text);
}

}  // namespace

// Makes sure the ROM files are there, first those of the game's own table, then the built-in set.
// Each set may be taken from "roms" instead of "extracted", or unpacked from its zips. It can
// change run_opts.rom_dir, so it must run before anything loads from that folder.
bool core_check_rom_sets(bool windowed) {
    const GameDescriptor* d = game_desc;
    // The switch to "roms" happens only when that folder is complete and the current one is
    // "extracted"; a folder of another name is kept.
    if (d->builtin_rom_check && rom_find_missing_v1(run_opts.rom_dir) &&
        strcmp(run_opts.rom_dir, "extracted") == 0 && !rom_find_missing_v1("roms"))
        run_opts.rom_dir = "roms";

    char base[1024];
    if (!program_dir(base, sizeof base)) base[0] = 0;
    char msg[512];

    if (d->rom_files) {
        if (rom_find_missing(run_opts.rom_dir, d->rom_files, d->rom_file_count) &&
            strcmp(run_opts.rom_dir, "extracted") == 0 &&
            !rom_find_missing("roms", d->rom_files, d->rom_file_count))
            run_opts.rom_dir = "roms";
        // Asked again because the fallback above may have changed the folder. Unpacking starts
        // only if files are still missing.
        if (rom_find_missing(run_opts.rom_dir, d->rom_files, d->rom_file_count)) {
            // Emptied first, so the message printed below is defined even if the unpacker leaves
            // no text.
            msg[0] = 0;
            if (!rom_unpack_sets(run_opts.rom_dir, base, d->zip_names, d->zip_count, d->rom_files,
                                 d->rom_file_count, msg, sizeof msg)) {
                char list[256];
                join_zip_names(list, sizeof list);
                printf("%s needs its ROMs (%s): %s\n", title(), list, msg);
                if (windowed) missing_roms_box(title(), list, msg);
                return false;
            }
        }
    }

    if (d->builtin_rom_check && rom_find_missing_v1(run_opts.rom_dir)) {
        msg[0] = 0;
        if (!rom_unpack_v1(run_opts.rom_dir, base, msg, sizeof msg)) {
            printf("%s needs its ROMs: %s\n", title(), msg);
            if (windowed) missing_roms_box(title(), "zevrinsp.zip and veltosolka.zip", msg);
            return false;
        }
    }
    return true;
}

namespace {
// Step 10: the EEPROM file and the saved settings.
void apply_eeprom_and_settings(bool windowed) {
    const GameDescriptor* d = game_desc;
    // A replay does not start from the saved file, since its EEPROM contents are taken from the
    // recording further down.
    if (windowed && !run_opts.replay_path) board_eeprom_load(d->eeprom_file);
    // A negative value means "not given". The option wins over the saved setting, and the saved
    // setting counts only in a window run.
    if (run_opts.free_play >= 0) {
        board_set_free_play(run_opts.free_play != 0);
    } else if (windowed && host_settings.free_play >= 0) {
        board_set_free_play(host_settings.free_play != 0);
        printf("[%s] %s (%s)\n", core_tag(), host_settings.free_play ? "free play" : "coins required",
               d->controls_file ? d->controls_file : "");
    }
    if (windowed) {
        // Counted from 0 here but printed from 1, so car 0 is reported as car 1. A value outside
        // the game's list is ignored.
        int car = host_settings.car;
        if (car >= 0 && d->select_car && car < d->car_count) {
            d->select_car(car);
            printf("[%s] car %d %s (controls cfg)\n", core_tag(), car + 1,
                   d->cars && d->cars[car] ? d->cars[car] : "");
        }
        board_set_wheel_motor(host_settings.ffb_strength > 0);
    }
    uint8_t* image = board_mem()->eeprom;
    // The replay gets the image before the recorder does, so a run that does both records the
    // image as the replay left it.
    if (run_opts.replay_path) rec_replay_eeprom(image);
    rec_record_eeprom(image);
    if (const char* v = core_switch_text("LINK_CABINET")) board_set_link_cabinet(atoi(v));
}

void apply_net_name(const char* name_var) {
    // An unset or empty variable keeps the name set earlier.
    const char* n = env_text(name_var);
    if (n && n[0]) net_api_set_player_name(n);
}

// Step 11.
void start_network(bool windowed) {
    // Saved settings go in first and the environment after them, so a variable overrides the
    // setting. The saved server is used only in a window run, the saved name in both kinds.
    if (host_settings.net_name[0]) net_api_set_player_name(host_settings.net_name);
    if (windowed && host_settings.net_server[0]) net_api_set_server(host_settings.net_server);
    const char* pre = core_switch_prefix();
    char v_server[64], v_name[64], v_host[64], v_disc[64];
    env_name(v_server, sizeof v_server, pre, "NET_SERVER");
    env_name(v_name, sizeof v_name, pre, "NET_NAME");
    env_name(v_host, sizeof v_host, pre, "NET_HOST");
    env_name(v_disc, sizeof v_disc, pre, "NET_DISCOVER");
    const char* server = env_text(v_server);
    if (server && server[0]) {
        apply_net_name(v_name);
        // No connection is tried when the server name does not resolve; start-up goes on
        // regardless.
        if (net_api_resolve_server(server)) net_api_connect();
    }
    if (env_flag(v_host, ENV_STARTS_ONE)) {
        apply_net_name(v_name);
        net_api_host_start();
    }
    if (env_flag(v_disc, ENV_STARTS_ONE)) {
        apply_net_name(v_name);
        // Set before the search starts, so that the first host found already meets the right mode.
        net_api_discover_set_autojoin(1);
        net_api_discover_start();
    }
}

// Runs on the guest stack: reset state, then the translated reset code.
void guest_entry(void*) {
    M68kCpu* c = m68k_cur;
    m68k_reset(true);
    // The frame's budget is shared evenly among the slices and the remainder is dropped: 1000
    // would give 62 for each of 16.
    c->clock.budget = c->clock.frame_budget / kSlicesPerFrame;
    // Read after the reset, which loads A7. The start address is the second long word of the
    // 68000's vector table, at address 4.
    uint32_t sp = m68k_reg32(&c->regs, M68K_A7);
    uint32_t pc = m68k_read(4, 4);
    printf("[%s] reset: SP=%08X PC=%08X\n", core_tag(), sp, pc);
    fflush(stdout);
    rd_init();  // registers rd_exit_report for every way out
    if (game_desc->entry_reset) game_desc->entry_reset();
}

// Draws one dumped frame without running the game. The caller must have made sure that three
// arguments follow at: folder, frame number and output file. Returns 2 when the set-up fails, 1
// when the picture cannot be written.
int render_dump(int at, char** argv) {
    const char* dir = argv[at + 1];
    int frame = atoi(argv[at + 2]);
    const char* out = argv[at + 3];
    // Stops at the first failure, so OpenGL is started only once the dump and the ROMs are loaded.
    if (!dsp_init(run_opts.rom_dir) || !render_dump_load(dir, frame) ||
        !render_load_video_roms(run_opts.rom_dir) || !gl_init_headless(core_program_name(), 640, 480))
        return 2;
    render_dsp_frame_arm_once();
    render_scene_walk(1);
    render_draw_frame(640, 480);
    printf("[GL] render-dump: %d quads\n", render_list_count());
    return render_write_ppm(out, 640, 480) ? 0 : 1;
}
}  // namespace

void core_process_setup() {
    program_dir_enter();
    char fallback[48];
    // The fallback name carries no folder, so where the log lands depends on the current
    // directory; the program's folder is therefore entered first.
    snprintf(fallback, sizeof fallback, "%s.log", core_program_name());
    const char* log = game_desc && game_desc->log_file ? game_desc->log_file : fallback;
    if (log_redirect(log)) {
        // Without buffers, each line reaches the log even when the process ends abruptly.
        setvbuf(stdout, nullptr, _IONBF, 0);
        setvbuf(stderr, nullptr, _IONBF, 0);
    }
}

// Returns 2 when a start-up step fails. The one-shot commands return their own result before a
// window is opened or a ROM is read.
int core_main(int argc, char** argv) {
    argc = core_gather_set(argc, argv);
    core_process_setup();

    run_options_reset(&run_opts);
    // Started without arguments, the program opens a window: -1 counts as windowed below and
    // reaches host_init as 0. It is set before parsing, so the parser has the last word.
    if (argc <= 1) run_opts.window = -1;

    m68k_cur = &g_main_cpu;
    M68kBinding bind{};
    bind.read = m68k_read;
    bind.write = m68k_write;
    bind.slice = core_slice_tick;
    // rd_bind gets the binding by address before the CPU is set up with it, so changes it makes
    // there take effect.
    rd_bind(&bind);
    bind.tag = core_tag();
    m68k_cpu_init(&g_main_cpu, &m68k_program_table, &bind);
    slice_driver_reset();

    switch (core_parse_options(argc, argv, &run_opts)) {
    case ONESHOT_JOYTEST:
        return host_joytest();
    case ONESHOT_WRITE_CONTROLS:
        return cfg_write_controls_template(game_desc->controls_file) ? 0 : 1;
    case ONESHOT_NONE:
        break;
    }
    // Must wait for the options, which set ppf, and must come before guest_entry divides it into
    // slices.
    g_main_cpu.clock.frame_budget = run_opts.ppf;

    int dump_at = core_find_render_dump(argc, argv);
    // argv[0] is the program itself, so a match is always above 0.
    if (dump_at > 0) return render_dump(dump_at, argv);

    const bool windowed = run_opts.window != 0;
    // A window run is recorded automatically unless the user asked for a recording or a replay.
    if (windowed && !run_opts.record_path && !run_opts.replay_path) {
        char prefix[64];
        core_record_prefix(game_desc->eeprom_file, prefix, sizeof prefix);
        core_rotate_recordings(prefix, g_auto_record, sizeof g_auto_record);
        run_opts.record_path = g_auto_record;
    }
    if (run_opts.replay_path && !rec_replay_open(run_opts.replay_path)) return 2;
    if (run_opts.record_path && !rec_record_open(run_opts.record_path)) return 2;

    if (windowed) {
        if (!host_init(run_opts.window == -1 ? 0 : run_opts.window)) return 2;
        run_opts.frame_limit = kNoFrameLimit;
    } else {
        if (const char* v = core_switch_text("RENDER_SIZE")) {
            int w = 0, h = 0;
            // Both numbers must parse and reach 64x48; "63x480" leaves the size in the options
            // unchanged.
            if (sscanf(v, "%dx%d", &w, &h) == 2 && w >= 64 && h >= 48) {
                run_opts.render_w = w;
                run_opts.render_h = h;
            }
        }
        run_opts.gl_ready = gl_init_headless(core_program_name(), run_opts.render_w, run_opts.render_h);
        // A run without a window may go on without OpenGL, unless screenshots were asked for.
        if (!run_opts.gl_ready && run_opts.shot_dir) {
            printf("[%s] --shots needs OpenGL\n", core_tag());
            return 2;
        }
    }

    if (!core_check_rom_sets(windowed)) return 2;

    if (!rom_load_program(run_opts.rom_dir)) return 2;
    audio_load_wave_roms(run_opts.rom_dir);
    snd_init(run_opts.rom_dir);
    board_init(run_opts.rom_dir);

    apply_eeprom_and_settings(windowed);
    start_network(windowed);

    if (!render_load_video_roms(run_opts.rom_dir)) {
        printf("[%s] video ROMs missing\n", core_tag());
        return 2;
    }
    if (windowed) run_opts.gl_ready = true;

    GuestContext* ctx = guest_context_create(GUEST_STACK_BYTES, guest_entry, nullptr);
    if (!ctx) {
        printf("[%s] no guest stack\n", core_tag());
        return 2;
    }
    // The guest runs on its own stack from here. The lines below are reached only if the reset
    // code comes back, which counts as a failure.
    guest_context_switch(ctx);
    printf("[%s] entry_reset returned?!\n", core_tag());
    return 1;
}
