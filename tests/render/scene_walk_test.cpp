// The display-list walk and model decode over generated scenes: packet handling, object
// codes, mirrors, depth and sort keys, shading, clip windows, point RAM, and the log lines.
#include <cstdlib>
#include <functional>
#include <random>
#include <cstring>

#include "core/m68k_memory.h"
#include "render/clip.h"
#include "render/render_list.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"
#include "sound/dsp_board.h"
#include "tests/render/render_fixture.h"

using namespace scene_kit;

namespace {

// View-space value of a translation t under the identity camera (0x7FFF diagonal).
int64_t vt(int64_t t) { return (t * kOne) >> 15; }

// A display list and the point ROM its objects draw from. Tests fill both first and then call
// walk, which lends the renderer pointers into them, so the Scene must stay alive while the
// renderer reads.
struct Scene {
    DisplayList dl;
    PointRom rom;
    // A model of one group holding the given polygons.
    void model(int code, const std::vector<PolyRecord>& polys) {
        rom.begin_group();
        uint32_t g = rom.group_start;
        for (const PolyRecord& p : polys) rom.polygon(p);
        rom.end_group();
        rom.pos++;
        rom.table(code, {g});
    }
    // Passes the ROM's current data pointer and size on each call, so models added or words
    // changed between two walks are seen. Returns the walk's object count, not the number of
    // quads.
    int walk() {
        use_point_rom(&rom);
        return walk_into_list(dl);
    }
};

std::vector<uint32_t> zsorts() {
    std::vector<uint32_t> z;
    for (int i = 0; i < render_list_count(); i++) z.push_back(render_list()->quads[i].zsort);
    return z;
}

// Lists the corners in the order 3, 2, 1, 0, which reverses the winding, and sets bit 0x20 of A,
// which drops back faces. The same square with that bit cleared is drawn.
PolyRecord culled_square(int32_t h) {
    PolyRecord r = square(h);
    r.a |= 0x20;
    std::swap(r.v[0], r.v[3]);
    std::swap(r.v[1], r.v[2]);
    return r;
}

// One generated scene and its results. The zsort, nvtx and picks lists run in parallel, one entry
// per quad in sorted order; objects is what the walk returns and can exceed the number of objects
// that leave quads.
struct SceneCase {
    const char* name;
    void (*build)(Scene& s);
    int objects;
    std::vector<uint32_t> zsort;  // after sorting
    std::vector<int> nvtx;
    std::vector<int> picks;
};

const SceneCase kScenes[] = {
    {"two objects, near one last",
     [](Scene& s) {
         s.model(70, {square(50), square(20)});
         s.model(71, {square(10)});
         s.dl.camera(Camera{});
         s.dl.object(70, identity(), 0, 0, 1000);
         s.dl.object(71, identity(), 0, 0, 300);
         s.dl.end();
     },
     2, {(uint32_t)vt(1000), (uint32_t)vt(1000), (uint32_t)vt(300)}, {4, 4, 4}, {70, 70, 71}},
    {"behind the eye and culled polygons are dropped",
     [](Scene& s) {
         PolyRecord visible_back = culled_square(10);
         visible_back.a = 0;  // same winding, no cull bit: drawn
         s.model(80, {square(10), culled_square(10), visible_back});
         s.model(81, {square(10)});
         s.dl.camera(Camera{});
         s.dl.object(80, identity(), 0, 0, 500);
         s.dl.object(81, identity(), 0, 0, -50);
         s.dl.end();
     },
     2, {(uint32_t)vt(500), (uint32_t)vt(500)}, {4, 4}, {80, 80}},
    {"a quad left with no vertices is still listed",
     [](Scene& s) {
         s.model(90, {square(10)});
         s.dl.camera(Camera{});
         // The view depth is 1 * 0x7FFF >> 15 = 0, and corners must have a depth above 0 to
         // project, so the near clip leaves no vertices. The quad still takes its place in the
         // list with zsort 0.
         s.dl.object(90, identity(), 0, 0, 1);  // view z 0 at every corner
         s.dl.end();
     },
     1, {0}, {0}, {90}},
    {"band base from the camera",
     [](Scene& s) {
         s.model(100, {square(10)});
         Camera c;
         c.band_base = 0x1E;  // low 3 bits: 6
         s.dl.camera(c);
         s.dl.object(100, identity(), 0, 0, 2000);
         s.dl.end();
     },
     1, {(6u << 21) | (uint32_t)vt(2000)}, {4}, {100}},
    {"objects before a camera, and codes 0-4 and 6-68, are passed over",
     [](Scene& s) {
         s.model(69, {square(10)});
         s.model(3, {square(10)});
         s.model(68, {square(10)});
         // Code 69 can be drawn, so it is the lack of a camera before it that keeps this object
         // out. The same code after the camera is drawn at depth 600, the one quad expected.
         s.dl.object(69, identity(), 0, 0, 400);
         s.dl.camera(Camera{});
         s.dl.object(3, identity(), 0, 0, 400);
         s.dl.object(68, identity(), 0, 0, 400);
         s.dl.object(69, identity(), 0, 0, 600);
         s.dl.end();
     },
     1, {(uint32_t)vt(600)}, {4}, {69}},
    {"a view-matrix packet counts as a camera",
     [](Scene& s) {
         s.model(120, {square(10)});
         s.dl.view_matrix(identity());
         s.dl.object(120, identity(), 0, 0, 700);
         s.dl.end();
     },
     1, {(uint32_t)vt(700)}, {4}, {120}},
    {"objshift with an absolute depth and a band increment",
     [](Scene& s) {
         s.model(130, {square(10)});
         s.model(131, {square(10)});
         s.dl.camera(Camera{});
         // Bit 21 makes the low bits an absolute depth: 0x777 is used in place of the view depth
         // 899.
         s.dl.attributes(0x123456, (1u << 21) | 0x777, 0);
         s.dl.object(130, identity(), 0, 0, 900);
         // The low 18 bits are a signed offset, so 0x3FFFF is -1, and the bits above them add to
         // the band. View depth 899 becomes 898 in band 2, which sorts ahead of the first object's
         // 0x777 in band 0.
         s.dl.attributes(0, (2u << 18) | 0x3FFFF, 0);  // band + 2, depth - 1
         s.dl.object(131, identity(), 0, 0, 900);
         s.dl.end();
     },
     2, {(2u << 21) | (uint32_t)(vt(900) - 1), 0x777}, {4, 4}, {131, 130}},
};

TEST_F(RenderTest, GeneratedScenes) {
    for (const SceneCase& c : kScenes) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case has to clear the renderer state itself.
        render_test_reset();
        Scene s;
        c.build(s);
        EXPECT_EQ(s.walk(), c.objects);
        EXPECT_EQ(zsorts(), c.zsort);
        std::vector<int> nv, picks;
        for (int i = 0; i < render_list_count(); i++) {
            const RenderQuad& q = render_list()->quads[i];
            nv.push_back(q.nvtx);
            picks.push_back(q.pick);
            EXPECT_EQ(q.direct, 0);
            EXPECT_EQ(q.clip_x0, 0);
            EXPECT_EQ(q.clip_x1, 639);
            EXPECT_EQ(q.clip_y0, 0);
            EXPECT_EQ(q.clip_y1, 479);
        }
        EXPECT_EQ(nv, c.nvtx);
        EXPECT_EQ(picks, c.picks);
        // The walk must put the current object back to none, or quads appended later would be
        // credited to the last object drawn.
        EXPECT_EQ(render_current_object(), -1);
    }
}

