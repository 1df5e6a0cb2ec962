// Pixels on llvmpipe: baked texels of every format through textured quads, pen 0, fog in
// one pass against the two-pass overlay, the alpha marks, scissor and backdrop strips,
// the frame draw's text layers and HUD shift; and the test game's windowless pictures.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <GL/gl.h>

#include "core/m68k_memory.h"
#include "render/gl_context.h"
#include "render/render_target.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"
#include "render/widescreen.h"
#include "tests/e2e/golden_image.h"
#include "tests/e2e/run_program.h"
#include "tests/render2/r2_fixture.h"

namespace {

// The real GL table, kept between tests because R2Test::SetUp installs the fake GL before each
// one.
GlFunctions g_real;
// True once the hidden window has opened; while it is false, each SetUp tries again.
bool g_gl_ok = false;

struct Px {
    int r, g, b, a;
};

// Draws through real GL and reads the pixels back. A test calls target for the size,
// begin_picture, then render_draw_quad as often as needed, then read, after which at looks pixels
// up in px. The GL context is opened once and shared by the tests, while the atlas, batcher and
// parameters start afresh in each.
class GlPixels : public R2Test {
protected:
    int W = 640, H = 480;
    std::vector<uint8_t> px;
    QuadDrawParams params{};
    void SetUp() override {
        R2Test::SetUp();
        gl_set_lookup(nullptr);
        if (!g_gl_ok) {
            // The table is emptied before opening, so that no entry of the fake GL is left among
            // the real ones.
            gl_funcs = GlFunctions{};
            g_gl_ok = gl_open_hidden("r2", 64, 64);
            g_real = gl_funcs;
        }
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws without a
        // context.
        ASSERT_TRUE(g_gl_ok);
        gl_funcs = g_real;
        // The base SetUp made these resets while the fake GL was installed; they are repeated now
        // that the real table is in place.
        atlas_reset_for_tests();
        atlas_set_frame_source(test_frame_source);
        gl_batch_reset_for_tests();
        params = QuadDrawParams{};
        params.use_bri = 1;
        params.texel_centre = 1;
    }
    // Groups loaded on first use (framebuffers, the shader stage) stay for later tests.
    void TearDown() override {
        if (g_gl_ok) g_real = gl_funcs;
        R2Test::TearDown();
    }
    void target(int w, int h) {
        W = w;
        H = h;
        int tw = 0, th = 0;
        testing::internal::CaptureStdout();
        gl_target_begin(gl_headless_window(), w, h, &tw, &th);
        testing::internal::GetCapturedStdout();
        // The target must have exactly the size asked for, because the tests address single
        // pixels. A failure here ends only this helper, not the calling test.
        ASSERT_EQ(tw, w);
        ASSERT_EQ(th, h);
    }
    // The frame draw's GL set-up without the frame: span, projection, clear.
    void begin_picture(float bg_r = 0.0f) {
        float wl, wr;
        render_wide_margin_rule(W, H, &wl, &wr);
        render_wide_set_span(wl, wr);
        GlFunctions& f = gl_funcs;
        f.glViewport(0, 0, W, H);
        f.glMatrixMode(GL_PROJECTION);
        f.glLoadIdentity();
        // The vertical span is 480 lines counted downwards, whatever the target height, so y in a
        // quad runs the same way as y in at().
        f.glOrtho(wl, wr, 480, 0, -1, 1);
        f.glMatrixMode(GL_MODELVIEW);
        f.glLoadIdentity();
        f.glDisable(GL_BLEND);
        f.glEnable(GL_ALPHA_TEST);
        f.glAlphaFunc(GL_GREATER, 0.1f);
        // glClear obeys the colour mask, so all four channels are opened first; otherwise alpha
        // from an earlier picture could remain.
        f.glColorMask(1, 1, 1, 1);
        f.glClearColor(bg_r, 0, 0, 0);
        f.glClear(GL_COLOR_BUFFER_BIT);
        // Each picture starts with an empty atlas, so texels baked under another atlas_opaque
        // setting are not carried over from the case before.
        quiet_atlas_reset();
        gl_batch_begin();
    }
    void read() {
        // Ending the batch comes first, so that quads still waiting in it reach the target before
        // the pixels are fetched.
        gl_batch_end();
        px.assign((size_t)W * H * 4, 0);
        gl_funcs.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl_funcs.glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    // Pixel (x, y) with y counted from the top.
    Px at(int x, int y) const {
        // glReadPixels delivers the bottom row first, hence the flip: with H = 480, y = 0 is row
        // 479 of px.
        const uint8_t* p = &px[((size_t)(H - 1 - y) * W + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Builds an axis-aligned quad showing texels x texels from (u0, v0), stretched over size
    // pixels. The corners run clockwise on the screen from the top left. Its colour word picks
    // palette bank 5, which is why the tests set their colours there.
    static RenderQuad square(float x0, float y0, float size, int u0, int v0, int texels, int fmt = 0) {
        RenderQuad q;
        render_quad_init(&q);
        const float xs[4] = {x0, x0 + size, x0 + size, x0}, ys[4] = {y0, y0, y0 + size, y0 + size};
        // Vertex texels are inclusive, as the boards give them; the half-texel offset centres them.
        const int e = texels - 1;
        const int us[4] = {u0, u0 + e, u0 + e, u0}, vs[4] = {v0, v0, v0 + e, v0 + e};
        for (int i = 0; i < 4; i++) {
            // Positions are in sixteenths of a pixel: x0 = 100 with size 160 gives 1600 and 4160.
            q.vtx[i] = RenderVertex{(int32_t)(xs[i] * 16), (int32_t)(ys[i] * 16), 1, us[i], vs[i], 64, 1};
            q.src[i] = q.vtx[i];
        }
        q.nvtx = 4;
        q.u_min = (uint16_t)u0;
        q.u_max = (uint16_t)(u0 + texels - 1);
        q.v_min = (uint16_t)v0;
        q.v_max = (uint16_t)(v0 + texels - 1);
        q.colour = 5 << 8;
        q.tex_format = (uint8_t)fmt;
        return q;
    }
};

// Alpha is not compared. The checks are non-fatal, so a loop over cases goes on after a mismatch.
void near_px(const Px& got, int r, int g, int b, int tol = 2) {
    EXPECT_NEAR(got.r, r, tol);
    EXPECT_NEAR(got.g, g, tol);
    EXPECT_NEAR(got.b, b, tol);
}

TEST_F(GlPixels, TexturedQuadsShowTheBakedTexels) {
    TexRoms t;
    // Each texel holds its own index, row x 16 + column, so the colour seen tells exactly which
    // texel was fetched.
    t.tile(2, [](int r, int c) { return r * 16 + c; });
    // The same tile goes into four neighbouring cells that differ only in the attribute nibble:
    // plain, 4 for flip x, 2 for flip y and 8 for swap. A case picks one through u0.
    t.cell(0, 0, 0, 2, 0);
    t.cell(0, 16, 0, 2, 4);
    t.cell(0, 32, 0, 2, 2);
    t.cell(0, 48, 0, 2, 8);
    ASSERT_TRUE(load_video_roms(dir, t));
    // Red rises and green falls with the entry number, so a pixel reads back as its palette entry:
    // entry 53 is (53, 202, 60).
    for (int i = 0; i < 256; i++) set_colour(5, i, (uint8_t)i, (uint8_t)(255 - i), 60);
    refresh_palette();
    target(640, 480);
    // Texel (3, 5) holds 53, or 0x35. The 8-bit case shows entry 53, and the 4-bit cases take one
    // nibble each, 224 + 3 and 224 + 5. Flip x reads column 15 - 5 = 10 instead, giving 58; flip y
    // reads row 12, giving 197; swap reads (5, 3), giving 83. In the first 2-bit case texel (14,
    // 0) is 0xE0, whose top two bits are 3, hence entry 239.
    struct Case {
        const char* name;
        int u0, fmt, opaque;
        int r, c;    // texel row and column looked at
        int colour;  // palette entry, -1 background
    } cases[] = {
        {"8-bit", 0, 0, 1, 3, 5, 3 * 16 + 5},
        {"4-bit high", 0, 2, 1, 3, 5, 224 + 3},
        {"4-bit low", 0, 3, 1, 3, 5, 224 + 5},
        {"2-bit", 0, 4, 1, 14, 0, 236 + 3},
        {"2-bit upper base", 0, 13, 1, 0, 5, 252 + 1},
        {"flip x", 16, 0, 1, 3, 5, 3 * 16 + 10},
        {"flip y", 32, 0, 1, 3, 5, 12 * 16 + 5},
        {"swap", 48, 0, 1, 3, 5, 5 * 16 + 3},
        {"pen 0 opaque", 0, 0, 1, 0, 0, 0},
        {"pen 0 transparent", 0, 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the atlas is reset and the quad drawn, since it decides whether pen 0 becomes
        // a colour or lets the background through.
        atlas_opaque = c.opaque;
        begin_picture(0.5f);
        // The corners carry texels 0 and 15, so one texel step is 160/15 pixels: column 5 is
        // looked at in x = 153 and row 3 in y = 132.
        RenderQuad q = square(100, 100, 160, c.u0, 0, 16, c.fmt);
        render_draw_quad(&q, &params);
        read();
        // Where vertex texel u equals c, the sample is the centre of texel c.
        const Px p = at(100 + (int)std::lround(c.c * 160 / 15.0), 100 + (int)std::lround(c.r * 160 / 15.0));
        if (c.colour < 0)
            near_px(p, 128, 0, 0);
        else
            near_px(p, c.colour, 255 - c.colour, 60);
    }
}

// Draws one flat fogged square four ways, lit or not and in one pass or two. The single pass is
// held against the blend arithmetic and the two-pass result against the single pass, which ties
// both to the same numbers.
TEST_F(GlPixels, SinglePassFogMatchesTheOverlay) {
    TexRoms t;
    t.tile(1, [](int, int) { return 9; });
    t.cell(0, 0, 0, 1);
    ASSERT_TRUE(load_video_roms(dir, t));
    set_colour(5, 9, 40, 200, 120);
    refresh_palette();
    target(640, 480);
    params.fog = 1;
    params.fog_cb = fog_red;
    Px got[2][2];
    for (int lit = 0; lit < 2; lit++)
        for (int two = 0; two < 2; two++) {
            SCOPED_TRACE(lit * 10 + two);
            // The batcher is reset before the switch changes, because switches are read once and
            // the previous round's choice would otherwise stay.
            gl_batch_reset_for_tests();
            set_env("ENG_FOG2PASS", two ? "1" : nullptr);
            params.fog_lit = (uint32_t)lit;
            begin_picture();
            // Confirms that the switch took effect; without this, two pictures drawn the same way
            // would match and prove nothing.
            EXPECT_EQ(gl_batch_fog_unit(), two ? 0 : 1);
            RenderQuad q = square(100, 100, 64, 0, 0, 16, 0);
            render_draw_quad(&q, &params);
            read();
            got[lit][two] = at(130, 130);
        }
    // visibility 100/255: texel x f + fog x (1 - f)
    const float f = 100 / 255.0f;
    for (int lit = 0; lit < 2; lit++) {
        // With f = 100/255 the texel (40, 200, 120) should come out near (171, 78, 47); only red
        // gains from the fog colour.
        near_px(got[lit][0], (int)std::lround(40 * f + 255 * (1 - f)), (int)std::lround(200 * f),
                (int)std::lround(120 * f), 3);
        near_px(got[lit][1], got[lit][0].r, got[lit][0].g, got[lit][0].b, 3);
    }
}

TEST_F(GlPixels, AlphaMarksAndTheOverlayKeepingThem) {
    TexRoms t;
    t.tile(1, [](int, int) { return 9; });
    t.cell(0, 0, 0, 1);
    ASSERT_TRUE(load_video_roms(dir, t));
    set_colour(5, 9, 40, 200, 120);
    refresh_palette();
    target(640, 480);
    params.alpha_marks = 1;
    params.fog = 1;
    params.fog_cb = fog_red;
    begin_picture();
    // The two squares differ only in place and format. Format 1 is expected to leave alpha 255 and
    // format 0 to leave 0, the same as the cleared background.
    RenderQuad a = square(100, 100, 64, 0, 0, 16, 1), b = square(300, 100, 64, 0, 0, 16, 0);
    render_draw_quad(&a, &params);
    render_draw_quad(&b, &params);
    read();
    EXPECT_EQ(at(130, 130).a, 255);
    EXPECT_EQ(at(330, 130).a, 0);
    // Unfogged red would be 40 and fully blended red is about 171, so 150 separates the two
    // clearly.
    EXPECT_GT(at(130, 130).r, 150);  // the overlay still tinted it
    EXPECT_EQ(at(10, 10).a, 0);
}

TEST_F(GlPixels, ScissorWindowAndBackdropStrips) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    set_colour(5, 0x40, 0, 255, 0);
    refresh_palette();
    // At 854 x 480 the 640-wide picture sits in the middle with (854 - 640) / 2 = 107 pixels of
    // margin on each side; the probes below add that 107 to picture coordinates.
    target(854, 480);
    params.wide_backdrop = 1;
    begin_picture();
    // A flat backdrop over the whole 4:3 picture: strips reach both margins.
    RenderQuad bd = square(-8, 0, 656, 0, 0, 1);
    for (int i = 0; i < 4; i++) bd.vtx[i].sy = (i < 2 ? 0 : 480) * 16;
    bd.colour_mode = 2;
    // In this colour mode cz holds bank x 256 + entry, so the quad needs no texture: bank 5, entry
    // 0x40, the green set above.
    bd.cz = 5 * 256 + 0x40;
    render_draw_quad(&bd, &params);
    // A windowed quad: only its window is drawn.
    RenderQuad w = square(0, 0, 480, 0, 0, 1);
    w.colour_mode = 2;
    w.cz = 5 * 256 + 0x40;
    set_colour(5, 0x41, 255, 0, 255);
    refresh_palette();
    w.cz = 5 * 256 + 0x41;
    // The window's limits are inclusive picture coordinates, x 100 to 199 and y 50 to 149. The
    // probes at (150, 100), (250, 100) and (150, 200) lie inside it, to its right and below it.
    w.clip_x0 = 100;
    w.clip_x1 = 199;
    w.clip_y0 = 50;
    w.clip_y1 = 149;
    render_draw_quad(&w, &params);
    read();
    near_px(at(2, 240), 0, 255, 0);           // left margin
    near_px(at(851, 240), 0, 255, 0);         // right margin
    near_px(at(107 + 150, 100), 255, 0, 255);  // inside the window
    near_px(at(107 + 250, 100), 0, 255, 0);    // outside: the backdrop
    near_px(at(107 + 150, 200), 0, 255, 0);
}

// Tests the whole frame path instead of single quads: a test writes board memory, frame() walks
// the scene and draws it, and px holds the result. No begin_picture is needed.
class GlFrame : public GlPixels {
protected:
    BoardMemory* m = nullptr;
    void SetUp() override {
        GlPixels::SetUp();
        m = board_mem();
        // The final colour table is switched off here, so colours come out as the palette has
        // them; the test of that table removes the switch again.
        setenv("ZV_NO_LUT", "1", 1);
        TexRoms t;
        ASSERT_TRUE(load_video_roms(dir, t));
        for (int i = 0; i < 128; i++) m->char_ram[i] = 0xFF;  // tile 0: see-through
        scroll_origin();
    }
    // Fills one tile of 128 bytes, two pixels to a byte, with a single pen. Multiplying by 0x11
    // puts the pen in both nibbles, 0xD becoming 0xDD, so it must lie in 0 to 15.
    void tile_pen(int t, int pen) { memset(m->char_ram + t * 128, pen * 0x11, 128); }
    void frame() {
        render_scene_walk(0);
        testing::internal::CaptureStdout();
        render_draw_frame(W, H);
        testing::internal::GetCapturedStdout();
        px.assign((size_t)W * H * 4, 0);
        gl_funcs.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl_funcs.glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
};

TEST_F(GlFrame, BackgroundTextColourAndShadow) {
    target(640, 480);
    set_colour(2, 255, 100, 100, 200);  // background: bank 2 entry 255
    m->mixer[4] = 2;
    m->mixer[7] = 3;  // text bank
    set_colour(3, 0x13, 250, 10, 10);
    tile_pen(1, 3);
    tile_pen(2, 0xD);
    // The top nibble of an entry is the upper half of the colour and the tile's pen the lower
    // half: 0x1001 is tile 1 with pen 3, so colour 0x13. Tiles are 16 pixels wide, which puts
    // column 3 at x = 48.
    map_entry(3, 3, 0x1001);  // colour 0x13 at 48..63, 48..63
    map_entry(3, 5, 0xF002);  // colour 0xFD at 80..95
    m->mixer[0] = 1;          // shadows on
    m->mixer[8 + 3] = 128;    // shadow colour 1: half red, green and blue
    m->mixer[9 + 3] = 128;
    m->mixer[10 + 3] = 128;
    frame();
    near_px(at(300, 300), 100, 100, 200);
    near_px(at(55, 55), 250, 10, 10);
    near_px(at(85, 55), 50, 50, 100);  // the picture multiplied by half
}

TEST_F(GlFrame, LeftHudGlyphMovesIntoTheMarginUnlessCentred) {
    target(854, 480);
    map_entry(22, 2, 0xF0C0);  // the HUD screen signature
    // Filled like the see-through tile 0, so that the signature adds nothing visible of its own.
    tile_pen(0xC0, 15);
    set_colour(0, 0x03, 255, 255, 0);
    tile_pen(5, 3);
    map_entry(5, 1, 5);  // a glyph at 16..31, 80..95
    // The glyph is at x = 16 of the 4:3 picture. Centred, it appears at 16 + 107 = 123 in the
    // window; moved into the left margin, it keeps its 16 pixels from the window's edge.
    struct Case {
        int wide;
        const char* centre;
        int x;  // window pixel of the glyph's left edge
    } cases[] = {{1, nullptr, 16}, {1, "1", 16 + 107}, {0, nullptr, 16 + 107}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Needed in each round, so that the centring choice of the round before is not kept.
        render_wide_reset_for_tests();
        set_env("ENG_HUD_CENTER", c.centre);
        wide_hud = c.wide;
        frame();
        near_px(at(c.x + 1, 88), 255, 255, 0);
        // Two pixels left of the glyph must be black, which catches a glyph drawn too far to the
        // left.
        near_px(at(c.x - 2, 88), 0, 0, 0);
    }
    // wide_hud is a global that outlives the test, so it is put back. The checks in the loop are
    // non-fatal, so this line is reached even after a mismatch.
    wide_hud = 1;
}

TEST_F(GlFrame, ListQuadsWithFogThroughTheFinalColourTable) {
    target(640, 480);
    unsetenv("ZV_NO_LUT");
    // The switch removed above was set in SetUp; the reset makes the frame draw look at it afresh.
    render_frame_reset_for_tests();
    set_colour(5, 0x10, 200, 100, 240);  // flat colour of the quad (bank 5 via its colour word)
    m->czram[1 * 8192 + 7] = 55;         // fog table 1 at depth 7: density 55, visibility 200
    m->mixer[0x84 + 1] = 1;
    // Entry 1 of the three blocks at 0x100, 0x180 and 0x200 makes the fog colour (0, 255, 0).
    // Green therefore ends at 100 x 200/255 + 255 x 55/255 = 133, while red and blue only fade, to
    // 157 and 188.
    m->mixer[0x100 + 1] = 0;
    m->mixer[0x180 + 1] = 255;
    m->mixer[0x200 + 1] = 0;
    struct Case {
        const char* name;
        int gain_b;
        uint32_t colour_bits;  // bit 15: never fogged
        int r, g, b;
    } cases[] = {
        {"fogged, unity gains", 0x100, 0, 157, 133, 188},
        {"fogged, half blue", 0x80, 0, 157, 133, 94},
        {"bit 15 unfogged", 0x100, 0x8000, 200, 100, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 3; k++) {
            const int gain = k == 2 ? c.gain_b : 0x100;
            // A gain is two bytes, high byte first, with 0x100 as one: 0x80 halves the fogged blue
            // from 188 to 94.
            m->mixer[0x11 + 2 * k] = (uint8_t)(gain >> 8);
            m->mixer[0x12 + 2 * k] = (uint8_t)gain;
        }
        render_scene_walk(0);
        RenderQuad q = square(200, 200, 100, 0, 0, 16);
        q.colour = (5u << 8) | c.colour_bits;
        q.cz = 0x10u << 16;  // lit flat colour: index (cz >> 16) & (bank | 0x1F) in the colour word's bank
        q.colour_mode = 1;
        q.fog_table = 1;
        q.fog_depth = 7;
        // The quad has to join the list between the walk and the draw, so this test spells out the
        // steps of frame().
        render_list_append(&q);
        testing::internal::CaptureStdout();
        render_draw_frame(W, H);
        testing::internal::GetCapturedStdout();
        px.assign((size_t)W * H * 4, 0);
        gl_funcs.glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // The overlay: colour x 200/255 + fog colour x 55/255.
        near_px(at(250, 250), c.r, c.g, c.b, 3);
    }
}

std::string r2_golden(const std::string& name) { return std::string(R2_GOLDEN_DIR) + "/" + name; }

// Runs the test game as its own process in a scratch folder with software GL and compares two of
// its pictures with stored ones. Counting from 0, a run of 91 frames ends with frame 90, the later
// of the two.
TEST(TestGamePictures, WindowlessShotsMatchTheGoldenImages) {
    ProgramFolder pf(ENG_TESTGAME_BIN, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TESTGAME_DIR) + "/extracted", "extracted"));
    ASSERT_EQ(mkdir(pf.path("shots").c_str(), 0755), 0);
    ProgramRun r = pf.run({"--shots", "shots", "30", "--frames", "91"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, 120);
    EXPECT_EQ(r.status, 0) << r.log;
    for (const char* f : {"f00030", "f00090"}) {
        SCOPED_TRACE(f);
        const std::string got = pf.read_file(std::string("shots/") + f + ".ppm");
        // The 15 header bytes are checked fatally first, so an absent or wrongly sized picture is
        // reported as such and never reaches the comparison.
        ASSERT_EQ(got.substr(0, 15), "P6\n640 480\n255\n");
        EXPECT_EQ(golden_diff(got, r2_golden(std::string("testgame_") + f + ".ppm.gz")), 0u);
    }
}

// Takes the picture by the other route, a key press at frame 30 in a real window, and expects the
// same golden image as the windowless shot of that frame. The run closes itself at 40.
TEST(TestGamePictures, WindowScreenshotShowsTheSamePicture) {
    ProgramFolder pf(ENG_TESTGAME_BIN, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TESTGAME_DIR) + "/extracted", "extracted"));
    ProgramRun r = pf.run({"--window"},
                          {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"SDL_AUDIODRIVER", "dummy"}, {"ENG_HOST_CLOSE_AT", "40"},
                           {"TG_KEYS_TEST", "30:F12"}},
                          120);
    EXPECT_EQ(r.status, 0) << r.log;
    const size_t at = r.log.find("[HOST] saved screenshots/");
    ASSERT_NE(at, std::string::npos) << r.log;
    // Skips the 13 characters of "[HOST] saved " and takes the rest of the line, leaving a path
    // that starts with screenshots/ inside the program's folder.
    const std::string name = r.log.substr(at + 13, r.log.find('\n', at) - at - 13);
    EXPECT_EQ(golden_diff(pf.read_file(name), r2_golden("testgame_f00030.ppm.gz")), 0u) << name;
}

}  // namespace
