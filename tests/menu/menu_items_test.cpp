// Page items: their texts, their effects on the settings, the Controls and Debug pages
// by descriptor, and the shared text entry.
#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/bindings.h"
#include "host/host.h"
#include "host/ui_menu.h"
#include "tests/menu/menu_fixture.h"

namespace {

// One row action: setup prepares the settings, the action runs on page and item, and read must
// then give want. A delta of -1 is Left, 1 is Right and 0 is Enter. read is a function because the
// value has to be fetched after the action.
struct ActionCase {
    const char* name;
    std::function<void()> setup;
    int page, item, delta;
    std::function<int()> read;
    int want;
};

std::vector<ActionCase> action_cases() {
    // s names the global settings, so the lambdas that capture it stay valid after this function
    // returns.
    HostSettings& s = host_settings;
    auto rate = [&s] { return (int)s.frame_rate; };
    auto volume = [&s] { return (int)s.volume; };
    // Enter on a percentage adds 10 and wraps: volume 90 gives 100, but 95 would give 105 and so
    // becomes 0. Left and Right stop at the ends instead. A frame rate outside the list counts as
    // auto, so 100 steps to 24, the entry after auto, and not to the next higher rate. The aspect
    // row edits wide_aspect with widescreen on and aspect with it off, which is why its two cases
    // read different fields.
    return {
        {"frame rate 144 right", [&s] { s.frame_rate = 144; }, UI_PAGE_DISPLAY, 8, 1, rate, 165},
        {"frame rate 240 right wraps to auto", [&s] { s.frame_rate = 240; }, UI_PAGE_DISPLAY, 8, 1, rate, 0},
        {"frame rate auto left wraps to 240", [&s] { s.frame_rate = 0; }, UI_PAGE_DISPLAY, 8, -1, rate, 240},
        {"an unlisted rate counts from auto", [&s] { s.frame_rate = 100; }, UI_PAGE_DISPLAY, 8, 0, rate, 24},
        {"volume enter at 95 wraps to 0", [&s] { s.volume = 95; }, UI_PAGE_AUDIO, 0, 0, volume, 0},
        {"volume enter at 90 gives 100", [&s] { s.volume = 90; }, UI_PAGE_AUDIO, 0, 0, volume, 100},
        {"volume right at 98 clamps to 100", [&s] { s.volume = 98; }, UI_PAGE_AUDIO, 0, 1, volume, 100},
        {"volume left at 3 clamps to 0", [&s] { s.volume = 3; }, UI_PAGE_AUDIO, 0, -1, volume, 0},
        {"window size in fullscreen does nothing", [&s] { s.window_mode = 1; s.window_scale = 2; }, UI_PAGE_DISPLAY, 3, 0,
         [&s] { return (int)s.window_scale; }, 2},
        {"window size left at 1 wraps to 4", [&s] { s.window_mode = 0; s.window_scale = 1; }, UI_PAGE_DISPLAY, 3, -1,
         [&s] { return (int)s.window_scale; }, 4},
        {"draw distance left at 0 wraps to 3", [&s] { s.draw_distance = 0; }, UI_PAGE_DISPLAY, 1, -1,
         [&s] { return (int)s.draw_distance; }, 3},
        {"aspect left at 0 wraps to 3", [&s] { s.widescreen = 0; s.aspect = 0; }, UI_PAGE_DISPLAY, 5, -1,
         [&s] { return (int)s.aspect; }, 3},
        {"aspect with widescreen flips the wide aspect", [&s] { s.widescreen = 1; s.wide_aspect = 0; }, UI_PAGE_DISPLAY, 5, -1,
         [&s] { return (int)s.wide_aspect; }, 1},
        {"scaling right at 2 wraps to 0", [&s] { s.scaling = 2; }, UI_PAGE_DISPLAY, 6, 1, [&s] { return (int)s.scaling; }, 0},
        {"wide HUD greyed without widescreen", [&s] { s.widescreen = 0; s.wide_hud = 0; }, UI_PAGE_DISPLAY, 7, 0,
         [&s] { return (int)s.wide_hud; }, 0},
        {"wide HUD with widescreen", [&s] { s.widescreen = 1; s.wide_hud = 0; }, UI_PAGE_DISPLAY, 7, 1,
         [&s] { return (int)s.wide_hud; }, 1},
        {"widescreen toggles on any delta", [&s] { s.widescreen = 1; }, UI_PAGE_DISPLAY, 0, -1, [&s] { return (int)s.widescreen; }, 0},
        {"force feedback enter at 100 wraps to 0", [&s] { s.ffb_strength = 100; }, UI_PAGE_CONTROLS, 1, 0,
         [&s] { return (int)s.ffb_strength; }, 0},
        {"force feedback right at 100 stays", [&s] { s.ffb_strength = 100; }, UI_PAGE_CONTROLS, 1, 1,
         [&s] { return (int)s.ffb_strength; }, 100},
        {"force feedback left at 30", [&s] { s.ffb_strength = 30; }, UI_PAGE_CONTROLS, 1, -1, [&s] { return (int)s.ffb_strength; }, 20},
        {"FFB direction toggles", [&s] { s.ffb_invert = 0; }, UI_PAGE_CONTROLS, 2, 1, [&s] { return (int)s.ffb_invert; }, 1},
        {"stick steering left at 0 wraps to 3", [&s] { s.stick_steering = 0; }, UI_PAGE_CONTROLS, 5, -1,
         [&s] { return (int)s.stick_steering; }, 3},
        {"car left at 0 wraps to the last", [] { use_car_descriptor(); g_test_car = 0; }, UI_PAGE_CONTROLS, 6, -1,
         [] { return g_test_car; }, 2},
        {"car enter steps on", [] { use_car_descriptor(); g_test_car = 2; }, UI_PAGE_CONTROLS, 6, 0, [] { return g_test_car; }, 0},
    };
}

// All cases share one fixture, so a setting made by one is still there for the next. Each setup
// must therefore set every field its result depends on. The car cases also leave the car
// descriptor in place, which does no harm at the end of the table.
TEST_F(MenuTest, ItemActionsChangeTheSettingsByTheTable) {
    for (const ActionCase& c : action_cases()) {
        SCOPED_TRACE(c.name);
        c.setup();
        ui_menu_item_action(c.page, c.item, c.delta);
        EXPECT_EQ(c.read(), c.want);
    }
}

// Row 3 is the window size, which has no use in fullscreen, and row 7 is the wide HUD, which needs
// widescreen. Each is checked in both states, so a row that stays grey for good fails too.
TEST_F(MenuTest, GreyedRowsFollowTheWindowModeAndWidescreen) {
    host_settings.window_mode = 2;
    host_settings.widescreen = 0;
    EXPECT_TRUE(ui_menu_item_greyed(UI_PAGE_DISPLAY, 3));
    EXPECT_TRUE(ui_menu_item_greyed(UI_PAGE_DISPLAY, 7));
    host_settings.window_mode = 0;
    host_settings.widescreen = 1;
    EXPECT_FALSE(ui_menu_item_greyed(UI_PAGE_DISPLAY, 3));
    EXPECT_FALSE(ui_menu_item_greyed(UI_PAGE_DISPLAY, 7));
}

// One row's expected texts after setup has run. An empty value means the row shows a label only.
struct TextCase {
    const char* name;
    std::function<void()> setup;
    int page, item;
    const char* label;
    const char* value;
};

std::vector<TextCase> text_cases() {
    HostSettings& s = host_settings;
    // A height of 0 is enough to select the native resolution, whatever the width. The car row
    // prints the index plus one and then the name: index 1 gives "2 Beta", while 7 is outside the
    // three names and gives "8 ?". An unset server or name shows a substitute text instead of a
    // blank. Audio has a single row, so asking for item 1 must give two empty strings.
    return {
        {"widescreen 16:9", [&s] { s.widescreen = 1; s.wide_aspect = 1; }, UI_PAGE_DISPLAY, 0, "Widescreen", "ON (16:9)"},
        {"widescreen fill", [&s] { s.widescreen = 1; s.wide_aspect = 0; }, UI_PAGE_DISPLAY, 0, "Widescreen", "ON (fill the window)"},
        {"widescreen off", [&s] { s.widescreen = 0; }, UI_PAGE_DISPLAY, 0, "Widescreen", "OFF (4:3)"},
        {"window mode", [&s] { s.window_mode = 2; }, UI_PAGE_DISPLAY, 2, "Window mode", "Fullscreen (exclusive)"},
        {"native resolution", [&s] { s.resolution_h = 0; }, UI_PAGE_DISPLAY, 4, "Resolution", "Native (window size)"},
        {"arcade resolution", [&s] { s.resolution_w = 640; s.resolution_h = 480; }, UI_PAGE_DISPLAY, 4, "Resolution", "640 x 480  (arcade)"},
        {"other resolution", [&s] { s.resolution_w = 1280; s.resolution_h = 960; }, UI_PAGE_DISPLAY, 4, "Resolution", "1280 x 960"},
        {"aspect", [&s] { s.widescreen = 0; s.aspect = 2; }, UI_PAGE_DISPLAY, 5, "Aspect ratio", "8:7"},
        {"wide aspect", [&s] { s.widescreen = 1; s.wide_aspect = 0; }, UI_PAGE_DISPLAY, 5, "Aspect ratio", "Fill the window"},
        {"auto rate", [&s] { s.frame_rate = 0; }, UI_PAGE_DISPLAY, 8, "Frame rate", "Auto (default: the display's rate)"},
        {"game rate", [&s] { s.frame_rate = 60; }, UI_PAGE_DISPLAY, 8, "Frame rate", "60 fps (one per game frame)"},
        {"other rate", [&s] { s.frame_rate = 144; }, UI_PAGE_DISPLAY, 8, "Frame rate", "144 fps"},
        {"volume", [&s] { s.volume = 35; }, UI_PAGE_AUDIO, 0, "Volume", "35%"},
        {"FFB off", [&s] { s.ffb_strength = 0; }, UI_PAGE_CONTROLS, 1, "Force feedback", "OFF"},
        {"FFB without a wheel", [&s] { s.ffb_strength = 70; }, UI_PAGE_CONTROLS, 1, "Force feedback", "70% (no FFB wheel bound)"},
        {"stick steering", [&s] { s.stick_steering = 3; }, UI_PAGE_CONTROLS, 5, "Stick steering", "Very smooth"},
        {"car", [] { use_car_descriptor(); g_test_car = 1; }, UI_PAGE_CONTROLS, 6, "Car", "2 Beta"},
        {"car out of the list", [] { use_car_descriptor(); g_test_car = 7; }, UI_PAGE_CONTROLS, 6, "Car", "8 ?"},
        {"record", [] {}, UI_PAGE_RECORD, 0, "Record input", "OFF"},
        {"file exit", [] {}, UI_PAGE_FILE, 3, "Exit", ""},
        {"server unset", [&s] { s.net_server[0] = '\0'; }, UI_PAGE_ONLINE, 0, "Server", "(not set)"},
        {"name unset", [&s] { s.net_name[0] = '\0'; }, UI_PAGE_ONLINE, 1, "Name", "PLAYER"},
        {"host or join", [] {}, UI_PAGE_ONLINE, 2, "Host / join a game...", ""},
        {"connect", [] {}, UI_PAGE_ONLINE, 4, "Connect", ""},
        {"debug entry", [] { use_car_descriptor(); }, UI_PAGE_DEBUG, 0, "Sprite viewer", "Launch"},
        {"past the count is empty", [] {}, UI_PAGE_AUDIO, 1, "", ""},
    };
}

// As with the actions, state carries over between cases. After the first car case the descriptor
// keeps its cars, so a new case that relies on zv's Controls rows belongs before it or must call
// use_zv_descriptor in its setup.
TEST_F(MenuTest, ItemTextsByTheTable) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        c.setup();
        EXPECT_EQ(label(c.page, c.item), c.label);
        EXPECT_EQ(value(c.page, c.item), c.value);
    }
}

