// Navigation commands, the key and pad mapping, and the menu's open/close rules.
#include <SDL.h>

#include <vector>

#include "host/host.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"
#include "tests/host/sdl_events.h"
#include "tests/menu/menu_fixture.h"

namespace {

// One navigation case: the commands run in order from page and item, and the menu must end in the
// wanted state. Item -1 stands for the title bar and 0 for the first row.
struct NavCase {
    const char* name;
    bool cars;  // the descriptor with cars and test-mode entries (Debug page)
    int page, item;
    std::vector<int> commands;
    int want_page, want_item;
    bool want_open, want_quit;
};

// Left and Right on the bar change the page and stay on the bar, while the next and previous page
// commands land on the new page's first row. Both skip Debug when the descriptor has no test
// entries, so going right from Online gives File with zv and Debug with the cars. The bar also
// closes the vertical loop: Display has nine rows, so Up from the bar gives 8 and Down from 8
// gives -1. Item 40 on Controls ends at 20, the last of its 21 rows.
const NavCase kNavCases[] = {
    {"up from the first item selects the bar", false, UI_PAGE_DISPLAY, 0, {UI_CMD_UP}, UI_PAGE_DISPLAY, -1, true, false},
    {"right on the bar moves the page only", false, UI_PAGE_DISPLAY, 0, {UI_CMD_UP, UI_CMD_RIGHT}, UI_PAGE_AUDIO, -1, true, false},
    {"down on the bar opens the first item", false, UI_PAGE_DISPLAY, 0, {UI_CMD_UP, UI_CMD_RIGHT, UI_CMD_DOWN}, UI_PAGE_AUDIO, 0, true, false},
    {"select on the bar opens the first item", false, UI_PAGE_FILE, -1, {UI_CMD_SELECT}, UI_PAGE_FILE, 0, true, false},
    {"up on the bar goes to the last item", false, UI_PAGE_DISPLAY, -1, {UI_CMD_UP}, UI_PAGE_DISPLAY, 8, true, false},
    {"down on the last item goes to the bar", false, UI_PAGE_DISPLAY, 8, {UI_CMD_DOWN}, UI_PAGE_DISPLAY, -1, true, false},
    {"right on Online's bar without Debug wraps to File", false, UI_PAGE_ONLINE, -1, {UI_CMD_RIGHT}, UI_PAGE_FILE, -1, true, false},
    {"right on Online's bar with Debug", true, UI_PAGE_ONLINE, -1, {UI_CMD_RIGHT}, UI_PAGE_DEBUG, -1, true, false},
    {"left on File's bar without Debug", false, UI_PAGE_FILE, -1, {UI_CMD_LEFT}, UI_PAGE_ONLINE, -1, true, false},
    {"left on File's bar with Debug", true, UI_PAGE_FILE, -1, {UI_CMD_LEFT}, UI_PAGE_DEBUG, -1, true, false},
    {"next page from Display opens Audio's item", false, UI_PAGE_DISPLAY, 3, {UI_CMD_NEXT_PAGE}, UI_PAGE_AUDIO, 0, true, false},
    {"previous page from File without Debug", false, UI_PAGE_FILE, 2, {UI_CMD_PREV_PAGE}, UI_PAGE_ONLINE, 0, true, false},
    {"previous page from File with Debug", true, UI_PAGE_FILE, 2, {UI_CMD_PREV_PAGE}, UI_PAGE_DEBUG, 0, true, false},
    {"next page from Online without Debug", false, UI_PAGE_ONLINE, 0, {UI_CMD_NEXT_PAGE}, UI_PAGE_FILE, 0, true, false},
    {"next page from Debug wraps to File", true, UI_PAGE_DEBUG, 1, {UI_CMD_NEXT_PAGE}, UI_PAGE_FILE, 0, true, false},
    {"left on a non-adjustable item does nothing", false, UI_PAGE_FILE, 1, {UI_CMD_LEFT, UI_CMD_RIGHT}, UI_PAGE_FILE, 1, true, false},
    {"back closes the menu and keeps the place", false, UI_PAGE_CONTROLS, 4, {UI_CMD_BACK}, UI_PAGE_CONTROLS, 4, false, false},
    {"exit sets the quit request and stays open", false, UI_PAGE_DISPLAY, 2, {UI_CMD_EXIT}, UI_PAGE_DISPLAY, 2, true, true},
    {"an item past the count is clamped after a command", false, UI_PAGE_CONTROLS, 40, {UI_CMD_RIGHT}, UI_PAGE_CONTROLS, 20, true, false},
    {"an unknown command changes nothing", false, UI_PAGE_AUDIO, 0, {42}, UI_PAGE_AUDIO, 0, true, false},
    {"File > Resume closes", false, UI_PAGE_FILE, 0, {UI_CMD_SELECT}, UI_PAGE_FILE, 0, false, false},
    {"File > Exit requests the quit and stays open", false, UI_PAGE_FILE, 3, {UI_CMD_SELECT}, UI_PAGE_FILE, 3, true, true},
    {"a Debug launch closes the menu", true, UI_PAGE_DEBUG, 1, {UI_CMD_SELECT}, UI_PAGE_DEBUG, 1, false, false},
};

// Joins the menu fixture with a table row as the parameter. Each row becomes a test of its own
// with a newly built fixture, so nothing carries over between rows.
class MenuNav : public MenuTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuNav, CommandsLandWhereExpected) {
    const NavCase& c = GetParam();
    // Chosen before the menu opens, because the descriptor decides whether the Debug page exists.
    if (c.cars) use_car_descriptor();
    ui_menu_set_open(true);
    // The start is set after opening, since opening may itself reset the item.
    ui_menu_select_page(c.page, c.item);
    for (int cmd : c.commands) ui_menu_command(cmd);
    const UiMenuState* s = ui_menu_state();
    EXPECT_EQ(s->page, c.want_page);
    EXPECT_EQ(s->item, c.want_item);
    EXPECT_EQ(ui_menu_is_open(), c.want_open);
    EXPECT_EQ(ui_quit_requested(), c.want_quit);
}

