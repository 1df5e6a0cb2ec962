// The built-in pages File, Display and Audio: texts, steps and the settings they save.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/display_geometry.h"
#include "host/display_settings.h"
#include "host/ui_backend.h"
#include "host/uix_pages.h"
#include "host/xhair_image.h"
#include "tests/platform/temp_dir.h"
#include "tests/uix/uix_fixture.h"

namespace {

// Drives the built-in menu pages through their index-based calls, without going through the menu's
// own navigation in most tests. A display test typically puts a setting in place with a cfgx
// setter, then either reads the item's text or activates the item and looks at the live settings
// and at settings.cfg. The enumerators are the Display page's item indexes in menu order, so they
// must stay in step with the page. The direction passed to an activate call is -1 for Left, 1 for
// Right and 0 for Enter. The last two Display items exist only after uix_set_light_gun(true), and
// the Audio page grows by the pairs handed to uix_set_audio_ops.
enum { WIDESCREEN, WINDOW_MODE, WINDOW_SIZE, RESOLUTION, ASPECT, SCALING, WIDE_HUD, FRAME_RATE, CROSSHAIR, XHAIR_IMAGE };

// Two views of the same settings: d() is what the program holds in memory, file() and saved() are
// what reached the disk. A step that changes one without the other shows up as a difference
// between them.
class UixPages : public UixTest {
protected:
    const DisplaySettings& d() { return *cfgx_display(); }
    std::string file() { return read_file("settings.cfg"); }
    // Removing the file before loading is what brings the defaults back. Loading alone would pick
    // up whatever an earlier table row had saved.
    void fresh() {
        remove("settings.cfg");
        cfgx_load_display("settings.cfg", 0, false);
    }
    // The added newline ties the match to the end of the line: "frame_rate = 24" must not be
    // satisfied by "frame_rate = 240". The start of the line is not tied, so pass the whole key.
    bool saved(const std::string& line) { return file().find(line + "\n") != std::string::npos; }
    // Builds the expected text from the program's own preset table and formatter, so the tests
    // check which preset was chosen and need no change when a size in the table does.
    std::string preset(int i) {
        int w, h;
        geom_resolution_preset((unsigned)i, &w, &h);
        char t[48];
        cfgx_format_resolution(w, h, t, sizeof t);
        return t;
    }
};

// Only direction 0 triggers a File item, and the quit code tells the two ways out apart: 0 for
// Exit, 1 for Restart.
TEST_F(UixPages, FileResumeRestartExit) {
    init();
    EXPECT_EQ(uix_file_count(), 3);
    EXPECT_EQ(name(kUixFilePage, 0), "Resume");
    EXPECT_EQ(name(kUixFilePage, 1), "Restart");
    EXPECT_EQ(name(kUixFilePage, 2), "Exit");
    EXPECT_EQ(value(kUixFilePage, 2), "");
    // Index 3 is one past the last item; the page answers with an empty string.
    EXPECT_EQ(name(kUixFilePage, 3), "");
    EXPECT_FALSE(uix_file_adjustable(0));
    // The menu must be open first, otherwise Resume closing it could not be told from a call that
    // did nothing.
    uix_set_open(true);
    uix_file_activate(0, 1);  // left/right do nothing
    uix_file_activate(2, -1);
    EXPECT_TRUE(uix_is_open());
    EXPECT_FALSE(uix_quit_requested());
    uix_file_activate(0, 0);
    EXPECT_FALSE(uix_is_open());
    uix_file_activate(2, 0);
    EXPECT_TRUE(uix_quit_requested());
    EXPECT_EQ(uix_quit_code(), 0);
    uix_file_activate(1, 0);
    EXPECT_EQ(uix_quit_code(), 1);
    uix_file_activate(2, 0);  // Exit after Restart keeps the restart
    EXPECT_EQ(uix_quit_code(), 1);
}

// Each row sets up one state and compares one item's text. Some texts depend on a second setting:
// the Aspect ratio item shows the widescreen shape while widescreen is on, and the 1x window
// becomes 854 x 480 there, as 480 x 16 / 9 is 853.3.
TEST_F(UixPages, DisplayValueTexts) {
    struct Case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so a row can carry its
        // own setup steps. They can reach only global functions such as the cfgx setters, not the
        // fixture.
        void (*set)();
        int item;
        const char* want;
    } const cases[] = {
        {"widescreen off", [] {}, WIDESCREEN, "OFF (4:3)"},
        {"widescreen on", [] { cfgx_set_widescreen(1); }, WIDESCREEN, "ON (fill the window)"},
        {"widescreen 16:9", [] { cfgx_set_widescreen(1); cfgx_set_wide_aspect(1); }, WIDESCREEN, "ON (16:9)"},
        {"windowed", [] {}, WINDOW_MODE, "Windowed"},
        {"exclusive", [] { cfgx_set_window_mode(2); }, WINDOW_MODE, "Fullscreen (exclusive)"},
        {"window size", [] {}, WINDOW_SIZE, "2x  (1280 x 960)"},
        {"wide window size", [] { cfgx_set_widescreen(1); cfgx_set_window_scale(1); }, WINDOW_SIZE, "1x  (854 x 480)"},
        {"arcade resolution", [] {}, RESOLUTION, "640 x 480  (arcade)"},
        {"native resolution", [] { cfgx_set_resolution(0, 0); }, RESOLUTION, "Native (window size)"},
        {"aspect", [] {}, ASPECT, "4:3"},
        {"aspect stretch", [] { cfgx_set_aspect(0); }, ASPECT, "Stretch to window"},
        {"aspect in widescreen", [] { cfgx_set_widescreen(1); }, ASPECT, "Fill the window"},
        {"aspect in 16:9", [] { cfgx_set_widescreen(1); cfgx_set_wide_aspect(1); }, ASPECT, "16:9"},
        {"scaling", [] { cfgx_set_scaling(2); }, SCALING, "Integer"},
        {"wide HUD", [] {}, WIDE_HUD, "at the screen edges"},
        {"no wide HUD", [] { cfgx_set_wide_hud(0); }, WIDE_HUD, "original (4:3 centre)"},
        {"auto rate", [] {}, FRAME_RATE, "Auto (default: the display's rate)"},
        {"60 fps", [] { cfgx_set_frame_rate(60); }, FRAME_RATE, "60 fps (one per game frame)"},
        {"144 fps", [] { cfgx_set_frame_rate(144); }, FRAME_RATE, "144 fps"},
        {"crosshair", [] {}, CROSSHAIR, "ON"},
        {"no crosshair", [] { cfgx_set_crosshair(0); }, CROSSHAIR, "OFF"},
        {"no crosshair images", [] {}, XHAIR_IMAGE, "built-in (no PNG in crosshairs/)"},
    };
    // Without the light gun the page has eight items, and both crosshair rows would read as empty
    // text.
    uix_set_light_gun(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from the defaults; the rows with an empty setup rely on this for their
        // expected text.
        fresh();
        c.set();
        EXPECT_EQ(value(kUixDisplayPage, c.item), c.want);
    }
    const char* const names[] = {"Widescreen", "Window mode", "Window size", "Resolution", "Aspect ratio",
                                 "Scaling", "Widescreen HUD", "Frame rate", "Crosshair", "Crosshair image"};
    for (int i = 0; i < 10; i++) EXPECT_EQ(name(kUixDisplayPage, i), names[i]);
    EXPECT_EQ(name(kUixDisplayPage, 10), "");
}

