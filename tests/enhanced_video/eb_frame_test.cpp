// The enhanced frame build from fixture frames: quads from a hand-written display list,
// sprites, the gun-flash filter, HUD detection, the logs and the quad storage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_video_frame.h"
#include "core/game_descriptor.h"
#include "render/atlas.h"
#include "render/render_list.h"
#include "tests/enhanced_video/eb_frame_fixture.h"

namespace {

// Holds an environment variable for one scope; a null value clears it instead. The destructor
// unsets the variable and does not bring back an earlier value. Tests declare the guard before the
// EvFrame, so the variable is in place when the fixture resets the video state.
struct EnvGuard {
    const char* name;
    EnvGuard(const char* n, const char* v) : name(n) {
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    ~EnvGuard() { unsetenv(name); }
};

// Keeps the lines that start with tag: rfind with position 0 can match only at the line's
// beginning, so a tag further along does not count.
std::vector<std::string> lines_with(const std::string& out, const std::string& tag) {
    std::vector<std::string> r;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(tag, 0) == 0) r.push_back(l);
    return r;
}

int quad_count() {
    int n = 0;
    eb_video_quads(&n);
    return n;
}

// The near object (z 300) is listed before the far one (z 1000), so a build that kept list order
// would fail the zsort check. The frame number starts at 1 because the fixture's constructor
// resets the video state.
TEST(EbFrame, QuadsAreWalkedFromWord0x304AndSortedFarFirst) {
    EvFrame fr;
    fr.model(70, {50});
    fr.model(71, {10});
    fr.list({{71, 300}, {70, 1000}});
    fr.build();
    int n = 0;
    const RenderQuad* q = eb_video_quads(&n);
    ASSERT_EQ(n, 2);
    EXPECT_GT(q[0].zsort, q[1].zsort);
    EXPECT_EQ(eb_video_frame_number(), 1u);
    // Not valid: no quads, the rest of the frame still built.
    fr.f.list_valid = 0;
    fr.build();
    EXPECT_EQ(quad_count(), 0);
    EXPECT_EQ(eb_video_frame_number(), 2u);
}

// list() is not called, so list_valid keeps its zero from the fixture. The output is one heading
// and 24 bins: -1024 to 2047 is 3072 pixels, and 3072 / 128 = 24.
TEST(EbFrame, InvalidListGivesAnEmptyHistogram) {
    EnvGuard e("ENG_QHIST", "1");
    EvFrame fr;
    testing::internal::CaptureStdout();
    fr.build();
    const std::string out = testing::internal::GetCapturedStdout();
    const auto q = lines_with(out, "[QHIST]");
    ASSERT_EQ(q.size(), 25u) << out;
    EXPECT_EQ(q[0], "[QHIST] 0 quads; bins of 128 px from -1024 (left edge | right edge)");
    EXPECT_EQ(q[1], "[QHIST] -1024.. -897      0     0");
    EXPECT_EQ(q[24], "[QHIST]  1920.. 2047      0     0");
    EXPECT_TRUE(lines_with(out, "[QUAD]").empty());
}

// One large square and two objects of six small ones make 1 + 6 + 6 = 13 quads, just past the
// limit of twelve. At z 320 one unit is one pixel, so the large square is 400 pixels wide and the
// small ones 20; only the large one is listed.
TEST(EbFrame, OverTwelveQuadsOnlyWideFlatOnesAreListed) {
    EnvGuard e("ENG_QHIST", "1");
    EvFrame fr;
    fr.model(70, {200});
    fr.model(71, {10, 10, 10, 10, 10, 10});
    fr.list({{70, 320}, {71, 320}, {71, 320}});
    testing::internal::CaptureStdout();
    fr.build();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(quad_count(), 13);
    std::vector<std::string> heads;
    // Vertex lines share the [QUAD] tag with the heading lines, so they are filtered out here to
    // count the listed quads; the single listed quad then has four vertex lines.
    for (const std::string& l : lines_with(out, "[QUAD] ")) if (l.rfind("[QUAD]    v", 0) != 0) heads.push_back(l);
    ASSERT_EQ(heads.size(), 1u) << out;
    EXPECT_NE(heads[0].find("x 119..519"), std::string::npos) << heads[0];
    EXPECT_EQ(lines_with(out, "[QUAD]    v").size(), 4u);
    EXPECT_EQ(lines_with(out, "[QHIST] 13 quads").size(), 1u);
}

// A gb_nvtx of -1 drops the quad, and a positive count puts the gb_vtx polygon in place of the
// original vertices. A dropped quad returns 0, which is also the id of the first stored one, so
// the quad count is what tells them apart.
TEST(EbFrame, GuardBandReplacesOrDropsTheQuad) {
    EvFrame fr;
    RenderQuad q{};
    render_quad_init(&q);
    q.nvtx = 4;
    q.gb_nvtx = -1;
    EXPECT_EQ(eb_render_accept_quad(&q), 0);
    EXPECT_EQ(quad_count(), 0);
    q.gb_nvtx = 3;
    q.gb_vtx[0].sx = 777;
    const int id = eb_render_accept_quad(&q);
    int n = 0;
    const RenderQuad* out = eb_video_quads(&n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].id, id);
    EXPECT_EQ(out[0].nvtx, 3);
    EXPECT_EQ(out[0].vtx[0].sx, 777);
}

