// The enhanced board's family main: --set gathering, options, the ROM folder, the board
// parts in their fixed order, and the 68K reset that enters translated code for good.
#include "boards/enhanced/eb_main.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_dsp.h"
#include "boards/enhanced/eb_eeprom.h"
#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_recording.h"
#include "boards/enhanced/eb_sched.h"
#include "boards/enhanced/eb_sound.h"
#include "boards/enhanced/eb_video.h"
#include "boards/enhanced/host/eb_host.h"
#include "core/set_gather.h"
#include "host/hostx.h"
#include "host/settings_store.h"
#include "platform/env.h"
#include "platform/guest_context.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"

EbRunOptions eb_opts;
// Set early in eb_main, because guest_entry and other board parts reach the game through it. Only
// the pointer is kept, so the record must stay in place for the whole run.
const EbGameDescriptor* eb_desc = nullptr;

namespace {

constexpr const char* kDefaultRomDir = "extracted";
constexpr int kMaxZips = 8;
constexpr long kDefaultDspSteps = 166667;

// These paths are file-level buffers because g_host and other parts are handed their addresses;
// eb_main fills this one before fill_host_config.
char g_settings_path[96];
char g_eeprom_path[96];
char g_last_rec[96];
HostxConfig g_host;

const char* tag_of(const EbGameDescriptor* d) { return d && d->tag ? d->tag : "EB"; }

// "start@120+10" holds the button named start for a length of 10 from 120; "start@120" keeps the
// length of 6. The name must match the game's button list in lower case, and a bad entry is
// reported and skipped without ending start-up.
void parse_press(const char* spec, const EbGameDescriptor* d, EbRunOptions* o) {
    char name[16] = {0};
    long start = 0, length = 6;
    if (o->press_count >= kEbMaxPresses || sscanf(spec, "%15[a-z]@%ld+%ld", name, &start, &length) < 2) {
        printf("[%s] bad --press %s\n", tag_of(d), spec);
        return;
    }
    for (int i = 0; d->buttons && i < d->button_count; i++) {
        if (d->buttons[i].name && strcmp(d->buttons[i].name, name) == 0) {
            o->presses[o->press_count++] = EbPress{d->buttons[i].mask, start, length};
            return;
        }
    }
    printf("[%s] unknown button %s\n", tag_of(d), name);
}

// --ppf and --dsp-steps: a value below 16 would leave slices of no work (and a budget
// of 0 that never ends a slice); the default stays.
bool step_option_ok(const EbGameDescriptor* d, const char* option, long v, long kept) {
    if (v >= kEbMinStepOption) return true;
    printf("[%s] %s %ld: below %d, keeping %ld\n", tag_of(d), option, v, kEbMinStepOption, kept);
    return false;
}

bool complete(const char* folder, const EbGameDescriptor* d) {
    return rom_find_missing(folder, d->rom_table, d->rom_count) == nullptr;
}

// Steps 6 and 7: the folder, unpacked from the zip sets when it is incomplete.
bool find_roms(bool any_option, const EbGameDescriptor* d, EbRunOptions* o) {
    if (!any_option) {
        // Without options the first complete folder wins; if neither is, "extracted" becomes the
        // target for unpacking.
        o->rom_dir = complete("extracted", d) ? "extracted" : complete("roms", d) ? "roms" : "extracted";
    } else if (strcmp(o->rom_dir, kDefaultRomDir) == 0 && !complete(o->rom_dir, d) && complete("roms", d)) {
        o->rom_dir = "roms";
    }
    if (complete(o->rom_dir, d)) return true;
    // The game's own zip comes first, then its alternatives up to the null that ends the list,
    // with at most eight in all.
    const char* zips[kMaxZips];
    int n = 0;
    zips[n++] = d->zip_name;
    for (int i = 0; d->alt_zips && d->alt_zips[i] && n < kMaxZips; i++) zips[n++] = d->alt_zips[i];
    char base[1024];
    // An unknown program folder is not fatal: the unpacker then gets an empty base path.
    if (!program_dir(base, sizeof base)) base[0] = 0;
    char msg[512];
    msg[0] = 0;
    if (rom_unpack_sets(o->rom_dir, base, zips, n, d->rom_table, d->rom_count, msg, sizeof msg)) return true;
    printf("%s needs its ROMs: %s\n", d->title, msg);
    // Runs without a window only print the message, so a scripted run is not held up by a box.
    if (o->window != 0) {
        char box[1024];
        snprintf(box, sizeof box,
                 "%s needs its ROMs.\n\nPut %s (the MAME ROM set) in the \"roms\" folder next to this program, then "
                 "start it again.\n\n(%s)",
                 d->title, d->zip_name, msg);
        message_box(MSGBOX_ERROR, d->title, box);
    }
    return false;
}

// Needs g_settings_path filled in beforehand. The config starts out empty, and eb_host_roles comes
// last, when the fields above are already set.
void fill_host_config(const EbGameDescriptor* d) {
    g_host = HostxConfig{};
    g_host.title = d->title;
    g_host.settings_path = g_settings_path;
    g_host.tag = d->tag;
    g_host.short_name = d->short_name;
    g_host.load_controls = eb_host_load_controls;
    g_host.controls_page = d->controls ? eb_ctl_page : nullptr;
    g_host.on_event = eb_input_event;
    g_host.on_menu_open = eb_input_release;
    g_host.poll_inputs = eb_host_poll_inputs;
    g_host.audio_live = eb_snd_set_audio_live;
    g_host.audio_gain = d->audio_gain;
    g_host.gun_aim = eb_input_gun_hook(d->controls);
    g_host.extend_page = d->extend_page;
    g_host.on_held_frame = nullptr;
    eb_host_roles(&g_host);
}

// Runs on the guest stack and uses eb_desc instead of its argument, which is null.
void guest_entry(void*) {
    eb_desc->entry_reset();
}

// Step 19: the register file, the budget, the reset line, the bottom sentinel, then the
// translated reset code on the guest stack.
int reset_and_enter(const EbGameDescriptor* d) {
    M68kCpu* cpu = eb_m68k_cpu();
    m68k_cur = cpu;
    uint32_t pc = m68k_reset(true);  // clears, A7 from guest 0, SR 0x2700, pushes the sentinel
    // One slice gets a sixteenth of the frame's budget: 67000 gives 4187, and 16, the least that
    // --ppf accepts, still gives 1.
    cpu->clock.budget = eb_opts.ppf / 16;
    cpu->clock.frame_budget = eb_opts.ppf;
    printf("[%s] reset: SP=%08X PC=%08X\n", tag_of(d), m68k_reg32(&cpu->regs, M68K_A7), pc);
    fflush(stdout);
    GuestContext* ctx = guest_context_create(GUEST_STACK_BYTES, guest_entry, nullptr);
    if (!ctx) {
        printf("[%s] no guest stack\n", tag_of(d));
        return 2;
    }
    // The translated code is meant to keep running from here. The lines below are reached only if
    // the switch comes back or the record has no entry_reset, and both end with exit code 1.
    if (d->entry_reset) guest_context_switch(ctx);
    printf("[%s] entry_reset returned?!\n", tag_of(d));
    fflush(stdout);
    return 1;
}

}  // namespace

