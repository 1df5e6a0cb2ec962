// Display arithmetic: render size, picture rectangle, fitting scale, presets, window width.
#include <gtest/gtest.h>

#include "host/display_geometry.h"

namespace {

// The height comes from resolution_h when that is set, otherwise from the window, and the width
// follows from the shape. With 720 set and wide_aspect 1 the width is 720 * 16 / 9 = 1280. The
// widescreen picture in an 800 x 1000 window needs at least 1000 * 4 / 3 = 1333.3, which becomes
// the even 1334.
TEST(Geometry, RenderSize) {
    struct Case {
        DisplayShape s;  // widescreen, wide_aspect, aspect, scaling, resolution_h
        int dw, dh, w, h;
    } cases[] = {
        {{0, 0, 1, 0, 0}, 1920, 1080, 1440, 1080},  // native, 4:3
        {{1, 0, 1, 0, 0}, 1920, 1080, 1920, 1080},  // widescreen following the window
        {{0, 0, 1, 0, 200}, 1920, 1080, 320, 240},  // 266 x 200 is raised to 240 high
        {{1, 1, 1, 0, 720}, 1920, 1080, 1280, 720},
        {{1, 1, 1, 0, 0}, 1000, 500, 890, 500},     // 888.9 rounds to 889, made even
        {{0, 0, 1, 0, 0}, 0, 0, 640, 480},          // no window
        {{0, 0, 1, 0, 0}, 800, -3, 640, 480},
        {{0, 0, 1, 0, 0}, 800, 1000, 800, 600},     // a tall window: width decides
        {{1, 0, 1, 0, 0}, 800, 1000, 1334, 1000},   // never narrower than 4:3
        {{0, 0, 1, 0, 1080}, 640, 480, 1440, 1080}, // the setting beats the window
        {{0, 0, 1, 0, 0}, 320, 200, 320, 240},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        geom_render_size(&c.s, c.dw, c.dh, &w, &h);
        EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
        EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
    }
}

// Integer scaling takes the largest whole multiple that fits and centres it: 640 x 480 in 1920 x
// 1080 doubles to 1280 x 960 at (320, 60). Smooth scaling fills the height instead, 1080 * 4 / 3 =
// 1440 wide at x = 240. The 6% border is taken from the height, 960 * 6 / 100 = 57, leaving 1166 x
// 846; 4:3 in that is 1128 wide, and x = 57 + (1166 - 1128) / 2 = 76.
TEST(Geometry, PictureRect) {
    struct Case {
        DisplayShape s;
        int rw, rh, dw, dh;
        PictureRect r;
    } cases[] = {
        {{0, 0, ASPECT_STRETCH, SCALING_INTEGER, 0}, 640, 480, 1920, 1080, {0, 0, 1920, 1080}},
        {{0, 0, ASPECT_4_3, SCALING_INTEGER, 0}, 640, 480, 1920, 1080, {320, 60, 1280, 960}},
        {{0, 0, ASPECT_4_3, SCALING_SMOOTH, 0}, 640, 480, 1920, 1080, {240, 0, 1440, 1080}},
        {{0, 0, ASPECT_4_3, SCALING_SHARP, 0}, 640, 480, 1000, 500, {166, 0, 667, 500}},
        {{0, 0, ASPECT_4_3, SCALING_INTEGER, 0}, 640, 480, 1000, 500, {180, 10, 640, 480}},
        {{0, 0, ASPECT_16_9, SCALING_SMOOTH, 0}, 640, 480, 640, 480, {0, 60, 640, 360}},
        {{0, 0, ASPECT_8_7, SCALING_SMOOTH, 0}, 640, 480, 1920, 1080, {343, 0, 1234, 1080}},
        // Integer scaling only when the aspect matches and the picture fits.
        {{0, 0, ASPECT_16_9, SCALING_INTEGER, 0}, 640, 480, 1920, 1080, {0, 0, 1920, 1080}},
        {{0, 0, ASPECT_4_3, SCALING_INTEGER, 0}, 1440, 1080, 1280, 720, {160, 0, 960, 720}},
        {{1, 0, ASPECT_STRETCH, SCALING_SMOOTH, 0}, 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {{1, 1, ASPECT_4_3, SCALING_INTEGER, 0}, 854, 480, 1920, 1080, {106, 60, 1708, 960}},
        // A 6% gun border on 1280 x 960 keeps 57 pixels on each side before the fit.
        {{0, 0, ASPECT_4_3, SCALING_SMOOTH, 0, 6}, 640, 480, 1280, 960, {76, 57, 1128, 846}},
        {{0, 0, ASPECT_STRETCH, SCALING_SMOOTH, 0, 6}, 640, 480, 1280, 960, {57, 57, 1166, 846}},
        {{0, 0, ASPECT_4_3, SCALING_INTEGER, 0, 6}, 640, 480, 1280, 960, {320, 240, 640, 480}},
        {{1, 0, ASPECT_4_3, SCALING_SMOOTH, 0, 3}, 1920, 1080, 1920, 1080, {57, 32, 1806, 1016}},
        {{0, 0, ASPECT_4_3, SCALING_INTEGER, 0, 0}, 640, 480, 1600, 1200, {160, 120, 1280, 960}},
    };
    for (const Case& c : cases) {
        PictureRect r = geom_picture_rect(&c.s, c.rw, c.rh, c.dw, c.dh);
        EXPECT_EQ(r.x, c.r.x) << c.rw << "x" << c.rh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.y, c.r.y) << c.rw << "x" << c.rh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.w, c.r.w) << c.rw << "x" << c.rh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.h, c.r.h) << c.rw << "x" << c.rh << " in " << c.dw << "x" << c.dh;
    }
}

