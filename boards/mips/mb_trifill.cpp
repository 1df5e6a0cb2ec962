#include "boards/mips/mb_trifill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_3d_roms.h"
#include "boards/mips/mb_float.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_ram3d_word.h"
#include "boards/mips/mb_tri_setup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define MB_TRIFILL_SSE2 1
#else
#define MB_TRIFILL_SSE2 0
#endif

namespace {

struct Filters {
    int read;
    int hide_on, hide;
    int only;  // -1 none
};
Filters g_f;
int g_scalar_only;  // test aid: the scalar spans even where SSE2 is there

const Filters& filters() {
    if (!g_f.read) {
        const MbRenderSwitches& sw = mb_render_switches();
        mb_trifill_use_switches(sw.hidemodel_set, sw.hidemodel, sw.onlymodel);
    }
    return g_f;
}

bool finite6(const float* v) {
#if MB_TRIFILL_SSE2
    // Not finite: all exponent bits set.
    const __m128i e = _mm_set1_epi32(0x7F800000);
    const __m128i lo = _mm_loadu_si128((const __m128i*)v), hi = _mm_loadl_epi64((const __m128i*)(v + 4));
    return !_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(lo, e), e), _mm_cmpeq_epi32(_mm_and_si128(hi, e), e)));
#else
    for (int i = 0; i < 6; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
#endif
}

// The per-pixel conversions, with the results of mb_sat_int: values well inside the range
// take one compare, the rest (and NaN, which fails it) the general helper.
inline int32_t trunc_i32(float v) {
    if (std::fabs(v) < 2147483648.0f) return (int32_t)v;
    return (int32_t)mb_sat_int(v, INT32_MIN, INT32_MAX);
}
// Shade 0..63: max and min in this order send NaN to 0, as mb_sat_int does.
inline uint32_t shade_of(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 63.0f ? v : 63.0f;
    return (uint32_t)(int32_t)v;
}

// ceil(edge - 0.5) clamped to 0..hi (hi well inside int), as mb_sat_int gives it; the
// truncation and one compare stand in for ceil, a library-like sequence without SSE4.1.
inline int bound(float edge, int hi) {
    const float x = edge - 0.5f;
    if (!(x > 0)) return 0;  // NaN too
    if (x >= (float)hi) return hi;
    const int i = (int)x;
    return (float)i < x ? i + 1 : i;
}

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

// The texel at column u of texture row trow: 256 tiles across; the tile's attributes flip
// its rows or columns or swap them. Neighbouring pixels mostly share a tile-map entry, so
// the entry's two reads (dependent, and far apart in memory) are kept for the next pixel.
struct TileCache {
    uint32_t e = ~0u, at_bits = 0, base = 0;
};
inline uint32_t texel_offset(const uint32_t* tile_map, const uint8_t* attributes, TileCache& tc, int32_t u,
                             uint32_t trow) {
    const uint32_t e = (((uint32_t)u >> 4) & 0xFF) | ((trow << 4) & 0x1FFF00);
    if (e != tc.e) {
        tc.e = e;
        tc.at_bits = attributes[e];
        tc.base = tile_map[e];
    }
    const uint32_t at_bits = tc.at_bits;
    const uint32_t ry = (at_bits & 1) ? ~trow : trow;
    const uint32_t cx = (at_bits & 2) ? ~(uint32_t)u : (uint32_t)u;
    const uint32_t tx = ((at_bits & 4) ? ry : cx) & 0xF, ty = ((at_bits & 4) ? cx : ry) & 0xF;
    return (tc.base + ty * 16 + tx) & (MB_TEXEL_BYTES - 1);
}
inline uint32_t texel_at(const uint8_t* texels, const uint32_t* tile_map, const uint8_t* attributes, TileCache& tc,
                         int32_t u, uint32_t trow) {
    return texels[texel_offset(tile_map, attributes, tc, u, trow)];
}

// The common case in a loop of its own: no stencil, fog, gain, fade, alpha, blend or seam
// test, textures loaded. Its invariants are then few enough to stay in registers; the
// arithmetic is the general loop's, step for step.
struct PlainSpan {
    const uint8_t* texels;
    const uint32_t* tile_map;
    const uint8_t* attributes;
    const uint32_t* tile_words;
    const uint32_t* palette;
    uint32_t tex_shift, pal_base, tbase;
    uint8_t layer;
    const float* nearest;
    const uint16_t* owner;
    const uint8_t* bands;
    uint16_t own;
    uint8_t band;
    float tol;
};

