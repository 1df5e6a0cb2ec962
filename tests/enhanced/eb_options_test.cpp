// The enhanced main's option walk: one row per start-up edge case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "games/bw/bw_game.h"
#include "tests/enhanced/eb_fixture.h"

namespace {

// What one run of the parser leaves behind: its return value, the options and the text it printed
// on stdout.
struct Parsed {
    int status;
    EbRunOptions o;
    std::string out;
};

struct Row {
    const char* what;
    std::vector<std::string> args;
    // Each check looks only at the fields its row is about. The loop tests the status for all rows
    // but the two that expect a refusal.
    std::function<void(const Parsed&)> check;
    // Rows that leave this out run with the fixture game. Two of the --stage rows name the BW
    // descriptor, because the fixture has no stages.
    const EbGameDescriptor* desc = &eb_fixture_desc;
};

TEST(EbOptions, EdgeCases) {
    const Row rows[] = {
        {"--frames alone: no window, the limit", {"--frames", "100"},
         [](const Parsed& p) {
             // A frame limit alone means a run without a window, so window stays 0. The rows below
             // show the other values: -1 for --window without a usable size, and a positive number
             // for a given one.
             EXPECT_EQ(p.o.window, 0);
             EXPECT_EQ(p.o.frames, 100u);
             EXPECT_TRUE(p.o.frames_given);
         }},
        {"defaults", {"somewhere"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.frames, 600u);
             EXPECT_EQ(p.o.ppf, 67000);
             EXPECT_EQ(p.o.dsp_steps, 166667);
             EXPECT_EQ(p.o.pedal_frame, -1);
         }},
        {"--window 0 opens a window and 0 is the ROM folder", {"--window", "0"},
         [](const Parsed& p) {
             // 0 is not accepted as a size, so --window stands alone and the word is read again as
             // an ordinary argument, which makes it the ROM folder.
             EXPECT_EQ(p.o.window, -1);
             EXPECT_STREQ(p.o.rom_dir, "0");
         }},
        {"--window last", {"--window"}, [](const Parsed& p) { EXPECT_EQ(p.o.window, -1); }},
        {"--fullscreen then --window 3", {"--fullscreen", "--window", "3"},
         [](const Parsed& p) {
             // This row and the next give the same two options in both orders: --fullscreen must
             // not overwrite the size, nor --window the fullscreen flag.
             EXPECT_EQ(p.o.window, 3);
             EXPECT_TRUE(p.o.fullscreen);
         }},
        {"--window 3 then --fullscreen", {"--window", "3", "--fullscreen"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.window, 3);
             EXPECT_TRUE(p.o.fullscreen);
         }},
        {"--record last is the ROM folder", {"--record"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.record_path, nullptr);
             // An option without its value is not an error. The word falls through to the folder
             // argument like any word that is not an option.
             EXPECT_STREQ(p.o.rom_dir, "--record");
         }},
        {"the last folder word wins", {"a", "--frames", "5", "b"}, [](const Parsed& p) { EXPECT_STREQ(p.o.rom_dir, "b"); }},
        {"--press without a length holds 6 frames", {"--press", "trigger@100"},
         [](const Parsed& p) {
             ASSERT_EQ(p.o.press_count, 1);
             EXPECT_EQ(p.o.presses[0].mask, 0x10);
             EXPECT_EQ(p.o.presses[0].start, 100);
             EXPECT_EQ(p.o.presses[0].length, 6);
         }},
        {"--press with a length", {"--press", "coin@5+2"},
         [](const Parsed& p) {
             ASSERT_EQ(p.o.press_count, 1);
             EXPECT_EQ(p.o.presses[0].length, 2);
         }},
        {"--press of an unknown button", {"--press", "fire@1", "x"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.press_count, 0);
             EXPECT_EQ(p.out, "[FX] unknown button fire\n");
             // Had the value not been consumed after the failed lookup, fire@1 would have been
             // tried as a folder word too. Parsing simply goes on with x.
             EXPECT_STREQ(p.o.rom_dir, "x");  // the value was consumed
         }},
        {"--press without a start", {"--press", "coin"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.press_count, 0);
             EXPECT_EQ(p.out, "[FX] bad --press coin\n");
         }},
        {"--ppf below 16 is refused", {"--ppf", "8"},
         [](const Parsed& p) {
             // A refused number leaves the default in place and prints a line, and the run still
             // starts with status 0.
             EXPECT_EQ(p.o.ppf, 67000);
             EXPECT_EQ(p.out, "[FX] --ppf 8: below 16, keeping 67000\n");
         }},
        {"--ppf 16", {"--ppf", "16"}, [](const Parsed& p) { EXPECT_EQ(p.o.ppf, 16); }},
        {"--dsp-steps below 16 is refused", {"--dsp-steps", "-5"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.dsp_steps, 166667);
             EXPECT_EQ(p.out, "[FX] --dsp-steps -5: below 16, keeping 166667\n");
         }},
        {"--shots N below 1 counts as 1", {"--shots", "d", "0"},
         [](const Parsed& p) {
             EXPECT_STREQ(p.o.shots_dir, "d");
             // Unlike --ppf, a count that is too low is raised to 1 without a message that this
             // row would check.
             EXPECT_EQ(p.o.shots_every, 1);
         }},
        {"--render-dump", {"--render-dump", "dumps", "7", "out.ppm"},
         [](const Parsed& p) {
             EXPECT_STREQ(p.o.render_dump_dir, "dumps");
             EXPECT_EQ(p.o.render_dump_frame, 7);
             EXPECT_STREQ(p.o.render_dump_out, "out.ppm");
         }},
        {"--render-dump short of values is a folder", {"--render-dump", "dumps", "7"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.render_dump_dir, nullptr);
             // The option needs three values and has two, so all three words are taken as folder
             // words, and the last one, 7, wins.
             EXPECT_STREQ(p.o.rom_dir, "7");
         }},
        {"--clock takes any base", {"--clock", "0xE00010"}, [](const Parsed& p) { EXPECT_EQ(p.o.clock_address, 0xE00010); }},
        {"--pedal and --input-offset", {"--pedal", "40", "--input-offset", "-3"},
         [](const Parsed& p) {
             EXPECT_EQ(p.o.pedal_frame, 40);
             EXPECT_EQ(p.o.input_offset, -3);
         }},
        {"--sndsweep", {"--sndsweep", "1:0:0:0:1:10"},
         [](const Parsed& p) {
             // The colon fields seen here are the step first, the first and last slot third and
             // fourth, then the top value and the first frame.
             EXPECT_TRUE(p.o.sndsweep.enabled);
             EXPECT_EQ(p.o.sndsweep.step, 1);
             EXPECT_EQ(p.o.sndsweep.top, 1);
             EXPECT_EQ(p.o.sndsweep.first_frame, 10);
         }},
        {"--sndsweep defaults, period below 1", {"--sndsweep", "0"},
         [](const Parsed& p) {
             EXPECT_TRUE(p.o.sndsweep.enabled);
             // The given period 0 is raised to 1. The fields left out take their defaults, such as
             // last slot 31 and top 127.
             EXPECT_EQ(p.o.sndsweep.step, 1);
             EXPECT_EQ(p.o.sndsweep.last_slot, 31);
             EXPECT_EQ(p.o.sndsweep.top, 127);
             EXPECT_EQ(p.o.sndsweep.first_frame, 1000);
         }},
        {"--sndsweep with first above last", {"--sndsweep", "1:0:5:2:1:10"},
         [](const Parsed& p) {
             EXPECT_FALSE(p.o.sndsweep.enabled);
             // rfind with position 0 can only match at the start, so this asks whether the output
             // begins with the usage line. A bad sweep is switched off, but the status stays 0.
             // The limits in the rows below are 16383 for a slot and 0x3FFF for the top value.
             EXPECT_EQ(p.out.rfind("[SNDSWEEP] usage: --sndsweep", 0), 0u) << p.out;
         }},
        {"--sndsweep past the shared RAM", {"--sndsweep", "1:0:0:16384:1:10"},
         [](const Parsed& p) { EXPECT_FALSE(p.o.sndsweep.enabled); }},
        {"--sndsweep top above 0x3FFF", {"--sndsweep", "1:0:0:1:0x4000:10"},
         [](const Parsed& p) { EXPECT_FALSE(p.o.sndsweep.enabled); }},
        {"--sndsweep at the limits", {"--sndsweep", "1:0:16383:16383:0x3FFF:10"},
         [](const Parsed& p) { EXPECT_TRUE(p.o.sndsweep.enabled); }},
        {"--stage in a game without a script", {"--stage", "1"},
         [](const Parsed& p) {
             // A wrong --stage is the one mistake in this table that gives status 2. Other bad
             // values are reported and the parse still returns 0.
             EXPECT_EQ(p.status, 2);
             EXPECT_EQ(p.out, "[FX] Fixture Game has no --stage\n");
         }},
        {"--stage of an unknown stage", {"--stage", "4"},
         [](const Parsed& p) {
             EXPECT_EQ(p.status, 2);
             EXPECT_EQ(p.out, "[BW] --stage 4: not one of 1, 2, 3\n");
         },
         &gp_bw_descriptor},
        {"--stage 2", {"--stage", "2"},
         [](const Parsed& p) {
             EXPECT_EQ(p.status, 0);
             EXPECT_STREQ(p.o.stage_name, "2");
         },
         &gp_bw_descriptor},
        {"--link, --record, --replay, --dump", {"--link", "0", "--record", "r.rec", "--replay", "p.rec", "--dump", "d"},
         [](const Parsed& p) {
             // Each of the four options must take exactly one word, or the next option name would
             // be swallowed as a value.
             EXPECT_STREQ(p.o.link_spec, "0");
             EXPECT_STREQ(p.o.record_path, "r.rec");
             EXPECT_STREQ(p.o.replay_path, "p.rec");
             EXPECT_STREQ(p.o.dump_dir, "d");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = r.args;
        // The parser gets a normal argument vector, so the program name has to stand in front of
        // the row's words.
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change after this loop
        // and must live until r.check has run.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Parsed p;
        // Gives the options their defaults from the row's descriptor. The parser only changes what
        // the arguments mention, so this must come first.
        eb_options_reset(&p.o, r.desc);
        // The BW rows use a stage script that belongs to the game and not to the options, so it is
        // reset for each row.
        gp_bw_reset_for_tests();
        testing::internal::CaptureStdout();
        // The count comes from args, because argv holds one entry more, the closing null pointer.
        p.status = eb_parse_options((int)args.size(), argv.data(), r.desc, &p.o);
        p.out = testing::internal::GetCapturedStdout();
        // The two exceptions are found by their text, so renaming one of those rows means changing
        // it here too.
        if (r.what != std::string("--stage in a game without a script") &&
            r.what != std::string("--stage of an unknown stage")) {
            EXPECT_EQ(p.status, 0);
        }
        r.check(p);
    }
}

