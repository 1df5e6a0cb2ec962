// The MIPS board's once-per-frame work at vblank start.
#include "boards/mips/mb_frame_hook.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/mips/mb_backup.h"
#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_host.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_outputs.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_subtitles.h"
#include "boards/mips/mb_video.h"
#include "platform/env.h"

namespace {

constexpr int kPixels = MB_PIC_W * MB_PIC_H;
constexpr uint32_t kTextBytes = 131072;

// Everything kept between frames: the switches, parsed once, the open session files and the inputs
// last recorded. reset_state closes the files and starts it all over.
struct Hook {
    bool started;
    bool force_window;
    std::string press, aim, analog, reel;  // scripts (press empty: none run)
    bool press_set;
    long textdump_frame;  // -1: off
    std::string textdump_path;
    bool pclog;
    FILE* rec;
    FILE* replay;
    // A replay line read ahead of its frame waits here, with pending set, until that frame comes.
    char line[128];
    bool pending;
    uint16_t last_sw, last_x, last_y;
    int last_off;
    std::string shots_folder;
    long shots_period;       // 0: no periodic shots
    std::string shot_list;   // ",5,10-12," or empty
    std::string shot_path;
    long shot_frame;         // -1: off
    std::string gate_folder;
    long gate_period;        // 0: off
    bool gate_widepolys, gate_fog, gate_textmask;
    long gate_widemin;
    bool rec_chosen, gate_started;
};
Hook g_h;
MbGateStartFn g_gate_start;

const char* sw(const char* suffix) {
    // One buffer serves all calls, so each call overwrites the name built by the one before.
    static char name[64];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}

// "a:b" split at the last (or first) colon; false without one.
bool split(const char* v, bool last, std::string* a, std::string* b) {
    if (!v) return false;
    // Values ending in a number split at the last colon, so the path before it may hold colons;
    // values starting with a number or folder split at the first.
    const char* c = last ? strrchr(v, ':') : strchr(v, ':');
    if (!c) return false;
    a->assign(v, (size_t)(c - v));
    b->assign(c + 1);
    return true;
}

// The next entry after p: just past the next comma, or null at the end.
const char* next_entry(const char* p) {
    const char* c = strchr(p, ',');
    return c ? c + 1 : nullptr;
}

// Applies the scripted inputs for one frame; called only when PRESS was given, so the other
// scripts do nothing without it. Entries are separated by commas, and the first malformed one ends
// its list.
void run_scripts(uint32_t frame) {
    MbInputs& in = mb_inputs;
    uint16_t word = 0;
    for (const char* p = g_h.press.c_str(); p && *p; p = next_entry(p)) {
        unsigned mask, first = 0, count = 1;
        // A hex mask, first frame and optional length: "10@60+5" holds 0x10 on frames 60 to 64,
        // and without "+5" on frame 60 alone.
        if (sscanf(p, "%x@%u+%u", &mask, &first, &count) < 2) break;
        // The sum is taken in 64 bits, since first + count could wrap in 32 and end the press
        // early. Overlapping entries are merged.
        if (frame >= first && (uint64_t)frame < (uint64_t)first + count) word |= (uint16_t)mask;
    }
    // Assigned, not merged: on a frame where no entry is active the switches drop to 0.
    in.switches = word;
    for (const char* p = g_h.aim.c_str(); p && *p; p = next_entry(p)) {
        float x, y;
        unsigned first;
        if (sscanf(p, "%f:%f@%u", &x, &y, &first) != 3) break;
        // An aim stays in force once its frame is reached, and the last such entry in the list
        // wins, so entries belong in frame order. 0 maps to the profile's minimum, 1 to the
        // minimum plus the span.
        if (first > frame) continue;
        in.gun_x = (uint16_t)(int)(mb_profile.gun_x_span * x + mb_profile.gun_x_min);
        in.gun_y = (uint16_t)(int)(mb_profile.gun_y_span * y + mb_profile.gun_y_min);
    }
    for (const char* p = g_h.analog.c_str(); p && *p; p = next_entry(p)) {
        unsigned port, value, at;
        if (sscanf(p, "%u:%x@%u", &port, &value, &at) != 3) break;
        // Written on its one frame only, not held on later ones; a port above 7 is ignored.
        if (at == frame && port < 8) in.analog[port] = (uint16_t)value;
    }
    for (const char* p = g_h.reel.c_str(); p && *p; p = next_entry(p)) {
        int step;
        unsigned first = 0, count = 1;
        if (sscanf(p, "%d@%u+%u", &step, &first, &count) < 2) break;
        // The step is repeated on every frame of the window: "3@10+4" turns by 3 on frames 10 to
        // 13.
        if (frame >= first && (uint64_t)frame < (uint64_t)first + count) mb_reel_turn(step);
    }
}

// Runs at the first hook call after start or reset, so later changes to the environment go
// unnoticed. Each switch that is absent or malformed leaves its feature off.
void read_switches() {
    g_h.started = true;
    const char* v = sw("PRESS");
    g_h.press_set = v != nullptr;
    g_h.press = v ? v : "";
    v = sw("AIM");
    g_h.aim = v ? v : "";
    v = sw("ANALOG");
    g_h.analog = v ? v : "";
    v = sw("REEL");
    g_h.reel = v ? v : "";
    g_h.textdump_frame = -1;
    std::string a, b;
    if (split(sw("TEXTDUMP"), false, &a, &b)) {
        char* end;
        long n = strtol(a.c_str(), &end, 10);
        // end still at the start means no digits were read; without that test "abc:file" would
        // count as frame 0.
        if (end != a.c_str() && n >= 0) g_h.textdump_frame = n, g_h.textdump_path = b;
    }
    g_h.pclog = sw("PCLOG") != nullptr;
    // A period of 0 or less is off: it would divide by zero.
    g_h.shots_period = 0;
    g_h.shots_folder.clear();
    if (split(sw("SHOTS"), true, &a, &b)) {
        long n = strtol(b.c_str(), nullptr, 10);
        if (n > 0) g_h.shots_folder = a, g_h.shots_period = n;
    }
    g_h.shot_list.clear();
    if (split(sw("SHOTLIST"), false, &a, &b)) {
        if (b.size() > 4094) b.resize(4094);
        // The list gets a comma at each end: "out:5,10-12" is kept as ",5,10-12,". listed() skips
        // the empty entries this makes.
        g_h.shot_list = "," + b + ",";
        // Periodic and listed shots share one folder, and the one given with SHOTS takes
        // precedence.
        if (g_h.shots_folder.empty()) g_h.shots_folder = a;
    }
    g_h.shot_frame = -1;
    if (split(sw("SHOT"), true, &a, &b)) {
        char* end;
        // Base 0 also accepts hex and octal, so "0x10" is frame 16 and "010" is frame 8.
        long n = strtol(b.c_str(), &end, 0);
        if (end != b.c_str() && n >= 0) g_h.shot_path = a, g_h.shot_frame = n;
    }
    g_h.gate_period = 0;
    if (split(sw("GPU_GATE"), true, &a, &b)) {
        long n = strtol(b.c_str(), nullptr, 10);
        if (n > 0) g_h.gate_folder = a, g_h.gate_period = n;
    }
    g_h.gate_widepolys = sw("GATE_WIDEPOLYS") != nullptr;
    g_h.gate_fog = sw("GATE_FOG") != nullptr;
    g_h.gate_textmask = sw("GATE_TEXTMASK") != nullptr;
    g_h.gate_widemin = sw("GATE_WIDEMIN") ? strtol(sw("GATE_WIDEMIN"), nullptr, 10) : 600;
}

void text_dump() {
    FILE* f = fopen(g_h.textdump_path.c_str(), "wb");
    if (!f) return;
    fwrite(mb_text_ram(), 1, kTextBytes, f);
    fclose(f);
}

// Chooses between replaying and recording. A replay request rules out recording even when its file
// cannot be opened, and a run without a window records only when forced.
void start_recording() {
    const char* rp = sw("REPLAY");
    if (rp) {
        g_h.replay = fopen(rp, "re");  // open for the run: never a child's
        if (g_h.replay)
            fprintf(stderr, "[REC] replaying %s\n", rp);
        else
            fprintf(stderr, "[REC] cannot read %s\n", rp);
        return;
    }
    if (!mb_host_has_window() && !g_h.force_window) return;
    char last[64], prev[64];
    snprintf(last, sizeof last, "%s%s_last.rec", mb_profile.short_name, mb_instance_suffix());
    snprintf(prev, sizeof prev, "%s%s_prev.rec", mb_profile.short_name, mb_instance_suffix());
    // The previous session is kept one step back: an existing last file is renamed to prev before
    // the new one is opened, which would truncate it.
    if (FILE* old = fopen(last, "r")) {
        fclose(old);
        rename(last, prev);
    }
    g_h.rec = fopen(last, "we");
    if (!g_h.rec) return;
    fputs("# BW2 session: F frame inputs gunx guny off\n", g_h.rec);
    fflush(g_h.rec);
    fprintf(stderr, "[REC] recording the inputs to %s\n", last);
}

// Writes a line only when an input changed; mb_replay_step relies on this by leaving the inputs
// alone until the next line is due. The flush after each line keeps the session readable if the
// run dies.
void record(uint32_t frame) {
    const MbInputs& in = mb_inputs;
    if (in.switches == g_h.last_sw && in.gun_x == g_h.last_x && in.gun_y == g_h.last_y && in.gun_off == g_h.last_off)
        return;
    fprintf(g_h.rec, "F %u %04X %u %u %d\n", frame, in.switches, in.gun_x, in.gun_y, in.gun_off);
    fflush(g_h.rec);
    g_h.last_sw = in.switches, g_h.last_x = in.gun_x, g_h.last_y = in.gun_y, g_h.last_off = in.gun_off;
}

MbGateGpu g_gate_gpu;

// The polygons the gate was asked about: stencilled ones, and wide ones that stay on screen.
void gate_widepolys(const MbFrameSnapshot* s) {
    // The count and the vertex numbers come from the snapshot and are clamped before they index
    // its arrays.
    const int n = std::clamp(s->poly_count, 0, MB_POLY_MAX);
    int stencil = 0, blend = 0, layer[3] = {0, 0, 0};
    for (int i = 0; i < n; i++) {
        const MbPolyRecord& r = s->polys[i];
        stencil += r.stencil != 0, blend += r.blend != 0;
        layer[0] += r.layer == 0, layer[1] += r.layer == 2, layer[2] += r.layer == 7;
    }
    fprintf(stderr, "[GATE]  %d stencil, %d blend, prioverchar 0:%d 2:%d 7:%d, %d entries\n", stencil, blend, layer[0],
            layer[1], layer[2], n);
    for (int i = 0; i < n; i++) {
        const MbPolyRecord& r = s->polys[i];
        const int nv = std::clamp(r.nverts, 0, 8);
        if (nv < 1) continue;
        float x0 = r.verts[0][0], x1 = x0, y0 = r.verts[0][1], y1 = y0;
        for (int k = 1; k < nv; k++) {
            x0 = std::min(x0, r.verts[k][0]), x1 = std::max(x1, r.verts[k][0]);
            y0 = std::min(y0, r.verts[k][1]), y1 = std::max(y1, r.verts[k][1]);
        }
        // Stencilled polygons are always listed; others only when wider than the GATE_WIDEMIN
        // limit (600 by default) and lying wholly between y -50 and 530.
        if (!r.stencil && !(x1 - x0 > (float)g_h.gate_widemin && y0 >= -50 && y1 <= 530)) continue;
        // Entries 3 and 4 are printed divided by entry 2, or as 0 when that is zero. k2 falls back
        // to the last vertex when there are fewer than three.
        auto tex = [&](int k, int c) { return r.verts[k][2] != 0 ? r.verts[k][c] / r.verts[k][2] : 0.0f; };
        const int k2 = std::min(2, nv - 1);
        fprintf(stderr,
                "[GATE]  poly %d: n %d x %.1f..%.1f y %.1f..%.1f pal %04X cmode %d tbase %05X zkey %06X vp %d,%d %d,%d "
                "st %d uv0 %.1f,%.1f uv2 %.1f,%.1f\n",
                i, nv, x0, x1, y0, y1, r.colour & 0xFFFF, r.cmode, r.tbase & 0xFFFFF, r.zkey & 0xFFFFFF, r.vp_x, r.vp_y,
                r.off_x, r.off_y, r.stencil, tex(0, 3), tex(0, 4), tex(k2, 3), tex(k2, 4));
    }
}

void gate_fog(const MbFrameSnapshot* s) {
    const uint16_t* pcz = mb_pcz_table();
    int nonzero = 0;
    for (int i = 0; i < 512; i++) nonzero += pcz[i] != 0;
    fprintf(stderr, "[GATE]  fog RGB %02X %02X %02X; PCZ %d/512 non-zero:", s->gorin_regs[11], s->gorin_regs[13],
            s->gorin_regs[15], nonzero);
    // Every 32nd entry, 16 in all, goes to the log. The full table is rewritten to the file each
    // time, and skipped if the file cannot be opened.
    for (int i = 0; i < 512; i += 32) fprintf(stderr, " %04X", pcz[i]);
    fprintf(stderr, "\n");
    if (FILE* f = fopen("work/pcz.txt", "w")) {
        for (int i = 0; i < 512; i++) fprintf(f, "%d %d\n", i, pcz[i]);
        fclose(f);
    }
}

void gate_textmask(const MbFrameSnapshot* s, uint32_t frame, std::vector<uint32_t>& pic) {
    for (int i = 0; i < kPixels; i++) {
        const uint16_t w = s->text_words[i];
        // Bit 15 marks a drawn pixel and the low 15 bits pick its colour. The OR lifts every
        // channel to at least 0x40, so black text shows as 0x404040 against the dark blue of
        // undrawn pixels.
        pic[i] = (w & 0x8000) ? (s->palette[w & 0x7FFF] | 0x404040u) : 0x000040u;
    }
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/text_%05u.ppm", g_h.gate_folder.c_str(), frame);
    mb_write_ppm(path, pic.data(), MB_PIC_W, MB_PIC_H);
}

// Draws the same snapshot in software and on the GPU and reports how far the two differ. Without a
// GPU draw function, a snapshot or a successful draw, the frame is passed over.
void gate_frame(uint32_t frame) {
    if (!g_gate_gpu.draw) return;
    MbFrameView v = mb_frame_latest_wait();
    if (!v.snapshot) return;
    // Never freed: the gate's own compositor state and pictures live for the process.
    static MbRenderer* r = mb_renderer_new();
    static std::vector<uint32_t> soft(kPixels), gpu(kPixels);
    mb_composite_snapshot(r, v.snapshot, soft.data());
    if (!g_gate_gpu.draw(v.snapshot, gpu.data())) return;
    mb_gate_report(g_h.gate_folder.c_str(), frame, v.snapshot->entry_count, soft.data(), gpu.data());
    if (g_h.gate_widepolys) gate_widepolys(v.snapshot);
    if (g_h.gate_fog) gate_fog(v.snapshot);
    // Reuses soft as its picture, so it must come after the report that compares and writes soft.
    if (g_h.gate_textmask) gate_textmask(v.snapshot, frame, soft);
    int w = 0, h = 0;
    // The full picture is optional and has its own size; it is written as packed 3-byte pixels.
    const uint8_t* rgb = g_gate_gpu.full ? g_gate_gpu.full(&w, &h) : nullptr;
    if (!rgb) return;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/gpufull_%05u.ppm", g_h.gate_folder.c_str(), frame);
    if (FILE* f = fopen(path, "wb")) {
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        fwrite(rgb, 1, (size_t)w * h * 3, f);
        fclose(f);
    }
}

bool listed(uint32_t frame) {
    if (g_h.shot_list.empty()) return false;
    for (const char* p = g_h.shot_list.c_str(); p && *p; p = next_entry(p)) {
        char* end;
        unsigned long a = strtoul(p, &end, 10);
        // Nothing numeric here, as at the added commas: go on to the next entry.
        if (end == p) continue;
        unsigned long b = a;
        // Ranges include both ends: "10-12" matches 10, 11 and 12. An open "10-" reads its end as
        // 0 and matches nothing.
        if (*end == '-') b = strtoul(end + 1, nullptr, 10);
        if (frame >= a && frame <= b) return true;
    }
    return false;
}

std::vector<uint32_t>& picture() {
    static std::vector<uint32_t> pic(kPixels);
    return pic;
}

void shots(uint32_t frame) {
    bool periodic = g_h.shots_period > 0 && frame % (uint32_t)g_h.shots_period == 0;
    bool one = g_h.shot_frame >= 0 && (uint32_t)g_h.shot_frame == frame;
    bool in_list = listed(frame);
    // Leaves before the wait below, so frames with no shot due do not stall on the renderer.
    if (!periodic && !one && !in_list) return;
    mb_render_wait();
    std::vector<uint32_t>& pic = picture();
    mb_render_finished_picture(pic.data());
    if (periodic || in_list) {
        char path[PATH_MAX];
        snprintf(path, sizeof path, "%s/f%05u.ppm", g_h.shots_folder.c_str(), frame);
        mb_write_ppm(path, pic.data(), MB_PIC_W, MB_PIC_H);
    }
    if (one && mb_write_ppm(g_h.shot_path.c_str(), pic.data(), MB_PIC_W, MB_PIC_H))
        fprintf(stderr, "[%s] frame %u -> %s\n", mb_tag(), frame, g_h.shot_path.c_str());
}

// Closes the session files before the state is overwritten, since their handles would be lost. The
// gate's start and draw functions are held outside Hook and survive.
void reset_state() {
    if (g_h.rec) fclose(g_h.rec);
    if (g_h.replay) fclose(g_h.replay);
    g_h = Hook{};
    // Values the inputs should not match, so that the first frame is recorded whatever it holds.
    g_h.last_sw = 0xFFFF;
    g_h.last_off = -1;
    // Zero would mean frame 0 for both, so off has to be set explicitly.
    g_h.textdump_frame = g_h.shot_frame = -1;
}

// Sets the off values before the first frame; zeroed storage alone would ask for a dump and a shot
// at frame 0.
struct Init {
    Init() { reset_state(); }
} g_init;

}  // namespace