// Follows the image item through its ring of choices, built-in, a.png, b.png, and then checks that
// switching the crosshair off locks it.
TEST_F(UixPages, TheCrosshairItemsAreTheLightGunGames) {
    EXPECT_EQ(uix_display_count(), 8);
    EXPECT_EQ(value(kUixDisplayPage, XHAIR_IMAGE), "");  // past the count
    uix_set_light_gun(true);
    EXPECT_EQ(uix_display_count(), 10);
    // The files hold a single letter and are not images. Listing and choosing therefore depend on
    // the file names, not on the contents decoding as PNG.
    mkdir("crosshairs", 0755);
    write_file("crosshairs/a.png", "x");
    write_file("crosshairs/b.png", "x");
    // The list is built by this scan, so the files have to exist before it runs.
    xhair_scan_bases(nullptr);
    EXPECT_EQ(value(kUixDisplayPage, XHAIR_IMAGE), "built-in");
    uix_display_activate(XHAIR_IMAGE, 0);  // Enter steps forward
    EXPECT_EQ(value(kUixDisplayPage, XHAIR_IMAGE), "a.png");
    // From a.png the first Left returns to built-in and the second wraps round to b.png, the last
    // in the list.
    uix_display_activate(XHAIR_IMAGE, -1);
    uix_display_activate(XHAIR_IMAGE, -1);
    EXPECT_EQ(value(kUixDisplayPage, XHAIR_IMAGE), "b.png");
    EXPECT_TRUE(saved("crosshair_image = b.png"));
    // Only with the crosshair on.
    cfgx_set_crosshair(0);
    EXPECT_FALSE(uix_display_enabled(XHAIR_IMAGE));
    // The page itself refuses the step, even when called directly and not through the menu's
    // greyed-item handling.
    uix_display_activate(XHAIR_IMAGE, 1);
    EXPECT_EQ(value(kUixDisplayPage, XHAIR_IMAGE), "b.png");
    EXPECT_TRUE(saved("crosshair = 0"));
}

