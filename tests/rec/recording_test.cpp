/*
 * Checks that a run can be recorded to a text file and played back exactly. Tests put values into
 * the board's shared input struct and call rec_frame once per frame: an open recording writes the
 * struct out when it changed, and an open replay overwrites it with the lines that have come due.
 * The EEPROM image travels in the same file, ahead of the inputs, so that a replay can start from
 * the same state. File contents and log lines are compared literally, which makes the format
 * itself part of what is tested. The last test ties it together by running a small guest twice and
 * comparing memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/board_io.h"
#include "core/m68k_memory.h"
#include "host/recording.h"
#include "tests/host/captured.h"
#include "tests/host/scratch_cwd.h"

namespace {
// The first line of each recording. Replay files written by the tests start with it too, and the
// reader passes over it because it is not an input line.
const char kHeader[] = "# Test input recording: F frame inputs steer gas brake (hex), on change\n";

// A missing file reads as an empty string, so a test that must tell the two apart uses exists().
std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
void write_file(const std::string& p, const std::string& d) {
    std::ofstream f(p, std::ios::binary);
    f << d;
}
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Takes the host's part. These are the same four fields that rec_frame reads when recording and
// overwrites when replaying, so inputs() shows what a replay did.
void set_inputs(uint16_t sw, uint16_t st, uint16_t g, uint16_t b) {
    CabinetInputs* in = board_inputs();
    in->switches = sw;
    in->steer = st;
    in->gas = g;
    in->brake = b;
}
std::vector<uint16_t> inputs() {
    const CabinetInputs* in = board_inputs();
    return {in->switches, in->steer, in->gas, in->brake};
}

// The image as 16384 digits with no separators, the way an E line carries it. The buffer holds two
// digits and the terminating null.
std::string eeprom_hex(const uint8_t* img, bool lower = false) {
    std::string s;
    char b[3];
    for (int i = 0; i < 8192; i++) {
        snprintf(b, sizeof b, lower ? "%02x" : "%02X", img[i]);
        s += b;
    }
    return s;
}

class Rec : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test if the scratch directory was not entered, since the files below would
        // otherwise land in the real working directory.
        ASSERT_TRUE(scratch_.entered);
        rec_reset_state();
        // A null source means the real clock, so a fixed time set by one test does not reach the
        // next.
        rec_set_time_source(nullptr);
        set_inputs(0, 0, 0, 0);
    }
    void TearDown() override {
        rec_reset_state();
        rec_set_time_source(nullptr);
    }
    ScratchCwd scratch_;  // back out and removed after TearDown
};

// A line carries all four values even if one changed. Switches are padded to four digits and the
// rest to three, so 0 becomes 000 while 0x1234 keeps its four.
TEST_F(Rec, RecordingWritesHeaderEepromAndChangedFramesOnly) {
    uint8_t img[8192];
    for (int i = 0; i < 8192; i++) img[i] = (uint8_t)(i * 7 + 3);
    std::string log = captured([&] { EXPECT_TRUE(rec_record_open("a.rec")); });
    EXPECT_EQ(log, "[INPUT] recording to a.rec\n");
    EXPECT_TRUE(rec_recording());
    rec_record_eeprom(img);
    set_inputs(0xFEFF, 0x800, 0, 0);
    rec_frame(5);
    rec_frame(6);  // unchanged: nothing
    rec_record_eeprom(img);  // after the first input line: nothing
    // Different values for the frames after this, so that frame 7 gets a line and frame 8, with
    // the same values, does not.
    set_inputs(0xFEFF, 0x801, 0x1234, 0xFFFF);
    rec_frame(7);
    rec_frame(8);
    // Each line reaches the file at once.
    std::string want = std::string(kHeader) + "E " + eeprom_hex(img) + "\n" + "F 5 FEFF 800 000 000\n" +
                       "F 7 FEFF 801 1234 FFFF\n";
    // Read while the recording is still open, so this fails if lines wait in a buffer until the
    // stop.
    EXPECT_EQ(read_file("a.rec"), want);
    log = captured([] { rec_record_stop(); });
    EXPECT_EQ(log, "[INPUT] recording stopped\n");
    EXPECT_FALSE(rec_recording());
    // A second stop is harmless: it logs nothing and leaves the file as it was.
    log = captured([] { rec_record_stop(); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(read_file("a.rec"), want);
}

TEST_F(Rec, RecordingEdgeCases) {
    // No input change: exactly one input line, for the first frame after opening.
    ASSERT_TRUE(rec_record_open("one.rec"));
    set_inputs(1, 2, 3, 4);
    // Sixty frames with the same inputs leave one line, numbered 40 because that is the first
    // frame seen and not the frame count since opening.
    for (uint32_t f = 40; f < 100; f++) rec_frame(f);
    // Reopening while open keeps writing to the first file.
    EXPECT_TRUE(rec_record_open("other.rec"));
    // The second open reports success yet creates no file; the line for frame 100 has to go to
    // one.rec.
    EXPECT_FALSE(exists("other.rec"));
    set_inputs(1, 2, 3, 5);
    rec_frame(100);
    rec_record_stop();
    EXPECT_EQ(read_file("one.rec"), std::string(kHeader) + "F 40 0001 002 003 004\nF 100 0001 002 003 005\n");
    // The next recording starts with an input line even when nothing changed since.
    ASSERT_TRUE(rec_record_open("two.rec"));
    // The inputs still equal the last line of one.rec. The line for frame 200 appears only if
    // opening forgets what was last written; otherwise a replay of two.rec would have no starting
    // values.
    rec_frame(200);
    rec_frame(201);
    rec_record_stop();
    EXPECT_EQ(read_file("two.rec"), std::string(kHeader) + "F 200 0001 002 003 005\n");
    // The EEPROM line needs an open recording.
    uint8_t img[8192] = {};
    rec_record_eeprom(img);
    // A file that cannot be created.
    std::string log = captured([] { EXPECT_FALSE(rec_record_open("no/such/dir/x.rec")); });
    EXPECT_EQ(log, "[INPUT] cannot write no/such/dir/x.rec\n");
    EXPECT_FALSE(rec_recording());
    rec_frame(101);  // nothing open: nothing happens
}

// A file is accepted only if it holds at least one complete input line: an F, then a frame and
// four values that all parse. An E line alone is not enough, and a refused file must not leave a
// replay running.
TEST_F(Rec, ReplayOpenFailures) {
    std::string log = captured([] { EXPECT_FALSE(rec_replay_open("missing.rec")); });
    EXPECT_EQ(log, "[INPUT] cannot open missing.rec\n");
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"header only", kHeader},
        {"four numbers", "F 1 2 3 4\n"},
        {"no F", "1 2 3 4 5\n"},
        {"E line only", "E 00112233\n"},
        {"letters for numbers", "F x 1 2 3 4\nF 1 2 3 4 zz\n"},
    };
    for (const Case& c : cases) {
        write_file("bad.rec", c.data);
        log = captured([] { EXPECT_FALSE(rec_replay_open("bad.rec")); });
        EXPECT_EQ(log, "[INPUT] bad.rec holds no input events\n") << c.what;
        EXPECT_FALSE(rec_replaying()) << c.what;
    }
}

TEST_F(Rec, EepromLineParsing) {
    uint8_t img[8192];
    // The high byte of the index is mixed in so that blocks of 256 differ: byte 0 is 0x5A and byte
    // 256 is 0x5B. Data shifted by a whole block would be noticed.
    for (int i = 0; i < 8192; i++) img[i] = (uint8_t)(i ^ (i >> 8) ^ 0x5A);
    std::string up = eeprom_hex(img), low = eeprom_hex(img, true);
    std::string spaced;
    for (size_t i = 0; i < up.size(); i++) {
        spaced += up[i];
        // Breaks after every fifth digit, an odd number, so that some of them fall inside a byte's
        // pair of digits.
        if (i % 5 == 4) spaced += " \t-";
    }
    // The image counts only when all 8192 bytes are there. Cutting at digit 4097 leaves half a
    // byte at the end of the first E line, which the next one must finish. With one digit missing
    // there are 8191 bytes and a spare digit, so the image is refused as a whole and not filled
    // up.
    struct Case {
        const char* what;
        std::string e_lines;
        bool complete;
    } cases[] = {
        {"upper case", "E " + up + "\n", true},
        {"lower case", "E " + low + "\n", true},
        {"blanks and other characters skipped", "E " + spaced + "\n", true},
        {"pairs carry across two E lines", "E " + up.substr(0, 4097) + "\nE" + up.substr(4097) + "\n", true},
        {"more than 8192 bytes are cut", "E " + up + "ABCD\n", true},
        {"one byte short", "E " + up.substr(0, up.size() - 2) + "\n", false},
        {"odd nibble left over", "E " + up.substr(0, up.size() - 1) + "\n", false},
        {"hex on other lines is not taken", "# " + up + "\nX" + up + "\n", false},
        {"E only counts as the first character", " E " + up + "\n", false},
        {"no E line", "", false},
    };
    for (const Case& c : cases) {
        rec_reset_state();
        write_file("e.rec", std::string(kHeader) + c.e_lines + "F 0 1 2 3 4\n");
        ASSERT_TRUE(rec_replay_open("e.rec")) << c.what;
        uint8_t out[8192];
        // A marker value, so that a refused image can be shown to have left the buffer alone.
        memset(out, 0xEE, sizeof out);
        std::string log = captured([&] { EXPECT_EQ(rec_replay_eeprom(out), c.complete) << c.what; });
        if (c.complete) {
            EXPECT_EQ(log, "[INPUT] the EEPROM from the recording\n") << c.what;
            EXPECT_EQ(memcmp(out, img, sizeof img), 0) << c.what;
        } else {
            EXPECT_EQ(log, "") << c.what;
            for (uint8_t b : out) ASSERT_EQ(b, 0xEE) << c.what;  // nothing copied
        }
        // The inputs are replayed either way.
        rec_frame(0);
        // A bad or missing image does not spoil the replay: the F line after it still takes
        // effect.
        EXPECT_EQ(inputs(), (std::vector<uint16_t>{1, 2, 3, 4})) << c.what;
    }
    // Without a replay there is no image.
    rec_reset_state();
    uint8_t out[8192];
    EXPECT_FALSE(rec_replay_eeprom(out));
}

TEST_F(Rec, ReplayAppliesLinesAtTheirFrames) {
    // The F part sits behind 202 characters of comment. If the reader took a long line in pieces
    // and treated the rest as a new line, the inputs would turn to 9 at frame 3.
    std::string long_line = "# " + std::string(200, 'x') + " F 3 9 9 9 9\n";
    // Only the frames named in the steps are passed to rec_frame, so a jump between two steps is
    // also a jump for the replay.
    struct Step {
        uint32_t frame;
        std::vector<uint16_t> want;
    };
    // Lines are taken strictly in file order, each one as soon as its frame is reached or passed,
    // and the last one taken stands. With F 5 before F 3, the F 3 line waits behind the other at
    // frame 4, and at frame 5 both apply, leaving the 2s. Values keep their low 16 bits: 12345
    // becomes 0x2345 and 10000 becomes 0. Leading blanks and an 0x prefix are accepted.
    struct Case {
        const char* what;
        std::string body;
        std::vector<Step> steps;
    } cases[] = {
        {"first line at frame 100 leaves earlier frames untouched",
         "F 100 FEFF 800 10 20\n",
         {{0, {7, 7, 7, 7}}, {99, {7, 7, 7, 7}}, {100, {0xFEFF, 0x800, 0x10, 0x20}}, {500, {0xFEFF, 0x800, 0x10, 0x20}}}},
        {"two lines for one frame: the second stands",
         "F 2 1 1 1 1\nF 2 2 2 2 2\nF 4 3 3 3 3\n",
         {{1, {7, 7, 7, 7}}, {2, {2, 2, 2, 2}}, {3, {2, 2, 2, 2}}, {4, {3, 3, 3, 3}}}},
        {"a line below the one before it follows it in the same frame",
         "F 5 1 1 1 1\nF 3 2 2 2 2\nF 6 3 3 3 3\n",
         {{4, {7, 7, 7, 7}}, {5, {2, 2, 2, 2}}, {6, {3, 3, 3, 3}}}},
        {"malformed lines in the middle are skipped",
         "F 1 1 1 1 1\ngarbage\nF 2 2 2\n\n   F 3 ABC def 0x10 4\n",
         {{1, {1, 1, 1, 1}}, {2, {1, 1, 1, 1}}, {3, {0xABC, 0xDEF, 0x10, 4}}}},
        {"values are cut to 16 bits",
         "F 1 12345 FFFFF 10000 1FFFF\n",
         {{1, {0x2345, 0xFFFF, 0, 0xFFFF}}}},
        {"the tail of a long line is not read as a line",
         "F 1 1 1 1 1\n" + long_line + "F 8 8 8 8 8\n",
         {{3, {1, 1, 1, 1}}, {7, {1, 1, 1, 1}}, {8, {8, 8, 8, 8}}}},
        {"a frame skipped over applies every due line in file order",
         "F 1 1 1 1 1\nF 2 2 2 2 2\nF 3 3 3 3 3\nF 9 9 9 9 9\n",
         {{5, {3, 3, 3, 3}}, {8, {3, 3, 3, 3}}, {9, {9, 9, 9, 9}}}},
        {"no line feed at the end", "F 1 5 6 7 8", {{1, {5, 6, 7, 8}}, {2, {5, 6, 7, 8}}}},
    };
    for (const Case& c : cases) {
        rec_reset_state();
        // Values that a live host might have set. They must survive until the first line is due.
        set_inputs(7, 7, 7, 7);
        write_file("r.rec", std::string(kHeader) + c.body);
        std::string log = captured([] { ASSERT_TRUE(rec_replay_open("r.rec")); });
        EXPECT_EQ(log, "[INPUT] replaying r.rec\n") << c.what;
        EXPECT_TRUE(rec_replaying());
        for (const Step& s : c.steps) {
            rec_frame(s.frame);
            EXPECT_EQ(inputs(), s.want) << c.what << " at frame " << s.frame;
        }
    }
}

// Within one rec_frame the replay has to act before the recording. The other way round, frame 0
// would be written with the zeros from SetUp, and the change at frame 3 would show up a frame
// late.
TEST_F(Rec, ReplayAndRecordingTogetherRecordTheReplayedInputs) {
    write_file("in.rec", std::string(kHeader) + "F 0 1 2 3 4\nF 3 5 6 7 8\n");
    ASSERT_TRUE(rec_replay_open("in.rec"));
    ASSERT_TRUE(rec_record_open("out.rec"));
    for (uint32_t f = 0; f < 6; f++) rec_frame(f);
    rec_record_stop();
    EXPECT_EQ(read_file("out.rec"), std::string(kHeader) + "F 0 0001 002 003 004\nF 3 0005 006 007 008\n");
}

// A clock that stands still, so that each recording started with it asks for the same name.
long long fixed_time() { return 1700000000; }

TEST_F(Rec, TimestampedRecordingsWithinOneSecondKeepBothFiles) {
    rec_set_time_source(fixed_time);
    time_t t = (time_t)fixed_time();
    struct tm lt {};
    // The name uses local time. The expected stamp goes through the same conversion, so the test
    // holds in any time zone. tm_year counts from 1900 and tm_mon from 0.
    localtime_r(&t, &lt);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "recordings/zv_%04d%02d%02d_%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    std::vector<std::string> names = {std::string(stamp) + ".inp", std::string(stamp) + "_2.inp",
                                      std::string(stamp) + "_3.inp"};
    for (size_t i = 0; i < names.size(); i++) {
        // The toggle: start, one frame, stop.
        std::string log = captured([] { EXPECT_TRUE(rec_toggle_timestamped()); });
        EXPECT_EQ(log, "[INPUT] recording to " + names[i] + "\n");
        EXPECT_TRUE(rec_recording());
        // Each file gets its own switch value, so the comparison afterwards shows that no
        // recording was overwritten by a later one.
        set_inputs((uint16_t)i, 0, 0, 0);
        rec_frame(10);
        EXPECT_TRUE(rec_toggle_timestamped());
        EXPECT_FALSE(rec_recording());
    }
    for (size_t i = 0; i < names.size(); i++) {
        char line[64];
        snprintf(line, sizeof line, "F 10 %04zX 000 000 000\n", i);
        EXPECT_EQ(read_file(names[i]), std::string(kHeader) + line) << names[i];
    }
    // An explicit folder, and the path handed back.
    char out[256];
    // The folder does not exist yet and is made on the way. Being empty, it gives the plain name
    // again, with no _2 or _3.
    ASSERT_TRUE(rec_start_timestamped_in("elsewhere", out, sizeof out));
    EXPECT_EQ(std::string(out), "elsewhere/" + names[0].substr(strlen("recordings/")));
    rec_record_stop();
    // A folder that cannot be made.
    write_file("plainfile", "x");
    // A plain file stands where the parent folder would have to be, so making the folder fails for
    // any user.
    std::string log = captured([] { EXPECT_FALSE(rec_start_timestamped_in("plainfile/sub")); });
    EXPECT_EQ(log, "[INPUT] cannot make plainfile/sub\n");
}

// Two quick recordings usually share a second, but the test holds either way: whether the names
// differ by time or by suffix, two files must be there.
TEST_F(Rec, TimestampedOnTheRealClockKeepsBothFiles) {
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(rec_toggle_timestamped());
        rec_frame(0);
        ASSERT_TRUE(rec_toggle_timestamped());
    }
    int files = 0;
    FILE* p = popen("ls recordings | grep -c '^zv_.*\\.inp$'", "r");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(fscanf(p, "%d", &files), 1);
    pclose(p);
    EXPECT_EQ(files, 2);
}

// A stand-in for the guest: each frame the board copies the input latch into the shared
// RAM block and the "game" folds that block into work RAM and the EEPROM, so the memory
// at the stop frame depends on every frame's inputs.
void guest_frame(uint32_t frame) {
    board_copy_inputs();
    BoardMemory* m = board_mem();
    // Folds the 12 bytes of the input block into one number. The multiplication after each xor
    // makes the position of a byte count as well as its value.
    uint32_t acc = 2166136261u;
    for (uint32_t i = kInSwitches; i < kInSwitches + 12; i++) acc = (acc ^ m->sound_ram[i]) * 16777619u;
    // The modulus leaves room for the four bytes copied, so the write cannot run past the end of
    // work RAM.
    uint32_t slot = (frame * 64) % (kWorkRamBytes - 4);
    memcpy(m->work_ram + slot, &acc, 4);
    m->work_ram[frame % 1024 + 4096] ^= (uint8_t)acc;
    // Adds to what is there, so the result depends on the starting image too. Over 601 frames the
    // first bytes are hit three times, for example byte 0 at frames 0, 256 and 512.
    m->eeprom[frame % 256] += (uint8_t)(acc >> 8);
}

// Leaves the EEPROM alone: each run fills it with its own contents afterwards.
void clear_board() {
    BoardMemory* m = board_mem();
    memset(m->work_ram, 0, kWorkRamBytes);
    memset(m->sound_ram, 0, kSoundRamBytes);
    memset(board_inputs(), 0, sizeof(CabinetInputs));
}

TEST_F(Rec, RoundTripGivesIdenticalMemoryAtTheStopFrame) {
    const uint32_t kStop = 600;
    BoardMemory* m = board_mem();
    // Run 1: "host" inputs that change now and then, recorded with the start EEPROM.
    clear_board();
    for (int i = 0; i < 8192; i++) m->eeprom[i] = (uint8_t)(i * 13);
    ASSERT_TRUE(rec_record_open("trip.rec"));
    // Must come before the first rec_frame, as an image offered after an input line is not
    // written.
    rec_record_eeprom(m->eeprom);
    uint32_t seed = 12345;
    for (uint32_t f = 0; f <= kStop; f++) {
        // A fixed seed gives the same inputs in each test run. They change on the frames where the
        // tested bits divide by 5, so the recording has both changes and quiet stretches.
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 5 == 0) {
            set_inputs((uint16_t)(seed >> 3), (uint16_t)((seed >> 7) & 0xFFF), (uint16_t)((seed >> 11) & 0x7FF),
                       (uint16_t)(seed >> 20));
        }
        // Inputs are settled before the guest reads them, in both runs. With the order swapped,
        // the replayed guest would see each change a frame late and the memories would differ.
        rec_frame(f);
        guest_frame(f);
    }
    rec_record_stop();
    // Copies, because the second run works in the same board memory.
    std::vector<uint8_t> work1(m->work_ram, m->work_ram + kWorkRamBytes);
    std::vector<uint8_t> sound1(m->sound_ram, m->sound_ram + kSoundRamBytes);
    std::vector<uint8_t> ee1(m->eeprom, m->eeprom + kEepromBytes);

    // Run 2: a fresh board with another EEPROM; the replay supplies inputs and image.
    clear_board();
    // Deliberately unlike the first run's image, so the EEPROM comparison passes only if the
    // recorded one is really loaded.
    memset(m->eeprom, 0xFF, kEepromBytes);
    ASSERT_TRUE(rec_replay_open("trip.rec"));
    // Has to happen before frame 0, since the guest starts adding to the EEPROM there.
    ASSERT_TRUE(rec_replay_eeprom(m->eeprom));
    for (uint32_t f = 0; f <= kStop; f++) {
        rec_frame(f);
        guest_frame(f);
    }
    EXPECT_EQ(memcmp(work1.data(), m->work_ram, kWorkRamBytes), 0);
    EXPECT_EQ(memcmp(sound1.data(), m->sound_ram, kSoundRamBytes), 0);
    EXPECT_EQ(memcmp(ee1.data(), m->eeprom, kEepromBytes), 0);
}
}  // namespace
