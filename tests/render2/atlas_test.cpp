// The texture atlas on the recording GL: page size choice, pages and their white texel,
// region placement and dirty-rectangle uploads, baked texels of every format, the cache
// key, tiers, the per-frame budget with placeholder and deferred bakes, the atlas-off mode.
#include <cstdlib>
#include <cstring>

#include "render/video_roms.h"
#include "tests/render2/fake_gl.h"
#include "tests/render2/r2_fixture.h"

namespace {

class Atlas : public R2Test {
protected:
    float su = 0, sv = 0, ou = 0, ov = 0;
    uint32_t bake(int us, int vs, int w, int h, int bank = 0, int pal = 5, int fmt = 0) {
        return atlas_lookup_budgeted(us, vs, w, h, bank, pal, fmt, &su, &sv, &ou, &ov);
    }
    // The texel of page 0 at (x, y) as RGBA.
    uint32_t texel(int page, int x, int y) {
        const AtlasPage* p = atlas_page(page);
        uint32_t v;
        memcpy(&v, p->shadow + ((size_t)y * atlas_page_size() + x) * 4, 4);
        return v;
    }
    static uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t px[4] = {r, g, b, a};
        uint32_t v;
        memcpy(&v, px, 4);
        return v;
    }
    int rx() const { return (int)(ou * atlas_page_size() + 0.5f); }
    int ry() const { return (int)(ov * atlas_page_size() + 0.5f); }
    void palette_ramp(int bank) {
        for (int i = 0; i < 256; i++) set_colour(bank, i, (uint8_t)i, (uint8_t)(255 - i), 7);
        refresh_palette();
    }
};

TEST_F(Atlas, PageSizeFollowsTheSwitchAndTheGlLimit) {
    struct Case {
        const char* dim;
        int gl_max, size, pages;
    } cases[] = {
        {nullptr, 16384, 4096, 7}, {"3000", 16384, 4096, 7}, {"3000", 2048, 2048, 28}, {"512", 16384, 1024, 28},
        {"20000", 16384, 8192, 2}, {"4096", 1000, 1024, 28},  {"", 0, 4096, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim ? c.dim : "(unset)");
        atlas_reset_for_tests();
        fake_gl_install(c.gl_max);
        set_env("ENG_ATLAS_DIM", c.dim);
        testing::internal::CaptureStdout();
        atlas_choose_page_size();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(atlas_page_size(), c.size);
        EXPECT_EQ(atlas_most_pages(), c.pages);
        char want[128];
        snprintf(want, sizeof want, "[TEX] atlas pages %dx%d (GL max %d), up to %d pages\n", c.size, c.size,
                 c.gl_max, c.pages);
        EXPECT_EQ(out, want);
    }
}

TEST_F(Atlas, ResetPreallocatesPagesWithTheWhiteTexel) {
    struct Case {
        const char* dim;
        const char* prealloc;
        int pages;
    } cases[] = {{"1024", "3", 3}, {"1024", "40", 28}, {"2048", nullptr, 8}, {"4096", nullptr, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dim) + "/" + (c.prealloc ? c.prealloc : "-"));
        atlas_reset_for_tests();
        setenv("ENG_ATLAS_DIM", c.dim, 1);
        set_env("ENG_ATLAS_PREALLOC", c.prealloc);
        quiet_atlas_reset();
        ASSERT_EQ(atlas_page_count(), c.pages);
        const AtlasPage* p = atlas_page(c.pages - 1);
        EXPECT_EQ(texel(c.pages - 1, 0, 0), rgba(255, 255, 255, 255));
        EXPECT_EQ(p->shelf_x, 1);
        EXPECT_EQ(p->dirty_count, 1);
        EXPECT_EQ(atlas_first_texture(), atlas_page(0)->texture);
    }
}

