// Wide-screen margins and HUD handling.
#include "render/widescreen.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "platform/env.h"

namespace {
// Works out how far a picture reaches beyond the 640 x 480 frame and moves HUD parts out towards
// its edges. The state is built in order: the span is set first, render_hud_shift_setup derives
// the shift from it, and render_hud_collect_viewports uses that shift for the windows the per-quad
// hook consults. The text layer takes another path: occupied 4 x 4 pixel cells are joined into
// blobs, and each cell row is then split into runs that share a shift. Full-screen quads are
// stretched into the margins instead of shifted.
float g_wide_left = 0.0f, g_wide_right = 640.0f;
int g_hud_shift = 0;

const HudSignature kBuiltinSignatures[] = {
    {22, 2, 0xF0C0}, {22, 3, 0xF0C1}, {22, 2, 0x40D2}, {22, 3, 0x40D3}};
HudSignature g_sigs[kHudSignatureMax];
int g_sig_count = 0;
bool g_sigs_made = false;
int g_hold = 0;

int g_center_read = -1;  // -1 unread, else 0/1
int g_wideq_read = -1;

HudViewport g_vps[kHudViewportMax];
int g_vp_count = 0;
int g_vp_band = -1;
bool g_vp_depth0 = false;

constexpr int kCells = kHudCellCols * kHudCellRows;
// Union-find over the cells, where a blob's root is its lowest cell index. The extents below are
// meaningful at roots only.
int32_t g_parent[kCells];
uint8_t g_occ[kCells];
int16_t g_centre[kCells];
int16_t g_top[kCells], g_bottom[kCells], g_left[kCells], g_right[kCells];

int find(int i) {
    int r = i;
    while (g_parent[r] != r) r = g_parent[r];
    // Second pass points each visited cell straight at the root, which keeps later lookups short.
    while (g_parent[i] != r) {
        int n = g_parent[i];
        g_parent[i] = r;
        i = n;
    }
    return r;
}

void unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    // The lower index stays root and takes over the vertical extent. Left and right are not merged
    // here, as they are computed after the last join.
    if (b < a) {
        int t = a;
        a = b;
        b = t;
    }
    g_parent[b] = a;
    if (g_top[b] < g_top[a]) g_top[a] = g_top[b];
    if (g_bottom[b] > g_bottom[a]) g_bottom[a] = g_bottom[b];
}

void blobs_from_occupancy() {
    for (int i = 0; i < kCells; i++) {
        g_parent[i] = i;
        g_top[i] = g_bottom[i] = (int16_t)(i / kHudCellCols);
    }
    for (int r = 0; r < kHudCellRows; r++)
        for (int c = 0; c < kHudCellCols; c++) {
            int i = r * kHudCellCols + c;
            if (!g_occ[i]) continue;
            // Right, lower left, below and lower right are enough for eight-way contact: the other
            // four directions are covered when the neighbour itself is the centre cell.
            static const int d[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            for (const auto& o : d) {
                int cc = c + o[0], rr = r + o[1];
                if (cc < 0 || cc >= kHudCellCols || rr >= kHudCellRows) continue;
                int j = rr * kHudCellCols + cc;
                if (g_occ[j]) unite(i, j);
            }
        }
    // Row merge of short neighbours.
    for (int r = 0; r < kHudCellRows; r++) {
        int prev = -1;
        for (int c = 0; c < kHudCellCols; c++) {
            int i = r * kHudCellCols + c;
            if (!g_occ[i]) continue;
            // Pieces up to eight empty cells (32 pixels) apart on a row may join, so spaced parts
            // of one line move together.
            if (prev >= 0 && c - prev < 10) {
                int a = find(r * kHudCellCols + prev), b = find(i);
                if (a != b) {
                    int ha = g_bottom[a] - g_top[a] + 1, hb = g_bottom[b] - g_top[b] + 1;
                    // Both pieces must be at most 48 pixels high and share at least 70% of the
                    // shorter height. Rows 10-13 and 11-15 share 3 of 4 rows, and 30 >= 28 joins
                    // them. A join can raise the height, so it affects the tests that follow.
                    bool short_a = ha * 4 <= 48, short_b = hb * 4 <= 48;
                    int bot = g_bottom[a] < g_bottom[b] ? g_bottom[a] : g_bottom[b];
                    int top = g_top[a] > g_top[b] ? g_top[a] : g_top[b];
                    int overlap = bot + 1 - top;
                    int hmin = ha < hb ? ha : hb;
                    if (short_a && short_b && overlap * 10 >= 7 * hmin) unite(a, b);
                }
            }
            prev = c;
        }
    }
    // Horizontal extents wait until here because roots are final only after the row merge.
    for (int i = 0; i < kCells; i++) {
        g_left[i] = SHRT_MAX;
        g_right[i] = SHRT_MIN;
    }
    for (int i = 0; i < kCells; i++) {
        if (!g_occ[i]) continue;
        int root = find(i), c = i % kHudCellCols;
        if (c < g_left[root]) g_left[root] = (int16_t)c;
        if (c > g_right[root]) g_right[root] = (int16_t)c;
    }
    for (int i = 0; i < kCells; i++) {
        if (!g_occ[i]) {
            g_centre[i] = kHudCellEmpty;
            continue;
        }
        int root = find(i);
        // Columns 10 to 19 span 40 pixels with centre 60. A blob wider than 400 pixels gets centre
        // 320, which render_hud_shift_for_x leaves in place.
        int width = (g_right[root] - g_left[root]) * 4 + 4;
        g_centre[i] = width <= 400 ? (int16_t)((g_left[root] * 4 + g_right[root] * 4 + 4) >> 1) : 320;
    }
}

// Finds the first collected viewport that contains the box, with 4 pixels of slack on each side;
// shift is untouched when none does.
bool viewport_shift(int x0, int x1, int y0, int y1, int* shift) {
    for (int i = 0; i < g_vp_count; i++) {
        const HudViewport& v = g_vps[i];
        if (v.x0 - 4 <= x0 && x1 <= v.x1 + 4 && v.y0 - 4 <= y0 && y1 <= v.y1 + 4) {
            *shift = v.shift;
            return true;
        }
    }
    return false;
}
}  // namespace

