// Command line of the base-board programs: --set gathering and the option walk.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "platform/env.h"

// Turns the argument list into a RunOptions record and derives tags, titles, switch names and
// recording names for the running game. A record goes through run_options_reset before
// core_parse_options, because the walk writes just the fields whose switches appear and leaves the
// defaults in the rest. The walk runs left to right, and a branch that takes arguments moves i
// past them. The tag, prefix, program name and title functions read game_desc at each call and
// have a fallback for a null descriptor or an unset field.
RunOptions run_opts;

namespace {
bool is_one_digit(const char* w) { return w[0] >= '1' && w[0] <= '9' && w[1] == 0; }

// strtol(base 0) list separated by commas, into o->coin_frames.
void parse_coin_list(const char* text, RunOptions* o) {
    // The list "10,0x20,30" gives frames 10, 32 and 30. An item without digits ends the list, so
    // "5," yields just 5, and items beyond kMaxCoinFrames are ignored.
    const char* p = text;
    while (o->coin_count < kMaxCoinFrames) {
        char* end = nullptr;
        long v = strtol(p, &end, 0);
        if (end == p) break;
        o->coin_frames[o->coin_count++] = (uint32_t)v;
        if (*end != ',') break;
        p = end + 1;
    }
}

// A sweep outside the slot area or the volume range stays off: it would divide by zero
// or write past the slots.
void parse_sweep(const char* text, SoundSweep* s) {
    sound_sweep_parse(text, s);
    if (!sound_sweep_fits(s, 127) || s->pattern < 0) {
        printf("[SNDSWEEP] bad sweep (step %d, pattern %d, slots %d-%d, top %d): off\n", s->step, s->pattern,
               s->first_slot, s->last_slot, s->top);
        s->enabled = false;
    }
}
}  // namespace

void run_options_reset(RunOptions* o) {
    // The log has to be closed before the assignment below wipes its pointer. The record must
    // therefore hold null or an open file here, never uninitialised memory.
    if (o->perf_log) fclose(o->perf_log);
    *o = RunOptions{};
    o->frame_limit = 600;
    o->ppf = 83000;
    o->sweep = SoundSweep{false, 6, 0, 0, 31, 127, 1000, -1, 0};
    // -1 means neither --freeplay (1) nor --coins (0) was given.
    o->free_play = -1;
    o->gas_frame = -1;
    o->render_w = 640;
    o->render_h = 480;
    o->rom_dir = "extracted";
}

OneShot core_parse_options(int argc, char** argv, RunOptions* o) {
    for (int i = 1; i < argc; i++) {
        const char* w = argv[i];
        const bool has1 = i + 1 < argc;
        const bool has2 = i + 2 < argc;
        const bool has3 = i + 3 < argc;
        if (strcmp(w, "--frames") == 0 && has1) {
            o->frame_limit = (uint32_t)atoi(argv[++i]);
        } else if (strcmp(w, "--dump") == 0 && has1) {
            o->dump_dir = argv[++i];
        } else if (strcmp(w, "--ppf") == 0 && has1) {
            o->ppf = atoi(argv[++i]);
        } else if (strcmp(w, "--shots") == 0 && has2) {
            o->shot_dir = argv[i + 1];
            o->shot_interval = (uint32_t)atoi(argv[i + 2]);
            i += 2;
        } else if (strcmp(w, "--render-dump") == 0 && has3) {
            // Steps over the three arguments so they are not taken for a ROM directory;
            // core_find_render_dump locates the switch by its own search.
            i += 3;
        } else if (strcmp(w, "--fullscreen") == 0) {
            char name[64];
            env_name(name, sizeof name, core_switch_prefix(), "FULLSCREEN");
            setenv(name, "1", 1);
            // A window number set by an earlier --window is kept; only the unset value 0 becomes
            // -1.
            if (o->window == 0) o->window = -1;
        } else if (strcmp(w, "--window") == 0) {
            o->window = -1;
            // "--window 3" stores 3. Without a single digit 1 to 9 after it, the switch stores -1
            // and the next word is left for the following round.
            if (has1 && is_one_digit(argv[i + 1])) o->window = argv[++i][0] - '0';
        } else if (strcmp(w, "--perf") == 0) {
            o->perf = true;
        } else if (strcmp(w, "--sndsweep") == 0 && has1) {
            parse_sweep(argv[++i], &o->sweep);
        } else if (strcmp(w, "--perflog") == 0 && has1) {
            // With a repeated --perflog the earlier file is closed first, so its handle is not
            // lost.
            if (o->perf_log) fclose(o->perf_log);
            o->perf_log = fopen(argv[++i], "w");
            o->perf = o->perf_log != nullptr;
        } else if (strcmp(w, "--gl") == 0) {
        } else if (strcmp(w, "--freeplay") == 0) {
            o->free_play = 1;
        } else if (strcmp(w, "--coins") == 0) {
            o->free_play = 0;
        } else if (strcmp(w, "--record") == 0 && has1) {
            o->record_path = argv[++i];
        } else if (strcmp(w, "--replay") == 0 && has1) {
            o->replay_path = argv[++i];
        } else if (strcmp(w, "--joytest") == 0) {
            // Returning here leaves the remaining words unread, so options placed after this
            // switch have no effect.
            return ONESHOT_JOYTEST;
        } else if (strcmp(w, "--write-controls") == 0) {
            return ONESHOT_WRITE_CONTROLS;
        } else if (strcmp(w, "--coin") == 0 && has1) {
            parse_coin_list(argv[++i], o);
        } else if (strcmp(w, "--gas") == 0 && has1) {
            o->gas_frame = atoi(argv[++i]);
        } else if (strcmp(w, "--adc") == 0 && has1 && o->adc_count < kMaxAdcEntries) {
            AdcEntry e{};
            // "120:2:0x80" becomes frame 120, channel 2, value 128, since %i also reads hex. An
            // entry with fewer than three fields is consumed but not stored.
            if (sscanf(argv[++i], "%d:%d:%i", &e.frame, &e.channel, &e.value) == 3) o->adc[o->adc_count++] = e;
        } else if (strcmp(w, "--steer") == 0 && has1 && o->steer_count < kMaxSteerEntries) {
            SteerEntry e{};
            if (sscanf(argv[++i], "%d:%i", &e.frame, &e.value) == 2) {
                // Keeps the low 16 bits, so a value of -1 is stored as 65535.
                e.value &= 0xFFFF;
                o->steer[o->steer_count++] = e;
            }
        } else {
            // A word no branch above accepted becomes the ROM directory; if there are several, the
            // last one wins.
            o->rom_dir = w;
        }
    }
    return ONESHOT_NONE;
}