// Each row gives a starting state, one step and the single field it should change. The rows cover
// wrapping at both ends (scale 4 to 1, and 1 to 4), Enter counting as a step forward, toggles that
// ignore the direction, and items that must stay still.
TEST_F(UixPages, DisplaySteps) {
    struct Case {
        const char* name;
        void (*set)();
        int item, direction;
        // Picks the one field a row is about, so settings of different meaning can share a table.
        int (*got)(const DisplaySettings&);
        int want;
    } const cases[] = {
        {"scale 4 right gives 1", [] { cfgx_set_window_scale(4); }, WINDOW_SIZE, 1,
         [](const DisplaySettings& s) { return s.window_scale; }, 1},
        {"scale 1 left gives 4", [] { cfgx_set_window_scale(1); }, WINDOW_SIZE, -1,
         [](const DisplaySettings& s) { return s.window_scale; }, 4},
        {"enter on the scale steps up", [] {}, WINDOW_SIZE, 0, [](const DisplaySettings& s) { return s.window_scale; }, 3},
        {"fullscreen keeps the scale", [] { cfgx_set_window_mode(1); }, WINDOW_SIZE, 1,
         [](const DisplaySettings& s) { return s.window_scale; }, 2},
        {"window mode left from windowed", [] {}, WINDOW_MODE, -1, [](const DisplaySettings& s) { return s.window_mode; }, 2},
        {"window mode enter", [] {}, WINDOW_MODE, 0, [](const DisplaySettings& s) { return s.window_mode; }, 1},
        {"widescreen toggles whatever the direction", [] {}, WIDESCREEN, -1,
         [](const DisplaySettings& s) { return s.widescreen; }, 1},
        {"aspect left from stretch wraps", [] { cfgx_set_aspect(0); }, ASPECT, -1,
         [](const DisplaySettings& s) { return s.aspect; }, 3},
        {"aspect in widescreen toggles 16:9", [] { cfgx_set_widescreen(1); }, ASPECT, -1,
         [](const DisplaySettings& s) { return s.wide_aspect; }, 1},
        {"scaling left wraps", [] {}, SCALING, -1, [](const DisplaySettings& s) { return s.scaling; }, 2},
        {"wide HUD needs widescreen", [] {}, WIDE_HUD, 0, [](const DisplaySettings& s) { return s.wide_hud; }, 1},
        {"wide HUD in widescreen", [] { cfgx_set_widescreen(1); }, WIDE_HUD, 0,
         [](const DisplaySettings& s) { return s.wide_hud; }, 0},
        {"frame rate left from auto wraps to 240", [] {}, FRAME_RATE, -1,
         [](const DisplaySettings& s) { return s.frame_rate; }, 240},
        {"frame rate enter from 60", [] { cfgx_set_frame_rate(60); }, FRAME_RATE, 0,
         [](const DisplaySettings& s) { return s.frame_rate; }, 75},
        {"crosshair toggles", [] {}, CROSSHAIR, 1, [](const DisplaySettings& s) { return s.crosshair; }, 0},
        {"an item past the count does nothing", [] {}, 10, 1, [](const DisplaySettings& s) { return s.window_scale; }, 2},
        {"a negative item does nothing", [] {}, -1, 1, [](const DisplaySettings& s) { return s.window_scale; }, 2},
    };
    // Makes index 10 the first one past the end and lets the Crosshair row, index 8, reach a real
    // item.
    uix_set_light_gun(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.set();
        uix_display_activate(c.item, c.direction);
        EXPECT_EQ(c.got(d()), c.want);
    }
}

