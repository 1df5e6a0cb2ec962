// The older-board test game's DSP side in-process: its master 68K writes the list and the
// point RAM, its DSP programs hand quads to the sink every frame, and the fast-forward
// changes nothing of what they produce.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/older/frame_scheduler.h"
#include "boards/older/older_board.h"
#include "boards/older/twin_m68k.h"
#include "games/testgame_older/testgame_older_roms.h"
#include "tests/older/wide_sky_fixture.h"
#include "translated/testgame_older/testgame_older_dsp.h"

extern const M68kDispatchTable to_master_table;
extern const M68kDispatchTable to_slave_table;

namespace {

struct Frame {
    std::vector<ObPolyQuad> quads;
};
std::vector<Frame> g_frames;
std::vector<ObPolyQuad> g_building;
void on_quad(const ObPolyQuad* q) { g_building.push_back(*q); }
void on_frame_end() {
    g_frames.push_back(Frame{g_building});
    g_building.clear();
}

bool same(const ObPolyQuad& a, const ObPolyQuad& b) {
    return !std::memcmp(a.x, b.x, sizeof a.x) && !std::memcmp(a.y, b.y, sizeof a.y) &&
           !std::memcmp(a.z, b.z, sizeof a.z) && a.attr == b.attr;
}

struct RunResult {
    std::vector<uint16_t> ram;
    std::vector<Frame> frames;
};

// The board from start-up, frames not yet run; before_frames may set guest memory.
void start_board(bool fast) {
    if (fast) unsetenv("ORVDSP_NOFF");
    else setenv("ORVDSP_NOFF", "1", 1);
    std::memset(&ob_board, 0, sizeof ob_board);
    ob_sched = ObScheduler{200, 19000, {0, 0}, {0, 0}, 0, 0.0, 0.0, 0, false};
    g_frames.clear();
    g_building.clear();
    ob_board_set_prefix("TO");
    ob_m68k_init(&to_master_table, &to_slave_table, "to");
    ob_board_set_polygon_sinks(on_quad, on_frame_end);
    const std::string roms = std::string(ENG_TO_DIR) + "/extracted";
    EXPECT_TRUE(ob_board_init(roms.c_str(), kToRomTable.files));
    g_frames.clear();  // the start-up and reset flushes
    unsetenv("ORVDSP_NOFF");
}

RunResult run_frames(bool fast, int n) {
    start_board(fast);
    for (int i = 0; i < n; i++) ob_board_frame();
    ob_board_set_polygon_sinks(nullptr, nullptr);
    return RunResult{std::vector<uint16_t>(ob_dsp.dsp_ram, ob_dsp.dsp_ram + kObDspRamWords), g_frames};
}

TEST(TestgameOlderDsp, QuadsEveryFrameAndTheSameWithoutFastForward) {
    const RunResult fast = run_frames(true, 60);
    EXPECT_FALSE(ob_sched.dsps_stopped) << (ob_dsp_error() ? ob_dsp_error() : "");
    ASSERT_GE(fast.frames.size(), 55u);
    for (size_t f = 1; f < fast.frames.size(); f++) ASSERT_EQ(fast.frames[f].quads.size(), kToQuadsPerFrame) << f;
    const std::vector<ObPolyQuad>& q = fast.frames.back().quads;
    EXPECT_EQ(q[0].attr, 0x8107);  // the master's direct quad
    EXPECT_EQ(q[0].x[0], -16);
    EXPECT_EQ(q[1].attr, 0x8203);  // the slave's, from the list's data packet
    EXPECT_EQ(q[1].x[0], -256);
    EXPECT_EQ(q[2].attr, 0x0011);  // object 0x10's records on its packet's vertices
    EXPECT_EQ(q[2].x[0], -64);
    EXPECT_EQ(q[2].z[3], 0x300);
    EXPECT_EQ(q[3].attr, 0x0222);
    EXPECT_EQ(q[3].x[0], -64);
    EXPECT_EQ(q[3].y[0], 64);
    // Point ROM entry 0x80005: the second half's three files, high byte once, then 0x8000.
    const uint32_t e = 5;
    EXPECT_EQ(fast.ram[kToDspPromWord], (uint16_t)(to_point_pattern(4, e) << 8 | to_point_pattern(5, e)));
    EXPECT_EQ(fast.ram[kToDspPromWord + 1], to_point_pattern(3, e));
    EXPECT_EQ(fast.ram[kToDspPromWord + 2], 0x8000);
    EXPECT_GE(fast.ram[kToDspFrames], 55);

    const RunResult slow = run_frames(false, 60);
    EXPECT_EQ(slow.ram, fast.ram);
    ASSERT_EQ(slow.frames.size(), fast.frames.size());
    for (size_t f = 0; f < fast.frames.size(); f++) {
        ASSERT_EQ(slow.frames[f].quads.size(), fast.frames[f].quads.size()) << f;
        for (size_t i = 0; i < fast.frames[f].quads.size(); i++)
            EXPECT_TRUE(same(slow.frames[f].quads[i], fast.frames[f].quads[i])) << f << " " << i;
    }
}

// The master's translated compare takes the widened immediate, and its native call at
// 0xBB5C appends the outer columns before the list terminator.
TEST(TestgameOlderDsp, TheMastersCullCompareAndSkyListWiden) {
    for (int32_t columns : {0, 48}) {
        start_board(true);
        ob_dsp_set_wide_columns(columns);
        sky_layout([](uint32_t a, int size, uint32_t v) { ob_board_write_sized(0, a, size, v); });
        const uint32_t regs[5] = {kSkyOut, kSkyA3, kSkyD2, kSkyD3, kSkyD4};
        for (int i = 0; i < 5; i++) ob_board_write_sized(0, kToSkyRegs + 4 * (uint32_t)i, 4, regs[i]);
        ob_board_write_sized(0, kToCullAngle, 2, 0x2600);
        ob_board_frame();
        ob_board_frame();
        const uint32_t end = ob_board_read_sized(0, kToSkyListEnd, 4);
        if (columns == 0) {
            EXPECT_EQ(ob_board_read_sized(0, kToCullVisible, 1), 0u);  // 0x2600 is past 0x2500
            EXPECT_EQ(end, kSkyOut);
        } else {
            EXPECT_EQ(ob_board_read_sized(0, kToCullVisible, 1), 0xFFu);  // within 0x2886
            ASSERT_EQ(end, kSkyOut + 24);
            for (int i = 0; i < 12; i++) EXPECT_EQ(ob_board_read_sized(0, kSkyOut + 2 * (uint32_t)i, 2), kSkyWant[i]);
        }
        EXPECT_EQ(ob_board_read_sized(0, end, 2), 0xFFFFu);  // the guest's terminator after them
    }
    ob_dsp_set_wide_columns(0);
}

}  // namespace