// GoogleTest accepts only letters, digits and underscores in these names, so every other character
// becomes an underscore: "File > Resume closes" turns into "File___Resume_closes". The results
// must be unique, so two case names may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, MenuNav, ::testing::ValuesIn(kNavCases), [](const auto& info) {
    std::string n;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* p = info.param.name; *p; p++) n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

// The fixture has just reset the menu, so this is the place a first open starts from. The hint
// depends on whether a row or the bar is selected, and Up from row 0 switches between the two.
TEST_F(MenuTest, FirstOpenShowsDisplayWithWidescreenAndHintFollowsTheBar) {
    ui_menu_set_open(true);
    EXPECT_EQ(ui_menu_state()->page, UI_PAGE_DISPLAY);
    EXPECT_EQ(ui_menu_state()->item, 0);
    EXPECT_EQ(label(UI_PAGE_DISPLAY, 0), "Widescreen");
    EXPECT_STREQ(ui_menu_hint_text(), "Arrows, Enter   Backspace: resume   Esc: exit game");
    ui_menu_command(UI_CMD_UP);
    EXPECT_STREQ(ui_menu_hint_text(), "<- Left/Right ->   Down: open   Backspace: resume   Esc: exit game");
}

// Audio has one row, so item 5 is past its end and opening must go back to 0. The bar's -1 is a
// valid place and not an item out of range, so it must survive closing and reopening.
TEST_F(MenuTest, OpeningKeepsThePlaceButResetsAnItemPastTheCount) {
    ui_menu_select_page(UI_PAGE_AUDIO, 5);
    ui_menu_set_open(true);
    EXPECT_EQ(ui_menu_state()->item, 0);
    ui_menu_select_page(UI_PAGE_FILE, -1);
    ui_menu_set_open(false);
    ui_menu_set_open(true);
    EXPECT_EQ(ui_menu_state()->page, UI_PAGE_FILE);
    EXPECT_EQ(ui_menu_state()->item, -1);
}

// One input event sent to an open menu, with the place it starts from and the state it must leave.
// The event is stored by value, ready to be passed by address.
struct RouteCase {
    const char* name;
    SDL_Event event;
    int page, item;  // start, with the menu open
    int want_page, want_item;
    bool want_open, want_quit;
};