// A null desc is accepted and leaves ppf at 0. The limit of 600 frames is for runs without a
// window; eb_main lifts it for windowed ones unless --frames was given.
void eb_options_reset(EbRunOptions* o, const EbGameDescriptor* desc) {
    *o = EbRunOptions{};
    o->window = 0;
    o->frames = 600;
    o->ppf = desc ? desc->ppf : 0;
    o->dsp_steps = kDefaultDspSteps;
    o->shots_every = 1;
    o->sndsweep = SoundSweep{false, 6, 0, 0, 31, 127, 1000, -1, 0};
    o->pedal_frame = -1;
    o->rom_dir = kDefaultRomDir;
}

// Goes through the words from left to right over defaults that are already in place, so a later
// option replaces an earlier one. A result other than 0 is the exit code for eb_main; most bad
// values are only reported or adjusted, and a bad --stage is what stops the start.
int eb_parse_options(int argc, char** argv, const EbGameDescriptor* d, EbRunOptions* o) {
    const char* t = tag_of(d);
    for (int i = 1; i < argc; i++) {
        const char* w = argv[i];
        // An option matches only when enough words follow it, which keeps the reads of argv[++i]
        // within argc.
        const bool has1 = i + 1 < argc, has2 = i + 2 < argc, has3 = i + 3 < argc;
        if (strcmp(w, "--frames") == 0 && has1) {
            o->frames = (uint32_t)atoi(argv[++i]);
            o->frames_given = true;
        } else if (strcmp(w, "--window") == 0) {
            // The number is optional and is consumed only when positive. In "--window --frames
            // 100" atoi gives 0 for "--frames", so window becomes -1 and --frames is still read as
            // an option.
            int n = has1 ? atoi(argv[i + 1]) : 0;
            if (n > 0) {
                o->window = n;
                i++;
            } else {
                o->window = -1;
            }
        } else if (strcmp(w, "--fullscreen") == 0) {
            o->fullscreen = true;
            // Full screen implies a window, but a size already given by --window is kept.
            if (o->window == 0) o->window = -1;
        } else if (strcmp(w, "--shots") == 0 && has2) {
            o->shots_dir = argv[++i];
            o->shots_every = atoi(argv[++i]);
            // Keeps the interval at one or more, so that 0 or a word that is no number means every
            // frame.
            if (o->shots_every < 1) o->shots_every = 1;
        } else if (strcmp(w, "--render-dump") == 0 && has3) {
            o->render_dump_dir = argv[++i];
            o->render_dump_frame = atoi(argv[++i]);
            o->render_dump_out = argv[++i];
        } else if (strcmp(w, "--ppf") == 0 && has1) {
            long v = atoi(argv[++i]);
            if (step_option_ok(d, w, v, o->ppf)) o->ppf = (int)v;
        } else if (strcmp(w, "--dump") == 0 && has1) {
            o->dump_dir = argv[++i];
        } else if (strcmp(w, "--dump-every") == 0 && has1) {
            o->dump_every = atoi(argv[++i]);
            if (o->dump_every < 0) o->dump_every = 0;
        } else if (strcmp(w, "--dsp-steps") == 0 && has1) {
            long v = atol(argv[++i]);
            if (step_option_ok(d, w, v, o->dsp_steps)) o->dsp_steps = v;
        } else if (strcmp(w, "--autoplay") == 0) {
            o->autoplay = true;
        } else if (strcmp(w, "--record") == 0 && has1) {
            o->record_path = argv[++i];
        } else if (strcmp(w, "--replay") == 0 && has1) {
            o->replay_path = argv[++i];
        } else if (strcmp(w, "--stage") == 0 && has1) {
            const char* name = argv[++i];
            o->stage_name = name;
            if (!d->stage_script) {
                printf("[%s] %s has no --stage\n", t, d->title);
                return 2;
            }
            uint16_t b = 0;
            int a0 = 0x200, a1 = 0, a2 = 0;
            // Frame -1 only asks whether the name is known; the button and analog values that come
            // back are dropped. Checking here stops a misspelt stage before any ROM is loaded.
            if (!d->stage_script(name, -1, &b, &a0, &a1, &a2)) {
                printf("[%s] --stage %s: not one of %s\n", t, name, d->stage_list ? d->stage_list : "(none)");
                return 2;
            }
        } else if (strcmp(w, "--sndsweep") == 0 && has1) {
            const char* spec = argv[++i];
            sound_sweep_parse(spec, &o->sndsweep);
            // The highest index allowed is the last 16-bit word of the sound RAM. A range that
            // does not fit turns the sweep off, and start-up goes on.
            if (!sound_sweep_fits(&o->sndsweep, (int32_t)(kEbSoundRamBytes / 2 - 1))) {
                printf("[SNDSWEEP] usage: --sndsweep period:mode:first:last:top:frame with 0 <= first <= last <= "
                       "16383 and 0 <= top <= 0x3FFF (got %s): no sweep\n",
                       spec);
                o->sndsweep.enabled = false;
            }
        } else if (strcmp(w, "--press") == 0 && has1) {
            parse_press(argv[++i], d, o);
        } else if (strcmp(w, "--pedal") == 0 && has1) {
            o->pedal_frame = atol(argv[++i]);
        } else if (strcmp(w, "--clock") == 0 && has1) {
            // Base 0 lets the address be written in hexadecimal with 0x as well as in decimal.
            o->clock_address = strtol(argv[++i], nullptr, 0);
        } else if (strcmp(w, "--input-offset") == 0 && has1) {
            o->input_offset = atol(argv[++i]);
        } else if (strcmp(w, "--link") == 0 && has1) {
            o->link_spec = argv[++i];
        } else {
            // Any word that no branch above has taken is the ROM folder; the last one wins.
            o->rom_dir = w;
        }
    }
    return 0;
}