TEST_F(MenuTest, ZvHasSixTitlesAndTwentyOneControlsRows) {
    EXPECT_FALSE(ui_menu_has_debug());
    EXPECT_EQ(ui_menu_title_count(), 6);
    // An assertion that stops the test, since the loops below read rows 0 to 20 and mean nothing
    // with another count. The 21 are six settings and 15 controls-file actions.
    ASSERT_EQ(ui_menu_item_count(UI_PAGE_CONTROLS), 21);
    EXPECT_EQ(ui_menu_item_count(UI_PAGE_DEBUG), 0);
    const char* settings[6] = {"Free play", "Force feedback", "FFB direction", "FFB keep-alive restart", "FFB log",
                               "Stick steering"};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(label(UI_PAGE_CONTROLS, i), settings[i]);
        EXPECT_TRUE(ui_menu_item_adjustable(UI_PAGE_CONTROLS, i));
    }
    // The action rows must show readable labels, not raw key names: no underscore and no
    // lower-case first letter. They aren't adjustable, because Left and Right have no value to
    // step.
    for (int i = 6; i < 21; i++) {
        std::string l = label(UI_PAGE_CONTROLS, i);
        EXPECT_FALSE(l.empty()) << i;
        EXPECT_EQ(l.find('_'), std::string::npos) << l;
        // Reading l[0] is valid even if the check for an empty label failed, because an empty
        // std::string yields a null character there.
        EXPECT_FALSE(l[0] >= 'a' && l[0] <= 'z') << l;
        EXPECT_FALSE(ui_menu_item_adjustable(UI_PAGE_CONTROLS, i)) << i;
    }
    EXPECT_EQ(ui_menu_item_count(UI_PAGE_ONLINE), 6);  // offline, no LAN servers found
}

