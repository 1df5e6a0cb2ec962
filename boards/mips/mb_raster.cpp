/*
 * Turns one frame snapshot into a sorted list of projected polygons plus the text layer, fog table
 * and register summary that go with it. Registers are copied and perhaps dimmed first, then
 * summarised, since the entry functions take the alpha colour from the summary. Each model,
 * polygon or direct entry appends records to the output; models and polygons pass through the near
 * clip and the projection, direct entries arrive in screen space. Every record gets a sort key of
 * band and depth, and an index array is sorted while the records stay in place. Debug switches,
 * the flash percentage and running counters are shared file state, and in-between renders leave
 * the counters and the flash history alone.
 */
#include "boards/mips/mb_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_3d_roms.h"
#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_float.h"
#include "boards/mips/mb_padra.h"
#include "boards/mips/mb_profile.h"

namespace {

// A model walk stops here: a zeroed ROM start would walk millions of headers.
constexpr int kMaxHeadersPerEntry = 30000;
// The low 21 bits of a zkey hold the depth and the band sits above them, so a depth past this
// limit would spill into the band.
constexpr int64_t kDepthMax = 0x1FFFFF;

// Checked copy of the render switches. read stays 0 until a set has been loaded, which is how sw()
// knows to fetch one.
struct Switches {
    int read;
    float znear;
    int zreject_on;
    float zreject;
    double xycull;
    int xycull_all;
    int64_t zjitter;
    int gorin_frames_on;
    long gorin_first, gorin_last;
    long gorin_dump;
    int32_t zfight;  // -1 off
    int64_t polydump;  // -1 off
    int polydump_by_frame;
};
Switches g_sw;

// -1 means not yet resolved; flash_pct() then takes the value from the environment.
std::atomic<int> g_flash_pct{-1};
// Running totals, atomic because mb_3d_counters() may read them while a render adds to them.
std::atomic<unsigned long> g_models, g_polys, g_drawn;
unsigned long g_rendered;  // rendered frames (render thread)

// The render thread sets them from each snapshot; elsewhere (tests, the GPU gate) they
// come from the main thread's reading of the environment.
const Switches& sw() {
    if (!g_sw.read) mb_raster_use_switches(mb_render_switches());
    return g_sw;
}

// The exchange succeeds only while the value is still -1, so a percentage set by another thread in
// the meantime wins over the environment. The second load returns whichever value stood.
int flash_pct() {
    int p = g_flash_pct.load(std::memory_order_relaxed);
    if (p >= 0) return p;
    int env = mb_render_switches().gun_flash_env;
    int expected = -1;
    g_flash_pct.compare_exchange_strong(expected, env >= 0 ? std::min(env, 100) : 100);
    return g_flash_pct.load(std::memory_order_relaxed);
}

// Reads past the ROM and its spare words give 0, so a polygon that starts near the end can be
// decoded without a bounds check at each use.
inline uint32_t rom_word(const uint32_t* p, uint64_t i) { return i < MB_POINT_WORDS + MB_POINT_SPARE ? p[i] : 0; }
// Moves the 24-bit sign into bit 31 and shifts back, which also discards the top byte: 0x12FFFFFF
// gives -1. The vertex words keep texture bits in that byte.
inline int32_t sext24(uint32_t w) { return (int32_t)(w << 8) >> 8; }
// The left shift drops everything above bit 9, so callers can pass a packed normal shifted down
// without masking it.
inline int32_t sext10(uint32_t w) { return (int32_t)(w << 22) >> 22; }
// Registers are 16-bit and stored high byte first, so the low byte of register n is at 2n + 1.
inline uint8_t reg_lo(const uint8_t* regs, int n) { return regs[2 * n + 1]; }

// Hands out the slot at the current count without claiming it. The caller raises the count once
// the record is complete; a rejected record is simply cleared and reused by the next call. Null
// means the list is full.
MbPolyRecord* new_record(const MbRasterOut& out) {
    if (*out.count >= MB_POLY_MAX) return nullptr;
    MbPolyRecord* r = &out.records[*out.count];
    memset(r, 0, sizeof *r);
    return r;
}


// M * v * 2^-22, normalised when not of length 0.
void light_dir(const int16_t* m, double x, double y, double z, double out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z) * (1.0 / 4194304.0);
    double len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (len != 0)
        for (int i = 0; i < 3; i++) out[i] /= len;
}

double triple(const float* a, const float* b, const float* c) {  // a . (b x c)
    double bx = b[0], by = b[1], bz = b[2], cx = c[0], cy = c[1], cz = c[2];
    return a[0] * (by * cz - bz * cy) + a[1] * (bz * cx - bx * cz) + a[2] * (bx * cy - by * cx);
}