// The scale is the largest whole number whose window fits both ways, up to the 4 passed in. At
// 1366 x 728 two times 640 fits the width, but 960 lines do not fit the height, so 1 remains. With
// base 854 on 2560 x 1440, three times is 2562, just too wide, so 2. Bounds that are zero or
// negative give the upper limit.
TEST(Geometry, FittingScale) {
    struct Case {
        int bw, bh, base, scale;
    } cases[] = {
        {1366, 728, 640, 1}, {1920, 1080, 640, 2}, {1920, 1040, 640, 2}, {3840, 2160, 640, 4},
        {2560, 1440, 854, 2}, {1280, 1080, 854, 1}, {0, 0, 640, 4},     {1366, -1, 640, 4},
        {500, 300, 640, 1},  // never below 1
    };
    for (const Case& c : cases) EXPECT_EQ(geom_fitting_scale(c.bw, c.bh, c.base, 4), c.scale) << c.bw << "x" << c.bh;
}

TEST(Geometry, ResolutionPresets) {
    const int want[18][2] = {{640, 480},   {0, 0},       {800, 600},   {960, 720},   {1024, 768},  {1280, 960},
                             {1440, 1080}, {1600, 1200}, {1920, 1440}, {1280, 720},  {1600, 900},  {1920, 1080},
                             {2560, 1440}, {3840, 2160}, {1280, 800},  {1920, 1200}, {2560, 1080}, {3440, 1440}};
    // The table and the loop are both fixed at 18, so a preset added or removed must stop the test
    // here.
    ASSERT_EQ(kResolutionPresetCount, 18u);
    for (unsigned i = 0; i < 18; i++) {
        // No preset holds -1, so an output left unwritten shows up even for preset 1, which is 0 x
        // 0.
        int w = -1, h = -1;
        geom_resolution_preset(i, &w, &h);
        EXPECT_EQ(w, want[i][0]) << i;
        EXPECT_EQ(h, want[i][1]) << i;
    }
    // Indexes past the end, up to the largest unsigned value, give the same size as preset 0.
    for (unsigned i : {18u, 1000u, 0xFFFFFFFFu}) {
        int w = -1, h = -1;
        geom_resolution_preset(i, &w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
}

// Wide widths are worked out afresh from 480 * n * 16 / 9 and kept even: 853.3 becomes 854 and
// 1706.7 becomes 1706. Doubling the 1x width would give 1708, so the widths cannot be had by
// multiplying.
TEST(Geometry, WindowSizeForScale) {
    struct Case {
        int n, wide, w, h;
    } cases[] = {{1, 0, 640, 480},  {2, 0, 1280, 960}, {3, 0, 1920, 1440}, {4, 0, 2560, 1920},
                 {1, 1, 854, 480},  {2, 1, 1706, 960}, {3, 1, 2560, 1440}, {4, 1, 3414, 1920}};
    for (const Case& c : cases) {
        EXPECT_EQ(geom_window_width_for_scale(c.n, c.wide), c.w) << c.n << " wide " << c.wide;
        // The height takes no wide flag: it is 480 * n for both shapes.
        EXPECT_EQ(geom_window_height_for_scale(c.n), c.h);
    }
}

}  // namespace
