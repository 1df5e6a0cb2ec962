// The enhanced picture compositor on Mesa: layer order and probes read back with
// glReadPixels from the render target.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/enhanced/eb_compose.h"
#include "boards/enhanced/eb_video_frame.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"
#include "render/render.h"
#include "render/widescreen.h"
#include "boards/enhanced/eb_dsp.h"
#include "boards/enhanced/eb_memory.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"
#include "tests/e2e/run_program.h"
#include "tests/enhanced_video/eb_frame_fixture.h"

#include <sys/stat.h>

namespace {

// A frame with a dark background, a transparent text layer and the sprite palette;
// quads and sprites added by the tests.
struct Scene {
    EvFrame fr;
    EvSprites spr;
    Scene() {
        fr.mix[8] = 10, fr.mix[9] = 20, fr.mix[10] = 30;
        fr.mix[0] = fr.mix[1] = fr.mix[2] = 0xFF;
        fr.pal = spr.pal;
        fr.f.pal = fr.pal.data();
        // Text pen 1 of bank 0 is yellow; every tile but tile 1 is all pen 15 (clear).
        fr.pal[1] = 255, fr.pal[0x8001] = 255, fr.pal[0x10001] = 0;
        std::fill(fr.cgram.begin(), fr.cgram.end(), 0xFF);
        std::fill(fr.cgram.begin() + 128, fr.cgram.begin() + 256, 0x11);
        fr.f.tmattr[0] = 860;
        spr.header(0, -1);
        fr.sprites(&spr);
    }
    void sprite(int x, int y, uint32_t key, bool prio = false) {
        spr.header(0, 0);
        spr.sprite(0, x, y, 32, 32, 1, 1, 0, 1, key, prio ? 0xFE : 0);
    }
    // Tile 1 over map cells cols c0..c1, rows r0..r1 (16 pixels each).
    void text(int c0, int c1, int r0, int r1) {
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++) ev_put16(fr.text.data(), (uint32_t)(r * 64 + c), 1);
    }
    // The square of half-size 50 at z = 320: x 270..370, y 190..290, key 0x13F.
    void square() {
        fr.model(70, {50});
        fr.list({{70, 320}});
    }
};

bool same(const uint8_t* p, int r, int g, int b, int tol = 2) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}
#define EXPECT_RGB(p, r, g, b) EXPECT_TRUE(same(p, r, g, b)) << (int)(p)[0] << " " << (int)(p)[1] << " " << (int)(p)[2]

class ComposeGl : public ::testing::Test {
protected:
    int W = 0, H = 0;
    std::vector<uint8_t> px;

