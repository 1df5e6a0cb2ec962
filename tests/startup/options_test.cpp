// Command-line cases: --set gathering and the option walk.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/core_main.h"

namespace {
// Builds a writable, null-terminated argv as main would receive it, with a program name in front.
// The pointers refer to the strings in words, so the object must outlive any option value kept as
// a pointer, and a copy would still point into the original.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "prog");
        // Collect the pointers only after the insert above: inserting moves the strings, which
        // would leave earlier pointers dangling.
        for (auto& s : words) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    // Counts the program name but not the closing null pointer.
    int argc() const { return (int)words.size(); }
    char** argv() { return ptrs.data(); }
};

// The words left after the program name, given the argument count that core_gather_set returned.
std::vector<std::string> rest(char** argv, int argc) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; i++) out.push_back(argv[i]);
    return out;
}

TEST(GatherSet, CollectsValuesIntoEngSet) {
    // Pairs are joined with newlines and appended to the old value, with no leading newline if
    // that was empty. A word without KEY=VALUE is reported and removed, but a final --set with no
    // word after it stays in the list.
    struct Case {
        const char* before;  // ENG_SET before, null = unset
        std::vector<std::string> args;
        const char* after;   // ENG_SET after, null = unset
        std::vector<std::string> kept;
        const char* err;     // part of standard error, or null
    } cases[] = {
        {nullptr, {"--set", "a=1", "--set=b=2", "x"}, "a=1\nb=2", {"x"}, nullptr},
        {"old=1", {"--set", "k=v"}, "old=1\nk=v", {}, nullptr},
        {nullptr, {"--set", "novalue", "y"}, nullptr, {"y"}, "[SET] ignored \"novalue\": use --set KEY=VALUE\n"},
        {nullptr, {"--frames", "5", "--set"}, nullptr, {"--frames", "5", "--set"}, nullptr},
        {nullptr, {"--set=", "z"}, nullptr, {"z"}, "[SET] ignored \"\""},
        {"", {"--set", "q=1"}, "q=1", {}, nullptr},
    };
    for (const Case& c : cases) {
        // Each row sets or clears the variable itself, because the environment outlives the
        // previous row.
        if (c.before) {
            setenv("ENG_SET", c.before, 1);
        } else {
            unsetenv("ENG_SET");
        }
        Argv a(c.args);
        testing::internal::CaptureStderr();
        int n = core_gather_set(a.argc(), a.argv());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rest(a.argv(), n), c.kept);
        // The shortened list must still end in a null pointer at its new length.
        EXPECT_EQ(a.argv()[n], nullptr);
        const char* now = getenv("ENG_SET");
        if (c.after) {
            ASSERT_NE(now, nullptr);
            EXPECT_STREQ(now, c.after);
        } else {
            // With nothing accepted the variable is either unset or still holds its earlier value.
            EXPECT_TRUE(now == nullptr || (c.before && strcmp(now, c.before) == 0));
        }
        if (c.err) {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
    }
    unsetenv("ENG_SET");
}

TEST(GatherSet, ValueThatDoesNotFitIsDroppedButCountsAsTaken) {
    std::string big(8185, 'a');  // "big" + "\n" + "k=v" + NUL would overflow
    setenv("ENG_SET", big.c_str(), 1);
    std::string huge = "x=" + std::string(9000, 'b');
    Argv a({"--set", huge, "--set", "k=v"});
    int n = core_gather_set(a.argc(), a.argv());
    // Only the program name is left: the oversized pair is taken from the list as well, even
    // though its value is dropped.
    EXPECT_EQ(n, 1);
    std::string now = getenv("ENG_SET");
    // Dropping one value does not stop the next: k=v still fits behind the 8185 characters, with
    // one newline between them.
    EXPECT_EQ(now, big + "\nk=v");
    unsetenv("ENG_SET");
}