// The car row goes in at index 6, between the settings and the actions, so 21 rows become 22 and
// each action moves down by one. Code that finds an action by its row number has to allow for that
// shift. The test entries add the Debug title, making seven.
TEST_F(MenuTest, CarsAndTestEntriesGiveTheCarRowAndTheDebugPage) {
    use_car_descriptor();
    EXPECT_TRUE(ui_menu_has_debug());
    EXPECT_EQ(ui_menu_title_count(), 7);
    EXPECT_EQ(ui_menu_item_count(UI_PAGE_CONTROLS), 22);
    EXPECT_EQ(label(UI_PAGE_CONTROLS, 6), "Car");
    EXPECT_EQ(ui_menu_item_count(UI_PAGE_DEBUG), 2);
    EXPECT_EQ(label(UI_PAGE_DEBUG, 1), "Sound test");
    EXPECT_FALSE(ui_menu_item_adjustable(UI_PAGE_DEBUG, 0));
}

TEST_F(MenuTest, ActionLabelsOfTheDescriptorReplaceTheKeyNames) {
    // Only the first label is given; the remaining 14 pointers are null. The array is static
    // because the descriptor keeps just a pointer to it.
    static const char* const kLabels[15] = {"Wheel left", nullptr};
    test_desc.action_labels = kLabels;
    // Row 6 is the first action here, since zv's descriptor has no car row.
    EXPECT_EQ(label(UI_PAGE_CONTROLS, 6), "Wheel left");
    // With the table gone the label must change back at once, so labels have to be looked up on
    // each call and not cached.
    test_desc.action_labels = nullptr;
    EXPECT_NE(label(UI_PAGE_CONTROLS, 6), "Wheel left");
}

