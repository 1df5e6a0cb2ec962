// The test game records what a replay applies: a replay file with an EEPROM image and
// input changes goes in, the recording of that run comes out, and replaying that
// recording records the same file again and ends with the same memory images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/e2e/run_program.h"

namespace {
const std::string kTestGame = ENG_TESTGAME_BIN;
const std::string kTestGameDir = ENG_TESTGAME_DIR;
const char kHeader[] = "# Test Game input recording: F frame inputs steer gas brake (hex), on change\n";

std::string eeprom_line() {
    std::string s = "E ";
    char b[3];
    for (int i = 0; i < 8192; i++) {
        snprintf(b, sizeof b, "%02X", (i * 29 + 7) & 0xFF);
        s += b;
    }
    return s + "\n";
}

TEST(ReplayProgram, RecordingOfAReplayReplaysToTheSameRecording) {
    ProgramFolder dir(kTestGame, "testgame.log");
    ASSERT_TRUE(dir.copy_folder(kTestGameDir + "/extracted", "extracted"));
    for (const char* d : {"d0", "d1", "d2"}) ASSERT_EQ(mkdir(dir.path(d).c_str(), 0755), 0);
    // Lower-case digits, two lines for frame 10 (the second stands), a line out of order
    // and a malformed line: the recording holds only what the board latch took.
    std::string in = std::string(kHeader) + eeprom_line() +
                     "F 1 FEFF 800 0 0\n"
                     "F 10 fe7f 900 100 0\n"
                     "F 10 FE7F 0A00 180 0\n"
                     "not an input line\n"
                     "F 40 FEFF 700 0 200\n"
                     "F 35 FEFF 700 0 210\n"
                     "F 70 12345 FFF 5FF 5FF\n";
    ASSERT_TRUE(dir.write_file("in.rec", in));
    std::string want = std::string(kHeader) + eeprom_line() +
                       "F 1 FEFF 800 000 000\n"
                       "F 10 FE7F A00 180 000\n"
                       "F 40 FEFF 700 000 210\n"
                       "F 70 2345 FFF 5FF 5FF\n";
    ProgramRun r = dir.run({"--replay", "in.rec", "--record", "a.rec", "--frames", "90", "--dump", "d1"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_NE(r.log.find("[INPUT] replaying in.rec\n[INPUT] recording to a.rec\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[INPUT] the EEPROM from the recording\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[INPUT] recording stopped\n"), std::string::npos) << r.log;
    EXPECT_EQ(dir.read_file("a.rec"), want);

    r = dir.run({"--replay", "a.rec", "--record", "b.rec", "--frames", "90", "--dump", "d2"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(dir.read_file("b.rec"), want);

    // The RAM images at the stop frame are byte for byte the same; a run without the
    // replay ends with other inputs in the shared RAM.
    r = dir.run({"--frames", "90", "--dump", "d0"});
    EXPECT_EQ(r.status, 0) << r.log;
    for (const char* stem : {"wram", "shared", "text", "pal", "mixer", "poly"}) {
        std::string name = std::string(stem) + "_f90.bin";
        std::string a = dir.read_file("d1/" + name), b = dir.read_file("d2/" + name);
        EXPECT_GT(a.size(), 0u) << name;
        EXPECT_TRUE(a == b) << name;
    }
    EXPECT_FALSE(dir.read_file("d0/shared_f90.bin") == dir.read_file("d1/shared_f90.bin"));
}
}  // namespace