// Out of line, so that its few invariants stay in registers instead of the caller's spills.
template <int TM, bool DEPTH>
__attribute__((noinline)) void plain_span(const PlainSpan& c, uint32_t* pic, uint8_t* lmap, int i_row, int col,
                                          int col_lo, int cend, int x_shift, float aq, float au, float av, float as,
                                          float dq, float du, float dv, float ds) {
    constexpr uint32_t mask = TM == 2 ? 3 : TM == 1 ? 15 : 0xFF;
    const uint8_t* const texels = c.texels;
    const uint32_t* const tile_map = c.tile_map;
    const uint8_t* const attributes = c.attributes;
    const uint32_t* const pal = c.palette + c.pal_base;  // the caller checked it does not wrap
    const uint32_t tex_shift = TM == 0 ? 0 : c.tex_shift, tbase = c.tbase;
    const uint8_t layer = c.layer;
    TileCache tc;
    // The columns left of the viewport only step the values, as the loop below would.
    for (; col < cend && col < col_lo; col++) aq += dq, au += du, av += dv, as += ds;
    // Two passes over up to 64 pixels: the first finds each pixel's texel address and
    // shade, the second reads texel and palette entry and writes. Short second-pass
    // iterations let many of those dependent reads be in flight at once.
    constexpr int kBatch = 64;
    uint32_t at[kBatch], shade[kBatch];
    int xs[kBatch];
    while (col < cend) {
        const int stop = std::min(cend, col + kBatch);
        int n = 0;
        for (; col < stop; col++, aq += dq, au += du, av += dv, as += ds) {
            const float q = aq;
            if (!(q > 0)) continue;
            const int X = col + x_shift;
            if (DEPTH) {  // before the division: a hidden pixel needs none
                const int i = i_row + X;
                if (c.owner[i] != 0 && c.bands[i] == c.band && c.owner[i] != c.own && q < c.nearest[i] * c.tol)
                    continue;
            }
            const float z = 1.0f / q;
            if (!std::isfinite(z)) continue;
            const int32_t u = trunc_i32(z * au), v = trunc_i32(z * av);
            at[n] = texel_offset(tile_map, attributes, tc, u, (uint32_t)v + tbase);
            shade[n] = shade_of(z * as);
            xs[n] = X;
            n++;
        }
        for (int k = 0; k < n; k++) {
            const uint32_t colour = pal[(texels[at[k]] >> tex_shift) & mask];
            const uint32_t s = shade[k];
            const uint32_t cr = ((colour >> 16) & 0xFF) * s >> 6, cg = ((colour >> 8) & 0xFF) * s >> 6,
                           cb = (colour & 0xFF) * s >> 6;
            const int X = xs[k];
            pic[X] = cr << 16 | cg << 8 | cb;
            lmap[X] = (uint8_t)((lmap[X] & 0xFE) | layer);
        }
    }
}


#if MB_TRIFILL_SSE2
// trunc_i32 on four lanes where only the low 31 bits are used: the conversion gives
// 0x80000000 out of range and for NaN, which there agrees with INT32_MIN and 0; the top
// end flips to INT32_MAX.
inline __m128i trunc4_low(__m128 x) {
    return _mm_xor_si128(_mm_cvttps_epi32(x), _mm_castps_si128(_mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f))));
}
// shade_of on four lanes: maxps and minps return their second operand unless the compare
// holds, which is the scalar selects' order (NaN gives 0).
inline __m128i shade4(__m128 x) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(63.0f)));
}
inline __m128i gather4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)a), _mm_cvtsi32_si128((int)b));
    const __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)c), _mm_cvtsi32_si128((int)d));
    return _mm_unpacklo_epi64(ab, cd);
}
inline uint32_t load_u32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Four neighbouring pixels of a span, ready for their texel reads: texel offsets, shades,
// the picture index of the first and which of the four are drawn.
struct alignas(16) Group {
    uint32_t off[4];
    int32_t shade[4];
    int32_t at, bits;
};
constexpr int kGroups = 512;

// The first half of plain_span four pixels at a time: every lane runs the scalar loop's
// operations on the same values (the attributes still step one pixel after the other:
// (q, u, v, s) in one register, one add a pixel), so the results are the same bit for bit.
// Appends the span's groups; returns the new count.
// The triangle's values spread over four lanes once.
struct TriLanes {
    __m128i tbase, own, band;
    __m128 tol, d;
};

