// The real programs as subprocesses: the test game's frames, interrupts, traps, window
// runs and ROM sets, and zv with an empty translation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "core/game_descriptor.h"
#include "core/rom_set.h"
#include "games/testgame/testgame_roms.h"
#include "games/zv/zv_descriptor.h"
#include "tests/e2e/run_program.h"
#include "tests/romset/zip_writer.h"

const GameDescriptor* game_desc = &zv_descriptor;  // for zv's built-in ROM list

namespace {
const std::string kTestGame = ENG_TESTGAME_BIN;
const std::string kTestGameDir = ENG_TESTGAME_DIR;
const std::string kZv = ENG_ZV_BIN;

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// A ROM folder of zv's own file names and sizes (zero-filled).
void make_zv_roms(const ProgramFolder& pf, const char* folder) {
    const RomFileSpec* list = nullptr;
    int n = rom_builtin_list(&list);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(pf.write_zero_roms(folder, list, n));
}

TEST(TestGame, WindowlessRuns) {
    struct Case {
        std::vector<std::string> args;
        const char* roms;  // generated folder copied in as "extracted", or null
        int status;
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, std::string>> env = {};
    } cases[] = {
        {{"--frames", "120"},
         "extracted",
         0,
         {"[TG] reset: SP=10020000 PC=00001000\n",
          "[TG] frame 60  traps 0  unmapped 0  romwrites 0  irqs 0/0/0/0/60/0/0  en 10 pc_sr 2004\n",
          "[TG] frame 120  traps 0  unmapped 0  romwrites 0  irqs 0/0/0/0/120/0/0  en 10 pc_sr 2004\n",
          // The DSP program answers every vblank but the first with one record list.
          " fault 0 pc 0024 idle 1 imr 1 ifr 31 intm 0 pdp 119 ",
          "[TG] stop at frame 120, 0 traps\n"}},
        {{"--frames", "120"},
         "extracted_trap",
         3,
         {"[TRAP] f1 at 0x00103A -> 0x00000000: unimplemented userop __m68k_trap\n",
          "[TRAP] (further traps counted, not printed)\n", "irqs 0/0/0/0/120/0/0", "[TG] stop at frame 120, "}},
        {{"--frames", "30", "--ppf", "8"}, "extracted", 0, {"[TG] stop at frame 30, 0 traps\n"}},
        // SDL's dummy video driver makes no GL window: shots without GL.
        {{"--shots", "shots", "10"}, "extracted", 2, {"[TG] --shots needs OpenGL\n"}, {{"SDL_VIDEODRIVER", "dummy"}}},
        {{"--frames", "10"}, nullptr, 2, {"Test Game needs its ROMs (testgame.zip): "}},
        {{"--replay", "none.rec", "--frames", "10"}, "extracted", 2, {"[INPUT] cannot open none.rec\n"}},
        {{"--frames"}, "extracted", 2, {"Test Game needs its ROMs (testgame.zip): "}},  // "--frames" is the folder
    };
    for (const Case& c : cases) {
        ProgramFolder pf(kTestGame, "testgame.log");
        if (c.roms) {
            ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/" + c.roms, "extracted"));
        }
        ProgramRun r = pf.run(c.args, c.env);
        std::string name = c.args[0] + (c.roms ? std::string(" ") + c.roms : "");
        EXPECT_EQ(r.status, c.status) << name << "\n" << r.log;
        for (const auto& l : c.lines) EXPECT_TRUE(has(r.log, l)) << name << ": " << l << "\n" << r.log;
    }
}

TEST(TestGame, OneShotWriteControls) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ProgramRun r = pf.run({"--write-controls", "--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(pf.exists("testgame_controls.cfg"));
}

TEST(TestGame, UnpacksItsZipSet) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ProgramFolder src(kTestGame, "x");
    ASSERT_TRUE(src.copy_folder(kTestGameDir + "/extracted", "e"));
    std::vector<TestMember> members;
    for (const RomFileSpec& f : kTgRomFiles) {
        members.push_back(zip_member(f.name, src.read_file(std::string("e/") + f.name)));
        ASSERT_EQ(members.back().data.size(), f.size);
    }
    ASSERT_EQ(mkdir(pf.path("roms").c_str(), 0755), 0);
    ASSERT_TRUE(pf.write_file("roms/testgame.zip", zip_build(members)));
    ProgramRun r = pf.run({"--frames", "60"});
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "irqs 0/0/0/0/60/0/0")) << r.log;
    for (const RomFileSpec& f : kTgRomFiles)
        EXPECT_EQ(pf.file_size(std::string("extracted/") + f.name), (long)f.size) << r.log;
}