// The same quad that is dropped with the guard band on is stored here with its own four vertices,
// because the -1 is not acted on.
TEST(EbFrame, GuardBandOffKeepsTheScreenClip) {
    EnvGuard e("ENG_GUARDBAND_OFF", "1");
    EvFrame fr;
    RenderQuad q{};
    render_quad_init(&q);
    q.nvtx = 4;
    q.gb_nvtx = -1;
    eb_render_accept_quad(&q);
    int n = 0;
    const RenderQuad* out = eb_video_quads(&n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].nvtx, 4);
}

// An unset variable and "0" leave sprites on; "1" and a word such as "yes" both turn them off.
TEST(EbFrame, NoSpritesSwitch) {
    const struct {
        const char* value;
        int blocks;
    } cases[] = {{nullptr, 1}, {"0", 1}, {"1", 0}, {"yes", 0}};
    for (const auto& c : cases) {
        EnvGuard e("ENG_NO_SPRITES", c.value);
        EvFrame fr;
        EvSprites s;
        s.header(0, 0);
        s.sprite(0, 100, 100, 32, 32, 1, 1, 0, 1, 0x123456);
        fr.sprites(&s);
        fr.build();
        int n = 0;
        eb_video_blocks(&n);
        EXPECT_EQ(n, c.blocks) << (c.value ? c.value : "unset");
    }
}

// The sprite's key 0x323456 appears as z, its 0xFE argument as the prio mark, and its size of 32
// by 32 is logged as 33 x 33. The model has two squares, hence the 2 quads in the clip line.
TEST(EbFrame, SpriteAndClipLogs) {
    EnvGuard a("ENG_SPRLOG", "1"), b("ENG_CLIPLOG", "1");
    EvFrame fr;
    EvSprites s;
    s.header(0, 0);
    s.sprite(0, 100, 50, 32, 32, 1, 1, 0, 1, 0x323456, 0xFE);
    fr.sprites(&s);
    fr.model(70, {50, 10});
    fr.list({{70, 1000}});
    testing::internal::CaptureStdout();
    fr.build();
    const std::string out = testing::internal::GetCapturedStdout();
    const auto spr = lines_with(out, "[SPR]");
    ASSERT_EQ(spr.size(), 1u) << out;
    EXPECT_EQ(spr[0], "[SPR]   0 z 323456 layer 1  x  100 y   50   33 x  33  idx 0  tile 1  prio");
    const auto clip = lines_with(out, "[CLIP]");
    ASSERT_EQ(clip.size(), 1u) << out;
    EXPECT_NE(clip[0].find("  2 quads"), std::string::npos) << clip[0];
}

