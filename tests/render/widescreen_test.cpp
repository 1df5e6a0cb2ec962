// Margins, HUD screen detection and hold, the shift rule, viewports and the per-quad
// hook, the text-layer blobs and split runs, and the widening of full-screen quads.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/widescreen.h"
#include "tests/render/render_fixture.h"

namespace {

// Checks how a 640x480 picture is carried onto a wider one: the margin rule turns a window size
// into a left and right span, and that span drives both the HUD shift and the widening of
// full-screen quads. HUD tests follow the order the code needs: set the span, call
// render_hud_shift_setup, then collect viewports or find blobs, and only then ask for shifts or
// split runs. The span, the shift, the viewports and the blob cells persist between calls, so
// tests set them again when the conditions change. Positions are in 640x480 picture pixels, except
// quad vertices, which use sixteenths.
TEST_F(RenderTest, WideMargins) {
    struct Case {
        int w, h;
        float left, right;
    };
    // Margins are half of what the picture gains at a height of 480: 1280 / 720 * 480 = 853.33,
    // which is 213.33 more than 640, so 106.67 on each side. A ratio of 4:3 or less and a zero
    // height both give the plain 0..640 span.
    const Case cases[] = {
        {640, 480, 0.0f, 640.0f},
        {800, 600, 0.0f, 640.0f},
        {1280, 720, -106.666664f, 746.666687f},
        {1920, 1080, -106.666664f, 746.666687f},
        {642, 481, (float)-((642.0 / 481.0 * 480.0 - 640.0) * 0.5), (float)(640.0 + (642.0 / 481.0 * 480.0 - 640.0) * 0.5)},
        {1281, 961, 0.0f, 640.0f},  // 1.33299: below the threshold
        {100, 0, 0.0f, 640.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Both start at 1, a value no case expects, so the rule has to write them even for a zero
        // height.
        float l = 1, r = 1;
        render_wide_margin_rule(c.w, c.h, &l, &r);
        EXPECT_FLOAT_EQ(l, c.left);
        EXPECT_FLOAT_EQ(r, c.right);
    }
    float l, r;
    render_wide_margin_rule(642, 481, &l, &r);
    EXPECT_NEAR(l, -0.33, 0.01);
}

// Tile map of 64 rows by 64 columns with two bytes per word, 64 * 64 * 2 = 8192. The tests share
// it, so each clears it before use.
uint8_t g_map[8192];
// Stores the high byte first. Nothing is range-checked: row and col must both be within 0..63.
void put_word(int row, int col, uint16_t w) {
    g_map[(row * 64 + col) * 2] = (uint8_t)(w >> 8);
    g_map[(row * 64 + col) * 2 + 1] = (uint8_t)w;
}

TEST_F(RenderTest, HudDetectionHoldsEightFrames) {
    memset(g_map, 0, sizeof g_map);
    int count = 0;
    const HudSignature* sigs = render_hud_signatures(&count);
    ASSERT_EQ(count, 4);
    // The hold counter belongs to the caller and carries the detection from one frame to the next,
    // so it must survive the whole loop.
    int hold = 0;
    std::vector<bool> shown;
    for (int frame = 98; frame <= 110; frame++) {
        // Only frame 100 holds the word; the other frames write 0 over it. Frames 101 to 107 are
        // therefore shown by the hold alone, the matching frame being the first of the eight.
        put_word(22, 3, frame == 100 ? 0x40D3 : 0);
        shown.push_back(render_hud_screen_detect(g_map, sigs, count, &hold));
    }
    // Frames 98..110: shown in 100..107 only.
    const std::vector<bool> want = {false, false, true, true, true, true, true,
                                    true,  true,  true, false, false, false};
    EXPECT_EQ(shown, want);
}

TEST_F(RenderTest, HudSignaturesFromTheDescriptor) {
    std::vector<HudSignature> many;
    // Forty entries on row 1, each with its own column and word, so a match tells which entry was
    // copied. The limit of 32 keeps entries 0 to 31.
    for (int i = 0; i < 40; i++) many.push_back({(int16_t)1, (int16_t)i, (uint16_t)(0x1000 + i)});
    many.push_back({-1, 0, 0});     // outside the map: never matches
    many.push_back({64, 0, 0});     // offset 8192: outside
    // The descriptor must be filled before the first render_hud_signatures call, because that call
    // takes the copy.
    g_render_desc.hud_signatures = many.data();
    g_render_desc.hud_signature_count = (int32_t)many.size();
    int count = 0;
    const HudSignature* sigs = render_hud_signatures(&count);
    EXPECT_EQ(count, 32);
    memset(g_map, 0, sizeof g_map);
    int hold = 0;
    put_word(1, 35, 0x1000 + 35);  // entry 35 was not copied
    EXPECT_FALSE(render_hud_screen_detect(g_map, sigs, count, &hold));
    put_word(1, 31, 0x1000 + 31);
    EXPECT_TRUE(render_hud_screen_detect(g_map, sigs, count, &hold));
    // Bounds: rows outside the map are skipped, never read.
    const HudSignature bad[] = {{-1, 0, 0}, {64, 0, 0}, {63, 64, 0}, {0, -1, 0}};
    // The match just above leaves the hold running, which would report the screen as shown without
    // any signature matching.
    hold = 0;
    memset(g_map, 0, sizeof g_map);
    EXPECT_FALSE(render_hud_screen_detect(g_map, bad, 4, &hold));
    // The copy is made once: a later change of the descriptor is not seen.
    g_render_desc.hud_signature_count = 1;
    render_hud_signatures(&count);
    EXPECT_EQ(count, 32);
}

TEST_F(RenderTest, HudShiftSetupAndRule) {
    struct Case {
        const char* name;
        bool detected;
        int wide;
        const char* center;
        float left;
        int shift;
    };
    // The shift needs a detected screen, wide_hud, a margin and no centring switch, all at once.
    // It is the margin cut to whole pixels, 106.67 to 106.
    const Case cases[] = {
        {"active", true, 1, nullptr, -106.67f, 106},
        {"not detected", false, 1, nullptr, -106.67f, 0},
        {"wide HUD off", true, 0, nullptr, -106.67f, 0},
        {"no margins", true, 1, nullptr, 0.0f, 0},
        {"centred by switch", true, 1, "1", -106.67f, 0},
        {"switch starting with 0", true, 1, "0", -106.67f, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render_test_reset();
        if (c.center) setenv("ENG_HUD_CENTER", c.center, 1);
        wide_hud = c.wide;
        render_wide_set_span(c.left, 640.0f - c.left);
        render_hud_shift_setup(c.detected);
        EXPECT_EQ(render_hud_shift(), c.shift);
    }
    render_test_reset();
    render_wide_set_span(-106.67f, 746.67f);
    render_hud_shift_setup(true);
    // A band of 60 pixels either side of the centre 320 stays put, both ends included: 260 and 380
    // give 0, 259.5 and 381 move outwards.
    const struct {
        double x;
        int shift;
    } xs[] = {{380, 0}, {381, 106}, {260, 0}, {259.5, -106}, {0, -106}, {640, 106}, {320, 0}};
    for (const auto& x : xs) EXPECT_EQ(render_hud_shift_for_x(x.x), x.shift) << x.x;
    render_hud_shift_setup(false);
    EXPECT_EQ(render_hud_shift_for_x(0), 0);
}

// Builds a rectangle with its corners in order around the edge. Corners are scaled by 16 into
// sixteenths of a pixel, while the clip window stays in whole pixels with an inclusive right end,
// so 0..639 is the full width.
RenderQuad box_quad(int x0, int x1, int y0, int y1, int cx0 = 0, int cx1 = 639, uint32_t zsort = 0x10,
                    bool direct = false) {
    RenderQuad q{};
    render_quad_init(&q);
    q.nvtx = 4;
    q.vtx[0] = {x0 * 16, y0 * 16, 10, 0, 0, 255, 1};
    q.vtx[1] = {x1 * 16, y0 * 16, 10, 0, 0, 255, 1};
    q.vtx[2] = {x1 * 16, y1 * 16, 10, 0, 0, 255, 1};
    q.vtx[3] = {x0 * 16, y1 * 16, 10, 0, 0, 255, 1};
    q.clip_x0 = cx0;
    q.clip_x1 = cx1;
    q.zsort = zsort;
    q.direct = direct;
    return q;
}

TEST_F(RenderTest, HudViewportsAndQuadShift) {
    render_wide_set_span(-106.67f, 746.67f);
    render_hud_shift_setup(true);
    std::vector<RenderQuad> list = {
        box_quad(10, 100, 10, 50, 5, 200),         // narrow window on the left
        box_quad(10, 100, 10, 50, 5, 200),         // same window: not added twice
        box_quad(500, 600, 10, 50, 450, 630),      // narrow window on the right
        box_quad(0, 640, 0, 480),                  // full width: no viewport
    };
    // Viewports keep the order of the list. Their side comes from the clip window: 5..200 has its
    // centre at 102.5 and goes left, 450..630 at 540 and goes right.
    render_hud_collect_viewports(list.data(), (int)list.size(), 0, true);
    ASSERT_EQ(render_hud_viewport_count(), 2);
    EXPECT_EQ(render_hud_viewport(0)->shift, -106);
    EXPECT_EQ(render_hud_viewport(1)->shift, 106);
    struct Case {
        const char* name;
        RenderQuad q{};
        int shift;
    };
    // A narrow clip window decides before the quad's own position: the first quad lies around 305,
    // in the still band, yet moves with its window. The slack case overhangs the 5..200 window by
    // 4 pixels on each side. The quad centred at -85 stays, although the side rule alone would
    // send it left.
    const Case cases[] = {
        {"narrow window on the left", box_quad(300, 310, 0, 10, 5, 200), -106},
        {"narrow window in the middle", box_quad(0, 10, 0, 10, 250, 390), 0},
        {"band-0 HUD quad inside the left viewport", box_quad(20, 30, 20, 30, 0, 639, 0x000100), -106},
        {"HUD quad inside a viewport with slack", box_quad(1, 204, 6, 54, 0, 639, 0x000100), -106},
        {"HUD quad outside viewports: side of its centre", box_quad(560, 600, 300, 320, 0, 639, 0x000200), 106},
        {"HUD quad in the middle", box_quad(300, 340, 300, 320, 0, 639, 0x000200), 0},
        {"HUD quad far off the picture", box_quad(-100, -70, 300, 320, 0, 639, 0x000200), 0},
        {"depth-0 quad of another band is HUD", box_quad(20, 30, 20, 30, 0, 639, 0x400000), -106},
        {"scenery quad", box_quad(20, 30, 20, 30, 0, 639, 0x400010), 0},
        {"DSP quad outside every viewport", box_quad(300, 310, 300, 310, 0, 639, 0x400010, true), 0},
        {"DSP quad inside the left viewport", box_quad(20, 30, 20, 30, 0, 639, 0x400010, true), -106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_hud_quad_shift_cb(&c.q), c.shift);
    }
    // Inactive shift: nothing moves and no viewports are kept.
    render_hud_shift_setup(false);
    render_hud_collect_viewports(list.data(), (int)list.size(), 0, true);
    EXPECT_EQ(render_hud_viewport_count(), 0);
    // The same quad gave -106 while the shift was active.
    EXPECT_EQ(render_hud_quad_shift_cb(&cases[0].q), 0);
}

// One byte per pixel of the 640x480 text layer, nonzero where something is drawn. rect does not
// clip, so its corners must lie inside the picture.
struct Mask {
    std::vector<uint8_t> px = std::vector<uint8_t>(640 * 480, 0);
    void rect(int x0, int y0, int x1, int y1) {  // inclusive pixels
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) px[(size_t)y * 640 + x] = 1;
    }
};

TEST_F(RenderTest, BlobFinder) {
    struct Case {
        const char* name;
        void (*paint)(Mask& m);
        int probe_x, probe_y;  // a pixel of the element looked at
        int centre;
    };
    // Centres come from whole 4-pixel cells: pixels 100..139 fill cells 25 to 34, edges 100 and
    // 140, centre 120. Joined words share one centre, (100 + 172) / 2 = 136. The 10..450 element
    // covers cells 2 to 112, 444 pixels, so it reports 320 instead of its own 230.
    const Case cases[] = {
        {"single word", [](Mask& m) { m.rect(100, 100, 139, 107); }, 100, 100, 120},
        // Two 8-pixel-tall words on one row: cells 25-29 and 38-42 (9 apart) join.
        {"words 9 cells apart join", [](Mask& m) { m.rect(100, 100, 119, 107); m.rect(152, 100, 171, 107); },
         100, 100, 136},
        {"words 10 cells apart stay apart", [](Mask& m) { m.rect(100, 100, 119, 107); m.rect(156, 100, 175, 107); },
         100, 100, 110},
        {"tall element does not merge", [](Mask& m) { m.rect(100, 100, 119, 107); m.rect(140, 40, 159, 107); },
         100, 100, 110},
        {"little overlap does not merge", [](Mask& m) { m.rect(100, 100, 119, 111); m.rect(140, 108, 159, 119); },
         100, 100, 110},
        {"diagonal neighbours connect", [](Mask& m) { m.rect(200, 200, 203, 203); m.rect(204, 204, 207, 207); },
         200, 200, 204},
        {"wider than 400 counts as centred", [](Mask& m) { m.rect(10, 300, 450, 303); }, 10, 300, 320},
        {"exactly 400 keeps its centre", [](Mask& m) { m.rect(0, 300, 399, 303); }, 0, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask m;
        c.paint(m);
        render_hud_find_blobs(m.px.data());
        EXPECT_EQ(render_hud_cell_centre(c.probe_x / 4, c.probe_y / 4), c.centre);
        EXPECT_EQ(render_hud_cell_centre(0, 119), kHudCellEmpty);
    }
    // The RGBA form reads the alpha byte only.
    std::vector<uint8_t> rgba(640 * 480 * 4, 0xFF);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
    // A single pixel claims its whole cell: cell 25 spans 100..104, hence the centre 102. The
    // other bytes are all 0xFF, so reading a colour channel would fill every cell.
    rgba[((size_t)100 * 640 + 100) * 4 + 3] = 1;
    render_hud_find_blobs_rgba(rgba.data());
    EXPECT_EQ(render_hud_cell_centre(25, 25), 102);
    EXPECT_EQ(render_hud_cell_centre(26, 25), kHudCellEmpty);
}

TEST_F(RenderTest, SplitRunsFollowTheBlobs) {
    render_wide_set_span(-106.67f, 746.67f);
    render_hud_shift_setup(true);
    Mask m;
    m.rect(0, 0, 39, 3);     // left element: cells 0-9
    m.rect(300, 0, 339, 3);  // centred element
    m.rect(600, 0, 639, 3);  // right element up to the last cell
    render_hud_find_blobs(m.px.data());
    // A row has one entry per cell column, which is enough even if every cell began a run.
    HudRun runs[kHudCellCols];
    ASSERT_EQ(render_hud_split_runs(0, runs), 3);
    // Only the screen position moves by the shift; the texture coordinates s and t keep naming the
    // unshifted source, here pixels 0 to 40 of 640.
    EXPECT_EQ(runs[0].x0, -106);
    EXPECT_EQ(runs[0].x1, 40 - 106);
    EXPECT_FLOAT_EQ(runs[0].s0, 0.0f);
    EXPECT_FLOAT_EQ(runs[0].s1, 40.0f / 640.0f);
    EXPECT_EQ(runs[1].x0, 300);
    EXPECT_EQ(runs[1].x1, 340);
    // This element touches the last column, so its run has to be closed by the end of the row and
    // not by an empty cell.
    EXPECT_EQ(runs[2].x0, 600 + 106);
    EXPECT_EQ(runs[2].x1, 640 + 106);
    EXPECT_FLOAT_EQ(runs[2].s1, 1.0f);
    EXPECT_EQ(runs[2].y0, 0);
    EXPECT_EQ(runs[2].y1, 4);
    EXPECT_FLOAT_EQ(runs[2].t1, 4.0f / 480.0f);
    EXPECT_EQ(render_hud_split_runs(1, runs), 0);
    // Rows run from 0 to 119, 480 / 4, so 120 is just outside and yields no runs.
    EXPECT_EQ(render_hud_split_runs(120, runs), 0);
}

TEST_F(RenderTest, WidenFullScreenQuads) {
    g_render_desc.widen_screen_quads = 1;
    float l, r;
    render_wide_margin_rule(1280, 720, &l, &r);
    render_wide_set_span(l, r);
    // Edges are rounded outwards to whole pixels so that no strip of a fractional margin stays
    // uncovered: -106.67 becomes -107, or -1712 in sixteenths, and 746.67 becomes 747, or 11952.
    const int32_t L = (int32_t)std::floor(l) * 16, R = (int32_t)std::ceil(r) * 16;
    struct Case {
        const char* name;
        RenderQuad q{};
        bool widened;
        int32_t left, right;
    };
    // Each of these breaks or strains one condition of a backdrop: equal depth at all corners, a
    // full clip window, and cover of the whole picture. The last already reaches past the left
    // margin, and moving that side to -107 would shrink it.
    RenderQuad uneven = box_quad(0, 640, 0, 480);
    uneven.vtx[2].z = 11;
    RenderQuad narrow_clip = box_quad(0, 640, 0, 480, 0, 600);
    RenderQuad small = box_quad(0, 600, 0, 480);
    RenderQuad already = box_quad(-200, 640, 0, 480);
    const Case cases[] = {
        {"backdrop 0..640", box_quad(0, 640, 0, 480), true, L, R},
        {"backdrop -8..648", box_quad(-8, 648, 0, 480), true, L, R},
        {"depths differ", uneven, false, 0, 0},
        {"narrow clip window", narrow_clip, false, 0, 0},
        {"does not cover the picture", small, false, 0, 0},
        {"left side beyond -16 pixels stays; right widens", already, true, -200 * 16, R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderQuad out{};
        ASSERT_EQ(render_widen_screen_quad(&c.q, &out), c.widened);
        if (!c.widened) continue;
        // The extremes of all four corners are compared, so the check does not depend on which
        // corner is on which side.
        int32_t mn = INT32_MAX, mx = INT32_MIN;
        for (int i = 0; i < 4; i++) {
            mn = std::min(mn, out.vtx[i].sx);
            mx = std::max(mx, out.vtx[i].sx);
        }
        EXPECT_EQ(mn, c.left);
        EXPECT_EQ(mx, c.right);
    }
    RenderQuad out{};
    // Off without the descriptor flag, with ENG_WIDE_SCREENQ=0, or with a margin above -0.5.
    g_render_desc.widen_screen_quads = 0;
    EXPECT_FALSE(render_widen_screen_quad(&cases[0].q, &out));
    g_render_desc.widen_screen_quads = 1;
    // This size leaves a margin of only -0.33, too small to be worth widening for.
    render_wide_margin_rule(642, 481, &l, &r);
    render_wide_set_span(l, r);
    EXPECT_FALSE(render_widen_screen_quad(&cases[0].q, &out));
    render_wide_reset_for_tests();
    setenv("ENG_WIDE_SCREENQ", "0", 1);
    // The margins are large again here, so the refusal no longer comes from the span.
    render_wide_set_span(-106.67f, 746.67f);
    EXPECT_FALSE(render_widen_screen_quad(&cases[0].q, &out));
}

}  // namespace
