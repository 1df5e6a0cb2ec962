// Frame diagnostics: the optional per-frame work of unattended and developer runs. Each
// is off unless its option or switch asks for it; switches are read once, at the first
// frame that needs them.
#include "core/frame_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/slice_driver.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "render/render.h"

namespace {
constexpr int kMaxViews = 16;
constexpr int kMaxPokes = 16;
constexpr int kMaxDebugItems = 64;
constexpr uint32_t kSweepSlots = 0x1000;
constexpr uint32_t kSweepParams = 0x1100;

// Applies on each frame from first to last, both included. Entries reach the table only with a
// size of 1, 2 or 4.
struct Poke {
    uint32_t first, last, addr, value;
    int size;
};
struct DebugItem {
    int entry, frame;
};

// State shared by the hooks below. The *_read flags make each group of switches load once;
// clearing them makes the next call read the switches again. The non-zero start values matter
// because 0 is a valid play_from frame and a valid pending entry, and dump_every is a divisor.
struct DiagState {
    bool scripted_read;
    uint32_t views[kMaxViews];
    int view_count;
    Poke pokes[kMaxPokes];
    int poke_count;
    long play_from = -1;  // -1: off
    bool fire_only;

    double* frame_ms;
    double* video_ms;
    uint32_t perf_count, perf_cap;
    double video_start, frame_start;
    double texels_seen;

    bool debug_read;
    DebugItem debug[kMaxDebugItems];
    int debug_count;
    int pending = -1;  // -1: none
    uint32_t stage_frame;
    uint32_t task_word;

    bool ffb_read;
    FILE* ffb;

    bool dump_read;
    int dump_every = 60, dump_from;

