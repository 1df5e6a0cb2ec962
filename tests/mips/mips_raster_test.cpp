// The software rasteriser: 3D ROM loading, polygon setup (models, polygons, direct quads,
// projection and keys, order), the triangle fill's rules, and hostile values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boards/mips/mb_trifill.h"
#include "tests/mips/mips_3d_fixture.h"

namespace {

// The process id in the name keeps test runs that go on at the same time out of each other's
// folder. The result of mkdir is ignored, so a folder left over from before is used again. The
// caller removes it.
std::string scratch_dir(const char* name) {
    std::string d = std::string(::testing::TempDir()) + "mb3d_" + name + "_" + std::to_string(getpid());
    mkdir(d.c_str(), 0777);
    return d;
}

// ---- 3D ROMs ----

TEST(Mb3dRoms, GeneratedFolderLoadsWithTheModelTable) {
    ::testing::internal::CaptureStderr();
    mb_3d_load_roms(TM_BUILD_DIR "/extracted");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[3D] point ROM, texture tiles and tile maps loaded (model table: 0 -> 001000, 1 -> 001100)\n"),
              std::string::npos)
        << log;
    const Mb3dRoms& roms = mb_3d_roms();
    ASSERT_TRUE(roms.loaded);
    // The fixture lists the words it put into the generated point ROM as index and value pairs.
    // The loader has to bring each one back at the same index. ASSERT stops at the first mismatch
    // instead of flooding the log.
    for (const TmPointWord& w : tm_3d_point_words()) ASSERT_EQ(roms.point[w.index], w.value) << w.index;
    EXPECT_EQ(roms.tile_map[1], 2u << 8);
    EXPECT_EQ(roms.tile_map[3], 1u << 8);
    EXPECT_EQ(roms.attributes[3], 1);
    EXPECT_EQ(roms.attributes[2], 0);
    // A tile has 256 texels, so this is tile 1, row 2, column 3. In this tile a texel's value is
    // its own offset: 3 + 16 * 2 = 35.
    EXPECT_EQ(roms.texels[256 + 16 * 2 + 3], 35);
    const uint8_t *tex, *attr;
    const uint32_t* map;
    mb_3d_rom_ptrs(&tex, &map, &attr);
    EXPECT_EQ(tex, roms.texels);
}

TEST(Mb3dRoms, MissingOrShortFileLeavesThe3dLayerEmptyAndTextShowing) {
    std::string dir = scratch_dir("missing");
    ::testing::internal::CaptureStderr();
    mb_3d_load_roms(dir.c_str());
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[3D] cannot read " + dir + "/tm_point0h.bin\n"), std::string::npos) << log;
    // A failed load must leave the flag clear even when an earlier test in the same process loaded
    // a good set. The null texel pointer below is how users of the pointers learn that there is
    // nothing to draw.
    EXPECT_FALSE(mb_3d_roms().loaded);
    const uint8_t *tex, *attr;
    const uint32_t* map;
    mb_3d_rom_ptrs(&tex, &map, &attr);
    EXPECT_EQ(tex, nullptr);

    // Ten bytes on disk are asked for twice: a 64-byte request fails with one message, and a
    // request for exactly the file's size succeeds. The message is compared whole, so extra output
    // would fail the test too.
    std::string path = dir + "/short.bin";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite("0123456789", 1, 10, f);
    fclose(f);
    std::vector<uint8_t> buf(64);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mb_3d_read_rom_file(dir.c_str(), "short.bin", buf.data(), 64), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[3D] " + path + ": 10 of 64 bytes\n");
    EXPECT_EQ(mb_3d_read_rom_file(dir.c_str(), "short.bin", buf.data(), 10), 1);

    // Entries make no records, and the text layer still shows.
    MbRenderer* r = mb_renderer_new();
    MbRasterResults* res = mb_raster_results_new();
    Tm3dScene s;
    // Bit 0 turns on the walk over the entries and bit 2 the text layer. Both are set, so the
    // missing record comes from the absent ROMs and not from a layer that is off.
    s.reg(31, 5);
    s.text_cell(0, 0, 2);
    s.entries.push_back(tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 << 14));
    mb_raster_render(r, s.view(), res->out(), 0);
    EXPECT_EQ(res->record_count, 0);
    // Bit 15 marks a covered pixel. The rest is the cell's palette, 2, times 16 plus the pen, 0 at
    // this corner, which gives 0x20.
    EXPECT_EQ(res->text_words[0], 0x8000 | 0x20);
    EXPECT_EQ(res->text_words[15], 0);  // pen 15 is clear
    free(r);
    free(res);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// ---- Polygon setup ----

using MbSetup = Tm3dTest;

TEST_F(MbSetup, LayerControlBitZeroDecidesWhetherEntriesAreWalked) {
    Tm3dScene s;
    // Positions have 14 fraction bits, so 4 << 14 is z = 4. With focal 320 one unit then covers
    // 320 / 4 = 80 pixels, and x = -1 lands on 320 - 80 = 240.
    s.entries.push_back(tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 << 14));
    s.reg(31, 0);
    render(s);
    EXPECT_EQ(res->record_count, 0);
    s.reg(31, 1);
    render(s);
    ASSERT_EQ(res->record_count, 1);
    const MbPolyRecord& q = res->records[0];
    EXPECT_EQ(q.nverts, 4);
    EXPECT_FLOAT_EQ(q.verts[0][0], 240);  // x -1 at z 4, focal 320
    EXPECT_FLOAT_EQ(q.verts[0][1], 160);
    // The third value of a vertex is q = 1 / z, here 1 / 4. The texture values after it are stored
    // already multiplied by q, so they can be interpolated linearly across the screen.
    EXPECT_FLOAT_EQ(q.verts[0][2], 0.25f);
    EXPECT_FLOAT_EQ(q.verts[0][3], 0.5f * 0.25f);  // texel centre
    EXPECT_EQ(q.colour, 0x100);
    EXPECT_EQ(q.model, TM_MODEL_QUAD);
    EXPECT_EQ(q.fog, 1);
    EXPECT_EQ(q.layer, 2);
}