// Clears the whole state first, fog_on included, so the fog decision has to be made after this
// call.
void gorin_summary(const uint8_t* regs, MbGorinState* g) {
    *g = MbGorinState{};
    g->gain_r = reg_lo(regs, 0);
    g->gain_g = reg_lo(regs, 1);
    g->gain_b = reg_lo(regs, 2);
    g->alpha_colour = reg_lo(regs, 15);
    g->alpha_pen = reg_lo(regs, 16);
    g->alpha = reg_lo(regs, 17);
    g->fade_r = reg_lo(regs, 22);
    g->fade_g = reg_lo(regs, 23);
    g->fade_b = reg_lo(regs, 24);
    g->fade = reg_lo(regs, 25);
    g->fade_ctl = reg_lo(regs, 26);
    g->layer_ctl = reg_lo(regs, 31);
    g->fog_r = reg_lo(regs, 5);
    g->fog_g = reg_lo(regs, 6);
    g->fog_b = reg_lo(regs, 7);
    int32_t c[3] = {reg_lo(regs, 8), reg_lo(regs, 9), reg_lo(regs, 10)};
    // The weights fade + 1 and 255 - fade add up to 256: a fade of 255 gives exactly the fade
    // colour, 127 an even mix. Zero is excluded because it would still mix in 1/256 of the fade
    // colour.
    if ((g->fade_ctl & 1) && g->fade != 0) {
        const int32_t fc[3] = {g->fade_r, g->fade_g, g->fade_b};
        for (int i = 0; i < 3; i++) c[i] = (fc[i] * (g->fade + 1) + c[i] * (255 - g->fade)) >> 8;
    }
    g->background = c[0] << 16 | c[1] << 8 | c[2];
}

// Register 25 of the rendered copy dimmed in the first two frames of a white fade that
// follows a frame without any fade.
void gun_flash(MbRenderer* r, uint8_t* regs, int p) {
    int r26 = reg_lo(regs, 26), r25 = reg_lo(regs, 25);
    bool any = (r26 & 3) != 0 && r25 != 0;
    bool white = (r26 & 3) != 0 && r25 >= 240 && reg_lo(regs, 22) >= 240 && reg_lo(regs, 23) >= 240 &&
                 reg_lo(regs, 24) >= 240;
    // The count starts only when white follows a frame with no fade; white after a coloured fade
    // stays at 0 and is never dimmed. Any frame that is not white resets it.
    if (!white) r->flash_frames = 0;
    else if (r->last_fade_kind == 0) r->flash_frames = 1;
    else if (r->flash_frames > 0) r->flash_frames++;
    // 0 no fade, 1 white, 2 another fade. This is stored after the count is decided, because that
    // decision needs the previous frame's kind.
    r->last_fade_kind = white ? 1 : any ? 2 : 0;
    // Byte 51 is the low byte of register 25. The percentage acts squared: 50 with a register of
    // 255 gives 2500 * 255 / 10000 = 63. At 100 the register is left as it is.
    if (white && r->flash_frames >= 1 && r->flash_frames <= 2 && p <= 99) regs[51] = (uint8_t)(p * p * r25 / 10000);
}

// Produces the text pixels, with bit 15 marking a drawn one, and a line table that holds for each
// fully covered row its most common pixel word, or 0 for a row with gaps.
void text_layer(MbRenderer* r, const MbFrameInput& f, const MbRasterOut& out) {
    uint16_t* words = out.text_words;
    if (!(out.gorin->layer_ctl & 4)) {
        memset(words, 0, sizeof(uint16_t) * MB_PIXELS);
        memset(out.line_table, 0, sizeof(int16_t) * MB_PIC_H);
        return;
    }
    MbVideoState vs = f.video;
    // The text renderer is pointed at the output's register copy, so it sees the same dimmed fade
    // as the rest of the frame.
    vs.gorin = out.gorin_regs;
    memset(words, 0, sizeof(uint16_t) * MB_PIXELS);
    memset(r->text_map, 0, sizeof r->text_map);
    mb_tilko_text_render(&vs, words, r->text_map);
    // The map, not the pixel value, decides coverage: a drawn pixel whose word is 0 becomes
    // 0x8000, while an undrawn one becomes 0 whatever was left in it.
    for (int i = 0; i < MB_PIXELS; i++) words[i] = r->text_map[i] ? (uint16_t)(words[i] | 0x8000) : 0;
    for (int y = 0; y < MB_PIC_H; y++) {
        const uint16_t* row = words + y * MB_PIC_W;
        int16_t line = 0;
        bool full = true;
        for (int x = 0; x < MB_PIC_W && full; x++) full = (row[x] & 0x8000) != 0;
        if (full) {
            int best = 0, best_n = 0;
            // Samples every eighth pixel, 80 in all, and counts how many samples equal each one. A
            // tie goes to the leftmost, since only a larger count replaces the best.
            for (int i = 0; i < 80; i++) {
                int n = 0;
                for (int j = 0; j < 80; j++) n += row[8 * j] == row[8 * i];
                if (n > best_n) {
                    best_n = n;
                    best = i;
                }
            }
            line = (int16_t)row[8 * best];
        }
        out.line_table[y] = line;
    }
}

// Runs after the frame counter has been raised, so the first rendered frame is number 1 and a dump
// number of 0 means off. The values printed are those of the copy after any flash dimming.
void gorin_diagnostics(const MbFrameInput& f, const uint8_t* regs) {
    const Switches& s = sw();
    long n = (long)g_rendered;
    if (s.gorin_frames_on && n >= s.gorin_first && n <= s.gorin_last) {
        fprintf(stderr, "[GORIN] %lu:", (unsigned long)n);
        for (int i = 0; i < 32; i++) fprintf(stderr, " %02X", reg_lo(regs, i));
        fprintf(stderr, " | list %d\n", f.entry_count);
    }
    if (s.gorin_dump > 0 && n == s.gorin_dump) {
        fprintf(stderr, "GORIN:");
        for (int i = 0; i < 32; i++) fprintf(stderr, " %04X", regs[2 * i] << 8 | regs[2 * i + 1]);
        fprintf(stderr, "\n");
    }
}