    bool drawall_read, drawall;
};
DiagState g_d;  // start values in the record

double now_ms() { return (double)clock_now_ns() / 1e6; }

// Both -1 and the size digits 1 to 9 count as a window run.
bool windowed() { return run_opts.window != 0; }

// ---- Scripted tables ----
void read_views(const char* v) {
    // Base 0 lets strtoul take decimal, 0x hex and leading-zero octal. Parsing ends at the first
    // item that is not a number: "120,0x100" gives 120 and 256, while "120,x,300" gives just 120.
    // A null text leaves the list empty.
    g_d.view_count = 0;
    const char* p = v;
    while (p && *p && g_d.view_count < kMaxViews) {
        char* end = nullptr;
        unsigned long n = strtoul(p, &end, 0);
        if (end == p) break;
        g_d.views[g_d.view_count++] = (uint32_t)n;
        if (*end != ',') break;
        p = end + 1;
    }
}

// FIRST[-LAST]:ADDR:SIZE:VALUE, comma-separated.
void read_pokes(const char* v) {
    g_d.poke_count = 0;
    const char* p = v;
    int entries = 0;
    while (p && *p && entries < kMaxPokes) {
        char* end = nullptr;
        Poke k{};
        k.first = (uint32_t)strtoul(p, &end, 0);
        if (end == p) break;
        // Without "-LAST" the poke stays active for the rest of the run.
        k.last = 0xFFFFFFFFu;
        if (*end == '-') {
            const char* q = end + 1;
            k.last = (uint32_t)strtoul(q, &end, 0);
            if (end == q) break;
        }
        unsigned addr = 0, value = 0;
        int size = 0, used = 0;
        // Address and value are hex, size is decimal. "10-20:10001043:1:1" writes byte 1 to
        // 0x10001043 on frames 10 to 20. %n is not counted in the result, so a full match returns
        // 3, and used tells how far to advance.
        if (sscanf(end, ":%x:%d:%x%n", &addr, &size, &value, &used) != 3) break;
        // Counts entries with a bad size too, so the limit applies to what was parsed, not to what
        // was stored.
        entries++;
        k.addr = addr;
        k.size = size;
        k.value = value;
        if (size == 1 || size == 2 || size == 4)
            g_d.pokes[g_d.poke_count++] = k;
        else
            printf("[%s] %s_POKE entry with size %d skipped (1, 2 or 4)\n", core_tag(), core_switch_prefix(), size);
        end += used;
        if (*end != ',') break;
        p = end + 1;
    }
}

void read_scripted() {
    if (g_d.scripted_read) return;
    g_d.scripted_read = true;
    read_views(core_switch_text("TEST_VIEW"));
    read_pokes(core_switch_text("POKE"));
    const char* play = core_switch_text("TEST_PLAY");
    g_d.play_from = play ? atol(play) : -1;
    // The presence of the switch is enough; its value is not looked at.
    g_d.fire_only = core_switch_text("TEST_FIREONLY") != nullptr;
}

// ---- Debug launches ----
void read_debug() {
    if (g_d.debug_read) return;
    g_d.debug_read = true;
    const char* v = core_switch_text("DEBUG");
    if (!v) return;
    const char* p = v;
    while (*p && g_d.debug_count < kMaxDebugItems) {
        int e = 0, f = 0;
        // A malformed item is skipped and parsing goes on after the next comma, unlike the view
        // and poke lists: "3@100,bad,5@200" yields two launches.
        if (sscanf(p, "%d@%d", &e, &f) == 2) g_d.debug[g_d.debug_count++] = DebugItem{e, f};
        const char* comma = strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

// Bit 10 is active low, so pressing clears it. In window runs the host owns the bit and has to be
// told instead.
void press_test_switch(bool on) {
    if (windowed()) {
        host_set_test_switch(on ? 1 : 0);
        return;
    }
    CabinetInputs* in = board_inputs();
    if (on)
        in->switches &= (uint16_t)~(1u << 10);
    else
        in->switches |= (uint16_t)(1u << 10);
}

// Advances the pending launch by one step per frame. With no DIP mask it holds the test switch and
// installs the entry in the mode task; otherwise it turns the DIP switch on and drives the menu
// that appears. A stage_frame of 0 means the first step is still to be done, and setting pending
// to -1 ends the launch.
void debug_stage(uint32_t frame) {
    const GameDescriptor* d = game_desc;
    const TestModeEntry& t = d->test_entries[g_d.pending];
    BoardIoState* io = board_io_state();
    if (d->dip_mask == 0) {
        if (g_d.stage_frame == 0) {
            board_inputs()->switches &= (uint16_t)~(1u << 10);
            // The host owns that bit in window runs: it is told as well.
            if (windowed()) host_set_test_switch(1);
            g_d.stage_frame = frame;
            // Remembered so that a later frame can tell when the game has replaced its mode task.
            g_d.task_word = m68k_read(d->mode_task_addr, 4);
            return;
        }
        // The watch word must match in either case. The task word must also have changed, unless
        // 120 frames have gone by since the switch was pressed, which covers a task word that
        // never differs.
        if (m68k_read(d->mode_watch_addr, 4) == d->mode_watch_value &&
            (m68k_read(d->mode_task_addr, 4) != g_d.task_word || frame - g_d.stage_frame >= 120)) {
            m68k_write(d->mode_task_addr, 4, t.value);
            printf("[DEBUG] \"%s\" installed in the mode task at frame %u\n", t.label, frame);
            g_d.pending = -1;
        }
        return;
    }
    if (t.value == 0xFFFFFFFFu) {
        io->dip_switches |= d->dip_mask;
        printf("[DEBUG] DIP switch off at frame %u: back to the game\n", frame);
        g_d.pending = -1;
        return;
    }
    if (g_d.stage_frame == 0) {
        // DIP bits are active low: clearing the mask turns the switch on, setting it turns it off.
        io->dip_switches &= ~d->dip_mask;
        press_test_switch(false);
        g_d.stage_frame = frame;
        printf("[DEBUG] DIP switch on at frame %u\n", frame);
        // Entry value 0 asks for the test menu itself, so there is nothing to select afterwards.
        if (t.value == 0) g_d.pending = -1;
        return;
    }
    if (m68k_read(d->dip_menu_addr, 2) == d->dip_menu_value && m68k_read(d->dip_state_addr, 2) == d->dip_state_value) {
        // Two consecutive states share a cursor row: values 1 and 2 give row 0, 3 and 4 give row
        // 1, and 5 gives row 2.
        m68k_write(d->dip_cursor_addr, 2, (uint16_t)((t.value - 1) / 2));
        m68k_write(d->dip_state_addr, 2, (uint16_t)t.value);
        printf("[DEBUG] \"%s\" selected (state %u) at frame %u\n", t.label, t.value, frame);
        g_d.pending = -1;
    } else if (frame - g_d.stage_frame > 600) {
        printf("[DEBUG] the menu never came up\n");
        g_d.pending = -1;
    }
}

// Starts at 4096 samples and doubles. The capacity is raised only after both buffers have grown;
// if the second realloc fails, the larger first buffer is kept and the old capacity still holds
// for both.
bool grow_perf() {
    uint32_t cap = g_d.perf_cap ? g_d.perf_cap * 2 : 4096;
    double* f = (double*)realloc(g_d.frame_ms, cap * sizeof(double));
    if (!f) return false;
    g_d.frame_ms = f;
    double* v = (double*)realloc(g_d.video_ms, cap * sizeof(double));
    if (!v) return false;
    g_d.video_ms = v;
    g_d.perf_cap = cap;
    return true;
}

void dump_file(const char* dir, const char* stem, uint32_t frame, const uint8_t* data, size_t n) {
    char path[1025];
    int len = snprintf(path, sizeof path, "%s/%s_f%u.bin", dir, stem, frame);
    if (len < 0 || (size_t)len >= sizeof path) return;  // a cut path never names another file
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fwrite(data, 1, n, f);
    fclose(f);
}

// Sorts a copy, so the recorded samples stay in frame order. Percentiles are plain index picks:
// with n = 1000 they read s[500], s[900] and s[990]. n must be at least 1, which core_perf_report
// ensures. The 16.667 ms limit is one frame at 60 Hz.
void print_series(const char* name, const double* samples, uint32_t n) {
    double* s = (double*)malloc(n * sizeof(double));
    if (!s) return;
    memcpy(s, samples, n * sizeof(double));
    qsort(s, n, sizeof(double), core_perf_compare);
    double sum = 0;
    int over = 0;
    for (uint32_t i = 0; i < n; i++) {
        sum += s[i];
        if (s[i] > 16.667) over++;
    }
    printf("[PERF] %-5s n=%u mean %.2f p50 %.2f p90 %.2f p99 %.2f max %.2f ms  over16.67: %d\n", name, n, sum / n,
           s[n / 2], s[n * 9 / 10], s[n * 99 / 100], s[n - 1], over);
    free(s);
}
}  // namespace

void core_diag_sound_sweep(uint32_t frame) {
    // Built at the first call and kept, so the sound RAM pointer is fetched once.
    static const SoundSweepLayout kLayout{board_mem()->sound_ram, kSoundRamBytes, kSweepSlots, kSweepParams};
    sound_sweep_frame(&run_opts.sweep, &kLayout, frame);
}

void core_perf_video_start() { g_d.video_start = now_ms(); }

// Closes the intervals opened by core_perf_frame_start and core_perf_video_start, so both must
// have run earlier in the frame.
void core_perf_sample(uint32_t frame) {
    double t = now_ms();
    if (g_d.perf_count == g_d.perf_cap && !grow_perf()) return;
    // frame_start is 0 until the first frame has been opened. Frames up to 60 stay out of the
    // statistics so that start-up cost does not distort them, but they still reach the log.
    if (g_d.frame_start > 0 && frame > 60) {
        g_d.frame_ms[g_d.perf_count] = t - g_d.frame_start;
        g_d.video_ms[g_d.perf_count] = t - g_d.video_start;
        g_d.perf_count++;
    }
    atlas_caplog_frame((int)frame);
    if (run_opts.perf_log && g_d.frame_start > 0) {
        const AtlasStats& a = atlas_stats;
        // The bake counter is cumulative, so the row gives the texels added since the previous
        // row.
        fprintf(run_opts.perf_log, "%u %.3f %.3f %d %d %d %d %.0f %d %d %d\n", frame, t - g_d.frame_start,
                t - g_d.video_start, render_list_count(), a.hits, a.misses, a.respecified,
                a.texels_baked - g_d.texels_seen, a.placeholder_bakes, a.queued_bakes, a.fallbacks);
        g_d.texels_seen = a.texels_baked;
    }
}

void core_perf_frame_start() { g_d.frame_start = now_ms(); }

void core_diag_video_extras() {
    if (!g_d.drawall_read) {
        g_d.drawall_read = true;
        char name[64];
        env_name(name, sizeof name, core_switch_prefix(), "GL_DRAWALL");
        g_d.drawall = env_flag(name, ENV_STARTS_ONE);
    }
    if (!g_d.drawall || windowed() || !run_opts.gl_ready) return;
    render_draw_frame(run_opts.render_w, run_opts.render_h);
    // Waits until the GPU has finished, so the drawing cost falls within this call instead of
    // showing up later.
    if (gl_funcs.glFinish) gl_funcs.glFinish();
}

// Overwrites the input latch for this frame. Later blocks win over earlier ones: automatic play
// replaces stick values set by the ADC entries.
void core_diag_scripted_inputs(uint32_t frame) {
    read_scripted();
    CabinetInputs* in = board_inputs();
    for (int i = 0; i < run_opts.coin_count && i < kMaxCoinFrames; i++) {
        uint32_t c = run_opts.coin_frames[i];
        // Coin 1 is active low and held for six frames: c = 100 presses at 100 and releases at
        // 106. Both edges are exact matches, so this must be called on each frame.
        if (frame == c) in->switches &= (uint16_t)~(1u << 12);
        if (frame == c + 6) in->switches |= (uint16_t)(1u << 12);
    }
    if (run_opts.gas_frame >= 0 && (int64_t)frame >= run_opts.gas_frame && game_desc)
        in->gas = (uint16_t)game_desc->gas_full;
    for (int i = 0; i < g_d.view_count; i++) {
        if (frame == g_d.views[i]) in->switches &= (uint16_t)~(1u << 6);
        if (frame == g_d.views[i] + 30) in->switches |= (uint16_t)(1u << 6);
    }
    for (int i = 0; i < g_d.poke_count; i++) {
        const Poke& p = g_d.pokes[i];
        if (p.first <= frame && frame <= p.last) m68k_write(p.addr, p.size, p.value);
    }
    int steer = -1;
    // The last entry in list order whose frame has been reached wins, not the one with the latest
    // frame: with entries for frames 200 and 100 in that order, frame 300 uses the second. The
    // 64-bit compare keeps a negative frame from turning into a huge unsigned one.
    for (int i = 0; i < run_opts.steer_count && i < kMaxSteerEntries; i++)
        if ((int64_t)run_opts.steer[i].frame <= (int64_t)frame) steer = i;
    if (steer >= 0) in->steer = (uint16_t)run_opts.steer[steer].value;
    for (int i = 0; i < run_opts.adc_count && i < kMaxAdcEntries; i++) {
        const AdcEntry& a = run_opts.adc[i];
        // Due entries are applied in list order, so for one channel the last of them stays.
        if ((int64_t)a.frame <= (int64_t)frame) in->stick[a.channel & 3] = (uint8_t)a.value;
    }
    if (g_d.play_from >= 0 && (int64_t)frame >= g_d.play_from) {
        // Bit 0 is pressed for 6 frames out of every 20 and released for the other 14.
        if (frame % 20 < 6)
            in->switches &= (uint16_t)~1u;
        else
            in->switches |= 1u;
        if (g_d.fire_only) {
            in->stick[0] = in->stick[1] = 0x7F;
        } else {
            static const uint8_t kSwing[4][2] = {{0x7F, 0x7F}, {0x47, 0xB7}, {0x7F, 0x7F}, {0xB7, 0x47}};
            // Each stick pose lasts 90 frames and the cycle 360: frame 100 is phase 1, with 0x47
            // and 0xB7. The poses between the two swings return to 0x7F.
            uint32_t phase = (frame / 90) % 4;
            in->stick[0] = kSwing[phase][0];
            in->stick[1] = kSwing[phase][1];
        }
        in->stick[2] = in->stick[3] = 0x7F;
    }
}

void core_diag_shots(uint32_t frame) {
    // The zero test must stay ahead of the modulo, which would otherwise divide by zero.
    if (!run_opts.shot_dir || run_opts.shot_interval == 0 || frame % run_opts.shot_interval != 0) return;
    if (windowed() || !run_opts.gl_ready) return;
    char path[1025];
    int len = snprintf(path, sizeof path, "%s/f%05u.ppm", run_opts.shot_dir, frame);
    if (len < 0 || (size_t)len >= sizeof path) return;
    render_draw_frame(run_opts.render_w, run_opts.render_h);
    render_write_ppm(path, run_opts.render_w, run_opts.render_h);
}

void core_debug_launch(int n) {
    const GameDescriptor* d = game_desc;
    if (!d || !d->test_entries || n < 0 || n >= d->test_entry_count) return;
    g_d.pending = n;
    // Makes debug_stage begin again from its first step, also when this launch replaces one still
    // under way.
    g_d.stage_frame = 0;
    printf("[DEBUG] launching \"%s\" (0x%X)\n", d->test_entries[n].label, d->test_entries[n].value);
}

void core_diag_debug_launches(uint32_t frame) {
    read_debug();
    // If several items name the same frame, the last valid one is launched. Its first step runs in
    // this same call.
    for (int i = 0; i < g_d.debug_count; i++)
        if ((int64_t)g_d.debug[i].frame == (int64_t)frame) core_debug_launch(g_d.debug[i].entry);
    if (g_d.pending >= 0 && game_desc && game_desc->test_entries && g_d.pending < game_desc->test_entry_count)
        debug_stage(frame);
}

void core_diag_ffb_log(uint32_t frame) {
    if (!game_desc || !game_desc->ffb_level) return;
    if (!g_d.ffb_read) {
        g_d.ffb_read = true;
        // Opened once; if that fails, the pointer stays null and logging is off for the run.
        if (const char* path = core_switch_text("FFBLOG")) g_d.ffb = fopen(path, "w");
    }
    if (g_d.ffb) fprintf(g_d.ffb, "%u %.3f %u\n", frame, game_desc->ffb_level(), (unsigned)board_inputs()->steer);
}

void core_diag_dumps(uint32_t frame) {
    if (!run_opts.dump_dir) return;
    if (!g_d.dump_read) {
        g_d.dump_read = true;
        const char* e = core_switch_text("DUMP_EVERY");
        int every = e ? atoi(e) : 0;
        // Zero, negative or unreadable text falls back to 60, which also keeps the modulo below
        // valid.
        g_d.dump_every = every > 0 ? every : 60;
        const char* f = core_switch_text("DUMP_FROM");
        g_d.dump_from = f ? atoi(f) : 0;
    }
    // Dumps fall on multiples of dump_every, not on steps counted from dump_from: from 100 with
    // every 60, the first is frame 120.
    if ((int64_t)frame >= g_d.dump_from && frame % (uint32_t)g_d.dump_every == 0) core_dump_ram();
}

bool core_perf_has_samples() { return g_d.perf_count > 0; }

void core_perf_report() {
    if (g_d.perf_count == 0) return;
    print_series("frame", g_d.frame_ms, g_d.perf_count);
    print_series("video", g_d.video_ms, g_d.perf_count);
}

int core_perf_compare(const void* a, const void* b) {
    double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    // Compares instead of subtracting, since a difference below one millisecond would be cut to 0
    // as an int.
    return x < y ? -1 : (x > y ? 1 : 0);
}

void core_dump_ram() {
    const char* dir = run_opts.dump_dir;
    if (!dir) return;
    const uint32_t frame = core_frame_count();
    const BoardMemory* m = board_mem();
    dump_file(dir, "wram", frame, m->work_ram, kWorkRamBytes);
    dump_file(dir, "text", frame, board_text_map(), kTextMapBytes);
    dump_file(dir, "pal", frame, m->palette, kPaletteBytes);
    dump_file(dir, "mixer", frame, m->mixer, kMixerBytes);
    dump_file(dir, "shared", frame, m->sound_ram, kSoundRamBytes);
    static uint8_t poly[kPolyWords * 4];
    for (uint32_t i = 0; i < kPolyWords; i++) {
        uint32_t w = (uint32_t)m->poly[i];
        // The low 24 bits go out high byte first behind a fixed 0xFF, so 0x00123456 becomes FF 12
        // 34 56; the top byte of the word is dropped.
        poly[4 * i] = 0xFF;
        poly[4 * i + 1] = (uint8_t)(w >> 16);
        poly[4 * i + 2] = (uint8_t)(w >> 8);
        poly[4 * i + 3] = (uint8_t)w;
    }
    dump_file(dir, "poly", frame, poly, sizeof poly);
}

void frame_diag_reset() {
    free(g_d.frame_ms);
    free(g_d.video_ms);
    if (g_d.ffb) fclose(g_d.ffb);
    // Assigning a fresh record restores the -1 and 60 start values and clears the read flags. The
    // buffers and the log must be released first, as their pointers are lost here.
    g_d = DiagState{};
}