TEST_F(MbSetup, MorphAtHalfWeightGivesHalfwayVertices) {
    Tm3dScene s;
    MbRenderEntry e = tm_model_entry(TM_MODEL_MORPH_A, 0, 0, 4 << 14);
    s.entries.push_back(e);
    e.model2 = TM_MODEL_MORPH_B;
    // 0x4000 is a weight of one, so this is one half. The first vertex has x -1 in one model and
    // -2 in the other; halfway is -1.5, and 320 - 1.5 * 80 = 200.
    e.morph = 0x2000;
    s.entries.push_back(e);
    e.model2 = 0;  // model 0 as the second model means no morph, whatever the weight
    s.entries.push_back(e);
    render(s);
    ASSERT_EQ(res->record_count, 3);
    EXPECT_FLOAT_EQ(res->records[0].verts[0][0], 240);
    EXPECT_FLOAT_EQ(res->records[1].verts[0][0], 200);  // x -1.5
    EXPECT_FLOAT_EQ(res->records[1].verts[2][0], 440);
    EXPECT_FLOAT_EQ(res->records[1].verts[0][1], 160);  // y the same in both
    EXPECT_FLOAT_EQ(res->records[2].verts[0][0], 240);
}

// A negative first matrix element turns x round and with it the winding of the polygon. The quad
// is then dropped, while the triangle's model asks for no test and is kept. The triangle's x0
// stays 320 either way because its first vertex is at x = 0. The mirror flag moves the quad's
// first vertex from 240 to 400 and must act after the test, or the mirrored quad would count as
// facing away.
TEST_F(MbSetup, FacingTestOnlyWithKBit5AndMirrorAfterIt) {
    struct Case {
        const char* name;
        int model;
        int16_t m0;
        int flag13;
        int records;
        float x0;
    } cases[] = {
        {"facing the eye", TM_MODEL_QUAD, 0x4000, 0, 1, 240},
        {"facing away", TM_MODEL_QUAD, -0x4000, 0, 0, 0},
        {"mirrored after the test", TM_MODEL_QUAD, 0x4000, 1, 1, 400},
        {"no test, away", TM_MODEL_TRI, -0x4000, 0, 1, 320},
        {"no test, facing", TM_MODEL_TRI, 0x4000, 0, 1, 320},
    };
    for (const Case& c : cases) {
        Tm3dScene s;
        MbRenderEntry e = tm_model_entry(c.model, 0, 0, 4 << 14);
        e.matrix[0] = c.m0;
        e.flag13 = c.flag13;
        s.entries.push_back(e);
        render(s);
        ASSERT_EQ(res->record_count, c.records) << c.name;
        // A dropped polygon makes no record, so there is no vertex to look at in that case.
        if (c.records) {
            EXPECT_FLOAT_EQ(res->records[0].verts[0][0], c.x0) << c.name;
        }
    }
}

TEST_F(MbSetup, NearPlaneDropsOrClipsPolygons) {
    Tm3dScene s;
    const int32_t one = 16384;
    s.entries.push_back(tm_poly_entry({{-one, 0, -one}, {one, 0, -one}, {one, 0, -2 * one}}));  // behind
    // Two corners are at z = -1 and two at z = 3. Clipping replaces the two behind the eye with
    // points on the near plane, so the count stays four. The entry above lies wholly behind and
    // vanishes, which is why the single record carries entry number 1.
    s.entries.push_back(tm_poly_entry({{-one, -one, -one}, {one, -one, -one}, {one, -one, 3 * one}, {-one, -one, 3 * one}}));
    render(s);
    ASSERT_EQ(res->record_count, 1);
    const MbPolyRecord& q = res->records[0];
    EXPECT_EQ(q.entry, 1);
    EXPECT_EQ(q.nverts, 4);
    float qmax = 0;
    for (int k = 0; k < 4; k++) qmax = std::max(qmax, q.verts[k][2]);
    EXPECT_NEAR(qmax, 10000.0f, 50.0f);  // clipped at z = 0.0001 (z itself interpolated in float)
    // All six values are interpolated: the first vertex out lies on edge 1-2, where u goes
    // from 16 (z -1) to 32 (z 3).
    EXPECT_NEAR(q.verts[0][3] / q.verts[0][2], 16 + 16 * 0.25f, 0.01f);
}