struct Box {
    float x0, y0, x1, y1;
};
// Bounds in screen pixels; call it only on projected records with at least one vertex.
Box box_of(const MbPolyRecord& r) {
    Box b{r.verts[0][0], r.verts[0][1], r.verts[0][0], r.verts[0][1]};
    for (int k = 1; k < r.nverts && k < 8; k++) {
        b.x0 = std::min(b.x0, r.verts[k][0]), b.x1 = std::max(b.x1, r.verts[k][0]);
        b.y0 = std::min(b.y0, r.verts[k][1]), b.y1 = std::max(b.y1, r.verts[k][1]);
    }
    return b;
}

// Near neighbours in the drawing order that fight over the same pixels in one band.
void zfight_report(MbRenderer* r, const MbFrameInput& f, const MbRasterOut& out, int32_t dmax) {
    // Last frame's pairs are kept so that a pair now drawn in the opposite order can be marked as
    // a flip.
    memcpy(r->zfight_prev, r->zfight_cur, sizeof r->zfight_prev);
    r->zfight_prev_n = r->zfight_cur_n;
    r->zfight_cur_n = 0;
    const int n = *out.count;
    for (int i = 0; i < n; i++) {
        const MbPolyRecord& a = out.records[out.order[i]];
        const Box ba = box_of(a);
        if (ba.x1 - ba.x0 < 2 || ba.y1 - ba.y0 < 2) continue;
        // Only the next 63 polygons in drawing order are compared, which keeps the cost from
        // growing with the square of the list.
        for (int j = i + 1; j < n && j <= i + 63; j++) {
            const MbPolyRecord& b = out.records[out.order[j]];
            // Polygons of one entry are not reported against each other, and different bands
            // cannot fight because the band outranks depth in the key.
            if (a.entry == b.entry || (a.zkey >> 21) != (b.zkey >> 21)) continue;
            int32_t dz = (int32_t)(a.zkey & 0x1FFFFF) - (int32_t)(b.zkey & 0x1FFFFF);
            if (dz < 0) dz = -dz;
            if (dz > dmax) continue;
            const Box bb = box_of(b);
            if (bb.x1 - bb.x0 < 2 || bb.y1 - bb.y0 < 2) continue;
            const Box o{std::max(ba.x0, bb.x0), std::max(ba.y0, bb.y0), std::min(ba.x1, bb.x1), std::min(ba.y1, bb.y1)};
            if (o.x1 <= o.x0 || o.y1 <= o.y0) continue;
            const double area = (double)(o.x1 - o.x0) * (o.y1 - o.y0);
            const double smaller = std::min((double)(ba.x1 - ba.x0) * (ba.y1 - ba.y0), (double)(bb.x1 - bb.x0) * (bb.y1 - bb.y0));
            // Skips a pair whose overlap is under a quarter of the smaller box: with a smaller box
            // of 100 pixels, 24 is skipped and 25 is reported.
            if (area * 4 < smaller) continue;
            bool flip = false;
            for (int k = 0; k < r->zfight_prev_n && !flip; k++)
                flip = r->zfight_prev[k][0] == b.entry && r->zfight_prev[k][1] == a.entry;
            // Pairs past the 4096th are still printed but not remembered, so they cannot be marked
            // as flips in the next frame.
            if (r->zfight_cur_n < 4096) {
                r->zfight_cur[r->zfight_cur_n][0] = a.entry;
                r->zfight_cur[r->zfight_cur_n][1] = b.entry;
                r->zfight_cur_n++;
            }
            fprintf(stderr, "[ZFIGHT] frame %lu: entries %d/%d models %d/%d dz %d overlap %.0f%% box %.0f,%.0f-%.0f,%.0f%s\n",
                    (unsigned long)f.frame, a.entry, b.entry, a.model, b.model, dz, 100.0 * area / smaller, o.x0, o.y0,
                    o.x1, o.y1, flip ? " FLIP" : "");
        }
    }
}