// ---- Text entry ----
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds its text in a fixed array, so snprintf cuts a longer piece to fit and still
    // terminates it.
    snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}
// Builds a fresh key press: the zeroed event leaves the repeat count and the modifiers at 0.
SDL_Event keydown(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    return e;
}

// Each target has its own length limit although they share one buffer, so every target is filled
// in turn.
TEST_F(MenuTest, TextEntryLimitsByTarget) {
    struct Limit {
        int target, limit;
    } const kLimits[] = {{UI_ENTRY_SERVER, 126}, {UI_ENTRY_NAME, 16}, {UI_ENTRY_CHAT, 96}, {UI_ENTRY_ROOM, 24}};
    ui_menu_set_open(true);
    for (const Limit& l : kLimits) {
        SCOPED_TRACE(l.target);
        ui_start_text_entry(l.target, "");
        SDL_Event one = text("x");
        // 200 is more than the largest limit, 126, so each entry is pushed past its end.
        for (int i = 0; i < 200; i++) ui_menu_event(&one);
        EXPECT_EQ((int)strlen(ui_menu_state()->entry_buffer), l.limit);
        // A piece that would pass the limit is dropped whole.
        SDL_Event bs = keydown(SDL_SCANCODE_BACKSPACE);
        ui_menu_event(&bs);
        // For the name, Backspace leaves 15 characters and "ab" would make 17, over the limit of
        // 16. The length must stay 15; taking just the "a" would give 16.
        SDL_Event two = text("ab");
        ui_menu_event(&two);
        EXPECT_EQ((int)strlen(ui_menu_state()->entry_buffer), l.limit - 1);
        ui_close_text_entry();
    }
}