// An item is greyed by another item's setting: the window size by fullscreen, the wide HUD by
// widescreen being off, the image by the crosshair being off. The remaining seven stay usable in
// the same state.
TEST_F(UixPages, GreyedItemsFollowTheirSettings) {
    uix_set_light_gun(true);
    EXPECT_TRUE(uix_display_enabled(WINDOW_SIZE));
    EXPECT_FALSE(uix_display_enabled(WIDE_HUD));
    EXPECT_TRUE(uix_display_enabled(XHAIR_IMAGE));
    cfgx_set_window_mode(2);
    cfgx_set_widescreen(1);
    cfgx_set_crosshair(0);
    EXPECT_FALSE(uix_display_enabled(WINDOW_SIZE));
    EXPECT_TRUE(uix_display_enabled(WIDE_HUD));
    EXPECT_FALSE(uix_display_enabled(XHAIR_IMAGE));
    for (int i : {WIDESCREEN, WINDOW_MODE, RESOLUTION, ASPECT, SCALING, FRAME_RATE, CROSSHAIR})
        EXPECT_TRUE(uix_display_enabled(i)) << i;
    // In the menu: Enter on the greyed window size does nothing, Right reaches the page,
    // which keeps the scale in fullscreen.
    init();
    uix_set_open(true);
    uix_select(UIX_PAGE_DISPLAY, WINDOW_SIZE);
    uix_navigate(UIX_OK);
    uix_navigate(UIX_RIGHT);
    // The scale starts at its default of 2, so a single step let through by either key would leave
    // 3 here, and both together 4.
    EXPECT_EQ(d().window_scale, 2);
}

// A size outside the table steps as if it stood at preset 0, so Left lands on 17, the last one.
// Enter from there wraps to 0.
TEST_F(UixPages, ResolutionStepsThroughThePresets) {
    // Not a preset: Right gives preset 1, Left preset 17.
    cfgx_set_resolution(1000, 700);
    uix_display_activate(RESOLUTION, 1);
    EXPECT_EQ(value(kUixDisplayPage, RESOLUTION), preset(1));
    // Put back because the step above moved the setting onto preset 1, from where Left would give
    // preset 0.
    cfgx_set_resolution(1000, 700);
    uix_display_activate(RESOLUTION, -1);
    EXPECT_EQ(value(kUixDisplayPage, RESOLUTION), preset(17));
    uix_display_activate(RESOLUTION, 0);  // Enter: the next one, wrapping
    EXPECT_EQ(value(kUixDisplayPage, RESOLUTION), preset(0));
    int w, h;
    geom_resolution_preset(0, &w, &h);
    // A preset without a positive height is stored as the word native; others are stored as width
    // x height. Both forms are accepted, whichever preset 0 turns out to be.
    EXPECT_TRUE(saved(h > 0 ? "resolution = " + std::to_string(w) + "x" + std::to_string(h) : "resolution = native"));
}

// A loaded rate of 100 is not one of the page's choices, so stepping starts from Auto: Right gives
// 24 and not the next rate above 100.
TEST_F(UixPages, AFrameRateSavedByHandCountsAsAuto) {
    write_file("settings.cfg", "frame_rate = 100\n");
    cfgx_load_display("settings.cfg", 0, false);
    uix_display_activate(FRAME_RATE, 1);
    EXPECT_EQ(d().frame_rate, 24);
    EXPECT_TRUE(saved("frame_rate = 24"));
}

// ---- Audio ----
struct Pairs {
    // The starting levels sit near the ends on purpose: 48 is less than a step of 5 below the
    // maximum of 50, and 3 is less than a step above 0.
    int level[3] = {10, 48, 3};
} g_pairs;
const char* pair_label(int i) {
    static const char* const names[3] = {"Music", "Effects", "Voice"};
    return names[i];
}
int pair_get(int i) { return g_pairs.level[i]; }
// Stores the value unchecked, so the tests see exactly what the page passes, including a level
// above the maximum.
void pair_set(int i, int v) { g_pairs.level[i] = v; }
// Three pairs with a maximum of 50. On the page they follow the master volume, so pair i is item i
// + 1.
const UixAudioOps kPairs = {3, pair_label, pair_get, pair_set, 50};