template <bool DEPTH>
inline int span_groups(const PlainSpan& c, const TriLanes& L, Group* g, int ng, int i_row, int col, int col_lo,
                       int cend, int x_shift, __m128 a) {
    const __m128 d = L.d;
    for (; col < cend && col < col_lo; col++) a = _mm_add_ps(a, d);
    const int n = cend - col;
    if (n <= 0) return ng;
    const int i0 = i_row + col + x_shift;
    const uint32_t* const tile_words = c.tile_words;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), inf = _mm_set1_ps(INFINITY);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i i15 = _mm_set1_epi32(15), zi = _mm_setzero_si128();
    for (int k = 0; k < n; k += 4) {
        const __m128 a0 = a, a1 = _mm_add_ps(a0, d), a2 = _mm_add_ps(a1, d), a3 = _mm_add_ps(a2, d);
        a = _mm_add_ps(a3, d);
        const __m128 t0 = _mm_unpacklo_ps(a0, a1), t1 = _mm_unpacklo_ps(a2, a3);  // q0 q1 u0 u1, q2 q3 u2 u3
        const __m128 t2 = _mm_unpackhi_ps(a0, a1), t3 = _mm_unpackhi_ps(a2, a3);  // v0 v1 s0 s1, v2 v3 s2 s3
        const __m128 Q = _mm_movelh_ps(t0, t1), U = _mm_movehl_ps(t1, t0);
        const __m128 V = _mm_movelh_ps(t2, t3), S = _mm_movehl_ps(t3, t2);
        const int left = n - k, i = i0 + k;
        // The lanes inside the span, without a branch.
        __m128 m = _mm_and_ps(_mm_cmpgt_ps(Q, zero), _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(left), lane)));
        if (DEPTH) {
            __m128 near4;
            __m128i own4, band4;
            if (left >= 4) {
                near4 = _mm_loadu_ps(c.nearest + i);
                own4 = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(c.owner + i)), zi);
                band4 = _mm_cvtsi32_si128((int)load_u32(c.bands + i));
            } else {
                alignas(16) float nb[4] = {};
                alignas(16) uint16_t ob[8] = {};
                uint8_t bb[4] = {};
                for (int j = 0; j < left; j++) nb[j] = c.nearest[i + j], ob[j] = c.owner[i + j], bb[j] = c.bands[i + j];
                near4 = _mm_load_ps(nb);
                own4 = _mm_unpacklo_epi16(_mm_load_si128((const __m128i*)ob), zi);
                band4 = _mm_cvtsi32_si128((int)load_u32(bb));
            }
            band4 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(band4, zi), zi);
            const __m128i other = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi32(own4, zi), _mm_cmpeq_epi32(own4, L.own)),
                                                   _mm_cmpeq_epi32(band4, L.band));
            const __m128 behind = _mm_cmplt_ps(Q, _mm_mul_ps(near4, L.tol));
            m = _mm_andnot_ps(_mm_and_ps(_mm_castsi128_ps(other), behind), m);
        }
        if (DEPTH && !_mm_movemask_ps(m)) continue;  // hidden: no division
        // Lanes already out divide 1 by 1.
        const __m128 z = _mm_div_ps(one, _mm_or_ps(_mm_and_ps(m, Q), _mm_andnot_ps(m, one)));
        m = _mm_and_ps(m, _mm_cmplt_ps(_mm_and_ps(z, abs_mask), inf));
        const int bits = _mm_movemask_ps(m);
        if (!bits) continue;
        // Only bits 0..16 of u and v reach the texel, and there NaN's 0x80000000 equals 0.
        const __m128i u = trunc4_low(_mm_mul_ps(z, U)), trow = _mm_add_epi32(trunc4_low(_mm_mul_ps(z, V)), L.tbase);
        const __m128i e = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 4), _mm_set1_epi32(0xFF)),
                                       _mm_and_si128(_mm_slli_epi32(trow, 4), _mm_set1_epi32(0x1FFF00)));
        alignas(16) uint32_t ev[4];
        _mm_store_si128((__m128i*)ev, e);
        // Tile offset and attributes in one word: the offset is a multiple of 256 and the
        // texel's place in the tile below 256, so OR adds them.
        const __m128i at = gather4(tile_words[ev[0]], tile_words[ev[1]], tile_words[ev[2]], tile_words[ev[3]]);
        // Attribute bits 0, 1, 2 spread over their lanes; the swap exchanges via xor.
        const __m128i ry = _mm_xor_si128(trow, _mm_srai_epi32(_mm_slli_epi32(at, 31), 31));
        const __m128i cx = _mm_xor_si128(u, _mm_srai_epi32(_mm_slli_epi32(at, 30), 31));
        const __m128i swap = _mm_and_si128(_mm_xor_si128(ry, cx), _mm_srai_epi32(_mm_slli_epi32(at, 29), 31));
        const __m128i tx = _mm_and_si128(_mm_xor_si128(cx, swap), i15);
        const __m128i ty = _mm_and_si128(_mm_xor_si128(ry, swap), i15);
        Group& G = g[ng++];
        _mm_store_si128((__m128i*)G.off, _mm_or_si128(_mm_and_si128(at, _mm_set1_epi32((int)(MB_TEXEL_BYTES - 256))),
                                                      _mm_or_si128(_mm_slli_epi32(ty, 4), tx)));
        _mm_store_si128((__m128i*)G.shade, shade4(_mm_mul_ps(z, S)));
        G.at = i;
        G.bits = bits;
    }
    return ng;
}

// Dword and byte masks of the lanes a group's bits name.
struct LaneMasks {
    alignas(16) uint32_t m[16][4];
    uint32_t b[16];
};
constexpr LaneMasks lane_masks() {
    LaneMasks t{};
    for (int k = 0; k < 16; k++)
        for (int j = 0; j < 4; j++) {
            t.m[k][j] = (k >> j & 1) ? ~0u : 0u;
            t.b[k] |= (k >> j & 1) ? 0xFFu << (8 * j) : 0u;
        }
    return t;
}
constexpr LaneMasks kLaneMasks = lane_masks();