// Writes 0x00RRGGBB pixels row by row as binary PPM and stops at the first short write.
bool mb_write_ppm(const char* path, const uint32_t* px, int w, int h) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> row((size_t)w * 3);
    bool ok = true;
    for (int y = 0; y < h && ok; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t c = px[(size_t)y * w + x];
            row[x * 3] = (uint8_t)(c >> 16), row[x * 3 + 1] = (uint8_t)(c >> 8), row[x * 3 + 2] = (uint8_t)c;
        }
        ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // The file is closed even after a failed write, and a failed close counts as failure because
    // buffered data may only reach the disk then.
    return fclose(f) == 0 && ok;
}

// Both pictures must hold kPixels entries. sum adds up all channel differences, while the other
// figures use each pixel's largest: 0x102030 against 0x102A05 differs by 0, 10 and 43, adding 53
// to sum and counting as over 16.
MbGateStats mb_gate_compare(const uint32_t* a, const uint32_t* b) {
    MbGateStats s{};
    for (int i = 0; i < kPixels; i++) {
        int d = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
            int c = abs((int)(a[i] >> sh & 0xFF) - (int)(b[i] >> sh & 0xFF));
            s.sum += c;
            if (c > d) d = c;
        }
        if (d > 0) s.differ++;
        if (d > 16) s.over16++;
        if (d > s.max) s.max = d;
    }
    return s;
}