// Left and Right move the master volume by 5 and stop at 0 and 100 without wrapping: 3 goes down
// to 0, 98 goes up to 100.
TEST_F(UixPages, AudioMasterVolumeSteps) {
    EXPECT_EQ(uix_audio_count(), 1);
    EXPECT_EQ(name(kUixAudioPage, 0), "Volume");
    EXPECT_EQ(value(kUixAudioPage, 0), "100%");
    struct Case {
        int start, direction, want;
    } const cases[] = {{95, 0, 100}, {100, 0, 100}, {3, -1, 0}, {98, 1, 100}, {50, 1, 55}, {50, -1, 45}};
    for (const Case& c : cases) {
        cfgx_set_volume(c.start);
        uix_audio_activate(0, c.direction);
        EXPECT_EQ(d().volume, c.want) << c.start << " " << c.direction;
    }
    // The file keeps the result of the last row, 50 stepped down to 45, so adding or reordering
    // rows changes this expectation.
    EXPECT_TRUE(saved("volume = 45"));
    EXPECT_EQ(value(kUixAudioPage, 0), "45%");
}

// Runs the pair items through steps and then through the slider calls; the second half builds on
// the levels the first half leaves behind.
TEST_F(UixPages, AudioOutputPairs) {
    // Empty braces bring back the member initialisers 10, 48 and 3, not zeros.
    g_pairs = {};
    uix_set_audio_ops(&kPairs);
    EXPECT_EQ(uix_audio_count(), 4);
    EXPECT_EQ(name(kUixAudioPage, 2), "Effects");
    EXPECT_EQ(value(kUixAudioPage, 2), "48%");
    EXPECT_EQ(name(kUixAudioPage, 4), "");
    // 48 + 5 would be 53.
    uix_audio_activate(2, 1);  // limited to the max
    EXPECT_EQ(g_pairs.level[1], 50);
    uix_audio_activate(3, -1);
    EXPECT_EQ(g_pairs.level[2], 0);
    uix_audio_activate(1, 0);  // Enter writes 100 whatever the max
    EXPECT_EQ(g_pairs.level[0], 100);
    uix_audio_activate(4, 0);  // past the count
    // The sliders: the master volume from 0 to 100, a pair from 0 to its max.
    init();
    const UixOptions* o = uix_shared()->options;
    int max = 0;
    EXPECT_EQ(o->slider_get(0, &max), 100);
    EXPECT_EQ(max, 100);
    // Still 50 from the step to the right above, not the starting 48.
    EXPECT_EQ(o->slider_get(2, &max), 50);
    EXPECT_EQ(max, 50);
    // A negative level is the answer for an item that does not exist, since 0 is a valid level.
    EXPECT_EQ(o->slider_get(4, &max), -1);
    o->slider_set(3, 7);
    EXPECT_EQ(g_pairs.level[2], 7);
    o->slider_set(0, 33);
    EXPECT_EQ(d().volume, 33);
    // The operations are shared with the other tests, and the master volume test expects a count
    // of 1.
    uix_set_audio_ops(nullptr);
}

// Draws with the text log on and searches the log for each panel's lines, so it checks what is
// written and not where it appears.
TEST_F(UixPages, OpenDisplayAndAudioPagesDrawTheirPanels) {
    init();
    uix_set_open(true);
    ui_text_log_enable(true);
    uix_draw(nullptr);
    std::string log = ui_text_log();
    for (const char* t : {"Rendering 640 x 480  ->  window 640 x 480\n", "Resolution = render size; the window keeps its size.\n",
                          "Resolution (render size, scaled to the window)\n", "OFF (4:3)\n", "Widescreen\n"})
        EXPECT_NE(log.find(t), std::string::npos) << t << log;
    cfgx_set_widescreen(1);
    // Drops the Display page's text, so a match below can only come from the Audio page's own
    // drawing.
    ui_text_log_clear();
    uix_select(UIX_PAGE_AUDIO, 0);
    uix_draw(nullptr);
    log = ui_text_log();
    for (const char* t : {"Mute\n", "25%\n", "50%\n", "100%\n", "Volume\n"})
        EXPECT_NE(log.find(t), std::string::npos) << t << log;
    ui_text_log_clear();
    uix_select(UIX_PAGE_DISPLAY, 0);
    uix_draw(nullptr);
    EXPECT_NE(std::string(ui_text_log()).find("Widescreen: more of the scene at the sides.\n"), std::string::npos);
    ui_text_log_enable(false);
}

}  // namespace
