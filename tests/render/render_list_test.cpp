// The DSP hand-off gate, the record list, the DSP record decode, the append and the
// depth sort.
#include <cstring>
#include <algorithm>
#include <random>

#include "render/render_list.h"
#include "tests/render/render_fixture.h"

namespace {

// One scripted call on the hand-off gate. The two GATE steps add a result to the list under test,
// the others only change state.
enum Step { ARM0, ARM1, ARM2, ARM_ONCE, BLOCK, GATE_WANT, GATE_NOWANT };

struct GateCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<bool> results;  // one per gate call, in order
    bool enabled_after;
};

// Each case replays a script from a reset gate. A block uses up one armed frame, and a gate call
// that finds a new block with none left turns the gate off. With ARM2 the first two block and gate
// pairs give true and the third gives false. Without a new block an enabled gate stays open, even
// after ARM0. Passing false for want gives false but leaves the gate enabled.
TEST_F(RenderTest, GateFollowsArmsAndBlocks) {
    const GateCase cases[] = {
        {"never armed", {GATE_WANT}, {false}, false},
        {"arm 0, new block, gate: off", {ARM0, BLOCK, GATE_WANT}, {false}, false},
        {"arm 1, new block, gate: want", {ARM1, BLOCK, GATE_WANT}, {true}, true},
        {"arm 1, new block, gate without want", {ARM1, BLOCK, GATE_NOWANT}, {false}, true},
        {"arm 0 without a block stays on", {ARM0, GATE_WANT, GATE_WANT}, {true, true}, true},
        {"arm 1 lasts one frame past a block", {ARM1, GATE_WANT, BLOCK, GATE_WANT}, {true, false}, false},
        {"arm 2: two frames with blocks", {ARM2, BLOCK, GATE_WANT, BLOCK, GATE_WANT, BLOCK, GATE_WANT},
         {true, true, false}, false},
        {"re-arm inside the window keeps it", {ARM1, BLOCK, GATE_WANT, ARM1, BLOCK, GATE_WANT},
         {true, true}, true},
        {"arm once ignores an earlier block", {BLOCK, ARM_ONCE, GATE_WANT}, {true}, true},
        {"off after a late block, then re-armed", {ARM0, BLOCK, GATE_WANT, ARM1, GATE_WANT},
         {false, true}, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        render_dsp_reset();
        std::vector<bool> got;
        for (Step s : c.steps) {
            switch (s) {
            case ARM0: render_dsp_frames_arm(0); break;
            case ARM1: render_dsp_frames_arm(1); break;
            case ARM2: render_dsp_frames_arm(2); break;
            case ARM_ONCE: render_dsp_frame_arm_once(); break;
            case BLOCK: render_dsp_block_begin(); break;
            case GATE_WANT: got.push_back(render_dsp_frame_gate(true)); break;
            case GATE_NOWANT: got.push_back(render_dsp_frame_gate(false)); break;
            }
        }
        EXPECT_EQ(got, c.results);
        EXPECT_EQ(render_dsp_gate_state()->enabled, c.enabled_after);
        // Each script ends with a gate call, and that call must have consumed the block mark; a
        // mark left behind would count against the next frame too.
        EXPECT_FALSE(render_dsp_gate_state()->block_started);
    }
}

DspPolyRecord record_with_tag(uint16_t tag) {
    DspPolyRecord r{};
    r.w[0] = tag & 0xFFF;
    r.w[2] = 0x1200;
    return r;
}

// The list holds 4096 records, so the push with i = 4096 is dropped and index 4096 reads as null.
// Tags 0 to 4095 fit in 12 bits, which lets each converted quad's zsort be compared with its
// index. Conversion also empties the record list.
TEST_F(RenderTest, RecordListDropsThe4097th) {
    for (int i = 0; i < 4097; i++) {
        DspPolyRecord r = record_with_tag((uint16_t)i);
        render_dsp_poly_push(&r);
    }
    ASSERT_EQ(render_dsp_poly_count(), 4096);
    EXPECT_EQ(render_dsp_poly_get(4095)->w[0], 4095);
    EXPECT_EQ(render_dsp_poly_get(4096), nullptr);
    render_dsp_convert_all();
    EXPECT_EQ(render_list_count(), 4096);
    EXPECT_EQ(render_dsp_poly_count(), 0);
    const RenderList* l = render_list();
    for (int i = 0; i < 4096; i++) {
        ASSERT_EQ(l->quads[i].id, i);
        ASSERT_EQ(l->quads[i].zsort, (uint32_t)(i & 0xFFF));
        ASSERT_EQ(l->quads[i].direct, 1);
    }
    render_dsp_poly_clear();
    EXPECT_EQ(render_dsp_poly_count(), 0);
}

// The depth is 2^(46 - e) / m, truncated and held between 1 and 2000000000. For e 36 and m 3 that
// is 1024 / 3 = 341; for e 45 and m 4 it is 0.5, raised to 1; for e 15 and m 1 it is 2^31, cut to
// the cap. A zero mantissa gives 1 instead of a division by zero.
TEST_F(RenderTest, DspDepthDecode) {
    struct Case {
        uint32_t e, m;
        int32_t z;
    };
    const Case cases[] = {
        {10, 0, 1},                // no mantissa
        {46, 5, 1},                // exponent 46 or more
        {63, 0xFFFF, 1},
        {45, 1, 2},                // 1 / 0.5
        {0, 3, 2000000000},        // 2^46 / 3 capped
        {44, 1, 4},
        {45, 4, 1},                // reciprocal 0.5 below 1
        {30, 0x8000, 2},           // 0x8000 * 2^-16
        {36, 3, 341},              // 1024 / 3 truncated
        {15, 1, 2000000000},       // 2^31 just above the cap
        {16, 1, 1073741824},       // 2^30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "e " << c.e << " m " << c.m);
        EXPECT_EQ(render_dsp_depth(c.e, c.m), c.z);
    }
}

// Decodes one hand-built record whose unused bits are set too, so a missing mask fails. The sort
// key is put together from two words: 0x345 from word 0, bit 0 of word 1 moved to bit 12 (0x1000),
// and word 1 bits 9-11, here 7, moved to bit 21 (0xE00000).
TEST_F(RenderTest, DspRecordBecomesADirectQuad) {
    DspPolyRecord r{};
    r.w[0] = 0xA345;  // only bits 0-11 count
    r.w[1] = 0xFE01;
    r.w[2] = 0x85FF;
    r.w[3] = 0x1237;
    const int16_t xy[4][2] = {{-320, -240}, {319, -240}, {319, 239}, {-10, 5}};
    for (int k = 0; k < 4; k++) {
        uint16_t* p = r.w + 4 + 6 * k;
        // Texture format and bank sit in the top nibbles of the first vertex's u and v words, 7
        // and 0xB. The other vertices carry 3 and 1 there, so taking them from the wrong vertex
        // fails the check.
        p[0] = (uint16_t)((k == 0 ? 0x7000 : 0x3000) | (100 + k));
        p[1] = (uint16_t)((k == 0 ? 0xB000 : 0x1000) | (2000 - k * 10));
        p[2] = (uint16_t)xy[k][0];
        p[3] = (uint16_t)xy[k][1];
        // The high byte is the brightness and the low bits the depth exponent. Exponent 45 with
        // mantissa 1 in the next word gives 2^(46 - 45) / 1 = 2, the z expected below.
        p[4] = (uint16_t)((0x40 + k) << 8 | 45);
        p[5] = 1;
    }
    RenderQuad q{};
    render_dsp_record_to_quad(&r, &q);
    EXPECT_EQ(q.zsort, 0xE01345u);  // band bits from word 1 bits 9-11
    EXPECT_EQ(q.colour, 0x8500u);
    EXPECT_EQ(q.fog_table, 3);
    EXPECT_EQ(q.fog_depth, 0x1237 >> 2);
    EXPECT_EQ(q.tex_format, 7);
    EXPECT_EQ(q.tex_bank, 0xB);
    EXPECT_EQ(q.nvtx, 4);
    EXPECT_EQ(q.direct, 1);
    EXPECT_EQ(q.cz, 0u);
    EXPECT_EQ(q.colour_mode, 0);
    EXPECT_EQ(q.clip_x0, 0);
    EXPECT_EQ(q.clip_x1, 639);
    EXPECT_EQ(q.clip_y0, 0);
    EXPECT_EQ(q.clip_y1, 479);
    EXPECT_EQ(q.u_min, 100);
    EXPECT_EQ(q.u_max, 103);
    EXPECT_EQ(q.v_min, 1970);
    EXPECT_EQ(q.v_max, 2000);
    for (int k = 0; k < 4; k++) {
        // Record coordinates are signed pixels from the screen centre, quad coordinates are
        // sixteenths of a pixel from the top left: x -320 becomes 0 and x 319 becomes 639 * 16 =
        // 10224.
        EXPECT_EQ(q.vtx[k].sx, (xy[k][0] + 320) * 16);
        EXPECT_EQ(q.vtx[k].sy, (xy[k][1] + 240) * 16);
        EXPECT_EQ(q.vtx[k].bri, 0x40 + k);
        EXPECT_EQ(q.vtx[k].z, 2);
        EXPECT_EQ(q.vtx[k].valid, 1);
        EXPECT_EQ(0, memcmp(&q.src[k], &q.vtx[k], sizeof(RenderVertex)));
    }
}

// Appends enough quads to make the array grow several times, then checks that earlier entries
// survived. The append stamps id with the list position and pick with the current object. A direct
// quad is stored with pick -1, and its append returns 1 instead of the object code.
TEST_F(RenderTest, AppendSetsIdsAndPicksAndGrows) {
    RenderQuad q{};
    render_quad_init(&q);
    render_set_current_object(77);
    for (int i = 0; i < 9000; i++) {
        q.direct = (i % 3 == 0);
        q.zsort = (uint32_t)i;
        uint32_t r = render_list_append(&q);
        ASSERT_EQ(r, q.direct ? 1u : 77u);
    }
    render_set_current_object(-1);
    const RenderList* l = render_list();
    ASSERT_EQ(l->count, 9000);
    EXPECT_GE(l->capacity, 16384);
    for (int i = 0; i < 9000; i++) {
        ASSERT_EQ(l->quads[i].id, i);
        ASSERT_EQ(l->quads[i].zsort, (uint32_t)i);
        ASSERT_EQ(l->quads[i].pick, i % 3 == 0 ? -1 : 77);
    }
    // Numbering starts again at 0 after a reset.
    render_list_reset();
    EXPECT_EQ(render_list_count(), 0);
    render_list_append(&q);
    EXPECT_EQ(l->quads[0].id, 0);
}

struct SortCase {
    const char* name;
    std::vector<uint32_t> zsorts;   // appended in this order (ids 0, 1, ...)
    bool ascending;
    std::vector<int> order;         // expected ids after sorting
};

// The band is in bits 21-23 of zsort and the depth below it, so one descending compare puts bands
// first: 0xE00000 (band 7, depth 0) goes before 0x1FFFFF (band 0, deepest). The ascending flag
// turns round only the order of ids among equal keys; larger depths still come first.
TEST_F(RenderTest, SortOrdersByBandDepthThenId) {
    const SortCase cases[] = {
        {"band 7 depth 0 before band 0 deepest", {0x1FFFFF, 0xE00000}, false, {1, 0}},
        {"larger depth first", {5, 9, 7}, false, {1, 2, 0}},
        {"equal keys: higher id first", {0x100, 0x100, 0x100}, false, {2, 1, 0}},
        {"equal keys ascending: lower id first", {0x100, 0x100, 0x100}, true, {0, 1, 2}},
        {"bands then depth then id", {0x200001, 0x000005, 0x200001, 0x400000, 0x000005}, false,
         {3, 2, 0, 4, 1}},
        {"one quad", {3}, false, {0}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        render_list_reset();
        RenderQuad q{};
        render_quad_init(&q);
        for (uint32_t z : c.zsorts) {
            q.zsort = z;
            render_list_append(&q);
        }
        RenderList* l = render_list();
        render_list_sort(l->quads, l->count, c.ascending);
        std::vector<int> got;
        for (int i = 0; i < l->count; i++) got.push_back(l->quads[i].id);
        EXPECT_EQ(got, c.order);
    }
}

// Each payload field is derived from i, which is also the id the append gives, so after the sort a
// field can be checked against the id of its own quad. The chosen fields lie in different vertex
// arrays, so a partial copy would be noticed.
TEST_F(RenderTest, SortPermutationMovesWholeQuads) {
    std::mt19937 rng(7);
    RenderQuad q{};
    render_quad_init(&q);
    const int n = 5000;
    // Ten-vertex polygons (the enhanced board's) travel whole, guard-band copy included.
    q.nvtx = 10;
    q.gb_nvtx = 10;
    for (int i = 0; i < n; i++) {
        q.zsort = rng() % 64;  // many ties
        q.colour = q.zsort * 1000;
        q.vtx[3].sx = i;
        q.vtx[9].sy = i + 1;
        q.gb_vtx[9].u = i + 2;
        q.src[0].bri = i + 3;
        render_list_append(&q);
    }
    RenderList* l = render_list();
    render_list_sort(l->quads, l->count, false);
    // Marks ids already met: n quads with n different ids in range prove that no quad was lost or
    // doubled.
    std::vector<bool> seen(n, false);
    for (int i = 0; i < n; i++) {
        const RenderQuad& a = l->quads[i];
        ASSERT_EQ(a.vtx[3].sx, a.id);  // the payload travelled with its key
        ASSERT_EQ(a.vtx[9].sy, a.id + 1);
        ASSERT_EQ(a.gb_vtx[9].u, a.id + 2);
        ASSERT_EQ(a.src[0].bri, a.id + 3);
        ASSERT_EQ(a.nvtx, 10);
        ASSERT_EQ(a.gb_nvtx, 10);
        ASSERT_EQ(a.colour, a.zsort * 1000);
        ASSERT_FALSE(seen[a.id]);
        seen[a.id] = true;
        if (i) {
            const RenderQuad& p = l->quads[i - 1];
            ASSERT_TRUE(p.zsort > a.zsort || (p.zsort == a.zsort && p.id > a.id));
        }
    }
}

TEST_F(RenderTest, SortOfForeignArraysWithAnyIds) {
    // Arrays of other producers: ids not in list order, small ids and ids beyond 2^21.
    std::mt19937 rng(11);
    const int n = 3000;
    std::vector<int> perm(n);
    for (int i = 0; i < n; i++) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    // The offsets place the ids from 0, from 2^21 and just under the top of the int range; the
    // highest is 0x7FFF0000 - 1, so perm[i] + offset does not overflow.
    for (int offset : {0, 1 << 21, 0x7FFF0000 - n}) {
        for (bool asc : {false, true}) {
            SCOPED_TRACE(testing::Message() << "id offset " << offset << " ascending " << asc);
            std::vector<RenderQuad> qs(n);
            for (int i = 0; i < n; i++) {
                render_quad_init(&qs[i]);
                qs[i].zsort = rng() % 16 == 0 ? 0xFFFFFF : rng() % 40;  // ties and the top key
                qs[i].id = perm[i] + offset;
            }
            render_list_sort(qs.data(), n, asc);
            for (int i = 1; i < n; i++) {
                const RenderQuad& p = qs[i - 1];
                const RenderQuad& a = qs[i];
                // Ids differ, so no two quads are equal and checking each neighbouring pair proves
                // the whole order.
                ASSERT_TRUE(p.zsort > a.zsort || (p.zsort == a.zsort && (asc ? p.id < a.id : p.id > a.id)))
                    << i;
            }
        }
    }
}

TEST_F(RenderTest, SortKeyWidthsAtTheirLimits) {
    // Depth keys and ids whose spans fill the packed sort key exactly, or overflow it so
    // that the comparison sort takes over, against a reference ordering.
    struct Case {
        const char* name;
        int n;
        uint32_t z_lo, z_span;  // zsort = z_lo + (random % z_span), 0 span: z_lo and ~0 only
        int64_t id_lo, id_step;  // ids: id_lo + permutation x id_step
    };
    // In the first case ids reach 4095 * 255 = 1044225, just under 2^20, and numbering 4096 quads
    // takes 12 bits, so 32 + 20 + 12 = 64. In the second the largest id is INT32_MIN + 2999 *
    // 1431655 = 2146049697, which still fits an int while the ids span nearly 32 bits.
    const Case cases[] = {
        {"zsort over 32 bits, ids 20 bits: 64 bits in all", 4096, 0, 0, 0, 255},
        {"zsort over 32 bits, ids over 32 bits: comparison sort", 3000, 0, 0, INT32_MIN, 1431655},
        {"ids over 32 bits, zsort 24 bits", 2000, 0, 0x1000000, INT32_MIN, 2147484},
        {"negative ids, one depth", 3000, 0x123456, 1, -5000, 1},
        {"ids ending at INT32_MAX, ties", 3000, 7, 3, INT32_MAX - 2999, 1},
        {"two quads", 2, 0, 0, 0, 1},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        std::vector<int> perm(c.n);
        for (int i = 0; i < c.n; i++) perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        for (bool asc : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (asc ? ", ascending" : ""));
            std::vector<RenderQuad> qs(c.n);
            std::vector<std::pair<uint32_t, int32_t>> want(c.n);
            for (int i = 0; i < c.n; i++) {
                render_quad_init(&qs[i]);
                qs[i].zsort = c.z_span ? c.z_lo + (uint32_t)(rng() % c.z_span) : (rng() & 1 ? 0xFFFFFFFFu : 0u);
                // Random picks could all fall on one value, above all with two quads, so the first
                // two are forced to 0 and 0xFFFFFFFF to keep the key span at its full width.
                if (!c.z_span && i < 2) qs[i].zsort = i ? 0xFFFFFFFFu : 0u;  // both ends present
                // Computed in 64 bits because perm[i] * id_step alone can pass INT32_MAX; the sum
                // with id_lo is back in range before the cast.
                qs[i].id = (int32_t)(c.id_lo + (int64_t)perm[i] * c.id_step);
                qs[i].colour = (uint32_t)qs[i].id;  // payload
                want[i] = {qs[i].zsort, qs[i].id};
            }
            // Reference order: larger zsort first, then id by direction. Ids differ, so one order
            // is valid and it does not matter that std::sort is unstable.
            std::sort(want.begin(), want.end(), [asc](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : asc ? a.second < b.second : a.second > b.second;
            });
            render_list_sort(qs.data(), c.n, asc);
            for (int i = 0; i < c.n; i++) {
                ASSERT_EQ(qs[i].zsort, want[i].first) << i;
                ASSERT_EQ(qs[i].id, want[i].second) << i;
                ASSERT_EQ(qs[i].colour, (uint32_t)qs[i].id) << i;
            }
        }
    }
}

}  // namespace