// Lists entries in list order, then polygons in drawing order, so the two parts are matched
// through the entry number. Model-only fields print as 0 or -1 for other kinds.
void poly_dump(const MbFrameInput& f, const MbRasterOut& out) {
    const MbGorinState& g = *out.gorin;
    fprintf(stderr, "[GORIN] alpha_color %02X alpha_pen %02X alpha %02X\n", g.alpha_colour, g.alpha_pen, g.alpha);
    for (int i = 0; i < f.entry_count; i++) {
        const MbRenderEntry& e = f.entries[i];
        bool model = e.kind == MB_ENTRY_MODEL;
        fprintf(stderr,
                "[ENTRY] %4d type %d model %5d model2 %5d ap %d v %d %d %d  m %d %d %d / %d %d %d / %d %d %d  scale %.3f  "
                "blend %d\n",
                i, e.kind, model ? e.model : -1, model ? e.model2 : -1, e.prio & 7, model ? e.vector[0] : 0,
                model ? e.vector[1] : 0, model ? e.vector[2] : 0, model ? e.matrix[0] : 0, model ? e.matrix[1] : 0,
                model ? e.matrix[2] : 0, model ? e.matrix[3] : 0, model ? e.matrix[4] : 0, model ? e.matrix[5] : 0,
                model ? e.matrix[6] : 0, model ? e.matrix[7] : 0, model ? e.matrix[8] : 0, model ? e.scale : 0.0,
                e.kind == MB_ENTRY_POLY ? (e.poly_flags >> 10) & 1 : 0);
    }
    for (int i = 0; i < *out.count; i++) {
        const MbPolyRecord& r = out.records[out.order[i]];
        const Box b = box_of(r);
        int kind = r.entry >= 0 && r.entry < f.entry_count ? f.entries[r.entry].kind : 0;
        fprintf(stderr,
                "[POLY] %4d entry %4d type %d model %5d  x %6.1f..%6.1f y %6.1f..%6.1f  zkey %07X  tbase %05X cmode %d "
                "color %04X poc %d vp %d,%d off %d,%d blend %d alpha %d stencil %d\n",
                i, r.entry, kind, r.model, b.x0, b.x1, b.y0, b.y1, r.zkey, r.tbase, r.cmode & 7, r.colour,
                (r.cmode >> 3) & 1, r.vp_x, r.vp_y, r.off_x, r.off_y, r.blend, r.translucent, r.stencil);
    }
}

}  // namespace

void mb_raster_reset_switches_for_test() {
    g_sw.read = 0;
    g_flash_pct.store(-1);
}

int mb_gun_flash_pct() { return flash_pct(); }

// Builds the set locally and assigns it with read already 1, so sw() will not replace it with the
// environment's values.
void mb_raster_use_switches(const MbRenderSwitches& in) {
    Switches s{};
    // Zero, negative, infinite and not-a-number values all fail this test and fall back to 0.0001.
    // The near plane has to be above 0 because projection divides by z.
    s.znear = in.znear > 0 && in.znear <= 3.4e38f ? in.znear : 0.0001f;
    s.zreject_on = in.zreject >= 0;
    s.zreject = in.zreject;
    // A value that differs from itself is not a number; it becomes 4096.
    s.xycull = in.xycull == in.xycull ? in.xycull : 4096;
    s.xycull_all = in.xycull_all;
    s.zjitter = std::clamp<int64_t>(in.zjitter, 0, kDepthMax);
    s.gorin_frames_on = in.gorinframes_first >= 0;
    s.gorin_first = (long)in.gorinframes_first;
    s.gorin_last = (long)in.gorinframes_last;
    s.gorin_dump = (long)in.gorindump;
    s.zfight = in.zfight;
    s.polydump = in.polydump;
    s.polydump_by_frame = in.polydump_by_frame;
    s.read = 1;
    g_sw = s;
}

// The clamp keeps -1 out of the variable; storing that would make the next read return to the
// environment.
void mb_gun_flash_set_pct(int pct) {
    flash_pct();
    g_flash_pct.store(std::clamp(pct, 0, 100));
}

// Inverts a table that gives a slot limit for each of 256 levels into one that gives a level for
// each slot. With 0, 10, 30 and then 30 throughout, slots 0-9 get 1, slots 10-29 get 2, and those
// from 30 on also get 2. Returns 1 if any slot is non-zero.
int mb_raster_pcz_fog(const uint16_t* pcz, uint8_t* fog) {
    memset(fog, 0, MB_FOG_SLOTS);
    auto v = [&](int k) { return pcz[k] < MB_FOG_SLOTS ? (int)pcz[k] : MB_FOG_SLOTS; };
    int prev = v(0), hi = v(0), hi_index = 0;
    // A table that never rises above 0 therefore fills every slot with 255.
    if (v(0) == 0) hi_index = 255;
    for (int k = 1; k < 256; k++) {
        int vk = v(k);
        if (vk > prev) {
            memset(fog + prev, k, (size_t)(vk - prev));
            if (vk > hi) {
                hi = vk;
                hi_index = k;
            }
        }
        prev = vk;  // on every step: a table that falls back pins the next rise to it
    }
    // Slots beyond the highest limit take the level that first reached it.
    if (hi < MB_FOG_SLOTS) memset(fog + hi, hi_index, (size_t)(MB_FOG_SLOTS - hi));
    for (int i = 0; i < MB_FOG_SLOTS; i++)
        if (fog[i]) return 1;
    return 0;
}

// Comes from calloc, so it starts zeroed and must be released with free, not delete.
MbRasterResults* mb_raster_results_new() { return (MbRasterResults*)calloc(1, sizeof(MbRasterResults)); }

// Matrix elements have 14 fraction bits: 16384 stands for 1.0, and the shift removes that factor
// again. The sum is 64-bit because a 24-bit coordinate times a 16-bit element overflows 32 bits.
// The final factor turns 16384 units into 1.0.
void mb_entry_transform_vertex(const MbRenderEntry& e, int32_t x, int32_t y, int32_t z, float out[3]) {
    for (int i = 0; i < 3; i++) {
        int64_t a, b, c;
        if (e.transpose) {
            a = e.matrix[i], b = e.matrix[3 + i], c = e.matrix[6 + i];
        } else {
            a = e.matrix[3 * i], b = e.matrix[3 * i + 1], c = e.matrix[3 * i + 2];
        }
        int64_t dot = (a * x + b * y + c * z) >> 14;
        out[i] = ((float)dot * e.scale + (float)e.vector[i]) * (1.0f / 16384.0f);
    }
}

