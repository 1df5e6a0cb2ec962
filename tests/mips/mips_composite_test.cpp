// Composition of the software picture (golden scenes, kept as gzip-compressed PPMs and
// compared byte for byte) and the in-betweens of motion smoothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/golden_image.h"
#include "tests/mips/mips_3d_fixture.h"
#include "tests/mips/mips_3d_scenes.h"

namespace {

// Drives the renderer through the Tm3dTest fixture and checks what comes out. For a still picture,
// render() fills res and compose() turns it into the 640x480 pixels of *pic, so a scene must be
// rendered before it is composed. The golden test then serialises those pixels and compares them
// with a stored file. The MbMid tests instead give mb_midframe two frames and a time between them,
// and read the blended entries back from slot.
std::string ppm(const std::vector<uint32_t>& pic) {
    std::string out = "P6\n640 480\n255\n";
    for (uint32_t p : pic) {
        out += (char)(p >> 16);
        out += (char)(p >> 8);
        out += (char)p;
    }
    return out;
}

using MbGolden = Tm3dTest;
// Unit of the scene coordinates here, equal to the 0x4000 that stands for 1.0 in an entry's
// matrix.
const int32_t ONE = 16384;

// In update mode the picture is written and nothing is compared, so such a run proves nothing
// about the image. An ASSERT here leaves only this helper, so Scenes goes on to its next scene.
void check_golden(const std::vector<uint32_t>& pic, const char* name) {
    std::string path = std::string(MB_GOLDEN_DIR) + "/" + name + ".ppm.gz";
    std::string got = ppm(pic);
    if (golden_update_wanted()) {
        ASSERT_TRUE(write_gz(path, got)) << path;
        return;
    }
    std::string want = read_gz(path);
    ASSERT_FALSE(want.empty()) << "no golden " << path << " (ENG_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(golden_diff(got, path, 0), 0u) << name;
    EXPECT_TRUE(got == want) << name;
}

TEST_F(MbGolden, Scenes) {
    for (const TmGoldenScene& sc : tm_golden_scenes()) {
        Tm3dScene s;
        sc.make(s);
        render(s);
        // The hook may alter the render results, so it has to run between render() and compose().
        if (sc.after_render) sc.after_render(res);
        EXPECT_GT(res->record_count, 0) << sc.name;
        compose(s);
        check_golden(*pic, sc.name);
    }
    // Depth is global state: leave it on for the tests that follow.
    mb_depth_set(1);
}

TEST_F(MbGolden, DepthOffDrawsStrictlyInOrderAndGammaApplies) {
    mb_depth_set(0);
    Tm3dScene s;
    // The polygon at depth 3 goes first and the one at depth 5 second. With depth off the far one
    // therefore covers the near one, and with depth on the near one wins, so the shared pixel must
    // differ.
    s.entries.push_back(tm_poly_entry({{-ONE, -ONE, 3 * ONE}, {ONE, -ONE, 3 * ONE}, {ONE, ONE, 3 * ONE}}, 0xFFFF,
                                      0x0100));
    s.entries.push_back(tm_poly_entry({{-ONE, -ONE, 5 * ONE}, {ONE, -ONE, 5 * ONE}, {ONE, ONE, 5 * ONE}}, 0, 0x0200));
    render(s);
    ASSERT_EQ(res->record_count, 2);
    ASSERT_EQ(res->order[0], 0u);  // the near one is keyed farther
    compose(s);
    std::vector<uint32_t> plain = *pic;
    // (340, 250) lies in both: the one drawn last wins.
    mb_depth_set(1);
    compose(s);
    EXPECT_NE(plain[250 * 640 + 340], (*pic)[250 * 640 + 340]);
    // An inverted table turns a channel v into 255 - v, which is v ^ 0xFF: 0x10 becomes 0xEF. Over
    // three channels that is p ^ 0xFFFFFF.
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) s.gamma[c][i] = (uint8_t)(255 - i);
    mb_depth_set(0);
    compose(s);
    uint32_t p = plain[250 * 640 + 340];
    EXPECT_EQ((*pic)[250 * 640 + 340], p ^ 0xFFFFFF);
    mb_depth_set(1);
}

// ---- In-betweens ----

struct MbMid : Tm3dTest {
    // Null until mb_midframe fills it in through its address; later calls in a test pass the same
    // slot again, and TearDown frees it.
    MbMidframe* slot = nullptr;
    void TearDown() override { free(slot); }
    int mid(Tm3dScene& prev, Tm3dScene& cur, double t, int index = 0) {
        MbFrameInput p = prev.view(), c = cur.view();
        return mb_midframe(r, &slot, p, c, t, index);
    }
};

// Overwrites the upper left 2x2 of the matrix and leaves the other elements alone. For 30 degrees
// the cosine becomes 14189 and the sine 8192.
void rotate_z(MbRenderEntry* e, double deg) {
    double a = deg * M_PI / 180;
    int16_t c = (int16_t)std::lround(0x4000 * std::cos(a)), s = (int16_t)std::lround(0x4000 * std::sin(a));
    e->matrix[0] = c, e->matrix[1] = (int16_t)-s, e->matrix[3] = s, e->matrix[4] = c;
}

