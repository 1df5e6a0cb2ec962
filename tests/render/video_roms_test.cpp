// Video ROMs from generated ROM folders: lanes, map and attributes, map preparation,
// gamma tables, the read messages and the point-memory hook-up.
#include <cstring>
#include <functional>

#include "render/video_roms.h"
#include "sound/dsp_board.h"
#include "tests/render/render_fixture.h"

namespace {

// Runs fn with stdout captured, returns the printed text and stores fn's own result through
// result. GoogleTest allows one stdout capture at a time, so fn must not start another.
std::string capture(const std::function<bool()>& fn, bool* result) {
    testing::internal::CaptureStdout();
    *result = fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Builds a complete, loadable ROM folder for each test and points g_render_desc at it, so a test
// only has to damage or replace the one file it is about. Members are public because the case
// lambdas reach them through a VideoRoms reference.
class VideoRoms : public RenderTest {
public:
    std::string dir;
    // The null at index 3 is deliberate: no file is written for that lane, and the loader must
    // leave its tiles zero.
    const char* lanes[8] = {"t0.bin", "t1.bin", "t2.bin", nullptr, "t4.bin", "t5.bin", "t6.bin", "t7.bin"};
    void SetUp() override {
        RenderTest::SetUp();
        dir = make_temp_dir();
        // Each lane is filled with 0x10 plus its index, so a texel tells which lane it came from:
        // 0x14 can only be lane 4.
        for (int i = 0; i < 8; i++) {
            if (lanes[i]) {
                ASSERT_TRUE(write_bytes(dir + "/" + lanes[i], 2u << 20, (uint8_t)(0x10 + i)));
            }
        }
        ASSERT_TRUE(write_bytes(dir + "/map.bin", 2u << 20));
        ASSERT_TRUE(write_bytes(dir + "/attr.bin", 512u << 10));
        for (int c = 0; c < 3; c++) {
            std::vector<uint8_t> g(256);
            // Table c holds 255 - i + c modulo 256, so the three tables differ at every index and
            // a mix-up shows. Table 2 starts 1, 0, 255.
            for (int i = 0; i < 256; i++) g[i] = (uint8_t)(255 - i + c);
            ASSERT_TRUE(scene_kit::write_file(dir + "/gam" + std::to_string(c) + ".bin", g));
        }
        for (int i = 0; i < 8; i++) g_render_desc.cg_roms[i] = lanes[i];
        g_render_desc.ccr_rom_low = "map.bin";
        g_render_desc.ccr_rom_high = "attr.bin";
        g_render_desc.gamma_roms[0] = "gam0.bin";
        g_render_desc.gamma_roms[1] = "gam1.bin";
        g_render_desc.gamma_roms[2] = "gam2.bin";
        const char* planes[3] = {"p0.bin", "p1.bin", "p2.bin"};
        // Only word 7 is nonzero. Being negative, it also proves that the sign survives the split
        // into three byte planes and the read back.
        std::vector<int32_t> words(16, 0);
        words[7] = -2;
        ASSERT_TRUE(scene_kit::write_point_rom_planes(dir, words, planes));
        // The descriptor keeps bare pointers. They stay valid after SetUp returns because the
        // names are string literals; only the array holding them is local.
        g_render_desc.point_roms[0] = planes[0];
        g_render_desc.point_roms[4] = planes[1];
        g_render_desc.point_roms[8] = planes[2];
        g_render_desc.point_rom_banks = 1;
    }
    void TearDown() override { remove_dir(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
    // A map entry (low byte first) and its attribute nibble.
    void map_entry(std::vector<uint8_t>& map, std::vector<uint8_t>& attr, uint32_t j, uint16_t e, uint8_t nib) {
        map[2 * j] = (uint8_t)e;
        map[2 * j + 1] = (uint8_t)(e >> 8);
        // Two entries share an attribute byte, the even one in the high nibble. Entry 2 with
        // nibble 2 and entry 3 with nibble 4 make attr[1] 0x24. The other half is kept, so the
        // order of calls doesn't matter; nib must fit in four bits.
        uint8_t& a = attr[j >> 1];
        a = (j & 1) ? (uint8_t)((a & 0xF0) | nib) : (uint8_t)((a & 0x0F) | nib << 4);
    }
};

TEST_F(VideoRoms, LoadsEverythingAndHooksUpThePointRom) {
    // The point ROM goes first, since the video load reports failure without one.
    ASSERT_TRUE(dsp_load_point_roms(dir.c_str()));
    bool ok = false;
    std::string out = capture([&] { return render_load_video_roms(dir.c_str()); }, &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_TRUE(render_video_roms_loaded());
    EXPECT_EQ(atlas_opaque, 1);
    const uint8_t* tex = render_texture_memory();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex[0], 0x10);
    // Byte 5 of lane 2: lanes lie end to end, 2 MB or 8192 tiles of 256 bytes apiece.
    EXPECT_EQ(tex[(size_t)2 * (2u << 20) + 5], 0x12);
    // Lane 3 without a name: tiles 24576..32767 are zero.
    for (size_t t = 24576; t < 32768; t += 1000) EXPECT_EQ(tex[t * 256 + 17], 0) << t;
    // Tile 32768 is 4 * 8192, the first of lane 4, so the unnamed lane still takes up its space.
    EXPECT_EQ(tex[(size_t)32768 * 256], 0x14);
    EXPECT_EQ(render_gamma(0)[0], 255);
    EXPECT_EQ(render_gamma(2)[1], 0);  // 255 - 1 + 2 wraps to 0
    EXPECT_EQ(render_gamma(3), nullptr);
    EXPECT_EQ(render_point_read(7), -2);
    EXPECT_EQ(render_point_read(3), 0);
    // Beyond the ROM: the DSP's point RAM reader (no DSP context here: -1).
    EXPECT_EQ(render_point_read(0xF00000), -1);
}

TEST_F(VideoRoms, ReadFailuresAndTheirLines) {
    struct Case {
        const char* name;
        std::function<void(VideoRoms&)> change;
        std::string line;  // "%s" stands for the folder
    };
    // Lanes, map and attributes tell a missing file from a short one and give the sizes; a gamma
    // table prints the same line for both.
    const Case cases[] = {
        {"map ROM of 600 KB", [](VideoRoms& t) { write_bytes(t.path("map.bin"), 614400); },
         "  Short read: %s/map.bin (614400/2097152)\n"},
        {"empty map ROM", [](VideoRoms& t) { write_bytes(t.path("map.bin"), 0); },
         "  Short read: %s/map.bin (0/2097152)\n"},
        {"missing lane", [](VideoRoms& t) { remove(t.path("t5.bin").c_str()); }, "  Cannot open: %s/t5.bin\n"},
        {"short lane", [](VideoRoms& t) { write_bytes(t.path("t1.bin"), 1000); },
         "  Short read: %s/t1.bin (1000/2097152)\n"},
        {"short attribute ROM", [](VideoRoms& t) { write_bytes(t.path("attr.bin"), 4096); },
         "  Short read: %s/attr.bin (4096/524288)\n"},
        {"missing blue gamma", [](VideoRoms& t) { remove(t.path("gam2.bin").c_str()); }, "[GL] no %s/gam2.bin\n"},
        {"short red gamma", [](VideoRoms& t) { write_bytes(t.path("gam0.bin"), 255); }, "[GL] no %s/gam0.bin\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts over with a fresh folder, so the damage done by the previous case can't cause
        // this one's failure.
        remove_dir(dir);
        SetUp();
        // With the point ROM in place, the changed file is the only reason left for the load to
        // fail.
        ASSERT_TRUE(dsp_load_point_roms(dir.c_str()));
        c.change(*this);
        bool ok = true;
        std::string out = capture([&] { return render_load_video_roms(dir.c_str()); }, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(render_video_roms_loaded());
        std::string want = c.line;
        want.replace(want.find("%s"), 2, dir);
        // Compares the whole output, so a second message after the first failure would also break
        // the test.
        EXPECT_EQ(out, want);
    }
}

// A map of exactly half the full size is accepted, unlike the 600 KB one above. The checks sit on
// both sides of the boundary, at bytes 1048575 and 1048576, and at the very end.
TEST_F(VideoRoms, MapOfOneMegabyteLeavesTheRestZero) {
    write_bytes(path("map.bin"), 1u << 20, 0x77);
    EXPECT_TRUE(render_load_texture_roms(dir.c_str(), lanes, "map.bin", "attr.bin"));
    const uint8_t* map = render_texture_map();
    EXPECT_EQ(map[(1u << 20) - 1], 0x77);
    EXPECT_EQ(map[1u << 20], 0);
    EXPECT_EQ(map[(2u << 20) - 1], 0);
}

TEST_F(VideoRoms, ReadRomWantsTheExactSize) {
    // Sized for the largest request below, 300 bytes.
    std::vector<uint8_t> buf(300);
    write_bytes(path("x.bin"), 256, 1);
    EXPECT_TRUE(render_read_rom(dir.c_str(), "x.bin", buf.data(), 256));
    bool ok = true;
    std::string out = capture([&] { return render_read_rom(dir.c_str(), "x.bin", buf.data(), 300); }, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "  Short read: " + path("x.bin") + " (256/300)\n");
    out = capture([&] { return render_read_rom(dir.c_str(), "x.bin", buf.data(), 100); }, &ok);
    EXPECT_FALSE(ok);  // longer than asked
}

TEST_F(VideoRoms, PreparedMapAndTexelLookup) {
    std::vector<uint8_t> map(2u << 20, 0), attr(512u << 10, 0), lane(2u << 20, 0);
    map_entry(map, attr, 0, 0x4123, 0);          // prepared: 0x8123 (outside: texel 0)
    map_entry(map, attr, 1, 0x4123, 1);          // bit 0 set: stays
    map_entry(map, attr, 2, 0x0002, 2);          // row flip
    map_entry(map, attr, 3, 0x0002, 4);          // column flip
    map_entry(map, attr, 4, 0x0002, 8);          // swap
    map_entry(map, attr, 5, 0x0002, 0xE);        // flips then swap
    // Every texel of tile 2 has its own value, so one lookup shows exactly which row and column
    // were read.
    for (int i = 0; i < 256; i++) lane[2 * 256 + i] = (uint8_t)i;  // tile 2: texel = row * 16 + col
    ASSERT_TRUE(scene_kit::write_file(path("map.bin"), map));
    ASSERT_TRUE(scene_kit::write_file(path("attr.bin"), attr));
    ASSERT_TRUE(scene_kit::write_file(path("t0.bin"), lane));
    ASSERT_TRUE(render_load_texture_roms(dir.c_str(), lanes, "map.bin", "attr.bin"));
    // Before preparation attribute bit 0 adds 0x10000: tile 0x14123 is outside.
    EXPECT_FALSE(render_texmap_prepared());
    struct Case {
        int entry, u, v;
        uint8_t texel;
    };
    // All cases read column 3, row 1 of their entry; without flip or swap that would be 1 * 16 + 3
    // = 19, which none of them expects.
    const Case cases[] = {
        {2, 3, 1, (uint8_t)(14 * 16 + 3)},  // row 1 flipped to 14
        {3, 3, 1, (uint8_t)(1 * 16 + 12)},  // column 3 flipped to 12
        {4, 3, 1, (uint8_t)(3 * 16 + 1)},   // row and column swap
        {5, 3, 1, (uint8_t)(12 * 16 + 14)}, // row 14, column 12, then swapped
    };
    // Entries are 16 texels wide, so entry 5 with u = 3 is looked up at 83. These lookups must
    // come before the preparation, which rewrites the entries.
    for (const Case& c : cases) EXPECT_EQ(render_texel(0, c.entry * 16 + c.u, c.v), c.texel) << c.entry;
    EXPECT_EQ(render_texel(0, 16, 0), 0);  // entry 1 reads tile 0x14123: outside
    // Rewrites the map in place: entries with attribute bit 0 clear change (0x0002 becomes
    // 0x8002), while entry 1 with the bit set keeps 0x4123.
    render_texmap_prepare();
    EXPECT_TRUE(render_texmap_prepared());
    const uint8_t* m = render_texture_map();
    EXPECT_EQ(m[0] | m[1] << 8, 0x8123);
    EXPECT_EQ(m[2] | m[3] << 8, 0x4123);
    EXPECT_EQ(m[4] | m[5] << 8, 0x8002);
    // The same coordinates gave 0 before. Tile 0x4123 is 16675, within lane 2's range of 16384 to
    // 24575, hence the fill value 0x12.
    EXPECT_EQ(render_texel(0, 16, 0), 0x12);  // now tile 0x4123, inside lane 2
}

TEST_F(VideoRoms, NoPointRomMeansNotLoaded) {
    g_render_desc.point_rom_banks = 0;
    dsp_load_point_roms(dir.c_str());  // fails, keeps any earlier ROM
    // CTest runs each case in a process of its own; a whole-binary run may have one left.
    if (dsp_point_rom_size() != 0) GTEST_SKIP() << "an earlier case's point ROM is still loaded";
    bool ok = true;
    // The printed text is dropped; only the result matters here.
    capture([&] { return render_load_video_roms(dir.c_str()); }, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(render_video_roms_loaded());
    // With no ROMs loaded, a scene walk must leave the frame count at zero.
    render_scene_walk(1);
    EXPECT_EQ(render_scene_state()->frame, 0u);
}

}  // namespace