// The second half: texels through the palette, shade, and the writes. The groups' texel
// reads do not wait on one another, so many are in flight at once.
template <int TM>
__attribute__((noinline)) void write_groups(const PlainSpan& c, const Group* g, int ng, uint32_t* picture,
                                            uint8_t* layer_map) {
    constexpr uint32_t mask = TM == 2 ? 3 : TM == 1 ? 15 : 0xFF;
    const uint8_t* const texels = c.texels;
    const uint32_t* const pal = c.palette + c.pal_base;  // the caller checked it does not wrap
    const uint32_t sh = TM == 0 ? 0 : c.tex_shift;
    const uint8_t layer = c.layer;
    const uint32_t layer4 = layer * 0x01010101u;
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF), zi = _mm_setzero_si128();
    for (int k = 0; k < ng; k++) {
        const Group& G = g[k];
        const __m128i colour = _mm_and_si128(gather4(pal[(texels[G.off[0]] >> sh) & mask], pal[(texels[G.off[1]] >> sh) & mask],
                                                     pal[(texels[G.off[2]] >> sh) & mask], pal[(texels[G.off[3]] >> sh) & mask]),
                                             rgb);
        // Channels times shade in 16-bit lanes (at most 255 * 63), each pixel's shade
        // spread over its four bytes.
        const __m128i s = _mm_load_si128((const __m128i*)G.shade);
        __m128i s16 = _mm_packs_epi32(s, s);
        s16 = _mm_unpacklo_epi16(s16, s16);
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(colour, zi), _mm_unpacklo_epi32(s16, s16)), 6);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(colour, zi), _mm_unpackhi_epi32(s16, s16)), 6);
        const __m128i out = _mm_packus_epi16(lo, hi);
        uint32_t* const p = picture + G.at;
        uint8_t* const lm = layer_map + G.at;
        if (G.bits == 0xF) {
            _mm_storeu_si128((__m128i*)p, out);
            const uint32_t lw = (load_u32(lm) & 0xFEFEFEFEu) | layer4;
            memcpy(lm, &lw, 4);
        } else if (G.at <= MB_PIXELS - 4) {
            // Lanes not drawn write back what they read: no branch on which ones.
            const __m128i m = _mm_load_si128((const __m128i*)kLaneMasks.m[G.bits]);
            const __m128i old = _mm_loadu_si128((const __m128i*)p);
            _mm_storeu_si128((__m128i*)p, _mm_or_si128(_mm_and_si128(m, out), _mm_andnot_si128(m, old)));
            const uint32_t lo = load_u32(lm), lw = lo ^ ((lo ^ ((lo & 0xFEFEFEFEu) | layer4)) & kLaneMasks.b[G.bits]);
            memcpy(lm, &lw, 4);
        } else {
            alignas(16) uint32_t pv[4];
            _mm_store_si128((__m128i*)pv, out);
            for (int j = 0; j < 4; j++)
                if (G.bits >> j & 1) {
                    p[j] = pv[j];
                    lm[j] = (uint8_t)((lm[j] & 0xFE) | layer);
                }
        }
    }
}

inline void flush_groups(const PlainSpan& c, int tex_mode, const Group* g, int ng, uint32_t* picture,
                         uint8_t* layer_map) {
    if (tex_mode == 0) write_groups<0>(c, g, ng, picture, layer_map);
    else if (tex_mode == 1) write_groups<1>(c, g, ng, picture, layer_map);
    else write_groups<2>(c, g, ng, picture, layer_map);
}

// bound on four lanes: NaN and x <= 0 go to 0 before the conversion, x >= hi to hi.
inline __m128i bound4(__m128 edge, float hi) {
    const __m128 x = _mm_sub_ps(edge, _mm_set1_ps(0.5f));
    const __m128 xs = _mm_min_ps(_mm_and_ps(x, _mm_cmpgt_ps(x, _mm_setzero_ps())), _mm_set1_ps(hi));
    const __m128i i = _mm_cvttps_epi32(xs);
    return _mm_sub_epi32(i, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(i), xs)));
}

// What the rows of one triangle need: its sorted vertices, edges and gradients, and the
// rows and columns inside the viewport and the picture.
struct TriRows {
    const float *T, *M, *B;
    float dx, dy, mx, my;
    const float *ddx, *ddy;
    int r_lo, r_hi, y_shift, x_shift, col_lo, col_hi;
};

// A triangle's rows four at a time: edges, bounds and the first column's values in lanes,
// each lane the scalar row start's expressions; then span (picture index of the row,
// first column, end column, values there) for each row.
template <class Pre, class Span>
inline void rows4(const TriRows& t, Pre&& pre, Span&& span) {
    const float *T = t.T, *M = t.M, *B = t.B;
    const __m128 Tx = _mm_set1_ps(T[0]), Ty = _mm_set1_ps(T[1]), Mx = _mm_set1_ps(M[0]), My = _mm_set1_ps(M[1]);
    const __m128 DX = _mm_set1_ps(t.dx), DY = _mm_set1_ps(t.dy), MX = _mm_set1_ps(t.mx), MY = _mm_set1_ps(t.my);
    const __m128 BMX = _mm_set1_ps(B[0] - M[0]), BMY = _mm_set1_ps(B[1] - M[1]), half = _mm_set1_ps(0.5f);
    const bool flat_top = M[1] == T[1], flat_bottom = B[1] == M[1];
    const __m128 Tv = _mm_loadu_ps(T + 2), DDX = _mm_loadu_ps(t.ddx), DDY = _mm_loadu_ps(t.ddy);
    for (int row = t.r_lo; row < t.r_hi; row += 4) {
        const __m128 w = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(row), _mm_setr_epi32(0, 1, 2, 3))), half);
        const __m128 xa = _mm_add_ps(_mm_div_ps(_mm_mul_ps(DX, _mm_sub_ps(w, Ty)), DY), Tx);
        const __m128 xu = flat_top ? Mx : _mm_add_ps(_mm_div_ps(_mm_mul_ps(MX, _mm_sub_ps(w, Ty)), MY), Tx);
        const __m128 xd = flat_bottom ? Mx : _mm_add_ps(Mx, _mm_div_ps(_mm_mul_ps(BMX, _mm_sub_ps(w, My)), BMY));
        const __m128 up = _mm_cmpgt_ps(My, w);
        const __m128 xb = _mm_or_ps(_mm_and_ps(up, xu), _mm_andnot_ps(up, xd));
        // std::min (xa, xb) is xb < xa ? xb : xa, which is minps (xb, xa); the same for max.
        const __m128i c0 = bound4(_mm_min_ps(xb, xa), (float)MB_PIC_W), c1 = bound4(_mm_max_ps(xb, xa), (float)MB_PIC_W);
        alignas(16) int32_t c0v[4], c1v[4];
        alignas(16) float fx[4], fy[4];
        _mm_store_si128((__m128i*)c0v, c0);
        _mm_store_si128((__m128i*)c1v, c1);
        _mm_store_ps(fx, _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(c0), half), Tx));
        _mm_store_ps(fy, _mm_sub_ps(w, Ty));
        const int rows = std::min(4, t.r_hi - row);
        // The four spans' first and last pixels, announced before any is drawn.
        for (int j = 0; j < rows; j++) {
            const int first = std::max(c0v[j], t.col_lo), end = std::min(c1v[j], t.col_hi);
            if (first < end) pre((row + j + t.y_shift) * MB_PIC_W + t.x_shift, first, end - 1);
        }
        for (int j = 0; j < rows; j++) {
            const __m128 a = _mm_add_ps(_mm_add_ps(Tv, _mm_mul_ps(_mm_set1_ps(fx[j]), DDX)), _mm_mul_ps(_mm_set1_ps(fy[j]), DDY));
            span((row + j + t.y_shift) * MB_PIC_W, c0v[j], std::min(c1v[j], t.col_hi), a);
        }
    }
}

