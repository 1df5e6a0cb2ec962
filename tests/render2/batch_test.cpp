// The quad drawer and batcher on the recording GL: batch counts and break causes, the
// no-batch switch, the vertex limit, atlas page changes, fog modes and the overlay pass,
// alpha marks, clip windows and scissor, the texel mapping, seam and override paths,
// backdrop strips and the exit report.
#include <cmath>
#include <cstdlib>

#include "render/widescreen.h"
#include "tests/render2/fake_gl.h"
#include "tests/render2/r2_fixture.h"

namespace {

// Corners run clockwise from the top left, with positions in sixteenths of a pixel, so 10 becomes
// 160. u1 and v1 are the last texels inside the rectangle, so the far corners get one more: the
// default 0..31 puts 0 and 32 on the vertices while u_max stays 31.
RenderQuad make_quad(float x0, float y0, float x1, float y1, int u0 = 0, int v0 = 0, int u1 = 31, int v1 = 31,
                     int z = 1) {
    RenderQuad q;
    render_quad_init(&q);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const int us[4] = {u0, u1 + 1, u1 + 1, u0}, vs[4] = {v0, v0, v1 + 1, v1 + 1};
    for (int i = 0; i < 4; i++) {
        RenderVertex& v = q.vtx[i];
        v = RenderVertex{};
        v.sx = (int32_t)std::lround(xs[i] * 16);
        v.sy = (int32_t)std::lround(ys[i] * 16);
        v.z = z;
        v.u = us[i];
        v.v = vs[i];
        v.bri = 64;
        v.valid = 1;
    }
    q.nvtx = 4;
    q.u_min = (uint16_t)u0;
    q.u_max = (uint16_t)u1;
    q.v_min = (uint16_t)v0;
    q.v_max = (uint16_t)v1;
    q.colour = 5 << 8;
    q.tex_format = 1;
    return q;
}

// Field 0 gives the base key and 1 to 8 each change one aspect of it, so a batch break can be
// traced to a single cause.
BatchKey key_with(int field) {
    BatchKey k{};
    k.texture = 3;
    k.textured = 1;
    k.rgb_scale = 4;
    k.alpha_test = 1;
    switch (field) {
        case 1: k.texture = 4; break;
        case 2: k.rgb_scale = 0; break;
        case 3: k.alpha_test = 0; break;
        case 4: k.blend = 1; break;
        case 5: k.keep_alpha = 1; break;
        case 6: k.scissor = 1; k.scissor_w = 10; k.scissor_h = 10; break;
        case 7: k.fog_mode = 2; k.fog_red = 0.5f; break;
        // Expected to break the batch all the same, so the key comparison takes in the rectangle
        // whatever the switch says.
        case 8: k.scissor_x = 5; break;  // rectangle differs while scissor is off
        default: break;
    }
    return k;
}

// Fills the batcher's staging area; the caller must follow with gl_batch_add of the same n. The
// points form no real square (for n = 4 the y values are 0, 1, 4, 2), but the tests that use it
// check counts, not positions.
void stage_square(int n) {
    BatchVertex* s = gl_batch_stage();
    for (int i = 0; i < n; i++) s[i] = BatchVertex{(float)i, (float)(i * i % 7), 1, 1, 1, 1, 0, 0, 0, 1, 0};
}

class Batch : public R2Test {
protected:
    QuadDrawParams params{};
    // The picture span lives in the renderer and outlasts a test, so it is put back to 0..640
    // after tests that widened it.
    void SetUp() override {
        R2Test::SetUp();
        quiet_atlas_reset();
        render_wide_set_span(0.0f, 640.0f);
        params = QuadDrawParams{};
        params.use_bri = 1;
        params.texel_centre = 1;
    }
    // Drops the log and draws of the previous case, so that draws[0] is the first of this one. The
    // rest of the fake state stays, such as the viewport and the next texture name.
    void begin() {
        fake_gl.calls.clear();
        fake_gl.draws.clear();
        gl_batch_begin();
    }
};

// Two polygons with one key and a third with a changed key must give two draws. A fan of n
// vertices becomes n - 2 triangles, so 4 and 5 vertices put 6 + 9 in the first draw and the last 4
// put 6 in the second.
TEST_F(Batch, EqualKeysShareOneDrawAndEachChangedFieldCountsItsCause) {
    struct Case {
        int field;
        long BatchStats::*cause;
    } cases[] = {
        {1, &BatchStats::brk_tex},   {2, &BatchStats::brk_env},     {3, &BatchStats::brk_alpha},
        {4, &BatchStats::brk_blend}, {5, &BatchStats::brk_prio},    {6, &BatchStats::brk_scissor},
        {7, &BatchStats::brk_fog},   {8, &BatchStats::brk_scissor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        gl_batch_reset_for_tests();
        begin();
        BatchKey a = key_with(0), b = key_with(c.field);
        stage_square(4);
        gl_batch_add(4, &a);
        stage_square(5);
        gl_batch_add(5, &a);
        stage_square(4);
        gl_batch_add(4, &b);
        gl_batch_end();
        ASSERT_EQ(fake_gl.draws.size(), 2u);
        EXPECT_EQ(fake_gl.draws[0].count, 6 + 9);
        EXPECT_EQ(fake_gl.draws[1].count, 6);
        const BatchStats& s = gl_batch_stats;
        // The sum shows that the change was not booked under a second cause as well.
        const long total = s.brk_tex + s.brk_env + s.brk_alpha + s.brk_blend + s.brk_prio + s.brk_scissor + s.brk_fog;
        EXPECT_EQ(s.*c.cause, 1);
        EXPECT_EQ(total, 1);
        EXPECT_EQ(s.quads, 3);
    }
}

TEST_F(Batch, FanOrderAndVertexAttributes) {
    begin();
    BatchKey k = key_with(0);
    BatchVertex* s = gl_batch_stage();
    // Each vertex carries its number in x, y, red and s, so the checks can tell which staged
    // vertex landed where.
    for (int i = 0; i < 5; i++) s[i] = BatchVertex{(float)i, 10.0f + i, 0.1f * i, 0.2f, 0.3f, 0.4f, 5.0f + i, 6, 0, 1, 0};
    gl_batch_add(5, &k);
    gl_batch_end();
    ASSERT_EQ(fake_gl.draws.size(), 1u);
    const FakeDraw& d = fake_gl.draws[0];
    const int order[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; i++) {
        EXPECT_FLOAT_EQ(d.pos[2 * i], (float)order[i]);
        EXPECT_FLOAT_EQ(d.pos[2 * i + 1], 10.0f + order[i]);
        EXPECT_FLOAT_EQ(d.col[4 * i], 0.1f * order[i]);
        EXPECT_FLOAT_EQ(d.tc[4 * i], 5.0f + order[i]);
    }
    EXPECT_EQ(d.texture, 3u);
}

// Three polygons with one key give one draw when batched and three with the switch at "1". The
// value matters, not its presence: "0" batches like an unset variable.
TEST_F(Batch, NoBatchSwitch) {
    struct Case {
        const char* value;
        size_t draws;
    } cases[] = {{"1", 3}, {"0", 1}, {nullptr, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        gl_batch_reset_for_tests();
        set_env("ENG_NOBATCH", c.value);
        begin();
        BatchKey k = key_with(0);
        for (int i = 0; i < 3; i++) {
            stage_square(4);
            gl_batch_add(4, &k);
        }
        gl_batch_end();
        EXPECT_EQ(fake_gl.draws.size(), c.draws);
    }
}

TEST_F(Batch, FullBatchFlushesFirst) {
    begin();
    BatchKey k = key_with(0);
    // A ten-vertex fan has 8 triangles, 24 vertices. 60000 / 24 is exactly 2500, so fan 2501 is
    // the first that does not fit and the draws hold 60000 and 24. A limit one vertex lower would
    // show as 59976 and 48.
    const int per = 3 * 10 - 6;  // ten-vertex fans
    const int quads = 60000 / per + 1;
    for (int i = 0; i < quads; i++) {
        stage_square(10);
        gl_batch_add(10, &k);
    }
    gl_batch_end();
    ASSERT_EQ(fake_gl.draws.size(), 2u);
    EXPECT_EQ(fake_gl.draws[0].count, (60000 / per) * per);
    EXPECT_EQ(fake_gl.draws[1].count, per);
    EXPECT_EQ(gl_batch_stats.brk_full, 1);
}

TEST_F(Batch, AtlasPageChangeBreaksTheBatchAndUploadsBeforeTheDraw) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    begin();
    // Texel columns 0..31 and 64..95 do not overlap, so the second quad cannot reuse the region
    // baked for the first.
    RenderQuad a = make_quad(10, 10, 50, 50, 0, 0, 31, 31), b = make_quad(60, 10, 90, 50, 64, 0, 95, 31);
    render_draw_quad_gl(&a, &params);
    render_draw_quad_gl(&b, &params);  // a new bake: the hook closes the open batch
    gl_batch_end();
    EXPECT_EQ(gl_batch_stats.brk_hook, 2);
    EXPECT_EQ(fake_gl.draws.size(), 2u);
    // Every draw of the page comes after its pending texels were sent.
    int subs_since_draw = 0, draws = 0;
    // The log is in call order. The count goes back to 0 at each draw, so an upload made for the
    // first draw cannot stand in for the one the second needs.
    for (const GlCall& c : fake_gl.calls) {
        if (c.name == "glTexSubImage2D") subs_since_draw++;
        if (c.name == "glDrawArrays") {
            EXPECT_GT(subs_since_draw, 0) << "draw " << draws;
            subs_since_draw = 0;
            draws++;
        }
    }
    EXPECT_EQ(atlas_page(0)->dirty_count, 0);
}

TEST_F(Batch, ClipWindowAndScissorOnAWidePicture) {
    fake_gl.viewport[2] = 854;
    render_wide_set_span(-107.0f, 747.0f);
    // Clip limits are inclusive and count from the top, glScissor from the bottom: y1 = 470 leaves
    // 480 - 471 = 9 rows below and a height of 471. The inner window starts at 100 + 107 = 207
    // because x counts from the widened left edge. A window of 0..639 stands for the whole width
    // and becomes 854.
    struct Case {
        const char* name;
        int x0, x1, y0, y1;
        bool scissor;
        long sx, sy, sw, sh;
    } cases[] = {
        {"full window", 0, 639, 0, 479, false, 0, 0, 0, 0},
        {"bottom rows cut", 0, 639, 0, 470, true, 0, 9, 854, 471},
        {"inner window", 100, 199, 50, 149, true, 207, 330, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        RenderQuad q = make_quad(-200, -20, 900, 500);
        q.colour_mode = 4;  // flat, no texture lookup
        q.clip_x0 = c.x0;
        q.clip_x1 = c.x1;
        q.clip_y0 = c.y0;
        q.clip_y1 = c.y1;
        render_draw_quad_gl(&q, &params);
        gl_batch_end();
        EXPECT_EQ(fake_gl_count("glScissor"), c.scissor ? 1 : 0);
        if (c.scissor) {
            auto s = fake_gl_calls("glScissor")[0];
            EXPECT_EQ(std::vector<long>(s.a, s.a + 4), (std::vector<long>{c.sx, c.sy, c.sw, c.sh}));
        }
        ASSERT_EQ(fake_gl.draws.size(), 1u);
        // Even with the inner window of 100..199 the vertices must fill the span: the window acts
        // through the scissor and does not trim the geometry.
        float minx = 1e9f, maxx = -1e9f;
        for (int i = 0; i < fake_gl.draws[0].count; i++) {
            minx = std::fmin(minx, fake_gl.draws[0].pos[2 * i]);
            maxx = std::fmax(maxx, fake_gl.draws[0].pos[2 * i]);
        }
        EXPECT_FLOAT_EQ(minx, -107.0f);  // the picture clip keeps the widened span
        EXPECT_FLOAT_EQ(maxx, 747.0f);
    }
}

TEST_F(Batch, TexelMappingOfNarrowRectanglesAndDepth) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    params.texel_centre = 0;
    // Extents up to 15 texels are mapped to a 16-texel window, wider ones to their own rectangle.
    // For texel 100 the window starts at 92, so vertex 0 lies 8 texels in, and the half texel
    // makes it 8.5 / 16 = 0.53125.
    struct Case {
        const char* name;
        int u_min, u_max, z;
        float s0;  // s of vertex 0 before the page offset (q = 1 / z)
    } cases[] = {
        {"extent 1: 16-texel window from 92, half texel", 100, 100, 1, (100 - 92 + 0.5f) / 16.0f},
        {"wide: the rectangle itself", 100, 163, 1, 0.0f},
        {"depth 4 divides", 100, 163, 4, 0.0f},
        {"depth 0 keeps q 1", 100, 100, 0, (100 - 92 + 0.5f) / 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        RenderQuad q = make_quad(10, 10, 50, 50, c.u_min, 0, c.u_max, 31, c.z);
        render_draw_quad_gl(&q, &params);
        gl_batch_end();
        ASSERT_EQ(fake_gl.draws.size(), 1u);
        const FakeDraw& d = fake_gl.draws[0];
        // Depth 0 has no reciprocal, so q stays 1. At depth 4, q is 0.25 and s comes multiplied by
        // it, which is why it is divided out below.
        const float qq = c.z > 0 ? 1.0f / c.z : 1.0f;
        EXPECT_FLOAT_EQ(d.tc[3], qq);
        // s = (window s x page scale + page offset) x q; the region starts at the page offset.
        const float page_scale = (c.u_max - c.u_min + 1 <= 15 ? 16.0f : (float)(c.u_max - c.u_min + 1)) / 1024.0f;
        // What remains after taking out the expected s is the region's place in the 1024-texel
        // page. It must be a whole number of texels, so a half-texel slip leaves a fraction and
        // fails.
        const float off = d.tc[0] / qq - c.s0 * page_scale;
        EXPECT_GT(off, 0.0f);
        EXPECT_NEAR(off * 1024.0f, std::round(off * 1024.0f), 1e-3);
    }
}

TEST_F(Batch, FogSinglePassTwoPassAndAlphaMarks) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    // Single-pass fog carries the visibility in the vertex alpha, where the alpha mark also goes.
    // With marks on, fog therefore moves to a second draw even though the second unit is there.
    struct Case {
        const char* name;
        bool unit;        // second texture unit offered
        bool marks;
        size_t draws;     // main pass and overlay
        long fog_mode;    // of the main batch, from the combiner set-up
    } cases[] = {
        {"single pass", true, false, 1, 1},
        {"no second unit: overlay", false, false, 2, 0},
        {"alpha marks: overlay that keeps alpha", true, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table hands out texture names from 1 again, so the atlas is reset with it and does
        // not go on using names from the previous case.
        fake_gl_install(16384, c.unit);
        atlas_reset_for_tests();
        atlas_set_frame_source(test_frame_source);
        quiet_atlas_reset();
        gl_batch_reset_for_tests();
        params.fog = 1;
        params.fog_lit = 1;
        params.fog_cb = fog_red;
        params.alpha_marks = c.marks;
        begin();
        RenderQuad q = make_quad(10, 10, 50, 50);
        q.tex_format = 1;
        render_draw_quad_gl(&q, &params);
        gl_batch_end();
        ASSERT_EQ(fake_gl.draws.size(), c.draws);
        const FakeDraw& m = fake_gl.draws[0];
        if (c.fog_mode) {
            EXPECT_NEAR(m.col[3], 100 / 255.0f, 1e-6);  // visibility in the vertex alpha
            EXPECT_GT(fake_gl_count("glActiveTexture"), 0);
        } else {
            EXPECT_FLOAT_EQ(m.col[3], 1.0f);  // tex_format 1: the alpha mark
            const FakeDraw& o = fake_gl.draws[1];
            EXPECT_FLOAT_EQ(o.col[0], 1.0f);
            // The overlay covers what the fog hides: 255 - 100 = 155, the complement of the
            // visibility in the single-pass case.
            EXPECT_NEAR(o.col[3], 155 / 255.0f, 1e-6);
            auto masks = fake_gl_calls("glColorMask");
            bool kept = false;
            // One call that masks alpha writes is enough to show that the overlay spares the
            // marks; without marks there must be none.
            for (auto& mk : masks) kept |= mk.a[3] == 0;
            EXPECT_EQ(kept, c.marks);
        }
        params.fog = 0;
        params.fog_cb = nullptr;
        params.alpha_marks = 0;
    }
}

// Kept at file level because the fog callback gets no user pointer; the test sets the offset and
// fog_ramp reads it.
uint8_t g_fog_ramp[8192];
int g_fog_offset;
// Fog from a density table: the ramp (entry i holds i, at most 255) plus an offset.
int fog_ramp(const RenderQuad*, FogSample* f) {
    f->r = 255;
    f->g = f->b = 0;
    f->table = g_fog_ramp;
    f->table_offset = g_fog_offset;
    return 1;
}

// The overlay's alpha per vertex is the table value plus offset at the vertex depth,
// clamped to 0..255; no overlay when it is below 1 at every vertex.
TEST_F(Batch, FogTableOverlayAlphaPerVertex) {
    for (int i = 0; i < 8192; i++) g_fog_ramp[i] = (uint8_t)(i < 255 ? i : 255);
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    // Depth >> 8 of the four corners (each depth mid-way in its 256 band).
    const int index[4] = {3, 105, 250, 40};
    // With -5, index 3 gives -2, clamped to 0, and 105 gives 100. With 50, index 250 gives 300,
    // clamped to 255. With -300 all four corners end at 0, so the main draw stands alone.
    struct Case {
        int offset;
        size_t draws;
        int want[4];  // overlay alpha x 255 per corner
    } cases[] = {
        {-5, 2, {0, 100, 245, 35}},
        {50, 2, {53, 155, 255, 90}},
        {-300, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        fake_gl_install(16384, false);  // no second unit: fog as the overlay pass
        gl_batch_reset_for_tests();
        g_fog_offset = c.offset;
        params.fog = 1;
        params.fog_cb = fog_ramp;
        begin();
        RenderQuad q = make_quad(10, 10, 50, 50);
        // Index 3 becomes depth 896, and 896 >> 8 is 3 again. Half a band of room on both sides
        // keeps small rounding off the neighbouring table entry.
        for (int k = 0; k < 4; k++) q.vtx[k].z = index[k] * 256 + 128;
        render_draw_quad_gl(&q, &params);
        gl_batch_end();
        ASSERT_EQ(fake_gl.draws.size(), c.draws);
        if (c.draws < 2) continue;
        const FakeDraw& o = fake_gl.draws[1];
        ASSERT_EQ(o.count, 6);
        const int corner[6] = {0, 1, 2, 0, 2, 3};  // the fan's two triangles
        for (int j = 0; j < 6; j++) EXPECT_NEAR(o.col[4 * j + 3], c.want[corner[j]] / 255.0f, 1e-6) << j;
    }
}

TEST_F(Batch, AlphaMarksFollowTheTexelFormat) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    params.alpha_marks = 1;
    // Format 9 is 1 with bit 3 set and must mark like 1; 0, 3 and 5 write alpha 0.
    struct Case {
        int fmt;
        float alpha;
    } cases[] = {{1, 1.0f}, {9, 1.0f}, {0, 0.0f}, {3, 0.0f}, {5, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        begin();
        RenderQuad q = make_quad(10, 10, 50, 50);
        q.tex_format = (uint8_t)c.fmt;
        render_draw_quad_gl(&q, &params);
        gl_batch_end();
        ASSERT_EQ(fake_gl.draws.size(), 1u);
        EXPECT_FLOAT_EQ(fake_gl.draws[0].col[3], c.alpha);
    }
}

TEST_F(Batch, FlatQuadsJoinTheOpenTexturedBatch) {
    TexRoms t;
    ASSERT_TRUE(load_video_roms(dir, t));
    set_colour(5, 7, 200, 100, 50);
    refresh_palette();
    params.fog_lit = 0;
    begin();
    RenderQuad a = make_quad(10, 10, 50, 50);
    render_draw_quad_gl(&a, &params);
    RenderQuad f = make_quad(60, 10, 90, 50);
    f.colour_mode = 2;  // unlit flat colour cz & 0x7FFF
    f.cz = 5 * 256 + 7;
    render_draw_quad_gl(&f, &params);
    gl_batch_end();
    ASSERT_EQ(fake_gl.draws.size(), 1u);
    const FakeDraw& d = fake_gl.draws[0];
    // Vertex 6 is the first of the second quad. The shared set-up multiplies by 4, so the flat
    // colour goes in at a quarter: 200 / 255 * 0.25 is about 0.196. With that and a white texel
    // the quad needs no batch of its own.
    EXPECT_NEAR(d.col[4 * 6], 200 / 255.0f * 0.25f, 1e-6);  // white texel under the 4x scale
    EXPECT_FLOAT_EQ(d.tc[4 * 6], 0.0f);
    EXPECT_FLOAT_EQ(d.tc[4 * 6 + 3], 1.0f);
}

TEST_F(Batch, SeamAndOverridePaths) {
    begin();
    params.seam_white = 1;
    RenderQuad q = make_quad(10, 10, 50, 50);
    q.clip_x1 = 20;  // ignored
    render_draw_quad_gl(&q, &params);
    params.seam_white = 0;
    params.override_cb = [](const RenderQuad*, float* r, float* g, float* b, float* a) {
        *r = 0.5f;
        *g = 0.25f;
        *b = 0.125f;
        *a = 1.0f;
        return 1;
    };
    params.use_depth = 1;
    params.depth_cb = [](const RenderQuad*) { return 0.75f; };
    RenderQuad o = make_quad(10, 10, 50, 50);
    render_draw_quad_gl(&o, &params);
    gl_batch_end();
    ASSERT_EQ(fake_gl.draws.size(), 2u);
    EXPECT_FLOAT_EQ(fake_gl.draws[0].col[0], 1.0f);
    // With two floats a vertex, pos[2] is the x of corner 1: still 50 although clip_x1 is 20. In
    // the second draw a vertex has three floats, so there pos[2] is the depth of corner 0.
    EXPECT_FLOAT_EQ(fake_gl.draws[0].pos[2], 50.0f);
    EXPECT_EQ(fake_gl.draws[1].pos_size, 3);
    EXPECT_FLOAT_EQ(fake_gl.draws[1].pos[2], 0.75f);
    EXPECT_FLOAT_EQ(fake_gl.draws[1].col[1], 0.25f);
    EXPECT_EQ(fake_gl_count("glScissor"), 0);
}

TEST_F(Batch, BackdropStripsReachTheMargins) {
    fake_gl.viewport[2] = 854;
    render_wide_set_span(-106.5f, 746.5f);
    struct Case {
        const char* name;
        const char* env;
        bool unequal_z;
        size_t draws;
    } cases[] = {{"strips", nullptr, false, 3}, {"switched off", "0", false, 1}, {"sloped", nullptr, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_batch_reset_for_tests();
        set_env("ENG_WIDE_BACKDROP", c.env);
        // With batching off each piece is its own draw, so the draw count gives the number of
        // pieces: the quad and one strip per margin.
        setenv("ENG_NOBATCH", "1", 1);
        params.wide_backdrop = 1;
        begin();
        RenderQuad q = make_quad(-8, 0, 648, 480);
        q.colour_mode = 4;
        // One corner at depth 2 instead of 1 makes the quad sloped, and such a quad gets no
        // strips.
        if (c.unequal_z) q.vtx[2].z = 2;
        render_draw_quad(&q, &params);
        gl_batch_end();
        ASSERT_EQ(fake_gl.draws.size(), c.draws);
        if (c.draws == 3) {
            float l = 1e9f, r = -1e9f;
            for (const FakeDraw& d : fake_gl.draws)
                for (int i = 0; i < d.count; i++) {
                    l = std::fmin(l, d.pos[2 * i]);
                    r = std::fmax(r, d.pos[2 * i]);
                }
            EXPECT_FLOAT_EQ(l, -106.5f);  // floor(-106.5) = -107, clipped to the span
            EXPECT_FLOAT_EQ(r, 746.5f);
        }
    }
    // The environment belongs to the process, so a switch left on would change the draw counts of
    // tests that run later.
    unsetenv("ENG_NOBATCH");
}

TEST_F(Batch, RunReportAtExitOnlyWithTheSwitch) {
    struct Case {
        const char* value;
        bool printed;
    } cases[] = {{"1", true}, {"0", true}, {"", true}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The block runs in a child process whose stderr is matched. "done" is printed just before
        // exit, so a report after it must have been written at exit. Unlike ENG_NOBATCH, this
        // variable counts when merely set, even to "0" or an empty string. Closing the batch at
        // the end is not a break, so the causes stay 0.
        EXPECT_EXIT(
            {
                set_env("ENG_RUNSTATS", c.value);
                gl_batch_begin();
                BatchKey k = key_with(0);
                stage_square(4);
                gl_batch_add(4, &k);
                gl_batch_end();
                fprintf(stderr, "done\n");
                exit(0);
            },
            testing::ExitedWithCode(0),
            c.printed ? "done\n\\[RUNSTATS\\] quads 1  breaks: tex 0 env 0 alpha 0 blend 0 prio 0 scissor 0 fog 0 hook 0 full 0\n"
                      : "^done\n$");
    }
}

}  // namespace