// Catches records whose indexes or sizes would reach outside the board's memories, before anything
// is loaded. If several checks fail, only the last reason found is printed.
bool eb_check_descriptor(const EbGameDescriptor* d) {
    const char* bad = nullptr;
    for (int i = 0; i < 2; i++) {
        if (d->analog_index[i] < 0 || d->analog_index[i] > 7) bad = "analog index outside 0-7";
        // An offset matters only where a sample ROM is named, so an unused slot may hold anything.
        if (d->wave_roms[i] && (d->wave_offsets[i] < 0 || d->wave_offsets[i] >= d->wave_size))
            bad = "wave offset outside the sample memory";
    }
    // Each sprite ROM counts as 0x200000 bytes: six need 0xC00000, which fits the default sprite
    // memory of 0x1000000.
    if (d->sprite_rom_count < 0 || d->sprite_rom_count > 6 ||
        (size_t)d->sprite_rom_count * 0x200000u > d->sprite_memory_size)
        bad = "sprite ROMs do not fit the sprite memory";
    if (!bad) return true;
    printf("[%s] bad game record: %s\n", tag_of(d), bad);
    return false;
}

// Fills in only the fields named here and overwrites what they held, so a game's own values for
// them must be set afterwards.
void eb_desc_set_board_defaults(EbGameDescriptor* d) {
    d->wave_offsets[0] = 0;
    // The second sample ROM starts halfway through the 0x1000000 bytes of sample memory.
    d->wave_offsets[1] = 0x800000;
    d->wave_size = 0x1000000;
    d->input_mask = 0xFFFF;
    d->analog_index[0] = 1;
    d->analog_index[1] = 2;
    d->wave_swap[0] = 1;
    d->wave_swap[1] = 0;
    d->sprite_memory_size = 0x1000000;
    d->sprite_fill = 0xFF;
    d->video_layout = EbVideoLayout{nullptr, 0, 16, -1, 0, 0};
    d->ppf = 67000;
}

