// The frame hook: scripted inputs, recording and replay, dumps, shots and the gate's
// comparison, frame by frame on the real bus in a folder of each test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boards/mips/mb_backup.h"
#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_frame_hook.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "tests/mips/mips_board_fixture.h"

namespace fs = std::filesystem;

namespace {

const char* const kSwitches[] = {"TM_PRESS", "TM_AIM", "TM_ANALOG", "TM_REEL", "TM_TEXTDUMP", "TM_PCLOG",
                                 "TM_REPLAY", "TM_SHOTS", "TM_SHOTLIST", "TM_SHOT", "TM_GPU_GATE", "TM_BACKUP"};

class MbHook : public MbFolderFixture {
protected:
    // The environment is cleared before the resets, so a switch inherited from the shell cannot
    // reach a test. The inputs go back to their defaults as well, because mb_inputs is global and
    // keeps what an earlier test wrote.
    void SetUp() override {
        MbFolderFixture::SetUp();
        for (const char* s : kSwitches) unsetenv(s);
        mb_frame_hook_reset_for_test();
        mb_backup_reset_for_test();
        mb_h8_reset_for_test();
        mb_inputs = MbInputs{};
    }
    void TearDown() override {
        mb_frame_hook_reset_for_test();
        for (const char* s : kSwitches) unsetenv(s);
        MbFolderFixture::TearDown();
    }
    // Calls the hook for from to to, both included, and returns what it printed to stderr. Hook
    // state carries over between calls, so a test can step through one session in several pieces.
    std::string frames(uint32_t from, uint32_t to) {
        ::testing::internal::CaptureStderr();
        for (uint32_t f = from; f <= to; f++) mb_frame_hook(f);
        return ::testing::internal::GetCapturedStderr();
    }
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "no \"" << (part) << "\" in:\n" << (text)

TEST_F(MbHook, PressedSwitchesByFrame) {
    setenv("TM_PRESS", "20@100+2,1@101", 1);
    setenv("TM_ANALOG", "2:1234@101,9:1@101", 1);
    setenv("TM_AIM", "0.5:0.25@101,1:1@500", 1);
    setenv("TM_REEL", "3@100+2,-1@102", 1);
    // Masks are hexadecimal and "+2" is a length in frames: 20@100+2 holds 0x20 in frames 100 and
    // 101, and 1@101 adds its bit in 101 alone. That gives 0x21 in frame 101 and 0 again in 102.
    const uint16_t want[] = {0, 0x20, 0x21, 0};
    for (uint32_t f = 99; f <= 102; f++) {
        // Written anew before each frame, so the scripted 0x1234 has to show in frame 101 only and
        // the 7 must survive in the others.
        mb_inputs.analog[2] = 7;
        frames(f, f);
        EXPECT_EQ(mb_inputs.switches, want[f - 99]) << f;
        EXPECT_EQ(mb_inputs.analog[2], f == 101 ? 0x1234 : 7) << f;
    }
    // The fractions are scaled and offset, then truncated: 733 * 0.5 + 91 = 457.5 gives 457, and
    // 247 * 0.25 + 38 = 99.75 gives 99. The second aim entry waits for frame 500 and does not take
    // part.
    EXPECT_EQ(mb_inputs.gun_x, (uint16_t)(733 * 0.5f + 91));
    EXPECT_EQ(mb_inputs.gun_y, (uint16_t)(247 * 0.25f + 38));
    // 3 and 3, then 1: the reel's own direction, not the step's sign.
    EXPECT_EQ(mb_h8_board()->reel.position, 7);
}

TEST_F(MbHook, InputScriptsNeedPress) {
    setenv("TM_AIM", "0.5:0.5@0", 1);
    setenv("TM_ANALOG", "0:55@3", 1);
    setenv("TM_REEL", "4@0+10", 1);
    mb_inputs.switches = 0x40;
    frames(0, 5);
    // With TM_PRESS unset, the aim, analog and reel scripts do nothing either: the switches keep
    // the value set by hand and analog[0] keeps its default, 0x8000.
    EXPECT_EQ(mb_inputs.switches, 0x40);
    EXPECT_EQ(mb_inputs.gun_x, 0);
    EXPECT_EQ(mb_inputs.analog[0], 0x8000);
    EXPECT_EQ(mb_h8_board()->reel.position, 0);
    // A bad entry stops the list.
    mb_frame_hook_reset_for_test();
    // The hook was reset first so that it reads the new list. The entry before zz stays in force
    // for frames 0 to 8, while the one after it is dropped, so frame 1 shows 1 and not 3.
    setenv("TM_PRESS", "1@0+9,zz,2@0+9", 1);
    frames(1, 1);
    EXPECT_EQ(mb_inputs.switches, 1);
}

TEST_F(MbHook, RecordsChangesAndKeepsThePreviousRecording) {
    std::ofstream("testgame_mips_2_last.rec") << "old\n";
    mb_frame_hook_force_window(1);
    std::string out = frames(1, 99);
    EXPECT_HAS(out, "[REC] recording the inputs to testgame_mips_2_last.rec\n");
    mb_inputs.switches = 0x20;
    mb_inputs.gun_x = 300;
    frames(100, 101);
    mb_inputs.gun_off = 1;
    frames(102, 102);
    EXPECT_EQ(mb_read_file("testgame_mips_2_prev.rec"), "old\n");
    // A line is written only when the inputs differ from the last one: frames 2 to 99 and frame
    // 101 add nothing. The older file was moved to the _prev name and not overwritten.
    EXPECT_EQ(mb_read_file("testgame_mips_2_last.rec"),
              "# BW2 session: F frame inputs gunx guny off\nF 1 0000 0 0 0\nF 100 0020 300 0 0\nF 102 0020 300 0 1\n");

    // The recording plays back the same inputs.
    mb_frame_hook_reset_for_test();
    mb_inputs = MbInputs{};
    // Replays a copy, because testgame_mips_2_last.rec is the name that recording itself writes
    // and renames.
    fs::copy_file("testgame_mips_2_last.rec", "r.rec");
    setenv("TM_REPLAY", "r.rec", 1);
    out = frames(1, 99);
    EXPECT_HAS(out, "[REC] replaying r.rec\n");
    EXPECT_EQ(mb_inputs.switches, 0);
    frames(100, 101);
    EXPECT_EQ(mb_inputs.switches, 0x20);
    EXPECT_EQ(mb_inputs.gun_x, 300);
    EXPECT_EQ(mb_inputs.gun_off, 0);
    // The last line is applied in the same frame that announces the end, and frame 103 prints
    // nothing more.
    EXPECT_EQ(frames(102, 103), "[REC] replay ends at frame 102\n");
    EXPECT_EQ(mb_inputs.gun_off, 1);
    EXPECT_FALSE(fs::exists("testgame_mips_2_last.rec.tmp"));
}

TEST_F(MbHook, ReplayWaitsForItsFrameAndAppliesPastLinesInOrder) {
    // The length 38 is 4 + 17 + 17 characters, which leaves out the string's terminating zero.
    mb_frame_hook_replay_from(fmemopen((void*)"# x\nF 500 0008 1 2 0\nF 600 0001 3 4 5\n", 38, "r"));
    mb_inputs.switches = 0x77;
    frames(0, 499);
    // Until the first recorded frame the replay leaves the live inputs alone.
    EXPECT_EQ(mb_inputs.switches, 0x77);
    frames(500, 500);
    EXPECT_EQ(mb_inputs.switches, 8);
    EXPECT_EQ(mb_inputs.gun_y, 2);

    // At frame 5 the lines for frames 1 and 3 are both due and are applied in order. "F bad", the
    // X line and the final line, which lacks its gun fields, are skipped, so frame 9 ends with
    // 0x10 and not 0x20. 0x10004 loses its top bit and becomes 4, and a gun_off of 2 is stored as
    // 1.
    static const char kPast[] = "F 1 0001 0 0 0\nF bad\nX 2 0002 0 0 0\nF 3 10004 0 0 2\nF 9 0010 0 0 0\nF 9 0020\n";
    mb_frame_hook_reset_for_test();
    mb_frame_hook_replay_from(fmemopen((void*)kPast, sizeof kPast - 1, "r"));
    frames(5, 5);
    EXPECT_EQ(mb_inputs.switches, 4);  // masked to 16 bits, the last past line wins
    EXPECT_EQ(mb_inputs.gun_off, 1);
    EXPECT_EQ(frames(9, 9), "[REC] replay ends at frame 9\n");
    EXPECT_EQ(mb_inputs.switches, 0x10);
}

TEST_F(MbHook, TextDumpAndPcLog) {
    // Marks the first and last of the 131072 bytes, so a dump that is shifted or cut short is
    // noticed.
    mb_text_ram()[0] = 0xAB;
    mb_text_ram()[131071] = 0xCD;
    setenv("TM_TEXTDUMP", "3:dump.bin", 1);
    setenv("TM_PCLOG", "", 1);
    cpu->pc = 0x80001234;
    std::string out = frames(2, 2);
    EXPECT_EQ(out, "[PC] frame 2 pc 80001234\n");
    EXPECT_FALSE(fs::exists("dump.bin"));
    frames(3, 3);
    std::string d = mb_read_file("dump.bin");
    ASSERT_EQ(d.size(), 131072u);
    EXPECT_EQ((uint8_t)d[0], 0xAB);
    EXPECT_EQ((uint8_t)d[131071], 0xCD);
}

TEST_F(MbHook, ShotsOfTheListThePeriodAndOneFrame) {
    fs::create_directories("out");
    fs::create_directories("per");
    // A list mixes single frames and ranges with both ends included, while TM_SHOT takes one file
    // and one frame; its 0x10 is read as hexadecimal, frame 16.
    setenv("TM_SHOTLIST", "out:5,10-12", 1);
    setenv("TM_SHOT", "one.ppm:0x10", 1);
    std::string out = frames(0, 20);
    EXPECT_HAS(out, "[TM] frame 16 -> one.ppm\n");
    std::vector<std::string> got;
    for (auto& e : fs::directory_iterator("out")) got.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"f00005.ppm", "f00010.ppm", "f00011.ppm", "f00012.ppm"}));
    std::string ppm = mb_read_file("out/f00005.ppm");
    // The header takes 15 bytes and each pixel three, 921615 bytes in all.
    EXPECT_EQ(ppm.size(), 15u + 640 * 480 * 3);
    EXPECT_EQ(ppm.substr(0, 15), "P6\n640 480\n255\n");

    mb_frame_hook_reset_for_test();
    setenv("TM_SHOTS", "per:4", 1);
    // Of frames 21 to 24 only 24 is a multiple of the period 4. The list is still set here, but
    // its own frames have passed.
    frames(21, 24);
    EXPECT_TRUE(fs::exists("per/f00024.ppm"));  // listed and periodic shots go to the SHOTS folder
    EXPECT_FALSE(fs::exists("out/f00024.ppm"));
    // Emptied so that the last check sees only what the period of 0 produces.
    fs::remove_all("per");
    fs::create_directories("per");
    unsetenv("TM_SHOTLIST");
    unsetenv("TM_SHOT");
    mb_frame_hook_reset_for_test();
    setenv("TM_SHOTS", "per:0", 1);  // no period: off
    frames(0, 4);
    EXPECT_TRUE(fs::is_empty("per"));
}