// Keeps the part with z at or beyond near_z, walking the edges in order and adding a point
// wherever one crosses the plane. A triangle with one corner in front of the plane comes out with
// four vertices. Output stops at 8 vertices, the size callers provide; a count of 0 returns 0.
int mb_clip_polygon_z(int count, const float (*in)[6], float (*out)[6], float near_z) {
    int n = 0;
    for (int i = 0; i < count; i++) {
        const float* a = in[i];
        const float* b = in[(i + 1) % count];
        bool ain = a[2] >= near_z, bin = b[2] >= near_z;
        if (ain && n < 8) memcpy(out[n++], a, sizeof(float) * 6);
        if (ain != bin && n < 8) {
            // The ends lie on opposite sides, so the divisor cannot be 0. With z going from 3 to 1
            // and the plane at 2, t is 0.5. Position, texture and shade are all linear here, which
            // is why clipping comes before projection.
            float t = (near_z - a[2]) / (b[2] - a[2]);
            for (int k = 0; k < 6; k++) out[n][k] = a[k] + (b[k] - a[k]) * t;
            n++;
        }
    }
    return n;
}

// Fills the screen vertices, sort key and viewport of a record. Returns 0 when the record is to be
// dropped; the caller must then leave the count unchanged so the slot is reused.
int mb_raster_project(MbPolyRecord* rec, const MbRenderEntry& e, const float (*v)[6], int nv, int mode,
                      uint32_t depth_word, int sign_bit) {
    const Switches& s = sw();
    bool cull = s.xycull > 0 && (s.xycull_all || rec->blend);
    float zmin = INFINITY, zmax = -INFINITY;
    for (int k = 0; k < nv; k++) {
        float x = v[k][0], y = v[k][1], z = v[k][2];
        float d = z == 0 ? 1.0f : z;
        float sx = (float)e.vp_x + e.focal * x / d;
        float sy = (float)e.vp_y - e.focal * y / d;
        if (cull && (std::fabs(sx) > s.xycull || std::fabs(sy) > s.xycull)) return 0;
        float q = 1.0f / z;
        float* o = rec->verts[k];
        o[0] = sx;
        o[1] = sy;
        o[2] = q;
        // Texture coordinates and shade are stored multiplied by 1/z, because only those products
        // vary linearly across the screen; dividing by the interpolated 1/z restores them.
        o[3] = v[k][3] * q;
        o[4] = v[k][4] * q;
        o[5] = v[k][5] * q;
        float zk = z * 16384.0f;
        zmin = std::min(zmin, zk);
        zmax = std::max(zmax, zk);
    }
    rec->nverts = nv;
    // Mode 0 sorts by the nearest vertex, 1 by the farthest, any other by the midpoint of the two.
    float h = mode == 0 ? zmin + 0.5f : mode == 1 ? zmax + 0.5f : (zmin + zmax) / 2 + 0.5f;
    int64_t depth, band;
    // Bit 21 makes the low 21 bits an absolute depth, with the band from the entry's priority
    // alone. Otherwise the low bits are a signed bias on the computed depth, and bits 18-20 add to
    // the band.
    if (depth_word & 0x200000) {
        depth = depth_word & kDepthMax;
        band = e.prio & 7;
    } else {
        uint32_t bits = depth_word & ((2u << sign_bit) - 1);
        // Sign extension at a position chosen by the caller: with sign_bit 17 the field is 18 bits
        // wide, so 0x3FFFF becomes 262143 - 262144 = -1.
        int64_t bias = (bits >> sign_bit) & 1 ? (int64_t)bits - ((int64_t)2 << sign_bit) : (int64_t)bits;
        int64_t hd = mb_sat_int(h, -kDepthMax, kDepthMax);
        depth = std::clamp<int64_t>(hd + bias, 0, kDepthMax);
        band = (e.prio & 7) + ((depth_word >> 18) & 7);
    }
    rec->zkey = (uint32_t)depth | (uint32_t)band << 21;
    rec->vp_x = e.vp_x;
    rec->vp_y = e.vp_y;
    rec->off_x = e.offset_x;
    rec->off_y = e.offset_y;
    return 1;
}

