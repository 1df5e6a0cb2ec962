// Behind-the-eye rejection, back-face culling, projection, near clip, guard band and
// the float window clipper.
#include <climits>
#include <random>

#include "render/clip.h"
#include "tests/render/render_fixture.h"

namespace {

// Focal length, focal shift, then the screen centre in whole pixels. Projected coordinates come
// out in sixteenths of a pixel, so this centre projects to (5120, 3840).
const ClipProjection kProj = {320, 0, 320, 240};  // one pixel per unit at z = 320

// A quad counts as behind only when all four z are negative. One corner at z = 0 is enough to keep
// it here; a quad lying wholly at z = 0 is dropped later, by the near clip.
TEST(Clip, BehindTheEye) {
    struct Case {
        const char* name;
        int64_t z[4];
        bool behind;
    };
    const Case cases[] = {
        {"all -1", {-1, -1, -1, -1}, true},
        {"all 0", {0, 0, 0, 0}, false},
        {"one in front", {-5, -5, 3, -5}, false},
        {"all in front", {10, 20, 30, 40}, false},
        {"largest -1", {-100, -1, -50, -2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewPoint p[4];
        for (int k = 0; k < 4; k++) p[k] = {0, 0, c.z[k]};
        EXPECT_EQ(render_clip_behind(p), c.behind);
    }
}

// A square at depth 100, corners listed so that the first triple is front-facing.
void square(ViewPoint p[4], int64_t sx) {
    // With sx = 1 the triple product of p0, p1, p2 is 10 x -2000 + 0 + 100 x -200 = -40000, and a
    // negative product faces the eye at parity 0. With sx = -1 it becomes +40000.
    p[0] = {-10 * sx, 10, 100};
    p[1] = {-10 * sx, -10, 100};
    p[2] = {10 * sx, -10, 100};
    p[3] = {10 * sx, 10, 100};
}

// The culler forms two triple products, of corners 0, 1, 2 and of corners 2, 3, 0, and drops the
// quad only when neither has the facing sign: negative at parity 0, positive at parity 1. Parity 1
// therefore makes up for one mirror flip.
TEST(Clip, BackFaceCullAndMirrorParity) {
    ViewPoint front[4], mirrored[4], back[4], edge_on[4];
    square(front, 1);
    square(mirrored, -1);  // mirror x flips the winding
    // Listing the corners backwards turns the winding while the square stays where it is.
    for (int k = 0; k < 4; k++) back[k] = front[3 - k];
    // Every corner on the plane x = 0 through the eye.
    edge_on[0] = {0, 10, 50};
    edge_on[1] = {0, -10, 50};
    edge_on[2] = {0, -10, 150};
    edge_on[3] = {0, 10, 150};
    struct Case {
        const char* name;
        const ViewPoint* p;
        int parity;
        bool culled;
    };
    const Case cases[] = {
        {"front, parity 0", front, 0, false},
        {"back, parity 0", back, 0, true},
        {"mirrored front, parity 1", mirrored, 1, false},
        {"mirrored front, parity 0", mirrored, 0, true},
        {"front, parity 1", front, 1, true},
        {"plane through the eye, parity 0", edge_on, 0, true},
        {"plane through the eye, parity 1", edge_on, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from non-zero values, so the zero checks below can pass only if the call wrote
        // both products.
        int64_t c1 = 1, c2 = 1;
        EXPECT_EQ(render_clip_backface(c.p, c.parity, &c1, &c2), c.culled);
        // Corners in a plane through the eye span no volume, so both products are 0. Zero faces
        // the eye at neither parity, which is why both edge-on cases expect a cull.
        if (c.p == edge_on) {
            EXPECT_EQ(c1, 0);
            EXPECT_EQ(c2, 0);
        }
    }
    // Mirroring must negate the products exactly, not just change the verdict: -40000 for the
    // front square against +40000 for its mirror image.
    int64_t a1, a2, b1, b2;
    render_clip_backface(front, 0, &a1, &a2);
    render_clip_backface(mirrored, 0, &b1, &b2);
    EXPECT_EQ(a1, -b1);
    EXPECT_EQ(a2, -b2);
}

TEST(Clip, BackFaceExactForWideCoordinates) {
    // Products beyond 64 bits: a front-facing square scaled to 2^31.
    const int64_t h = (int64_t)1 << 31;
    // Each product is -4 x h^3 = -2^95, whose low 64 bits are all zero. A sum cut to 64 bits would
    // read as 0 and cull this visible square, so the sign has to come from the full width. The
    // null pointers show that the products are optional outputs.
    ViewPoint p[4] = {{-h, h, h}, {-h, -h, h}, {h, -h, h}, {h, h, h}};
    EXPECT_FALSE(render_clip_backface(p, 0, nullptr, nullptr));
}

TEST(Clip, ProjectionSaturates) {
    struct Case {
        const char* name;
        ClipProjection pr;
        int64_t x, y, z;
        int32_t sx, sy;
    };
    const Case cases[] = {
        {"centre", kProj, 0, 0, 5, 320 * 16, 240 * 16},
        {"one pixel right and up", kProj, 1, 1, 320, 321 * 16, 239 * 16},
        {"truncates towards zero", kProj, -1, -1, 640, 320 * 16 - 8, 240 * 16 + 8},
        {"x = 2^30 at z = 1 clamps", {0x7FFF, 0, 320, 240}, (int64_t)1 << 30, 0, 1, INT32_MAX, 240 * 16},
        {"far left clamps", {0x7FFF, 0, 320, 240}, -((int64_t)1 << 30), -((int64_t)1 << 30), 1, INT32_MIN,
         INT32_MAX},
        {"focal shift", {0x4000, 15, 320, 240}, 100, 0, 100, 320 * 16 + 8, 240 * 16},
        {"centre offset", {320, 0, 300, 250}, 0, 0, 7, 300 * 16, 250 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t sx, sy;
        render_clip_project(&c.pr, c.x, c.y, c.z, &sx, &sy);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
    }
}

TEST(Clip, ProjectionMatchesWideDivision) {
    // The fast paths against the formula in 128-bit arithmetic, near exact quotients too.
    std::mt19937_64 rng(5);
    // The order of operations matters: scale by the focal length and 16, shift right, divide by z
    // truncating towards zero, and only then add or subtract from the centre. Clamping comes last,
    // on the wide sum.
    auto ref = [](const ClipProjection& pr, int64_t v, int64_t z, int64_t c, int sign) {
        __int128 p = ((__int128)v * pr.focal * 16) >> pr.focal_shift;
        __int128 r = (__int128)c * 16 + sign * (p / z);
        return (int32_t)(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
    };
    for (int i = 0; i < 200000; i++) {
        // The focal length takes either sign and the shift runs from 0 to 46. The coordinate range
        // is redrawn on each pass, from 1 up to 2^39, so small and large products both come up
        // often.
        ClipProjection pr = {(int16_t)rng(), (int)(rng() % 47), 320, 240};
        const int64_t range = (int64_t)1 << (rng() % 40);
        int64_t x = (int64_t)(rng() % (2 * range + 1)) - range;
        int64_t y = (int64_t)(rng() % (2 * range + 1)) - range;
        // z starts at 1 because the formula divides by it. Two passes in three stay within 4096,
        // where the quotients are large; the third goes up to 2^31 - 1.
        int64_t z = 1 + (int64_t)(rng() % (i % 3 ? 4096 : 0x7FFFFFFF));
        if (i % 5 == 0) {
            // x * focal * 16 an exact multiple of z, or one off it.
            pr.focal_shift = 0;
            x = z * (int64_t)(rng() % 1000) + (int64_t)(rng() % 3) - 1;
            pr.focal = 1;
            // This cancels the factor 16 of the formula and leaves x / z with the old z. For z =
            // 100 and a multiplier of 7, x = 699 must give 6 while 700 and 701 give 7.
            z *= 16;
        }
        int32_t sx, sy;
        render_clip_project(&pr, x, y, z, &sx, &sy);
        ASSERT_EQ(sx, ref(pr, x, z, pr.cx, 1)) << x << " " << z << " " << pr.focal << " " << pr.focal_shift;
        ASSERT_EQ(sy, ref(pr, y, z, pr.cy, -1)) << y << " " << z << " " << pr.focal << " " << pr.focal_shift;
    }
}

// Exact 128-bit references of the formulas, for the border cases of the 64-bit paths.
int32_t ref_project(const ClipProjection& pr, int64_t v, int64_t z, int64_t c, int sign) {
    // Limiting the shift keeps it defined for a 128-bit value. A right shift of a negative product
    // settles at -1, not 0: x = -1 with focal 1 and shift 63 still moves the result by -1 at z =
    // 1, but by 0 at z = 3.
    const int sh = pr.focal_shift < 0 ? 0 : pr.focal_shift > 120 ? 120 : pr.focal_shift;
    __int128 p = ((__int128)v * pr.focal * 16) >> sh;
    __int128 r = (__int128)c * 16 + sign * (p / z);
    return (int32_t)(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
}

TEST(Clip, ProjectionExactAtTheBoundsOfTheFastCase) {
    // Around |x|, |y| = 2^31, |focal x 16| = 2^20 and z = 2^52, with quotients just under
    // and at whole numbers, where a rounded double quotient would be one too large.
    const int64_t two31 = (int64_t)1 << 31, two52 = (int64_t)1 << 52;
    const int64_t xs[] = {two31 - 1, two31, two31 + 1, -two31, -two31 - 1, 0, 1, -1};
    // The bound applies to focal x 16, so 65536 is the value that reaches 2^20 exactly, with a
    // neighbour on each side.
    const int32_t focals[] = {65535, 65536, 65537, -65536, -65537, 1, 0x7FFF};
    const int64_t zs[] = {1, 3, two31 - 1, two52 - 1, two52, two52 + 1, INT64_MAX};
    // 62, 63 and 64 straddle the width of a 64-bit word, where a plain 64-bit shift stops being
    // defined.
    const int shifts[] = {0, 1, 15, 46, 62, 63, 64, 100, 120};
    int checked = 0;
    for (int64_t x : xs)
        for (int32_t f : focals)
            for (int64_t z : zs)
                for (int sh : shifts) {
                    const ClipProjection pr = {f, sh, 320, 240};
                    int32_t sx, sy;
                    // Passing x and -x puts both signs of the same magnitude through each call.
                    render_clip_project(&pr, x, -x, z, &sx, &sy);
                    ASSERT_EQ(sx, ref_project(pr, x, z, 320, 1)) << x << " " << f << " " << z << " " << sh;
                    ASSERT_EQ(sy, ref_project(pr, -x, z, 240, -1)) << x << " " << f << " " << z << " " << sh;
                    checked++;
                }
    // Dividends N = x x focal (shift 4 cancels the 16) over divisors that leave quotients
    // at and just under whole numbers.
    for (int64_t x : {two31 - 1, two31 - 3, (int64_t)123456789})
        for (int32_t f : {65535, 40000}) {
            const ClipProjection pr = {f, 4, 0, 0};
            const int64_t n = x * f;
            // z = n divides to exactly 1 and z = n + 1 to just under 1, which must truncate to 0.
            // The halves, third and seventh do the same around 2, 3 and 7, and z = f gives back x
            // itself.
            for (int64_t z : {n, n + 1, n - 1, (n + 1) / 2, (n - 1) / 2, n / 3 + 1, n / 7, (int64_t)f}) {
                int32_t sx, sy;
                render_clip_project(&pr, x, x, z, &sx, &sy);
                ASSERT_EQ(sx, ref_project(pr, x, z, 0, 1)) << n << " / " << z;
                ASSERT_EQ(sy, ref_project(pr, x, z, 0, -1)) << n << " / " << z;
                checked++;
            }
        }
    // The first loops make 8 x 7 x 7 x 9 = 3528 checks and the second 3 x 2 x 8 = 48. The floor
    // catches a list that was emptied or cut short by mistake.
    EXPECT_GT(checked, 3000);
}

TEST(Clip, BackFaceExactAtTheBoundOfTheSmallCase) {
    // Every sign pattern of corners at +-L for L around 2^20, where the 64-bit products
    // reach 3 x 2^61, against the triple products in 128 bits.
    auto ref = [](const ViewPoint& a, const ViewPoint& b, const ViewPoint& c) {
        return (__int128)c.x * ((__int128)a.z * b.y - (__int128)a.y * b.z) +
               (__int128)c.y * ((__int128)b.z * a.x - (__int128)b.x * a.z) +
               (__int128)c.z * ((__int128)b.x * a.y - (__int128)b.y * a.x);
    };
    const int64_t two20 = (int64_t)1 << 20;
    // Up to 2^21, where 64-bit products would wrap.
    for (int64_t L : {two20 - 1, two20, two20 + 1, 3 * (two20 / 2), 2 * two20 - 1}) {
        // Twelve sign bits, three per corner. The step of 3 takes 1366 of the 4096 patterns, 0 and
        // 4095 included.
        for (int pattern = 0; pattern < (1 << 12); pattern += 3) {
            ViewPoint p[4];
            for (int k = 0; k < 4; k++) {
                int64_t c[3];
                for (int j = 0; j < 3; j++) {
                    // Bit k x 3 + j is the sign of coordinate j of corner k: pattern 9 sets bits 0
                    // and 3, making x negative in corners 0 and 1.
                    const bool neg = (pattern >> (k * 3 + j)) & 1;
                    // -L stays inside the small case at L = 2^20, +L leaves it.
                    c[j] = neg ? -L : L - (k == 3 && j == 2);
                }
                p[k] = {c[0], c[1], c[2]};
            }
            const __int128 c1 = ref(p[0], p[1], p[2]), c2 = ref(p[2], p[3], p[0]);
            for (int parity : {0, 1}) {
                int64_t g1, g2;
                const bool culled = render_clip_backface(p, parity, &g1, &g2);
                // The reported products are the low 64 bits of the exact ones. At L = 3 x 2^19 a
                // product can reach 4 x L^3 = 13.5 x 2^60, beyond int64, so the reported value may
                // have the wrong sign.
                ASSERT_EQ(g1, (int64_t)(uint64_t)(unsigned __int128)c1) << L << " " << pattern;
                ASSERT_EQ(g2, (int64_t)(uint64_t)(unsigned __int128)c2) << L << " " << pattern;
                // The verdict is checked against the signs of the full 128-bit products, so it
                // must not be derived from the wrapped outputs.
                ASSERT_EQ(culled, parity ? (c1 <= 0 && c2 <= 0) : (c1 >= 0 && c2 >= 0)) << L << " " << pattern;
            }
        }
    }
}

// A quad with the vertex count expected after the near clip. Each edge that crosses z = 1 adds a
// cut vertex, so one corner behind gives 3 kept + 2 cuts = 5, and three behind give 1 + 2 = 3.
struct NearCase {
    const char* name;
    ViewPoint p[4];
    int n;
    // Counts cut vertices and kept corners alike. A corner exactly at z = 1 is kept, and in the
    // last case both cuts fall on it too, hence 3.
    int at_one;  // vertices with z = 1
};

TEST(Clip, NearPlane) {
    const NearCase cases[] = {
        {"all in front", {{-10, 10, 100}, {-10, -10, 100}, {10, -10, 100}, {10, 10, 100}}, 4, 0},
        {"all at z = 0", {{-10, 10, 0}, {-10, -10, 0}, {10, -10, 0}, {10, 10, 0}}, 0, 0},
        {"one behind gives five", {{-10, 10, -10}, {-10, -10, 100}, {10, -10, 100}, {10, 10, 100}}, 5, 2},
        {"two behind gives four", {{-10, 10, -10}, {-10, -10, -10}, {10, -10, 100}, {10, 10, 100}}, 4, 2},
        {"three behind gives a triangle", {{-10, 10, -10}, {-10, -10, -10}, {10, -10, -10}, {10, 10, 100}}, 3,
         2},
        {"one corner at z = 1, the rest at 0: a degenerate triangle", {{0, 0, 1}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}}, 3, 3},
    };
    const int32_t u[4] = {0, 0, 4095, 4095}, v[4] = {0, 4095, 4095, 0}, b[4] = {0, 100, 200, 255};
    for (const NearCase& c : cases) {
        SCOPED_TRACE(c.name);
        NearClipResult r;
        render_clip_near(&kProj, c.p, u, v, b, &r);
        EXPECT_EQ(r.n, c.n);
        int ones = 0;
        for (int i = 0; i < r.n; i++) {
            EXPECT_GE(r.vtx[i].z, 1);
            EXPECT_EQ(r.vtx[i].valid, 1);
            if (r.vtx[i].z == 1) ones++;
        }
        EXPECT_EQ(ones, c.at_one);
    }
}

TEST(Clip, NearPlaneInterpolatesAtTheCut) {
    // Edge 0 -> 1 from z = -1 to z = 3: the cut at z = 1 is half way.
    ViewPoint p[4] = {{0, 0, -1}, {40, 0, 3}, {40, 40, 3}, {0, 40, -1}};
    // The cut takes the same fraction for every attribute: (1 - -1) / (3 - -1) = 1/2, so u goes
    // from 0 and 200 to 100, brightness from 0 and 100 to 50, and x to 20.
    const int32_t u[4] = {0, 200, 200, 0}, v[4] = {0, 0, 100, 100}, b[4] = {0, 100, 100, 0};
    NearClipResult r;
    render_clip_near(&kProj, p, u, v, b, &r);
    ASSERT_EQ(r.n, 4);
    // Output order: the cut on edge 0-1, vertex 1, vertex 2, the cut on edge 2-3.
    EXPECT_EQ(r.vtx[0].z, 1);
    // u16 carries the texture coordinate with 16 fraction bits beside the whole number in vtx.
    EXPECT_EQ(r.u16[0], (int64_t)100 << 16);
    EXPECT_EQ(r.vtx[0].u, 100);
    EXPECT_EQ(r.vtx[0].bri, 50);
    EXPECT_EQ(r.vtx[0].sx, 320 * 16 + 20 * 320 * 16);  // x = 20 at z = 1
    EXPECT_EQ(r.vtx[1].z, 3);
    EXPECT_EQ(r.vtx[3].z, 1);
    EXPECT_EQ(r.vtx[3].v, 100);
}

TEST(Clip, GuardBand) {
    // Inside the band: nothing to do.
    {
        ViewPoint p[4] = {{-10, 10, 100}, {-10, -10, 100}, {10, -10, 100}, {10, 10, 100}};
        const int32_t t[4] = {0, 0, 0, 0};
        NearClipResult r;
        render_clip_near(&kProj, p, t, t, t, &r);
        RenderVertex gb[10];
        // A return of 0 means no cut was needed, not that the polygon vanished; the near clip
        // result stands as it is.
        EXPECT_EQ(render_clip_guard_band(&kProj, &r, gb), 0);
    }
    // One vertex 20000 pixels left of the centre: the polygon is cut at 4096 pixels.
    {
        ViewPoint p[4] = {{-20000, 10, 320}, {0, -10, 320}, {10, -10, 320}, {10, 10, 320}};
        const int32_t t[4] = {0, 0, 0, 0};
        NearClipResult r;
        render_clip_near(&kProj, p, t, t, t, &r);
        ASSERT_EQ(r.n, 4);
        EXPECT_EQ(r.vtx[0].sx, (320 - 20000) * 16);
        RenderVertex gb[10];
        int n = render_clip_guard_band(&kProj, &r, gb);
        ASSERT_GE(n, 3);
        int32_t min_sx = INT32_MAX;
        for (int i = 0; i < n; i++) {
            if (gb[i].sx < min_sx) min_sx = gb[i].sx;
            EXPECT_GE(gb[i].sx, 320 * 16 - 65536);
            EXPECT_EQ(gb[i].z, 320);
        }
        // The band edge is 4096 x 16 = 65536 sixteenths from the centre. The checks in the loop
        // forbid going past it, and this one demands that the cut lies exactly on it.
        EXPECT_EQ(min_sx, 320 * 16 - 65536);
    }
    // Crossing the near plane far to the side.
    {
        // The edge between corners 3 and 0 meets z = 1 at x of about -3960, some 1.27 million
        // pixels left of the centre, so the near clip alone leaves a vertex far outside the band.
        ViewPoint p[4] = {{-5000, 0, -50}, {-5000, 100, -50}, {100, 100, 200}, {100, 0, 200}};
        const int32_t u[4] = {0, 0, 255, 255}, v[4] = {0, 255, 255, 0}, b[4] = {255, 255, 255, 255};
        NearClipResult r;
        render_clip_near(&kProj, p, u, v, b, &r);
        ASSERT_EQ(r.n, 4);
        RenderVertex gb[10];
        int n = render_clip_guard_band(&kProj, &r, gb);
        ASSERT_GE(n, 3);
        int32_t min_sx = INT32_MAX;
        for (int i = 0; i < n; i++) {
            if (gb[i].sx < min_sx) min_sx = gb[i].sx;
            // All four corners have brightness 255, so any other value would be an interpolation
            // error.
            EXPECT_EQ(gb[i].bri, 255);
            EXPECT_GE(gb[i].z, 1);
        }
        EXPECT_EQ(min_sx, 320 * 16 - 65536);
    }
}

TEST(Clip, WindowClipper) {
    const float tri_above[3][6] = {{0, 10, 1, 2, 3, 4}, {10, 20, 1, 2, 3, 4}, {5, 30, 1, 2, 3, 4}};
    const float tri_below[3][6] = {{0, -10, 0, 0, 0, 0}, {10, -20, 0, 0, 0, 0}, {5, -30, 0, 0, 0, 0}};
    const float tri_cross[3][6] = {{0, -10, 0, 0, 0, 0}, {10, 10, 10, 0, 0, 0}, {0, 10, 0, 0, 0, 0}};
    float out[kClipPolyMax][6];
    struct Case {
        const char* name;
        const float (*in)[6];
        int n, axis;
        float limit;
        bool keep_above;
        int want;
    };
    // Axis 0 is x and 1 is y. In the x at most 5 case the corner at x = 5 lies on the limit and
    // counts as inside; the edge from x = 10 is still cut there, so that point appears twice and
    // the count is 4.
    const Case cases[] = {
        {"above y = 0, keep above", tri_above, 3, 1, 0.0f, true, 3},
        {"below y = 0, keep above", tri_below, 3, 1, 0.0f, true, 0},
        {"below y = 0, keep below", tri_below, 3, 1, 0.0f, false, 3},
        {"crossing y = 0", tri_cross, 3, 1, 0.0f, true, 4},
        {"x at most 5", tri_above, 3, 0, 5.0f, false, 4},
        {"empty", tri_above, 0, 0, 0.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_clip_polygon(c.in, c.n, out, c.axis, c.limit, c.keep_above), c.want);
    }
    // A polygon wholly inside must come through unchanged, in the same order and with exactly
    // equal floats.
    ASSERT_EQ(render_clip_polygon(tri_above, 3, out, 1, 0.0f, true), 3);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 6; k++) EXPECT_EQ(out[i][k], tri_above[i][k]);
    // The cut of edge (0,-10) -> (10,10) at y = 0 is half way, in all six floats.
    ASSERT_EQ(render_clip_polygon(tri_cross, 3, out, 1, 0.0f, true), 4);
    // Vertex 0 is outside, so the output starts with the cut on the first edge. The third float
    // runs from 0 to 10 along it and must also be halved.
    EXPECT_FLOAT_EQ(out[0][0], 5.0f);
    EXPECT_FLOAT_EQ(out[0][1], 0.0f);
    EXPECT_FLOAT_EQ(out[0][2], 5.0f);
    // A 40-gon crossing the limit stops at 30 outputs.
    float many[40][6] = {};
    // Neighbours alternate sides, so all 40 edges cross: 20 kept vertices and 40 cuts would make
    // 60 outputs, twice what the output array holds.
    for (int i = 0; i < 40; i++) many[i][0] = (i % 2) ? 10.0f : -10.0f;
    EXPECT_EQ(render_clip_polygon(many, 40, out, 0, 0.0f, true), kClipPolyMax);
}

}  // namespace