void mb_gate_report(const char* folder, uint32_t frame, int polygons, const uint32_t* soft, const uint32_t* gpu) {
    MbGateStats s = mb_gate_compare(soft, gpu);
    fprintf(stderr, "[GATE] frame %u: %d polygons; mean %.3f/255, %ld px differ, %ld px > 16 (%.3f%%), max %d\n", frame,
            polygons, (double)s.sum / 921600.0, s.differ, s.over16, s.over16 * 100.0 / kPixels, s.max);
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/soft_%05u.ppm", folder, frame);
    mb_write_ppm(path, soft, MB_PIC_W, MB_PIC_H);
    snprintf(path, sizeof path, "%s/gpu_%05u.ppm", folder, frame);
    mb_write_ppm(path, gpu, MB_PIC_W, MB_PIC_H);
}

// Applies every line due by this frame, so the latest one wins. With lines for frames 10 and 50,
// the call at 10 applies the first and holds the second, and nothing changes until 50. At the end
// of the file the last inputs stay.
void mb_replay_step(uint32_t frame) {
    while (g_h.replay) {
        if (!g_h.pending) {
            if (!fgets(g_h.line, sizeof g_h.line, g_h.replay)) {
                fclose(g_h.replay);
                g_h.replay = nullptr;
                fprintf(stderr, "[REC] replay ends at frame %u\n", frame);
                return;
            }
            // The rest of an over-long line is not a line of its own.
            size_t n = strlen(g_h.line);
            if (n && g_h.line[n - 1] != '\n') {
                int c;
                while ((c = fgetc(g_h.replay)) != EOF && c != '\n') {}
            }
        }
        // Cleared before parsing, so the header and malformed lines are dropped and the next line
        // is read.
        g_h.pending = false;
        if (g_h.line[0] != 'F') continue;
        unsigned f, word, x, y, off;
        if (sscanf(g_h.line, "F %u %x %u %u %u", &f, &word, &x, &y, &off) != 5) continue;
        if (f > frame) {
            g_h.pending = true;
            return;
        }
        mb_inputs.switches = (uint16_t)word;
        mb_inputs.gun_x = (uint16_t)x;
        mb_inputs.gun_y = (uint16_t)y;
        mb_inputs.gun_off = off != 0;
    }
}