// Walks the model's chain of variable-length polygons in the point ROM and appends those that
// survive culling and clipping. It stops at the end flag, the edge of the ROM, the header limit or
// a full record list.
void mb_raster_model_entry(const MbRenderEntry& e, int entry_index, const MbRasterOut& out) {
    const Mb3dRoms& roms = mb_3d_roms();
    if (!roms.point) return;
    const uint32_t* P = roms.point;
    // The ROM begins with a table of start offsets in words, indexed by the 16-bit model number.
    uint64_t A = P[(uint16_t)e.model], B = P[(uint16_t)e.model2];
    if (A >= MB_POINT_WORDS || B >= MB_POINT_WORDS) return;
    const Switches& s = sw();
    const bool morph = e.model2 != 0;
    const float w = (float)e.morph / 16384.0f;
    // Two signed 16-bit offsets in one word, u in the low half and v in the high half.
    const int32_t tex_u = (int16_t)(e.tex_offset & 0xFFFF), tex_v = (int16_t)((uint32_t)e.tex_offset >> 16);
    const MbGorinState& g = *out.gorin;
    double light[3];
    light_dir(e.matrix, e.shared_vector[0], e.shared_vector[1], e.shared_vector[2], light);
    uint64_t o = 0;
    for (int headers = 0; headers < kMaxHeadersPerEntry && A + o < MB_POINT_WORDS && B + o < MB_POINT_WORDS &&
                          *out.count < MB_POLY_MAX;
         headers++) {
        uint32_t F = rom_word(P, A + o), K = rom_word(P, A + o + 1);
        int n = (F >> 8) & 0xF;
        uint32_t D = 0;
        uint64_t body = o + 2;
        // Bit 12 says that a depth word follows the two header words; without it D stays 0, which
        // means no bias and no extra band.
        if (F & 0x1000) {
            D = rom_word(P, A + o + 2);
            body = o + 3;
        }
        int T = (F >> 19) & 3;
        // Type 3 stores one normal per vertex before the vertices, other types a single word of
        // shades. A type 3 quad with a depth word takes 3 + 4 + 12 = 19 words.
        uint64_t vat = T == 3 ? body + n : body + 1;
        uint64_t next = vat + 3 * (uint64_t)n;
        // Other vertex counts draw nothing, but the walk still steps over them by the same length
        // rule.
        if (n >= 3 && n <= 8) {
            float v[8][6];
            uint32_t C = rom_word(P, A + body);
            bool centre = !(K & 0x800) && !mb_profile.raster_variant_2;
            for (int k = 0; k < n; k++) {
                uint32_t X = rom_word(P, A + vat + 3 * k), Y = rom_word(P, A + vat + 3 * k + 1),
                         Z = rom_word(P, A + vat + 3 * k + 2);
                float p[3];
                mb_entry_transform_vertex(e, sext24(X), sext24(Y), sext24(Z), p);
                if (morph) {
                    float p2[3];
                    // The second model is read at the first one's offsets, so both must share the
                    // same layout of headers and vertices.
                    mb_entry_transform_vertex(e, sext24(rom_word(P, B + vat + 3 * k)),
                                              sext24(rom_word(P, B + vat + 3 * k + 1)),
                                              sext24(rom_word(P, B + vat + 3 * k + 2)), p2);
                    for (int i = 0; i < 3; i++) p[i] = p[i] * (1 - w) + p2[i] * w;
                }
                // The 12-bit texture coordinates sit in the spare top bytes: X 0x12.., Y 0x34..
                // and Z 0x56.. give u 0x134 and v 0x256 before the entry's offsets.
                int32_t u = (int32_t)((X >> 28) << 8 | Y >> 24) + tex_u;
                int32_t tv = (int32_t)(((X >> 24) & 0xF) << 8 | Z >> 24) + tex_v;
                float shade;
                if (T == 2) {
                    shade = 64;
                } else if (T == 3) {
                    uint32_t N = rom_word(P, A + body + k);
                    double nn[3] = {(double)sext10(N >> 20), (double)sext10(N >> 10), (double)sext10(N)};
                    if (morph) {
                        uint32_t N2 = rom_word(P, B + body + k);
                        double n2[3] = {(double)sext10(N2 >> 20), (double)sext10(N2 >> 10), (double)sext10(N2)};
                        for (int i = 0; i < 3; i++) nn[i] = nn[i] * (1 - w) + n2[i] * w;
                    }
                    double nd[3];
                    light_dir(e.matrix, nn[0], nn[1], nn[2], nd);
                    double dot = nd[0] * light[0] + nd[1] * light[1] + nd[2] * light[2];
                    // Surfaces turned away from the light get the bias alone. The result is held
                    // to 0-64, the top being the fixed shade of type 2.
                    double sh = e.light_scale * std::max(dot, 0.0) + e.light_bias;
                    shade = (float)std::clamp(sh, 0.0, 64.0);
                } else {
                    // One shade byte per vertex, the first in the top byte; a fifth vertex uses
                    // the first byte again.
                    shade = (float)((C >> (24 - 8 * (k & 3))) & 0xFF);
                }
                v[k][0] = p[0];
                v[k][1] = p[1];
                v[k][2] = p[2];
                v[k][3] = (float)u + (centre ? 0.5f : 0.0f);
                v[k][4] = (float)tv + (centre ? 0.5f : 0.0f);
                v[k][5] = shade;
            }
            bool keep = true;
            if (K & 0x20) {  // facing; a result that is not a number keeps the polygon
                bool away = triple(v[2], v[1], v[0]) >= 0;
                // A quad is dropped only if both of its triangles face away, so a bent one stays
                // while either half is visible.
                if (n >= 4) away = away && triple(v[0], v[3], v[2]) >= 0;
                keep = !away;
            }
            // Mirroring has to follow the facing test, because negating x reverses the sign of the
            // triple product.
            if (keep && e.flag13)
                for (int k = 0; k < n && k < 4; k++) v[k][0] = -v[k][0];
            if (keep && s.zreject_on && (K & 0x400))
                for (int k = 0; k < n; k++)
                    if (v[k][2] < s.zreject) keep = false;
            float c[8][6];
            int nc = keep ? mb_clip_polygon_z(n, v, c, s.znear) : 0;
            MbPolyRecord* rec = nc >= 3 ? new_record(out) : nullptr;
            if (rec) {
                uint32_t bank = (K >> 24) & 0x7F;
                rec->cmode = (F >> 28) & 7;
                rec->stencil = (K >> 11) & 1;
                // Bits 24-27 become bits 12-15 and bit 31 becomes bit 16: a top byte of 0x83 gives
                // 0x13000.
                rec->tbase = (int32_t)(((F >> 24) & 0xF) << 12 | (F >> 31) << 16);
                rec->colour = (int32_t)(bank << 8);
                rec->fog = (K & 0x80000000u) ? 0 : 1;
                rec->layer = 2;
                // In the alpha colour's bank the polygon's own bit 21 decides; in any other bank
                // the field is 1.
                rec->translucent = bank == (uint32_t)g.alpha_colour ? (int32_t)((F >> 21) & 1) : 1;
                rec->blend = (K >> 10) & 1;
                rec->order = *out.count;
                rec->entry = entry_index;
                rec->model = (uint16_t)e.model;
                // The record counts only if projection accepts it.
                if (mb_raster_project(rec, e, c, nc, (K >> 8) & 3, D, 17)) (*out.count)++;
            }
        }
        // Tested after drawing, since the polygon that carries the end flag is itself part of the
        // model.
        if (F & 0x10000) break;
        o = next;
    }
}

