#include "boards/mips/mb_trifill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "boards/mips/mb_3d_roms.h"
#include "boards/mips/mb_float.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_ram3d_word.h"
#include "platform/env.h"

namespace {

struct Filters {
    int read;
    int hide_on, hide;
    int only;  // -1 none
};
Filters g_f;

const Filters& filters() {
    if (g_f.read) return g_f;
    Filters f{};
    char n[64];
    f.only = -1;
    if (const char* t = env_text(mb_switch_name(n, sizeof n, "HIDEMODEL"))) {
        f.hide_on = 1;
        f.hide = (int)strtol(t, nullptr, 10);
    }
    if (const char* t = env_text(mb_switch_name(n, sizeof n, "ONLYMODEL"))) {
        long m = strtol(t, nullptr, 10);
        if (m >= 0) f.only = (int)m;
    }
    f.read = 1;
    g_f = f;
    return g_f;
}

bool finite6(const float* v) {
    for (int i = 0; i < 6; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

inline int32_t trunc_i32(float v) { return (int32_t)mb_sat_int(v, INT32_MIN, INT32_MAX); }

inline int bound(float edge, int hi) { return (int)mb_sat_int(std::ceil(edge - 0.5f), 0, hi); }

uint32_t seam_pixel(const MbFrameContext& fc, const MbPolyRecord& rec, uint32_t old, bool* write) {
    *write = true;
    if (fc.seam_test == 1) return rec.zkey & 0xFFFFFF;
    if (fc.seam_test == 2) return (((uint32_t)rec.entry << 12) & 0xFFF000) | ((rec.zkey >> 9) & 0xFFF);
    bool chosen = fc.seam_model >= 0 ? rec.model == fc.seam_model : (rec.blend || rec.translucent);
    if (fc.seam_test != 3 || !chosen) {
        *write = false;
        return old;
    }
    if (old == 0x00FF00FFu) return 0x202020;
    uint32_t b = old & 0xFF;
    uint32_t g = b >= 224 ? 255 : b + 32;
    return g << 16 | g << 8 | g;
}

}  // namespace

void mb_trifill_reset_switches_for_test() { g_f.read = 0; }

void mb_raster_triangle(MbRenderer* r, const MbPolyRecord& rec, const float* a, const float* b, const float* c) {
    const Filters& flt = filters();
    if (flt.hide_on && rec.model == flt.hide) return;
    if (flt.only >= 0 && rec.model != flt.only) return;
    // A vertex that is not finite would make every bound below meaningless.
    if (!finite6(a) || !finite6(b) || !finite6(c)) return;
    const float *T = a, *M = b, *B = c;
    if (M[1] < T[1]) std::swap(T, M);
    if (B[1] < M[1]) std::swap(M, B);
    if (M[1] < T[1]) std::swap(T, M);
    const float dx = B[0] - T[0], dy = B[1] - T[1];
    const float mx = M[0] - T[0], my = M[1] - T[1];
    const float area = mx * dy - dx * my;
    if (area == 0 || !std::isfinite(area)) return;
    float ddx[4], ddy[4];
    for (int i = 0; i < 4; i++) {
        float A = B[2 + i] - T[2 + i], C = M[2 + i] - T[2 + i];
        ddy[i] = (mx * A - dx * C) / area;
        ddx[i] = (dy * C - my * A) / area;
    }
    const MbFrameContext& fc = r->fc;
    const Mb3dRoms& roms = mb_3d_roms();
    const int row0 = bound(T[1], MB_PIC_H), row1 = bound(B[1], MB_PIC_H);
    const int vpw = 2 * rec.vp_x, vph = 2 * rec.vp_y;
    const int x_shift = 320 + rec.off_x - rec.vp_x, y_shift = 240 - rec.vp_y - rec.off_y;
    const int col_lo = std::max(0, -x_shift), col_hi = std::min(vpw, MB_PIC_W - x_shift);
    const bool depth = fc.depth_on && !fc.seam_test;
    const uint32_t own = ((uint32_t)rec.entry & 0x3FFF) + 1, band = rec.zkey >> 21;
    const bool fog = fc.fog_on && rec.fog;
    const bool texture_ok = roms.texels != nullptr;
    const int cm = rec.cmode;
    const uint32_t pal_base = (uint32_t)rec.colour;
    for (int row = row0; row < row1; row++) {
        const int Y = row + y_shift;
        if (row >= vph || Y < 0 || Y >= MB_PIC_H) continue;
        const float w = (float)row + 0.5f;
        const float xa = dx * (w - T[1]) / dy + T[0];
        float xb;
        if (M[1] > w) xb = M[1] == T[1] ? M[0] : mx * (w - T[1]) / my + T[0];
        else xb = B[1] == M[1] ? M[0] : M[0] + (B[0] - M[0]) * (w - M[1]) / (B[1] - M[1]);
        const int c0 = bound(std::min(xa, xb), MB_PIC_W), c1 = bound(std::max(xa, xb), MB_PIC_W);
        float at[4];
        for (int i = 0; i < 4; i++) at[i] = T[2 + i] + ((float)c0 + 0.5f - T[0]) * ddx[i] + (w - T[1]) * ddy[i];
        uint32_t* pic = fc.picture + Y * MB_PIC_W;
        uint8_t* lmap = r->layer_map + Y * MB_PIC_W;
        for (int col = c0; col < c1; col++, at[0] += ddx[0], at[1] += ddx[1], at[2] += ddx[2], at[3] += ddx[3]) {
            if (col < col_lo || col >= col_hi) continue;
            const float q = at[0];
            if (!(q > 0)) continue;
            const float z = 1.0f / q;
            if (!std::isfinite(z)) continue;
            const int32_t u = trunc_i32(z * at[1]), v = trunc_i32(z * at[2]);
            if (rec.stencil) {
                uint32_t idx = (((uint32_t)v << 6) | ((uint32_t)u >> 4)) & 0x1FFFF;
                if (!((mb_ram3d_word(fc.ram3d_c, idx) >> (15 - (u & 15))) & 1)) continue;
            }
            const int X = col + x_shift;
            const int i = Y * MB_PIC_W + X;
            if (fc.seam_test) {
                bool write;
                uint32_t p = seam_pixel(fc, rec, pic[X], &write);
                if (write) pic[X] = p;
                continue;
            }
            if (depth) {
                if (fc.depth_pass) {
                    if (q > r->nearest[i]) {
                        r->nearest[i] = q;
                        r->owner[i] = (uint16_t)own;
                        r->band[i] = (uint8_t)band;
                    }
                    continue;
                }
                if (r->owner[i] != 0 && r->band[i] == band && r->owner[i] != own && q < r->nearest[i] * fc.tolerance)
                    continue;
            }
            uint32_t texel = 0;
            if (texture_ok) {
                const uint32_t trow = (uint32_t)(v + rec.tbase);
                const uint32_t e = (((uint32_t)u >> 4) & 0xFF) | ((trow << 4) & 0x1FFF00);
                const uint32_t at_bits = roms.attributes[e];
                const uint32_t ry = (at_bits & 1) ? ~trow : trow;
                const uint32_t cx = (at_bits & 2) ? ~(uint32_t)u & 0xFFFF : (uint32_t)u & 0xFFFF;
                const uint32_t tx = ((at_bits & 4) ? ry : cx) & 0xF, ty = ((at_bits & 4) ? cx : ry) & 0xF;
                texel = roms.texels[(roms.tile_map[e] + ty * 16 + tx) & (MB_TEXEL_BYTES - 1)];
            }
            uint32_t index;
            if (cm & 4) index = pal_base + 236 + ((cm & 8) ? 16 : 0) + ((texel >> (2 * (3 - (cm & 3)))) & 3);
            else if (cm & 2) index = pal_base + 224 + ((cm & 8) ? 16 : 0) + ((texel >> ((cm & 1) ? 0 : 4)) & 15);
            else index = pal_base + texel;
            const uint32_t colour = fc.palette[(uint16_t)index & 0x7FFF];
            int32_t ch[3] = {(int32_t)(colour >> 16) & 0xFF, (int32_t)(colour >> 8) & 0xFF, (int32_t)colour & 0xFF};
            const int32_t s = (int32_t)mb_sat_int(z * at[3], 0, 63);
            for (int k = 0; k < 3; k++) ch[k] = ch[k] * s >> 6;
            if (fog) {
                const int32_t f = fc.fog_table[mb_sat_int(z * 64.0f, 0, MB_FOG_SLOTS - 1)];
                if (f)
                    for (int k = 0; k < 3; k++) ch[k] = ((256 - f) * ch[k] + f * fc.fog_c[k]) >> 8;
            }
            if (fc.gain_on)
                for (int k = 0; k < 3; k++) ch[k] = ch[k] * fc.gain[k] >> 8;
            if (fc.fade_on)
                for (int k = 0; k < 3; k++) ch[k] = (ch[k] * (255 - fc.fade) + (fc.fade + 1) * fc.fade_c[k]) >> 8;
            const uint32_t old = pic[X];
            const int32_t o[3] = {(int32_t)(old >> 16) & 0xFF, (int32_t)(old >> 8) & 0xFF, (int32_t)old & 0xFF};
            if (fc.alpha == 0 || (!rec.translucent && texel != (uint32_t)fc.alpha_pen)) {
                if (rec.blend)
                    for (int k = 0; k < 3; k++) ch[k] = (ch[k] + o[k]) >> 1;
            } else {
                for (int k = 0; k < 3; k++) ch[k] = (ch[k] * (255 - fc.alpha) + (fc.alpha + 1) * o[k]) >> 8;
            }
            pic[X] = (uint32_t)ch[0] << 16 | (uint32_t)ch[1] << 8 | (uint32_t)ch[2];
            lmap[X] = (uint8_t)((lmap[X] & 0xFE) | rec.layer);
        }
    }
}

void mb_raster_fan(MbRenderer* r, const MbPolyRecord& rec) {
    int n = std::min(rec.nverts, 8);
    for (int j = 2; j < n; j++) mb_raster_triangle(r, rec, rec.verts[0], rec.verts[j - 1], rec.verts[j]);
}
