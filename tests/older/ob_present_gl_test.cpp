// The older board's software picture drawn into a hidden GL context under Xvfb: at the
// picture's own size it is read back pixel for pixel; pillarboxed in a wide target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boards/older/host/ob_glmix.h"
#include "boards/older/host/ob_host.h"
#include "boards/older/ob_video.h"
#include "render/gl_functions.h"
#include "tests/older/ob_video_scene.h"

namespace {

using namespace ob_scene;

void scene() {
    venable = 0x40;
    for (int i = 0; i < 0x8000; i++) pal_a[i] = (uint16_t)(i * 2654435761u >> 16), pal_b[i] = (uint16_t)(i * 7);
    ob_video_bind(pal_a, pal_b, sram, sregs, &venable);
    ob_video_set_software(true);
    sram[0x1000] = 0x100;  // one sprite, off
    for (int i = 0; i < 40; i++) {
        int x = (i * 37) % 400 - 200, y = (i * 53) % 400 - 200;
        ObPolyQuad q{{x, x, x + 60, x + 60}, {y, y + 45, y + 45, y}, {i * 100, i * 100, i * 100, i * 100},
                     (uint16_t)(i * 5)};
        ob_video_on_polygon(&q);
    }
    ob_video_on_frame_end();
    ob_video_compose(kObComposeSoftware);
}

std::vector<uint8_t> read_back(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 3);
    gl_funcs.glPixelStorei(0x0D05 /*PACK_ALIGNMENT*/, 1);
    gl_funcs.glReadPixels(0, 0, w, h, 0x1907 /*RGB*/, 0x1401, px.data());
    return px;
}

// First in the file: the mixer's first use decides for the process.
TEST(ObPresentGl, AShaderFailureFallsBackToTheSoftwarePictureOnce) {
    ASSERT_TRUE(ob_gl_headless_init(640, 480));
    scene();
    ob_host_set_tag("TO");
    ob_glmix_force_failure();
    testing::internal::CaptureStdout();
    ob_picture_present(496, 480);
    std::vector<uint8_t> px = read_back(496, 480);
    ob_picture_present(496, 480);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ORVGL] mixer shader: "), std::string::npos) << out;
    EXPECT_NE(out.find("[ORVGL] GL picture: UNAVAILABLE\n"), std::string::npos) << out;
    size_t at = out.find("[TO] no GL picture: the software picture\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("no GL picture", at + 20), std::string::npos) << out;
    EXPECT_FALSE(ob_gl_picture_available());
    EXPECT_TRUE(ob_video_software());
    EXPECT_EQ(memcmp(&px[(size_t)479 * 496 * 3], ob_video_rgb(), 496 * 3), 0);
    EXPECT_FALSE(ob_glmix_draw(0, 0, 496, 480));
}

TEST(ObPresentGl, SoftwarePictureReadsBackExactlyAndPillarboxes) {
    ob_gl_picture_off();
    ASSERT_TRUE(ob_gl_headless_init(800, 480));
    scene();
    ob_picture_present(496, 480);
    std::vector<uint8_t> px = read_back(496, 480);
    const uint8_t* rgb = ob_video_rgb();
    long differ = 0;
    for (int y = 0; y < 480; y++)  // read-back rows are bottom-up
        differ += memcmp(&px[(size_t)(479 - y) * 496 * 3], rgb + (size_t)y * 496 * 3, 496 * 3) != 0;
    EXPECT_EQ(differ, 0);
    // 800 x 480 is wider than 4:3: the picture keeps 640 columns between black bars.
    ob_picture_present(800, 480);
    px = read_back(800, 480);
    auto lit = [&](int x, int y) {
        const uint8_t* p = &px[(size_t)y * 800 * 3 + x * 3];
        return (p[0] | p[1] | p[2]) != 0;
    };
    int bright = 0;
    for (int y = 0; y < 480; y++) {
        EXPECT_FALSE(lit(79, y) || lit(720, y) || lit(0, y) || lit(799, y)) << y;
        bright += lit(80, y) + lit(719, y);
    }
    EXPECT_GT(bright, 100);
}