// Scripts set their inputs before the frame is submitted; recording and replay come after the host
// pump and link step, so the recorded values are those standing after both.
void mb_frame_hook(uint32_t frame) {
    if (!g_h.started) read_switches();
    if (g_h.press_set) run_scripts(frame);
    mb_subtitles_frame(frame);
    if (g_h.textdump_frame >= 0 && (uint32_t)g_h.textdump_frame == frame) text_dump();
    if (g_h.pclog) fprintf(stderr, "[PC] frame %u pc %08X\n", frame, mb_cur ? mb_cur->pc : 0);
    mb_render_submit_frame();
    mb_outputs_frame(mb_io_output_port());
    mb_host_pump();
    mb_link_frame();
    // Holds for frame 0 too, so a save also happens on the first frame.
    if (frame % 300 == 0) mb_backup_save();
    // Decided once, at the first call. A file handed in through mb_frame_hook_replay_from before
    // then is kept, and no recording starts.
    if (!g_h.rec_chosen) {
        g_h.rec_chosen = true;
        if (!g_h.replay) start_recording();
    }
    if (g_h.rec)
        record(frame);
    else if (g_h.replay)
        mb_replay_step(frame);
    if (g_h.gate_period > 0) {
        if (!g_h.gate_started) {
            g_h.gate_started = true;
            // This text stands when no start function was set. Any failure zeroes the period, so
            // the start is not tried again.
            char err[256] = "no GPU renderer in this build";
            if (!g_gate_start || !g_gate_start(err, sizeof err)) {
                fprintf(stderr, "[GATE] no GPU renderer: %s\n", err);
                g_h.gate_period = 0;
            }
        }
        // The period is tested again because a failed start has just zeroed it, and the modulo
        // would divide by zero.
        if (g_h.gate_period > 0 && frame % (uint32_t)g_h.gate_period == 0) gate_frame(frame);
    }
    shots(frame);
}

void mb_frame_hook_set_gate_start(MbGateStartFn fn) { g_gate_start = fn; }
// Copies the functions; null clears them, which makes gate_frame return at once.
void mb_frame_hook_set_gate_gpu(const MbGateGpu* gpu) { g_gate_gpu = gpu ? *gpu : MbGateGpu{}; }
void mb_frame_hook_reset_for_test() { reset_state(); }
// Kept in the state that a reset clears, so it has to be set after the reset.
void mb_frame_hook_force_window(int on) { g_h.force_window = on != 0; }
// Takes over the file: it is closed at its end, on reset or when replaced. Clearing pending drops
// a line still held from the previous file, and null stops the replay.
void mb_frame_hook_replay_from(FILE* f) {
    if (g_h.replay) fclose(g_h.replay);
    g_h.replay = f;
    g_h.pending = false;
}