TEST_F(Atlas, UploadsSendTheChangedRectanglesMergedAlongRows) {
    quiet_atlas_reset();
    const uint32_t tex = atlas_first_texture();
    EXPECT_EQ(bake(100, 200, 4, 4), tex);  // widened to 16: region 17 x 17 at (1, 0)
    EXPECT_EQ(rx(), 1);
    EXPECT_EQ(ry(), 0);
    bake(300, 300, 16, 16);  // next on the shelf, same row and height: merged
    EXPECT_EQ(rx(), 18);
    fake_gl.calls.clear();
    atlas_page_upload(tex + 100);  // not a page: nothing
    EXPECT_TRUE(fake_gl.calls.empty());
    atlas_page_upload(tex);
    auto subs = fake_gl_calls("glTexSubImage2D");
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(std::vector<long>(subs[0].a, subs[0].a + 4), (std::vector<long>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<long>(subs[1].a, subs[1].a + 4), (std::vector<long>{1, 0, 34, 17}));
    auto rows = fake_gl_calls("glPixelStorei");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].a[1], 1024);
    EXPECT_EQ(rows[1].a[1], 0);
    fake_gl.calls.clear();
    atlas_page_upload(tex);  // nothing pending
    EXPECT_EQ(fake_gl_count("glTexSubImage2D"), 0);
}

TEST_F(Atlas, ManySeparateChangesUploadTheBounds) {
    quiet_atlas_reset();
    for (int i = 0; i < 140; i++) atlas_mark_dirty(0, 10 + 3 * i, 5 + (i % 2), 1, 1);
    EXPECT_EQ(atlas_page(0)->dirty_count, -1);
    fake_gl.calls.clear();
    atlas_page_upload(atlas_first_texture());
    auto subs = fake_gl_calls("glTexSubImage2D");
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(std::vector<long>(subs[0].a, subs[0].a + 4), (std::vector<long>{0, 0, 10 + 3 * 139 + 1, 7}));
}