// The mode picks the z that stands for the polygon: 0 the nearest vertex, 1 the farthest, 2 the
// middle of those two. With z values 2, 2 and 3 that is 2, 3 and 2.5 times 16384. The depth word
// then adds a signed bias whose sign bit is 17 or 16, so 0x1FFFF is -1 in one case and +131071 in
// the other. With bit 21 set, bits 18 to 20 belong to the depth and no longer raise the band, as
// the last row shows.
TEST_F(MbSetup, DepthWordBiasBandAndExactDepth) {
    MbRenderEntry e = tm_model_entry(TM_MODEL_QUAD, 0, 0, 0);
    e.prio = 2;
    const float v[3][6] = {{0, 0, 2, 0, 0, 64}, {1, 0, 2, 0, 0, 64}, {0, 1, 3, 0, 0, 64}};
    struct Case {
        uint32_t w;
        int sign_bit, mode;
        uint32_t depth, band;
    } cases[] = {
        {0, 17, 0, 32768, 2},                  // z 2 * 16384 + 0.5, truncated
        {0, 17, 1, 49152, 2},
        {0, 17, 2, 40960, 2},
        {0x3FFFF, 17, 0, 32767, 2},            // -1 for models
        {0x1FFFF, 16, 0, 32767, 2},            // -1 for polygons
        {0x1FFFF, 17, 0, 32768 + 0x1FFFF, 2},  // positive for models
        {0x20000, 17, 0, 0, 2},                // a large negative bias stops at 0
        {0x40000 | 0x3FFFF, 17, 0, 32767, 3},  // bits 18-20 raise the band
        {0x200000 | 0x12345, 17, 0, 0x12345, 2},  // bit 21: that depth exactly
        {0x3FFFFF, 16, 0, 0x1FFFFF, 2},
    };
    for (const Case& c : cases) {
        MbPolyRecord rec{};
        ASSERT_EQ(mb_raster_project(&rec, e, v, 3, c.mode, c.w, c.sign_bit), 1);
        // The low 21 bits of the key are the depth and the bits above them the band, so a
        // difference in band outweighs any difference in depth.
        EXPECT_EQ(rec.zkey & 0x1FFFFF, c.depth) << std::hex << c.w;
        EXPECT_EQ(rec.zkey >> 21, c.band) << std::hex << c.w;
    }
}

TEST_F(MbSetup, DirectQuadIsTwoTrianglesSharingTheDiagonal) {
    Tm3dScene s;
    MbRenderEntry e{};
    e.kind = MB_ENTRY_DIRECT;
    e.vp_x = 320;
    e.vp_y = 240;
    e.prio = 2;
    uint16_t* d = e.direct_words;
    // The depth is put together from two words: 0x12 << 12 | 0x345 = 0x12345. The band bit in the
    // next word joins the entry's priority 2 to make band 3.
    d[0] = 0x345;
    d[1] = 1 << 6 | 0x12;  // band 1, depth high bits
    d[2] = 0x8000 | 0x0300 | 0xA0 | 0x5;  // no fog, bank 3, cmode 2, tbase bit 16, row base 5
    const int16_t xy[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int k = 0; k < 4; k++) {
        // Four header words come first, then six words for each corner. Word 1 of a corner, which
        // is not written here, stays 0 from the initialiser of the entry.
        uint16_t* w = d + 4 + 6 * k;
        // Texture coordinates have four fraction bits, hence the shift. Corner k gets u = 16 * k,
        // and setup adds half a texel before multiplying by q.
        w[0] = (uint16_t)(16 * k << 4);
        w[2] = (uint16_t)xy[k][0];
        w[3] = (uint16_t)xy[k][1];
        w[4] = 32 << 8 | 46;
        w[5] = (uint16_t)(k == 3 ? 0 : 2);  // 2 * 2^0; 0 means q = 1
    }
    s.entries.push_back(e);
    render(s);
    ASSERT_EQ(res->record_count, 2);
    // Both triangles start at corner 0 and share the edge from 0 to 2. Corner 1 appears just in
    // the first and corner 3 just in the second, so the corner with q = 1 is tested in the second
    // triangle alone.
    const int want[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; t++) {
        const MbPolyRecord& q = res->records[t];
        EXPECT_EQ(q.nverts, 3);
        EXPECT_EQ(q.zkey, 3u << 21 | 0x12345);
        EXPECT_EQ(q.cmode, 2);
        // The row base goes in above 12 low bits: 5 << 12 is 0x5000, and bit 16 makes it 0x15000.
        EXPECT_EQ(q.tbase, 0x15000);
        EXPECT_EQ(q.colour, 0x300);
        EXPECT_EQ(q.fog, 0);
        EXPECT_EQ(q.model, -1);
        for (int j = 0; j < 3; j++) {
            int k = want[t][j];
            // Corner positions are relative to the viewport centre, so -10 becomes 310.
            EXPECT_FLOAT_EQ(q.verts[j][0], 320 + xy[k][0]);
            EXPECT_FLOAT_EQ(q.verts[j][2], k == 3 ? 1.0f : 2.0f);
            EXPECT_FLOAT_EQ(q.verts[j][3], (16 * k + 0.5f) * q.verts[j][2]);
            EXPECT_FLOAT_EQ(q.verts[j][5], 32 * q.verts[j][2]);
        }
    }
    // Equal keys: drawn in the order made.
    EXPECT_EQ(res->order[0], 0u);
    EXPECT_EQ(res->order[1], 1u);
}