void render_wide_margin_rule(int w, int h, float* left, float* right) {
    double ratio = h > 0 ? (double)w / (double)h : 0.0;
    // The threshold sits just above 4/3 so that near-4:3 sizes get no margin. For 1920 x 1080 the
    // scaled width is 853.3, giving a span of about -106.7 to 746.7. A height of zero counts as no
    // margin.
    if (ratio > 1.3343333333333331) {
        float s = (float)((ratio * 480.0 - 640.0) * 0.5);
        *left = -s;
        *right = 640.0f + s;
    } else {
        *left = 0.0f;
        *right = 640.0f;
    }
}

void render_wide_set_span(float left, float right) {
    g_wide_left = left;
    g_wide_right = right;
}
float render_wide_left() { return g_wide_left; }
float render_wide_right() { return g_wide_right; }

const HudSignature* render_hud_signatures(int* count) {
    // The choice is made on the first call, so a descriptor set later has no effect until the test
    // reset.
    if (!g_sigs_made) {
        g_sigs_made = true;
        if (game_desc && game_desc->hud_signatures && game_desc->hud_signature_count > 0) {
            g_sig_count = game_desc->hud_signature_count < kHudSignatureMax ? game_desc->hud_signature_count
                                                                            : kHudSignatureMax;
            std::memcpy(g_sigs, game_desc->hud_signatures, sizeof(HudSignature) * (size_t)g_sig_count);
        } else {
            g_sig_count = 4;
            std::memcpy(g_sigs, kBuiltinSignatures, sizeof kBuiltinSignatures);
        }
    }
    *count = g_sig_count;
    return g_sigs;
}

int* render_hud_hold() { return &g_hold; }

bool render_hud_screen_detect(const uint8_t* map, const HudSignature* sigs, int count, int* hold) {
    bool match = false;
    for (int i = 0; map && sigs && i < count && !match; i++) {
        // The map is 64 cells wide with two bytes per cell, high byte first: row 22, column 2 is
        // at byte 2820. Offsets past 8190 would leave the 8 KB map and are skipped.
        long off = ((long)sigs[i].row * 64 + sigs[i].column) * 2;
        if (off < 0 || off > 8190) continue;
        uint16_t w = (uint16_t)(map[off] << 8 | map[off + 1]);
        match = w == sigs[i].word;
    }
    if (match) {
        *hold = kHudHoldFrames;
        return true;
    }
    // Bridges brief gaps in detection: after a match sets the counter to 8, seven misses in a row
    // still report true and the eighth reports false.
    if (*hold <= 0) return false;
    *hold -= 1;
    return *hold > 0;
}

void render_hud_shift_setup(bool detected) {
    if (g_center_read < 0) g_center_read = env_flag("ENG_HUD_CENTER", ENV_NOT_ZERO) ? 1 : 0;
    // The shift is truncated to whole pixels, so a left margin of -106.7 gives 106. Zero here
    // turns off every later HUD step.
    if (!detected || g_center_read || !wide_hud || !(g_wide_left < 0.0f)) g_hud_shift = 0;
    else g_hud_shift = (int)-g_wide_left;
}

int render_hud_shift() { return g_hud_shift; }