int core_find_render_dump(int argc, char** argv) {
    if (argc < 5) return -1;
    // The bound keeps three arguments after the switch: with argc 5 only i = 1 is tried, and
    // argv[4] is the last word used.
    for (int i = 1; i <= argc - 4; i++)
        if (strcmp(argv[i], "--render-dump") == 0) return i;
    return -1;
}

void core_record_prefix(const char* eeprom_file, char* out, size_t out_size) {
    const char* f = eeprom_file ? eeprom_file : "";
    const char* us = strchr(f, '_');
    // The prefix is the text before the first underscore, "ab" for "ab_x.bin". Without an
    // underscore it is at most the first two characters, and a null file name gives an empty
    // prefix.
    int n = us ? (int)(us - f) : (int)strnlen(f, 2);
    snprintf(out, out_size, "%.*s", n, f);
}

void core_rotate_recordings(const char* prefix, char* out, size_t out_size) {
    char prev[64], last[64];
    int n = (int)strlen(prefix);
    snprintf(prev, sizeof prev, "%.*s_prev.rec", n, prefix);
    snprintf(last, sizeof last, "%.*s_last.rec", n, prefix);
    // The old _prev file goes first because rename does not replace an existing file on every
    // platform. Both results are ignored, so a first run with nothing to rotate still gets its
    // _last name in out.
    remove(prev);
    rename(last, prev);
    snprintf(out, out_size, "%s", last);
}

const char* core_tag() { return game_desc && game_desc->log_tag ? game_desc->log_tag : "ZV"; }
const char* core_switch_prefix() {
    return game_desc && game_desc->switch_prefix ? game_desc->switch_prefix : "ZV";
}

// The lower-case default tag when the descriptor names no controls file.
const char* core_program_name() {
    // One static buffer serves every call, so callers get the same pointer and must not free it.
    static char name[32];
    const char* f = game_desc ? game_desc->controls_file : nullptr;
    // "abc_keys.ini" gives length 3 and the name "abc". A missing file name, or one starting with
    // "_" or ".", gives 0 and selects the tag instead.
    size_t n = f ? strcspn(f, "_.") : 0;
    if (n == 0) {
        f = core_tag();
        n = strlen(f);
    }
    if (n >= sizeof name) n = sizeof name - 1;
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < n; i++) name[i] = (char)tolower((unsigned char)f[i]);
    name[n] = 0;
    return name;
}
const char* core_title() {
    return game_desc && game_desc->title && game_desc->title[0] ? game_desc->title : core_program_name();
}

char* core_switch_name(char* out, size_t out_size, const char* suffix) {
    return env_name(out, out_size, core_switch_prefix(), suffix);
}

const char* core_switch_text(const char* suffix) {
    char name[64];
    return env_text(core_switch_name(name, sizeof name, suffix));
}