// Every file under dir with its content ("name" -> bytes); folders as "name/".
std::map<std::string, std::string> snapshot(const ProgramFolder& pf, const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pf.path(dir), ec)) {
        std::string rel = std::filesystem::relative(e.path(), pf.path(dir)).string();
        if (e.is_directory()) out[rel + "/"] = "";
        else out[rel] = pf.read_file(dir + "/" + rel);
    }
    return out;
}

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// Zips made by the zip tool and by Python's zipfile, each spoilt one way: the set is
// unpacked whole or not at all, and each fault has its own line. The zip lies in the
// program's folder, which the search reaches as "." and as the base path: read once.
TEST(TestGame, ZipSetsUnpackWholeOrNotAtAll) {
    std::vector<std::string> names;
    for (const RomFileSpec& f : kTgRomFiles) names.push_back(f.name);
    // The faulty member is the last one written, so that good ones come before it.
    const std::string last = names.back();
    struct Case {
        const char* maker;
        const char* fault;
        bool previous;  // "extracted" already holds the first half of the files
        std::vector<std::string> lines;
    } const cases[] = {
        {"zip", "method", false,
         {"\"" + last + "\" in testgame.zip is compressed with method 12 (BZip2), which this program cannot read",
          "; nothing was unpacked from testgame.zip -- skipped)\n"}},
        {"python", "method", true,
         {"\"" + last + "\" in testgame.zip is compressed with method 12 (BZip2)", "nothing was unpacked from testgame.zip"}},
        {"zip", "crc", true,
         {"(\"" + last + "\" in testgame.zip fails its checksum (the zip is damaged); nothing was unpacked from testgame.zip -- skipped)\n",
          // The first file still missing is the first one past the previous half.
          "Test Game needs its ROMs (testgame.zip): still missing tg_snd.bin -- \"" + last +
              "\" in testgame.zip fails its checksum"}},
        {"python", "crc", false, {"\"" + last + "\" in testgame.zip fails its checksum (the zip is damaged)"}},
        {"zip", "directory", false,
         {"  (./testgame.zip is damaged (its central directory is not where its end record says: a cut or damaged "
          "download?) -- skipped)\n",
          "Test Game needs its ROMs (testgame.zip): still missing tg_prg0.bin -- ./testgame.zip is damaged"}},
        {"python", "directory", true, {"./testgame.zip is damaged (its central directory is not where"}},
        {"zip", "empty", false,
         {"  (./testgame.zip is empty (0 bytes: an incomplete download or copy?) -- skipped)\n",
          "Test Game needs its ROMs (testgame.zip): still missing tg_prg0.bin -- ./testgame.zip is empty"}},
    };
    ProgramFolder src(kTestGame, "x");
    ASSERT_TRUE(src.copy_folder(kTestGameDir + "/extracted", "e"));
    for (const Case& c : cases) {
        std::string label = std::string(c.maker) + " " + c.fault + (c.previous ? ", previous files" : "");
        SCOPED_TRACE(label);
        ProgramFolder pf(kTestGame, "testgame.log");
        if (c.previous) {
            ASSERT_EQ(mkdir(pf.path("extracted").c_str(), 0755), 0);
            for (size_t i = 0; i < names.size() / 2; i++)
                ASSERT_TRUE(pf.write_file("extracted/" + names[i], src.read_file("e/" + names[i])));
        }
        std::string cmd = "python3 " ENG_E2E_DIR "/make_set_zip.py " + pf.path("testgame.zip") + " " + c.maker + " " +
                          c.fault + " " + src.path("e");
        for (const std::string& n : names) cmd += " " + n;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        auto before = snapshot(pf, "extracted");
        ProgramRun r = pf.run({"--frames", "10"});
        EXPECT_EQ(r.status, 2) << r.log;
        for (const std::string& l : c.lines) EXPECT_TRUE(has(r.log, l)) << l << "\n" << r.log;
        EXPECT_LE(count_of(r.log, "testgame.zip into extracted"), 1) << r.log;
        EXPECT_EQ(count_of(r.log, " -- skipped)"), 1) << r.log;
        EXPECT_TRUE(snapshot(pf, "extracted") == before) << r.log;
    }
    // The same zip unspoilt unpacks whole.
    ProgramFolder pf(kTestGame, "testgame.log");
    std::string cmd = "python3 " ENG_E2E_DIR "/make_set_zip.py " + pf.path("testgame.zip") + " zip none " + src.path("e");
    for (const std::string& n : names) cmd += " " + n;
    ASSERT_EQ(system(cmd.c_str()), 0);
    ProgramRun r = pf.run({"--frames", "10"});
    EXPECT_EQ(r.status, 0) << r.log;
    auto after = snapshot(pf, "extracted");
    EXPECT_EQ(after.size(), names.size()) << r.log;
    for (const std::string& n : names) EXPECT_EQ(after[n], src.read_file("e/" + n)) << n;
}