int render_hud_shift_for_x(double x) {
    if (!g_hud_shift) return 0;
    // Positions from 260 to 380 stay centred; those further left move left and those further right
    // move right.
    if (x - 320.0 < -60.0) return -g_hud_shift;
    if (x - 320.0 > 60.0) return g_hud_shift;
    return 0;
}

void render_hud_collect_viewports(const RenderQuad* quads, int count, int hud_band, bool depth0_rule) {
    g_vp_count = 0;
    g_vp_band = hud_band;
    g_vp_depth0 = depth0_rule;
    if (!g_hud_shift || !quads) return;
    for (int i = 0; i < count && g_vp_count < kHudViewportMax; i++) {
        const RenderQuad& q = quads[i];
        // A clip range within 2 pixels of the full width counts as unclipped and is not a
        // viewport.
        if (!(q.clip_x0 > 2 || q.clip_x1 < 637)) continue;
        bool known = false;
        for (int j = 0; j < g_vp_count && !known; j++)
            known = g_vps[j].x0 == q.clip_x0 && g_vps[j].x1 == q.clip_x1 && g_vps[j].y0 == q.clip_y0 &&
                    g_vps[j].y1 == q.clip_y1;
        if (known) continue;
        // The window's centre picks its side, so a clip of 20 to 180 moves left. Once the table is
        // full, further windows are dropped.
        g_vps[g_vp_count++] = {q.clip_x0, q.clip_x1, q.clip_y0, q.clip_y1,
                               render_hud_shift_for_x((q.clip_x0 + q.clip_x1) / 2)};
    }
}

int render_hud_viewport_count() { return g_vp_count; }
const HudViewport* render_hud_viewport(int i) { return (i >= 0 && i < g_vp_count) ? &g_vps[i] : nullptr; }

int render_hud_quad_shift_cb(const RenderQuad* q) {
    if (!g_hud_shift || !q) return 0;
    // A narrowed clip window decides by its own centre, not the quad's, so everything drawn in
    // that window moves together.
    if (q->clip_x0 > 2 || q->clip_x1 < 637) return render_hud_shift_for_x((q->clip_x0 + q->clip_x1) / 2);
    if (q->nvtx <= 0) return 0;
    int x0, x1, y0, y1;
    render_quad_pixel_bounds(q, &x0, &x1, &y0, &y1);
    // Bits 21 to 23 of the sort key hold the band, so 0x600000 is band 3. A band setting of -1
    // matches none.
    const int band = (int)((q->zsort >> 21) & 7);
    const bool hud = (g_vp_band >= 0 && band == g_vp_band) || (g_vp_depth0 && (q->zsort & 0x1FFFFF) == 0);
    int s = 0;
    if (hud) {
        // HUD quads reaching more than 64 pixels outside the frame stay put.
        if (x0 < -64 || x1 > 704 || y0 < -64 || y1 > 544) return 0;
        // Content inside a collected viewport takes that window's shift, even where its own centre
        // would choose another side.
        if (viewport_shift(x0, x1, y0, y1, &s)) return s;
        return render_hud_shift_for_x((x0 + x1) / 2);
    }
    // Other quads move only when they are direct and lie within a collected viewport.
    if (q->direct && viewport_shift(x0, x1, y0, y1, &s)) return s;
    return 0;
}

void render_hud_find_blobs(const uint8_t* mask) {
    for (int r = 0; r < kHudCellRows; r++)
        for (int c = 0; c < kHudCellCols; c++) {
            uint8_t any = 0;
            for (int y = 0; y < 4; y++) {
                const uint8_t* row = mask + (size_t)(r * 4 + y) * 640 + c * 4;
                any |= row[0] | row[1] | row[2] | row[3];
            }
            g_occ[r * kHudCellCols + c] = any != 0;
        }
    blobs_from_occupancy();
}

void render_hud_find_blobs_rgba(const uint8_t* rgba) {
    for (int r = 0; r < kHudCellRows; r++)
        for (int c = 0; c < kHudCellCols; c++) {
            uint8_t any = 0;
            for (int y = 0; y < 4; y++) {
                const uint8_t* row = rgba + ((size_t)(r * 4 + y) * 640 + c * 4) * 4;
                // Alpha is the fourth byte of each pixel, so these are the alphas of the cell
                // row's four pixels.
                any |= row[3] | row[7] | row[11] | row[15];
            }
            g_occ[r * kHudCellCols + c] = any != 0;
        }
    blobs_from_occupancy();
}

int16_t render_hud_cell_centre(int col, int row) {
    if (col < 0 || col >= kHudCellCols || row < 0 || row >= kHudCellRows) return kHudCellEmpty;
    return g_centre[row * kHudCellCols + col];
}

