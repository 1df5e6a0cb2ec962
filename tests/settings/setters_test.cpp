// The host setters: the value each stores and the exact lines it writes, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/eeprom.h"
#include "core/rd_layer.h"
#include "host/host.h"
#include "host/host_setters.h"
#include "host/settings_file.h"
#include "tests/settings/settings_fixture.h"

namespace {

// Runs a table of setter calls and compares the stored value, the saved file, the number of hook
// calls and the printed text. The window hooks and select_car are functions that record into these
// globals, so side effects can be checked without opening a window. For each row the loop resets
// the globals, loads the configuration, runs the row's setup and only then its call. Two shorter
// tests cover repeated saves into an existing file, the draw distance labels and the test switch
// messages.
int g_window_calls, g_render_calls;
int g_refuse_exclusive;
void apply_window_mode() {
    g_window_calls++;
    // Plays a display that refuses exclusive mode by lowering 2 to 1 while the setter is still
    // running. The refused row expects window_mode = 1 in the file, so the setter has to call this
    // hook before it saves, and save what the hook left behind.
    if (g_refuse_exclusive && host_settings.window_mode == 2) host_settings.window_mode = 1;
}
void recompute_render_size() { g_render_calls++; }

// -1 means that no car was selected. For the row that passes -1 this value alone cannot tell,
// since select_car(-1) would store the same; there the missing file shows that the setter dropped
// the call.
int g_car_selected = -1;
void select_car(int index) { g_car_selected = index; }

struct SetterCase {
    const char* name;
    std::function<void()> setup;  // before the call (may be empty)
    std::function<void()> call;
    // Reduces the result to one int so that a single comparison serves the whole table. Texts
    // yield a length or a strcmp result, where 0 means equal, and draw distance packs two values:
    // level 2 with 12 extra pieces gives 2 * 100 + 12 = 212.
    std::function<int()> stored;
    int expected;
    // "<missing>" is what the fixture's read gives for a file that does not exist; a row with it
    // asserts that the setter saved nothing.
    const char* file;     // the settings file afterwards, from no file
    int window_calls;     // host_apply_window_mode calls
    int render_calls;     // render size recomputations
    // An empty text is the weaker check: the loop then only rules out [HOST] lines, while a filled
    // text must equal the whole output.
    const char* log;      // printed text ("" for none)
};

// Window scale 7 is clamped to 4, volume 130 to 100, and a widescreen flag of 5 is stored as 1.
// Frame rate works differently: 100 becomes 0 although 144 is kept, so a new frame rate row cannot
// assume clamping to a range.
TEST(Setters, EachStoresClampsAppliesAndSavesItsLines) {
    const HostWindowHooks hooks = {apply_window_mode, recompute_render_size};
    // The loop calls setup unconditionally, and calling an empty std::function throws, so rows
    // with nothing to prepare pass this no-op.
    auto none = [] {};
    // Line order in the expected file is part of the check. 1920x1080 and 1280x800 (ratio 1.6)
    // turn widescreen on and write that line before the resolution, while 1280x960 (ratio 1.33)
    // leaves widescreen as it was, on or off. A new scale calls the window hook in windowed mode
    // but not in fullscreen, and a new resolution calls it in exclusive mode.
    const SetterCase cases[] = {
        {"window mode 2", none, [] { host_set_window_mode(2); }, [] { return host_settings.window_mode; }, 2,
         "window_mode = 2\nfullscreen = 1\n", 1, 0, ""},
        {"window mode 2 refused", [] { g_refuse_exclusive = 1; }, [] { host_set_window_mode(2); },
         [] { return host_settings.window_mode; }, 1, "window_mode = 1\nfullscreen = 1\n", 1, 0, ""},
        {"window mode -4", none, [] { host_set_window_mode(-4); }, [] { return host_settings.window_mode; }, 0,
         "window_mode = 0\nfullscreen = 0\n", 1, 0, ""},
        {"window scale 0", [] { host_settings.window_mode = 0; }, [] { host_set_window_scale(0); },
         [] { return host_settings.window_scale; }, 1, "window_scale = 1\n", 1, 0, ""},
        {"window scale 7 fullscreen", [] { host_settings.window_mode = 1; }, [] { host_set_window_scale(7); },
         [] { return host_settings.window_scale; }, 4, "window_scale = 4\n", 0, 0, ""},
        {"resolution native", none, [] { host_set_resolution(0, 0); }, [] { return host_settings.resolution_h; }, 0,
         "resolution = native\n", 0, 1, ""},
        {"resolution 1920x1080", none, [] { host_set_resolution(1920, 1080); },
         [] { return host_settings.widescreen; }, 1, "widescreen = 1\nresolution = 1920x1080\n", 0, 1, ""},
        {"resolution 1280x960", [] { host_settings.widescreen = 1; }, [] { host_set_resolution(1280, 960); },
         [] { return host_settings.widescreen; }, 1, "resolution = 1280x960\n", 0, 1, ""},
        {"resolution 1280x960 narrow", none, [] { host_set_resolution(1280, 960); },
         [] { return host_settings.widescreen; }, 0, "resolution = 1280x960\n", 0, 1, ""},
        {"resolution 1280x800 exclusive", [] { host_settings.window_mode = 2; },
         [] { host_set_resolution(1280, 800); }, [] { return host_settings.resolution_w; }, 1280,
         "widescreen = 1\nresolution = 1280x800\n", 1, 1, ""},
        {"widescreen", none, [] { host_set_widescreen(5); }, [] { return host_settings.widescreen; }, 1,
         "widescreen = 1\n", 1, 1, ""},
        {"widescreen in fullscreen", [] { host_settings.fullscreen = 1; }, [] { host_set_widescreen(0); },
         [] { return host_settings.widescreen; }, 0, "widescreen = 0\n", 0, 1, ""},
        {"wide aspect on", none, [] { host_set_wide_aspect(3); }, [] { return host_settings.wide_aspect; }, 1,
         "wide_aspect = 16:9\n", 0, 1, ""},
        {"wide aspect off", none, [] { host_set_wide_aspect(0); }, [] { return host_settings.wide_aspect; }, 0,
         "wide_aspect = window\n", 0, 1, ""},
        {"wide hud", none, [] { host_set_wide_hud(0); }, [] { return host_settings.wide_hud; }, 0, "wide_hud = 0\n",
         0, 0, ""},
        {"aspect 9", none, [] { host_set_aspect(9); }, [] { return host_settings.aspect; }, 3, "aspect = 16:9\n", 0,
         0, ""},
        {"aspect 0", none, [] { host_set_aspect(0); }, [] { return host_settings.aspect; }, 0, "aspect = stretch\n",
         0, 0, ""},
        {"scaling 1", none, [] { host_set_scaling(1); }, [] { return host_settings.scaling; }, 1,
         "scaling = sharp\n", 0, 0, ""},
        {"scaling -1", none, [] { host_set_scaling(-1); }, [] { return host_settings.scaling; }, 0,
         "scaling = smooth\n", 0, 0, ""},
        {"frame rate 144", none, [] { host_set_frame_rate(144); }, [] { return host_settings.frame_rate; }, 144,
         "frame_rate = 144\n", 0, 0, ""},
        {"frame rate 100", none, [] { host_set_frame_rate(100); }, [] { return host_settings.frame_rate; }, 0,
         "frame_rate = 0\n", 0, 0, ""},
        // Value: the level, then the extra track pieces the replacement layer reads.
        {"draw distance 2", none, [] { host_set_draw_distance(2); },
         [] { return host_settings.draw_distance * 100 + rd_draw_extra; }, 212,
         "draw_distance = farther\n", 0, 0, "[HOST] draw distance: Farther (+12)\n"},
        {"draw distance 8", none, [] { host_set_draw_distance(8); },
         [] { return host_settings.draw_distance * 100 + rd_draw_extra; }, 324,
         "draw_distance = maximum\n", 0, 0, "[HOST] draw distance: Maximum (+24)\n"},
        {"volume 130", none, [] { host_set_volume(130); }, [] { return host_settings.volume; }, 100,
         "volume = 100\n", 0, 0, ""},
        {"volume -2", none, [] { host_set_volume(-2); }, [] { return host_settings.volume; }, 0, "volume = 0\n", 0, 0,
         ""},
        {"car 1", none, [] { host_set_car(1); }, [] { return g_car_selected; }, 1, "car = 1\n", 0, 0, ""},
        {"car out of range", none, [] { host_set_car(99); }, [] { return g_car_selected; }, -1, "<missing>", 0, 0,
         ""},
        {"car negative", none, [] { host_set_car(-1); }, [] { return g_car_selected; }, -1, "<missing>", 0, 0, ""},
        {"free play on", none, [] { host_set_free_play(1); }, [] { return board_get_free_play() ? 1 : 0; }, 1,
         "free_play = 1\n", 0, 0, "[HOST] free play (saved to zv_controls.cfg)\n"},
        {"free play off", none, [] { host_set_free_play(0); }, [] { return board_get_free_play() ? 1 : 0; }, 0,
         "free_play = 0\n", 0, 0, "[HOST] coins required (saved to zv_controls.cfg)\n"},
        {"ffb strength 140", none, [] { host_set_ffb_strength(140); }, [] { return host_settings.ffb_strength; },
         100, "ffb_strength = 100\n", 0, 0, ""},
        {"ffb invert", none, [] { host_set_ffb_invert(7); }, [] { return host_settings.ffb_invert; }, 1,
         "ffb_invert = 1\n", 0, 0, ""},
        {"ffb restart", none, [] { host_set_ffb_restart(0); }, [] { return host_settings.ffb_restart; }, 0,
         "ffb_restart = 0\n", 0, 0, ""},
        {"ffb log", none, [] { host_set_ffb_log(1); }, [] { return host_settings.ffb_log; }, 1, "ffb_log = 1\n", 0,
         0, "[FFB] log ON\n"},
        {"stick steering 6", none, [] { host_set_stick_steering(6); }, [] { return host_settings.stick_steering; },
         2, "stick_steering = 2\n", 0, 0, "[INPUT] stick steering = Smooth (saved)\n"},
        {"stick steering 3", none, [] { host_set_stick_steering(3); }, [] { return host_settings.stick_steering; },
         3, "stick_steering = 3\n", 0, 0, "[INPUT] stick steering = Very smooth (saved)\n"},
        {"net name 40", none, [] { host_set_net_name("abcdefghijklmnopqrstuvwxyz0123456789ABCD"); },
         [] { return (int)strlen(host_settings.net_name); }, 23, "net_name = abcdefghijklmnopqrstuvw\n", 0, 0, ""},
        {"net name with break", none, [] { host_set_net_name("pa\nul"); },
         [] { return strcmp(host_settings.net_name, "paul"); }, 0, "net_name = paul\n", 0, 0, ""},
        {"net name with #", [] { strcpy(host_settings.net_name, "old"); }, [] { host_set_net_name("a#b"); },
         [] { return strcmp(host_settings.net_name, "old"); }, 0, "<missing>", 0, 0,
         "[HOST] net_name: '#' cannot be kept in the settings file\n"},
        {"net server", none, [] { host_set_net_server("lobby.test.invalid"); },
         [] { return strcmp(host_settings.net_server, "lobby.test.invalid"); }, 0,
         "net_server = lobby.test.invalid\n", 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Built anew for each row: the expected files hold only the row's own lines and would not
        // match if an earlier row's file were still there.
        SettingsTest t;
        static const char* const kCars[] = {"a", "b", "c"};
        test_desc.cars = kCars;
        // Makes 0 to 2 the valid car indexes, which puts 99 out of range.
        test_desc.car_count = 3;
        test_desc.select_car = select_car;
        host_setters_set_window_hooks(&hooks);
        // Reset before the load, so a hook call made by the load itself would count too and break
        // the rows that expect 0.
        g_window_calls = g_render_calls = 0;
        // Has to come before c.setup(), which turns refusal on for one row. Without this reset
        // refusal would stay on and also lower the mode in the later 1280x800 exclusive row.
        g_refuse_exclusive = 0;
        g_car_selected = -1;
        // Runs before setup so that loaded values cannot overwrite the state a row prepares. The
        // load's own output is captured and dropped here, which keeps it out of the log compared
        // below.
        captured([] { cfg_load_controls("zv_controls.cfg"); });
        c.setup();
        std::string log = captured(c.call);
        EXPECT_EQ(c.stored(), c.expected) << c.name;
        EXPECT_EQ(t.read("zv_controls.cfg"), c.file) << c.name;
        EXPECT_EQ(g_window_calls, c.window_calls) << c.name;
        EXPECT_EQ(g_render_calls, c.render_calls) << c.name;
        if (c.log[0]) EXPECT_EQ(log, c.log) << c.name;
        else EXPECT_EQ(log.find("[HOST]"), std::string::npos) << c.name << log;
    }
    // hooks is a local variable, so it is taken away before it goes out of scope; later tests then
    // run without these counters.
    host_setters_set_window_hooks(nullptr);
}

// The volume line keeps its place but loses its trailing comment, and the comment line and the gas
// line stay untouched. The first window mode call appends window_mode and fullscreen at the end;
// the second finds both lines and changes 1 to 0 there, so neither appears twice.
TEST(Setters, RepeatedSavesRewriteTheirOwnLinesInPlace) {
    SettingsTest t;
    ASSERT_TRUE(t.write("zv_controls.cfg", "# mine\nvolume = 40  # keep quiet\ngas = X\n"));
    captured([] { cfg_load_controls("zv_controls.cfg"); });
    host_set_volume(60);
    host_set_volume(60);  // saved even when unchanged
    host_set_window_mode(1);
    host_set_window_mode(0);
    EXPECT_EQ(t.read("zv_controls.cfg"), "# mine\nvolume = 60\ngas = X\nwindow_mode = 0\nfullscreen = 0\n");
}

TEST(Setters, LabelsAndSwitches) {
    const char* labels[] = {"Original (5 track pieces)", "Original (5 track pieces)", "Far (+6)", "Farther (+12)",
                            "Maximum (+24)", "Maximum (+24)"};
    // The loop starts one below the lowest level, hence labels[i + 1]. Level -1 has to give the
    // text of level 0, and level 4 that of level 3.
    for (int i = -1; i <= 4; i++) EXPECT_STREQ(host_draw_distance_label(i), labels[i + 1]) << i;
    std::string log = captured([] { host_set_test_switch(1); });
    EXPECT_EQ(log, "[HOST] test switch ON\n");
    log = captured([] { host_set_test_switch(0); });
    EXPECT_EQ(log, "[HOST] test switch OFF\n");
}

}  // namespace
