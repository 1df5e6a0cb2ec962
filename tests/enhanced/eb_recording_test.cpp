// Input recordings: the exact text written, the reader's versions and field counts, the
// replay's frame rule, refusals; and the dump files of --dump and --dump-every.
#include "boards/enhanced/eb_recording.h"

#include <gtest/gtest.h>

#include <string>

#include "boards/enhanced/eb_sound.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/platform/temp_dir.h"

namespace {

// Drives the input recorder, the replay and the state dumps through real files in a temporary
// directory. The fixture points its own copy of the game descriptor at the gun globals below, so a
// test sets the gun by plain assignment, and it moves the board clock by hand because the recorder
// puts the current frame number at the start of each line. Recordings are compared as exact text,
// and a replay is checked by recording it again and comparing the second file. Recorder state
// outlives a test, so it is reset both before and after each one.
uint16_t g_gx, g_gy;
uint8_t g_off;

// Builds the header's EEPROM block for a chip filled with one byte, high digit first: 8192 bytes
// give 16384 upper-case digits, so 0xA5 becomes A5A5 and so on.
std::string hex_eeprom(uint8_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 8192; i++) {
        s += d[v >> 4];
        s += d[v & 15];
    }
    return s;
}

struct RecTest : testing::Test {
    TempDir t;
    EbGameDescriptor desc = eb_fixture_desc;
    void SetUp() override {
        desc.gun_x = &g_gx;
        desc.gun_y = &g_gy;
        desc.gun_offscreen = &g_off;
        g_gx = g_gy = 0;
        g_off = 0;
        // desc is passed by address and is a member of the fixture, so it stays valid for the
        // whole test body.
        eb_fixture_setup(&desc);
        eb_rec_reset_for_tests();
        eb_snd_trackball_set(0, 0);
    }
    void TearDown() override { eb_rec_reset_for_tests(); }
    void at(uint32_t frame) { m68k_cur->clock.frame = frame; }
    bool record(const std::string& path) {
        testing::internal::CaptureStdout();
        bool ok = eb_rec_record_open(path.c_str(), "FX");
        testing::internal::GetCapturedStdout();
        return ok;
    }
};

// After the frame come the four arguments, gun x and y, the off-screen flag and the trackball
// pair, all in hex. Frame 2 equals frame 1 and leaves no line; in frame 4 x = 381 is written as
// 17D and y = 163 as A3.
TEST_F(RecTest, WritesOneLinePerChange) {
    memset(eb_board_mem()->eeprom, 0xA5, 8192);
    const std::string path = t / "a.rec";
    ASSERT_TRUE(record(path));
    EXPECT_STREQ(eb_rec_shown_path(), path.c_str());
    at(1);
    eb_rec_write_frame(0, 0, 0, 0);  // first call: always a line, even all zero
    at(2);
    eb_rec_write_frame(0, 0, 0, 0);
    at(3);
    eb_snd_trackball_set(0x12, 0xFFFF);  // only the trackball moved
    eb_rec_write_frame(0, 0, 0, 0);
    at(4);
    g_gx = 381;
    g_gy = 163;
    g_off = 1;
    eb_rec_write_frame(0x8001, 0x3FF, 0x200, 7);
    eb_rec_close();
    EXPECT_EQ(read_file(path), "KVRAREC 2 FX " + hex_eeprom(0xA5) +
                                   "\n"
                                   "1 0 0 0 0 0 0 0 0 0\n"
                                   "3 0 0 0 0 0 0 0 12 FFFF\n"
                                   "4 8001 3FF 200 7 17D A3 1 12 FFFF\n");
}

