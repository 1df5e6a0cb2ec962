// Integer steps are exact (128-bit) so any 32-bit view coordinates cull and project
// without wrapping; only the guard band works in doubles.
#include "render/clip.h"
#include "render/clip_internal.h"

#include <climits>
#include <cmath>

namespace {
// Culls quads in view space, cuts them at the near plane and projects them to screen positions in
// sixteenths of a pixel. The near clip turns four corners into a polygon of up to six vertices,
// keeping texture and brightness values with 16 fraction bits beside the finished ones. The guard
// band takes that result and, if a vertex lies too far from the projection centre, rebuilds view
// positions and clips again. Projection divides by z, so z must be at least 1 when it is called.
// The last function is a separate float clipper for one axis-aligned edge.
typedef __int128 i128;

int32_t sat32(i128 v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// std::round without the library call: below 2^52 the fraction d - trunc(d) is exact.
inline double round_half_away(double d) {
    if (!(std::fabs(d) < 4503599627370496.0)) return std::round(d);  // whole already, or NaN
    const double t = (double)(int64_t)d;
    const double f = d - t;
    // The comparisons act as 0 or 1: -2.5 has t = -2 and f = -0.5, giving -3, while 2.5 gives 3.
    return t + (double)(f >= 0.5) - (double)(f <= -0.5);
}

inline int64_t nearest64(double d) {
    if (!(std::fabs(d) < 4503599627370496.0)) return std::llround(d);
    return (int64_t)round_half_away(d);
}

// Halves away from zero, saturated.
int32_t nearest32(double d) {
    // Rounding comes before the range tests, so 2147483647.4 still fits and 2147483647.5
    // saturates.
    double r = round_half_away(d);
    if (!(r >= -2147483648.0)) return INT32_MIN;  // also NaN
    if (r > 2147483647.0) return INT32_MAX;
    return (int32_t)r;
}

// Division in C++ truncates toward zero; this steps down when the signs differ and a remainder is
// left, so -7 / 2 gives -4. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}
}  // namespace

// True only when all four corners have negative z. A quad whose largest z is exactly 0 passes this
// test, but the near clip then returns no vertices for it.
bool render_clip_behind(const ViewPoint p[4]) {
    int64_t zmax = p[0].z;
    for (int k = 1; k < 4; k++)
        if (p[k].z > zmax) zmax = p[k].z;
    return zmax < 0;
}

// Splits the quad into triangles 0-1-2 and 2-3-0 and takes the sign of each one's triple product
// with the eye at the origin. Both must agree before the quad counts as facing away, so a twisted
// quad with one visible half is kept. Zero agrees with either direction, so a quad seen edge-on is
// culled. The unit square (0,0), (1,0), (1,1), (0,1) at z = 1 gives -1 twice: kept normally,
// culled with mirror parity.
bool render_clip_backface(const ViewPoint p[4], int mirror_parity, int64_t* c1o, int64_t* c2o) {
    auto triple = [](const ViewPoint& a, const ViewPoint& b, const ViewPoint& c) -> i128 {
        // c . (b x a)
        i128 bxa_x = (i128)b.y * a.z - (i128)b.z * a.y;
        i128 bxa_y = (i128)b.z * a.x - (i128)b.x * a.z;
        i128 bxa_z = (i128)b.x * a.y - (i128)b.y * a.x;
        return bxa_x * c.x + bxa_y * c.y + bxa_z * c.z;
    };
    uint64_t mag = 0;
    for (int k = 0; k < 4; k++) mag |= clip_fold(p[k].x) | clip_fold(p[k].y) | clip_fold(p[k].z);
    if (mag < kClipBackfaceSmall) return clip_backface_small(p, mirror_parity, c1o, c2o);
    i128 c1 = triple(p[0], p[1], p[2]);
    i128 c2 = triple(p[2], p[3], p[0]);
    // Callers receive the low 64 bits, which can wrap for extreme coordinates; the verdict below
    // uses the full width.
    if (c1o) *c1o = (int64_t)(uint64_t)(unsigned __int128)c1;
    if (c2o) *c2o = (int64_t)(uint64_t)(unsigned __int128)c2;
    if (mirror_parity) return c1 <= 0 && c2 <= 0;
    return c1 >= 0 && c2 >= 0;
}

void render_clip_project(const ClipProjection* pr, int64_t x, int64_t y, int64_t z, int32_t* sx,
                         int32_t* sy) {
    // Shifting a 128-bit value by a negative count or by 128 and more is undefined, hence the
    // clamp.
    int sh = pr->focal_shift < 0 ? 0 : (pr->focal_shift > 120 ? 120 : pr->focal_shift);
    // As an unsigned value, z - 1 is huge for zero and negative z, so one comparison checks both
    // ends of the range.
    if ((clip_fold(x) | clip_fold(y)) < kClipProjectXY && clip_fold((int64_t)pr->focal * 16) < kClipProjectFocal16 &&
        (uint64_t)z - 1 < kClipProjectZ) {
        clip_project_fast(pr, {x, y, z}, sx, sy);
        return;
    }
    // The factor 16 makes the result sixteenths of a pixel. With x = 10, focal 256, shift 0 and z
    // = 64, px is 40960 and the quotient 640, or 40 pixels right of cx. Screen y grows downward,
    // so its quotient is subtracted.
    i128 px = ((i128)x * pr->focal * 16) >> sh;
    i128 py = ((i128)y * pr->focal * 16) >> sh;
    // Same quotient through 64-bit division whenever the operands fit (the usual case).
    const i128 lim = (i128)1 << 62;
    if (px > INT32_MIN && px <= INT32_MAX && py > INT32_MIN && py <= INT32_MAX && z <= INT32_MAX) {
        *sx = sat32((i128)pr->cx * 16 + (int32_t)px / (int32_t)z);
        *sy = sat32((i128)pr->cy * 16 - (int32_t)py / (int32_t)z);
        return;
    }
    if (px > -lim && px < lim && py > -lim && py < lim && z < ((int64_t)1 << 62)) {
        *sx = sat32((i128)pr->cx * 16 + (int64_t)px / z);
        *sy = sat32((i128)pr->cy * 16 - (int64_t)py / z);
        return;
    }
    *sx = sat32((i128)pr->cx * 16 + px / z);
    *sy = sat32((i128)pr->cy * 16 - py / z);
}

void render_clip_project4(const ClipProjection* pr, const ViewPoint p[4], int32_t sx[4], int32_t sy[4]) {
    for (int k = 0; k < 4; k++) {
        if (p[k].z > 0) {
            render_clip_project(pr, p[k].x, p[k].y, p[k].z, &sx[k], &sy[k]);
        } else {
            // A corner with z of 0 or less has no projection. Its zeros are mere filler, and the
            // near clip reads supplied positions only for corners with positive z.
            sx[k] = sy[k] = 0;
        }
    }
}

void render_clip_near(const ClipProjection* pr, const ViewPoint p[4], const int32_t u[4],
                      const int32_t v[4], const int32_t bri[4], NearClipResult* out,
                      const RenderVertex* projected) {
    struct CV {
        int64_t x, y, z, u, v, b;
        int src;  // corner index, -1 for a cut
    };
    CV in[4];
    for (int k = 0; k < 4; k++)
        in[k] = {p[k].x, p[k].y, p[k].z, (int64_t)u[k] << 16, (int64_t)v[k] << 16,
                 (int64_t)bri[k] << 16, k};
    // Six is the worst case: with corners alternately in front and behind, two survive and all
    // four edges are cut.
    CV res[6];
    int n = 0;
    for (int k = 0; k < 4 && n < 6; k++) {
        const CV& a = in[k];
        const CV& b = in[(k + 1) & 3];
        bool ia = a.z > 0, ib = b.z > 0;
        if (ia) res[n++] = a;
        if (ia != ib && n < 6) {
            // t is the cut's position along the edge with 24 fraction bits. From z = 5 to z = -3
            // it is (-4 << 24) / -8 = 8388608, exactly half way. The divisor cannot be zero
            // because the two ends lie on different sides.
            int64_t t = floor_div((1 - a.z) * ((int64_t)1 << 24), b.z - a.z);
            auto lerp = [t](int64_t av, int64_t bv) -> int64_t {
                return av + (int64_t)(((i128)(bv - av) * t) >> 24);
            };
            // z is set to 1 rather than interpolated, so rounding cannot leave a zero for the
            // projection to divide by.
            res[n++] = {lerp(a.x, b.x), lerp(a.y, b.y), 1, lerp(a.u, b.u), lerp(a.v, b.v),
                        lerp(a.b, b.b), -1};
        }
    }
    // Reached only when no corner is in front, since a single one already yields itself and two
    // cuts.
    if (n < 3) {
        out->n = 0;
        return;
    }
    out->n = n;
    for (int i = 0; i < n; i++) {
        RenderVertex& o = out->vtx[i];
        // Uncut corners take the caller's positions if given, saving a projection; cuts are
        // projected here.
        if (projected && res[i].src >= 0) {
            o.sx = projected[res[i].src].sx;
            o.sy = projected[res[i].src].sy;
        } else {
            render_clip_project(pr, res[i].x, res[i].y, res[i].z, &o.sx, &o.sy);
        }
        o.z = (int32_t)res[i].z;
        // Texture coordinates wrap to 12 bits, so -1 becomes 4095. The copies in u16 and v16 stay
        // unwrapped, because interpolating across a wrap would sweep the wrong way.
        o.u = (int32_t)((res[i].u >> 16) & 0xFFF);
        o.v = (int32_t)((res[i].v >> 16) & 0xFFF);
        o.bri = (int32_t)(res[i].b >> 16);
        o.valid = 1;
        out->u16[i] = res[i].u;
        out->v16[i] = res[i].v;
        out->b16[i] = res[i].b;
    }
}

// Returns the vertex count written to gb, -1 when nothing of the polygon is left inside the band,
// or 0 when gb is not filled and the input stands as it is.
int render_clip_guard_band(const ClipProjection* pr, const NearClipResult* in, RenderVertex* gb) {
    if (in->n < 3) return 0;
    const int64_t cx16 = (int64_t)pr->cx * 16, cy16 = (int64_t)pr->cy * 16;
    bool inside = true;
    for (int i = 0; i < in->n; i++) {
        int64_t dx = in->vtx[i].sx - cx16, dy = in->vtx[i].sy - cy16;
        // 65536 sixteenths are 4096 pixels on each side of the projection centre.
        if (dx > 65536 || dx < -65536 || dy > 65536 || dy < -65536) inside = false;
    }
    if (inside) return 0;
    const double s = (double)pr->focal * 16.0 / std::ldexp(1.0, pr->focal_shift);
    if (s == 0.0) return 0;
    typedef double V6[6];
    V6 a[16], b[16];
    int n = in->n;
    for (int i = 0; i < n; i++) {
        double z = in->vtx[i].z;
        // Inverts the projection: an offset of 640 at z = 64 with s = 4096 gives back x = 10. y is
        // negated because projection subtracts it.
        a[i][0] = (double)(in->vtx[i].sx - cx16) * z / s;
        a[i][1] = -(double)(in->vtx[i].sy - cy16) * z / s;
        a[i][2] = z;
        a[i][3] = (double)in->u16[i];
        a[i][4] = (double)in->v16[i];
        a[i][5] = (double)in->b16[i];
    }
    V6* cur = a;
    V6* nxt = b;
    for (int plane = 0; plane < 4 && n >= 3; plane++) {
        const int axis = plane >> 1;
        const double sign = (plane & 1) ? -1.0 : 1.0;
        // The band edge is multiplied through by z, so no division is needed; zero or less is
        // inside. Planes 0 and 1 bound x, 2 and 3 bound y.
        auto dist = [&](const V6& p) { return sign * p[axis] * s - 65536.0 * p[2]; };
        int m = 0;
        for (int j = 0; j < n && m < 16; j++) {
            const V6& p = cur[j];
            const V6& q = cur[(j + 1) % n];
            double dp = dist(p), dq = dist(q);
            if (dp <= 0) {
                for (int c = 0; c < 6; c++) nxt[m][c] = p[c];
                m++;
            }
            if ((dp <= 0) != (dq <= 0) && m < 16) {
                // One distance is positive and the other is not, so the divisor is nonzero: -100
                // and 300 give t = 0.25.
                double t = dp / (dp - dq);
                for (int c = 0; c < 6; c++) nxt[m][c] = p[c] + (q[c] - p[c]) * t;
                m++;
            }
        }
        n = m;
        V6* t = cur;
        cur = nxt;
        nxt = t;
    }
    if (n < 3) return -1;
    // A polygon with too many vertices for a quad is not written; the 0 leaves the caller with the
    // input.
    if (n > kQuadMaxVerts) return 0;
    for (int i = 0; i < n; i++) {
        double z = cur[i][2] < 1.0 ? 1.0 : cur[i][2];
        RenderVertex& o = gb[i];
        o.sx = nearest32(cur[i][0] * s / z + (double)cx16);
        o.sy = nearest32((double)cy16 - cur[i][1] * s / z);
        o.z = nearest32(z);
        o.u = (int32_t)((nearest64(cur[i][3]) >> 16) & 0xFFF);
        o.v = (int32_t)((nearest64(cur[i][4]) >> 16) & 0xFFF);
        o.bri = (int32_t)(nearest64(cur[i][5]) >> 16);
        o.valid = 1;
    }
    return n;
}

// Keeps the part of a polygon on one side of a limit, points on the limit included, and
// interpolates all six floats at each crossing. out must not overlap in, since the last edge reads
// the first vertex again. Output stops at kClipPolyMax vertices, so out needs room for that many.
int render_clip_polygon(const float (*in)[6], int n, float (*out)[6], int axis, float limit,
                        bool keep_above) {
    if (n <= 0 || !in) return 0;
    axis = axis ? 1 : 0;
    auto inside = [&](const float* p) { return keep_above ? p[axis] >= limit : p[axis] <= limit; };
    int m = 0;
    for (int j = 0; j < n; j++) {
        const float* a = in[j];
        const float* b = in[(j + 1) % n];
        bool ia = inside(a), ib = inside(b);
        if (ia) {
            for (int c = 0; c < 6; c++) out[m][c] = a[c];
            if (++m >= kClipPolyMax) return m;
        }
        if (ia != ib) {
            float den = b[axis] - a[axis];
            // An edge from 600 to 680 against limit 640 gives t = 0.5, so every component lands
            // half way.
            float t = den == 0.0f ? 0.0f : (limit - a[axis]) / den;
            for (int c = 0; c < 6; c++) out[m][c] = a[c] + (b[c] - a[c]) * t;
            if (++m >= kClipPolyMax) return m;
        }
    }
    return m;
}