TEST_F(MenuTest, PlayerNameRefusesTheSeventeenthCharacterAndCommitsOnEnter) {
    // Sixteen characters, exactly the name's limit, so the entry starts out full.
    snprintf(host_settings.net_name, sizeof host_settings.net_name, "%s", "ABCDEFGHIJKLMNOP");
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_ONLINE, 1);
    // Select on the Name row opens the entry with the current name already in the buffer.
    ui_menu_command(UI_CMD_SELECT);
    UiMenuState* s = ui_menu_state();
    ASSERT_EQ(s->entry_target, UI_ENTRY_NAME);
    // While a row is being edited its value shows the buffer followed by an underscore. The
    // underscore isn't part of the buffer, as the comparison after the refused Q shows.
    EXPECT_EQ(value(UI_PAGE_ONLINE, 1), "ABCDEFGHIJKLMNOP_");
    SDL_Event q = text("Q");
    ui_menu_event(&q);
    EXPECT_STREQ(s->entry_buffer, "ABCDEFGHIJKLMNOP");
    SDL_Event bs = keydown(SDL_SCANCODE_BACKSPACE);
    // Two presses remove P and O, leaving 14 characters, so the two characters of " Z" just fit.
    // The space inside the name must survive the commit.
    ui_menu_event(&bs);
    ui_menu_event(&bs);
    SDL_Event sp = text(" Z");
    ui_menu_event(&sp);
    SDL_Event enter = keydown(SDL_SCANCODE_RETURN);
    ui_menu_event(&enter);
    EXPECT_EQ(s->entry_target, UI_ENTRY_NONE);
    EXPECT_STREQ(host_settings.net_name, "ABCDEFGHIJKLMN Z");
}