TEST(TestGame, WindowRunsRecordSaveTheEepromAndCloseCleanly) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        const char* closed;
        bool prev_rec;
    } cases[] = {
        {{}, {{"ENG_HOST_CLOSE_AT", "30"}}, "[TG] window closed at frame 30\n", false},
        // Only --set options still open a window; the old recording is kept as "prev".
        {{"--set", "volume=50"}, {{"ENG_HOST_CLOSE_AT", "20"}}, "[TG] window closed at frame 20\n", true},
        // Five paused host frames hold the game still: frame 15 at the 20th host frame.
        {{"--window"}, {{"ENG_HOST_CLOSE_AT", "20"}, {"ENG_HOST_PAUSE", "5-9"}}, "[TG] window closed at frame 15\n",
         true},
        // --frames is ignored by a window run.
        {{"--window", "2", "--frames", "5"}, {{"ENG_HOST_CLOSE_AT", "12"}}, "[TG] window closed at frame 12\n",
         true},
    };
    for (const Case& c : cases) {
        ProgramRun r = pf.run(c.args, c.env);
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(has(r.log, c.closed)) << c.closed << "\n" << r.log;
        EXPECT_TRUE(has(r.log, "[INPUT] recording to testgame_last.rec\n")) << r.log;
        EXPECT_TRUE(pf.exists("testgame_last.rec"));
        EXPECT_EQ(pf.exists("testgame_prev.rec"), c.prev_rec);
        // The guest wrote its pass count into the EEPROM; the window close saved it.
        std::string ee = pf.read_file("testgame_eeprom.nv");
        ASSERT_EQ(ee.size(), 8192u) << r.log;
        uint32_t passes = (uint8_t)ee[0x20] << 24 | (uint8_t)ee[0x21] << 16 | (uint8_t)ee[0x22] << 8 | (uint8_t)ee[0x23];
        EXPECT_GT(passes, 0u);
        // ... and the switches word it read from the input block the board fills at vblank.
        EXPECT_EQ((uint8_t)ee[0x10], 0xFE);
        EXPECT_EQ((uint8_t)ee[0x11], 0xFF);
    }
}

TEST(Zv, EmptyTranslationStopsAtTheResetAddress) {
    ProgramFolder pf(kZv, "zevrinsprint.log");
    make_zv_roms(pf, "extracted");
    ProgramRun r = pf.run({"--frames", "60"});
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(has(r.log, "[ZV] reset: SP=00000000 PC=00000000\n")) << r.log;
    EXPECT_TRUE(has(r.log, "-> 0x00004000: jump to an address that is no known instruction\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[ZV] entry_reset returned?!\n")) << r.log;
}

