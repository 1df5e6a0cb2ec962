// The shared hosts' display settings without a window: the key table on load, this
// run's overrides, every setter's field and file lines, the render and picture arithmetic
// they feed, and the menu's value names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "host/display_settings.h"
#include "host/settings_store.h"
#include "render/render.h"
#include "tests/settings/settings_fixture.h"

namespace {

// Fetches the settings anew at each call, so the field lambdas in the tables below see the values
// as they are after the load or the setter.
const DisplaySettings& d() { return *cfgx_display(); }

// The defaults, scale 0 and no fullscreen, mean that the run overrides nothing. The log text is
// swallowed.
void load_display(const char* path, int scale = 0, bool fullscreen = false) {
    captured([&] { cfgx_load_display(path, scale, fullscreen); });
}

// No run overrides, the shared applier, no volume hook, the renderer's switch as built.
void reset_display() {
    // The environment variables override the file at load time, so one left over from another row
    // would change every later load.
    unsetenv("ENG_WIDESCREEN");
    unsetenv("ENG_RESOLUTION");
    unsetenv("ENG_WIDE_HUD");
    cfgx_set_native_default(false);
    cfgx_set_mode_applier(nullptr);
    cfgx_set_volume_hook(nullptr);
    // This is the renderer's own global, apart from the wide_hud field in the settings. Some rows
    // below check that the two agree.
    wide_hud = 1;
}

// Resets on both ends, so a row neither inherits overrides nor leaves its own behind. The base
// class is built first and destroyed last, so the temporary folder exists during both resets. The
// tests create one per table row, which is why they use TEST and not TEST_F.
struct DisplayTest : SettingsTest {
    DisplayTest() { reset_display(); }
    ~DisplayTest() { reset_display(); }
};

// Bad values are treated by kind. A window scale of 5 falls back to the default 2, an unknown name
// to the default choice, but a volume of 150 is clamped to 100. window_mode beats fullscreen in
// either order, even when its own value is out of range. Names are case-sensitive, so "Integer" is
// not known.
TEST(DisplaySettings, KeysReadAsTheirTableSays) {
    // field runs after the load. The resolution rows pack both numbers into one, width * 10000 +
    // height, so 640x480 is 6400480 and native, stored as 0 by 0, is 0.
    struct Case {
        const char* file;
        std::function<int()> field;
        int expected;
    } cases[] = {
        {"", [] { return d().widescreen; }, 0},
        {"widescreen = 7", [] { return d().widescreen; }, 1},
        {"", [] { return d().window_mode; }, 0},
        {"fullscreen = 1", [] { return d().window_mode; }, 1},
        {"fullscreen = 1\nwindow_mode = 0", [] { return d().window_mode; }, 0},
        {"window_mode = 2", [] { return d().window_mode; }, 2},
        {"window_mode = 3\nfullscreen = 1", [] { return d().window_mode; }, 0},
        {"", [] { return d().window_scale; }, 2},
        {"window_scale = 3", [] { return d().window_scale; }, 3},
        {"window_scale = 5", [] { return d().window_scale; }, 2},
        {"window_scale = 0", [] { return d().window_scale; }, 2},
        {"", [] { return d().resolution_width * 10000 + d().resolution_height; }, 6400480},
        {"resolution = native", [] { return d().resolution_width * 10000 + d().resolution_height; }, 0},
        {"resolution = 1920x1080", [] { return d().resolution_width * 10000 + d().resolution_height; }, 19201080},
        {"resolution = 0x480", [] { return d().resolution_width * 10000 + d().resolution_height; }, 6400480},
        {"resolution = 1920x", [] { return d().resolution_width * 10000 + d().resolution_height; }, 6400480},
        {"resolution = big", [] { return d().resolution_width * 10000 + d().resolution_height; }, 6400480},
        {"", [] { return d().aspect; }, ASPECT_4_3},
        {"aspect = stretch", [] { return d().aspect; }, ASPECT_STRETCH},
        {"aspect = 8:7", [] { return d().aspect; }, ASPECT_8_7},
        {"aspect = 16:9", [] { return d().aspect; }, ASPECT_16_9},
        {"aspect = 5:4", [] { return d().aspect; }, ASPECT_4_3},
        {"", [] { return d().scaling; }, SCALING_SMOOTH},
        {"scaling = sharp", [] { return d().scaling; }, SCALING_SHARP},
        {"scaling = integer", [] { return d().scaling; }, SCALING_INTEGER},
        {"scaling = Integer", [] { return d().scaling; }, SCALING_SMOOTH},
        {"", [] { return d().wide_hud; }, 1},
        {"wide_hud = 0", [] { return d().wide_hud; }, 0},
        {"", [] { return d().wide_aspect; }, 0},
        {"wide_aspect = 16:9", [] { return d().wide_aspect; }, 1},
        {"wide_aspect = 16:10", [] { return d().wide_aspect; }, 0},
        {"gun_border = 6", [] { return d().gun_border; }, 6},
        {"gun_border = 7", [] { return d().gun_border; }, 0},
        {"gun_border = -1", [] { return d().gun_border; }, 0},
        {"", [] { return d().crosshair; }, 1},
        {"crosshair = 0", [] { return d().crosshair; }, 0},
        {"frame_rate = 144", [] { return d().frame_rate; }, 144},
        {"frame_rate = 100", [] { return d().frame_rate; }, 0},
        {"", [] { return d().volume; }, 100},
        {"volume = 150", [] { return d().volume; }, 100},
        {"volume = -5", [] { return d().volume; }, 0},
        {"volume = 35", [] { return d().volume; }, 35},
    };
    for (const auto& c : cases) {
        DisplayTest t;
        // A row with an empty text writes a file with a blank line in it, so it checks the
        // defaults.
        ASSERT_TRUE(t.write("s.cfg", std::string(c.file) + "\n"));
        load_display("s.cfg");
        EXPECT_EQ(c.field(), c.expected) << c.file;
    }
}

TEST(DisplaySettings, RunOverridesAreNeverSaved) {
    // A scale of 9 asked for by the run is clamped to 4, unlike a bad scale in the file. A
    // resolution without a height is ignored. The wide HUD row packs the setting and the
    // renderer's switch together, so 0 means that both are off.
    struct Case {
        const char* what;
        int scale;
        bool fullscreen;
        const char* env;  // NAME=VALUE or ""
        bool native_default;
        std::function<int()> field;
        int expected;
    } cases[] = {
        {"scale 9", 9, false, "", false, [] { return d().window_scale; }, 4},
        {"scale 3", 3, false, "", false, [] { return d().window_scale; }, 3},
        {"fullscreen", 0, true, "", false, [] { return d().window_mode; }, 1},
        {"widescreen", 0, false, "ENG_WIDESCREEN=1", false, [] { return d().widescreen; }, 1},
        {"widescreen off", 0, false, "ENG_WIDESCREEN=0", false, [] { return d().widescreen; }, 0},
        {"resolution", 0, false, "ENG_RESOLUTION=1280x720", false, [] { return d().resolution_height; }, 720},
        {"bad resolution", 0, false, "ENG_RESOLUTION=1280", false, [] { return d().resolution_height; }, 480},
        {"wide HUD", 0, false, "ENG_WIDE_HUD=0", false, [] { return d().wide_hud * 10 + wide_hud; }, 0},
        {"native default", 0, false, "", true, [] { return d().resolution_height; }, 0},
    };
    for (const auto& c : cases) {
        DisplayTest t;
        // The stored values differ from what several rows ask for, such as widescreen and the HUD
        // switched off, so an override that leaked into the file would change its text.
        const std::string file = "window_scale = 2\nwidescreen = 1\nwide_hud = 1\n";
        ASSERT_TRUE(t.write("s.cfg", file));
        std::string env = c.env;
        // Splits NAME=VALUE at the equals sign. The destructor of t removes the variable again.
        if (!env.empty()) setenv(env.substr(0, env.find('=')).c_str(), env.substr(env.find('=') + 1).c_str(), 1);
        // Has to come before the load, where a file without a resolution key picks it up.
        cfgx_set_native_default(c.native_default);
        load_display("s.cfg", c.scale, c.fullscreen);
        EXPECT_EQ(c.field(), c.expected) << c.what;
        EXPECT_EQ(t.read("s.cfg"), file) << c.what;
    }
    // The program-wide default does not beat a stored resolution; a fullscreen request
    // keeps exclusive mode.
    DisplayTest t;
    ASSERT_TRUE(t.write("s.cfg", "resolution = 800x600\nwindow_mode = 2\n"));
    cfgx_set_native_default(true);
    load_display("s.cfg", 0, true);
    EXPECT_EQ(d().resolution_width, 800);
    // A fullscreen request turns windowed mode into desktop mode, but a stored exclusive mode is
    // fullscreen already and stays at 2.
    EXPECT_EQ(d().window_mode, 2);
}

// -1 is never a clamped volume, so it shows that the hook was not called.
int g_hook_volume = -1;
void volume_hook(int v) { g_hook_volume = v; }
// Counts how often a setter asked for the window mode to be applied.
int g_applied;
// Turns on the refusal in the applier below; one table row sets it.
bool g_refuse;
// Takes the place of the shared applier, so no window is needed. Without g_refuse it merely
// counts.
void refusing_applier() {
    g_applied++;
    if (g_refuse && cfgx_display()->window_mode == WINDOW_MODE_EXCLUSIVE) {
        // What the shared applier does when the system refuses: desktop for this run.
        const_cast<DisplaySettings*>(cfgx_display())->window_mode = WINDOW_MODE_DESKTOP;
    }
}

// Changing the mode or widescreen applies the window once. A scale does so when windowed but not
// in fullscreen, and a resolution does so in exclusive mode but not when windowed. The other
// settings never need it.
TEST(DisplaySettings, EverySetterSavesItsLines) {
    // A key that is already in the file is rewritten in place and a new one goes to the end, so
    // lines also checks the order. 1920x1080 turns widescreen on, giving 1 * 10000 + 1080 = 11080,
    // while 1024x768 leaves it off. The volume row expects 100100: the hook gets the clamped 100,
    // not 150.
    struct Case {
        const char* what;
        const char* file;  // before; a "# mine" line heads it
        std::function<void()> set;
        std::function<int()> field;
        int expected;
        const char* lines;  // after "# mine\n"
        int applied;        // mode applications
    } cases[] = {
        {"mode exclusive", "", [] { cfgx_set_window_mode(2); }, [] { return d().window_mode; }, 2,
         "window_mode = 2\nfullscreen = 1\n", 1},
        {"mode clamped", "", [] { cfgx_set_window_mode(-3); }, [] { return d().window_mode; }, 0,
         "window_mode = 0\nfullscreen = 0\n", 1},
        {"toggle from windowed", "window_mode = 0\n", [] { cfgx_toggle_fullscreen(); },
         [] { return d().window_mode; }, 1, "window_mode = 1\nfullscreen = 1\n", 1},
        {"toggle from exclusive", "window_mode = 2\n", [] { cfgx_toggle_fullscreen(); },
         [] { return d().window_mode; }, 0, "window_mode = 0\nfullscreen = 0\n", 1},
        {"scale 9", "", [] { cfgx_set_window_scale(9); }, [] { return d().window_scale; }, 4, "window_scale = 4\n", 1},
        {"scale 0 in fullscreen", "fullscreen = 1\n", [] { cfgx_set_window_scale(0); },
         [] { return d().window_scale; }, 1, "fullscreen = 1\nwindow_scale = 1\n", 0},
        {"resolution 1920x1080", "", [] { cfgx_set_resolution(1920, 1080); },
         [] { return d().widescreen * 10000 + d().resolution_height; }, 11080,
         "widescreen = 1\nresolution = 1920x1080\n", 0},
        {"resolution 1024x768", "", [] { cfgx_set_resolution(1024, 768); },
         [] { return d().widescreen * 10000 + d().resolution_height; }, 768, "resolution = 1024x768\n", 0},
        {"resolution native exclusive", "window_mode = 2\n", [] { cfgx_set_resolution(1280, 0); },
         [] { return d().resolution_width + d().resolution_height; }, 0, "window_mode = 2\nresolution = native\n", 1},
        {"widescreen", "", [] { cfgx_set_widescreen(5); }, [] { return d().widescreen; }, 1, "widescreen = 1\n", 1},
        {"wide aspect on", "", [] { cfgx_set_wide_aspect(1); }, [] { return d().wide_aspect; }, 1,
         "wide_aspect = 16:9\n", 0},
        {"wide aspect off", "wide_aspect = 16:9\n", [] { cfgx_set_wide_aspect(0); }, [] { return d().wide_aspect; },
         0, "wide_aspect = window\n", 0},
        {"wide HUD off", "", [] { cfgx_set_wide_hud(0); }, [] { return d().wide_hud * 10 + wide_hud; }, 0,
         "wide_hud = 0\n", 0},
        {"aspect 9", "", [] { cfgx_set_aspect(9); }, [] { return d().aspect; }, 3, "aspect = 16:9\n", 0},
        {"aspect -1", "", [] { cfgx_set_aspect(-1); }, [] { return d().aspect; }, 0, "aspect = stretch\n", 0},
        {"aspect 8:7", "", [] { cfgx_set_aspect(2); }, [] { return d().aspect; }, 2, "aspect = 8:7\n", 0},
        {"scaling 5", "", [] { cfgx_set_scaling(5); }, [] { return d().scaling; }, 2, "scaling = integer\n", 0},
        {"scaling sharp", "", [] { cfgx_set_scaling(1); }, [] { return d().scaling; }, 1, "scaling = sharp\n", 0},
        {"gun border wraps", "gun_border = 6\n", [] { cfgx_cycle_gun_border(); }, [] { return d().gun_border; }, 0,
         "gun_border = 0\n", 0},
        {"gun border steps", "", [] { cfgx_cycle_gun_border(); }, [] { return d().gun_border; }, 1,
         "gun_border = 1\n", 0},
        {"crosshair", "", [] { cfgx_set_crosshair(0); }, [] { return d().crosshair; }, 0, "crosshair = 0\n", 0},
        {"frame rate unlisted", "", [] { cfgx_set_frame_rate(100); }, [] { return d().frame_rate; }, 0,
         "frame_rate = 0\n", 0},
        {"frame rate 165", "", [] { cfgx_set_frame_rate(165); }, [] { return d().frame_rate; }, 165,
         "frame_rate = 165\n", 0},
        {"volume", "", [] { cfgx_set_volume(150); }, [] { return d().volume * 1000 + g_hook_volume; }, 100100,
         "volume = 100\n", 0},
        // Refused exclusive mode: desktop for this run, the key keeps the choice.
        {"exclusive refused", "", [] { g_refuse = true, cfgx_set_window_mode(2); }, [] { return d().window_mode; }, 1,
         "window_mode = 2\nfullscreen = 1\n", 1},
    };
    for (const auto& c : cases) {
        DisplayTest t;
        // The comment line stands for the user's own text, which saving must leave untouched.
        ASSERT_TRUE(t.write("s.cfg", std::string("# mine\n") + c.file));
        load_display("s.cfg");
        // Reset after the load, and the applier and hook are installed after it too, so the counts
        // belong to the setter alone.
        g_applied = 0;
        g_refuse = false;
        g_hook_volume = -1;
        cfgx_set_mode_applier(refusing_applier);
        cfgx_set_volume_hook(volume_hook);
        c.set();
        EXPECT_EQ(c.field(), c.expected) << c.what;
        // In the refused row the field reads 1 while the file holds 2: the fallback lasts for this
        // run and the user's choice is kept for the next one.
        EXPECT_EQ(t.read("s.cfg"), std::string("# mine\n") + c.lines) << c.what;
        EXPECT_EQ(g_applied, c.applied) << c.what;
    }
}

TEST(DisplaySettings, RenderAndPictureArithmetic) {
    DisplayTest t;
    ASSERT_TRUE(t.write("s.cfg", "aspect = 4:3\n"));
    load_display("s.cfg");
    // 1920x1080 turns widescreen on; without wide_aspect a 16:10 window renders 1728x1080.
    cfgx_set_resolution(1920, 1080);
    // The shape is a copy of the settings at this moment, so it is fetched again after the setters
    // below.
    DisplayShape s = cfgx_display_shape();
    int w = 0, h = 0;
    geom_render_size(&s, 1920, 1200, &w, &h);
    // The window is 1.6 times as wide as it is high, so a height of 1080 gives 1080 * 1.6 = 1728.
    EXPECT_EQ(w, 1728);
    EXPECT_EQ(h, 1080);
    // Native, not widescreen, 1280x720: 960x720.
    cfgx_set_widescreen(0);
    cfgx_set_resolution(0, 0);
    s = cfgx_display_shape();
    geom_render_size(&s, 1280, 720, &w, &h);
    // Native takes its height from the window, and 720 * 4 / 3 is 960.
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    // Without a window the drawable counts as 640x480.
    EXPECT_EQ(cfgx_render_size(&w, &h), 640);
    EXPECT_EQ(h, 480);
    cfgx_cycle_gun_border();
    cfgx_cycle_gun_border();
    PictureRect r = cfgx_picture_rect(640, 480);  // margin 9 of 480, then 4:3 in 622x462
    // The margin leaves 640 - 18 = 622 by 480 - 18 = 462. A 4:3 picture of height 462 is 616 wide,
    // and the 6 spare columns are split, so x = 9 + 3 = 12.
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.y, 9);
    EXPECT_EQ(r.w, 616);
    EXPECT_EQ(r.h, 462);
    // Smooth is the one mode that filters; sharp and integer scaling both count as sharp.
    EXPECT_FALSE(cfgx_sharp_scaling());
    cfgx_set_scaling(1);
    EXPECT_TRUE(cfgx_sharp_scaling());
    cfgx_set_scaling(2);
    EXPECT_TRUE(cfgx_sharp_scaling());
    // A window is 480 * n high. The wide widths are 16:9 of that, rounded to the nearest even
    // number: 853.3 becomes 854, 1706.7 becomes 1706 and 3413.3 becomes 3414.
    const int narrow[] = {640, 1280, 1920, 2560}, wide[] = {854, 1706, 2560, 3414};
    for (int n = 1; n <= 4; n++) EXPECT_EQ(cfgx_window_width(n), narrow[n - 1]);
    cfgx_set_widescreen(1);
    for (int n = 1; n <= 4; n++) EXPECT_EQ(cfgx_window_width(n), wide[n - 1]);
}