template <bool DEPTH>
__attribute__((noinline)) void plain_rows4(const PlainSpan& ps, int tex_mode, const TriRows& t, uint32_t* picture, uint8_t* layer_map) {
    const TriLanes L{_mm_set1_epi32((int)ps.tbase), _mm_set1_epi32(ps.own), _mm_set1_epi32(ps.band),
                     _mm_set1_ps(ps.tol), _mm_loadu_ps(t.ddx)};
    Group groups[kGroups];
    int ng = 0;
    auto pre = [&](int i, int first, int last) {
        __builtin_prefetch(picture + i + first, 1);
        __builtin_prefetch(picture + i + last, 1);
        __builtin_prefetch(layer_map + i + first, 1);
        __builtin_prefetch(layer_map + i + last, 1);
        if (DEPTH) {
            __builtin_prefetch(ps.nearest + i + first);
            __builtin_prefetch(ps.nearest + i + last);
            __builtin_prefetch(ps.owner + i + first);
            __builtin_prefetch(ps.bands + i + first);
        }
    };
    rows4(t, pre, [&](int ir, int c0, int cend, __m128 a) {
        if (ng > kGroups - (MB_PIC_W / 4 + 1)) {
            flush_groups(ps, tex_mode, groups, ng, picture, layer_map);
            ng = 0;
        }
        ng = span_groups<DEPTH>(ps, L, groups, ng, ir, c0, t.col_lo, cend, t.x_shift, a);
    });
    flush_groups(ps, tex_mode, groups, ng, picture, layer_map);
}

// The depth pre-pass four pixels at a time: q alone steps, one add a pixel as in the
// scalar loop; a lane is kept where q is positive, 1/q finite and q nearer.
void prepass_rows4(const TriRows& t, float* nearest, uint16_t* owner, uint8_t* bands, uint16_t own, uint8_t band) {
    const float dq = t.ddx[0];
    const __m128 zero = _mm_setzero_ps(), tiny = _mm_set1_ps(1e-38f), inf = _mm_set1_ps(INFINITY);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3), own8 = _mm_set1_epi16((short)own);
    auto pre = [&](int i, int first, int last) {
        __builtin_prefetch(nearest + i + first, 1);
        __builtin_prefetch(nearest + i + last, 1);
        __builtin_prefetch(owner + i + first, 1);
        __builtin_prefetch(bands + i + first, 1);
    };
    rows4(t, pre, [&](int ir, int col, int cend, __m128 a) {
        float q = _mm_cvtss_f32(a);
        for (; col < cend && col < t.col_lo; col++) q += dq;
        const int n = cend - col;
        const int i0 = ir + col + t.x_shift;
        for (int k = 0; k < n; k += 4) {
            const float q0 = q, q1 = q0 + dq, q2 = q1 + dq, q3 = q2 + dq;
            q = q3 + dq;
            const __m128 Q = _mm_setr_ps(q0, q1, q2, q3);
            const int left = n - k, i = i0 + k;
            __m128 m = _mm_cmpgt_ps(Q, zero);
            if (left < 4) m = _mm_and_ps(m, _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(left), lane)));
            // 1/q is finite for every q from 1e-38 up: only tinier ones need the division.
            const __m128 small = _mm_and_ps(m, _mm_cmplt_ps(Q, tiny));
            if (_mm_movemask_ps(small)) {
                const __m128 z = _mm_div_ps(_mm_set1_ps(1.0f), _mm_or_ps(_mm_and_ps(m, Q), _mm_andnot_ps(m, _mm_set1_ps(1.0f))));
                m = _mm_andnot_ps(_mm_andnot_ps(_mm_cmplt_ps(z, inf), small), m);
            }
            if (left >= 4) {
                const __m128 old = _mm_loadu_ps(nearest + i);
                m = _mm_and_ps(m, _mm_cmpgt_ps(Q, old));
                if (!_mm_movemask_ps(m)) continue;
                _mm_storeu_ps(nearest + i, _mm_or_ps(_mm_and_ps(m, Q), _mm_andnot_ps(m, old)));
                const __m128i m16 = _mm_packs_epi32(_mm_castps_si128(m), _mm_castps_si128(m));
                const __m128i o = _mm_loadl_epi64((const __m128i*)(owner + i));
                _mm_storel_epi64((__m128i*)(owner + i), _mm_or_si128(_mm_and_si128(m16, own8), _mm_andnot_si128(m16, o)));
                const uint32_t m8 = (uint32_t)_mm_cvtsi128_si32(_mm_packs_epi16(m16, m16));
                const uint32_t bw = (load_u32(bands + i) & ~m8) | ((uint32_t)band * 0x01010101u & m8);
                memcpy(bands + i, &bw, 4);
            } else {
                alignas(16) float qv[4];
                _mm_store_ps(qv, Q);
                const int bits = _mm_movemask_ps(m);
                for (int j = 0; j < left; j++)
                    if ((bits >> j & 1) && qv[j] > nearest[i + j]) {
                        nearest[i + j] = qv[j];
                        owner[i + j] = own;
                        bands[i + j] = band;
                    }
            }
        }
    });
}
#endif

}  // namespace