// Command-line cases that only a whole process shows, run in order in one folder.
TEST(Zv, CommandLine) {
    ProgramFolder pf(kZv, "zevrinsprint.log");
    make_zv_roms(pf, "extracted");
    ASSERT_TRUE(pf.write_file("zv_last.rec", "old\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* log_line;   // in the log, or null
        const char* err_line;   // on the starting standard error, or null
        const char* file;       // exists afterwards, or null
        const char* no_file;    // does not exist afterwards, or null
        std::vector<std::pair<std::string, std::string>> env = {};
        int interrupt_ms = -1;  // Ctrl-C after this long
        const char* interrupt_after = "";  // ... and once the log holds this
    } cases[] = {
        // SDL's dummy video driver makes no GL window: shots without GL.
        {{"--shots", "shots", "5"}, 2, "[ZV] --shots needs OpenGL\n", nullptr, nullptr, "zv_prev.rec",
         {{"SDL_VIDEODRIVER", "dummy"}}},
        {{"--frames", "5", "nosuchdir"}, 2, "Zevrin Sprint needs its ROMs: ", nullptr, nullptr, "zv_prev.rec"},
        {{"--frames", "5", "--set", "novalue"}, 1, "[ZV] entry_reset returned?!\n",
         "[SET] ignored \"novalue\": use --set KEY=VALUE\n", nullptr, "zv_prev.rec"},
        {{"--write-controls"}, 0, nullptr, nullptr, "zv_controls.cfg", "zv_prev.rec"},
        // The controller test runs until Ctrl-C, sent once it waits for input (a Ctrl-C
        // before it has started would end the program unhandled).
        {{"--frames", "5", "--joytest"}, 0, "0 device(s)", nullptr, nullptr, "zv_prev.rec",
         {{"SDL_VIDEODRIVER", "dummy"}}, 1500, "Ctrl-C to stop.\n"},
        // A window run records: the old "last" becomes "prev".
        {{}, 1, "[INPUT] recording to zv_last.rec\n", nullptr, "zv_prev.rec", nullptr},
        {{"--set", "a=b", "--set=c=d"}, 1, "[INPUT] recording to zv_last.rec\n", nullptr, "zv_last.rec", nullptr},
        {{"--record", "mine.rec"}, 1, "[INPUT] recording to mine.rec\n", nullptr, "mine.rec", nullptr},
    };
    for (const Case& c : cases) {
        ProgramRun r = pf.run(c.args, c.env, 60, c.interrupt_ms, c.interrupt_after);
        std::string name = c.args.empty() ? "(no words)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << name << "\n" << r.log;
        if (c.log_line) {
            EXPECT_TRUE(has(r.log, c.log_line)) << name << ": " << c.log_line << "\n" << r.log;
        }
        if (c.err_line) {
            EXPECT_TRUE(has(r.err, c.err_line)) << name << "\n" << r.err;
        }
        if (c.file) {
            EXPECT_TRUE(pf.exists(c.file)) << name << ": " << c.file;
        }
        if (c.no_file) {
            EXPECT_FALSE(pf.exists(c.no_file)) << name << ": " << c.no_file;
        }
    }
    EXPECT_NE(pf.read_file("zv_prev.rec"), "old\n");  // rotated twice by the two window runs
}

TEST(Zv, NoRomSets) {
    ProgramFolder pf(kZv, "zevrinsprint.log");
    ProgramRun r = pf.run({"--frames", "60"});
    EXPECT_EQ(r.status, 2) << r.log;
    bool at_line_start = r.log.rfind("Zevrin Sprint needs its ROMs: ", 0) == 0 ||
                         has(r.log, "\nZevrin Sprint needs its ROMs: ");
    EXPECT_TRUE(at_line_start) << r.log;
}
}  // namespace