// Assigns ROM names purely by position, so the table's order is the contract: three groups of
// "banks" point ROMs, the sound ROM, two sample ROMs, seven texture ROMs, two texture map ROMs and
// six sprite ROMs. From first on, it must have 3 * banks + 18 entries.
void eb_desc_set_rom_roles(EbGameDescriptor* d, const RomFileSpec* table, int first, int banks) {
    for (int p = 0; p < 3; p++)
        for (int b = 0; b < banks; b++) d->point_rom_names[p][b] = table[first + banks * p + b].name;
    d->point_rom_banks = banks;
    // With first = 2 and banks = 2 the point ROMs are entries 2 to 7, so t[0], the sound ROM, is
    // entry 8 and the last sprite ROM, t[17], is entry 25.
    const RomFileSpec* t = table + first + 3 * banks;
    d->sound_rom = t[0].name;
    d->wave_roms[0] = t[1].name;
    d->wave_roms[1] = t[2].name;
    for (int i = 0; i < 7; i++) d->texture_roms[i] = t[3 + i].name;
    d->texmap_rom_low = t[10].name;
    d->texmap_rom_high = t[11].name;
    for (int i = 0; i < 6; i++) d->sprite_roms[i] = t[12 + i].name;
    d->sprite_rom_count = 6;
}