TEST_F(MbHook, BackupSavedEveryThreeHundredFrames) {
    setenv("TM_BACKUP", "b.nv", 1);
    ::testing::internal::CaptureStderr();
    // The load prints too; its output is captured and dropped.
    mb_backup_load(0);
    ::testing::internal::GetCapturedStderr();
    mb_windows()[0] = 1;
    EXPECT_EQ(frames(1, 299), "");
    EXPECT_EQ(frames(300, 300), "[NV] backup RAM saved to b.nv\n");
}

TEST_F(MbHook, GateWithoutRendererTurnsOff) {
    setenv("TM_GPU_GATE", "g:1", 1);
    // Three frames give one message: the gate turns itself off at the first failure.
    EXPECT_EQ(frames(1, 3), "[GATE] no GPU renderer: no GPU renderer in this build\n");
}

TEST_F(MbHook, GateComparison) {
    std::vector<uint32_t> a(640 * 480, 0x102030), b = a;
    struct Case {
        int at;
        uint32_t value;
    };
    // The channels differ by 1, by 16, by 207 and, in the last pixel of the picture, by 16, 32 and
    // 48, so the sum is 1 + 16 + 207 + 96 = 320. A pixel counts once however many of its channels
    // differ, and its largest difference decides whether it is over 16.
    const Case changes[] = {{0, 0x102031}, {1, 0x202030}, {2, 0x1020FF}, {307199, 0x000000}};
    for (const Case& c : changes) b[c.at] = c.value;
    MbGateStats s = mb_gate_compare(a.data(), b.data());
    EXPECT_EQ(s.sum, 1 + 16 + (0xFF - 0x30) + (0x10 + 0x20 + 0x30));
    EXPECT_EQ(s.differ, 4);
    EXPECT_EQ(s.over16, 2);  // 16 itself is not above 16
    EXPECT_EQ(s.max, 0xFF - 0x30);
    fs::create_directories("g");
    ::testing::internal::CaptureStderr();
    // The mean is 320 over 921600 channel values, about 0.0003, and prints as 0.000. Two of 307200
    // pixels are 0.00065 percent and print as 0.001.
    mb_gate_report("g", 7, 3, a.data(), b.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[GATE] frame 7: 3 polygons; mean 0.000/255, 4 px differ, 2 px > 16 (0.001%), max 207\n");
    EXPECT_TRUE(fs::exists("g/soft_00007.ppm"));
    EXPECT_TRUE(fs::exists("g/gpu_00007.ppm"));
}

}  // namespace