void mb_raster_polygon_entry(const MbRenderEntry& e, int entry_index, const MbRasterOut& out) {
    // Counts above 4 are cut to 4, the number of vertices the arrays here hold.
    int n = std::min((e.poly_word >> 8) & 0xF, 4);
    if (n < 3 || *out.count >= MB_POLY_MAX) return;
    float v[4][6];
    for (int k = 0; k < n; k++) {
        v[k][0] = (float)e.pos_x[k] / 16384.0f;
        v[k][1] = (float)e.pos_y[k] / 16384.0f;
        v[k][2] = (float)e.pos_z[k] / 16384.0f;
        v[k][3] = (float)e.uv_u[k];
        v[k][4] = (float)e.uv_v[k];
        v[k][5] = (float)e.vshade[k];
    }
    float c[8][6];
    int nc = mb_clip_polygon_z(n, v, c, sw().znear);
    if (nc < 3) return;
    // Cannot be null: the room was checked on entry and nothing has been added since.
    MbPolyRecord* rec = new_record(out);
    rec->stencil = (e.poly_flags >> 11) & 1;
    rec->blend = (e.poly_flags >> 10) & 1;
    rec->colour = e.poly_colour & 0x7F00;
    rec->fog = (e.poly_colour & 0x8000) ? 0 : 1;
    rec->layer = 2;
    rec->translucent = ((e.poly_colour >> 8) & 0x7F) != out.gorin->alpha_colour ? 1 : 0;
    rec->order = *out.count;
    rec->entry = entry_index;
    rec->model = -1;
    // Always sorts by the middle depth, and the bias is one bit narrower than a model's, with its
    // sign in bit 16.
    if (mb_raster_project(rec, e, c, nc, 2, (uint32_t)e.poly_depth, 16)) (*out.count)++;
}

// The vertices are already in screen space, so there is no clip, no projection and no depth bias;
// the values are laid out as the projection would leave them.
void mb_raster_direct_entry(const MbRenderEntry& e, int entry_index, const MbRasterOut& out) {
    const uint16_t* d = e.direct_words;
    float vert[4][6];
    for (int k = 0; k < 4; k++) {
        const uint16_t* w = d + 4 + 6 * k;
        int m = w[4] & 0x3F;
        // A 16-bit value scaled by a power of two: 0x8000 with exponent 44 gives 32768 / 4 = 8192.
        // Exponents above 46 leave the value unscaled, and a value of 0 is replaced by 1.
        float q = w[5] == 0 ? 1.0f : m > 46 ? (float)w[5] : std::ldexp((float)w[5], m - 46);
        float* o = vert[k];
        o[0] = (float)(int16_t)w[2] + 320;
        o[1] = (float)(int16_t)w[3] + 240;
        o[2] = q;
        // The low four bits are dropped, half a texel is added, and the result is multiplied by q
        // to match the projected records.
        o[3] = ((float)(w[0] >> 4) + 0.5f) * q;
        o[4] = ((float)(w[1] >> 4) + 0.5f) * q;
        o[5] = (float)(w[4] >> 8) * q;
    }
    uint32_t band = ((d[1] >> 6) & 7) + (e.prio & 7);
    // Bit 5 forces depth 0; otherwise five bits from this word and twelve from the first form a
    // 17-bit depth.
    uint32_t depth = (d[1] & 0x20) ? 0 : ((uint32_t)(d[1] & 0x1F) << 12 | (d[0] & 0xFFF));
    // The quad is split along the diagonal from corner 0 to corner 2. Both halves share one key,
    // so their order field keeps them in sequence.
    static const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : tri) {
        MbPolyRecord* rec = new_record(out);
        if (!rec) return;
        for (int j = 0; j < 3; j++) memcpy(rec->verts[j], vert[t[j]], sizeof rec->verts[j]);
        rec->nverts = 3;
        rec->zkey = band << 21 | depth;
        rec->order = *out.count;
        rec->cmode = (d[2] >> 4) & 7;
        rec->tbase = ((d[2] >> 7) & 1) << 16 | (d[2] & 0xF) << 12;
        rec->colour = d[2] & 0x7F00;
        rec->layer = 2;
        rec->translucent = ((d[2] >> 8) & 0x7F) != out.gorin->alpha_colour ? 1 : 0;
        rec->vp_x = e.vp_x;
        rec->vp_y = e.vp_y;
        rec->off_x = e.offset_x;
        rec->off_y = e.offset_y;
        rec->entry = entry_index;
        rec->model = -1;
        rec->fog = (d[2] & 0x8000) ? 0 : 1;
        (*out.count)++;
    }
}