int render_hud_split_runs(int r, HudRun* runs) {
    if (r < 0 || r >= kHudCellRows) return 0;
    const int16_t* cells = g_centre + r * kHudCellCols;
    int n = 0;
    int k = 0;
    while (k < kHudCellCols) {
        if (cells[k] == kHudCellEmpty) {
            k++;
            continue;
        }
        const int a = render_hud_shift_for_x(cells[k]);
        // A run may cross from one blob into another as long as the shift is the same; an empty
        // cell or a new shift ends it.
        int e = k + 1;
        while (e < kHudCellCols && cells[e] != kHudCellEmpty && render_hud_shift_for_x(cells[e]) == a) e++;
        // Only the screen position is shifted, not the texture range. Cells 10 to 19 with shift
        // -106 draw at x -66 to -26 from s 0.0625 to 0.125.
        runs[n++] = {4 * k + a, 4 * e + a, 4 * r, 4 * r + 4, (float)(4 * k) / 640.0f,
                     e == kHudCellCols ? 1.0f : (float)(4 * e) / 640.0f, (float)(4 * r) / 480.0f,
                     (float)(4 * r + 4) / 480.0f};
        k = e;
    }
    return n;
}

// Tests the quad against a strict full-screen shape and writes out only when the result is true.
bool render_widen_screen_quad(const RenderQuad* q, RenderQuad* out) {
    if (!game_desc || !game_desc->widen_screen_quads || !(g_wide_left <= -0.5f)) return false;
    if (g_wideq_read < 0) {
        g_wideq_read = env_flag("ENG_WIDE_SCREENQ", ENV_UNLESS_ZERO) ? 1 : 0;
    }
    if (!g_wideq_read) return false;
    if (q->nvtx != 4 || q->clip_x0 > 0 || q->clip_x1 < 639) return false;
    const int32_t z = q->vtx[0].z;
    if (z < 1) return false;
    int32_t mnx = q->vtx[0].sx, mxx = mnx, mny = q->vtx[0].sy, mxy = mny;
    for (int i = 0; i < 4; i++) {
        if (q->vtx[i].z != z) return false;
        if (q->vtx[i].sx < mnx) mnx = q->vtx[i].sx;
        if (q->vtx[i].sx > mxx) mxx = q->vtx[i].sx;
        if (q->vtx[i].sy < mny) mny = q->vtx[i].sy;
        if (q->vtx[i].sy > mxy) mxy = q->vtx[i].sy;
    }
    // Vertex positions are in sixteenths of a pixel, so the tolerance is one pixel. The 64-bit
    // arguments keep the difference from overflowing.
    auto near = [](int64_t a, int64_t b) { return a - b <= 16 && b - a <= 16; };
    // Every vertex must lie near a corner of the bounding box, which rejects rotated or skewed
    // quads.
    for (int i = 0; i < 4; i++) {
        if (!near(q->vtx[i].sx, mnx) && !near(q->vtx[i].sx, mxx)) return false;
        if (!near(q->vtx[i].sy, mny) && !near(q->vtx[i].sy, mxy)) return false;
    }
    // The box must reach from 0 to at least pixel 639 across (10224 / 16) and 479 down (7664 /
    // 16).
    if (mnx > 0 || mxx < 10224 || mny > 0 || mxy < 7664) return false;
    // Rounds outwards so no sliver of margin is left bare: a left span of -106.7 becomes -107
    // pixels, or -1712.
    const int32_t L = (int32_t)std::floor(g_wide_left) * 16;
    const int32_t R = (int32_t)std::ceil(g_wide_right) * 16;
    // An edge moves only if it lies at most 16 pixels outside the frame and short of the margin;
    // one already further out is kept.
    const bool left = mnx >= -256 && L < mnx;
    const bool right = mxx < 10497 && mxx < R;
    if (!left && !right) return false;
    std::memcpy(out, q, sizeof *out);
    auto move = [&](RenderVertex* v, int n) {
        for (int i = 0; i < n && i < kQuadMaxVerts; i++) {
            if (left && near(v[i].sx, mnx)) v[i].sx = L;
            else if (right && near(v[i].sx, mxx)) v[i].sx = R;
        }
    };
    move(out->vtx, out->nvtx);
    // The second vertex set gets the same edges, so both describe the same widened rectangle.
    if (out->gb_nvtx > 0) move(out->gb_vtx, out->gb_nvtx);
    return true;
}

void render_wide_reset_for_tests() {
    g_wide_left = 0.0f;
    g_wide_right = 640.0f;
    g_hud_shift = 0;
    g_sigs_made = false;
    g_sig_count = 0;
    g_hold = 0;
    g_center_read = -1;
    g_wideq_read = -1;
    g_vp_count = 0;
    g_vp_band = -1;
    g_vp_depth0 = false;
}