TEST_F(RenderTest, ProjectedSquareLandsWhereExpected) {
    Scene s;
    PolyRecord r = square(100);
    // The top byte of B is the flat brightness 0x80, while the quad's colour keeps all 24 bits,
    // 0x808300.
    r.b = 0x80 << 16 | 0x8300;
    r.a = 0x0C00;  // fog table 3
    r.tex_format = 5;
    r.tex_bank = 9;
    r.v[2].u = 0x7FF;
    s.model(70, {r});
    s.dl.camera(Camera{});
    // 321 * 0x7FFF >> 15 is 320, equal to the focal length, so view units and pixels match.
    s.dl.object(70, identity(), 0, 0, 321);  // view z 320: one pixel per unit
    s.dl.end();
    ASSERT_EQ(s.walk(), 1);
    ASSERT_EQ(render_list_count(), 1);
    const RenderQuad& q = render_list()->quads[0];
    // Model +-100 in view space (the shift floors, so -100 stays -100 and 100 becomes 99).
    const int64_t rot = ((int64_t)kOne * kOne) >> 15;
    const int64_t pos = (100 * rot) >> 15, neg = (-100 * rot) >> 15;
    EXPECT_EQ(pos, 99);
    EXPECT_EQ(neg, -100);
    // Screen positions are sixteenths of a pixel and y is flipped: corner 0 at view (-100, 99)
    // lands at sx 5120 - 1600 = 3520 and sy 3840 - 1584 = 2256.
    EXPECT_EQ(q.vtx[0].sx, (int32_t)(320 * 16 + neg * 16));
    EXPECT_EQ(q.vtx[0].sy, (int32_t)(240 * 16 - pos * 16));
    EXPECT_EQ(q.vtx[2].sx, (int32_t)(320 * 16 + pos * 16));
    EXPECT_EQ(q.vtx[2].sy, (int32_t)(240 * 16 - neg * 16));
    EXPECT_EQ(q.vtx[0].z, 320);
    EXPECT_EQ(q.colour, 0x808300u);
    EXPECT_EQ(q.fog_table, 3);
    EXPECT_EQ(q.fog_depth, 320 >> 8);
    EXPECT_EQ(q.tex_format, 5);
    EXPECT_EQ(q.tex_bank, 9);
    EXPECT_EQ(q.u_max, 0x7FF);
    EXPECT_EQ(q.v_max, 255);
    EXPECT_EQ(q.gb_nvtx, 0);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(q.vtx[k].bri, 0x80);  // B's flat brightness
        EXPECT_EQ(q.src[k].valid, 1);
        EXPECT_EQ(0, memcmp(&q.src[k], &q.vtx[k], sizeof(RenderVertex)));
    }
}

// A decoded quad as received by an emit operation other than the list.
RenderQuad g_caught;
// Copies the quad so it can be compared after the decode has returned. The value 7 differs from
// the object code the list returns, which shows that the decode passes on the result of whichever
// emit operation it was given.
uint32_t catch_quad(const RenderQuad* q, void*) {
    g_caught = *q;
    return 7;
}

// Compares field by field, so a failure names the field and the vertex index.
void expect_same_vertices(const RenderVertex* got, const RenderVertex* want, int n, const char* what) {
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(testing::Message() << what << " " << i);
        EXPECT_EQ(got[i].sx, want[i].sx);
        EXPECT_EQ(got[i].sy, want[i].sy);
        EXPECT_EQ(got[i].z, want[i].z);
        EXPECT_EQ(got[i].u, want[i].u);
        EXPECT_EQ(got[i].v, want[i].v);
        EXPECT_EQ(got[i].bri, want[i].bri);
        EXPECT_EQ(got[i].valid, want[i].valid);
    }
}