TEST(DisplaySettings, ValueNames) {
    // The lists start at index -1, hence the i + 1 below. The doubled names at the ends show that
    // a value out of range gets the name of the nearest valid one.
    const char* modes[] = {"Windowed", "Windowed", "Fullscreen (desktop)", "Fullscreen (exclusive)",
                           "Fullscreen (exclusive)"};
    const char* aspects[] = {"Stretch to window", "Stretch to window", "4:3", "8:7", "16:9", "16:9"};
    const char* scalings[] = {"Smooth", "Smooth", "Sharp", "Integer", "Integer"};
    for (int i = -1; i <= 3; i++) EXPECT_STREQ(cfgx_window_mode_name(i), modes[i + 1]) << i;
    for (int i = -1; i <= 4; i++) EXPECT_STREQ(cfgx_aspect_name(i), aspects[i + 1]) << i;
    for (int i = -1; i <= 3; i++) EXPECT_STREQ(cfgx_scaling_name(i), scalings[i + 1]) << i;
    // A height or width of 0 or less reads as native, even beside a real width such as 1280. The
    // arcade note needs both numbers to match, so 640 x 400 goes without it.
    struct Case {
        int w, h;
        const char* text;
    } cases[] = {
        {0, 0, "Native (window size)"}, {1280, -1, "Native (window size)"}, {640, 480, "640 x 480  (arcade)"},
        {1920, 1080, "1920 x 1080"},    {640, 400, "640 x 400"},
    };
    for (const auto& c : cases) {
        char text[32];
        cfgx_format_resolution(c.w, c.h, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // Room for five characters and the terminator: the text is cut to fit and still ends properly.
    char small[6];
    cfgx_format_resolution(1920, 1080, small, sizeof small);
    EXPECT_STREQ(small, "1920 ");
}

}  // namespace