TEST_F(MbSetup, DrawingOrderFarFirstThenCreationOrder) {
    Tm3dScene s;
    const int32_t one = 16384;
    auto at = [&](int32_t z) { return tm_poly_entry({{-one, -one, z}, {one, -one, z}, {0, one, z}}); };
    s.entries = {at(2 * one), at(5 * one), at(2 * one), at(3 * one), at(2 * one)};
    render(s);
    ASSERT_EQ(res->record_count, 5);
    // Entry 1 at z 5 comes first, then entry 3 at z 3. The three at z 2 have equal keys and keep
    // the order in which they were made: 0, 2, 4.
    const uint32_t want[5] = {1, 3, 0, 2, 4};
    for (int i = 0; i < 5; i++) EXPECT_EQ(res->order[i], want[i]) << i;
    MbPolyRecord a{}, b{};
    a.zkey = b.zkey = 7;
    a.order = 1;
    b.order = 2;
    EXPECT_TRUE(mb_rlist_compare(a, b));
    EXPECT_FALSE(mb_rlist_compare(b, a));
    // A record must not sort before itself; a sort needs a strict ordering from its comparison.
    EXPECT_FALSE(mb_rlist_compare(a, a));
}

TEST_F(MbSetup, PczFogTable) {
    uint8_t fog[MB_FOG_SLOTS];
    uint16_t pcz[256]{};
    EXPECT_EQ(mb_raster_pcz_fog(pcz, fog), 1);  // all zero: every slot 255
    for (int i = 0; i < MB_FOG_SLOTS; i++) ASSERT_EQ(fog[i], 255) << i;
    // Entry k fills the slots from the previous entry's value up to its own with k. The values 0,
    // 100, 200, 300 thus give 1 for slots 0 to 99, 2 up to 199 and 3 up to 299. The later entries
    // repeat 300 and add no slots.
    for (int k = 0; k < 256; k++) pcz[k] = (uint16_t)(k < 4 ? 100 * k : 300);
    EXPECT_EQ(mb_raster_pcz_fog(pcz, fog), 1);
    EXPECT_EQ(fog[0], 1);
    EXPECT_EQ(fog[199], 2);
    EXPECT_EQ(fog[299], 3);
    EXPECT_EQ(fog[300], 3);  // from the highest entry on: its index
    EXPECT_EQ(fog[8191], 3);
    // A table that falls back: the next rise starts from the lower value.
    for (int k = 0; k < 256; k++) pcz[k] = 9000;
    // Entry 1 first fills slots 10 to 49 with 1. The fall to 20 fills nothing but moves the start
    // back, so entry 3 overwrites 20 to 59 with 3. Slots 10 to 19 keep their 1.
    pcz[0] = 10;
    pcz[1] = 50;
    pcz[2] = 20;
    pcz[3] = 60;
    mb_raster_pcz_fog(pcz, fog);
    EXPECT_EQ(fog[10], 1);
    EXPECT_EQ(fog[30], 3);  // slots 20..59 refilled with 3
    EXPECT_EQ(fog[60], 4);  // 60.. up to 8192 (9000 is clamped) with 4
    EXPECT_EQ(fog[8191], 4);
}

TEST_F(MbSetup, TextWordsAndLineTable) {
    Tm3dScene s;
    s.reg(31, 4);
    // Cells are 16 pixels wide, so 40 fill the 640 pixels of a line; the last column lies beyond
    // the right edge.
    for (int col = 0; col < 41; col++) s.text_cell(col, 1, 3);  // lines 16..31 covered across
    render(s);
    EXPECT_EQ(res->line_table[0], 0);
    // pen (x & 15) except pen 15; the 80 sampled words (x = 0, 8, ...) are pens 0 and 8.
    EXPECT_EQ(res->text_words[16 * 640 + 8], 0x8000 | 0x38);
    EXPECT_EQ(res->text_words[16 * 640 + 15], 0);
    EXPECT_EQ(res->line_table[16], 0);  // pen 15 pixels are not covered
    s.text.assign(s.text.size(), 0x00);  // every pixel pen 0 of tile 0
    render(s);
    // The line entry is a signed 16-bit value, hence the cast: without it the expected 0x8000
    // would be +32768 and never equal the stored -32768.
    EXPECT_EQ(res->line_table[100], (int16_t)0x8000);
    // With bit 2 off the text words have to be cleared, although the cells still hold a full
    // screen of text. Words left from the render before would otherwise show.
    s.reg(31, 1);
    render(s);
    EXPECT_EQ(res->line_table[100], 0);
    EXPECT_EQ(res->text_words[100 * 640], 0);
}

// The percentage enters squared: 50 * 50 * 250 / 10000 is 62.5, cut to 62. It applies to two
// frames in a row, after which the programmed 250 returns. A frame with the fade off is passed
// through unchanged.
TEST_F(MbSetup, GunFlashDimsTheFirstTwoFramesOfAWhiteFade) {
    setenv("ENG_GUN_FLASH", "50", 1);
    reread_switches();
    Tm3dScene s;
    // Register 26 switches the fade, 25 holds its strength and 22 to 24 its colour, here white.
    // Each call renders one frame, so the order and number of calls are part of the test.
    auto fade = [&](int on) {
        s.reg(26, on ? 1 : 0);
        s.reg(25, 250);
        for (int c = 22; c < 25; c++) s.reg(c, 255);
        render(s);
        return res->gorin.fade;
    };
    EXPECT_EQ(fade(0), 250);
    EXPECT_EQ(fade(1), 50 * 50 * 250 / 10000);
    EXPECT_EQ(fade(1), 62);
    EXPECT_EQ(fade(1), 250);
    mb_gun_flash_set_pct(100);
    // A frame without a fade comes between, so the next call starts a new one. At 100 percent even
    // its first frame keeps the full 250.
    EXPECT_EQ(fade(0), 250);
    EXPECT_EQ(fade(1), 250);
    // The setting lives in the process environment, so it is removed and the switches are read
    // again; later tests would inherit it otherwise.
    unsetenv("ENG_GUN_FLASH");
    reread_switches();
}