TEST_F(RenderTest, PolygonsInFrontMatchTheClipperAtTheBorders) {
    // Polygons wholly in front skip the near clip; at the guard band, at the smallest
    // depth and beyond the fast projection's range they must give what the clip steps give
    // for the same view-space corners, whether the list or another operation receives them.
    struct Case {
        const char* name;
        int32_t x[4], y[4], z[4];
        int32_t tx;
        bool reclipped;  // gets a guard-band clip or a near clip
    };
    // With focal length 320 and z 320 one view unit is one pixel, so x -4096 lies exactly on the
    // band edge and -4097 is the first value past it. Small depths get there sooner: x -3000 at z
    // 5 projects to -192000 pixels.
    const Case cases[] = {
        {"inside the band", {-50, -50, 50, 50}, {50, -50, -50, 50}, {320, 320, 330, 320}, 0, false},
        {"at z = 1", {-1, -1, 1, 1}, {1, -1, -1, 1}, {1, 1, 1, 1}, 0, false},
        {"band edge exactly (4096 pixels at z = 320)", {-4096, -4096, 10, 10}, {10, -10, -10, 10}, {320, 320, 320, 320}, 0, false},
        {"one past the band edge", {-4097, -4097, 10, 10}, {10, -10, -10, 10}, {320, 320, 320, 320}, 0, true},
        {"right band edge", {-10, -10, 4096, 4096}, {10, -10, -10, 10}, {320, 320, 320, 320}, 0, false},
        {"one past the right edge", {-10, -10, 4097, 4097}, {10, -10, -10, 10}, {320, 320, 320, 320}, 0, true},
        {"top band edge", {-10, -10, 10, 10}, {4096, -10, -10, 4096}, {320, 320, 320, 320}, 0, false},
        {"one past the top edge", {-10, -10, 10, 10}, {4097, -10, -10, 4097}, {320, 320, 320, 320}, 0, true},
        {"bottom band edge", {-10, -10, 10, 10}, {10, -4096, -4096, 10}, {320, 320, 320, 320}, 0, false},
        {"one past the bottom edge", {-10, -10, 10, 10}, {10, -4097, -4097, 10}, {320, 320, 320, 320}, 0, true},
        {"past the band on the left", {-3000, -3000, 10, 10}, {10, -10, -10, 10}, {5, 5, 300, 300}, 0, true},
        {"past the band right and down", {10, 10, 3000, 3000}, {10, -3000, -3000, 10}, {300, 2, 2, 300}, 0, true},
        {"x beyond 2^31", {-100, -100, 100, 100}, {10, -10, -10, 10}, {100, 100, 100, 100}, INT32_MAX - 20, true},
        {"a corner at z = 0 (clipped)", {-50, -50, 50, 50}, {50, -50, -50, 50}, {0, 320, 320, 320}, 0, true},
        {"a corner behind (clipped)", {-3000, -50, 50, 50}, {50, -50, -50, 50}, {-40, 320, 2, 320}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectMatrix m{};
        // 0x8000 >> 15 is exactly 1, so the corners reach view space unchanged. The usual 0x7FFF
        // diagonal would round positive values down by one and miss the exact edges.
        for (int i = 0; i < 3; i++) m.rot[i][i] = 0x8000;  // exactly 1.0
        m.trans[0] = c.tx;
        m.focal = 320;
        render_set_object_matrix(&m);
        int32_t words[20];
        for (int k = 0; k < 4; k++) {
            // The 20 words hold four u, v pairs followed by four x, y, z triples. The u values run
            // 3, 0x103, 0x203, 0x303 and the v values from 5 to 0x185, which gives the limits
            // checked below.
            words[2 * k] = 0x100 * k + 3;
            words[2 * k + 1] = 0x80 * k + 5;
            words[8 + 3 * k] = c.x[k];
            words[9 + 3 * k] = c.y[k];
            words[10 + 3 * k] = c.z[k];
        }
        render_set_point_memory(words, 20, nullptr);
        render_shade_reset();
        const int32_t B = 0x60 << 16 | 0x0100;

        // What the clip steps give for the corners in view space.
        const ClipProjection pr = {320, 0, 320, 240};
        ViewPoint p[4];
        int32_t u[4], v[4], bri[4];
        RenderVertex src[4] = {};
        for (int k = 0; k < 4; k++) {
            // Widened before adding: with tx at INT32_MAX - 20 a corner at x 100 would overflow 32
            // bits.
            p[k] = {(int64_t)c.x[k] + c.tx, c.y[k], c.z[k]};
            u[k] = words[2 * k] & 0xFFF;
            v[k] = words[2 * k + 1] & 0xFFF;
            bri[k] = 0x60;
            // A corner at or behind the eye is not projected; its expected source vertex stays all
            // zero, with valid 0.
            if (p[k].z > 0) {
                render_clip_project(&pr, p[k].x, p[k].y, p[k].z, &src[k].sx, &src[k].sy);
                src[k] = {src[k].sx, src[k].sy, c.z[k], u[k], v[k], bri[k], 1};
            }
        }
        NearClipResult nc;
        // The near clip has to come first, because the guard-band clip works on its result.
        // Together they give the reference for both the list quad and the caught one.
        render_clip_near(&pr, p, u, v, bri, &nc);
        RenderVertex gb[kQuadMaxVerts];
        const int gbn = render_clip_guard_band(&pr, &nc, gb);

        render_list_reset();
        render_set_current_object(71);
        // The same polygon is decoded twice, once into the list and once into catch_quad, so a
        // shortcut taken for one receiver cannot differ unnoticed from the other.
        ASSERT_EQ(render_decode_polygon(B, 0, 0, 0, 0, render_list_emit, nullptr), 71u);
        ASSERT_EQ(render_decode_polygon(B, 0, 0, 0, 0, catch_quad, nullptr), 7u);
        render_set_current_object(-1);
        ASSERT_EQ(render_list_count(), 1);
        const RenderQuad* got[2] = {&render_list()->quads[0], &g_caught};
        for (const RenderQuad* q : got) {
            SCOPED_TRACE(q == &g_caught ? "own emit" : "list");
            expect_same_vertices(q->src, src, 4, "src");
            ASSERT_EQ(q->nvtx, nc.n);
            expect_same_vertices(q->vtx, nc.vtx, nc.n, "vtx");
            ASSERT_EQ(q->gb_nvtx, gbn);
            if (gbn > 0) expect_same_vertices(q->gb_vtx, gb, gbn, "gb_vtx");
            EXPECT_EQ(q->colour, (uint32_t)B);
            EXPECT_EQ(q->u_min, 3);
            EXPECT_EQ(q->u_max, 0x303);
            EXPECT_EQ(q->v_max, 0x185);
            EXPECT_EQ(q->clip_x1, 639);
            EXPECT_EQ(q->direct, 0);
        }
        EXPECT_EQ(got[0]->pick, 71);
        // The pick is filled in by the list append, not by the decode, so the caught quad keeps -1
        // although object 71 was current.
        EXPECT_EQ(g_caught.pick, -1);
        EXPECT_EQ(got[0]->id, 0);
        // A nonzero guard-band count, -1 included, or a near-clip count other than 4 means that
        // clipping changed the polygon. This checks that each case takes the path its row claims.
        EXPECT_EQ(gbn != 0 || nc.n != 4, c.reclipped);
    }
}

TEST_F(RenderTest, DepthChoiceAndAdjustment) {
    struct Case {
        const char* name;
        int type;
        int32_t a, c;
        int band_base;
        uint32_t zsort;
    };
    // A slanted square: view z 99 at the top edge, 199 at the bottom edge.
    const int64_t zn = vt(100) + ((-50 * (int64_t)32766) >> 15), zf = vt(100) + ((50 * (int64_t)32766) >> 15);
    // By the formulas above the near edge is at 99 - 50 = 49 and the far edge at 99 + 49 = 148, so
    // the mean is 197 >> 1 = 98. Bits 8-9 of A choose among nearest, farthest and mean. In the
    // type 24 rows C adjusts the nearest depth: offset +5 gives 54, -1 with a band step gives 48
    // in band 6 + 1 = 7, and -131072 would go below zero, so it stops at 0.
    const Case cases[] = {
        {"nearest", 23, 0x000, 0, 0, (uint32_t)zn},
        {"farthest", 23, 0x100, 0, 0, (uint32_t)zf},
        {"mean 0x200", 23, 0x200, 0, 0, (uint32_t)((zn + zf) >> 1)},
        {"mean 0x300", 23, 0x300, 0, 0, (uint32_t)((zn + zf) >> 1)},
        {"C absolute", 24, 0, (1 << 21) | 0x1234, 0, 0x1234},
        {"C offset -1 and band + 1 from band 6", 24, 0, (1 << 18) | 0x3FFFF, 6, (7u << 21) | (uint32_t)(zn - 1)},
        {"C offset +5", 24, 0, 5, 2, (2u << 21) | (uint32_t)(zn + 5)},
        {"C offset clamps at 0", 24, 0, 0x20000, 0, 0},  // -131072
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render_test_reset();
        Scene s;
        PolyRecord r = square(50);
        r.v[0].z = r.v[3].z = -50;  // top edge nearer
        r.v[1].z = r.v[2].z = 50;
        r.type = c.type;
        r.a = c.a;
        r.c = c.c;
        s.model(70, {r});
        Camera cam;
        cam.band_base = c.band_base;
        s.dl.camera(cam);
        s.dl.object(70, identity(), 0, 0, 100);
        s.dl.end();
        s.walk();
        ASSERT_EQ(render_list_count(), 1);
        EXPECT_EQ(render_list()->quads[0].zsort, c.zsort);
    }
}

// A single mirror reverses the winding on screen, two cancel out, so the parity is the exclusive
// or of the two flags. The cull test has to take it into account, or the front-facing square would
// vanish under one mirror.
TEST_F(RenderTest, MirrorBitsAndParity) {
    struct Case {
        bool mx, my;
        int parity;
        int32_t v00, v11;
        int quads;  // a front-facing culled-if-back square
    };
    const Case cases[] = {
        {false, false, 0, kOne, kOne, 1},
        {true, false, 1, -kOne, kOne, 1},
        {false, true, 1, kOne, -kOne, 1},
        {true, true, 0, -kOne, -kOne, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror x " << c.mx << " y " << c.my);
        render_test_reset();
        Scene s;
        PolyRecord r = square(10);
        r.a = 0x20;  // cull back faces
        s.model(70, {r});
        Camera cam;
        cam.mirror_x = c.mx;
        cam.mirror_y = c.my;
        s.dl.camera(cam);
        s.dl.object(70, identity(), 0, 0, 500);
        s.dl.end();
        s.walk();
        // The object matrix keeps its contents after the walk, so the state left by the last
        // object can be inspected here.
        const ObjectMatrix* m = render_object_matrix();
        EXPECT_EQ(m->mirror_parity, c.parity);
        EXPECT_EQ(m->view[0][0], c.v00);
        EXPECT_EQ(m->view[1][1], c.v11);
        EXPECT_EQ(m->view[2][2], kOne);
        EXPECT_EQ(render_list_count(), c.quads);  // stays visible under every mirror
    }
}

TEST_F(RenderTest, ClipWindowFromCamera) {
    struct Case {
        const char* name;
        bool mx, my;
        int dx, dy;
        int32_t edges[4];  // right, left, top, bottom
        int x0, x1, y0, y1;
    };
    // A packed edge is its mantissa over 2^(46 - exponent), so (-1, 45) is -0.5 and (-1, 44) is
    // -0.25. The narrow left edge is 320 - 80.5 = 239.5, cut to 239, and the right one 320 + 160.5
    // - 1 = 479.5, cut to 479. With centre offset 10 the top is 240 - 240.5 + 10 = 9.5, so 9;
    // without it -0.5 cuts to 0. Windows may leave the screen, as x0 -20 shows.
    const Case cases[] = {
        {"full screen", false, false, 0, 0, {packed(-1, 46), packed(-1, 46), packed(-3, 44), packed(-3, 44)},
         0, 639, 0, 479},
        {"centre offsets", false, false, -20, 10,
         {packed(-1, 46), packed(-1, 46), packed(-3, 44), packed(-3, 44)}, -20, 619, 9, 489},
        // value x F - 0.5 with F = 320: left -0.25 -> -80.5, right -0.5 -> -160.5
        {"narrow window", false, false, 0, 0, {packed(-1, 45), packed(-1, 44), packed(-1, 44), packed(-1, 45)},
         239, 479, 159, 399},
        {"mirror x swaps left and right", true, false, 0, 0,
         {packed(-1, 45), packed(-1, 44), packed(-1, 44), packed(-1, 45)}, 159, 399, 159, 399},
        {"mirror y swaps top and bottom", false, true, 0, 0,
         {packed(-1, 45), packed(-1, 44), packed(-1, 44), packed(-1, 45)}, 239, 479, 79, 319},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render_test_reset();
        Scene s;
        s.model(70, {square(10)});
        Camera cam;
        cam.mirror_x = c.mx;
        cam.mirror_y = c.my;
        cam.centre_dx = c.dx;
        cam.centre_dy = c.dy;
        memcpy(cam.edges, c.edges, sizeof cam.edges);
        s.dl.camera(cam);
        s.dl.object(70, identity(), 0, 0, 500);
        s.dl.end();
        s.walk();
        ASSERT_EQ(render_list_count(), 1);
        const RenderQuad& q = render_list()->quads[0];
        EXPECT_EQ(q.clip_x0, c.x0);
        EXPECT_EQ(q.clip_x1, c.x1);
        EXPECT_EQ(q.clip_y0, c.y0);
        EXPECT_EQ(q.clip_y1, c.y1);
    }
}

TEST_F(RenderTest, WalkEndsAtABrokenLinkOrUnknownPacket) {
    Scene s;
    s.model(70, {square(10)});
    const uint32_t cam = s.dl.camera(Camera{});
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.end();
    EXPECT_EQ(s.walk(), 1);
    // The camera packet's link now leads back to its own start. The walk must end there instead of
    // looping, so the object behind it is not reached and the count falls from 1 to 0.
    s.dl.set(cam + 3 + 21, (int32_t)cam);  // link back to the start
    EXPECT_EQ(s.walk(), 0);
    EXPECT_EQ(render_list_count(), 0);

    // Result slots take the last camera's projection.
    Scene t;
    Camera c;
    // The walk reports the focal length as mantissa and shift: -200, and 46 - 40 = 6. The centre
    // offsets come back unchanged.
    c.focal = packed(-200, 40);
    c.centre_dx = 5;
    c.centre_dy = -7;
    t.dl.camera(c);
    t.dl.end();
    use_display_list(&t.dl);
    int32_t f = 0, sh = 0, dx = 0, dy = 0;
    // Called directly because walk_into_list passes null for the four result slots.
    WalkParams p = {kDisplayListStart, true, &f, &sh, &dx, &dy};
    EXPECT_EQ(render_walk_display_list(kit_list_read, &p, render_list_emit, nullptr), 0);
    EXPECT_EQ(f, -200);
    EXPECT_EQ(sh, 6);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -7);
}

TEST_F(RenderTest, GroupHeaderAndEndFlag) {
    Scene s;
    // Group 1: two polygons; group 2: header 257; group 3: one polygon (never read).
    uint32_t g1 = s.rom.begin_group();
    s.rom.polygon(square(10));
    s.rom.polygon(square(20));
    s.rom.end_group();
    s.rom.pos++;
    uint32_t g2 = s.rom.begin_group();
    s.rom.polygon(square(30));
    // A header of 257 ends the whole model and not just this group: object 70 keeps the two
    // polygons of group 1, and the table entry for group 3 is not followed.
    s.rom.end_group(257);
    s.rom.pos++;
    uint32_t g3 = s.rom.begin_group();
    s.rom.polygon(square(40));
    s.rom.end_group();
    s.rom.pos++;
    s.rom.table(70, {g1, g2, g3});
    // Object 71: the end flag on the first polygon skips the second; the next entry is read.
    uint32_t h1 = s.rom.begin_group();
    PolyRecord last = square(10);
    // Bit 23 ends this group after its first polygon but lets the table go on, so object 71 draws
    // 1 polygon here and 2 from g1, 3 in all.
    last.flags = 1 << 23;
    s.rom.polygon(last);
    s.rom.polygon(square(20));
    s.rom.end_group();
    s.rom.pos++;
    s.rom.table(71, {h1, g1});
    s.dl.camera(Camera{});
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.object(71, identity(), 0, 0, 600);
    s.dl.end();
    EXPECT_EQ(s.walk(), 2);
    int per[2] = {0, 0};
    // Maps picks 70 and 71 to counters 0 and 1; another object code in this scene would index
    // outside the array.
    for (int i = 0; i < render_list_count(); i++) per[render_list()->quads[i].pick - 70]++;
    EXPECT_EQ(per[0], 2);
    EXPECT_EQ(per[1], 3);
}

TEST_F(RenderTest, ShadeTableFeedsVertexBrightness) {
    const int normals[4][3] = {{0, 0, -0x7FFF}, {0, 0, -0x4000}, {0, 0, 0x7FFF}, {0, 0, -0x2000}};
    // Builds and walks a scene with the given number of shade records. The Scene ends with the
    // lambda, so the checks afterwards may read the render list and the shade count but must not
    // walk again.
    auto scene = [&](int shade_records) {
        Scene s;
        uint32_t g = s.rom.begin_group();
        for (int i = 0; i < shade_records; i++) s.rom.shade(i == 0 ? 16 : 13, normals);
        for (int i = 0; i < 3; i++) s.rom.polygon(square(10));
        s.rom.end_group();
        s.rom.pos++;
        s.rom.table(70, {g});
        Camera cam;
        cam.light[2] = -0x7FFF;  // light towards the eye
        cam.shade_scale = 0x4000;
        cam.shade_offset = 3;
        s.dl.camera(cam);
        s.dl.object(70, identity(), 0, 0, 500);
        s.dl.end();
        s.walk();
    };
    // Brightness of a normal n_z: ((nz' * Lz') * 0x4000 >> 30) + 3, each value through the matrices.
    auto expect = [](int nz) {
        // The normal passes through two matrix products and the light through one, each rounding
        // down. For nz -0x4000 the normal becomes -16383 and the light -32767; their product times
        // 0x4000 >> 30 is 8191, and the offset 3 makes 8194.
        int64_t r = ((int64_t)kOne * kOne) >> 15;
        int64_t n = ((int64_t)nz * r) >> 15;
        int64_t l = ((int64_t)-0x7FFF * kOne) >> 15;
        int64_t d = n * l;
        // A normal facing away from the light has a negative product, which is held at 0 so that
        // the offset alone remains.
        if (d < 0) d = 0;
        return (int32_t)((d * 0x4000) >> 30) + 3;
    };
    scene(1);
    ASSERT_EQ(render_shade_count(), 4);
    ASSERT_EQ(render_list_count(), 3);
    for (int i = 0; i < 3; i++) {
        const RenderQuad& q = render_list()->quads[i];
        // With a single record of four normals, vertex k of each polygon takes entry k.
        for (int k = 0; k < 4; k++) EXPECT_EQ(q.vtx[k].bri, expect(normals[k][2])) << "quad " << i << " k " << k;
    }
    EXPECT_EQ(expect(0x7FFF), 3);  // facing away: the offset only

    // Clears the shade table as well; otherwise the second scene's eight entries would be added to
    // the four already there.
    render_test_reset();
    scene(2);
    ASSERT_EQ(render_shade_count(), 8);
    // Sorted by id descending: the p-th polygon takes entry p mod 8 on all four vertices.
    for (int i = 0; i < 3; i++) {
        const RenderQuad& q = render_list()->quads[i];
        const int p = q.id;
        // Both records hold the same four normals, so entry p of the eight equals normals[p % 4].
        for (int k = 0; k < 4; k++) EXPECT_EQ(q.vtx[k].bri, expect(normals[p % 4][2]));
    }
}

TEST_F(RenderTest, PerVertexBrightnessFromTextureWords) {
    Scene s;
    PolyRecord a = square(10), b = square(10);
    // Flag 0x40 takes brightness from the texture words. Both polygons carry such values, but b
    // lacks the flag and must use the 0x77 in its B word for all corners.
    a.flags = 0x40;
    for (int k = 0; k < 4; k++) a.vbri[k] = b.vbri[k] = 0x10 * (k + 1);
    b.b = 0x77 << 16;
    s.model(70, {a, b});
    s.dl.camera(Camera{});
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.end();
    s.walk();
    ASSERT_EQ(render_list_count(), 2);
    for (int i = 0; i < 2; i++) {
        const RenderQuad& q = render_list()->quads[i];
        // Polygons are told apart by id and not by position, because equal depths sort the higher
        // id first.
        for (int k = 0; k < 4; k++) EXPECT_EQ(q.src[k].bri, q.id == 0 ? 0x10 * (k + 1) : 0x77);
    }
}

TEST_F(RenderTest, AttributesAndColourMode) {
    Scene s;
    s.model(70, {square(10)});
    s.model(71, {square(10)});
    s.dl.camera(Camera{});
    // The cz value stays in force for both objects, while colour mode 7 loses its bit of value 2
    // after the first and reads 5 for the second.
    s.dl.attributes(0xABCDEF, 0, 7);
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.object(71, identity(), 0, 0, 400);  // colour mode bit 1 cleared after the first object
    s.dl.end();
    s.walk();
    ASSERT_EQ(render_list_count(), 2);
    for (int i = 0; i < 2; i++) {
        const RenderQuad& q = render_list()->quads[i];
        EXPECT_EQ(q.cz, 0xABCDEFu);
        EXPECT_EQ(q.colour_mode, q.pick == 70 ? 7 : 5);
    }
}

// Point RAM served by a fake: the object-5 table at 0xF00000 and a group at 0xF00010.
std::vector<int32_t> g_point_ram;
int32_t fake_point_ram(uint32_t addr) {
    // Addresses outside the vector read as -1; while the vector is still empty that goes for all
    // of them.
    if (addr >= 0xF00000 && addr < 0xF00000 + g_point_ram.size()) return g_point_ram[addr - 0xF00000];
    return -1;
}

TEST_F(RenderTest, ObjectFiveReadsPointRam) {
    PointRom ram(0x200, 0x10);
    ram.begin_group();
    ram.polygon(square(10));
    ram.end_group();
    g_point_ram = ram.words;
    // As a signed 24-bit value this address is negative. Object 5 follows such an entry into point
    // RAM, while the same entry under code 70 ends the table, so both objects are counted but a
    // single quad results.
    g_point_ram[0] = sext24(0xF00010);
    g_point_ram[1] = -1;
    Scene s;
    s.rom.table(70, {0xF00010});  // another code: the negative entry ends its table
    s.dl.camera(Camera{});
    s.dl.object(5, identity(), 0, 0, 500);
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.end();
    use_point_rom(&s.rom, fake_point_ram);
    EXPECT_EQ(walk_into_list(s.dl), 2);
    ASSERT_EQ(render_list_count(), 1);
    EXPECT_EQ(render_list()->quads[0].pick, 5);
    // Without a point-RAM reader object 5 draws nothing.
    use_point_rom(&s.rom, nullptr);
    walk_into_list(s.dl);
    EXPECT_EQ(render_list_count(), 0);
}

TEST_F(RenderTest, PointAddressesAboveTheRomAreNotIndexed) {
    // A table entry that is negative as a 24-bit value must not index the ROM.
    PointRom rom(0x2000, 0x100);
    rom.set(70, sext24(0x800000));
    use_point_rom(&rom);
    EXPECT_EQ(render_point_read(0xFFFFFFFFu), 0);
    // 0x1FFF is the last word of the 0x2000-word ROM and 0x2000 the first address past it, which
    // has to read as 0 without touching the array.
    EXPECT_EQ(render_point_read(0x1FFF), 0);
    EXPECT_EQ(render_point_read(0x2000), 0);
    render_set_object_matrix(render_object_matrix());
    render_decode_object(70, render_list_emit, nullptr);
    EXPECT_EQ(render_list_count(), 0);
}

TEST_F(RenderTest, ScaledValueDecode) {
    struct Case {
        int32_t word;
        int32_t mantissa, shift;
    };
    // The shift is 46 minus the exponent and does not go below 0: exponent 31 gives 15, exponent 0
    // gives 46, and 63 gives 0 instead of -17.
    const Case cases[] = {{packed(320, 46), 320, 0}, {packed(-1, 0), -1, 46}, {packed(0x7FFF, 31), 0x7FFF, 15},
                          {packed(5, 63), 5, 0}};
    for (const Case& c : cases) {
        int32_t m, sh;
        render_decode_scaled(c.word, &m, &sh);
        EXPECT_EQ(m, c.mantissa);
        EXPECT_EQ(sh, c.shift);
    }
}

// A model for code: one to three groups of up to six records of types 13, 16, 23 and 24,
// every word after the type arbitrary (flags bit 23 may end a group early).
void arbitrary_model(PointRom& rom, int code, std::mt19937& rng) {
    static const int kTypes[4] = {13, 16, 23, 24};
    std::vector<uint32_t> groups;
    const int ngroups = 1 + (int)(rng() % 3);
    for (int g = 0; g < ngroups; g++) {
        groups.push_back(rom.begin_group());
        const int nrec = 1 + (int)(rng() % 6);
        for (int r = 0; r < nrec; r++) {
            const int type = kTypes[rng() % 4];
            rom.set(rom.pos, type);
            // The type number is also the count of words that follow it, so the next record starts
            // type + 1 words on. Values are cut to 24 bits and sign-extended like real point
            // words.
            for (int i = 1; i <= type; i++) rom.set(rom.pos + (uint32_t)i, sext24(rng() & 0xFFFFFF));
            rom.pos += (uint32_t)type + 1;
        }
        rom.end_group();
        rom.pos++;
    }
    rom.table(code, groups);
}

TEST_F(RenderTest, ArbitraryWordsStayBounded) {
    // Dumps and point ROMs from outside: any words walk to an end without straying.
    std::mt19937 rng(3);
    int total = 0;
    for (int round = 0; round < 40; round++) {
        Scene s;
        for (auto& w : s.rom.words) w = sext24(rng() & 0xFFFFFF);
        for (auto& w : s.dl.words) w = sext24(rng() & 0xFFFFFF);
        // Half the rounds keep a valid chain of packets so objects reach the decode.
        if (round & 1) {
            // Moves the write position back so that valid packets overlay the random words. No end
            // packet is written, so the walk runs on from the fiftieth object into random data.
            s.dl.pos = 0x2FF;
            s.dl.camera(Camera{});
            for (int o = 0; o < 50; o++) s.dl.object((int)(rng() % 200), identity(), (int)(rng() % 2000) - 1000,
                                                     (int)(rng() % 2000) - 1000, (int)(rng() % 4000) - 500);
        }
        for (int code = 0; code < 200; code++)
            if (rng() % 2) s.rom.set((uint32_t)code, (int32_t)(rng() % s.rom.words.size()));
        // Those rounds also give every drawn code a well-formed model whose records hold
        // arbitrary words: tables, group headers and record types the decode accepts.
        if (round & 1)
            for (int code = 69; code < 200; code++) arbitrary_model(s.rom, code, rng);
        // Each third round has no point-RAM reader, so object 5 is met both with and without one.
        use_point_rom(&s.rom, round % 3 ? fake_point_ram : nullptr);
        walk_into_list(s.dl);
        total += render_list_count();
        for (int i = 0; i < render_list_count(); i++) {
            const RenderQuad& q = render_list()->quads[i];
            // These limits protect the fixed vertex arrays of a quad. Clipping a convex polygon
            // against one edge adds at most one vertex, so up to 6 from the near clip can become
            // 10 after the four sides of the guard band.
            ASSERT_TRUE(q.nvtx == 0 || (q.nvtx >= 3 && q.nvtx <= 6));
            ASSERT_TRUE(q.gb_nvtx == -1 || q.gb_nvtx == 0 || (q.gb_nvtx >= 3 && q.gb_nvtx <= 10));
            // A sort key is 3 band bits over 21 depth bits, 24 in all. Fog depth is the view depth
            // >> 8, and 2^21 >> 8 is 0x2000.
            ASSERT_LE(q.zsort, 0xFFFFFFu);
            ASSERT_LT(q.fog_depth, 0x2000);
        }
    }
    // Without this the loop could pass with empty lists and check nothing.
    EXPECT_GT(total, 0);  // the decode was reached
}

// Runs fn with standard output captured and returns its text; the flush moves buffered output into
// the capture before it is read.
std::string captured_walk(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(RenderTest, ObjectAndCullLogs) {
    Scene s;
    s.model(70, {square(10), culled_square(10)});
    s.model(71, {square(10)});
    Camera cam;
    cam.band_base = 3;
    s.dl.camera(cam);
    s.dl.attributes(0x00CAFE, 0x000010, 0);
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.object(71, identity(), 0, 0, 400);
    s.dl.end();
    // 0x46 is 70, so this switch is checked with a hexadecimal code and the next one with a
    // decimal code.
    setenv("ENG_OBJLOG", "0x46", 1);  // code 70 only
    setenv("VANTOMIR_CULLDUMP", "70", 1);
    std::string out = captured_walk([&] { s.walk(); });
    // The objshift of 0x10 adds 16 to the view depth 499, giving 515 in band 3, that is 0x600203.
    const uint32_t z = (3u << 21) | (uint32_t)(vt(500) + 16);
    char line[160];
    snprintf(line, sizeof line, "[OBJ] code 70 t 0 0 %d  ap 3 objshift 000010 cz 00CAFE\n", (int)vt(500));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // Corners at view x -10 and 9, y 9 and -10, z 499: pixels 313..325 and 234..246.
    snprintf(line, sizeof line, "[OBJ]   quad zsort %06X color %06X nrv 4  x 313..325 y 234..246\n", z, 0xFF0100);
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("[OBJ] code 71"), std::string::npos) << out;
    EXPECT_NE(out.find("[CULL] f0 code 70 c1="), std::string::npos) << out;
    EXPECT_NE(out.find(" ("), std::string::npos) << out;

    // Without the switches nothing is printed.
    render_test_reset();
    out = captured_walk([&] { s.walk(); });
    EXPECT_EQ(out, "");
}

// The whole frame: ROM folder, DSP quads, the gate, the sort and the clip log.
class SceneWalkFrame : public RenderTest {
protected:
    std::string dir;
    const char* planes[3] = {"pt_lo.bin", "pt_mid.bin", "pt_hi.bin"};
    void SetUp() override {
        RenderTest::SetUp();
        dir = make_temp_dir();
        // Blank images are enough here: the frame tests look at lists and log lines, not at
        // texture or gamma contents, but the load must find the files.
        ASSERT_TRUE(write_bytes(dir + "/map.bin", 512 * 1024));
        ASSERT_TRUE(write_bytes(dir + "/attr.bin", 512 * 1024));
        for (const char* g : {"g0.bin", "g1.bin", "g2.bin"}) ASSERT_TRUE(write_bytes(dir + "/" + g, 256));
        g_render_desc.ccr_rom_low = "map.bin";
        g_render_desc.ccr_rom_high = "attr.bin";
        g_render_desc.gamma_roms[0] = "g0.bin";
        g_render_desc.gamma_roms[1] = "g1.bin";
        g_render_desc.gamma_roms[2] = "g2.bin";
        // One bank takes three files, at entries 0, 4 and 8, that hold the low, middle and high
        // planes of the point words.
        g_render_desc.point_roms[0] = planes[0];
        g_render_desc.point_roms[4] = planes[1];
        g_render_desc.point_roms[8] = planes[2];
        g_render_desc.point_rom_banks = 1;
        m68k_memory_clear();
    }
    void TearDown() override { remove_dir(dir); }
    // Sends the scene along the route of a real frame: the point words are split into plane files
    // and read back by the loader, then the display list is copied into board memory. The copy
    // takes the full size of poly, so dl.words must hold at least that much. Call it before the
    // first render_scene_walk that should draw.
    void load(const Scene& s) {
        ASSERT_TRUE(write_point_rom_planes(dir, s.rom.words, planes));
        ASSERT_TRUE(dsp_load_point_roms(dir.c_str()));
        ASSERT_TRUE(render_load_video_roms(dir.c_str()));
        std::memcpy(board_mem()->poly, s.dl.words.data(), sizeof board_mem()->poly);
    }
};

// The ROM files exist but load is not called, so the walk has to return at once. It must not count
// a frame or consume the pushed record, even with the gate armed.
TEST_F(SceneWalkFrame, NothingBeforeTheRomsLoad) {
    DspPolyRecord r{};
    render_dsp_poly_push(&r);
    render_dsp_frame_arm_once();
    render_scene_walk(1);
    EXPECT_EQ(render_list_count(), 0);
    EXPECT_EQ(render_scene_state()->frame, 0u);
    EXPECT_EQ(render_dsp_poly_count(), 1);
}

TEST_F(SceneWalkFrame, DspQuadsAlwaysDisplayListWhenGated) {
    Scene s;
    s.model(70, {square(10)});
    s.dl.camera(Camera{});
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.end();
    load(s);
    // Bytes 4, 7 and 0 supply the background bank, text bank and shadow flag checked at the end;
    // 0x85 has to read as bank 5, so its top bit is not part of the number.
    board_mem()->mixer[4] = 0x85;
    board_mem()->mixer[7] = 0x12;
    board_mem()->mixer[0] = 0x03;
    struct Frame {
        bool arm, want;
        int dsp_records;
        int quads;
    };
    // DSP records are turned into quads in each frame, while the object quad is added only when
    // the gate opens: 2 + 1 = 3, then 1 + 1 = 2, then nothing.
    const Frame frames[] = {
        {true, true, 2, 3},    // gate open: two DSP quads and one object quad
        {false, true, 1, 2},   // still enabled, no new block
        {false, false, 0, 0},  // the slave is off: no display list
    };
    for (const Frame& f : frames) {
        if (f.arm) render_dsp_frame_arm_once();
        for (int i = 0; i < f.dsp_records; i++) {
            DspPolyRecord r{};
            r.w[0] = (uint16_t)(0x100 + i);
            render_dsp_poly_push(&r);
        }
        render_scene_walk(f.want);
        EXPECT_EQ(render_list_count(), f.quads);
        // Records are used up by each frame; any left over would be drawn again in the next one.
        EXPECT_EQ(render_dsp_poly_count(), 0);
    }
    EXPECT_EQ(render_scene_state()->frame, 3u);
    EXPECT_EQ(render_scene_state()->bg_bank, 5);
    EXPECT_EQ(render_scene_state()->text_bank, 0x12);
    EXPECT_EQ(render_scene_state()->shadow_on, 1);
}

TEST_F(SceneWalkFrame, ClipLogOnTheChosenWalk) {
    Scene s;
    s.model(70, {square(10), square(12)});
    Camera narrow;
    // The right edge of -0.5 and the left edge of -0.25 make the window 239..479, so the two
    // objects' quads fall into separate clip lines of two quads each.
    narrow.edges[0] = packed(-1, 45);
    narrow.edges[1] = packed(-1, 44);
    s.dl.camera(Camera{});
    s.dl.object(70, identity(), 0, 0, 500);
    s.dl.camera(narrow);
    s.dl.object(70, identity(), 0, 0, 600);
    s.dl.end();
    load(s);
    // Picks the second walk: the first and the third must print nothing.
    setenv("ZV_CLIPLOG", "2", 1);
    // The box covers the whole screen, so quads from both windows qualify for the box lines.
    setenv("ZV_CLIPLOG_BOX", "0,0,639,479", 1);
    render_dsp_frame_arm_once();
    std::string first = captured_walk([] { render_scene_walk(1); });
    EXPECT_EQ(first, "");
    render_dsp_frame_arm_once();
    std::string out = captured_walk([] { render_scene_walk(1); });
    EXPECT_NE(out.find("[AP] band 0: 4 quads  x "), std::string::npos) << out;
    EXPECT_NE(out.find("[HUDQ] pick 70  direct 0  x "), std::string::npos) << out;
    EXPECT_NE(out.find("[BOXQ] pick 70  direct 0  band 0  clip 239..479  x "), std::string::npos) << out;
    EXPECT_NE(out.find("[CLIP]    0.. 639 x    0.. 479  2 quads\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[CLIP]  239.. 479 x    0.. 479  2 quads\n"), std::string::npos) << out;
    std::string third = captured_walk([] { render_scene_walk(1); });
    EXPECT_EQ(third, "");
}

}  // namespace