// A held arrow key goes on moving, but repeats of Return and Escape are ignored, so holding one
// down can't select or quit again and again. A hat pushed diagonally gives a single command: up
// and left from row 3 gives row 2, with no step to the left. Shift turns Tab into the previous
// page. Pad X has no command and leaves the menu state as it was.
std::vector<RouteCase> route_cases() {
    return {
        {"key down moves down", key(SDL_SCANCODE_DOWN), UI_PAGE_DISPLAY, 0, UI_PAGE_DISPLAY, 1, true, false},
        {"a repeated up still moves", key(SDL_SCANCODE_UP, true, 1), UI_PAGE_DISPLAY, 2, UI_PAGE_DISPLAY, 1, true, false},
        {"key release does nothing", key(SDL_SCANCODE_DOWN, false), UI_PAGE_DISPLAY, 0, UI_PAGE_DISPLAY, 0, true, false},
        {"return on the bar", key(SDL_SCANCODE_RETURN), UI_PAGE_FILE, -1, UI_PAGE_FILE, 0, true, false},
        {"space selects", key(SDL_SCANCODE_SPACE), UI_PAGE_FILE, -1, UI_PAGE_FILE, 0, true, false},
        {"a repeated return is ignored", key(SDL_SCANCODE_RETURN, true, 1), UI_PAGE_FILE, -1, UI_PAGE_FILE, -1, true, false},
        {"backspace closes", key(SDL_SCANCODE_BACKSPACE), UI_PAGE_AUDIO, 0, UI_PAGE_AUDIO, 0, false, false},
        {"tab goes to the next page", key(SDL_SCANCODE_TAB), UI_PAGE_DISPLAY, 4, UI_PAGE_AUDIO, 0, true, false},
        {"shift+tab goes back", key(SDL_SCANCODE_TAB, true, 0, KMOD_LSHIFT), UI_PAGE_FILE, 0, UI_PAGE_ONLINE, 0, true, false},
        {"page up", key(SDL_SCANCODE_PAGEUP), UI_PAGE_AUDIO, 0, UI_PAGE_DISPLAY, 0, true, false},
        {"page down", key(SDL_SCANCODE_PAGEDOWN), UI_PAGE_AUDIO, 0, UI_PAGE_CONTROLS, 0, true, false},
        {"escape requests the quit", key(SDL_SCANCODE_ESCAPE), UI_PAGE_AUDIO, 0, UI_PAGE_AUDIO, 0, true, true},
        {"a repeated escape is ignored", key(SDL_SCANCODE_ESCAPE, true, 1), UI_PAGE_AUDIO, 0, UI_PAGE_AUDIO, 0, true, false},
        {"another key does nothing", key(SDL_SCANCODE_Q), UI_PAGE_AUDIO, 0, UI_PAGE_AUDIO, 0, true, false},
        {"hat up and left takes up", hat(SDL_HAT_LEFTUP), UI_PAGE_DISPLAY, 3, UI_PAGE_DISPLAY, 2, true, false},
        {"hat right on the bar", hat(SDL_HAT_RIGHT), UI_PAGE_DISPLAY, -1, UI_PAGE_AUDIO, -1, true, false},
        {"a centred hat does nothing", hat(SDL_HAT_CENTERED), UI_PAGE_DISPLAY, 3, UI_PAGE_DISPLAY, 3, true, false},
        {"pad A selects", pad(SDL_CONTROLLER_BUTTON_A), UI_PAGE_FILE, -1, UI_PAGE_FILE, 0, true, false},
        {"pad B closes", pad(SDL_CONTROLLER_BUTTON_B), UI_PAGE_FILE, 1, UI_PAGE_FILE, 1, false, false},
        {"pad Start closes", pad(SDL_CONTROLLER_BUTTON_START), UI_PAGE_FILE, 1, UI_PAGE_FILE, 1, false, false},
        {"right-stick click closes", pad(SDL_CONTROLLER_BUTTON_RIGHTSTICK), UI_PAGE_FILE, 1, UI_PAGE_FILE, 1, false, false},
        {"left shoulder", pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), UI_PAGE_AUDIO, 0, UI_PAGE_DISPLAY, 0, true, false},
        {"right shoulder", pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), UI_PAGE_AUDIO, 0, UI_PAGE_CONTROLS, 0, true, false},
        {"d-pad up", pad(SDL_CONTROLLER_BUTTON_DPAD_UP), UI_PAGE_DISPLAY, 0, UI_PAGE_DISPLAY, -1, true, false},
        {"d-pad down", pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), UI_PAGE_DISPLAY, 0, UI_PAGE_DISPLAY, 1, true, false},
        {"d-pad left on the bar", pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), UI_PAGE_DISPLAY, -1, UI_PAGE_FILE, -1, true, false},
        {"d-pad right on the bar", pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), UI_PAGE_DISPLAY, -1, UI_PAGE_AUDIO, -1, true, false},
        {"pad X goes to the GUI", pad(SDL_CONTROLLER_BUTTON_X), UI_PAGE_DISPLAY, 0, UI_PAGE_DISPLAY, 0, true, false},
    };
}