// Two quads with almost the same depth are reported as a pair, farther one first. Once they change
// places between two frames, the report also says FLIP. The dump is asked for frame 7, so frame 6
// must print none of it.
TEST_F(MbSetup, ZfightAndPolydumpDiagnostics) {
    setenv("TM_ZFIGHT", "300", 1);
    setenv("TM_POLYDUMP", "f7", 1);
    reread_switches();
    const int32_t one = 16384;
    auto quad = [&](int32_t z) {
        return tm_poly_entry({{-one, -one, z}, {one, -one, z}, {one, one, z}, {-one, one, z}});
    };
    Tm3dScene s;
    s.entries = {quad(2 * one), quad(2 * one + 8)};  // 8 depth units apart
    s.frame = 6;
    ::testing::internal::CaptureStderr();
    render(s);
    std::string first = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("[ZFIGHT] frame 6: entries 1/0 models -1/-1 dz 8 overlap 100% box "), std::string::npos)
        << first;
    EXPECT_EQ(first.find("FLIP"), std::string::npos);
    EXPECT_EQ(first.find("[POLY]"), std::string::npos);
    // Swapping the depths turns the pair from 1/0 to 0/1. That is a flip only in relation to the
    // render before, so both renders must share one renderer.
    std::swap(s.entries[0].pos_z, s.entries[1].pos_z);  // the same pair, the other way round
    s.frame = 7;
    ::testing::internal::CaptureStderr();
    render(s);
    std::string second = ::testing::internal::GetCapturedStderr();
    // At z = 2 the corners are 320 / 2 = 160 pixels from the centre, which gives x 160 to 480 and
    // y 80 to 400. Entry 0 now has depth 2 * 16384 + 8 = 0x8008, the key seen in the dump below.
    EXPECT_NE(second.find("entries 0/1 models -1/-1 dz 8 overlap 100% box 160,80-480,400 FLIP\n"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("[GORIN] alpha_color 00 alpha_pen 00 alpha 00\n"), std::string::npos);
    EXPECT_NE(second.find("[ENTRY]    1 type 2 model    -1 model2    -1 ap 0"), std::string::npos) << second;
    EXPECT_NE(second.find("[POLY]    0 entry    0 type 2 model    -1  x  160.0.. 480.0 y   80.0.. 400.0  zkey 0008008"),
              std::string::npos)
        << second;
    unsetenv("TM_ZFIGHT");
    unsetenv("TM_POLYDUMP");
    reread_switches();
}

// ---- Hostile values ----

TEST_F(MbSetup, NonFiniteHugeAndZeroValuesNeitherCrashNorOverflow) {
    Tm3dScene s;
    s.reg(17, 0x80);
    const float nan = NAN, inf = INFINITY;
    for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 0.0f}) {
        MbRenderEntry e = tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 << 14);
        e.focal = bad;
        s.entries.push_back(e);
        e = tm_model_entry(TM_MODEL_LIT, 0, 0, 4 << 14);
        e.scale = bad;
        s.entries.push_back(e);
    }
    // Model numbers at the edges of the 16-bit range and one whose table word is empty, all of
    // which setup has to survive.
    for (int m : {0x8000, 0xFFFF, 0x7FFF, 100}) s.entries.push_back(tm_model_entry(m, 0, 0, 4 << 14));
    MbRenderEntry far = tm_model_entry(TM_MODEL_QUAD, INT32_MAX, INT32_MIN, INT32_MAX);
    far.scale = 3e38f;
    s.entries.push_back(far);
    render(s);
    // Records made by hand: every field of a vertex hostile in turn.
    const float bads[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f, -1.0f, 1e-30f};
    int n = 0;
    for (int field = 0; field < 6; field++)
        for (float bad : bads) {
            if (n >= MB_POLY_MAX) break;
            // The handmade records go after those setup has just made, so that one compose call
            // covers both. These skip setup and reach the fill with values setup might have
            // filtered out.
            MbPolyRecord& q = res->records[res->record_count + n];
            q = MbPolyRecord{};
            q.nverts = 3;
            q.vp_x = 320;
            q.vp_y = 240;
            // Stencil alternates and the texel mode runs through 0 to 7, so the bad values meet
            // different pixel paths and not just the plain one.
            q.stencil = n & 1;
            q.cmode = n & 7;
            q.fog = 1;
            const float base[3][6] = {{10, 10, 1, 0, 0, 64}, {600, 20, 1, 4000, 0, 64}, {30, 470, 1, 0, 4000, 64}};
            memcpy(q.verts, base, sizeof base);
            // The running number moves the bad value from corner to corner, since the fill may
            // treat the corners differently once they are sorted.
            q.verts[n % 3][field] = bad;
            if (field == 2) q.verts[(n + 1) % 3][2] = bad;  // q 0 or negative over a whole edge
            res->order[res->record_count + n] = (uint32_t)(res->record_count + n);
            n++;
        }
    // The count is raised after the loop because the indices inside it are built from the old
    // count plus n.
    res->record_count += n;
    res->gorin.fog_on = 1;
    compose(s);
    SUCCEED();
}

