// The settings file: reader and key application, --set overrides, the template, the
// one-key rewrite, binding texts and the axis mapping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/host.h"
#include "host/settings_file.h"
#include "net/net_api.h"
#include "platform/atomic_save.h"
#include "tests/settings/settings_fixture.h"

namespace {

// Feeds small settings files and ENG_SET overrides to cfg_load_controls and reads the results back
// from host_settings and controls_config(). The writing side follows: the template, the rewrite of
// one key under two policies, and saves that fail. The last tests check how bindings are worded
// and how raw axis values become numbers from 0 to 1. Several tests are tables whose loop builds a
// new SettingsTest for each row, so that rows do not depend on each other's files. The short
// helpers below look up bindings and scancodes for the checks.
const ControlBinding& act(int a) { return controls_config()->actions[a]; }
// Gives -1 for an action without keys; no scancode is negative, so an empty list cannot pass for a
// real key.
int key0(int a) { return act(a).key_count > 0 ? act(a).keys[0] : -1; }
// SDL returns SDL_SCANCODE_UNKNOWN, which is 0, for a name it does not know, so a misspelled name
// here gives 0 rather than an error.
int sc(const char* name) { return (int)SDL_GetScancodeFromName(name); }

struct ReaderCase {
    const char* text;
    // Packs what the row checks into one int. Width and height become w * 10000 + h, so 1280x720
    // reads as 12800720.
    std::function<int()> field;
    int expected;
    const char* log;  // a line the load must print, or "" for none beyond the bindings line
};

// Values out of range do not share one rule: volume 150 is clamped to 100, window_scale 0 gives 2
// and window_mode 7 gives -1. A number too large for an int stops at 2147483647, and letters after
// the digits are ignored, so 42abc gives 42.
TEST(SettingsReader, KeysConvertAsTheirTableSays) {
    // Key names are case-sensitive, so Volume is looked up as an action and reported. A key list
    // keeps four keys: the row with five names expects a count of 4. A space before a comma stays
    // in the name, so 'X ' is reported as unknown and only Up is bound, giving 1 * 1000 plus Up's
    // scancode.
    const ReaderCase cases[] = {
        {"window_mode = 7\n", [] { return host_settings.window_mode; }, -1, ""},
        {"window_mode = 2\n", [] { return host_settings.window_mode; }, 2, ""},
        {"window_scale = 0\n", [] { return host_settings.window_scale; }, 2, ""},
        {"window_scale = 4\n", [] { return host_settings.window_scale; }, 4, ""},
        {"volume = 150\n", [] { return host_settings.volume; }, 100, ""},
        {"volume = -5\n", [] { return host_settings.volume; }, 0, ""},
        {"volume = 42abc\n", [] { return host_settings.volume; }, 42, ""},
        {"volume = abc\n", [] { return host_settings.volume; }, 0, ""},
        {"ffb_strength = 250\n", [] { return host_settings.ffb_strength; }, 100, ""},
        {"resolution = 300x200\n", [] { return host_settings.resolution_w * 10000 + host_settings.resolution_h; },
         640 * 10000 + 480, ""},
        {"resolution = native\n", [] { return host_settings.resolution_w * 10000 + host_settings.resolution_h; }, 0, ""},
        {"resolution = 1280x720\n", [] { return host_settings.resolution_w * 10000 + host_settings.resolution_h; },
         1280 * 10000 + 720, ""},
        {"resolution = 99999999x720\n",
         [] { return host_settings.resolution_w * 10000 + host_settings.resolution_h; }, 640 * 10000 + 480, ""},
        {"resolution = 800x\n", [] { return host_settings.resolution_w; }, 640, ""},
        {"aspect = wide\n", [] { return host_settings.aspect; }, 1, ""},
        {"aspect = stretch\n", [] { return host_settings.aspect; }, 0, ""},
        {"aspect = 8:7\n", [] { return host_settings.aspect; }, 2, ""},
        {"scaling = nearest\n", [] { return host_settings.scaling; }, 0, ""},
        {"scaling = integer\n", [] { return host_settings.scaling; }, 2, ""},
        {"draw_distance = near\n", [] { return host_settings.draw_distance; }, 0, ""},
        {"draw_distance = farther\n", [] { return host_settings.draw_distance; }, 2, ""},
        {"stick_steering = 9\n", [] { return host_settings.stick_steering; }, 0, ""},
        {"stick_steering = 3\n", [] { return host_settings.stick_steering; }, 3, ""},
        {"free_play = 5\n", [] { return host_settings.free_play; }, 1, ""},
        {"wide_aspect = 16:9\n", [] { return host_settings.wide_aspect; }, 1, ""},
        {"wide_aspect = 16:10\n", [] { return host_settings.wide_aspect; }, 0, ""},
        {"pad_deadzone = 32767\n", [] { return host_settings.pad_deadzone; }, 32766, ""},
        {"pad_deadzone = 9000\n", [] { return host_settings.pad_deadzone; }, 9000, ""},
        {"steer_speed = 99999999999\n", [] { return host_settings.steer_speed; }, 2147483647, ""},
        // Comments, spacing, last line wins, lines without '='.
        {"volume = 30 # quieter\n\tvolume=70\t\r\njunk line\n", [] { return host_settings.volume; }, 70, ""},
        {"# volume = 10\n", [] { return host_settings.volume; }, 100, ""},
        {"Volume = 10\n", [] { return host_settings.volume; }, 100, "unknown action 'Volume'"},
        {"net_server = \n", [] { return (int)strcmp(host_settings.net_server, "lobby.example"); }, 0, ""},
        // Keys lists, pad buttons and raw-joystick keys.
        {"gas = X, Up, W, S, D\n", [] { return act(ACT_GAS).key_count; }, 4, ""},
        {"gas = X , Up\n", [] { return act(ACT_GAS).key_count * 1000 + key0(ACT_GAS); }, 1000 + sc("Up"),
         "[INPUT] unknown key 'X ' for gas\n"},
        {"pad_gas = trigger\n", [] { return act(ACT_GAS).pad_button; }, -1, "[INPUT] unknown pad button 'trigger'\n"},
        {"pad_gas = a\ngas = X\n", [] { return act(ACT_GAS).pad_button; }, SDL_CONTROLLER_BUTTON_A, ""},
        {"pad_coin2 = start\n", [] { return act(ACT_COIN2).pad_button; }, SDL_CONTROLLER_BUTTON_START, ""},
        {"joy_button_nothing = 3\n", [] { return act(ACT_COIN1).joy_button; }, -1, ""},
        {"joy_nothing = 3\n", [] { return act(ACT_COIN1).joy_button; }, -1,
         "[INPUT] settings.cfg: unknown action 'joy_nothing'\n"},
        {"pad_nothing = a\n", [] { return 0; }, 0, "[INPUT] settings.cfg: unknown action 'pad_nothing'\n"},
        {"joy_coin1 = 6\n", [] { return act(ACT_COIN1).joy_button; }, 6, ""},
        {"joy_button_view = 4\n", [] { return act(ACT_VIEW).joy_button; }, 4, ""},
        {"joy_button_view_guid = 0300abcd\n", [] { return (int)strcmp(act(ACT_VIEW).joy_guid, "0300abcd"); }, 0, ""},
        {"joy_gas_shape = A6\n", [] { return controls_config()->gas.axes * 100 + controls_config()->gas.buttons; }, 0,
         ""},
        {"joy_gas_shape = A6B12\n",
         [] { return controls_config()->gas.axes * 100 + controls_config()->gas.buttons; }, 612, ""},
        {"joy_brake_guid = 0123456789012345678901234567890123456789xyz\n",
         [] { return (int)strlen(controls_config()->brake.guid); }, 39, ""},
        {"joy_gas = 2 invert half negative\n",
         [] {
             const JoyAxisSpec& s = controls_config()->gas;
             // Each part gets its own decimal digit: axis 2, invert 1, half 1 and direction -1
             // shifted to 0 make 2110. Without the + 1 a negative direction would borrow from the
             // half digit.
             return s.axis * 1000 + s.invert * 100 + s.half * 10 + (s.direction + 1);
         },
         2110, ""},
        {"joy_steer = -1\n", [] { return controls_config()->steer.axis; }, -1, ""},
    };
    for (const auto& c : cases) {
        SettingsTest t;
        // Set before the load for the net_server row, which expects this same name to be in place
        // afterwards.
        strcpy(host_settings.net_server, "lobby.example");
        ASSERT_TRUE(t.write("settings.cfg", c.text));
        std::string log = captured([] { cfg_load_controls("settings.cfg"); });
        EXPECT_EQ(c.field(), c.expected) << c.text;
        // Printed when the file was found; MissingFileGivesDefaultsSilently shows that a missing
        // one prints nothing.
        EXPECT_NE(log.find("[INPUT] bindings from settings.cfg\n"), std::string::npos) << c.text;
        if (c.log[0]) EXPECT_NE(log.find(c.log), std::string::npos) << c.text << log;
        else EXPECT_EQ(log, "[INPUT] bindings from settings.cfg\n") << c.text;
    }
}

TEST(SettingsReader, LongLinesAreReadWhole) {
    SettingsTest t;
    // Past 255 characters a comment is still a comment: its tail sets nothing.
    std::string line = "car = 3 #" + std::string(246, 'x') + "volume = 12\n";
    // The 9 characters of "car = 3 #" and 246 of filler make 255, which puts volume exactly where
    // a reader using fgets with a 256-byte buffer would begin its next piece and take it for a key
    // line.
    ASSERT_EQ(line.find("volume"), 255u);
    // The steer_speed line tests the opposite risk: its number comes after 300 spaces and must
    // still be found as the value.
    ASSERT_TRUE(t.write("settings.cfg", line + "steer_speed = " + std::string(300, ' ') + "77\n"));
    captured([] { cfg_load_controls("settings.cfg"); });
    EXPECT_EQ(host_settings.car, 3);
    // 100 is the default; 12 would mean that the comment's tail was read as a line of its own.
    EXPECT_EQ(host_settings.volume, 100);
    EXPECT_EQ(host_settings.steer_speed, 77);
}

TEST(SettingsReader, MissingFileGivesDefaultsSilently) {
    SettingsTest t;
    std::string log = captured([] { cfg_load_controls("nothing_here.cfg"); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(act(ACT_GAS).key_count, 2);
    EXPECT_EQ(act(ACT_GAS).keys[0], sc("X"));
    EXPECT_EQ(act(ACT_GAS).keys[1], sc("Up"));
    EXPECT_EQ(act(ACT_GAS).pad_button, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(act(ACT_COIN2).pad_button, -1);
    EXPECT_EQ(act(ACT_QUIT).keys[0], sc("Escape"));
    EXPECT_EQ(controls_config()->steer.axis, 0);
    // -1 means that no joystick axis is assigned. By default steering has axis 0, while gas and
    // brake have none.
    EXPECT_EQ(controls_config()->gas.axis, -1);
    EXPECT_EQ(controls_config()->brake.axis, -1);
    EXPECT_STREQ(host_settings.net_server, kNetPublicLobbyHost);
}

TEST(SettingsReader, DescriptorExtraBindingsReplaceDefaultsInOrder) {
    SettingsTest t;
    // The two ACT_VIEW entries show that a later entry replaces an earlier one as a whole: the
    // keys end up as B and N with C gone, and the null pad name leaves pad_button at -1 instead of
    // keeping x.
    static const DescriptorBinding extra[] = {
        {ACT_VIEW, "C", "x"},
        {ACT_VIEW, "B, N", nullptr},
        {ACT_COIN2, "7", "start"},
    };
    test_desc.extra_bindings = extra;
    test_desc.extra_binding_count = 3;
    captured([] { cfg_load_controls("none.cfg"); });
    EXPECT_EQ(act(ACT_VIEW).key_count, 2);
    EXPECT_EQ(act(ACT_VIEW).keys[0], sc("B"));
    EXPECT_EQ(act(ACT_VIEW).pad_button, -1);
    EXPECT_EQ(act(ACT_COIN2).keys[0], sc("7"));
    EXPECT_EQ(act(ACT_COIN2).pad_button, SDL_CONTROLLER_BUTTON_START);
}

TEST(SettingsOverrides, AppliedLoggedAndNeverWritten) {
    struct Case {
        // Holds entries separated by newlines. Spaces, tabs and a carriage return around an entry
        // are trimmed, and an entry without '=' or without a key is skipped while the one after it
        // still applies.
        const char* env;
        std::function<int()> field;
        int expected;
        const char* log;
    } cases[] = {
        {"volume=50", [] { return host_settings.volume; }, 50,
         "[SET] volume = 50 (command line, this run only)\n"},
        {" \tcar = 3 \t\r", [] { return host_settings.car; }, 3, "[SET] car = 3 (command line, this run only)\n"},
        {"novalue\nwindow_scale=3", [] { return host_settings.window_scale; }, 3,
         "[SET] window_scale = 3 (command line, this run only)\n"},
        {" =5\nvolume=9", [] { return host_settings.volume; }, 9, "[SET] volume = 9 (command line, this run only)\n"},
        // The file's value loses to the override.
        {"steer_speed=7", [] { return host_settings.steer_speed; }, 7, "[SET] steer_speed = 7"},
    };
    for (const auto& c : cases) {
        SettingsTest t;
        // Gives volume and steer_speed other values than the overrides do, so a volume of 50 or a
        // steer_speed of 7 cannot have come from the file.
        const std::string file = "steer_speed = 200\n# keep\nvolume = 80\n";
        ASSERT_TRUE(t.write("settings.cfg", file));
        // The last argument allows overwriting, so each row replaces the entries of the row
        // before.
        setenv("ENG_SET", c.env, 1);
        std::string log = captured([] { cfg_load_controls("settings.cfg"); });
        EXPECT_EQ(c.field(), c.expected) << c.env;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.env << "\n" << log;
        // An empty key name would leave two spaces before the '=', so this text would appear if
        // the " =5" entry had been applied.
        EXPECT_EQ(log.find("[SET]  ="), std::string::npos) << log;
        // Comparing the whole text also catches a save that changes only spacing or line order.
        EXPECT_EQ(t.read("settings.cfg"), file) << c.env;
    }
}

TEST(SettingsOverrides, OverridesApplyWithoutAFile) {
    SettingsTest t;
    setenv("ENG_SET", "gas=Q\nnet_name=driver", 1);
    captured([] { cfg_load_controls("missing.cfg"); });
    // The override replaces the default list X, Up instead of adding to it, so Q comes first.
    EXPECT_EQ(key0(ACT_GAS), sc("Q"));
    EXPECT_STREQ(host_settings.net_name, "driver");
    // Loading with overrides must not create the file either.
    EXPECT_EQ(t.read("missing.cfg"), "<missing>");
}

TEST(SettingsTemplate, MatchesTheGoldenFileAndReadsBackAsDefaults) {
    SettingsTest t;
    ASSERT_TRUE(cfg_write_controls_template("zv_controls.cfg"));
    std::string golden;
    {
        SettingsTest g;  // read the golden file by absolute path
        // Binary mode keeps the bytes as they are stored, which the exact comparison below relies
        // on.
        FILE* f = fopen(ENG_SETTINGS_GOLDEN_DIR "/zv_controls.cfg", "rb");
        ASSERT_NE(f, nullptr);
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) golden.append(buf, n);
        fclose(f);
    }
    // An exact comparison, so a change to the template's wording or order needs the golden file
    // updated with it.
    EXPECT_EQ(t.read("zv_controls.cfg"), golden);

    // Reading the template back keeps every default and logs nothing unknown.
    std::string log = captured([] { cfg_load_controls("zv_controls.cfg"); });
    // A key in the template that the reader does not know would add a line here.
    EXPECT_EQ(log, "[INPUT] bindings from zv_controls.cfg\n");
    EXPECT_EQ(host_settings.window_mode, 0);
    // Checking the second key shows that a list survives the round trip beyond its first entry.
    EXPECT_EQ(act(ACT_BRAKE).keys[1], sc("Down"));
    EXPECT_EQ(act(ACT_SHIFT_UP).pad_button, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
}

TEST(SettingsTemplate, NamesFollowTheDescriptor) {
    SettingsTest t;
    test_desc.title = "Other Game";
    test_desc.eeprom_file = "ux_eeprom.nv";
    ASSERT_TRUE(cfg_write_controls_template("ux_controls.cfg"));
    std::string text = t.read("ux_controls.cfg");
    // rfind with position 0 tries only the start of the text, so a result of 0 means "begins
    // with".
    EXPECT_EQ(text.rfind("# Other Game controls. Keys:", 0), 0u);
    EXPECT_NE(text.find("with: ./build/ux --joytest\n"), std::string::npos);
    // The directory does not exist, so the file cannot be created and the failure has to reach the
    // caller.
    EXPECT_FALSE(cfg_write_controls_template("no/such/dir/x.cfg"));
}

struct RewriteCase {
    const char* before;  // null: no file
    const char* key;
    const char* value;
    const char* after;
};

// A matching line is rewritten in the form key = value. A repeated key is changed at each place,
// so volume=20 and volume = 30 both become 80, and a comment at the end of a rewritten line is
// lost. A key without a line of its own is appended at the end.
TEST(SettingsRewrite, KeepsCommentsOrderAndEveryOtherLine) {
    // Near misses must not match: a commented-out volume, volumes and volume2 stay as they are and
    // the key is appended. A file that ends without a newline gets one first, or the result would
    // be a = 1volume = 80. Line breaks are taken out of the value, since one inside it would start
    // a new line in the file.
    const RewriteCase cases[] = {
        {nullptr, "volume", "80", "volume = 80\n"},
        {"", "volume", "80", "volume = 80\n"},
        {"volume=20\n# c\nvolume   =  30  # loud\n", "volume", "80", "volume = 80\n# c\nvolume = 80\n"},
        {"# volume = 20\n", "volume", "80", "# volume = 20\nvolume = 80\n"},
        {"  # volume = 20\n", "volume", "80", "  # volume = 20\nvolume = 80\n"},
        {"a = 1\n\n# x\nvolume\t= 5\nb = 2\n", "volume", "80", "a = 1\n\n# x\nvolume = 80\nb = 2\n"},
        {"volumes = 3\nvolume2=4\n", "volume", "80", "volumes = 3\nvolume2=4\nvolume = 80\n"},
        {"  volume = 3\n", "volume", "80", "volume = 80\n"},
        {"a = 1", "volume", "80", "a = 1\nvolume = 80\n"},
        {"a = 1\n", "net_name", "two\nlines\r", "a = 1\nnet_name = twolines\n"},
        {"a = 1\n", "net_name", "", "a = 1\nnet_name = \n"},
    };
    for (const auto& c : cases) {
        SettingsTest t;
        // Null leaves the file missing, so cfg_set_key has to create it; an empty string makes an
        // existing file of length 0, which is a separate case.
        if (c.before) {
            ASSERT_TRUE(t.write("s.cfg", c.before));
        }
        EXPECT_TRUE(cfg_set_key("s.cfg", c.key, c.value)) << (c.before ? c.before : "(none)");
        EXPECT_EQ(t.read("s.cfg"), c.after) << (c.before ? c.before : "(none)");
    }
}

TEST(SettingsRewrite, StrayNulBytesKeepTheirLines) {
    SettingsTest t;
    // The length has to be given because the text holds a NUL: built from the literal alone, the
    // string would end after a = 1. The lengths below follow the edits: 26 once 3 becomes 80, and
    // 34 with the 8 bytes of the car line.
    const std::string before("a = 1\0x\nvolume = 3\n# end\n", 25);
    ASSERT_TRUE(t.write("s.cfg", before));
    ASSERT_TRUE(cfg_set_key("s.cfg", "volume", "80"));
    EXPECT_EQ(t.read("s.cfg"), std::string("a = 1\0x\nvolume = 80\n# end\n", 26));
    ASSERT_TRUE(cfg_set_key("s.cfg", "car", "2"));
    EXPECT_EQ(t.read("s.cfg"), std::string("a = 1\0x\nvolume = 80\n# end\ncar = 2\n", 34));
}

TEST(SettingsRewrite, LongLinesAreMatchedWhole) {
    SettingsTest t;
    // A 300-character comment line is copied whole.
    const std::string longline = "# " + std::string(298, 'y') + "\n";
    // The rewrite must neither cut the long line nor break it in two, and must still find the key
    // on the line after it.
    ASSERT_TRUE(t.write("s.cfg", longline + "volume = 1\n"));
    ASSERT_TRUE(cfg_set_key("s.cfg", "volume", "2"));
    EXPECT_EQ(t.read("s.cfg"), longline + "volume = 2\n");
    // A key line in a comment's tail past 255 characters is part of the comment.
    std::string tail(255, 'z');
    tail[0] = '#';
    // Begins at offset 255, after the '#' and 254 z characters. A rewrite working in pieces of 255
    // characters would change this text instead of appending a new line.
    tail += "volume = 7\n";
    ASSERT_TRUE(t.write("s.cfg", tail));
    ASSERT_TRUE(cfg_set_key("s.cfg", "volume", "3"));
    EXPECT_EQ(t.read("s.cfg"), tail + "volume = 3\n");
}

TEST(SettingsRewrite, FirstLineOnlyPolicyDropsLaterLines) {
    SettingsTest t;
    ASSERT_TRUE(t.write("s.cfg", "volume = 80\n# v\nvolume = 80\nx = 1\nvolume = 30\n"));
    // Under this policy the first match takes the new value and the later ones are removed,
    // including the one that holds 30. cfg_set_key differs: it keeps a rewritten line at each
    // place.
    EXPECT_TRUE(cfg_rewrite_key("s.cfg", "volume", "50", CFG_REPLACE_FIRST_DROP));
    EXPECT_EQ(t.read("s.cfg"), "volume = 50\n# v\nx = 1\n");
}

TEST(SettingsRewrite, LargeFileKeepsEveryLine) {
    SettingsTest t;
    std::string big;
    for (int i = 0; i < 2000; i++) big += "key_" + std::to_string(i) + " = value number " + std::to_string(i) + "\n";
    // The 2000 lines come to 55780 bytes, past three blocks of 16384, so text lost or doubled at
    // such a boundary would show in the comparison.
    ASSERT_GT(big.size(), 16384u * 2);
    ASSERT_TRUE(t.write("s.cfg", big + "volume = 1\n"));
    ASSERT_TRUE(cfg_set_key("s.cfg", "volume", "2"));
    EXPECT_EQ(t.read("s.cfg"), big + "volume = 2\n");
    // car is not in the file, so the search has to pass over the whole text before the line is
    // added at its end.
    ASSERT_TRUE(cfg_set_key("s.cfg", "car", "4"));
    EXPECT_EQ(t.read("s.cfg"), big + "volume = 2\ncar = 4\n");
}

size_t short_writer(int fd, const void* data, size_t size) {
    (void)fd;
    (void)data;
    // Claims half the bytes without writing any; the caller has to treat such a short count as a
    // failed save.
    return size / 2;
}

TEST(SettingsRewrite, FailedWriteLeavesTheOldFileWhole) {
    SettingsTest t;
    const std::string old = "# mine\nvolume = 20\n";
    ASSERT_TRUE(t.write("s.cfg", old));
    // In place for a single save. It is put back before the checks, because left installed it
    // would make later saves in this process fail too.
    save_set_writer(short_writer);
    // Starts as true, so the checks below pass only if cfg_set_key really returned false.
    bool ok = true;
    captured([&] { ok = cfg_set_key("s.cfg", "volume", "90"); });
    save_set_writer(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.read("s.cfg"), old);
    // The normal writer is back by now, so here the missing directory is what makes the save fail.
    captured([&] { ok = cfg_set_key("no/such/dir/s.cfg", "volume", "90"); });
    EXPECT_FALSE(ok);
}

TEST(SettingsText, ActionNamesAndBindingTexts) {
    SettingsTest t;
    ASSERT_TRUE(t.write("s.cfg",
                        "coin2 = \njoy_coin2 = 3\nview = V\njoy_steer = 2 invert\nsteer_right = Right\n"
                        "joy_gas = -1\nbrake = Z\njoy_brake = 1 negative\njoy_button_quit = 0\n"));
    captured([] { cfg_load_controls("s.cfg"); });
    // The text shows the first key, then the joystick input. Gas has X and Up by default but shows
    // X alone, and its axis of -1 is left out, whereas button 0 is a real button and is shown.
    // Both steering directions show the one joy_steer axis with its inversion, while the brake's
    // negative direction does not appear.
    struct Case {
        int action;
        const char* text;
    } cases[] = {
        {ACT_COIN2, "(none) / button 3"},
        {ACT_VIEW, "V"},
        {ACT_STEER_RIGHT, "Right / axis 2 (inv)"},
        {ACT_STEER_LEFT, "Left / axis 2 (inv)"},
        {ACT_GAS, "X"},
        {ACT_BRAKE, "Z / axis 1"},
        {ACT_QUIT, "Escape / button 0"},
        {15, ""},
        {-1, ""},
    };
    for (const auto& c : cases) {
        char buf[64];
        cfg_action_binding_text(c.action, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.action;
    }
    // Room for five letters and the terminator: "Right / axis 2 (inv)" has to be cut to fit and
    // still end in a NUL.
    char small[6];
    cfg_action_binding_text(ACT_STEER_RIGHT, small, sizeof small);
    EXPECT_STREQ(small, "Right");
    EXPECT_STREQ(cfg_action_name(0), "coin1");
    // 14 is the last action, so 15 and -1 lie just outside the range at either end.
    EXPECT_STREQ(cfg_action_name(14), "quit");
    EXPECT_STREQ(cfg_action_name(15), "?");
    EXPECT_STREQ(cfg_action_name(-1), "?");
}

// With a known rest and a direction, the result is the distance moved from the rest divided by the
// distance from the rest to that end of the range: from -32768, a raw -1 gives 32767 / 65535,
// about 0.5. Moving against the direction gives 0, and so does a rest already at that end, where
// the divisor would be 0.
TEST(SettingsAxis, AxisToUnit) {
    struct Case {
        // The initializers begin with axis, invert and half, and end with direction, rest and
        // rest_known.
        JoyAxisSpec spec;
        int raw;
        // Without a direction the spec's flags decide. Full range maps -32768 to 0 and 32767 to 1;
        // half range counts from raw 0 and takes negative values as 0. Inverting turns the result
        // round, so a half-range -5 gives 1.0.
        double expected;
    } cases[] = {
        // Pedal learned with a rest value at one end.
        {{9, false, false, "", 0, 0, 1, -32768, true}, -32768, 0.0},
        {{9, false, false, "", 0, 0, 1, -32768, true}, 32767, 1.0},
        {{9, false, false, "", 0, 0, 1, -32768, true}, -1, 32767.0 / 65535.0},
        {{9, false, false, "", 0, 0, -1, 32767, true}, -32768, 1.0},
        {{9, false, false, "", 0, 0, -1, 0, true}, 100, 0.0},
        {{9, false, false, "", 0, 0, 1, 32767, true}, 32767, 0.0},  // no range left
        // Half-range pedals.
        {{0, false, true, "", 0, 0, 0, 0, false}, -5, 0.0},
        {{0, true, true, "", 0, 0, 0, 0, false}, -5, 1.0},
        {{0, false, true, "", 0, 0, 0, 0, false}, 32767, 1.0},
        {{0, true, true, "", 0, 0, 0, 0, false}, 32767, 0.0},
        // Full range.
        {{0, false, false, "", 0, 0, 0, 0, false}, -32768, 0.0},
        {{0, false, false, "", 0, 0, 0, 0, false}, 32767, 1.0},
        {{0, true, false, "", 0, 0, 0, 0, false}, -32768, 1.0},
    };
    for (auto& c : cases) {
        // input_axis_to_unit may store a rest value in the spec it is given, so it gets a copy and
        // the table stays as written.
        JoyAxisSpec s = c.spec;
        EXPECT_NEAR(input_axis_to_unit(&s, c.raw), c.expected, 1e-9) << c.raw;
    }
    // Without a measured rest the first value becomes the rest.
    JoyAxisSpec s{0, false, false, "", 0, 0, -1, 0, false};
    // The first reading is its own rest, so the distance moved is 0 even though the raw value is
    // at the end of the range.
    EXPECT_EQ(input_axis_to_unit(&s, 32767), 0.0);
    EXPECT_TRUE(s.rest_known);
    EXPECT_EQ(s.rest, 32767);
    // The stored rest is used from now on: with direction -1 the travel from 32767 down to -32768
    // is 65535 steps, all of them covered here.
    EXPECT_NEAR(input_axis_to_unit(&s, -32768), 1.0, 1e-9);
}

}  // namespace
