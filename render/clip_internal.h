// Renderer-private: the 64-bit fast cases of the exact clip arithmetic, inline so the
// polygon decode can take them after one range test per polygon.
#pragma once
#include <cstdint>

#include "render/clip.h"

// v for v >= 0, -v - 1 below: clip_fold(v) < 2^k exactly when -2^k <= v < 2^k.
inline uint64_t clip_fold(int64_t v) { return (uint64_t)(v ^ (v >> 63)); }

inline int32_t clip_sat32(int64_t v) {
    return (int32_t)(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// Bounds of the fast cases, tested with clip_fold.
constexpr uint64_t kClipBackfaceSmall = (uint64_t)1 << 20;  // every coordinate
constexpr uint64_t kClipProjectXY = (uint64_t)1 << 31;      // x and y
constexpr uint64_t kClipProjectFocal16 = (uint64_t)1 << 20; // focal x 16
constexpr uint64_t kClipProjectZ = (uint64_t)1 << 52;       // 0 < z <= this

// The back-face products when every coordinate is inside kClipBackfaceSmall: each cross
// product term stays within 2^41 and each triple within 3 x 2^61, so 64 bits are exact.
inline bool clip_backface_small(const ViewPoint p[4], int mirror_parity, int64_t* c1o, int64_t* c2o) {
    auto triple = [](const ViewPoint& a, const ViewPoint& b, const ViewPoint& c) -> int64_t {
        // c . (b x a)
        return (b.y * a.z - b.z * a.y) * c.x + (b.z * a.x - b.x * a.z) * c.y + (b.x * a.y - b.y * a.x) * c.z;
    };
    const int64_t c1 = triple(p[0], p[1], p[2]);
    const int64_t c2 = triple(p[2], p[3], p[0]);
    if (c1o) *c1o = c1;
    if (c2o) *c2o = c2;
    if (mirror_parity) return c1 <= 0 && c2 <= 0;
    return c1 >= 0 && c2 >= 0;
}

// The projection of one point inside the fast bounds: the product fits 51 bits, so the
// shift works in 64 bits (a shift past 63 leaves only the sign either way), and with
// dividend + divisor below 2^53 the double quotient is never rounded up to the next
// integer, so it truncates to exactly the integer quotient. x and y share the divide.
inline void clip_project_fast(const ClipProjection* pr, const ViewPoint& p, int32_t* sx, int32_t* sy) {
    typedef double D2 __attribute__((vector_size(16)));
    const int64_t f16 = (int64_t)pr->focal * 16;
    const int sh = pr->focal_shift < 0 ? 0 : (pr->focal_shift > 63 ? 63 : pr->focal_shift);
    const D2 num = {(double)((p.x * f16) >> sh), (double)((p.y * f16) >> sh)};
    const double dz = (double)p.z;
    const D2 q = num / (D2){dz, dz};
    *sx = clip_sat32((int64_t)pr->cx * 16 + (int64_t)q[0]);
    *sy = clip_sat32((int64_t)pr->cy * 16 - (int64_t)q[1]);
}

// The four corners of a polygon, as render_clip_project gives them; corners with z <= 0
// get 0, 0. For polygons outside the all-corner fast case, which the caller tests first.
void render_clip_project4(const ClipProjection* pr, const ViewPoint p[4], int32_t sx[4], int32_t sy[4]);