// Sprites of every kind over axis-aligned polygons, in both sprite modes: the GL mixer's
// read-back equals the software picture.
void sprite_scene(bool depth_mode) {
    scene();
    pal_b[0] = depth_mode ? 0x100 : 0;
    uint8_t* rom = ob_video_sprite_rom();
    for (int i = 0; i < 256; i++) rom[256 + i] = (uint8_t)(i % 16 == 0 ? 0 : i % 16 == 1 ? 1 : i % 5 == 0 ? 255 : i);
    sregs[0] = (uint16_t)(-32 & 0x1FF);
    uint16_t* c = sram + 0x1200;
    c[0] = 0, c[1] = 495, c[2] = 0, c[3] = 479;
    sram[0x2000] = 0, sram[0x2001] = 0x11;
    sram[0x4000] = 1;
    for (int n = 0; n < 64; n++) {
        uint16_t* b = sram + n * 8;
        b[2] = (uint16_t)((n * 71) % 460), b[3] = (uint16_t)((n * 43) % 440);
        b[4] = (uint16_t)(16 + n % 3 * 16), b[5] = (uint16_t)(16 + n % 2 * 16);
        b[6] = (uint16_t)(n % 16 | (n % 4) << 4);
        sram[0x1000 + n] = (uint16_t)(n | (n == 63 ? 0x100 : 0));
    }
    ob_video_compose(kObComposeSoftware | kObComposeGl);
}

double mean_error(const std::vector<uint8_t>& px, long* differ) {
    const uint8_t* rgb = ob_video_rgb();
    double sum = 0;
    *differ = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 496; x++) {
            const uint8_t* a = &px[((size_t)(479 - y) * 496 + x) * 3];
            const uint8_t* b = rgb + ((size_t)y * 496 + x) * 3;
            int d = abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]);
            sum += d / 3.0;
            *differ += d != 0;
        }
    return sum / 238080;
}

TEST(ObPresentGl, MixerMatchesTheSoftwarePicture) {
    ASSERT_TRUE(ob_gl_headless_init(800, 480));
    for (bool depth_mode : {false, true}) {
        sprite_scene(depth_mode);
        int poly = 0, spr = 0;
        for (int i = 0; i < kObScreenPixels; i++) {
            uint8_t id = ob_video_layer_ids()[i];
            poly += id == kObLayerPolygon;
            spr += id && id != kObLayerPolygon;
        }
        ASSERT_GT(poly, 10000);
        ASSERT_GT(spr, 5000);
        ASSERT_TRUE(ob_glmix_draw(0, 0, 496, 480));
        long differ = 0;
        double e = mean_error(read_back(496, 480), &differ);
        EXPECT_EQ(differ, 0) << "depth mode " << depth_mode << " mean error " << e;
    }
}

// Sloped polygons: edges may round differently from the software rasteriser, a little.
TEST(ObPresentGl, SlopedPolygonsStayCloseToTheSoftwarePicture) {
    ASSERT_TRUE(ob_gl_headless_init(640, 480));
    scene();
    for (int i = 0; i < 60; i++) {
        int x = (i * 41) % 420 - 210, y = (i * 29) % 400 - 200, z = 0x100 + i * 90;
        ObPolyQuad q{{x, x + 17, x + 90, x + 60}, {y, y + 70, y + 55, y - 12}, {z, z + 8, z + 4, z}, (uint16_t)(i * 3)};
        ob_video_on_polygon(&q);
    }
    ob_video_on_frame_end();
    ob_video_compose(kObComposeSoftware | kObComposeGl);
    ASSERT_TRUE(ob_glmix_draw(0, 0, 496, 480));
    long differ = 0;
    double e = mean_error(read_back(496, 480), &differ);
    EXPECT_LT(e, 0.5);
    printf("sloped: mean error %.4f/255, %ld px differ\n", e, differ);
}

// The mixer's rules read back from the framebuffer. Palette entry i shows as
// (i >> 8, i & 0xFF, 0x5A), so every pixel names the entry the rule picked.
class ObGlRules : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ob_gl_headless_init(800, 480));
        reset_sprites();
        make_tiles();
        for (int i = 0; i < 0x8000; i++) pal_a[i] = (uint16_t)i, pal_b[i] = 0x5A;
        ob_video_bind(pal_a, pal_b, sram, sregs, &venable);
        ob_video_set_wide_hud(false);
        ob_video_set_wide_backdrop(0);
        ob_video_set_software(true);
        ob_video_on_frame_end();
        map_entry(1, 100, 1, 1);
        tiles(100, {6});  // row 0: pens 0..15 by column
    }
    void TearDown() override { ob_glmix_set_wide(false); }
    void polygon(int x0, int y0, int x1, int y1, int z, uint16_t attr) {
        ObPolyQuad q = rect(x0 - 248, y0 - 240, x1 - 248, y1 - 240, z, attr);
        ob_video_on_polygon(&q);
    }
    // Draws the frame into a w x h viewport and reads it back.
    void draw(int w, int h, bool wide) {
        ob_glmix_set_wide(wide);
        ASSERT_TRUE(ob_glmix_draw(0, 0, w, h));
        px = read_back(w, h);
        vw = w, vh = h;
        t = wide ? w * 496.0 / (h * 4.0 / 3.0) : 496, u = (496 - t) / 2;
    }
    // The palette entry shown at the centre of board pixel (bx, by).
    int entry(int bx, int by) {
        int wx = (int)((bx + 0.5 - u) * vw / t), wy = (int)((by + 0.5) * vh / 480);
        const uint8_t* p = &px[((size_t)(vh - 1 - wy) * vw + wx) * 3];
        if (p[2] != 0x5A) return -1;
        return p[0] << 8 | p[1];
    }
    std::vector<uint8_t> px;
    int vw = 0, vh = 0;
    double t = 496, u = 0;
};