TEST_F(Atlas, BakedTexelsOfEachFormat) {
    TexRoms t;
    t.tile(2, [](int r, int c) { return r * 16 + c; });  // texel = row * 16 + column
    t.cell(0, 0, 0, 2, 0);
    t.cell(0, 16, 0, 2, 4);   // columns mirrored
    t.cell(0, 32, 0, 2, 2);   // rows mirrored
    t.cell(0, 48, 0, 2, 8);   // swapped
    ASSERT_TRUE(load_video_roms(dir, t));
    atlas_opaque = 0;
    palette_ramp(5);
    struct Case {
        const char* name;
        int u0, fmt, r, c;  // texel (row r, column c) of the 16 x 16 region
        int colour;         // palette entry, -1 transparent
    } cases[] = {
        {"8-bit", 0, 0, 3, 5, 3 * 16 + 5},
        {"8-bit pen 0 transparent", 0, 0, 0, 0, -1},
        {"4-bit high nibble", 0, 2, 3, 5, 224 + 3},
        {"4-bit low nibble", 0, 3, 3, 5, 224 + 5},
        {"4-bit upper base", 0, 10, 3, 5, 240 + 3},
        {"2-bit top pair", 0, 4, 15, 0, 236 + 3},
        {"2-bit low pair", 0, 7, 0, 5, 236 + 1},
        {"2-bit upper base", 0, 12, 15, 0, 252 + 3},
        {"mirrored columns", 16, 0, 3, 5, 3 * 16 + 10},
        {"mirrored rows", 32, 0, 3, 5, 12 * 16 + 5},
        {"swapped", 48, 0, 3, 5, 5 * 16 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(bake(c.u0, 0, 16, 16, 0, 5, c.fmt), 0u);
        uint32_t want = c.colour < 0 ? 0u : rgba((uint8_t)c.colour, (uint8_t)(255 - c.colour), 7, 255);
        EXPECT_EQ(texel(0, rx() + c.c, ry() + c.r), want);
    }
    // The border column continues the source: column 16 of the first region is the next tile's (mirrored) column 0.
    ASSERT_NE(bake(0, 0, 16, 16, 0, 5, 0), 0u);
    EXPECT_EQ(texel(0, rx() + 16, ry() + 3), rgba(3 * 16 + 15, 255 - (3 * 16 + 15), 7, 255));
    // Opaque switch: pen 0 and black colours keep alpha 255 (another cache entry).
    atlas_opaque = 1;
    set_colour(5, 9, 0, 0, 0);
    refresh_palette();
    ASSERT_NE(bake(0, 0, 16, 16, 0, 5, 0), 0u);
    EXPECT_EQ(texel(0, rx(), ry()), rgba(0, 255, 7, 255));
    EXPECT_EQ(texel(0, rx() + 9, ry()), rgba(0, 0, 0, 255));
    atlas_opaque = 0;
    ASSERT_NE(bake(0, 0, 16, 16, 0, 5, 0), 0u);
    EXPECT_EQ(texel(0, rx() + 9, ry()), 0u);  // black is see-through without the switch
}

TEST_F(Atlas, CacheKeyAndSmallTextureWidening) {
    TexRoms t;
    t.tile(1, [](int r, int c) { return 1 + r * 16 + c; });
    for (int u = 0; u < 4096; u += 16)
        for (int v = 0; v < 512; v += 16) t.cell(0, u, v, 1);
    ASSERT_TRUE(load_video_roms(dir, t));
    palette_ramp(5);
    // A 4 x 4 request at (100, 200) bakes the 16 x 16 window from (94, 194).
    ASSERT_NE(bake(100, 200, 4, 4), 0u);
    EXPECT_EQ(texel(0, rx(), ry()), rgba(1 + (194 & 15) * 16 + (94 & 15), 255 - (1 + (194 & 15) * 16 + (94 & 15)), 7, 255));
    EXPECT_FLOAT_EQ(su, 16.0f / 1024.0f);
    struct Case {
        const char* name;
        int us, vs, w, h, pal, fmt;
        bool change_palette;
        bool hit;
    } cases[] = {
        {"same request", 100, 200, 4, 4, 5, 0, false, true},
        {"same after widening", 101, 200, 3, 4, 5, 0, false, true},  // (3 + 202) / 2 - 8 = 94
        {"other palette bank", 100, 200, 4, 4, 6, 0, false, false},
        {"other format", 100, 200, 4, 4, 5, 2, false, false},
        {"palette changed", 100, 200, 4, 4, 5, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change_palette) {
            set_colour(5, 3, 1, 2, 3);
            refresh_palette();
        }
        const int misses = atlas_stats.misses, hits = atlas_stats.hits;
        bake(c.us, c.vs, c.w, c.h, 0, c.pal, c.fmt);
        EXPECT_EQ(atlas_stats.hits - hits, c.hit ? 1 : 0);
        EXPECT_EQ(atlas_stats.misses - misses, c.hit ? 0 : 1);
    }
}

TEST_F(Atlas, LargeTexturesBakeAtTheTierOfTheirScreenSize) {
    struct Case {
        int w, h, screen;
        double texels;  // region texels (with the border row and column)
        float su;
    } cases[] = {
        {2000, 100, 300, 501.0 * 101.0, 2000.0f / (4 * 1024.0f)},  // tier 512: every 4th column
        {2000, 100, 200, 251.0 * 101.0, 2000.0f / (8 * 1024.0f)},  // tier 256
        {600, 600, 900, 601.0 * 601.0, 600.0f / 1024.0f},          // tier 1024: whole
        {2000, 2000, 2000, 1001.0 * 1001.0, 2000.0f / (2 * 1024.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 10000 + c.screen);
        atlas_screen_size = c.screen;
        const double before = atlas_stats.texels_baked;
        ASSERT_NE(atlas_bake(0, 0, c.w, c.h, 0, 5, 0, &su, &sv, &ou, &ov, 0, 0), 0u);
        EXPECT_DOUBLE_EQ(atlas_stats.texels_baked - before, c.texels);
        EXPECT_FLOAT_EQ(su, c.su);
        atlas_screen_size = 256;
    }
}

TEST_F(Atlas, RegionsStayInsideThePageAndOffTheWhiteTexel) {
    quiet_atlas_reset();
    // A 1024-tier texture of 1024 sampled texels and one 1023 wide (region 1024) on 1024 pages.
    atlas_screen_size = 2000;
    struct Case {
        int w, h;
    } cases[] = {{1024, 1024}, {1023, 40}, {1023, 1023}, {300, 300}, {1023, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 10000 + c.h);
        ASSERT_NE(atlas_bake(0, 0, c.w, c.h, 0, 5, 0, &su, &sv, &ou, &ov, 0, 0), 0u);
        for (int p = 0; p < atlas_page_count(); p++) EXPECT_EQ(texel(p, 0, 0), rgba(255, 255, 255, 255)) << p;
        const int x = rx(), y = ry();
        EXPECT_FALSE(x == 0 && y == 0);
        EXPECT_LE(x + (int)(su * 1024 + 0.5f), 1024);
    }
    atlas_screen_size = 256;
}

TEST_F(Atlas, FullPagesAreAddedThenRecycledRoundRobin) {
    setenv("ENG_ATLAS_PREALLOC", "1", 1);
    quiet_atlas_reset();
    atlas_screen_size = 2000;
    // Each 1000 x 1000 texture (region 1001 x 1001) fills a page of its own.
    for (int i = 0; i < 28; i++) ASSERT_NE(atlas_bake(0, i * 1000 % 3000, 1000, 1000, i & 15, 5, 0, &su, &sv, &ou, &ov, 0, 0), 0u);
    EXPECT_EQ(atlas_page_count(), 28);
    EXPECT_EQ(atlas_stats.pages_evicted, 0);
    const int live = atlas_live_entries();
    fake_gl.calls.clear();
    ASSERT_EQ(atlas_bake(5, 5, 1000, 1000, 0, 5, 0, &su, &sv, &ou, &ov, 0, 0), atlas_page_texture(0));
    EXPECT_EQ(atlas_stats.pages_evicted, 1);
    EXPECT_EQ(atlas_live_entries(), live);  // one dropped with page 0, one added
    EXPECT_EQ(texel(0, 0, 0), rgba(255, 255, 255, 255));
    atlas_screen_size = 256;
}

TEST_F(Atlas, BudgetGivesPlaceholdersAndBakesThemInLaterFrames) {
    setenv("ENG_TEX_BUDGET", "100000", 1);
    quiet_atlas_reset();
    atlas_screen_size = 600;
    // Frame 1: the first large texture fits the budget, the second gets the placeholder.
    const uint32_t first = bake(0, 0, 600, 600);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(atlas_stats.placeholder_bakes, 0);
    const double before = atlas_stats.texels_baked;
    bake(1000, 0, 600, 600);
    EXPECT_EQ(atlas_stats.placeholder_bakes, 1);
    EXPECT_DOUBLE_EQ(atlas_stats.texels_baked - before, 33.0 * 33.0);
    EXPECT_EQ(atlas_queue_depth(), 1);
    bake(1000, 0, 600, 600);  // the cached placeholder
    EXPECT_EQ(atlas_stats.placeholder_bakes, 1);
    EXPECT_EQ(atlas_queue_depth(), 1);
    // Frame 2: the deferred bake runs first, then the request is found at its tier.
    g_test_frame = 2;
    const int hits = atlas_stats.hits;
    bake(1000, 0, 600, 600);
    EXPECT_EQ(atlas_stats.queued_bakes, 1);
    EXPECT_EQ(atlas_queue_depth(), 0);
    EXPECT_EQ(atlas_stats.hits, hits + 1);
    // Small textures are never held back.
    const int misses = atlas_stats.misses;
    bake(2000, 0, 32, 32);
    bake(2100, 0, 400, 400);  // deferred bakes do not count against the frame's budget
    EXPECT_EQ(atlas_stats.misses, misses + 2);
    atlas_screen_size = 256;
}

TEST_F(Atlas, OverBudgetServesAnotherTierFirst) {
    setenv("ENG_TEX_BUDGET", "1000", 1);
    quiet_atlas_reset();
    atlas_screen_size = 300;  // tier 512
    const uint32_t t = bake(0, 0, 1000, 1000);  // first bake of the frame: allowed
    ASSERT_NE(t, 0u);
    g_test_frame = 2;
    bake(5000 % 4096, 0, 100, 100);  // 116 x 101 texels: uses the frame's budget
    atlas_screen_size = 900;          // tier 1024 wanted: over budget, 512 is cached
    EXPECT_EQ(bake(0, 0, 1000, 1000), t);
    EXPECT_EQ(atlas_stats.fallbacks, 1);
    EXPECT_EQ(atlas_queue_depth(), 1);
    atlas_screen_size = 256;
}

TEST_F(Atlas, StickyTiersAndTheFallbackSwitch) {
    struct Case {
        const char* sticky;
        const char* fallback;
        bool reused;       // the finer bake serves the smaller screen size
        int placeholders;  // over budget with another tier cached
    } cases[] = {{nullptr, nullptr, true, 0}, {"0", nullptr, false, 0}, {"0", "0", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sticky ? c.sticky : "-") + "/" + (c.fallback ? c.fallback : "-"));
        atlas_reset_for_tests();
        atlas_set_frame_source(test_frame_source);
        set_env("ENG_TEX_TIERSTICKY", c.sticky);
        set_env("ENG_TEX_TIERFALLBACK", c.fallback);
        setenv("ENG_TEX_BUDGET", "1000", 1);
        quiet_atlas_reset();
        g_test_frame = 10;
        atlas_screen_size = 900;
        bake(0, 0, 1000, 1000);  // tier 1024, the frame's first bake
        const int misses = atlas_stats.misses;
        g_test_frame = 11;        // a fresh budget: only the sticky lookup avoids a bake
        atlas_screen_size = 300;  // wants tier 512
        bake(0, 0, 1000, 1000);
        EXPECT_EQ(atlas_stats.misses == misses, c.reused);
        // A new frame over budget at once: another texture's 1024 tier is cached only.
        g_test_frame = 12;
        atlas_screen_size = 900;
        bake(0, 2000, 1000, 1000);  // first bake of frame 12: allowed
        atlas_screen_size = 200;    // tier 256 wanted, over budget: 1024 is cached
        const int ph = atlas_stats.placeholder_bakes;
        bake(0, 2000, 1000, 1000);
        EXPECT_EQ(atlas_stats.placeholder_bakes - ph, c.placeholders);
        atlas_screen_size = 256;
    }
}

TEST_F(Atlas, BudgetSwitchValues) {
    struct Case {
        const char* value;
        bool limited;
    } cases[] = {{"100000", true}, {"0", false}, {"50:0", true}, {"x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        atlas_reset_for_tests();
        atlas_set_frame_source(test_frame_source);
        setenv("ENG_TEX_BUDGET", c.value, 1);
        quiet_atlas_reset();
        atlas_screen_size = 600;
        bake(0, 0, 600, 600);
        bake(1000, 0, 600, 600);
        EXPECT_EQ(atlas_stats.placeholder_bakes, c.limited ? 1 : 0);
        atlas_screen_size = 256;
    }
}

TEST_F(Atlas, DefaultsOnlyWithoutTheSwitch) {
    atlas_budget_defaults();
    quiet_atlas_reset();
    atlas_screen_size = 600;
    bake(0, 0, 600, 600);  // 361201 texels: over 250000 after this one
    bake(1000, 0, 600, 600);
    EXPECT_EQ(atlas_stats.placeholder_bakes, 1);
    atlas_screen_size = 256;
}

TEST_F(Atlas, CaptureAndBudgetLogs) {
    const std::string cap = dir + "/cap.txt", blog = dir + "/budget.txt";
    setenv("ENG_TEX_CAPLOG", cap.c_str(), 1);
    setenv("ENG_TEX_BUDGETLOG", blog.c_str(), 1);
    setenv("ENG_TEX_BUDGET", "100000", 1);
    quiet_atlas_reset();
    atlas_screen_size = 600;
    bake(0, 0, 600, 600);
    atlas_caplog_frame(7);
    g_test_frame = 2;
    bake(0, 0, 600, 600);
    atlas_screen_size = 256;
    bake(0, 0, 16, 16);  // tier 256: not captured
    atlas_reset_for_tests();  // closes the logs
    std::string c = read_text(cap), b = read_text(blog);
    EXPECT_EQ(c, "0 0 600 600 0 5 1024\nF 7\n0 0 600 600 0 5 1024\n");
    EXPECT_EQ(b.rfind("texbudget f1 baked 361201 texels, ", 0), 0u) << b;
}

TEST_F(Atlas, AtlasOffGivesEveryTextureItsOwn) {
    setenv("VANTOMIR_TEXATLAS", "0", 1);
    atlas_reset_for_tests();
    atlas_set_frame_source(test_frame_source);
    EXPECT_EQ(atlas_enabled(), 0);
    atlas_reset();
    EXPECT_EQ(atlas_page_count(), 0);
    ou = ov = 0.25f;
    const uint32_t a = bake(0, 0, 20, 20), b = bake(100, 0, 20, 20);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_FLOAT_EQ(ou, 0.25f);  // offsets stay as the caller set them
    EXPECT_EQ(atlas_stats.respecified, 2);
    auto imgs = fake_gl_calls("glTexImage2D");
    ASSERT_FALSE(imgs.empty());
    EXPECT_EQ(imgs.back().a[0], 21);  // 20 texels below the power of two 32: one border column
    EXPECT_FLOAT_EQ(su, 20.0f / 21.0f);
    EXPECT_EQ(bake(0, 0, 20, 20), a);
}

}  // namespace