// The buffer holds UTF-8 bytes, so Backspace must remove continuation bytes together with their
// lead byte. Cutting one byte would leave a broken sequence.
TEST_F(MenuTest, BackspaceRemovesWholeUtf8Characters) {
    ui_menu_set_open(true);
    ui_start_text_entry(UI_ENTRY_CHAT, "a\xC3\xA9");  // a, e-acute
    UiMenuState* s = ui_menu_state();
    SDL_Event bs = keydown(SDL_SCANCODE_BACKSPACE);
    ui_menu_event(&bs);
    EXPECT_STREQ(s->entry_buffer, "a");
    // Starting an entry over an open one replaces its text. The first Backspace must take the
    // emoji's four bytes and the second the euro sign's three.
    ui_start_text_entry(UI_ENTRY_CHAT, "\xE2\x82\xAC\xF0\x9F\x98\x80");  // euro sign, emoji
    ui_menu_event(&bs);
    EXPECT_STREQ(s->entry_buffer, "\xE2\x82\xAC");
    ui_menu_event(&bs);
    EXPECT_STREQ(s->entry_buffer, "");
    ui_menu_event(&bs);  // empty stays empty
    EXPECT_STREQ(s->entry_buffer, "");
}

// Each Escape undoes one layer only: the text entry, then the dialog, then the quit request. The
// flags checked after each press show that the layers below were left alone.
TEST_F(MenuTest, EscapeEndsTheEntryThenClosesTheDialogThenQuits) {
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_ONLINE, 1);
    ui_menu_command(UI_CMD_SELECT);
    UiMenuState* s = ui_menu_state();
    // Set by hand to have a dialog and an entry open together. s points at the live state, so the
    // menu code sees the change.
    s->online_dialog = true;
    SDL_Event esc = keydown(SDL_SCANCODE_ESCAPE);
    ui_menu_event(&esc);
    EXPECT_EQ(s->entry_target, UI_ENTRY_NONE);
    EXPECT_TRUE(s->online_dialog);
    EXPECT_FALSE(s->quit_requested);
    ui_menu_event(&esc);
    EXPECT_FALSE(s->online_dialog);
    EXPECT_FALSE(s->quit_requested);
    ui_menu_event(&esc);
    EXPECT_TRUE(s->quit_requested);
    // Escape only requests the quit; the menu itself stays open.
    EXPECT_TRUE(s->open);
}

TEST_F(MenuTest, SwallowedTAndSpaceAsText) {
    ui_menu_set_open(true);
    ui_start_text_entry(UI_ENTRY_CHAT, "");
    UiMenuState* s = ui_menu_state();
    // The flag makes the menu drop one "t" of text input. It clears itself in doing so, and the
    // second, identical event is added.
    s->swallow_t = true;
    SDL_Event t = text("t");
    ui_menu_event(&t);
    EXPECT_STREQ(s->entry_buffer, "");
    ui_menu_event(&t);  // only the first one
    SDL_Event space = keydown(SDL_SCANCODE_SPACE);
    // Outside an entry the Space key selects. Here the key press must do nothing, because the
    // character arrives in its own text event; acting on both would handle one press twice.
    ui_menu_event(&space);  // no select: Space is text here
    SDL_Event sp = text(" ");
    ui_menu_event(&sp);
    EXPECT_STREQ(s->entry_buffer, "t ");
    EXPECT_EQ(s->entry_target, UI_ENTRY_CHAT);
}

// An entry must not go on taking keys once the place that shows it has gone. Drawing checks for
// that, and closing the menu ends the entry directly.
TEST_F(MenuTest, AnEntryEndsWhenItsWindowGoes) {
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_ONLINE, 0);
    ui_menu_command(UI_CMD_SELECT);
    UiMenuState* s = ui_menu_state();
    ASSERT_EQ(s->entry_target, UI_ENTRY_SERVER);
    ui_menu_draw(nullptr);
    EXPECT_EQ(s->entry_target, UI_ENTRY_SERVER);  // still on the Online page
    // Writing the page directly bypasses the navigation commands, so it's the next draw that has
    // to notice the change.
    s->page = UI_PAGE_AUDIO;
    ui_menu_draw(nullptr);
    EXPECT_EQ(s->entry_target, UI_ENTRY_NONE);
    ui_start_text_entry(UI_ENTRY_CHAT, "hi");
    ui_menu_draw(nullptr);  // no lobby: the chat line has no window
    EXPECT_EQ(s->entry_target, UI_ENTRY_NONE);
    ui_menu_select_page(UI_PAGE_ONLINE, 1);
    ui_menu_command(UI_CMD_SELECT);
    // No draw follows, so the close alone must end the entry.
    ui_menu_close();
    EXPECT_EQ(s->entry_target, UI_ENTRY_NONE);
}

}  // namespace