TEST(ParseOptions, Table) {
    // The defaults are "extracted", window 0 and 600 frames. A value that an option cannot use
    // falls through as a plain word and becomes the ROM folder, so --window 12 gives window -1 and
    // folder "12". A one-shot option ends the walk, so the --frames 8 after --joytest is not read.
    struct Case {
        std::vector<std::string> args;
        const char* rom_dir;
        int window;
        uint32_t frame_limit;
        OneShot oneshot;
    } cases[] = {
        {{"--frames", "120"}, "extracted", 0, 120, ONESHOT_NONE},
        {{"--frames"}, "--frames", 0, 600, ONESHOT_NONE},           // value missing: ROM folder
        {{"mydir", "other"}, "other", 0, 600, ONESHOT_NONE},        // last word wins
        {{"--window", "12"}, "12", -1, 600, ONESHOT_NONE},
        {{"--window", "0"}, "0", -1, 600, ONESHOT_NONE},
        {{"--window", "3"}, "extracted", 3, 600, ONESHOT_NONE},
        {{"--window", "--frames", "9"}, "extracted", -1, 9, ONESHOT_NONE},
        {{"--fullscreen"}, "extracted", -1, 600, ONESHOT_NONE},
        {{"--window", "4", "--fullscreen"}, "extracted", 4, 600, ONESHOT_NONE},
        {{"--gl", "--perf"}, "extracted", 0, 600, ONESHOT_NONE},
        {{"--render-dump", "d", "5", "o.ppm"}, "extracted", 0, 600, ONESHOT_NONE},
        {{"--render-dump", "d", "5"}, "5", 0, 600, ONESHOT_NONE},   // values short: plain words
        {{"--frames", "7", "--joytest", "--frames", "8"}, "extracted", 0, 7, ONESHOT_JOYTEST},
        {{"--write-controls", "--frames", "8"}, "extracted", 0, 600, ONESHOT_WRITE_CONTROLS},
        {{"--shots", "dir"}, "dir", 0, 600, ONESHOT_NONE},
    };
    for (const Case& c : cases) {
        // --fullscreen sets this variable in the process, so it is cleared before each row.
        unsetenv("ZV_FULLSCREEN");
        RunOptions o{};
        run_options_reset(&o);
        Argv a(c.args);
        OneShot s = core_parse_options(a.argc(), a.argv(), &o);
        std::string name = c.args.empty() ? "" : c.args[0] + " ...";
        EXPECT_STREQ(o.rom_dir, c.rom_dir) << name;
        EXPECT_EQ(o.window, c.window) << name;
        EXPECT_EQ(o.frame_limit, c.frame_limit) << name;
        EXPECT_EQ(s, c.oneshot) << name;
    }
    unsetenv("ZV_FULLSCREEN");
}

TEST(ParseOptions, ValuesOfEachOption) {
    RunOptions o{};
    run_options_reset(&o);
    // The sweep names only step, pattern and first slot; last slot 31 and first frame 1000 are
    // filled in.
    Argv a({"--ppf", "16", "--dump", "dd", "--shots", "sd", "30", "--freeplay", "--record", "r.rec",
            "--replay", "p.rec", "--gas", "200", "--sndsweep", "0:3:2", "--fullscreen"});
    unsetenv("ZV_FULLSCREEN");
    EXPECT_EQ(core_parse_options(a.argc(), a.argv(), &o), ONESHOT_NONE);
    EXPECT_EQ(o.ppf, 16);
    EXPECT_STREQ(o.dump_dir, "dd");
    EXPECT_STREQ(o.shot_dir, "sd");
    EXPECT_EQ(o.shot_interval, 30u);
    EXPECT_EQ(o.free_play, 1);
    EXPECT_STREQ(o.record_path, "r.rec");
    EXPECT_STREQ(o.replay_path, "p.rec");
    EXPECT_EQ(o.gas_frame, 200);
    EXPECT_TRUE(o.sweep.enabled);
    EXPECT_EQ(o.sweep.step, 1);  // below 1 becomes 1
    EXPECT_EQ(o.sweep.pattern, 3);
    EXPECT_EQ(o.sweep.first_slot, 2);
    EXPECT_EQ(o.sweep.last_slot, 31);
    EXPECT_EQ(o.sweep.first_frame, 1000);
    ASSERT_NE(getenv("ZV_FULLSCREEN"), nullptr);
    EXPECT_STREQ(getenv("ZV_FULLSCREEN"), "1");
    unsetenv("ZV_FULLSCREEN");

    // The later option wins: --coins switches free play off again.
    Argv b({"--freeplay", "--coins"});
    run_options_reset(&o);
    core_parse_options(b.argc(), b.argv(), &o);
    EXPECT_EQ(o.free_play, 0);
}

// A sweep outside the slots or the volume range is refused when parsed, with one line.
TEST(ParseOptions, BadSoundSweepStaysOff) {
    // Refused are a first slot above the last (5:4), a negative slot or pattern, slot 128 and
    // volume 0x4000; 127 and 0x3FFF are the highest accepted.
    struct Case {
        const char* sweep;
        bool enabled;
    } cases[] = {
        {"1:0:0:127:0x3FFF:1", true}, {"1:0:5:4", false},    {"1:0:-1:4", false},
        {"1:0:0:128", false},         {"1:0:0:9:0x4000", false}, {"1:-1", false},
    };
    for (const Case& c : cases) {
        RunOptions o{};
        run_options_reset(&o);
        Argv a({"--sndsweep", c.sweep});
        testing::internal::CaptureStdout();
        core_parse_options(a.argc(), a.argv(), &o);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(o.sweep.enabled, c.enabled) << c.sweep;
        // The message appears exactly when the sweep is refused.
        EXPECT_EQ(out.find("[SNDSWEEP] bad sweep") != std::string::npos, !c.enabled) << c.sweep << ": " << out;
    }
}