void mb_trifill_scalar_for_test(int on) { g_scalar_only = on; }

void mb_trifill_reset_switches_for_test() { g_f.read = 0; }

void mb_trifill_use_switches(int hidemodel_set, int hidemodel, int onlymodel) {
    g_f.hide_on = hidemodel_set;
    g_f.hide = hidemodel;
    g_f.only = onlymodel >= 0 ? onlymodel : -1;
    g_f.read = 1;
}

void mb_raster_triangle(MbRenderer* r, const MbPolyRecord& rec, const float* a, const float* b, const float* c) {
    const Filters& flt = filters();
    if (flt.hide_on && rec.model == flt.hide) return;
    if (flt.only >= 0 && rec.model != flt.only) return;
    // A vertex that is not finite would make every bound below meaningless.
    if (!finite6(a) || !finite6(b) || !finite6(c)) return;
    MbTriSetup ts;
    if (!mb_tri_setup(a, b, c, &ts)) return;
    const float *T = ts.T, *M = ts.M, *B = ts.B;
    const float dx = ts.dx, dy = ts.dy, mx = ts.mx, my = ts.my;
    const float(&ddx)[4] = ts.ddx;
    const float(&ddy)[4] = ts.ddy;
    // Everything the pixel loop reads, in locals: the picture and layer-map stores would
    // otherwise make the compiler reload every field after each pixel.
    const MbFrameContext& fc = r->fc;
    const Mb3dRoms& roms = mb_3d_roms();
    const int row0 = bound(T[1], MB_PIC_H), row1 = bound(B[1], MB_PIC_H);
    const int vpw = 2 * rec.vp_x, vph = 2 * rec.vp_y;
    const int x_shift = 320 + rec.off_x - rec.vp_x, y_shift = 240 - rec.vp_y - rec.off_y;
    const int col_lo = std::max(0, -x_shift), col_hi = std::min(vpw, MB_PIC_W - x_shift);
    const bool depth = fc.depth_on && !fc.seam_test, depth_pass = fc.depth_pass != 0;
    const float tol = fc.tolerance;
    float* const nearest = r->nearest;
    uint16_t* const owner = r->owner;
    uint8_t* const bands = r->band;
    const uint16_t own = (uint16_t)(((uint32_t)rec.entry & 0x3FFF) + 1);
    const uint8_t band = (uint8_t)(rec.zkey >> 21);
    const bool fog = fc.fog_on && rec.fog;
    const uint8_t* const fog_table = fc.fog_table;
    const uint8_t* const texels = roms.texels;
    const uint32_t* const tile_map = roms.tile_map;
    const uint8_t* const attributes = roms.attributes;
    const uint32_t* const palette = fc.palette;
    const uint8_t* const ram3d = fc.ram3d_c;
    const int cm = rec.cmode;
    const int tex_mode = (cm & 4) ? 2 : (cm & 2) ? 1 : 0;
    const uint32_t tex_shift = tex_mode == 2 ? 2 * (3 - (cm & 3)) : tex_mode == 1 ? ((cm & 1) ? 0 : 4) : 0;
    const uint32_t tex_mask = tex_mode == 2 ? 3 : tex_mode == 1 ? 15 : 0xFF;
    const uint32_t pal_base =
        (uint32_t)rec.colour + (tex_mode == 2 ? 236 : tex_mode == 1 ? 224 : 0) + (tex_mode && (cm & 8) ? 16 : 0);
    const bool stencil = rec.stencil != 0, blend = rec.blend != 0;
    const int32_t tbase = rec.tbase;
    const uint8_t layer = (uint8_t)rec.layer;
    const int32_t alpha = fc.alpha;
    const uint32_t alpha_pen = (uint32_t)fc.alpha_pen;
    const bool alpha_all = alpha != 0 && rec.translucent, alpha_pen_on = alpha != 0 && !rec.translucent;
    const bool gain_on = fc.gain_on != 0, fade_on = fc.fade_on != 0;
    const int32_t gain[3] = {fc.gain[0], fc.gain[1], fc.gain[2]};
    const int32_t fade = fc.fade, fade_c[3] = {fc.fade_c[0], fc.fade_c[1], fc.fade_c[2]};
    const int32_t fog_c[3] = {fc.fog_c[0], fc.fog_c[1], fc.fog_c[2]};
    const int seam = fc.seam_test;
    uint32_t* const picture = fc.picture;
    uint8_t* const layer_map = r->layer_map;
    const bool plain = !seam && !(depth && depth_pass) && !stencil && !fog && !gain_on && !fade_on && alpha == 0 &&
                       !blend && texels && pal_base + tex_mask <= 0x7FFF;
    const PlainSpan ps{texels, tile_map, attributes, roms.tile_words, palette, tex_shift, pal_base, (uint32_t)tbase, layer,
                       nearest, owner, bands, own, band, tol};
    struct RowStart {
        int Y, c0, c1;
        float aq, au, av, as;
    };
    // A row's first column and the values there.
    auto row_start = [&](int row, int Y) {
        const float w = (float)row + 0.5f;
        const float xa = dx * (w - T[1]) / dy + T[0];
        float xb;
        if (M[1] > w) xb = M[1] == T[1] ? M[0] : mx * (w - T[1]) / my + T[0];
        else xb = B[1] == M[1] ? M[0] : M[0] + (B[0] - M[0]) * (w - M[1]) / (B[1] - M[1]);
        const int c0 = bound(std::min(xa, xb), MB_PIC_W), c1 = bound(std::max(xa, xb), MB_PIC_W);
        return RowStart{Y,
                        c0,
                        c1,
                        T[2] + ((float)c0 + 0.5f - T[0]) * ddx[0] + (w - T[1]) * ddy[0],
                        T[3] + ((float)c0 + 0.5f - T[0]) * ddx[1] + (w - T[1]) * ddy[1],
                        T[4] + ((float)c0 + 0.5f - T[0]) * ddx[2] + (w - T[1]) * ddy[2],
                        T[5] + ((float)c0 + 0.5f - T[0]) * ddx[3] + (w - T[1]) * ddy[3]};
    };
    const float dq = ddx[0], du = ddx[1], dv = ddx[2], ds = ddx[3];
#if MB_TRIFILL_SSE2
    if (plain && !g_scalar_only) {
        const TriRows tr{T, M, B, dx, dy, mx, my, ddx, ddy, std::max(row0, -y_shift),
                         std::min(std::min(row1, vph), MB_PIC_H - y_shift), y_shift, x_shift, col_lo, col_hi};
        if (depth) plain_rows4<true>(ps, tex_mode, tr, picture, layer_map);
        else plain_rows4<false>(ps, tex_mode, tr, picture, layer_map);
        return;
    }
#endif
    if (plain) {
        // Every row's start first: their divisions then overlap instead of each waiting
        // behind the span before it.
        RowStart starts[MB_PIC_H];
        int n = 0;
        for (int row = row0; row < row1; row++) {
            const int Y = row + y_shift;
            if (row >= vph || Y < 0 || Y >= MB_PIC_H) continue;
            starts[n++] = row_start(row, Y);
        }
        for (int k = 0; k < n; k++) {
            const RowStart& rs = starts[k];
            const int ir = rs.Y * MB_PIC_W, c0 = rs.c0, cend = std::min(rs.c1, col_hi);
            uint32_t* pic = picture + ir;
            uint8_t* lmap = layer_map + ir;
            const float aq = rs.aq, au = rs.au, av = rs.av, as = rs.as;
            if (depth) {
                if (tex_mode == 0) plain_span<0, true>(ps, pic, lmap, ir, c0, col_lo, cend, x_shift, aq, au, av, as, dq, du, dv, ds);
                else if (tex_mode == 1) plain_span<1, true>(ps, pic, lmap, ir, c0, col_lo, cend, x_shift, aq, au, av, as, dq, du, dv, ds);
                else plain_span<2, true>(ps, pic, lmap, ir, c0, col_lo, cend, x_shift, aq, au, av, as, dq, du, dv, ds);
            } else {
                if (tex_mode == 0) plain_span<0, false>(ps, pic, lmap, ir, c0, col_lo, cend, x_shift, aq, au, av, as, dq, du, dv, ds);
                else if (tex_mode == 1) plain_span<1, false>(ps, pic, lmap, ir, c0, col_lo, cend, x_shift, aq, au, av, as, dq, du, dv, ds);
                else plain_span<2, false>(ps, pic, lmap, ir, c0, col_lo, cend, x_shift, aq, au, av, as, dq, du, dv, ds);
            }
        }
        return;
    }
#if MB_TRIFILL_SSE2
    if (depth && depth_pass && !stencil && !seam && !g_scalar_only) {
        prepass_rows4(TriRows{T, M, B, dx, dy, mx, my, ddx, ddy, std::max(row0, -y_shift),
                              std::min(std::min(row1, vph), MB_PIC_H - y_shift), y_shift, x_shift, col_lo, col_hi},
                      nearest, owner, bands, own, band);
        return;
    }
#endif
    for (int row = row0; row < row1; row++) {
        const int Y = row + y_shift;
        if (row >= vph || Y < 0 || Y >= MB_PIC_H) continue;
        const RowStart rs = row_start(row, Y);
        const int c0 = rs.c0, c1 = rs.c1;
        float aq = rs.aq, au = rs.au, av = rs.av, as = rs.as;
        uint32_t* pic = picture + Y * MB_PIC_W;
        uint8_t* lmap = layer_map + Y * MB_PIC_W;
        const int cend = std::min(c1, col_hi);
        if (depth && depth_pass && !stencil && !seam) {
            // The pre-pass keeps only the nearest q: no texel, shade or colour.
            const int ir = Y * MB_PIC_W + x_shift;
            for (int col = c0; col < cend; col++, aq += dq) {
                if (col < col_lo) continue;
                const float q = aq;
                // 1/q is finite for every q from 1e-38 up: only tinier ones need the division.
                if (!(q > 0) || (q < 1e-38f && !std::isfinite(1.0f / q))) continue;
                const int i = ir + col;
                if (q > nearest[i]) {
                    nearest[i] = q;
                    owner[i] = own;
                    bands[i] = band;
                }
            }
            continue;
        }
        TileCache tc;
        for (int col = c0; col < cend; col++, aq += dq, au += du, av += dv, as += ds) {
            if (col < col_lo) continue;
            const float q = aq;
            if (!(q > 0)) continue;
            const float z = 1.0f / q;
            if (!std::isfinite(z)) continue;
            const int32_t u = trunc_i32(z * au), v = trunc_i32(z * av);
            if (stencil) {
                uint32_t idx = (((uint32_t)v << 6) | ((uint32_t)u >> 4)) & 0x1FFFF;
                if (!((mb_ram3d_word(ram3d, idx) >> (15 - (u & 15))) & 1)) continue;
            }
            const int X = col + x_shift;
            if (seam) {
                bool write;
                uint32_t p = seam_pixel(fc, rec, pic[X], &write);
                if (write) pic[X] = p;
                continue;
            }
            if (depth) {
                const int i = Y * MB_PIC_W + X;
                if (depth_pass) {
                    if (q > nearest[i]) {
                        nearest[i] = q;
                        owner[i] = own;
                        bands[i] = band;
                    }
                    continue;
                }
                if (owner[i] != 0 && bands[i] == band && owner[i] != own && q < nearest[i] * tol) continue;
            }
            uint32_t texel = 0;
            if (texels) texel = texel_at(texels, tile_map, attributes, tc, u, (uint32_t)v + (uint32_t)tbase);
            const uint32_t colour = palette[(uint16_t)(pal_base + ((texel >> tex_shift) & tex_mask)) & 0x7FFF];
            int32_t cr = (int32_t)(colour >> 16) & 0xFF, cg = (int32_t)(colour >> 8) & 0xFF, cb = (int32_t)colour & 0xFF;
            const int32_t s = (int32_t)shade_of(z * as);
            cr = cr * s >> 6, cg = cg * s >> 6, cb = cb * s >> 6;
            if (fog) {
                const int32_t f = fog_table[mb_sat_int(z * 64.0f, 0, MB_FOG_SLOTS - 1)];
                if (f) {
                    cr = ((256 - f) * cr + f * fog_c[0]) >> 8;
                    cg = ((256 - f) * cg + f * fog_c[1]) >> 8;
                    cb = ((256 - f) * cb + f * fog_c[2]) >> 8;
                }
            }
            if (gain_on) cr = cr * gain[0] >> 8, cg = cg * gain[1] >> 8, cb = cb * gain[2] >> 8;
            if (fade_on) {
                cr = (cr * (255 - fade) + (fade + 1) * fade_c[0]) >> 8;
                cg = (cg * (255 - fade) + (fade + 1) * fade_c[1]) >> 8;
                cb = (cb * (255 - fade) + (fade + 1) * fade_c[2]) >> 8;
            }
            if (alpha_all || (alpha_pen_on && texel == alpha_pen)) {
                const uint32_t o = pic[X];
                cr = (cr * (255 - alpha) + (alpha + 1) * (int32_t)((o >> 16) & 0xFF)) >> 8;
                cg = (cg * (255 - alpha) + (alpha + 1) * (int32_t)((o >> 8) & 0xFF)) >> 8;
                cb = (cb * (255 - alpha) + (alpha + 1) * (int32_t)(o & 0xFF)) >> 8;
            } else if (blend) {
                const uint32_t o = pic[X];
                cr = (cr + (int32_t)((o >> 16) & 0xFF)) >> 1;
                cg = (cg + (int32_t)((o >> 8) & 0xFF)) >> 1;
                cb = (cb + (int32_t)(o & 0xFF)) >> 1;
            }
            pic[X] = (uint32_t)cr << 16 | (uint32_t)cg << 8 | (uint32_t)cb;
            lmap[X] = (uint8_t)((lmap[X] & 0xFE) | layer);
        }
    }
}

void mb_raster_fan(MbRenderer* r, const MbPolyRecord& rec) {
    int n = std::min(rec.nverts, 8);
    for (int j = 2; j < n; j++) mb_raster_triangle(r, rec, rec.verts[0], rec.verts[j - 1], rec.verts[j]);
}