namespace {

// Passed as the save callback, so the binding changes below are not written out through it.
void save_nothing(const char*, const char*) {}

TEST_F(MenuTest, TwinStickControlsPageStickRowsAndDeadzone) {
    test_desc.twin_stick = 1;
    // The bindings must exist before the rows are counted, because the page adds one row for each
    // of them.
    input_bindings_init(twin_stick_actions, 12, save_nothing);
    const int n = input_binding_count();
    ASSERT_EQ(n, 12);
    // Six settings rows, the 12 listed controls-file actions, the stick rows, the deadzone.
    ASSERT_EQ(ui_menu_item_count(UI_PAGE_CONTROLS), 6 + 12 + n + 1);
    // With n at 12 the stick rows are 18 to 29 and the deadzone is row 30, the last of 31.
    const int first_stick = 6 + 12, deadzone = 6 + 12 + n;
    EXPECT_EQ(label(UI_PAGE_CONTROLS, first_stick), input_binding_label(0));
    EXPECT_TRUE(ui_menu_item_adjustable(UI_PAGE_CONTROLS, first_stick));
    EXPECT_FALSE(ui_menu_item_adjustable(UI_PAGE_CONTROLS, 6));
    EXPECT_EQ(label(UI_PAGE_CONTROLS, deadzone), "Stick deadzone");
    // The deadzone moves in steps of 5 between 0 and 50. Enter wraps past the top, so 45 gives 50
    // and 50 gives 0, while Left and Right stop at the ends.
    struct Step {
        int start, delta, want;
    } const kDeadzone[] = {{50, 0, 0}, {45, 0, 50}, {10, -1, 5}, {50, 1, 50}, {0, -1, 0}};
    for (const Step& s : kDeadzone) {
        input_set_deadzone(s.start);
        ui_menu_item_action(UI_PAGE_CONTROLS, deadzone, s.delta);
        EXPECT_EQ(input_deadzone(), s.want) << s.start << " " << s.delta;
    }
    EXPECT_EQ(value(UI_PAGE_CONTROLS, deadzone), std::to_string(input_deadzone()) + "%");
    // Left clears a stick row's bindings; Right puts its defaults back.
    ui_menu_item_action(UI_PAGE_CONTROLS, first_stick, -1);
    // Stick row first_stick belongs to binding 0, and its first slot is enough to tell cleared
    // from restored.
    EXPECT_EQ(input_binding_slots(0)[0].kind, BIND_EMPTY);
    ui_menu_item_action(UI_PAGE_CONTROLS, first_stick, 1);
    EXPECT_NE(input_binding_slots(0)[0].kind, BIND_EMPTY);
    // Enter starts a capture that takes the events; closing the menu cancels it.
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_CONTROLS, first_stick);
    ui_menu_command(UI_CMD_SELECT);
    EXPECT_EQ(input_capture_action(), 0);
    SDL_Event down = keydown(SDL_SCANCODE_DOWN);
    ui_menu_event(&down);  // to the capture, not the navigation
    // The item is unchanged, which shows that Down went to the capture; as navigation it would
    // have moved on to the next row.
    EXPECT_EQ(ui_menu_state()->item, first_stick);
    ui_menu_close();
    // -1 means that no capture is running; 0 is a valid action.
    EXPECT_EQ(input_capture_action(), -1);
    test_desc.twin_stick = 0;
}

}  // namespace