// Fifty entries name the empty model, so the work done for one of them counts fifty times. The
// test has to finish as well as stay within the record limit.
TEST_F(MbSetup, ZeroedModelStartWalksABoundedNumberOfHeaders) {
    Tm3dScene s;
    // Model 100's table word is 0: its list would start at the table itself and run on
    // through the empty ROM.
    for (int i = 0; i < 50; i++) s.entries.push_back(tm_model_entry(100, 0, 0, 4 << 14));
    render(s);
    EXPECT_LE(res->record_count, MB_POLY_MAX);
}

// ---- Triangle fill ----

using MbFill = Tm3dTest;

// A rectangle record (two fan triangles) of one texel colour, 1:1 with the screen.
MbPolyRecord rect(float x0, float y0, float x1, float y1, float q, float u, float v, int entry = 0) {
    MbPolyRecord r{};
    r.nverts = 4;
    r.vp_x = 320;
    r.vp_y = 240;
    r.entry = entry;
    r.layer = 2;
    r.translucent = 1;
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // The four corners get the same u and v, so the rectangle shows a single texel. With u 2.5 and
    // v 1.5 that is column 2 of row 1, texel 2 + 16 = 18, the palette index many tests below
    // expect.
    for (int k = 0; k < 4; k++) {
        r.verts[k][0] = xy[k][0];
        r.verts[k][1] = xy[k][1];
        r.verts[k][2] = q;
        r.verts[k][3] = u * q;
        r.verts[k][4] = v * q;
        r.verts[k][5] = 64 * q;
    }
    return r;
}

// Replaces setup for the fill tests. The empty render prepares the register summary and resets the
// results, then the given records are written over them in the order listed, not sorted by key. A
// test must therefore set its registers before calling put, and compose after it.
struct FillScene {
    Tm3dScene s;
    void put(MbRasterResults* res, std::initializer_list<MbPolyRecord> recs) {
        mb_raster_render(Tm3dTest::r, s.view(), res->out(), 0);  // Gorin summary, no entries
        res->record_count = 0;
        for (const MbPolyRecord& q : recs) {
            res->records[res->record_count] = q;
            res->order[res->record_count] = (uint32_t)res->record_count;
            res->record_count++;
        }
    }
};

// Works on one channel at a time: 255 becomes 255 * 63 >> 6 = 251, so even the brightest shade
// loses a little.
uint32_t shaded(uint32_t rgb) {  // shade 64 is clamped to 63
    uint32_t r = ((rgb >> 16) & 0xFF) * 63 >> 6, g = ((rgb >> 8) & 0xFF) * 63 >> 6, b = (rgb & 0xFF) * 63 >> 6;
    return r << 16 | g << 8 | b;
}

TEST_F(MbFill, PixelCentreRuleAndCollinearTriangles) {
    FillScene f;
    f.s.reg(8, 0x11);  // background red 0x11
    MbPolyRecord line = rect(0, 0, 0, 0, 1, 2.5f, 1.5f);
    const float pts[3][2] = {{100, 100}, {200, 200}, {300, 300}};
    // The corners of the rectangle are replaced by three points on one diagonal. The triangle has
    // no area and must leave no pixel, not even on the line itself.
    for (int k = 0; k < 3; k++) line.verts[k][0] = pts[k][0], line.verts[k][1] = pts[k][1];
    line.nverts = 3;
    // The edges run exactly through pixel centres. Pixel 10 has its centre at 10.5 on the left and
    // top edges and is drawn; pixel 20 has its centre on the right and bottom edges and is not.
    // Neighbours sharing an edge therefore neither overlap nor leave a gap.
    f.put(res, {rect(10.5f, 10.5f, 20.5f, 20.5f, 1, 2.5f, 1.5f), line});
    compose(f.s);
    const uint32_t bg = 0x110000, ink = shaded(tm_pal(18));
    struct P {
        int x, y;
        bool drawn;
    } pts2[] = {{10, 10, true}, {19, 19, true}, {10, 19, true}, {20, 15, false}, {15, 20, false},
                {9, 15, false}, {15, 9, false}, {150, 150, false}, {200, 200, false}};
    for (const P& p : pts2) EXPECT_EQ(px(p.x, p.y), p.drawn ? ink : bg) << p.x << "," << p.y;
}

TEST_F(MbFill, ViewportPlacesRecordCoordinates) {
    FillScene f;
    MbPolyRecord q = rect(0, 0, 10, 10, 1, 2.5f, 1.5f);
    // The viewport centre is laid on the screen centre: x starts at 320 - 100 = 220 and y at 240 -
    // 50 = 190. The x offset is added, giving 230, but the y offset is subtracted, so -5 gives
    // 195.
    q.vp_x = 100;
    q.vp_y = 50;
    q.off_x = 10;
    q.off_y = -5;
    MbPolyRecord clipped = rect(150, 0, 260, 10, 1, 2.5f, 1.5f);  // beyond 2 * vp_x = 200
    clipped.vp_x = 100;
    clipped.vp_y = 50;
    f.put(res, {q, clipped});
    compose(f.s);
    const uint32_t ink = shaded(tm_pal(18));
    EXPECT_EQ(px(230, 195), ink);
    EXPECT_EQ(px(239, 204), ink);
    EXPECT_EQ(px(240, 195), 0u);
    EXPECT_EQ(px(229, 195), 0u);
    EXPECT_EQ(px(220 + 199, 190), ink);  // column 199 of the second: X = c + 220
    EXPECT_EQ(px(220 + 200, 190), 0u);
}

