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

namespace {

uint16_t pal_a[0x8000], pal_b[0x8000], sram[0x10000], sregs[4], venable = 0x40;

void scene() {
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

}  // namespace