// The order of the steps matters: descriptor and defaults, options, ROMs, board memory, EEPROM or
// replay, link, 68K, DSP and sound, video, and last the jump into guest code. Exit code 2 marks a
// start that failed.
int eb_main(int argc, char** argv, const EbGameDescriptor* desc) {
    argc = core_gather_set(argc, argv);
    eb_desc = desc;
    eb_options_reset(&eb_opts, desc);
    char env_var[64];
    env_name(env_var, sizeof env_var, desc->tag, "ENV");
    hostx_process_start(desc->log_name);
    snprintf(g_settings_path, sizeof g_settings_path, "%s_controls.cfg", desc->short_name);
    snprintf(g_eeprom_path, sizeof g_eeprom_path, "%s_eeprom.nv", desc->short_name);
    if (!eb_check_descriptor(desc)) return 2;
    fill_host_config(desc);
    // What the sound board and the controls reach of other parts: the output levels'
    // settings, the wheel motor byte and the picture's gun-flash setting.
    static const EbSndServices snd_services = {cfgx_get_int, cfgx_set_int, nullptr, eb_input_motor};
    eb_snd_set_services(&snd_services);
    eb_input_set_gun_flash_hook(eb_video_set_gun_flash);

    // Judged on the count that core_gather_set returned. A start without further words, such as a
    // double click, opens a window; with options a run has no window unless one asks for it.
    const bool any_option = argc > 1;
    eb_opts.window = any_option ? 0 : -1;
    if (int st = eb_parse_options(argc, argv, desc, &eb_opts)) return st;
    if (!find_roms(any_option, desc, &eb_opts)) return 2;
    if (eb_opts.shots_dir) mkdir(eb_opts.shots_dir, 0755);

    // Draws one dumped frame and exits. Only the DSP, the video ROMs and an offscreen picture are
    // set up; the 68K is never started.
    if (eb_opts.render_dump_dir) {
        eb_board_set_hooks(desc->board);
        if (!eb_dsp_init(eb_opts.rom_dir) || !eb_video_load_roms(eb_opts.rom_dir) || !hostx_open_offscreen(&g_host) ||
            !eb_render_dump_load(eb_opts.render_dump_dir, eb_opts.render_dump_frame))
            return 2;
        eb_video_render();
        // A picture that was not written is a failure, not a finished dump.
        return hostx_screenshot(eb_opts.render_dump_out) ? 0 : 1;
    }

    eb_board_set_hooks(desc->board);
    eb_board_set_mailbox_catch_up(desc->mailbox_catch_up != 0);
    if (!eb_board_load_program(eb_opts.rom_dir)) return 2;
    eb_board_init(eb_opts.rom_dir);

    const bool windowed = eb_opts.window != 0;
    // A replay brings its own EEPROM contents. Since eb_eeprom_save writes only after a load,
    // skipping the load also keeps the replay from overwriting the player's file.
    if (windowed && !eb_opts.replay_path) eb_eeprom_load(g_eeprom_path);
    if (eb_opts.replay_path) {
        int r = eb_rec_replay_open(eb_opts.replay_path, desc->tag);
        // A short EEPROM block is no recording either.
        if (r != 0) printf("[%s] %s is not a %s recording\n", desc->tag, eb_opts.replay_path, desc->tag);
        if (r != 0) return 2;
        printf("[%s] replaying %s (EEPROM from the recording)\n", desc->tag, eb_opts.replay_path);
    }
    const char* rec = eb_opts.record_path;
    // Windowed play is recorded even without --record; a replay is not recorded unless --record
    // asks for it.
    if (!rec && windowed && !eb_opts.replay_path) {
        snprintf(g_last_rec, sizeof g_last_rec, "%s_last.rec", desc->short_name);
        rec = g_last_rec;
        // The crash box asks for the last session's recording: keep it from this start.
        char prev[96];
        snprintf(prev, sizeof prev, "%s_prev.rec", desc->short_name);
        struct stat st;
        if (stat(g_last_rec, &st) == 0) rename(g_last_rec, prev);
    }
    if (rec) eb_rec_record_open(rec, desc->tag);

    char link_var[64];
    env_name(link_var, sizeof link_var, desc->tag, "LINK");
    // The option takes precedence over the environment variable. The link comes after
    // eb_board_init because its chip is attached to the board's link RAM, and a link that was
    // asked for but cannot start ends the program.
    const char* link = eb_opts.link_spec ? eb_opts.link_spec : env_text(link_var);
    if (link && !eb_link_setup(link, desc->tag)) return 2;

    // Null selects the program's own translation table. The binding must be in place before
    // reset_and_enter resets this CPU and runs it.
    eb_m68k_bind(nullptr);
    m68k_set_stop_hook(eb_fatal_stop_hook);
    eb_sched_reset();

    if (!eb_dsp_init(eb_opts.rom_dir)) return 2;
    // Unlike the DSP, a missing sound program does not stop the start; the game runs on without
    // inputs.
    if (!eb_snd_init(eb_opts.rom_dir)) printf("[%s] no sound MCU: the game will read no inputs\n", desc->tag);
    eb_env_descriptor_stub(env_text(env_var));
    if (windowed && !eb_opts.frames_given) eb_opts.frames = kEbNoFrameLimit;

    // A run with neither a window nor screenshots skips the video ROMs and the host's picture
    // altogether.
    if (windowed || eb_opts.shots_dir) {
        bool ok = eb_video_load_roms(eb_opts.rom_dir) &&
                  (windowed ? hostx_start(&g_host, eb_opts.window, eb_opts.fullscreen) : hostx_open_offscreen(&g_host));
        eb_opts.video_on = ok;
        if (!ok) {
            printf("[%s] no picture: video could not start\n", desc->tag);
            // Without a window the run goes on with video_on false, so dumps and recordings still
            // work when only the screenshots are lost.
            if (windowed) return 2;
        } else if (windowed) {
            eb_snd_load_mix();
        }
    }
    return reset_and_enter(desc);
}
