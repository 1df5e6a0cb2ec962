/*
 * Composes a rendered frame into a 640 x 480 picture and builds in-between frames from two
 * neighbouring ones. For a composition the frame's registers and tables are gathered into the
 * renderer's context, which the triangle fill reads while the sorted records are drawn between two
 * text mixes. For an in-between, the current entries are copied, paired with the previous frame's
 * and moved part of the way, then rendered like a normal frame. Both paths reuse the renderer's
 * buffers, so one renderer serves one job at a time, and results must be rendered before they are
 * composed.
 */
#include "boards/mips/mb_composite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_float.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_trifill.h"

namespace {

// Cached copy of the compositor's switches. While read is 0 the other fields are not valid and
// sw() fills them on first use.
struct Switches {
    int read;
    int seam_test;
    int seam_model;
    int midshots_every;
    char midshots_dir[512];
};
Switches g_sw;
std::atomic<int> g_depth_setting{-1};  // -1: the profile's default

// Set from each snapshot on the render thread; elsewhere read through the main thread's
// reading of the environment.
const Switches& sw() {
    if (!g_sw.read) mb_composite_use_switches(mb_render_switches());
    return g_sw;
}

// Writes a binary PPM, dropping the unused top byte of each pixel. A file that cannot be opened is
// skipped silently. The static row buffer means two threads must not be in here at once.
void write_ppm(const char* path, const uint32_t* pic) {
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fprintf(f, "P6\n640 480\n255\n");
    static uint8_t row[MB_PIC_W * 3];
    for (int y = 0; y < MB_PIC_H; y++) {
        for (int x = 0; x < MB_PIC_W; x++) {
            uint32_t p = pic[y * MB_PIC_W + x];
            row[3 * x] = (uint8_t)(p >> 16);
            row[3 * x + 1] = (uint8_t)(p >> 8);
            row[3 * x + 2] = (uint8_t)p;
        }
        fwrite(row, 1, sizeof row, f);
    }
    fclose(f);
}

inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
// lo and hi lie within 32 bits: clamp first (a conversion out of range is undefined), then
// round halves away from zero as llround does. Inline, since the library call was a good
// part of the in-between's cost: below 2^52 the truncation and the remainder are exact.
inline int64_t round_clamp(double v, int64_t lo, int64_t hi) {
    // NaN passes through clamp unchanged and has no integer value, so it becomes 0.
    if (v != v) return 0;
    v = std::clamp(v, (double)lo, (double)hi);
    int64_t i = (int64_t)v;
    double f = v - (double)i;
    // The fraction keeps the sign of v: -2.5 truncates to -2, leaves -0.5 and becomes -3. A value
    // clamped to lo or hi has no fraction, so the step cannot leave the range.
    if (f >= 0.5) i++;
    else if (f <= -0.5) i--;
    return i;
}
double len3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Model entry at t between p and c, into out (cur's copy); false when it jumped.
bool blend_model(const MbRenderEntry& p, const MbRenderEntry& c, double t, MbRenderEntry* out) {
    double vp[3], vc[3], dv[3];
    for (int i = 0; i < 3; i++) {
        vp[i] = p.vector[i];
        vc[i] = c.vector[i];
        dv[i] = vc[i] - vp[i];
    }
    double d = len3(dv);
    // A move counts as a jump when it is over 64 units and over a third of the farther distance
    // from the origin. From (0,0,3000) to (900,0,3000) the limit is about 1044, so it blends; a
    // sideways move of 1200 exceeds its limit of about 1077 and does not.
    if (d > 64 && d > std::max(len3(vc), len3(vp)) / 3) return false;
    // Rows collect here first, so a later row that fails the angle test leaves out untouched.
    int16_t m[9];
    for (int row = 0; row < 3; row++) {
        const int16_t* pr = p.matrix + 3 * row;
        const int16_t* cr = c.matrix + 3 * row;
        if (pr[0] == cr[0] && pr[1] == cr[1] && pr[2] == cr[2]) {
            // An unchanged row comes out as it went in (a / |a| * |a| rounds back to the
            // integer a), so most entries of a still scene skip the square roots.
            for (int k = 0; k < 3; k++) m[3 * row + k] = cr[k];
            continue;
        }
        double a[3], b[3];
        for (int k = 0; k < 3; k++) {
            a[k] = p.matrix[3 * row + k];
            b[k] = c.matrix[3 * row + k];
        }
        double la = len3(a), lb = len3(b);
        // The elements are integers, so only an all-zero row is shorter than 1. It has no
        // direction to turn from or to, and dividing by its length must be avoided.
        if (la < 1 || lb < 1) {
            for (int k = 0; k < 3; k++) m[3 * row + k] = c.matrix[3 * row + k];
            continue;
        }
        // The cosine of the angle between the rows; below 0.766 the row turned more than about 40
        // degrees, which is treated as a jump.
        if ((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) < 0.766) return false;
        double dir[3];
        for (int k = 0; k < 3; k++) dir[k] = lerp(a[k], b[k], t);
        // Direction and length are blended separately. Two rows of length 4096 at 40 degrees
        // average to a vector of about 3849, which would shrink the model halfway; rescaling
        // restores 4096.
        double ld = len3(dir), l = lerp(la, lb, t);
        for (int k = 0; k < 3; k++) m[3 * row + k] = (int16_t)round_clamp(ld > 0 ? dir[k] / ld * l : b[k], -32768, 32767);
    }
    memcpy(out->matrix, m, sizeof m);
    for (int i = 0; i < 3; i++) out->vector[i] = (int32_t)round_clamp(lerp(vp[i], vc[i], t), INT32_MIN, INT32_MAX);
    out->scale = (float)lerp(p.scale, c.scale, t);
    out->morph = (uint16_t)round_clamp(lerp(p.morph, c.morph, t), 0, 0xFFFF);
    return true;
}

void blend_poly(const MbRenderEntry& p, const MbRenderEntry& c, double t, MbRenderEntry* out) {
    // The vertex count sits in bits 8-11 of the word. With either upper bit of that nibble set it
    // is 4, otherwise 0 to 3: 0x0300 gives 3, 0x0500 gives 4. So n never exceeds 4.
    int n = ((c.poly_word >> 8) & 0xC) ? 4 : (c.poly_word >> 8) & 0xF;
    for (int k = 0; k < n; k++) {
        double a[3] = {(double)p.pos_x[k], (double)p.pos_y[k], (double)p.pos_z[k]};
        double b[3] = {(double)c.pos_x[k], (double)c.pos_y[k], (double)c.pos_z[k]};
        double dv[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double d = len3(dv);
        // All vertices are tested before one is written, so a polygon either moves whole or stays
        // at its current position. The limit here is a third of the current vertex's distance
        // alone.
        if (d > 64 && d > len3(b) / 3) return;
    }
    for (int k = 0; k < n; k++) {
        out->pos_x[k] = (int32_t)round_clamp(lerp(p.pos_x[k], c.pos_x[k], t), INT32_MIN, INT32_MAX);
        out->pos_y[k] = (int32_t)round_clamp(lerp(p.pos_y[k], c.pos_y[k], t), INT32_MIN, INT32_MAX);
        out->pos_z[k] = (int32_t)round_clamp(lerp(p.pos_z[k], c.pos_z[k], t), INT32_MIN, INT32_MAX);
    }
}

// Records are read in drawing order, not memory order: the first vertices and the
// fields of the record after next are fetched while this one draws.
inline void prefetch_record(const MbPolyRecord* rec) {
    const char* p = (const char*)rec;
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + sizeof(MbPolyRecord) - 68);
    __builtin_prefetch(p + sizeof(MbPolyRecord) - 4);
}

}  // namespace

// Clearing read makes the next sw() fetch the switches again; -1 hands the depth choice back to
// the profile.
void mb_composite_reset_switches_for_test() {
    g_sw.read = 0;
    g_depth_setting.store(-1);
}

MbRenderer* mb_renderer_new() { return (MbRenderer*)calloc(1, sizeof(MbRenderer)); }

// Main thread (host settings, each submit): the main thread's own reading of the
// environment, never the render thread's copy.
int mb_depth_enabled() {
    const int env = mb_render_switches().depth_env;
    if (env >= 0) return env;
    int v = g_depth_setting.load(std::memory_order_relaxed);
    return v >= 0 ? v : mb_profile.depth_default != 0;
}
float mb_depth_tolerance() {
    const float t = mb_render_switches().depth_tolerance;
    // Only NaN differs from itself, so a NaN tolerance selects 0.98.
    return t == t ? std::clamp(t, 0.0f, 1.0f) : 0.98f;  // DEPTH_TOL 0..100
}
void mb_depth_set(int on) {
    if (mb_render_switches().depth_env < 0) g_depth_setting.store(on != 0);
}

void mb_raster_set_software(int on) { mb_render_set_soft_picture(on); }

void mb_composite_use_switches(const MbRenderSwitches& in) {
    Switches s{};
    s.seam_test = in.seamtest;
    // -1 stands for no model, which keeps 0 usable as a model number.
    s.seam_model = in.seammodel_set ? in.seammodel : -1;
    snprintf(s.midshots_dir, sizeof s.midshots_dir, "%s", in.midshots_folder);
    // Zero or a negative interval turns the pictures off, and mb_midframe_finish relies on that
    // before it takes a remainder by it.
    s.midshots_every = in.midshots_every > 0 ? in.midshots_every : 0;
    s.read = 1;
    g_sw = s;
}

void mb_composite(MbRenderer* r, const MbFrameInput& frame, const MbRasterOut& res, uint32_t* picture) {
    const Switches& s = sw();
    const MbGorinState& g = *res.gorin;
    MbFrameContext& fc = r->fc;
    // Starts from zeros so nothing of the last composition remains; depth_pass in particular must
    // be 0 outside the pre-pass.
    fc = MbFrameContext{};
    fc.picture = picture;
    fc.depth_on = frame.depth;
    fc.tolerance = frame.depth_tolerance;
    fc.fade_on = (g.fade_ctl & 1) && g.fade != 0;
    fc.fade = g.fade;
    fc.fade_c[0] = g.fade_r;
    fc.fade_c[1] = g.fade_g;
    fc.fade_c[2] = g.fade_b;
    fc.alpha = g.alpha;
    fc.alpha_pen = g.alpha_pen;
    fc.gain_on = g.gain_r || g.gain_g || g.gain_b;
    fc.gain[0] = g.gain_r;
    fc.gain[1] = g.gain_g;
    fc.gain[2] = g.gain_b;
    fc.fog_on = g.fog_on;
    fc.fog_c[0] = g.fog_r;
    fc.fog_c[1] = g.fog_g;
    fc.fog_c[2] = g.fog_b;
    fc.fog_table = res.fog_table;
    fc.palette = frame.palette;
    fc.ram3d_c = frame.ram3d_c;
    fc.seam_test = s.seam_test;
    fc.seam_model = s.seam_model;
    // A copy, so the layer mixes can use the registers kept with the results without changing the
    // caller's frame.
    MbVideoState vs = frame.video;
    vs.gorin = res.gorin_regs;
    const bool text = (g.layer_ctl & 4) != 0;
    memset(r->layer_map, 0, sizeof r->layer_map);
    // The seam test fills the picture with magenta, so pixels no polygon reaches stand out. It
    // also leaves out text, the depth pre-pass and gamma.
    if (s.seam_test) {
        std::fill(picture, picture + MB_PIXELS, 0x00FF00FFu);
    } else {
        std::fill(picture, picture + MB_PIXELS, (uint32_t)g.background);
        if (text) {
            for (int i = 0; i < MB_PIXELS; i++) {
                // The low 15 bits are the pen and bit 15 marks a text pixel: 0x8123 is pen 0x123
                // in the text layer, 0x0123 belongs to no layer. The pens must survive until the
                // second mix.
                r->pens[i] = res.text_words[i] & 0x7FFF;
                r->layer_map[i] = (res.text_words[i] & 0x8000) ? MB_LAYER_TEXT : 0;
            }
            mb_gorin_mix_layer(&vs, picture, r->pens, r->layer_map, MB_LAYER_TEXT);
        }
    }
    // Bounds the count before it indexes order and records.
    const int n = std::clamp(*res.count, 0, MB_POLY_MAX);
    if (fc.depth_on && !s.seam_test) {
        std::fill(r->nearest, r->nearest + MB_PIXELS, 0.0f);
        memset(r->owner, 0, sizeof r->owner);
        fc.depth_pass = 1;
        for (int i = 0; i < n; i++) {
            if (i + 2 < n) prefetch_record(&res.records[res.order[i + 2]]);
            const MbPolyRecord& rec = res.records[res.order[i]];
            // Blended records, translucent ones under a non-zero alpha and those without a full
            // triangle stay out of the pre-pass. The main loop below still passes them to the
            // fill.
            if (rec.blend || (rec.translucent && g.alpha != 0) || rec.nverts < 3) continue;
            mb_raster_fan(r, rec);
        }
        fc.depth_pass = 0;
    }
    for (int i = 0; i < n; i++) {
        if (i + 2 < n) prefetch_record(&res.records[res.order[i + 2]]);
        mb_raster_fan(r, res.records[res.order[i]]);
    }
    if (s.seam_test) return;
    if (text) {
        // Layer value 6 is the text bit 4 together with the 3D bit 2. Pixels at 6 whose text word
        // lacks bit 15 are cleared, so the second mix draws text only where there is some.
        for (int i = 0; i < MB_PIXELS; i++)
            if (r->layer_map[i] == 6 && !(res.text_words[i] & 0x8000)) r->layer_map[i] = 0;
        mb_gorin_mix_layer(&vs, picture, r->pens, r->layer_map, 6);
    }
    // Both loops stop at the first entry that differs from its index, so a changed table is
    // usually noticed early.
    bool identity = true;
    for (int c = 0; c < 3 && identity; c++)
        for (int i = 0; i < 256 && identity; i++) identity = frame.gamma[c][i] == i;
    if (identity) return;  // the usual case before the guest writes its tables
    for (int i = 0; i < MB_PIXELS; i++) {
        uint32_t p = picture[i];
        picture[i] = (uint32_t)frame.gamma[0][(p >> 16) & 0xFF] << 16 | (uint32_t)frame.gamma[1][(p >> 8) & 0xFF] << 8 |
                     frame.gamma[2][p & 0xFF];
    }
}

// Each current entry takes the first unused previous entry with the same key, so entries sharing a
// key pair up in list order: the first with the first, the second with the second. Entries without
// a partner, or with a jump, keep their current placement.
void mb_midframe_entries(MbRenderer* r, const MbFrameInput& prev, const MbFrameInput& cur, double t,
                         MbRenderEntry* out) {
    const int nc = std::clamp(cur.entry_count, 0, MB_RLIST_MAX), np = std::clamp(prev.entry_count, 0, MB_RLIST_MAX);
    if (out != cur.entries) memcpy(out, cur.entries, sizeof(MbRenderEntry) * (size_t)nc);
    // prev's entries on hashed chains, in list order.
    std::fill(r->head, r->head + MB_PAIR_CHAINS, -1);
    std::fill(r->tail, r->tail + MB_PAIR_CHAINS, -1);
    for (int i = 0; i < np; i++) {
        uint64_t k = mb_entry_match_key(prev.entries[i]);
        r->key[i] = k;
        r->used[i] = 0;
        r->link[i] = -1;
        // Key 0 marks an entry that takes no part in pairing.
        if (!k) continue;
        // The shift keeps the top 14 bits, giving 0 to 16383, exactly MB_PAIR_CHAINS. The lookup
        // below must use the same hash, and both shifts must change with the chain count.
        int h = (int)((k * 0x9E3779B97F4A7C15ull) >> 50);
        // Appending at the tail keeps duplicates in list order; inserting at the head would pair
        // them backwards.
        if (r->tail[h] < 0) r->head[h] = i;
        else r->link[r->tail[h]] = i;
        r->tail[h] = i;
    }
    int models = 0, matched = 0, jumps = 0;
    for (int i = 0; i < nc; i++) {
        MbRenderEntry& e = out[i];
        uint64_t k = mb_entry_match_key(e);
        if (!k) continue;
        if (e.kind == MB_ENTRY_MODEL) models++;
        int h = (int)((k * 0x9E3779B97F4A7C15ull) >> 50), j = r->head[h];
        while (j >= 0 && (r->used[j] || r->key[j] != k)) j = r->link[j];
        if (j < 0) continue;
        r->used[j] = 1;
        const MbRenderEntry& p = prev.entries[j];
        if (e.kind == MB_ENTRY_MODEL) {
            matched++;
            if (!blend_model(p, cur.entries[i], t, &e)) jumps++;
        } else if (e.kind == MB_ENTRY_POLY) {
            blend_poly(p, cur.entries[i], t, &e);
        }
    }
    // Blends are kept if there are no models, or if at least half the models matched and at most a
    // quarter of those jumped. With 20 models and 12 matches, 3 jumps pass (12 >= 12) but 4 fail
    // (12 < 16), and then every entry, polygons included, returns to its current placement.
    if (!(models == 0 || (matched * 2 >= models && matched >= 4 * jumps)))
        memcpy(out, cur.entries, sizeof(MbRenderEntry) * (size_t)nc);
}

void mb_midframe_finish(MbRenderer* r, const MbFrameInput& mid, const MbRasterOut& res, int index) {
    mb_raster_render(r, mid, res, 1);
    const Switches& s = sw();
    if (s.midshots_every >= 1 && index == 0 && mid.frame % (uint32_t)s.midshots_every == 0) {
        char path[600];
        snprintf(path, sizeof path, "%s/m%05u.ppm", s.midshots_dir, mid.frame);
        // Composing here overwrites the renderer's context, layer map and pens; the picture goes
        // to scratch, so no caller's picture is touched.
        mb_composite(r, mid, res, r->scratch);
        write_ppm(path, r->scratch);
    }
}

int mb_midframe(MbRenderer* r, MbMidframe** slot, const MbFrameInput& prev, const MbFrameInput& cur, double t,
                int index) {
    if (!*slot) *slot = (MbMidframe*)calloc(1, sizeof(MbMidframe));
    MbMidframe* m = *slot;
    if (!m) return 0;
    // Copies cur's entry pointer too, so the redirection to the slot's own array must follow. The
    // blend still reads from cur, whose entries stay unchanged.
    m->view = cur;
    m->entry_count = std::clamp(cur.entry_count, 0, MB_RLIST_MAX);
    m->view.entries = m->entries;
    m->view.entry_count = m->entry_count;
    mb_midframe_entries(r, prev, cur, t, m->entries);
    mb_midframe_finish(r, m->view, m->results.out(), index);
    return 1;
}