TEST(ParseOptions, CoinLists) {
    // Reading stops at the first entry that is not a number, so the empty one in "0x10,20,,30"
    // hides the 30, and "5x,6" keeps only 5. At most eight frames are stored, and a second --coin
    // appends to the first.
    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> frames;
    } cases[] = {
        {{"--coin", "0x10,20,,30"}, {16, 20}},
        {{"--coin", "100"}, {100}},
        {{"--coin", "010,9"}, {8, 9}},  // leading 0 is octal
        {{"--coin", "1,2,3,4,5,6,7,8,9,10"}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{"--coin", "1,2", "--coin", "3"}, {1, 2, 3}},
        {{"--coin", "x5"}, {}},
        {{"--coin", "5x,6"}, {5}},
    };
    for (const Case& c : cases) {
        RunOptions o{};
        run_options_reset(&o);
        Argv a(c.args);
        core_parse_options(a.argc(), a.argv(), &o);
        std::vector<uint32_t> got(o.coin_frames, o.coin_frames + o.coin_count);
        EXPECT_EQ(got, c.frames) << c.args[1];
    }
}

TEST(ParseOptions, AdcAndSteerEntries) {
    RunOptions o{};
    run_options_reset(&o);
    Argv a({"--adc", "10:2:0x7F", "--adc", "11:1", "--steer", "5:0x1234", "--steer", "6", "--steer",
            "7:70000"});
    core_parse_options(a.argc(), a.argv(), &o);
    // The incomplete "11:1" and "6" are dropped but still count as option values, which is why the
    // ROM folder below stays at its default.
    ASSERT_EQ(o.adc_count, 1);  // only entries with every field are stored
    EXPECT_EQ(o.adc[0].frame, 10);
    EXPECT_EQ(o.adc[0].channel, 2);
    EXPECT_EQ(o.adc[0].value, 0x7F);
    ASSERT_EQ(o.steer_count, 2);
    EXPECT_EQ(o.steer[0].value, 0x1234);
    // Values keep their low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(o.steer[1].value, 70000 & 0xFFFF);
    EXPECT_STREQ(o.rom_dir, "extracted");
}

TEST(ParseOptions, TablesFullMakeTheOptionAndItsValuePlainWords) {
    struct Case {
        const char* opt;
        int limit;
        const char* value;
    } cases[] = {{"--adc", kMaxAdcEntries, "1:2:3"}, {"--steer", kMaxSteerEntries, "1:2"}};
    for (const Case& c : cases) {
        std::vector<std::string> w;
        for (int i = 0; i < c.limit; i++) {
            w.push_back(c.opt);
            w.push_back(c.value);
        }
        // One pair more than the table holds. Neither word is taken as an option, and since the
        // last plain word wins, the value ends up as the ROM folder.
        w.push_back(c.opt);
        w.push_back("lastvalue");
        RunOptions o{};
        run_options_reset(&o);
        Argv a(w);
        core_parse_options(a.argc(), a.argv(), &o);
        EXPECT_EQ(std::string(c.opt) == "--adc" ? o.adc_count : o.steer_count, c.limit);
        EXPECT_STREQ(o.rom_dir, "lastvalue") << c.opt;
    }
}

TEST(ParseOptions, PerfLogOpensOrTurnsPerfOff) {
    RunOptions o{};
    run_options_reset(&o);
    Argv a({"--perf", "--perflog", "/nonexistent-dir/x.log"});
    core_parse_options(a.argc(), a.argv(), &o);
    // When the log cannot be opened, the --perf given earlier is switched off as well.
    EXPECT_FALSE(o.perf);
    EXPECT_EQ(o.perf_log, nullptr);
}

TEST(RenderDump, FoundOnlyWithThreeValues) {
    // The result is an index into argv, where the program name is 0, so an option in first place
    // gives 1. With several matches the first one counts, and -1 means that none has three values.
    struct Case {
        std::vector<std::string> args;
        int at;
    } cases[] = {
        {{"--render-dump", "d", "1", "o"}, 1},
        {{"x", "--render-dump", "d", "1", "o"}, 2},
        {{"--render-dump", "d", "1"}, -1},
        {{"x", "y", "--render-dump", "d", "1"}, -1},
        {{"--render-dump", "a", "1", "o", "--render-dump", "b", "2", "p"}, 1},
    };
    for (const Case& c : cases) {
        Argv a(c.args);
        EXPECT_EQ(core_find_render_dump(a.argc(), a.argv()), c.at);
    }
}

TEST(Recordings, PrefixFromTheEepromFile) {
    // With an underscore the prefix is the part before it; the names without one give at most
    // their first two characters.
    struct Case {
        const char* eeprom;
        const char* prefix;
    } cases[] = {{"zv_eeprom.nv", "zv"}, {"testgame_ee.nv", "testgame"}, {"abc.nv", "ab"}, {"x", "x"}, {"", ""}};
    for (const Case& c : cases) {
        char p[64];
        core_record_prefix(c.eeprom, p, sizeof p);
        EXPECT_STREQ(p, c.prefix);
    }
}
}  // namespace