// The tile map is looked up with u / 16. At u 21 entry 1 leads to tile 2, where x 5 and y 3 give
// the byte 0x53: the high nibble is 5, the low one 3. At u 53 entry 3 leads to tile 1 with its
// rows flipped, so row 0 reads row 15 and gives 5 + 16 * 15.
TEST_F(MbFill, TexelModesPickTheirBitsAndPalette) {
    struct Case {
        int cmode;
        float u, v;
        int index;  // palette index of the texel, bank 0x200
    } cases[] = {
        {0, 5.5f, 3.5f, 0x200 + 5 + 48},       // 8-bit tile: x + 16 y
        {2, 21.5f, 3.5f, 0x200 + 224 + 5},     // 4-bit tile (x << 4 | y): high nibble
        {3, 21.5f, 3.5f, 0x200 + 224 + 3},     // low nibble
        {10, 21.5f, 3.5f, 0x200 + 240 + 5},    // palette offset 16
        {4, 37.5f, 0.5f, 0x200 + 236 + (tm_3d_texel(3, 5, 0) >> 6)},  // 2-bit: top bits first
        {5, 37.5f, 0.5f, 0x200 + 236 + ((tm_3d_texel(3, 5, 0) >> 4) & 3)},
        {7, 37.5f, 0.5f, 0x200 + 236 + (tm_3d_texel(3, 5, 0) & 3)},
        {0, 53.5f, 0.5f, 0x200 + 5 + 16 * 15}, // tile entry 3: tile 1 with its rows flipped
    };
    for (const Case& c : cases) {
        FillScene f;
        MbPolyRecord q = rect(0, 0, 8, 8, 1, c.u, c.v);
        q.cmode = c.cmode;
        q.colour = 0x200;
        f.put(res, {q});
        compose(f.s);
        EXPECT_EQ(px(3, 3), shaded(tm_pal(c.index))) << "cmode " << c.cmode << " u " << c.u;
    }
}

TEST_F(MbFill, AlphaPenInAnOpaqueRecordAndBlend) {
    FillScene f;
    f.s.reg(8, 0xFF);  // background red 255
    f.s.reg(17, 0x7F);  // alpha 127
    f.s.reg(16, 18);    // alpha pen: texel 18 of the 8-bit tile
    MbPolyRecord pen = rect(0, 0, 8, 8, 1, 2.5f, 1.5f), other = rect(10, 0, 18, 8, 1, 3.5f, 1.5f);
    MbPolyRecord blended = rect(20, 0, 28, 8, 1, 3.5f, 1.5f);
    pen.translucent = other.translucent = blended.translucent = 0;
    blended.blend = 1;
    f.put(res, {pen, other, blended});
    compose(f.s);
    // Alpha 127 counts as 127 + 1 = 128 parts of 256 for the new colour and leaves 128 for the old
    // one. The blend flag instead takes the plain average. Both work on the shaded colour, one
    // channel at a time.
    auto mix = [](uint32_t c, uint32_t o, bool alpha) {
        uint32_t out = 0;
        for (int sh = 16; sh >= 0; sh -= 8) {
            uint32_t a = (c >> sh) & 0xFF, b = (o >> sh) & 0xFF;
            out |= (alpha ? (a * 128 + 128 * b) >> 8 : (a + b) >> 1) << sh;
        }
        return out;
    };
    // The record is opaque, yet its texel is the alpha pen and so mixes with the background. The
    // next one uses texel 19, which is not the pen, and covers it fully.
    EXPECT_EQ(px(3, 3), mix(shaded(tm_pal(18)), 0xFF0000, true));
    EXPECT_EQ(px(13, 3), shaded(tm_pal(19)));
    EXPECT_EQ(px(23, 3), mix(shaded(tm_pal(19)), 0xFF0000, false));
}

TEST_F(MbFill, DepthTestHidesOnlyWithinABand) {
    struct Case {
        const char* name;
        int depth;
        uint32_t far_band;
        bool far_shows;
    } cases[] = {{"same band", 1, 0, false}, {"other band", 1, 1, true}, {"depth off", 0, 0, true}};
    for (const Case& c : cases) {
        // A setting of the whole process, not of the scene, so it is put back to 1 after the loop.
        mb_depth_set(c.depth);
        FillScene f;
        // Drawn near first (its key says farther), then a far one of another entry.
        MbPolyRecord near_q = rect(0, 0, 16, 16, 1.0f, 2.5f, 1.5f, 0);
        MbPolyRecord far_q = rect(8, 8, 24, 24, 0.5f, 3.5f, 1.5f, 1);
        // The band sits above bit 20 of the key. Moving the second quad to another band lets it
        // draw over the nearer one, although its q of 0.5 against 1.0 says it is farther away.
        far_q.zkey = c.far_band << 21;
        f.put(res, {near_q, far_q});
        compose(f.s);
        EXPECT_EQ(px(12, 12), shaded(tm_pal(c.far_shows ? 19 : 18))) << c.name;
        // Here the quads do not overlap, so the later one shows in each case. This proves that it
        // was drawn at all and that the overlap was decided by the depth test.
        EXPECT_EQ(px(20, 20), shaded(tm_pal(19))) << c.name;
    }
    mb_depth_set(1);
    // Within the tolerance (2 %) the later one still draws.
    FillScene f;
    // A q of 0.99 against 1.0 is 1 percent farther, inside the tolerance, so the later quad wins.
    f.put(res, {rect(0, 0, 16, 16, 1.0f, 2.5f, 1.5f, 0), rect(0, 0, 16, 16, 0.99f, 3.5f, 1.5f, 1)});
    compose(f.s);
    EXPECT_EQ(px(5, 5), shaded(tm_pal(19)));
}

