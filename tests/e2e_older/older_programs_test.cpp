// testgame_older and lkv as a user runs them, windowless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "games/lkv/lkv_roms.h"
#include "tests/e2e/run_program.h"

namespace {

const std::string kToDir = ENG_TO_DIR;

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

struct TestGameOlder : testing::Test {
    ProgramFolder f{ENG_TO_BIN, "testgame_older.log"};
    void SetUp() override { ASSERT_TRUE(f.copy_folder(kToDir + "/extracted", "roms_to")); }
};

TEST_F(TestGameOlder, BothCpusRunTheirProgramsForTheFrameCount) {
    ProgramRun r = f.run({"roms_to", "--frames", "600", "--stats", "60"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] frame 60: ins master 1140000 slave 1135251 (slave running), traps 0/0, vena 0040\n"))
        << r.log;
    EXPECT_TRUE(has(r.log, "[TO] frame 600: ins master "));
    // Every vblank counted, one boot each, and every cross-CPU raise taken and answered.
    EXPECT_TRUE(has(r.log, "[TO] vblanks 600, boots master 1 slave 1, cross-CPU 600/600, native 600\n")) << r.log;
    EXPECT_FALSE(has(r.log, "unmapped"));
    EXPECT_FALSE(has(r.log, "[TRAP]"));
    // The DSPs end a frame on every list the master 68K hands them: four quads each.
    EXPECT_TRUE(has(r.log, "[TO] dsp frames 600, quads 2400\n")) << r.log;
    EXPECT_FALSE(has(r.log, "DSPs stopped")) << r.log;
    // No cable: the master's transmits go nowhere, the slave hears nothing.
    EXPECT_TRUE(has(r.log, "[TO] link interrupts 0, receive pointer 000\n")) << r.log;
    EXPECT_FALSE(has(r.log, "[LINK]")) << r.log;
}

TEST_F(TestGameOlder, ALoopbackCableBringsTheMastersPacketsToTheSlave) {
    ProgramRun r = f.run({"roms_to", "--frames", "600"}, {{"TO_LINK", "loop"}, {"TO_LINKLOG", "1"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[LINK] loopback cable (our TX to our RX)\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[LINK] f600 loop: tx 600 rx 600 irq 600 rx-drop 0 pkt-drop 0 payloads in 0 wait 0 ms")) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] link interrupts 600, receive pointer ")) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] vblanks 600, boots master 1 slave 1, cross-CPU 600/600")) << r.log;
    r = f.run({"roms_to", "--frames", "2"}, {{"TO_LINK", "udp"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[LINK] no UDP transport in this build\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] link interrupts 0, ")) << r.log;
}

// The master's video table: the sky slices, a HUD sprite on them and the background.
TEST_F(TestGameOlder, TheMasterSetsUpAPicture) {
    ProgramRun r = f.run({"roms_to", "--frames", "10", "--shots", "shots", "10"});
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string ppm = f.read_file("shots/f00009.ppm");
    const std::string head = "P6\n496 480\n255\n";
    ASSERT_EQ(ppm.size(), head.size() + 496 * 480 * 3);
    ASSERT_EQ(ppm.compare(0, head.size(), head), 0);
    auto px = [&](int x, int y) {
        const unsigned char* p = (const unsigned char*)ppm.data() + head.size() + (y * 496 + x) * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(100, 20), (std::vector<int>{62, 134, 211}));  // sky pen 22
    EXPECT_EQ(px(8, 8), (std::vector<int>{255, 255, 255}));    // the HUD sprite's border
    EXPECT_EQ(px(10, 300), (std::vector<int>{16, 16, 48}));    // nothing: entry 0x00FF
}

TEST(TestGameOlderLkvDsp, EmptyDspTablesStopTheDspsOnceAndTheBoardRunsOn) {
    ProgramFolder f{ENG_TO_LKVDSP_BIN, "testgame_older.log"};
    ASSERT_TRUE(f.copy_folder(kToDir + "/extracted", "roms_to"));
    ProgramRun r = f.run({"roms_to", "--frames", "30"});
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string line =
        "[ORV] the DSPs stopped (frame 0): master DSP at 0000: TRANSLATED C25: no translation for this address at "
        "0000\n";
    ASSERT_TRUE(has(r.log, line)) << r.log;
    EXPECT_EQ(r.log.find("DSPs stopped"), r.log.rfind("DSPs stopped"));
    EXPECT_TRUE(has(r.log, "[TO] vblanks 30, boots master 1 slave 1, cross-CPU 30/30")) << r.log;
}

// The WAV's samples after its 44-byte header, or none when it is not one.
std::vector<int16_t> wav_samples(const std::string& bytes) {
    std::vector<int16_t> s;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return s;
    s.resize((bytes.size() - 44) / 2);
    memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
}

TEST_F(TestGameOlder, SoundAndIoProgramsRunOnTheirBoards) {
    ProgramRun r = f.run({"roms_to", "--frames", "600"}, {{"ORV_SND_WAV", "on.wav"}, {"TO_INPUT_AT", "300"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] sound translated (fast-forward on), running, count byte ")) << r.log;
    EXPECT_FALSE(has(r.log, "[6809]")) << r.log;
    EXPECT_FALSE(has(r.log, "Drixo I/O MCU stopped")) << r.log;
    // The scripted input is in the dual-port RAM one frame later: port 0xD6 nibble-swapped,
    // the 0xDA multiplexer, A/D channel 0, byte 12.
    EXPECT_TRUE(has(r.log, "[TO] dual-port RAM after frame 300: FF FF 7F FF\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] dual-port RAM after frame 301: EF 00 42 5A\n")) << r.log;
    // 600 frames of 205005 ticks at 12.288 MHz: 10.01 s of 48 kHz stereo, not silent.
    const std::string on = f.read_file("on.wav");
    std::vector<int16_t> s = wav_samples(on);
    EXPECT_NEAR((double)s.size() / 2, 600.0 * 205005 / 12288000 * 48000, 50);
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs((int)v));
    EXPECT_GT(peak, 1500);
    // Without the fast-forward the same bytes.
    r = f.run({"roms_to", "--frames", "600"}, {{"ORV_SND_WAV", "off.wav"}, {"ORV_SND_NOFF", "1"}, {"TO_INPUT_AT", "300"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] sound translated, running")) << r.log;
    EXPECT_TRUE(f.read_file("off.wav") == on);
}

TEST_F(TestGameOlder, CoverageAndYmLogFiles) {
    ASSERT_TRUE(f.write_file("cov.txt", "0123 9\nzz\nFFF0\n"));  // an earlier run's lines are kept
    ProgramRun r = f.run({"roms_to", "--frames", "10"}, {{"ORV_6809_COV", "cov.txt"}, {"ORV_YMLOG", "ym.log"}});
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string cov = f.read_file("cov.txt");
    EXPECT_EQ(cov.rfind("0123 1\n", 0), 0u) << cov;  // banks first, bank 9 as 1
    for (const char* line : {"\nD004\n", "\nD020\n", "\nD100\n", "\nFFF0\n"}) EXPECT_TRUE(has(cov, line)) << line;
    EXPECT_FALSE(has(cov, "zz"));
    EXPECT_FALSE(f.exists("cov.txt.tmp"));
    // The switch stays on; only the skips stop while coverage is kept.
    EXPECT_TRUE(has(r.log, "[TO] sound translated (fast-forward on), running")) << r.log;
    const std::string ym = f.read_file("ym.log");
    ASSERT_GT(ym.size(), 16u * 1000);
    EXPECT_EQ(ym.size() % 16, 0u);
    // The reset's first FM write: address 0x21 (kind 0, port 0) at YM time 0 or later.
    size_t first_write = 0;
    while (first_write + 16 <= ym.size() && ym[first_write + 8] != 0) first_write += 16;
    ASSERT_LT(first_write, ym.size());
    EXPECT_EQ(ym[first_write + 9], 0);
    EXPECT_EQ((uint8_t)ym[first_write + 10], 0x21);
}

// The debug script walks the game out of its test mode, through the developer entry into
// the switch test (the test game restarts on each change of the test switch), and back.
TEST_F(TestGameOlder, TheDebugScriptLaunchesAScreenAndReturns) {
    ProgramRun r = f.run({"roms_to", "--frames", "1810"}, {{"TO_DEBUG", "3@600,r@1800"}});
    ASSERT_EQ(r.status, 0) << r.log;
    const char* lines[] = {
        "[DEBUG] launch: Switch test (state & value) (frame 600)\n",
        "[DEBUG] developer test mode: master 0x2BB0 (frame 603)\n",
        "[DEBUG] Switch test (state & value) up (frame 612, page 0)\n",
        "[DEBUG] return to game (frame 1800)\n",
        "[DEBUG] back in the game (frame 1801)\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        at = r.log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << r.log;
    }
    // Out of the developer mode the master boots normally again.
    EXPECT_TRUE(has(r.log, "boots master 2 slave ")) << r.log;
}

// Scripted presses reach the I/O program's copy of the input in the dual-port RAM in the
// frame they are handed over: the coin (port 0xD6, nibble-swapped), start and the gun and
// missile rhythm (the 0xDA multiplexer), and the lever on A/D channel 0.
TEST_F(TestGameOlder, ScriptedPressesReachTheGamesInput) {
    ProgramRun r = f.run({"roms_to", "--frames", "160", "--coin", "10", "--start", "30", "--play", "60"},
                         {{"TO_DPRAM_LOG", "1"}});
    ASSERT_EQ(r.status, 0) << r.log;
    const char* lines[] = {
        "after frame 1: FF FF 7F FF\n",   "after frame 11: FD FF 7F FF\n", "after frame 17: FF FF 7F FF\n",
        "after frame 31: FF 7F 7F FF\n",  "after frame 37: FF FF 7F FF\n", "after frame 61: FF EF 7F FF\n",
        "after frame 67: FF FF 7F FF\n",  "after frame 81: FF EF 7F FF\n", "after frame 121: FF EF 4F FF\n",
        "after frame 127: FF FF 4F FF\n", "after frame 151: FF DF 4F FF\n", "after frame 155: FF FF 4F FF\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        at = r.log.find(std::string("[TO] dual-port RAM ") + line, at);
        ASSERT_NE(at, std::string::npos) << line << r.log;
    }
    // A seeded random run switches the test switch on inside its range: the test game
    // restarts on each change.
    r = f.run({"roms_to", "--frames", "120"}, {{"TO_FUZZ", "7"}, {"TO_FUZZ_TEST", "40:80"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "boots master 3 slave 3")) << r.log;
}

TEST_F(TestGameOlder, AResetRestartsBothFromTheirVectorsAndKeepsTheNvram) {
    ProgramRun r = f.run({"roms_to", "--frames", "300", "--stats", "100"}, {{"TO_RESET_AT", "100"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[ORV] board reset at frame 100 (NVRAM kept)\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] frame 100: ins master 1900000 slave 1895251 (slave held)")) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] vblanks 300, boots master 2 slave 2, cross-CPU 300/300")) << r.log;
}

TEST_F(TestGameOlder, OnlyMasterAndBoundedSlices) {
    ProgramRun r = f.run({"roms_to", "--frames", "5", "--only", "master", "--slices", "20000", "--stats", "5"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[ORV] ORV_SLICES 20000 is outside 1..10000: 10000 slices\n")) << r.log;
    EXPECT_TRUE(has(r.log, " slave 0 (slave running)")) << r.log;
    EXPECT_TRUE(has(r.log, "boots master 1 slave 0, cross-CPU 0/0")) << r.log;
    r = f.run({"roms_to", "--frames", "4", "--ipf", "4000", "--slices", "100", "--stats", "2"});
    ASSERT_EQ(r.status, 0) << r.log;
    // Two frames of 4000: a slice ends only at a block end, so the total lands at 8000 or
    // one block past it, as the program's blocks fall.
    EXPECT_TRUE(has(r.log, "[TO] frame 2: ins master 8000 ") || has(r.log, "[TO] frame 2: ins master 8001 ")) << r.log;
}

TEST_F(TestGameOlder, AnNvramImageFromTheSwitchIsNeverSaved) {
    std::string img(8192, '\0');
    img[0] = 5;  // the master's boot count (guest 0x180001)
    ASSERT_TRUE(f.write_file("test.nv", img));
    ProgramRun r = f.run({"roms_to", "--set", "novalue", "--frames", "2", "--set=A=1"}, {{"TO_NVRAM", "test.nv"}});
    ASSERT_EQ(r.status, 0) << r.log;  // the --set words leave the option list
    // Gathered before the log opens, as the base board does.
    EXPECT_TRUE(has(r.err, "[SET] ignored \"novalue\": use --set KEY=VALUE\n")) << r.err;
    EXPECT_TRUE(has(r.log, "[TO] NVRAM from test.nv (not saved)\n")) << r.log;
    EXPECT_TRUE(has(r.log, "boots master 6 slave 1")) << r.log;
    EXPECT_EQ(f.read_file("test.nv"), img);
}

// Only a ROM folder: 600 frames without a window or a GL context, and no NVRAM written.
TEST_F(TestGameOlder, OnlyAFolderRunsSixHundredFramesHeadless) {
    ProgramRun r = f.run({"roms_to"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] vblanks 600, ")) << r.log;
    EXPECT_FALSE(has(r.log, "[GL]") || has(r.log, "[ORVGL]") || has(r.log, "[HOST]")) << r.log;
    EXPECT_FALSE(f.exists("testgame_older.nv"));
}

TEST_F(TestGameOlder, ZipsAloneAreUnpacked) {
    ASSERT_TRUE(f.copy_folder(kToDir + "/zips", "roms"));
    ProgramRun r = f.run({"fresh", "--frames", "60"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[TO] vblanks 60, boots master 1 slave 1")) << r.log;
    EXPECT_EQ(f.file_size("fresh/to_mpr_u.bin"), 0x80000);
    EXPECT_EQ(f.file_size("fresh/to_spr_l.bin"), 0x40000);
    EXPECT_EQ(f.file_size("fresh/to_drixo.bin"), 32768);
}

TEST_F(TestGameOlder, BadOptionsExitTwo) {
    // Intervals below 1 would be a modulo by zero; picture sides outside 16..8192 would
    // size a read-back buffer.
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"roms_to", "--bogus"}, "unknown option --bogus\n"},
        {{"roms_to", "--frames"}, "unknown option --frames\n"},
        {{"roms_to", "--stats", "0"}, nullptr},
        {{"roms_to", "--only"}, "unknown option --only\n"},
        {{"roms_to", "--shots", "d", "0"}, "unknown option --shots\n"},
        {{"roms_to", "--glshots", "d", "-3"}, "unknown option --glshots\n"},
        {{"roms_to", "--glshots", "d", "1", "8x8"}, "unknown option --glshots\n"},
        {{"roms_to", "--glshots", "d", "1", "9000x480"}, "unknown option --glshots\n"},
        {{"roms_to", "--glgate", "0"}, "unknown option --glgate\n"},
        {{"roms_to", "--frames", "3", "--bogus"}, "unknown option --bogus\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = f.run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.log;
        if (c.line) {
            EXPECT_TRUE(has(r.log, c.line)) << r.log;
        }
    }
    ProgramRun r = f.run({"roms_to", "--env-m", "trace.env"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.log, "master environment not loaded (not a trace build?)\n")) << r.log;
}

struct Lkv : testing::Test {
    ProgramFolder f{ENG_LKV_BIN, "lokvhovr.log"};
};

TEST_F(Lkv, TheEmptyTranslationTrapsAtItsResetAddress) {
    ASSERT_TRUE(f.write_zero_roms("roms_lv", kLkvRomTable.files, OB_ROM_COUNT));
    ProgramRun r = f.run({"roms_lv", "--frames", "10"});
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(has(r.log, "[TRAP] f0 at 0xFFFFFFFF -> 0x00000000: jump to an address that is no known instruction\n"))
        << r.log;
    EXPECT_TRUE(has(r.log, "[lkv-master] the program returned from its entry (frame 0)\n")) << r.log;
}

TEST_F(Lkv, MissingRomsAndBadOptions) {
    ProgramRun r = f.run({"nowhere", "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.log, "Lokvar Hover needs its ROMs: ")) << r.log;
    ASSERT_TRUE(f.write_zero_roms("roms_lv", kLkvRomTable.files, OB_ROM_COUNT));
    r = f.run({"roms_lv", "--what"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.log, "unknown option --what\n")) << r.log;
}

TEST_F(Lkv, ZipsAloneAreUnpacked) {
    ASSERT_TRUE(f.write_zero_roms("src", kLkvRomTable.files, OB_ROM_COUNT));
    ASSERT_EQ(system(("mkdir -p '" + f.path("roms") + "'").c_str()), 0);
    std::string set;
    for (int i = 0; i < OB_ROM_COUNT; i++)
        if (i != OB_ROM_DRAVA && i != OB_ROM_DRIXO) set += std::string(" ") + kLkvRomTable.files[i].name;
    const std::string cd = "cd '" + f.path("src") + "' && zip -q ";
    ASSERT_EQ(system((cd + "-9 ../roms/lokvhovr.zip" + set).c_str()), 0);
    ASSERT_EQ(system((cd + "-0 ../roms/veltodrava.zip drava.bin").c_str()), 0);
    ASSERT_EQ(system((cd + "-0 ../roms/veltodrixo.zip drixo.bin").c_str()), 0);
    ProgramRun r = f.run({"extracted", "--frames", "1"});
    EXPECT_EQ(r.status, 1) << r.log;  // the empty translation, after a complete start-up
    EXPECT_TRUE(has(r.log, "[lkv-master] the program returned from its entry (frame 0)\n")) << r.log;
    EXPECT_EQ(f.file_size("extracted/drixo.bin"), 32768);
    EXPECT_EQ(f.file_size("extracted/lv_spr_u.bin"), 0x40000);
    EXPECT_EQ(f.file_size("extracted/lokvhovr.nv"), 8192);
}

}  // namespace

namespace {

// Windowless dumps: the software picture every N frames, the master's work RAM, and no
// NVRAM written; --set pairs pass through, a pair without "=" is named and dropped.
TEST_F(TestGameOlder, ShotsRamDumpsAndSetPairs) {
    ProgramRun r = f.run({"roms_to", "--frames", "60", "--shots", "shots", "30", "--set", "bad", "--set=A=1"},
                         {{"TO_RAMDUMP", "30"}, {"TO_RAMDUMP_DIR", "shots"}});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.err + r.log, "[SET] ignored \"bad\": use --set KEY=VALUE")) << r.err;
    for (const char* name : {"shots/f00029.ppm", "shots/f00059.ppm"}) {
        ASSERT_EQ(f.file_size(name), 15 + 714240) << name;
        EXPECT_EQ(f.read_file(name).compare(0, 15, "P6\n496 480\n255\n"), 0);
    }
    EXPECT_FALSE(f.exists("shots/f00030.ppm"));
    ASSERT_EQ(f.file_size("shots/m00029.bin"), 65536);
    // The vblank count at guest 0x100000 is 0 or 1: the flag word, big-endian.
    std::string ram = f.read_file("shots/m00059.bin");
    EXPECT_EQ((unsigned char)ram[0], 0);
    EXPECT_FALSE(f.exists("testgame_older.nv"));
}

}  // namespace