    void SetUp() override {
        ASSERT_TRUE(ev_gl_open());
    }
    void compose(int w, int h, float pre = -1.0f) {
        W = w;
        H = h;
        ASSERT_EQ(ev_gl_target(w, h), w);
        if (pre >= 0) {
            gl_funcs.glClearColor(pre, pre, pre, 1);
            gl_funcs.glClear(GL_COLOR_BUFFER_BIT);
        }
        eb_video_compose(w, h);
        px.assign((size_t)w * h * 4, 0);
        gl_funcs.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    // The pixel at picture (x, y) on a 4:3 target, at window (x, y) otherwise scaled.
    const uint8_t* at(double x, double y) const {
        const float l = eb_video_left_edge(), r = eb_video_right_edge();
        const int wx = (int)((x - l) * W / (r - l));
        const int row = H - 1 - (int)((y + 0.5) * H / 480.0);
        return px.data() + ((size_t)row * W + wx) * 4;
    }
};

TEST_F(ComposeGl, BackgroundThenQuadsAndBlocksByKey) {
    const struct {
        uint32_t key;
        bool sprite_shows;
    } cases[] = {{0x13F, false}, {0x140, false}, {0x13E, true}};
    for (const auto& c : cases) {
        Scene sc;
        sc.square();
        sc.sprite(300, 220, c.key);
        sc.fr.build();
        compose(640, 480);
        EXPECT_RGB(at(100, 100), 10, 20, 30);
        EXPECT_RGB(at(280, 200), 0, 4, 255);  // the quad beside the sprite
        const uint8_t* p = at(310, 230);
        EXPECT_EQ(!same(p, 0, 4, 255), c.sprite_shows) << std::hex << c.key;
        EXPECT_FALSE(same(p, 10, 20, 30));
    }
}

TEST_F(ComposeGl, FadeCoversTheMarginsAtAmountPlusOne) {
    Scene sc;
    sc.fr.fade(1, 0x7F, 255, 0, 0);
    sc.fr.build();
    compose(1280, 720);
    EXPECT_NEAR(eb_video_left_edge(), -106.67f, 0.01f);
    EXPECT_NEAR(eb_video_right_edge(), 746.67f, 0.01f);
    // alpha 128 / 256 over (10, 20, 30)
    for (double x : {-100.0, 320.0, 740.0}) EXPECT_RGB(at(x, 240), 132, 10, 15);
    compose(800, 600);
    EXPECT_EQ(eb_video_left_edge(), 0.0f);
    EXPECT_EQ(eb_video_right_edge(), 640.0f);
}

TEST_F(ComposeGl, PrioritySpriteHolesTheTextForItsFrameOnly) {
    Scene sc;
    sc.text(17, 21, 12, 16);  // x 272..351, y 192..271
    sc.sprite(300, 220, 0x10, true);
    sc.fr.build();
    compose(640, 480);
    EXPECT_RGB(at(280, 200), 255, 255, 0);
    const uint8_t* hole = at(310, 230);
    EXPECT_FALSE(same(hole, 255, 255, 0));
    EXPECT_FALSE(same(hole, 10, 20, 30));
    const long uploads = eb_compose_counters()->text_uploads;
    sc.spr.header(0, -1);  // no sprite next frame
    sc.fr.build();
    compose(640, 480);
    EXPECT_RGB(at(310, 230), 255, 255, 0);
    EXPECT_EQ(eb_compose_counters()->text_uploads, uploads + 1);
}

TEST_F(ComposeGl, UnchangedTextIsNeitherRasterisedNorUploadedAgain) {
    Scene sc;
    sc.text(2, 3, 2, 3);
    sc.fr.build();
    compose(640, 480);
    const EbComposeCounters before = *eb_compose_counters();
    for (int i = 0; i < 3; i++) {
        sc.fr.build();
        compose(640, 480);
        EXPECT_RGB(at(40, 40), 255, 255, 0);
    }
    EXPECT_EQ(eb_compose_counters()->text_rasters, before.text_rasters);
    EXPECT_EQ(eb_compose_counters()->text_uploads, before.text_uploads);
    sc.text(5, 5, 5, 5);
    sc.fr.build();
    compose(640, 480);
    EXPECT_EQ(eb_compose_counters()->text_rasters, before.text_rasters + 1);
    EXPECT_EQ(eb_compose_counters()->text_uploads, before.text_uploads + 1);
    EXPECT_RGB(at(85, 85), 255, 255, 0);
}

TEST_F(ComposeGl, NoTextKeepsTheColourTables) {
    setenv("ENG_NO_TEXT", "1", 1);
    Scene sc;
    sc.text(2, 3, 2, 3);
    for (int k = 0; k < 3; k++)
        for (int v = 0; v < 256; v++) sc.fr.mix[0x100 + 256 * k + v] = (uint8_t)(255 - v);
    sc.fr.build();
    unsetenv("ENG_NO_TEXT");
    compose(640, 480);
    EXPECT_RGB(at(40, 40), 245, 235, 225);
    EXPECT_RGB(at(400, 400), 245, 235, 225);
}

TEST_F(ComposeGl, NoPointDataDrawsNothing) {
    Scene sc;
    sc.fr.build();
    eb_video_set_point_data(nullptr, 0);
    compose(640, 480, 0.5f);
    EXPECT_RGB(at(100, 100), 128, 128, 128);
}

TEST_F(ComposeGl, MixLine) {
    setenv("ENG_MIXLOG", "1", 1);
    eb_compose_reset_for_tests();
    Scene sc;
    sc.square();
    sc.fr.fade(3, 0x40, 1, 2, 3);
    sc.fr.build();
    int tw = 0, th = 0;
    testing::internal::CaptureStdout();
    gl_target_begin(gl_headless_window(), 640, 480, &tw, &th);
    eb_video_compose(640, 480);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("ENG_MIXLOG");
    eb_compose_reset_for_tests();
    EXPECT_NE(out.find("[MIX] bg 0A141E fade 010203 x40 flags 03 quads 1 sprites 0\n"), std::string::npos) << out;
}

// A HUD screen at 16:9: the dark panel (an eighth of the picture or more) stays in
// place, its solid text moves with the HUD shift and leaves the panel's shade behind.
TEST_F(ComposeGl, SplitLayersFollowTheHudShift) {
    static const HudSignature sig[1] = {{29, 63, 0x0001}};
    static const EbVideoLayout layout{sig, 1, 16, -1, 0, 0};
    Scene sc;
    eb_video_set_rom_layout(&layout);
    const int saved_wide = wide_hud;
    wide_hud = 1;
    // Pen 2 of bank 0: (8, 8, 8) at text level 0x40 (alpha 191): a shade pixel.
    sc.fr.pal[2] = sc.fr.pal[0x8002] = sc.fr.pal[0x10002] = 8;
    sc.fr.mix[0x14] = 2, sc.fr.mix[0x15] = 0x40;
    std::fill(sc.fr.cgram.begin() + 256, sc.fr.cgram.begin() + 384, 0x22);
    for (int r = 0; r < 30; r++)
        for (int c = 0; c < 20; c++) ev_put16(sc.fr.text.data(), (uint32_t)(r * 64 + c), 2);
    sc.text(2, 3, 2, 3);  // solid yellow at x 32..63, y 32..63
    ev_put16(sc.fr.text.data(), 29 * 64 + 63, 1);
    sc.fr.build();
    ASSERT_EQ(eb_video_hud_detected(), 1);
    compose(1280, 720);
    ASSERT_NE(render_hud_shift(), 0);
    EXPECT_RGB(at(48 - render_hud_shift(), 48), 255, 255, 0);
    const uint8_t* left_behind = at(48, 48);
    EXPECT_LT(left_behind[0], 30);  // the panel's shade, not the text
    // 4:3: no HUD shift, the whole raster in place.
    compose(640, 480);
    EXPECT_RGB(at(48, 48), 255, 255, 0);
    wide_hud = saved_wide;
    eb_video_set_rom_layout(nullptr);
}

// The test game's tables written through the board's map, a display list in DSP RAM and
// a light fade: the frame filled from the live memories, composed at 4:3 and 16:9 and
// written as pictures to look at.
TEST_F(ComposeGl, TestGamePictures) {
    Scene sc;  // for its point ROM and clean state
    eb_board_reset_for_tests();
    te_video_scene([](uint32_t a, int size, uint32_t v) { eb_mem_write(a, size, v); });
    EbBoardMemory* m = eb_board_mem();
    m->mix[0x1A] = 1, m->mix[0x19] = 0x30, m->mix[0x16] = m->mix[0x17] = m->mix[0x18] = 0xFF;
    sc.fr.model(70, {60, 30});
    sc.fr.model(71, {20});
    sc.fr.list({{70, 900}, {71, 400}});
    for (uint32_t i = 0; i < kEbDspRamWords; i++) m->dsp_ram[i] = (uint32_t)sc.fr.dl.words[i] & 0xFFFFFF;
    EbVideoFrame f;
    eb_video_frame_from_board(&f);
    f.list_valid = 1;
    eb_video_set_point_data(sc.fr.rom.words.data(), (uint32_t)sc.fr.rom.words.size());
    eb_video_build_frame(&f);
    int nq = 0, nb = 0;
    eb_video_quads(&nq);
    eb_video_blocks(&nb);
    EXPECT_EQ(nq, 3);
    EXPECT_EQ(nb, kTeSpriteCount);
    for (auto size : {std::pair<int, int>{640, 480}, std::pair<int, int>{1280, 720}}) {
        compose(size.first, size.second);
        const std::string name = "eb_compose_" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".ppm";
        EXPECT_TRUE(render_write_ppm(name.c_str(), size.first, size.second));
        // Background (0x10, 0x20, 0x30) under the fade 0x30 of white.
        EXPECT_RGB(at(200, 400), 0x10 + (0xFF - 0x10) * 49 / 256, 0x20 + (0xFF - 0x20) * 49 / 256,
                   0x30 + (0xFF - 0x30) * 49 / 256);
    }
}

// The test game's own program: after a windowless run of N frames its memories (the
// program's dump at the stop) go back into the board, and the frame filled from them
// holds what the program wrote that frame; composed at 4:3 and 16:9 and written as
// pictures to look at. The point data of its two models is handed over here.
TEST_F(ComposeGl, TestGameProgramFrames) {
    struct Case {
        uint32_t frames;
        bool pictures;
    } cases[] = {{41, true}, {101, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ProgramFolder pf(ENG_TE_BIN, "testgame_enhanced.log");
        ASSERT_TRUE(pf.copy_folder(std::string(ENG_TE_DIR) + "/extracted", "extracted"));
        ASSERT_EQ(mkdir(pf.path("d").c_str(), 0755), 0);
        const std::string n = std::to_string(c.frames);
        ProgramRun r = pf.run({"--frames", n, "--dump", "d"});
        ASSERT_EQ(r.status, 0) << r.log << r.err;
        Scene sc;
        sc.fr.model(kTeModelFar, {60, 30});
        sc.fr.model(kTeModelNear, {20});
        eb_board_reset_for_tests();
        testing::internal::CaptureStdout();
        const bool loaded = eb_render_dump_load(pf.path("d").c_str(), (int)c.frames);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        EbVideoFrame f;
        eb_video_frame_from_board(&f);
        f.list_valid = 1;
        eb_video_set_point_data(sc.fr.rom.words.data(), (uint32_t)sc.fr.rom.words.size());
        // The flash frame comes after frames without a fade: the filter takes it out of
        // the picture when the gun flash is not kept.
        const uint32_t pass = c.frames - 1;  // the program's last pass: the frame before the stop
        eb_video_set_gun_flash(te_flash_frame(pass) ? 0 : 1);
        eb_video_build_frame(&f);
        eb_video_set_gun_flash(1);

        // The registers as the program left them: the fade ramp or the white flash.
        const uint8_t* mix = eb_board_mem()->mix;
        if (te_flash_frame(pass)) {
            EXPECT_EQ(mix[0x16] & mix[0x17] & mix[0x18] & mix[0x19], 0xFF);
            EXPECT_EQ(mix[0x1A], 1);
            EXPECT_EQ(eb_mix_live()->fade_amount, 0);
        } else {
            EXPECT_EQ(mix[0x1A], te_fade_amount(pass) >= 0 ? 1 : 0);
            EXPECT_EQ(mix[0x19], std::max(te_fade_amount(pass), 0));
            EXPECT_EQ(eb_mix_live()->fade_amount, mix[0x19]);
        }
        EXPECT_EQ(eb_board_mem()->czattr[4], kTeFogCzattr[4]);
        // The marquee line of the text map.
        const uint8_t* text = f.text;
        for (int col = 1; col < 39; col++) {
            const int e = text[2 * (2 * 64 + col)] << 8 | text[2 * (2 * 64 + col) + 1];
            const int c0 = te_marquee_column(pass);
            EXPECT_EQ(e, col >= c0 && col < c0 + 4 ? 1 : 3) << col;
        }
        // Two quads of the far model, one of the near; five sprite blocks, one with the
        // prio flag and one moving on the near quad's key.
        int nq = 0, nb = 0;
        const RenderQuad* q = eb_video_quads(&nq);
        const EbSpriteBlock* b = eb_video_blocks(&nb);
        ASSERT_EQ(nq, 3);
        ASSERT_EQ(nb, kTeFrameSpriteCount);
        bool quad_on_key = false;
        for (int i = 0; i < nq; i++) quad_on_key |= (q[i].zsort & 0xFFFFFF) == kTeNearQuadKey;
        EXPECT_TRUE(quad_on_key) << std::hex << q[0].zsort << " " << q[1].zsort << " " << q[2].zsort;
        int prio = 0, on_key = -1;
        for (int i = 0; i < nb; i++) {
            prio += b[i].prio;
            if (b[i].key == (int32_t)kTeNearQuadKey) on_key = i;
        }
        EXPECT_EQ(prio, 1);
        ASSERT_GE(on_key, 0);
        EXPECT_EQ(b[on_key].x, te_moving_sprite_x(pass));
        if (!c.pictures) continue;
        for (auto size : {std::pair<int, int>{640, 480}, std::pair<int, int>{1280, 720}}) {
            compose(size.first, size.second);
            const std::string name =
                "te_frame_" + n + "_" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".ppm";
            EXPECT_TRUE(render_write_ppm(name.c_str(), size.first, size.second));
            // The background (0x10, 0x20, 0x30) under the black fade 80.
            const int keep = 256 - (te_fade_amount(pass) + 1);
            const uint8_t* bg = at(200, 400);
            EXPECT_RGB(bg, 0x10 * keep / 256, 0x20 * keep / 256, 0x30 * keep / 256);
            // Polygons, the marquee, the text's first line beside the prio sprite over it.
            EXPECT_FALSE(same(at(330, 250), bg[0], bg[1], bg[2]));
            EXPECT_FALSE(same(at(te_marquee_column(pass) * 16 + 24, 40), bg[0], bg[1], bg[2]));
            const uint8_t* text = at(20, 8);
            EXPECT_FALSE(same(text, bg[0], bg[1], bg[2]));
            EXPECT_FALSE(same(at(40, 8), text[0], text[1], text[2]));
        }
        // The zone fog tints the quads: without it the same frame's quad differs.
        compose(640, 480);
        const std::vector<uint8_t> fogged(at(330, 250), at(330, 250) + 3);
        f.czattr[4] = 0;
        eb_video_build_frame(&f);
        compose(640, 480);
        EXPECT_FALSE(same(at(330, 250), fogged[0], fogged[1], fogged[2]));
    }
    eb_video_set_point_data(nullptr, 0);
}

}  // namespace