// There is room for 32 presses. The numbers 0 to 32 make 33, so the last, coin@32, is refused with
// the same line as a malformed press, and the 32 before it are kept.
TEST(EbOptions, ThirtyThirdPressIsRefused) {
    std::vector<std::string> args = {"prog"};
    for (int i = 0; i < 33; i++) {
        args.push_back("--press");
        args.push_back("coin@" + std::to_string(i));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EbRunOptions o;
    eb_options_reset(&o, &eb_fixture_desc);
    testing::internal::CaptureStdout();
    // No null pointer was added to this argv, so its own size is the argument count.
    EXPECT_EQ(eb_parse_options((int)argv.size(), argv.data(), &eb_fixture_desc, &o), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] bad --press coin@32\n");
    EXPECT_EQ(o.press_count, 32);
}

TEST(EbOptions, DescriptorConstantsAreChecked) {
    // The unedited BW record must pass, otherwise the refusals below could come from something
    // other than the edit.
    EXPECT_TRUE(eb_check_descriptor(&gp_bw_descriptor));
    struct {
        const char* what;
        // Breaks one field of a good record, with a value outside the allowed range: 8 is the
        // first analog index beyond 0-7.
        std::function<void(EbGameDescriptor*)> edit;
        const char* line;
    } cases[] = {
        {"analog", [](EbGameDescriptor* d) { d->analog_index[1] = 8; }, "[BW] bad game record: analog index outside 0-7\n"},
        {"wave", [](EbGameDescriptor* d) { d->wave_offsets[1] = 0x1000000; },
         "[BW] bad game record: wave offset outside the sample memory\n"},
        {"sprites", [](EbGameDescriptor* d) { d->sprite_memory_size = 0x800000; },
         "[BW] bad game record: sprite ROMs do not fit the sprite memory\n"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one edit does not carry over into the next and
        // gp_bw_descriptor stays whole for other tests.
        EbGameDescriptor d = gp_bw_descriptor;
        c.edit(&d);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(eb_check_descriptor(&d)) << c.what;
        // The whole output is compared, so each bad record must give its own line and no second
        // complaint.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace
