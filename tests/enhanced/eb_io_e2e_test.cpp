// The test game run as a subprocess: a recorded run replays to identical dumps, the
// --dump-every pairs, and the offline render dump of a dumped frame.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"

namespace {
const std::string kTe = ENG_TE_BIN;
const std::string kTeDir = ENG_TE_DIR;

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// A folder that cannot be opened gives an empty set, so callers also check the size to keep two
// missing folders from comparing equal.
std::set<std::string> files_of(const std::string& dir) {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." together with hidden files.
        if (e->d_name[0] != '.') out.insert(e->d_name);
    }
    closedir(d);
    return out;
}

TEST(TestGameEnhancedIo, RecordedRunReplaysToIdenticalDumps) {
    ProgramFolder pf(kTe, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kTeDir + "/extracted", "extracted"));
    // The dump folder is the user's: the program does not create it.
    mkdir(pf.path("one").c_str(), 0755);
    mkdir(pf.path("two").c_str(), 0755);
    // Only this run is given button presses. The replay below has none on its command line, so
    // equal dumps show that the inputs came from the recording.
    ProgramRun rec = pf.run({"--frames", "90", "--record", "a.rec", "--press", "coin@10+6", "--press", "trigger@40+3",
                             "--dump", "one"});
    ASSERT_EQ(rec.status, 0) << rec.log;
    EXPECT_TRUE(has(rec.log, "[TE] recording the session's inputs to a.rec\n"));
    ProgramRun rep = pf.run({"--frames", "90", "--replay", "a.rec", "--dump", "two"});
    ASSERT_EQ(rep.status, 0) << rep.log;
    EXPECT_TRUE(has(rep.log, "[TE] replaying a.rec (EEPROM from the recording)\n"));
    const std::set<std::string> one = files_of(pf.path("one"));
    // The count guards the comparison: without it, two runs that dumped nothing would pass. Names
    // are compared next, then the contents byte by byte.
    EXPECT_EQ(one.size(), 19u);
    EXPECT_EQ(one, files_of(pf.path("two")));
    for (const std::string& f : one) {
        EXPECT_EQ(pf.read_file("one/" + f), pf.read_file("two/" + f)) << f;
    }
    EXPECT_FALSE(pf.exists("te_eeprom.nv")) << "windowless runs never write the EEPROM";

    // The header carries the tag JM where this game expects TE, so the program must refuse the
    // file with status 2 and not play it.
    pf.write_file("bad.rec", "KVRAREC 2 JM 00");
    ProgramRun bad = pf.run({"--frames", "5", "--replay", "bad.rec"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.log, "[TE] bad.rec is not a TE recording\n")) << bad.log;
}

TEST(TestGameEnhancedIo, DumpEveryWritesPairsAndAFullSetAtTheStop) {
    ProgramFolder pf(kTe, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kTeDir + "/extracted", "extracted"));
    mkdir(pf.path("d").c_str(), 0755);
    ProgramRun r = pf.run({"--frames", "150", "--dump", "d", "--dump-every", "60"});
    ASSERT_EQ(r.status, 0) << r.log;
    std::set<std::string> got = files_of(pf.path("d"));
    std::set<std::string> pairs;
    for (const std::string& f : got) {
        // Takes out the full set written at the stop, so only the periodic dumps remain. With 150
        // frames and a step of 60 those are frames 60 and 120, two files each.
        if (f.find("_f150.") == std::string::npos) pairs.insert(f);
    }
    // std::set sorts by text, which puts f120 ahead of f60.
    EXPECT_EQ(pairs, (std::set<std::string>{"vregs_f120.bin", "vregs_f60.bin", "wram_f120.bin", "wram_f60.bin"}));
    // Four periodic files and the 19 of the full set at frame 150.
    EXPECT_EQ(got.size(), 4u + 19u);
}

// One offline render: extra environment, a dump file to delete beforehand, and the exit status and
// log line expected.
struct RenderCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* remove;  // dump file removed first
    int status;
    const char* line;
};

TEST(TestGameEnhancedIo, RenderDumpDrawsADumpedFrame) {
    ProgramFolder pf(kTe, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kTeDir + "/extracted", "extracted"));
    mkdir(pf.path("d").c_str(), 0755);
    ProgramRun r = pf.run({"--frames", "120", "--dump", "d"});
    ASSERT_EQ(r.status, 0) << r.log;
    // All cases share one dump folder and deleted files stay deleted, so the order matters: the
    // last case runs without the spot file too. A missing spot file is logged and the picture
    // still drawn, while a missing mix file ends the program with status 2.
    const RenderCase cases[] = {
        {"whole dump", {}, nullptr, 0, "[HOST] saved out.ppm"},
        {"no polygons", {{"TE_RENDER_NOLIST", "1"}}, nullptr, 0, "[HOST] saved out.ppm"},
        {"no spot file", {}, "spot_f120.bin", 0, "[VIDEO] cannot open d/spot_f120.bin"},
        {"no mix file", {}, "mix_f120.bin", 2, "[VIDEO] cannot open d/mix_f120.bin"},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.remove) unlink(pf.path(std::string("d/") + c.remove).c_str());
        // Removes the picture of the case before, which would otherwise satisfy the size check
        // even if this run wrote nothing.
        unlink(pf.path("out.ppm").c_str());
        ProgramRun d = pf.run({"--render-dump", "d", "120", "out.ppm", "extracted"}, c.env);
        EXPECT_EQ(d.status, c.status) << d.log;
        EXPECT_TRUE(has(d.log, c.line)) << d.log;
        if (c.status == 0) {
            // The header "P6", "640 480", "255" with its line ends takes 3 + 8 + 4 = 15 bytes.
            // Three bytes a pixel follow, 921615 in all.
            EXPECT_EQ(pf.file_size("out.ppm"), 15 + 640 * 480 * 3);
        }
    }
}

}  // namespace