// Replaying while recording writes the applied inputs back: a line of frame 0 lands on
// frame 1, lines of one frame apply in order, 8-field lines keep the trackball.
TEST_F(RecTest, ReplayAppliesLinesByFrame) {
    struct Case {
        const char* what;
        const char* header;
        const char* lines;
        const char* expect;
    } cases[] = {
        {"v2 with trackball, CRLF", "KVRAREC 2 FX ", "0 10 1 2 3 4 5 0 6 7\r\n2 11 1 2 3 4 5 0 6 7\r\n2 12 1 2 3 4 5 0 6 8\r\n",
         "1 10 1 2 3 4 5 0 6 7\n2 11 1 2 3 4 5 0 6 7\n2 12 1 2 3 4 5 0 6 8\n"},
        {"v1 with 8 fields", "KVRAREC 1 FX ", "short line\n1 20 1 2 3 9 8 1\n5 21 1 2 3 9 8 0\n",
         "1 20 1 2 3 9 8 1 55 66\n5 21 1 2 3 9 8 0 55 66\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eb_rec_reset_for_tests();
        eb_snd_trackball_set(0x55, 0x66);
        const std::string in = t / "in.rec", out = t / "out.rec";
        ASSERT_TRUE(write_file(in, std::string(c.header) + hex_eeprom(0x3C) + "\n" + c.lines));
        // Cleared first, so the 0x3C read back at byte 100 can only have come from the replayed
        // file's header.
        memset(eb_board_mem()->eeprom, 0, 8192);
        ASSERT_EQ(eb_rec_replay_open(in.c_str(), "FX"), 0);
        EXPECT_EQ(eb_board_mem()->eeprom[100], 0x3C);
        ASSERT_TRUE(record(out));
        EXPECT_TRUE(eb_rec_replay_active());
        // Six frames run past the last line of both cases (frames 2 and 5). One apply call takes
        // all lines that are due, so both frame 2 lines of the first case come out; the unparsable
        // "short line" of the second leaves nothing in the output.
        for (uint32_t f = 1; f <= 6; f++) {
            at(f);
            eb_rec_replay_apply(f);
        }
        EXPECT_TRUE(eb_rec_replay_active()) << "the file stays open after its last line";
        eb_rec_close();
        std::string got = read_file(out);
        // The first line holds the header and the EEPROM digits, so it is cut off and only the
        // input lines are compared.
        EXPECT_EQ(got.substr(got.find('\n') + 1), c.expect);
    }
}

// Result 1 means that the file could not be opened or its header does not match; 2 means a
// matching header with too little EEPROM data, here 2 bytes instead of 8192. Neither leaves a
// replay active.
TEST_F(RecTest, RefusesOtherFiles) {
    struct Case {
        const char* what;
        std::string text;
        int result;
    } cases[] = {
        {"another game's tag", "KVRAREC 2 JM " + hex_eeprom(0), 1},
        {"version 3", "KVRAREC 3 FX " + hex_eeprom(0), 1},
        {"not a recording", "hello", 1},
        {"a short EEPROM block", "KVRAREC 2 FX 0011", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = t / "bad.rec";
        ASSERT_TRUE(write_file(in, c.text));
        EXPECT_EQ(eb_rec_replay_open(in.c_str(), "FX"), c.result);
        EXPECT_FALSE(eb_rec_replay_active());
    }
    EXPECT_EQ(eb_rec_replay_open((t / "missing.rec").c_str(), "FX"), 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(eb_rec_record_open((t / "no/such/dir.rec").c_str(), "FX"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] cannot write " + (t / "no/such/dir.rec") + "\n");
    EXPECT_EQ(eb_rec_shown_path(), nullptr);
}

// Frame 60 is only a multiple of dump_every and gets the wram and vregs pair. Frame 120 is also
// the last frame, as frames is 120, and gets the full set.
TEST_F(RecTest, DumpsFullSetsAndEveryFramePairs) {
    const std::string dir = t.path;
    eb_opts.dump_dir = dir.c_str();
    eb_opts.frames = 120;
    eb_opts.dump_every = 60;
    EbBoardMemory* m = eb_board_mem();
    m->dsp_ram[1] = 0x123456;
    m->czattr[0] = 0xBEEF;
    m->vicsctl[31] = 0x01020304;
    at(60);
    eb_state_dump();
    EXPECT_EQ(read_file(dir + "/wram_f60.bin").size(), 0x40000u);
    EXPECT_EQ(read_file(dir + "/vregs_f60.bin").size(), 1024u + 128 + 16 + 16 + 32 + 8192);
    EXPECT_FALSE(exists(dir + "/poly_f60.bin")) << "--dump-every frames are pairs only";
    at(120);
    eb_state_dump();
    const std::string poly = read_file(dir + "/poly_f120.bin"), raw = read_file(dir + "/polyraw_f120.bin");
    ASSERT_EQ(poly.size(), 0x20000u);
    // A DSP word takes four bytes, high byte first, so word 1 starts at byte 4. The poly file has
    // 0xFF above the 24-bit value where polyraw has 0.
    EXPECT_EQ(poly.substr(4, 4), std::string("\xFF\x12\x34\x56", 4));
    EXPECT_EQ(raw.substr(4, 4), std::string("\x00\x12\x34\x56", 4));
    EXPECT_EQ(read_file(dir + "/czattr_f120.bin").substr(0, 2), "\xBE\xEF");
    // Entry 31 starts at byte 31 x 4 = 124; comparing everything from there on also shows that the
    // file ends at byte 128.
    EXPECT_EQ(read_file(dir + "/vicsctl_f120.bin").substr(124), "\x01\x02\x03\x04");
    const char* full[] = {"shared", "pal", "mix", "cgram", "text", "spr", "vics", "tmattr",
                          "czram0", "czram3", "spot"};
    for (const char* n : full) EXPECT_TRUE(exists(dir + "/" + n + "_f120.bin")) << n;
    // dump_dir borrows the characters of the local dir, so it must be cleared before the test
    // returns.
    eb_opts.dump_dir = nullptr;
}

}  // namespace
