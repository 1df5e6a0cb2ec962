// Windowless runs of the test game with scripted inputs, checked through the RAM dump
// files it writes; the sweep, the perf report, and the replacement layer's modes in a
// real program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>
#include "tests/e2e/run_program.h"

namespace {
// Runs three builds of the test game as separate processes and judges them by exit status, log
// text and the files they leave. run_game prepares a folder with the extracted ROMs, adds the dump
// option and returns the result together with the folder; dump_value then picks numbers out of the
// dumps. Frame numbers in the scripts, the dump settings and the checks must agree, since a value
// can be read only for a frame that was dumped.
const std::string kTestGame = ENG_TESTGAME_BIN;
const std::string kTwin = ENG_TESTGAME_TWIN_BIN;
const std::string kRd = ENG_TESTGAME_RD_BIN;
const std::string kRomDir = std::string(ENG_TESTGAME_DIR) + "/extracted";

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The folder travels with the result because dumps are read through it after the program has
// ended.
struct GameRun {
    ProgramRun r;
    std::unique_ptr<ProgramFolder> pf;
};

// Takes args by value, so adding the dump option leaves the caller's list as it was.
GameRun run_game(const std::string& bin, std::vector<std::string> args, EnvList env) {
    GameRun out;
    out.pf = std::make_unique<ProgramFolder>(bin, "testgame.log");
    // EXPECT and not ASSERT: gtest's fatal checks need a function that returns void. After a
    // failed copy the run still goes ahead.
    EXPECT_TRUE(out.pf->copy_folder(kRomDir, "extracted"));
    mkdir(out.pf->path("dd").c_str(), 0755);
    // The relative name must stay the same as the "dd/" prefix used by dump_value and by the file
    // checks.
    args.insert(args.begin(), {"--dump", "dd"});
    out.r = out.pf->run(args, env, 120);
    return out;
}

// Big-endian value of size bytes at off in a dump file; -1 when the file is short or missing.
long dump_value(const ProgramFolder& pf, const char* stem, int frame, uint32_t off, int size) {
    std::string data = pf.read_file("dd/" + std::string(stem) + "_f" + std::to_string(frame) + ".bin");
    // The -1 cannot pass for data, because the values read here have at most 4 bytes and a 64-bit
    // long holds them as non-negative numbers.
    if (data.size() < off + (size_t)size) return -1;
    long v = 0;
    // The cast stops a signed char from smearing ones over the higher bytes. Bytes FE FF give
    // 0xFE, then 0xFEFF.
    for (int i = 0; i < size; i++) v = v << 8 | (uint8_t)data[off + i];
    return v;
}

// One expected number: off counts bytes from the start of the dump, so the poke at 10001234 is
// looked up in wram at 0x1234.
struct Check {
    const char* stem;
    int frame;
    uint32_t off;
    int size;
    long value;
};

// Input block in the shared RAM: switches 0x30, steer (twin: stick 0 << 4) 0x32, gas
// (stick 1) 0x34, brake (stick 2) 0x36, stick 3 0x38. Steer and sticks start centred.
TEST(DiagRun, ScriptedInputsReachTheGame) {
    struct Case {
        // Also steers a check: a name containing "sweep" is allowed to have [SNDSWEEP] lines in
        // its log.
        const char* name;
        const std::string* bin;
        // Examples: --coin 10 clears bit 12 of the switches word, 0xFEFF to 0xEEFF, still held at
        // frame 15 and back by 20. In the twin build --adc 10:1:0x80 shows as 0x80 << 4 = 0x800 at
        // 0x34; channel 5 reaches that same word, and 0x1FF ends up as 0xFF0.
        std::vector<std::string> args;
        // TG_POKE entries are frame or frame range, address, size and value: 10-12 holds BEEF
        // until frame 13 writes 1234. In the play cases sticks 0 and 1 move 0x38 either way from
        // 0x7F, giving 0x470 and 0xB70; TG_TEST_FIREONLY keeps them centred even with the value
        // "0", so its presence is what counts.
        EnvList env;
        // For sweep 2:3:4:5:0:1 the slot word lies at 0x1000 + 2 * slot, so slot 4 is 0x1008. It
        // holds 0x4000 for frames 1 and 2, 0xC000 at frame 3, and is 0 at frame 5, when slot 5 at
        // 0x100A starts.
        std::vector<Check> checks;
        // Null where no particular line is required.
        const char* log_line;
    } cases[] = {
        {"coin", &kTestGame, {"--frames", "21", "--coin", "10"}, {{"TG_DUMP_EVERY", "5"}},
         {{"shared", 5, 0x30, 2, 0xFEFF}, {"shared", 10, 0x30, 2, 0xEEFF}, {"shared", 15, 0x30, 2, 0xEEFF},
          {"shared", 20, 0x30, 2, 0xFEFF}, {"shared", 20, 0x3A, 1, 1}}, nullptr},
        {"gas", &kTestGame, {"--frames", "16", "--gas", "12"}, {{"TG_DUMP_EVERY", "1"}, {"TG_DUMP_FROM", "11"}},
         {{"shared", 11, 0x34, 2, 0}, {"shared", 12, 0x34, 2, 1552}, {"shared", 15, 0x34, 2, 1552}}, nullptr},
        {"view", &kTestGame, {"--frames", "41"}, {{"TG_TEST_VIEW", "10,12"}, {"TG_DUMP_EVERY", "1"}, {"TG_DUMP_FROM", "38"}},
         {{"shared", 38, 0x30, 2, 0xFEBF}, {"shared", 39, 0x30, 2, 0xFEBF}, {"shared", 40, 0x30, 2, 0xFEFF}}, nullptr},
        {"poke", &kTestGame, {"--frames", "15"},
         {{"TG_POKE", "13:10001234:2:1234,10-12:10001234:2:BEEF,11:10001240:3:1,14:10001238:1:7"},
          {"TG_DUMP_EVERY", "1"}, {"TG_DUMP_FROM", "9"}},
         {{"wram", 9, 0x1234, 2, 0}, {"wram", 10, 0x1234, 2, 0xBEEF}, {"wram", 12, 0x1234, 2, 0xBEEF},
          {"wram", 13, 0x1234, 2, 0x1234}, {"wram", 13, 0x1238, 1, 0}, {"wram", 14, 0x1238, 1, 7},
          {"wram", 14, 0x1240, 4, 0}},
         "[TG] TG_POKE entry with size 3 skipped (1, 2 or 4)\n"},
        {"steer", &kTestGame, {"--frames", "13", "--steer", "10:0x123", "--steer", "12:0x456"},
         {{"TG_DUMP_EVERY", "1"}, {"TG_DUMP_FROM", "9"}},
         {{"shared", 9, 0x32, 2, 0x800}, {"shared", 10, 0x32, 2, 0x123}, {"shared", 11, 0x32, 2, 0x123},
          {"shared", 12, 0x32, 2, 0x456}}, nullptr},
        {"adc", &kTwin, {"--frames", "13", "--adc", "10:1:0x80", "--adc", "12:5:0x22", "--adc", "11:2:0x1FF"},
         {{"TG_DUMP_EVERY", "1"}, {"TG_DUMP_FROM", "9"}},
         {{"shared", 9, 0x34, 2, 0x7F0}, {"shared", 10, 0x34, 2, 0x800}, {"shared", 11, 0x36, 2, 0xFF0},
          {"shared", 12, 0x34, 2, 0x220}, {"shared", 12, 0x32, 2, 0x7F0}}, nullptr},
        {"play", &kTwin, {"--frames", "96"}, {{"TG_TEST_PLAY", "80"}, {"TG_DUMP_EVERY", "5"}, {"TG_DUMP_FROM", "75"}},
         {{"shared", 75, 0x30, 2, 0xFEFF}, {"shared", 75, 0x32, 2, 0x7F0}, {"shared", 80, 0x30, 2, 0xFEFE},
          {"shared", 85, 0x30, 2, 0xFEFE}, {"shared", 90, 0x30, 2, 0xFEFF}, {"shared", 85, 0x32, 2, 0x7F0},
          {"shared", 90, 0x32, 2, 0x470}, {"shared", 90, 0x34, 2, 0xB70}, {"shared", 90, 0x36, 2, 0x7F0},
          {"shared", 90, 0x38, 2, 0x7F0}}, nullptr},
        {"play fire only", &kTwin, {"--frames", "96"},
         {{"TG_TEST_PLAY", "80"}, {"TG_TEST_FIREONLY", "0"}, {"TG_DUMP_EVERY", "5"}, {"TG_DUMP_FROM", "85"}},
         {{"shared", 85, 0x30, 2, 0xFEFE}, {"shared", 90, 0x30, 2, 0xFEFF}, {"shared", 90, 0x32, 2, 0x7F0},
          {"shared", 90, 0x34, 2, 0x7F0}}, nullptr},
        {"sweep", &kTestGame, {"--frames", "6", "--sndsweep", "1:0:0:0:1:1"}, {{"TG_DUMP_EVERY", "1"}},
         {{"shared", 1, 0x1000, 2, 0x4000}, {"shared", 2, 0x1000, 2, 0xC000}, {"shared", 3, 0x1000, 2, 0x4001},
          {"shared", 4, 0x1000, 2, 0xC001}, {"shared", 5, 0x1000, 2, 0}, {"shared", 6, 0x1000, 2, 0}},
         "[SNDSWEEP] done at frame 5\n"},
        {"sweep fill", &kTestGame, {"--frames", "5", "--sndsweep", "2:3:4:5:0:1"}, {{"TG_DUMP_EVERY", "1"}},
         {{"shared", 1, 0x1008, 2, 0x4000}, {"shared", 1, 0x1100, 2, 0x8000}, {"shared", 1, 0x117E, 2, 0x8000},
          {"shared", 1, 0x1180, 2, 0}, {"shared", 2, 0x1008, 2, 0x4000}, {"shared", 3, 0x1008, 2, 0xC000},
          {"shared", 3, 0x100A, 2, 0}, {"shared", 5, 0x1008, 2, 0}, {"shared", 5, 0x100A, 2, 0x4000}},
         nullptr},
        {"bad sweep", &kTestGame, {"--frames", "3", "--sndsweep", "1:0:0:200:1:1"}, {{"TG_DUMP_EVERY", "1"}},
         {{"shared", 1, 0x1000, 2, 0}, {"shared", 2, 0x1000, 2, 0}},
         "[SNDSWEEP] bad sweep (step 1, pattern 0, slots 0-200, top 1): off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run = run_game(*c.bin, c.args, c.env);
        EXPECT_EQ(run.r.status, 0) << run.r.log;
        for (const Check& k : c.checks)
            EXPECT_EQ(dump_value(*run.pf, k.stem, k.frame, k.off, k.size), k.value)
                << k.stem << " frame " << k.frame << " offset " << k.off;
        if (c.log_line) {
            EXPECT_NE(run.r.log.find(c.log_line), std::string::npos) << run.r.log;
        }
        // A new sweep case needs "sweep" in its name, or its own log output fails here.
        if (std::string(c.name).find("sweep") == std::string::npos) {
            EXPECT_EQ(run.r.log.find("[SNDSWEEP]"), std::string::npos);
        }
    }
}

TEST(DiagRun, SixDumpFilesAtEachDumpFrameAndAtTheStop) {
    GameRun run = run_game(kTestGame, {"--frames", "12"}, {{"TG_DUMP_EVERY", "5"}, {"TG_DUMP_FROM", "6"}});
    ASSERT_EQ(run.r.status, 0);
    struct File {
        const char* stem;
        long size;
    } files[] = {{"wram", 131072}, {"text", 8192}, {"pal", 98304}, {"mixer", 32768}, {"shared", 32768}, {"poly", 131072}};
    for (int frame = 1; frame <= 12; frame++) {
        // Frame 5 is a multiple of 5 but lies before FROM; frame 12 is no multiple and is dumped
        // because the run stops there.
        bool want = frame == 10 || frame == 12;  // FROM 6, every 5th, and the stop frame
        for (const File& f : files) {
            std::string name = "dd/" + std::string(f.stem) + "_f" + std::to_string(frame) + ".bin";
            // Compared with want in both directions, so a dump at an unwanted frame fails too.
            EXPECT_EQ(run.pf->exists(name), want) << name;
            if (want) {
                EXPECT_EQ(run.pf->file_size(name), f.size) << name;
            }
        }
    }
    // Polygon RAM words are written as FF and their three bytes.
    std::string poly = run.pf->read_file("dd/poly_f12.bin");
    // Fatal, since an empty file would let the loop below pass without looking at a byte.
    ASSERT_EQ(poly.size(), 131072u);
    // Steps by one 4-byte cell. ASSERT ends at the first bad cell instead of reporting up to 32768
    // of them.
    for (size_t i = 0; i < poly.size(); i += 4) ASSERT_EQ((uint8_t)poly[i], 0xFF) << i;
    // Work RAM holds the game's own vblank count at 0x104.
    EXPECT_GT(dump_value(*run.pf, "wram", 12, 0x104, 4), 0);
}

TEST(DiagRun, PerfReportLines) {
    GameRun run = run_game(kTestGame, {"--frames", "70", "--perf"}, {});
    ASSERT_EQ(run.r.status, 0);
    for (const char* series : {"frame", "video"}) {
        // Times depend on the machine, so the pattern fixes their format only. The sample count is
        // exact: 70 frames less the 60 that are not sampled leave 10.
        std::regex line(std::string("\\[PERF\\] ") + series +
                        " n=10 mean [0-9]+\\.[0-9]{2} p50 [0-9]+\\.[0-9]{2} p90 [0-9]+\\.[0-9]{2} p99 [0-9]+\\.[0-9]{2} "
                        "max [0-9]+\\.[0-9]{2} ms  over16\\.67: [0-9]+\n");
        EXPECT_TRUE(std::regex_search(run.r.log, line)) << series << "\n" << run.r.log;
    }
    // Without --perf there is no report.
    GameRun plain = run_game(kTestGame, {"--frames", "70"}, {});
    EXPECT_EQ(plain.r.log.find("[PERF]"), std::string::npos);
}

// The test game's input routine replaced in a real run: running, check, census and off.
TEST(DiagRun, ReplacementModesInTheTestGame) {
    struct Case {
        const char* mode;  // TG_RD, or null for unset
        // Each text must occur somewhere in the log; their order is not checked.
        std::vector<const char*> lines;
        // Text that must not occur. For mode "0" it is the bare "[RD]" tag, so the layer has to
        // stay silent.
        const char* absent;
        EnvList extra;
    } cases[] = {
        {nullptr, {"[RD] running, 1 readable replacements\n"}, "[RD] pass", {}},
        {"check",
         {"[RD] CHECKING against the lifted code, 1 readable replacements\n",
          "[RD] pass     001200 FUN_00001200   calls      ",
          "[RD] 1 replacements: 1 pass, 0 FAIL, 0 unverifiable, 0 not called\n",
          "[RD] divs.w overflows in FUN_0003124e on REAL calls (lifted + readable run each): 0\n"},
         "MISMATCH",
         {}},
        {"census", {"[RD] census, 1 readable replacements\n",
                    "[RD] census: calls per lifted function (top 60) -> rd_census.txt\n"}, "[RD] pass", {}},
        {"0", {}, "[RD]", {}},
        {"check",
         {"[RD] pass     001200 FUN_00001200   ", " | fuzz    152 fail    0 unverif    0 | cost 4.0 (4..4)\n"},
         "FUZZ",
         {{"TG_RD_FUZZ", "2"}, {"TG_RD_LEAKCHECK", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "unset");
        EnvList env = {{"TG_DUMP_EVERY", "30"}};
        // A null mode leaves TG_RD unset, which is not the same as "0": unset runs the
        // replacement, "0" turns the layer off.
        if (c.mode) env.push_back({"TG_RD", c.mode});
        env.insert(env.end(), c.extra.begin(), c.extra.end());
        GameRun run = run_game(kRd, {"--frames", "30"}, env);
        EXPECT_EQ(run.r.status, 0) << run.r.log;
        for (const char* l : c.lines) EXPECT_NE(run.r.log.find(l), std::string::npos) << l << run.r.log;
        EXPECT_EQ(run.r.log.find(c.absent), std::string::npos) << run.r.log;
        // Whatever the mode, the game wrote its pass count and switches word as before.
        EXPECT_GT(dump_value(*run.pf, "wram", 30, 0x104, 4), 25);
        // The null test comes first because std::string cannot be built from a null pointer.
        if (c.mode && std::string(c.mode) == "census") {
            std::string census = run.pf->read_file("rd_census.txt");
            EXPECT_NE(census.find("001200 "), std::string::npos) << census;
            EXPECT_NE(census.find("001100 "), std::string::npos) << census;
            // The newline pins the count to exactly 1. The two lines above check only that the
            // function is listed, with whatever count.
            EXPECT_NE(census.find("001000 1\n"), std::string::npos) << census;
        }
    }
}
}  // namespace