TEST_F(ObGlRules, GroupsShadowsAndTheEmptyPixel) {
    polygon(100, 0, 200, 100, 0x7800, 0x23);  // fogged down to 0x2123
    polygon(-60, 200, -20, 260, 0x100, 0x44);  // left of the board's columns
    ob_video_on_frame_end();
    int n = 0;
    const uint16_t* colours;
    const int32_t* depths;
    ob_video_quads(&n, &colours, &depths);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(colours[0], 0x2123);
    const int p2 = colours[1];
    // Whole tiles, so that scaled viewports sample inside areas of one pen: the checker's
    // 4 x 4 blocks, the discs' centres.
    map_entry(2, 101, 1, 1), map_entry(3, 102, 1, 1), map_entry(4, 103, 1, 1);
    tiles(101, {1, 4, 5});
    sprite(0, 2, 0, 192, 16, 16, 16, 3, 2);  // group 2 across the polygon's right edge
    sprite(1, 3, 0, 120, 40, 16, 16, 4, 0);  // group 0: a shadow disc
    sprite(2, 4, 0, 150, 40, 16, 16, 4, 3);  // group 3: a highlight disc
    sprite(3, 2, 0, 300, 60, 16, 16, 5, 1);  // group 1: never shown
    list({0, 1, 2, 3});
    ob_video_compose(kObComposeSoftware | kObComposeGl);
    const int checker = 0x1000 + (12 << 8) + 16;  // colour 3, pen 16
    struct Case {
        int bx, by, want;
    } cases[] = {
        {300, 300, 0x00FF},  // no polygon, no sprite
        {195, 21, 0x2123},   // group 2 under the polygon: the polygon
        {201, 21, checker},  // group 2 beside it: the sprite
        {128, 48, 0x4123},   // shadow pen over 0x2123: its shadow bank
        {158, 48, 0x6123},   // highlight pen: its highlight bank
        {305, 66, 0x00FF},   // group 1
        {150, 80, 0x2123},
    };
    for (bool wide : {false, true}) {
        draw(640, 480, wide);  // 4:3: t = 496, u = 0 either way
        for (const Case& c : cases) EXPECT_EQ(entry(c.bx, c.by), c.want) << c.bx << "," << c.by << " wide " << wide;
        if (!wide) {
            std::vector<uint8_t> narrow = px;
            draw(640, 480, true);
            EXPECT_TRUE(narrow == px) << "a 4:3 viewport widened";
        }
    }
    // Wider than 4:3 with the wide flag: 620 board columns from -62; past the 2D layer's 496
    // columns the polygon shows, or with none palette entry 0x00FF.
    draw(800, 480, true);
    EXPECT_EQ(entry(-40, 230), p2);
    EXPECT_EQ(entry(-50, 300), 0x00FF);
    EXPECT_EQ(entry(540, 300), 0x00FF);
    EXPECT_EQ(entry(201, 21), checker);
    EXPECT_EQ(entry(128, 48), 0x4123);
}

TEST_F(ObGlRules, DepthTestedSpritesAgainstThreshold0510) {
    pal_b[0] = 0x5A | 0x100;  // depth-tested group 0
    // Colour 0: threshold 0x0510. Nearer than it, exactly on it, farther.
    const int z[3] = {0x0400, 0x0510, 0x0600};
    for (int k = 0; k < 3; k++) {
        polygon(100 + 50 * k, 0, 150 + 50 * k, 100, z[k], 0x10 + k);
        sprite(k, 1, 0, 110 + 50 * k, 50, 16, 1, 0, 0);
    }
    ob_video_on_frame_end();
    list({0, 1, 2});
    ob_video_compose(kObComposeSoftware | kObComposeGl);
    ASSERT_TRUE(ob_video_depth_sprite_mode());
    ASSERT_EQ(kObDepthSpriteThreshold[15], 0x0510);
    draw(496, 480, false);
    const int sprite_entry = 0x1000 + (15 << 8) + 5;
    EXPECT_EQ(entry(115, 50), 0x3F10);         // hidden by the nearer polygon
    EXPECT_EQ(entry(165, 50), sprite_entry);   // Z = 0x0510: shown
    EXPECT_EQ(entry(215, 50), sprite_entry);
    EXPECT_EQ(entry(300, 50), 0x00FF);
}

}  // namespace