TEST_F(MenuTest, EventsBecomeCommandsByTheTable) {
    for (const RouteCase& c : route_cases()) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so this clears what the case before left behind, such as a
        // quit request or a closed menu.
        ui_menu_reset();
        ui_menu_set_open(true);
        ui_menu_select_page(c.page, c.item);
        // Every event in the table must be reported as taken, even a key release or an unmapped
        // key that changes nothing.
        EXPECT_TRUE(ui_menu_event(&c.event));
        const UiMenuState* s = ui_menu_state();
        EXPECT_EQ(s->page, c.want_page);
        EXPECT_EQ(s->item, c.want_item);
        EXPECT_EQ(s->open, c.want_open);
        EXPECT_EQ(s->quit_requested, c.want_quit);
    }
}

// The same event is sent three times: closed, open, and open without a GUI context. Only the
// second may be taken, and the final item of 1 confirms that a single step was made.
TEST_F(MenuTest, EventsAreNotTakenWhileClosedOrWithoutAContext) {
    SDL_Event e = key(SDL_SCANCODE_DOWN);
    EXPECT_FALSE(ui_menu_event(&e));
    ui_menu_set_open(true);
    EXPECT_TRUE(ui_menu_event(&e));
    // The fixture's destructor closes the menu and shuts down again after this, so both calls have
    // to work without a context.
    ui_shutdown();
    EXPECT_FALSE(ui_menu_event(&e));
    EXPECT_EQ(ui_menu_state()->item, 1);
}

// While the dialog is up, Down and the next page command must not move the selection behind it.
// Exit then closes one layer at a time, and becomes a quit request only when no dialog is left.
TEST_F(MenuTest, OnlineDialogTakesOnlyBackAndExit) {
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_ONLINE, 2);
    ui_menu_command(UI_CMD_SELECT);  // "Host / join a game..."
    UiMenuState* s = ui_menu_state();
    ASSERT_TRUE(s->online_dialog);
    ui_menu_command(UI_CMD_DOWN);
    ui_menu_command(UI_CMD_NEXT_PAGE);
    EXPECT_EQ(s->page, UI_PAGE_ONLINE);
    EXPECT_EQ(s->item, 2);
    // Set directly to stack the second dialog on the first, without going through a room.
    s->room_dialog = true;
    ui_menu_command(UI_CMD_EXIT);  // the room dialog first
    EXPECT_FALSE(s->room_dialog);
    EXPECT_TRUE(s->online_dialog);
    ui_menu_command(UI_CMD_EXIT);
    EXPECT_FALSE(s->online_dialog);
    EXPECT_FALSE(s->quit_requested);
    EXPECT_TRUE(s->open);
    ui_menu_command(UI_CMD_EXIT);
    EXPECT_TRUE(s->quit_requested);
}

// While a capture runs, the menu passes events to it before any navigation. The row shows a prompt
// in place of its binding for that time.
TEST_F(MenuTest, ControlsCaptureTakesEventsAndOpeningDropsIt) {
    ui_menu_set_open(true);
    ui_menu_select_page(UI_PAGE_CONTROLS, 6);  // the first controls-file row
    ui_menu_command(UI_CMD_SELECT);
    UiMenuState* s = ui_menu_state();
    // Row 6 is action 0, because the six settings rows come first.
    EXPECT_EQ(s->capture_action, 0);
    EXPECT_EQ(value(UI_PAGE_CONTROLS, 6), "key, button or move control...");
    SDL_Event down = key(SDL_SCANCODE_DOWN);
    ui_menu_event(&down);  // goes to the capture, not the navigation
    EXPECT_EQ(s->item, 6);
    // The menu is open already, yet the call must still drop the capture. The place is kept, so
    // the next Select starts a capture on the same row.
    ui_menu_set_open(true);
    EXPECT_EQ(s->capture_action, -1);
    ui_menu_command(UI_CMD_SELECT);
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    // Without a capture this key would request the quit, so both results are checked.
    ui_menu_event(&esc);  // ends the capture, no quit
    EXPECT_EQ(s->capture_action, -1);
    EXPECT_FALSE(s->quit_requested);
}

}  // namespace