// The live fade amount after each frame of a run, with the registers left as written.
TEST(EbFrame, GunFlashFilter) {
    // One frame's fade registers. The colour goes into green only, while red and blue stay 0xFF,
    // so 0xEF is enough to make a fade no longer count as white.
    struct Step {
        int flags, amount, colour;
    };
    // Each case has one shown value per step. In the first, full white follows an amount of 0: two
    // frames show 0 and the third shows 0xFF. In the second, the frame before had 0x80, so 0xFF
    // shows at once. A flash on the very first frame is treated as coming after no fade, and the
    // variable wins over the setting in both directions.
    const struct {
        const char* name;
        int keep;
        const char* env;
        std::vector<Step> steps;
        std::vector<int> shown;
    } cases[] = {
        {"white after no fade: frames 1 and 2 removed", 0, nullptr,
         {{0, 0, 0}, {1, 0xFF, 0xFF}, {1, 0xFF, 0xFF}, {1, 0xFF, 0xFF}}, {0, 0, 0, 0xFF}},
        {"ramp from a darker fade is kept", 0, nullptr, {{1, 0x80, 0xFF}, {1, 0xFF, 0xFF}, {1, 0xFF, 0xFF}},
         {0x80, 0xFF, 0xFF}},
        {"gun_flash on keeps the flash", 1, nullptr, {{0, 0, 0}, {1, 0xFF, 0xFF}}, {0, 0xFF}},
        {"ENG_GUN_FLASH=1 over the setting", 0, "1", {{1, 0xFF, 0xFF}}, {0xFF}},
        {"ENG_GUN_FLASH=0", 1, "0", {{1, 0xFF, 0xFF}}, {0}},
        {"near-white colour byte below F0 is a plain fade", 0, nullptr, {{1, 0xFF, 0xEF}}, {0xFF}},
    };
    for (const auto& c : cases) {
        EnvGuard e("ENG_GUN_FLASH", c.env);
        EvFrame fr;
        eb_video_set_gun_flash(c.keep);
        for (size_t i = 0; i < c.steps.size(); i++) {
            fr.fade(c.steps[i].flags, c.steps[i].amount, 0xFF, c.steps[i].colour, 0xFF);
            fr.build();
            EXPECT_EQ(eb_mix_live()->fade_amount, c.shown[i]) << c.name << " frame " << i;
            EXPECT_EQ(fr.mix[0x19], c.steps[i].amount) << c.name;
        }
    }
}

// The signature names row 2, column 3 of the text map, the cell written as 2 * 64 + 3 below. The
// suspend flag becomes 1 only when a layout is set and its HUD is not found; a layout without
// signatures counts as not found, and no layout at all gives 0.
TEST(EbFrame, HudDetectionSetsTheBudgetSuspendFlag) {
    static const HudSignature sig[1] = {{2, 3, 0x1234}};
    const EbVideoLayout with{sig, 1, 16, -1, 0, 1}, without{nullptr, 0, 16, -1, 0, 1};
    const struct {
        const char* name;
        const EbVideoLayout* layout;
        bool match;
        int detected, suspend;
    } cases[] = {
        {"detected", &with, true, 1, 0},
        {"not detected", &with, false, 0, 1},
        {"no signatures", &without, true, 0, 1},
        {"no layout", nullptr, true, 0, 0},
    };
    for (const auto& c : cases) {
        EvFrame fr;
        eb_video_set_rom_layout(c.layout);
        if (c.match) ev_put16(fr.text.data(), 2 * 64 + 3, 0x1234);
        // 7 is neither expected result, so a build that left the flag alone would fail in all four
        // cases.
        atlas_budget_suspend = 7;
        fr.build();
        EXPECT_EQ(eb_video_hud_detected(), c.detected) << c.name;
        EXPECT_EQ(atlas_budget_suspend, c.suspend) << c.name;
    }
    atlas_budget_suspend = 0;
}

// The quad storage is kept between frames: five more builds of the same scene leave the allocation
// count at 1 and the quad count at 2, so quads do not pile up either.
TEST(EbFrame, SteadySceneAllocatesOnlyOnItsFirstFrame) {
    EvFrame fr;
    fr.model(70, {50, 20});
    fr.list({{70, 1000}});
    fr.build();
    EXPECT_EQ(eb_video_quad_allocations(), 1);
    for (int i = 0; i < 5; i++) fr.build();
    EXPECT_EQ(eb_video_quad_allocations(), 1);
    EXPECT_EQ(quad_count(), 2);
}

TEST(EbFrame, StorageDoublesPastItsFirstSize) {
    EvFrame fr;
    RenderQuad q{};
    render_quad_init(&q);
    q.nvtx = 4;
    // The returned ids run on from 0 across the growth. The last quad is one more than the first
    // capacity holds, which forces the second allocation.
    for (int i = 0; i < kRenderListFirstCapacity + 1; i++) ASSERT_EQ(eb_render_accept_quad(&q), i);
    EXPECT_EQ(quad_count(), kRenderListFirstCapacity + 1);
    EXPECT_EQ(eb_video_quad_allocations(), 2);
}

}  // namespace
