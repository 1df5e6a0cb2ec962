// The text layer's margin extension on Mesa: a wide target shows the edge strip's shade
// colours in both margins; a 4:3 target gets nothing.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "boards/enhanced/eb_compose.h"
#include "render/frame_draw.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"
#include "tests/enhanced_video/ev_fixture.h"

namespace {

class TextExtendGl : public ::testing::Test {
protected:
    int W = 0, H = 0;
    std::vector<uint8_t> raster = std::vector<uint8_t>(640 * 480 * 4);
    std::vector<uint8_t> px;

    void SetUp() override {
        ASSERT_TRUE(ev_gl_open());
        // The test game's text layer: dark translucent panels at both picture edges.
        ev_scene_text(&raster);
    }
    // The compositor's set-up around the text layer: span, projection, blending.
    void draw(int w, int h) {
        W = w;
        H = h;
        ASSERT_EQ(ev_gl_target(w, h), w);
        // The compositor's picture edges: widened symmetrically beyond 4:3.
        const double ratio = (double)w / h;
        const float s = ratio > 1.3343333333333331 ? (float)((ratio * 480 - 640) * 0.5) : 0.0f;
        const float left = -s, right = 640 + s;
        eb_video_set_picture_edges(left, right);
        const GlFunctions& f = gl_funcs;
        render_picture_state(w, h, left, right);
        f.glClearColor(0.4f, 0.4f, 0.4f, 1.0f);
        f.glClear(GL_COLOR_BUFFER_BIT);
        f.glEnable(GL_TEXTURE_2D);
        f.glDisable(GL_ALPHA_TEST);
        f.glEnable(GL_BLEND);
        f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        f.glColor4f(1, 1, 1, 1);
        eb_text_extend();
        f.glDisable(GL_BLEND);
        f.glDisable(GL_TEXTURE_2D);
        px.assign((size_t)w * h * 4, 0);
        f.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    // The pixel at window column x and picture row y (GL rows run upwards).
    const uint8_t* at(int x, int picture_y) const {
        const int row = H - 1 - (int)((picture_y + 0.5) * H / 480.0);
        return px.data() + ((size_t)row * W + x) * 4;
    }
    static int over_grey(int c, int a) { return (c * a + 102 * (255 - a) + 127) / 255; }
    void expect_colour(int x, int y, int r, int g, int b, int a) {
        const uint8_t* p = at(x, y);
        EXPECT_NEAR(p[0], over_grey(r, a), 2) << x << "," << y;
        EXPECT_NEAR(p[1], over_grey(g, a), 2) << x << "," << y;
        EXPECT_NEAR(p[2], over_grey(b, a), 2) << x << "," << y;
    }
};

TEST_F(TextExtendGl, WideTargetShowsTheStripInBothMargins) {
    // The bottom half's edge pixels get another shade: each margin row shows its own row.
    for (int y = 240; y < 480; y++)
        for (int x : {0, 639}) {
            uint8_t* p = raster.data() + ((size_t)y * 640 + x) * 4;
            p[0] = 20, p[1] = 2, p[2] = 3;
        }
    eb_text_scan_edges(raster.data());
    ASSERT_EQ(eb_text_edges()->left_column, 0);
    ASSERT_EQ(eb_text_edges()->right_column, 639);
    draw(1280, 720);
    // The margins: window columns 0-159 and 1120-1279 (1.5 pixels per picture unit).
    for (int x : {2, 80, 157}) {
        expect_colour(x, 100, 8, 12, 16, 0xBF);
        expect_colour(x, 400, 20, 2, 3, 0xBF);
    }
    for (int x : {1123, 1200, 1277}) {
        expect_colour(x, 100, 8, 12, 16, 0xBF);
        expect_colour(x, 400, 20, 2, 3, 0xBF);
    }
    // The picture itself is left alone.
    const uint8_t* mid = at(640, 100);
    EXPECT_EQ(mid[0], 102);
    EXPECT_EQ(at(170, 300)[1], 102);
}

TEST_F(TextExtendGl, FourThreeTargetGetsNothing) {
    eb_text_scan_edges(raster.data());
    draw(640, 480);
    for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i], 102) << i / 4;
}

TEST_F(TextExtendGl, NoEdgeColumnsDrawNothing) {
    std::vector<uint8_t> empty(640 * 480 * 4);
    eb_text_scan_edges(empty.data());
    draw(1280, 720);
    for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i], 102) << i / 4;
}

}  // namespace
