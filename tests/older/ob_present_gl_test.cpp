// The older board's software picture drawn into a hidden GL context under Xvfb: at the
// picture's own size it is read back pixel for pixel; pillarboxed in a wide target.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

TEST(ObPresentGl, SoftwarePictureReadsBackExactlyAndPillarboxes) {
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

}  // namespace