// Higher bands come first, then greater depth, so nearer polygons are drawn later. Equal keys keep
// their order of creation; as that number is unique, the result is fixed even though std::sort is
// not stable.
bool mb_rlist_compare(const MbPolyRecord& a, const MbPolyRecord& b) {
    if (a.zkey != b.zkey) return a.zkey > b.zkey;
    return a.order < b.order;
}

void mb_raster_render(MbRenderer* r, const MbFrameInput& f, const MbRasterOut& out, int in_between) {
    const Switches& s = sw();
    // Works on a copy, because the flash may overwrite a register.
    if (out.gorin_regs != f.gorin_regs) memcpy(out.gorin_regs, f.gorin_regs, 64);
    if (!in_between) gun_flash(r, out.gorin_regs, f.gun_flash_pct >= 0 ? std::min(f.gun_flash_pct, 100) : flash_pct());
    // Has to follow the flash so that the fade and the background use the dimmed value.
    gorin_summary(out.gorin_regs, out.gorin);
    *out.count = 0;
    if (f.ram3d_ctl_bit0 && mb_profile.raster_variant_1 && f.pcz_bank)
        out.gorin->fog_on = mb_raster_pcz_fog(f.pcz_bank, out.fog_table);
    else
        memset(out.fog_table, 0, MB_FOG_SLOTS);
    if (!in_between) {
        g_rendered++;
        gorin_diagnostics(f, out.gorin_regs);
    }
    unsigned long models = 0, polys = 0;
    if ((out.gorin->layer_ctl & 1) && mb_3d_roms().loaded) {
        int n = std::clamp(f.entry_count, 0, MB_RLIST_MAX);
        for (int i = 0; i < n && *out.count < MB_POLY_MAX; i++) {
            const MbRenderEntry& e = f.entries[i];
            switch (e.kind) {
            case MB_ENTRY_MODEL: models++; mb_raster_model_entry(e, i, out); break;
            case MB_ENTRY_POLY: polys++; mb_raster_polygon_entry(e, i, out); break;
            case MB_ENTRY_DIRECT: mb_raster_direct_entry(e, i, out); break;
            default: break;
            }
        }
    }
    if (s.zjitter > 0) {
        int64_t j = s.zjitter;
        for (int i = 0; i < *out.count; i++) {
            MbPolyRecord& rec = out.records[i];
            // Hashing the entry number shifts all polygons of an entry by the same amount, so
            // their relative depth holds except at the clamped ends. With a jitter of 2 the
            // remainder is 0-4 and the shift -2 to +2. The band bits stay untouched.
            uint32_t t = (uint32_t)rec.entry * 0x9E3779B1u;
            uint32_t h = t ^ (t >> 15);
            int64_t d = (int64_t)(rec.zkey & kDepthMax) - j + (int64_t)(h % (uint64_t)(2 * j + 1));
            rec.zkey = (rec.zkey & ~(uint32_t)kDepthMax) | (uint32_t)std::clamp<int64_t>(d, 0, kDepthMax);
        }
    }
    // Only indices are sorted. This comes after the jitter, which changes the keys, and before the
    // reports, which read the drawing order.
    for (int i = 0; i < *out.count; i++) out.order[i] = (uint32_t)i;
    const MbPolyRecord* recs = out.records;
    std::sort(out.order, out.order + *out.count,
              [recs](uint32_t a, uint32_t b) { return mb_rlist_compare(recs[a], recs[b]); });
    if (!in_between) {
        if (s.zfight >= 0) zfight_report(r, f, out, s.zfight);
        if (s.polydump >= 0 && (s.polydump_by_frame ? (int64_t)f.frame : (int64_t)g_rendered) == s.polydump)
            poly_dump(f, out);
        g_models += models;
        g_polys += polys;
        g_drawn += (unsigned long)*out.count;
    }
    text_layer(r, f, out);
}

// Each counter is loaded separately, so during a render the values may belong to slightly
// different moments.
Mb3dCounters mb_3d_counters() {
    Mb3dCounters c{};
    c.frames = mb_frame_snapshot_count();
    c.model_entries = g_models.load();
    c.immediate_polys = g_polys.load();
    c.polys_drawn = g_drawn.load();
    c.unknown_commands = mb_padra_unknown_commands();
    return c;
}
