// The shared host's mouse-to-picture mapping and gun rectangle, on plain numbers.
#include <gtest/gtest.h>

#include "core/game_descriptor.h"
#include "host/hostx.h"

// The shared host runs without a base-board descriptor.
const GameDescriptor* game_desc = nullptr;

TEST(HostxMouse, GunRectangleIsTheCentredFourThirdsPartInWidescreen) {
    // At height 600 a 4:3 picture is 800 wide, which leaves (1600 - 800) / 2 = 400 on each side.
    HostxGunRect g = hostx_gun_rect(0, 0, 1600, 600, true);
    EXPECT_EQ(g.x, 400);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.w, 800);
    EXPECT_EQ(g.h, 600);
    g = hostx_gun_rect(10, 20, 1601, 601, true);  // 801.33 rounds to 801; (1601 - 801) / 2 = 400
    // The output's own origin is added to the centring offset: 10 + 400 = 410.
    EXPECT_EQ(g.x, 410);
    EXPECT_EQ(g.w, 801);
    // With the last argument false, the output's x and width come back unchanged.
    g = hostx_gun_rect(160, 0, 960, 720, false);
    EXPECT_EQ(g.x, 160);
    EXPECT_EQ(g.w, 960);
}

TEST(HostxMouse, FractionsAndInside) {
    struct Case {
        const char* name;
        // Pointer position, window size, drawable size, then mouse focus. The pointer is scaled
        // from window to drawable units before the gun rectangle is applied: 400 * 1600 / 800 =
        // 800, and 800 / 1600 = 0.5.
        HostxMouseView v;
        HostxGunRect gun;
        // Fractions of the gun rectangle, not clamped: (200 - 400) / 800 = -0.25. They are
        // expected even when inside is false.
        float x, y;
        bool inside;
    } cases[] = {
        {"window's first column is outside", {0, 300, 800, 600, 800, 600, true}, {0, 0, 800, 600}, 0.0f, 0.5f, false},
        {"first row is outside", {400, 0, 800, 600, 800, 600, true}, {0, 0, 800, 600}, 0.5f, 0.0f, false},
        {"second column is inside", {1, 300, 800, 600, 800, 600, true}, {0, 0, 800, 600}, 1 / 800.0f, 0.5f, true},
        {"last column is outside", {799, 300, 800, 600, 800, 600, true}, {0, 0, 800, 600}, 799 / 800.0f, 0.5f, false},
        {"no mouse focus", {400, 300, 800, 600, 800, 600, false}, {0, 0, 800, 600}, 0.5f, 0.5f, false},
        {"high-DPI drawable", {400, 300, 800, 600, 1600, 1200, true}, {0, 0, 1600, 1200}, 0.5f, 0.5f, true},
        {"widescreen 1600x600: the centred 800x600", {800, 300, 1600, 600, 1600, 600, true}, {400, 0, 800, 600},
         0.5f, 0.5f, true},
        {"left of the gun rectangle", {200, 300, 1600, 600, 1600, 600, true}, {400, 0, 800, 600}, -0.25f, 0.5f, false},
        {"zero window size: no division", {2, 3, 0, 0, 1, 1, true}, {0, 0, 4, 4}, 0.5f, 0.75f, false},
    };
    for (const Case& c : cases) {
        // No case expects -9 or the inverted flag, so an output left unwritten fails the checks.
        float x = -9, y = -9;
        bool inside = !c.inside;
        hostx_mouse_to_picture(&c.v, &c.gun, &x, &y, &inside);
        EXPECT_FLOAT_EQ(x, c.x) << c.name;
        EXPECT_FLOAT_EQ(y, c.y) << c.name;
        EXPECT_EQ(inside, c.inside) << c.name;
    }
}