TEST_F(MbMid, TurnsBeyondFortyDegreesAreNotInterpolated) {
    for (double deg : {30.0, 39.0, 41.0, 50.0}) {
        Tm3dScene prev, cur;
        prev.entries.push_back(tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 * ONE));
        MbRenderEntry e = prev.entries[0];
        rotate_z(&e, deg);
        cur.entries.push_back(e);
        ASSERT_EQ(mid(prev, cur, 0.5), 1);
        const MbRenderEntry& m = slot->entries[0];
        if (deg < 40) {
            // Halfway to 30 degrees is a true 15 degree turn, sine 4240, and not the average of
            // the two matrices, which would give 4096.
            EXPECT_EQ(m.matrix[3], (int16_t)std::lround(0x4000 * std::sin(deg / 2 * M_PI / 180))) << deg;
        } else {
            EXPECT_EQ(m.matrix[3], e.matrix[3]) << deg;  // cosine below 0.766 (40.0 degrees: 0.76604)
        }
        EXPECT_GT(slot->results.record_count, 0);
    }
}

TEST_F(MbMid, MovesAreInterpolatedUnlessTheyJump) {
    struct Case {
        int32_t dy;
        int32_t want_y;
    } cases[] = {{100, 50}, {500, 500}, {60, 30}};
    // A move of 100 is halved to 50 while one of 500 counts as a jump and shows the current
    // position. Scale and morph are checked for the blended cases.
    for (const Case& c : cases) {
        Tm3dScene prev, cur;
        MbRenderEntry e = tm_model_entry(TM_MODEL_QUAD, 1000, 0, 0);
        e.scale = 1;
        e.morph = 100;
        prev.entries.push_back(e);
        e.vector[1] = c.dy;
        e.scale = 2;
        e.morph = 201;
        cur.entries.push_back(e);
        ASSERT_EQ(mid(prev, cur, 0.5), 1);
        const MbRenderEntry& m = slot->entries[0];
        EXPECT_EQ(m.vector[1], c.want_y) << c.dy;
        EXPECT_EQ(m.vector[0], 1000);
        if (c.want_y != c.dy) {
            EXPECT_FLOAT_EQ(m.scale, 1.5f);
            EXPECT_EQ(m.morph, 151);  // 150.5 rounds away from zero
        }
    }
}

TEST_F(MbMid, FewerThanHalfMatchedKeepsTheCurrentFrame) {
    Tm3dScene prev, cur;
    MbRenderEntry a = tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 * ONE);
    prev.entries.push_back(a);
    MbRenderEntry moved = a;
    moved.vector[0] = 40;
    cur.entries.push_back(moved);
    // These two models have no partner in prev, which leaves one match in three.
    for (int m : {TM_MODEL_TRI, TM_MODEL_LIT}) cur.entries.push_back(tm_model_entry(m, 0, 0, 4 * ONE));
    ASSERT_EQ(mid(prev, cur, 0.5), 1);
    EXPECT_EQ(slot->entries[0].vector[0], 40);  // 1 of 3 matched
    cur.entries.resize(2);
    prev.entries.push_back(cur.entries[1]);
    ASSERT_EQ(mid(prev, cur, 0.5), 1);
    EXPECT_EQ(slot->entries[0].vector[0], 20);  // 2 of 2
    // Polygon entries move too; a direct one keeps cur's words.
    Tm3dScene pp, pc;
    pp.entries.push_back(tm_poly_entry({{0, 0, ONE}, {ONE, 0, ONE}, {0, ONE, ONE}}));
    pc.entries.push_back(tm_poly_entry({{40, 0, ONE}, {ONE + 40, 0, ONE}, {40, ONE, ONE}}));
    // A quarter of the way along a move of 40 is 10, for each vertex checked.
    ASSERT_EQ(mid(pp, pc, 0.25), 1);
    EXPECT_EQ(slot->entries[0].pos_x[0], 10);
    EXPECT_EQ(slot->entries[0].pos_x[1], ONE + 10);
}

TEST_F(MbMid, MidshotsWritesOnlyFirstInBetweens) {
    std::string dir = std::string(::testing::TempDir()) + "mb3d_midshots_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0777);
    // The value is a directory and a frame interval. The switches are cached, so they must be read
    // again after the variable is set and after it is removed.
    setenv("TM_MIDSHOTS", (dir + ":60").c_str(), 1);
    reread_switches();
    Tm3dScene prev, cur;
    prev.entries.push_back(tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 * ONE));
    cur.entries = prev.entries;
    struct Shot {
        uint32_t frame;
        double t;
        int index;
        bool written;
    } shots[] = {{60, 0.5, 0, true}, {61, 0.5, 0, false}, {120, 1.0 / 3, 0, true}, {180, 2.0 / 3, 1, false}};
    for (const Shot& sh : shots) {
        cur.frame = sh.frame;
        ASSERT_EQ(mid(prev, cur, sh.t, sh.index), 1);
        char path[600];
        snprintf(path, sizeof path, "%s/m%05u.ppm", dir.c_str(), sh.frame);
        struct stat st;
        bool there = stat(path, &st) == 0;
        EXPECT_EQ(there, sh.written) << path;
        if (there) {
            EXPECT_EQ(st.st_size, 15 + 640 * 480 * 3);
            FILE* f = fopen(path, "rb");
            // Fifteen header bytes are read into sixteen zeroed ones, which leaves the terminator
            // EXPECT_STREQ needs.
            char head[16] = {};
            fread(head, 1, 15, f);
            fclose(f);
            EXPECT_STREQ(head, "P6\n640 480\n255\n");
            // rmdir below succeeds only on an empty directory.
            unlink(path);
        }
    }
    unsetenv("TM_MIDSHOTS");
    reread_switches();
    rmdir(dir.c_str());
}

}  // namespace