TEST_F(MbFill, StencilBitsPassPixels) {
    FillScene f;
    // Words of texel row 1: bit 15 - (u & 15) of word (v << 6 | u >> 4).
    f.s.ram3d[2 * 64] = 0x80;  // u 0 of row 1 only
    MbPolyRecord on = rect(0, 0, 4, 4, 1, 0.5f, 1.5f), off = rect(10, 0, 14, 4, 1, 1.5f, 1.5f);
    on.stencil = off.stencil = 1;
    f.put(res, {on, off});
    compose(f.s);
    EXPECT_EQ(px(1, 1), shaded(tm_pal(16)));
    EXPECT_EQ(px(11, 1), 0u);
}

// The four-pixel spans against the scalar ones: random triangles in every texel mode,
// with depth on and off, partly off screen, with q crossing zero and texture values
// that saturate; picture and layer map must be the same bit for bit.
TEST_F(MbFill, FourPixelSpansMatchTheScalarOnes) {
    uint32_t seed = 12345;
    // The fixed seed gives the same triangles on every run, so a failure can be repeated. The
    // unsigned product wraps by definition, and the shift drops the low bits, which repeat soonest
    // in such a generator.
    auto rnd = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    auto uni = [&](float lo, float hi) { return lo + (hi - lo) * (float)(rnd() & 0xFFFF) / 65535.0f; };
    const int cmodes[] = {0, 2, 3, 4, 5, 6, 7, 10, 12};
    std::vector<MbPolyRecord> recs;
    for (int i = 0; i < 150; i++) {
        MbPolyRecord q{};
        q.nverts = 3 + (int)(rnd() % 2);
        q.vp_x = i % 5 ? 320 : 200 + (int16_t)(rnd() % 120);
        q.vp_y = i % 7 ? 240 : 150 + (int16_t)(rnd() % 90);
        q.off_x = i % 3 ? 0 : (int16_t)(rnd() % 80) - 40;
        q.off_y = i % 3 ? 0 : (int16_t)(rnd() % 60) - 30;
        q.cmode = cmodes[rnd() % 9];
        q.colour = (int32_t)(rnd() & 0x7E00);
        q.translucent = 1;
        q.layer = 2;
        q.entry = (int32_t)(rnd() % 8);
        q.zkey = (rnd() % 2) << 21;
        q.tbase = (int32_t)(rnd() % 64);
        const float scale = i % 10 == 0 ? 1e9f : i % 10 == 1 ? 3e38f : 300.0f;
        for (int k = 0; k < q.nverts; k++) {
            float* v = q.verts[k];
            v[0] = uni(-80, 720), v[1] = uni(-60, 540);
            // In one record out of four q may be negative at a corner. It must be set before the
            // lines below, which multiply the texture values and the shade by it.
            v[2] = i % 4 == 0 ? uni(-0.2f, 1.0f) : uni(0.01f, 1.0f);
            v[3] = uni(-scale, scale) * v[2], v[4] = uni(-scale, scale) * v[2];
            v[5] = uni(-20, 90) * v[2];
        }
        recs.push_back(q);
    }
    for (int depth = 0; depth < 2; depth++) {
        mb_depth_set(depth);
        std::vector<uint32_t> want;
        std::vector<uint8_t> want_map;
        // The scalar pass goes first because its result is the reference for the second. Both draw
        // the same list, made once above, so a difference can come only from the span code.
        for (int scalar = 1; scalar >= 0; scalar--) {
            mb_trifill_scalar_for_test(scalar);
            Tm3dScene s;
            mb_raster_render(r, s.view(), res->out(), 0);
            res->record_count = 0;
            for (const MbPolyRecord& q : recs) {
                res->records[res->record_count] = q;
                res->order[res->record_count] = (uint32_t)res->record_count;
                res->record_count++;
            }
            compose(s);
            if (scalar) {
                want = *pic;
                want_map.assign(r->layer_map, r->layer_map + MB_PIXELS);
                // Two blank pictures would also be equal. At least a third of the pixels must
                // carry the records' layer number, 2, for the comparison to mean something.
                EXPECT_GT(std::count(want_map.begin(), want_map.end(), 2), MB_PIXELS / 3);
                continue;
            }
            size_t differ = 0;
            // The picture alone could hide a difference between two paths that end in the same
            // colour, so the layer map counts as well. Summing first gives one message instead of
            // one per pixel.
            for (int i = 0; i < MB_PIXELS; i++) differ += (*pic)[i] != want[i] || r->layer_map[i] != want_map[i];
            EXPECT_EQ(differ, 0u) << "depth " << depth;
        }
    }
    // Both switches outlive the test, so the four-pixel spans and the depth test are turned on
    // again for whatever runs next.
    mb_trifill_scalar_for_test(0);
    mb_depth_set(1);
}

}  // namespace
