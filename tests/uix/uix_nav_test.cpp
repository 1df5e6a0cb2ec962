// The shared menu's navigation, event routing, modal slot, overlays, start-up and layout.
#include <SDL.h>
#include <imgui.h>
#include <stdlib.h>

#include <set>
#include <utility>
#include <vector>

#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"
#include "tests/host/sdl_events.h"
#include "tests/uix/uix_fixture.h"

namespace {

// A test page ("Alpha") whose shape the test sets, and a small second one ("Beta").
struct AlphaState {
    // Read through alpha_count at each call, so a test can shrink the page while the menu stands
    // on it.
    int count = 5;
    std::set<int> fixed;     // not adjustable
    std::set<int> disabled;  // not enabled
    // One {item, direction} pair per activation, in order: -1 for left, 1 for right, 0 for OK.
    std::vector<std::pair<int, int>> calls;
} g_alpha;

int alpha_count() { return g_alpha.count; }
// With both sets empty, as after a reset of g_alpha, items are adjustable and enabled.
bool alpha_adjustable(int i) { return !g_alpha.fixed.count(i); }
bool alpha_enabled(int i) { return !g_alpha.disabled.count(i); }
void alpha_label(int i, char* n, size_t ns, char* v, size_t vs) {
    snprintf(n, ns, "Alpha %d", i);
    snprintf(v, vs, "%s", "");
}
void alpha_activate(int i, int d) { g_alpha.calls.push_back({i, d}); }
// The three zeros ask for the default layout, which DropDownsAndTheBarLayout expects to be 340
// wide with rows of 30 and no panel.
const UixPage kAlpha = {"Alpha", 0, 0, 0, alpha_count, alpha_adjustable, alpha_enabled, alpha_label, alpha_activate, nullptr};

int beta_count() { return 2; }
void beta_label(int i, char* n, size_t ns, char* v, size_t vs) {
    snprintf(n, ns, "Beta %d", i);
    snprintf(v, vs, "v%d", i);
}
// The page gets its text function from the menu instead of calling the GUI itself; the drawn line
// reads "beta help 7".
void beta_custom(UixTextf textf) { textf("beta help %d", 7); }
// The adjustable, enabled and activate callbacks are null here, so drawing and navigating this
// page also covers a page that leaves them out.
const UixPage kBeta = {"Beta", 600, 90, 30, beta_count, nullptr, nullptr, beta_label, nullptr, beta_custom};

// Pages 0 to 2 are the built-in ones and added pages follow in the order they were added, so these
// numbers must match the uix_add_page calls in UixNavTest.
enum { ALPHA = 3, BETA = 4 };

class UixNavTest : public UixTest {
protected:
    // The pages are added before init and still end up behind the built-in three. The menu is
    // opened last, because init leaves it closed when ENG_UI_OPEN is not set.
    UixNavTest() {
        g_alpha = AlphaState{};
        uix_add_page(&kAlpha);
        uix_add_page(&kBeta);
        init();
        uix_set_open(true);
    }
    const UixNav& nav() { return *uix_shared()->nav; }
    // Writes the position straight into the menu's state, without the clamping of uix_select. Item
    // -1 is the bar; items from 0 are rows of the drop-down.
    void at(int page, int item) {
        uix_shared()->nav->page = page;
        uix_shared()->nav->item = item;
    }
};

// One row of the table: a start position, the codes run from there in order, and the state
// expected after the last of them.
struct NavCase {
    const char* name;
    int page, item;
    std::vector<int> codes;
    int want_page, want_item;
    bool want_open, want_quit;
    std::vector<std::pair<int, int>> want_calls;
};

// The loop below gives Alpha five items (0 to 4), with item 1 disabled and item 2 fixed. The page
// order is File, Display, Audio, Alpha, Beta, so a step left from File lands on Beta.
const NavCase kNavCases[] = {
    {"down on the last item returns to the bar", ALPHA, 4, {UIX_DOWN}, ALPHA, -1, true, false, {}},
    {"up on the bar goes to the last item", ALPHA, -1, {UIX_UP}, ALPHA, 4, true, false, {}},
    {"up on item 0 goes to the bar", ALPHA, 0, {UIX_UP}, ALPHA, -1, true, false, {}},
    {"down on the bar opens item 0", ALPHA, -1, {UIX_DOWN}, ALPHA, 0, true, false, {}},
    {"OK on the bar opens item 0", ALPHA, -1, {UIX_OK}, ALPHA, 0, true, false, {}},
    {"left on the first bar wraps to the last page", UIX_PAGE_FILE, -1, {UIX_LEFT}, BETA, -1, true, false, {}},
    {"right on the last bar wraps to the first", BETA, -1, {UIX_RIGHT}, UIX_PAGE_FILE, -1, true, false, {}},
    {"previous page wraps and selects item 0", UIX_PAGE_FILE, 2, {UIX_PREV_PAGE}, BETA, 0, true, false, {}},
    {"next page wraps and selects item 0", BETA, 1, {UIX_NEXT_PAGE}, UIX_PAGE_FILE, 0, true, false, {}},
    {"previous page from the last item selects item 0", ALPHA, 4, {UIX_PREV_PAGE}, UIX_PAGE_AUDIO, 0, true, false, {}},
    {"back only closes", ALPHA, 2, {UIX_BACK}, ALPHA, 2, false, false, {}},
    {"exit requests quitting and stays open", ALPHA, 2, {UIX_EXIT}, ALPHA, 2, true, true, {}},
    {"left and right activate an item", ALPHA, 3, {UIX_LEFT, UIX_RIGHT, UIX_OK}, ALPHA, 3, true, false, {{3, -1}, {3, 1}, {3, 0}}},
    {"a disabled item takes left/right but not OK", ALPHA, 1, {UIX_OK, UIX_LEFT, UIX_RIGHT}, ALPHA, 1, true, false, {{1, -1}, {1, 1}}},
    {"a fixed item takes OK but not left/right", ALPHA, 2, {UIX_LEFT, UIX_RIGHT, UIX_OK}, ALPHA, 2, true, false, {{2, 0}}},
    {"an unknown code changes nothing", ALPHA, 2, {42}, ALPHA, 2, true, false, {}},
};

TEST_F(UixNavTest, NavigationTable) {
    for (const NavCase& c : kNavCases) {
        SCOPED_TRACE(c.name);
        // The rows share one menu, so what an earlier row changed is undone here: the recorded
        // calls, the quit request and the closing done by UIX_BACK. The position is set after
        // opening, because opening may itself reset the item.
        g_alpha = AlphaState{};
        g_alpha.fixed = {2};
        g_alpha.disabled = {1};
        uix_shared()->nav->quit_requested = false;
        uix_set_open(true);
        at(c.page, c.item);
        for (int code : c.codes) uix_navigate(code);
        EXPECT_EQ(nav().page, c.want_page);
        EXPECT_EQ(nav().item, c.want_item);
        EXPECT_EQ(uix_is_open(), c.want_open);
        EXPECT_EQ(uix_quit_requested(), c.want_quit);
        EXPECT_EQ(g_alpha.calls, c.want_calls);
    }
}

TEST_F(UixNavTest, TheFinalClampUsesThePageCountAfterTheStep) {
    // The position is set while Alpha still has five items and the page shrinks afterwards. The
    // step then finds item 4 outside the two that are left, skips the activation and clamps to the
    // last one, 2 - 1 = 1.
    at(ALPHA, 4);
    g_alpha.count = 2;
    uix_navigate(UIX_LEFT);  // activates item 4 of a page that now has 2 items: not called
    EXPECT_EQ(nav().item, 1);
    EXPECT_TRUE(g_alpha.calls.empty());
    EXPECT_TRUE(nav().scroll_request);
}

// SDL keeps the text in a fixed array inside the event, so the string is copied, cut to fit if too
// long, and the returned event does not depend on t.
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}

// The translation needs just the options and the event, so this test runs without the fixture. -1
// means that the event has no menu code. Held arrow keys go on giving codes, while a repeat of
// Return or Escape gives none, so holding one of those does not act again and again.
TEST(UixEventCode, TheEventTable) {
    struct Case {
        const char* name;
        SDL_Event e;
        int want;
    } const cases[] = {
        {"return", key(SDL_SCANCODE_RETURN), UIX_OK},
        {"space", key(SDL_SCANCODE_SPACE), UIX_OK},
        {"keypad enter", key(SDL_SCANCODE_KP_ENTER), UIX_OK},
        {"a repeated return", key(SDL_SCANCODE_RETURN, true, 1), -1},
        {"escape", key(SDL_SCANCODE_ESCAPE), UIX_EXIT},
        {"a repeated escape", key(SDL_SCANCODE_ESCAPE, true, 1), -1},
        {"backspace", key(SDL_SCANCODE_BACKSPACE), UIX_BACK},
        {"tab", key(SDL_SCANCODE_TAB), UIX_NEXT_PAGE},
        {"shift+tab", key(SDL_SCANCODE_TAB, true, 0, KMOD_RSHIFT), UIX_PREV_PAGE},
        {"page up", key(SDL_SCANCODE_PAGEUP), UIX_PREV_PAGE},
        {"page down", key(SDL_SCANCODE_PAGEDOWN), UIX_NEXT_PAGE},
        {"a repeated up", key(SDL_SCANCODE_UP, true, 1), UIX_UP},
        {"down", key(SDL_SCANCODE_DOWN), UIX_DOWN},
        {"a repeated left", key(SDL_SCANCODE_LEFT, true, 3), UIX_LEFT},
        {"right", key(SDL_SCANCODE_RIGHT), UIX_RIGHT},
        {"another key", key(SDL_SCANCODE_Q), -1},
        {"a key release", key(SDL_SCANCODE_RETURN, false), -1},
        {"pad A", pad(SDL_CONTROLLER_BUTTON_A), UIX_OK},
        {"pad B", pad(SDL_CONTROLLER_BUTTON_B), UIX_BACK},
        {"pad Start", pad(SDL_CONTROLLER_BUTTON_START), UIX_BACK},
        {"right-stick click", pad(SDL_CONTROLLER_BUTTON_RIGHTSTICK), UIX_BACK},
        {"left shoulder", pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), UIX_PREV_PAGE},
        {"right shoulder", pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), UIX_NEXT_PAGE},
        {"d-pad up", pad(SDL_CONTROLLER_BUTTON_DPAD_UP), UIX_UP},
        {"d-pad down", pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), UIX_DOWN},
        {"d-pad left", pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), UIX_LEFT},
        {"d-pad right", pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), UIX_RIGHT},
        {"pad X", pad(SDL_CONTROLLER_BUTTON_X), -1},
        {"hat up and left takes up", hat(SDL_HAT_LEFTUP), UIX_UP},
        {"hat down and right takes down", hat(SDL_HAT_RIGHTDOWN), UIX_DOWN},
        {"hat left", hat(SDL_HAT_LEFT), UIX_LEFT},
        {"hat right", hat(SDL_HAT_RIGHT), UIX_RIGHT},
        {"a centred hat", hat(SDL_HAT_CENTERED), -1},
        {"text", text("a"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uix_event_code(uix_default_options(), &c.e), c.want);
    }
    // A menu whose Escape closes it.
    UixOptions closes = *uix_default_options();
    // Changes a copy, so the default options stay as they are for other tests.
    closes.escape_code = UIX_BACK;
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(uix_event_code(&closes, &esc), UIX_BACK);
}

TEST_F(UixNavTest, EscapeQuitsWhileBackspaceAndPadButtonsOnlyClose) {
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    // The quit is only requested: the menu stays open, and it is for the caller to ask
    // uix_quit_requested.
    EXPECT_EQ(uix_handle_event(&esc), 1);
    EXPECT_TRUE(uix_quit_requested());
    EXPECT_TRUE(uix_is_open());
    for (SDL_Event e : {key(SDL_SCANCODE_BACKSPACE), pad(SDL_CONTROLLER_BUTTON_B), pad(SDL_CONTROLLER_BUTTON_START),
                        pad(SDL_CONTROLLER_BUTTON_RIGHTSTICK)}) {
        // Each of these events closes the menu, so it has to be opened again before the next one.
        uix_set_open(true);
        EXPECT_EQ(uix_handle_event(&e), 1);
        EXPECT_FALSE(uix_is_open());
    }
    // Closed: events are not taken.
    SDL_Event down = key(SDL_SCANCODE_DOWN);
    // The last pass of the loop left the menu closed; 0 tells the caller that the event is still
    // free for other use.
    EXPECT_EQ(uix_handle_event(&down), 0);
}

TEST_F(UixNavTest, OptionsOfAMenuWhoseEscapeClosesAndWhoseBarSidesOpenItems) {
    // Static, so the options outlive the call that hands over their address.
    static const UixOptions mips = [] {
        UixOptions o = *uix_default_options();
        o.hint_bar = "<- Left/Right ->   Down: open   Esc: close";
        o.hint_item = "Arrows, Enter, Esc";
        o.escape_code = UIX_BACK;
        o.bar_side_selects_item = true;
        return o;
    }();
    uix_set_options(&mips);
    at(UIX_PAGE_DISPLAY, -1);
    EXPECT_STREQ(uix_menu_hint_text(uix_shared()), "<- Left/Right ->   Down: open   Esc: close");
    // With bar_side_selects_item a sideways step on the bar goes to the next page and into its
    // item 0. With the default options the same step stays on the bar at item -1, as the
    // navigation table shows.
    uix_navigate(UIX_RIGHT);
    EXPECT_EQ(nav().page, UIX_PAGE_AUDIO);
    EXPECT_EQ(nav().item, 0);
    EXPECT_STREQ(uix_menu_hint_text(uix_shared()), "Arrows, Enter, Esc");
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    uix_handle_event(&esc);
    EXPECT_FALSE(uix_is_open());
    EXPECT_FALSE(uix_quit_requested());
    // Null brings the default options back. The position is still item 0 of Audio, so the hint is
    // the default one for items, even though the menu is closed.
    uix_set_options(nullptr);
    EXPECT_STREQ(uix_menu_hint_text(uix_shared()), "Arrows, Enter   Backspace: resume   Esc: exit game");
}

struct CaptureLog {
    std::vector<int> codes;
} g_capture;
// The context check shows that the pointer given to uix_begin_capture comes back unchanged.
void capture_cb(int scancode, void* ctx) {
    EXPECT_EQ(ctx, &g_capture);
    g_capture.codes.push_back(scancode);
}

TEST_F(UixNavTest, APendingCaptureTakesEveryEventAndEndsOnAFreshPress) {
    g_capture = {};
    at(ALPHA, 1);
    uix_begin_capture(capture_cb, &g_capture);
    EXPECT_TRUE(uix_modal_active());
    SDL_Event rep = key(SDL_SCANCODE_DOWN, true, 1), up = key(SDL_SCANCODE_DOWN, false), hat_up = hat(SDL_HAT_UP),
              chr = text("x");
    // A key repeat, a key release, a hat movement and typed text are swallowed, but none of them
    // ends the capture. The release matters because the key that started a capture is usually let
    // go while it is pending.
    for (SDL_Event* e : {&rep, &up, &hat_up, &chr}) EXPECT_EQ(uix_handle_event(e), 1);
    EXPECT_TRUE(g_capture.codes.empty());
    EXPECT_EQ(nav().item, 1);  // nothing navigated
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(uix_handle_event(&esc), 1);
    // The callback is still called on Escape, with 0, which is SDL_SCANCODE_UNKNOWN, so a receiver
    // can tell a cancelled capture from a key. The press does not reach the menu, hence no quit
    // request.
    EXPECT_EQ(g_capture.codes, std::vector<int>{0});  // Escape gives 0
    EXPECT_FALSE(uix_modal_active());
    EXPECT_FALSE(uix_quit_requested());
    // A capture ends with its first result, so a new one is begun for each press. The log grows to
    // 0 for Escape, the scancode of F, then 0 for pad B, which here cancels the capture instead of
    // closing the menu.
    uix_begin_capture(capture_cb, &g_capture);
    SDL_Event f = key(SDL_SCANCODE_F);
    uix_handle_event(&f);
    uix_begin_capture(capture_cb, &g_capture);
    SDL_Event b = pad(SDL_CONTROLLER_BUTTON_B);
    uix_handle_event(&b);
    EXPECT_EQ(g_capture.codes, (std::vector<int>{0, SDL_SCANCODE_F, 0}));
    EXPECT_TRUE(uix_is_open());
    // Opening or closing the menu drops a capture without calling it.
    uix_begin_capture(capture_cb, &g_capture);
    // The menu is already open, yet the call still drops the capture; the log stays at three
    // entries because the callback is not run.
    uix_set_open(true);
    EXPECT_FALSE(uix_modal_active());
    EXPECT_EQ(g_capture.codes.size(), 3u);
}

struct ModalLog {
    int events = 0, cancels = 0, done_after = 2;
} g_modal;
// A null event is the menu's notice that the modal is cancelled. For a real event, 0 means that
// the handler wants more and any other value ends it and becomes the result of uix_handle_event.
int modal_handler(const SDL_Event* e, void*) {
    if (!e) {
        g_modal.cancels++;
        return 1;
    }
    // With done_after at 2, the first event counts to 1 and returns 0, and the second counts to 2
    // and returns 7.
    return ++g_modal.events >= g_modal.done_after ? 7 : 0;
}

TEST_F(UixNavTest, AModalHandlerTakesEventsUntilDoneAndIsCancelledByClosing) {
    g_modal = {};
    at(ALPHA, 1);
    uix_begin_capture(capture_cb, &g_capture);
    uix_begin_modal(modal_handler, nullptr);  // replaces the capture
    SDL_Event down = key(SDL_SCANCODE_DOWN);
    // The handler itself returned 0 here; the menu reports 1, since the event was taken by the
    // modal.
    EXPECT_EQ(uix_handle_event(&down), 1);
    EXPECT_EQ(uix_handle_event(&down), 7);  // done: its result, and it is removed
    EXPECT_FALSE(uix_modal_active());
    EXPECT_EQ(nav().item, 1);
    // With the handler gone, the same event moves the selection again, from item 1 to 2.
    uix_handle_event(&down);
    EXPECT_EQ(nav().item, 2);
    uix_begin_modal(modal_handler, nullptr);
    // Closing calls the handler once with a null event, before it has seen any event of this
    // second run.
    uix_set_open(false);
    EXPECT_EQ(g_modal.cancels, 1);
    EXPECT_FALSE(uix_modal_active());
}

// take and wanted are the answers the overlay gives; the other fields count how often it was
// called.
struct OverlayLog {
    int take = 0, wanted = 0, seen = 0, draws_open = 0, draws_closed = 0;
} g_ov;
int ov_event(const SDL_Event*, bool) {
    g_ov.seen++;
    return g_ov.take;
}
int ov_text_wanted() { return g_ov.wanted; }
// The size is checked inside the callback, so a wrong one fails whichever test was drawing.
void ov_draw(ImGuiContext* ctx, int w, int h, bool open) {
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    (open ? g_ov.draws_open : g_ov.draws_closed)++;
}
const UixOverlayOps kOverlay = {ov_draw, ov_event, ov_text_wanted};

TEST_F(UixNavTest, OverlaysSeeEventsFirstAndTextWantedHoldsKeys) {
    g_ov = {};
    EXPECT_EQ(uix_add_overlay(&kOverlay), 0);
    at(ALPHA, 1);
    SDL_Event down = key(SDL_SCANCODE_DOWN);
    // A result other than 0 takes the event: it is handed back unchanged, and the menu does not
    // navigate.
    g_ov.take = 5;
    EXPECT_EQ(uix_handle_event(&down), 5);
    EXPECT_EQ(nav().item, 1);
    g_ov.take = 0;
    // The overlay now lets events pass but asks for text. Keys, typed text and pad buttons then
    // return its value 3 without reaching the menu, so Escape does not request a quit and the
    // selection stays at item 1.
    g_ov.wanted = 3;
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE), t = text("a"), a = pad(SDL_CONTROLLER_BUTTON_A);
    for (SDL_Event* e : {&down, &esc, &t, &a}) EXPECT_EQ(uix_handle_event(e), 3);
    EXPECT_FALSE(uix_quit_requested());
    EXPECT_EQ(nav().item, 1);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // Mouse motion is not held back by the wish for text; the open menu answers it with its usual
    // 1.
    EXPECT_EQ(uix_handle_event(&motion), 1);
    g_ov.wanted = 0;
    EXPECT_EQ(uix_handle_event(&down), 1);
    EXPECT_EQ(nav().item, 2);
    // Closed, the overlay still sees events first.
    uix_set_open(false);
    g_ov.take = 1;
    EXPECT_EQ(uix_handle_event(&down), 1);
    g_ov.take = 0;
    EXPECT_EQ(uix_handle_event(&down), 0);
    // One taken event, four held ones, the motion, one normal step and two while closed: 1 + 4 + 1
    // + 1 + 2 = 9.
    EXPECT_EQ(g_ov.seen, 9);
    // Drawn every frame, open or closed.
    uix_draw(nullptr);
    uix_set_open(true);
    uix_draw(nullptr);
    EXPECT_EQ(g_ov.draws_closed, 1);
    EXPECT_EQ(g_ov.draws_open, 1);
    // A fifth overlay is refused.
    for (int i = 1; i < 4; i++) EXPECT_EQ(uix_add_overlay(&kOverlay), i);
    // The four overlays have indices 0 to 3, so a result of 4 is one past the last valid index.
    EXPECT_EQ(uix_add_overlay(&kOverlay), 4);
}

TEST_F(UixNavTest, SelectClampsTheItemAndIgnoresOtherPages) {
    struct Case {
        int page, item, want_page, want_item;
    } const cases[] = {
        {ALPHA, 3, ALPHA, 3},  {ALPHA, 99, ALPHA, 4},          {ALPHA, -7, ALPHA, -1},
        {BETA, -1, BETA, -1},  {9, 0, BETA, -1},               {-1, 2, BETA, -1},
        {UIX_PAGE_FILE, 2, UIX_PAGE_FILE, 2},
    };
    // The rows depend on their order: pages 9 and -1 do not exist, so those calls must leave the
    // position that the row before them set, Beta on the bar. Items are clamped from -1 up to the
    // last one, so 99 on Alpha becomes 4 and -7 becomes -1.
    for (const Case& c : cases) {
        uix_select(c.page, c.item);
        EXPECT_EQ(nav().page, c.want_page) << c.page << ":" << c.item;
        EXPECT_EQ(nav().item, c.want_item) << c.page << ":" << c.item;
    }
}

TEST_F(UixNavTest, TestLettersRunTheirCodes) {
    at(ALPHA, -1);
    // From the bar, three d reach item 2, r twice and l once activate it with 1, 1 and -1, and u
    // goes back up to item 1.
    for (char c : std::string("dddrrlxu")) uix_press_letter(c);  // x does nothing
    EXPECT_EQ(nav().item, 1);
    EXPECT_EQ(g_alpha.calls, (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}, {2, -1}}));
    uix_press_letter('o');
    EXPECT_EQ(g_alpha.calls.back(), std::make_pair(1, 0));
    uix_press_letter('n');
    EXPECT_EQ(nav().page, BETA);
    uix_press_letter('p');
    EXPECT_EQ(nav().page, ALPHA);
    uix_press_letter('b');
    EXPECT_FALSE(uix_is_open());
}

TEST_F(UixNavTest, OpeningAfterThePageShrankResetsTheItem) {
    at(ALPHA, 4);
    uix_set_open(false);
    g_alpha.count = 3;
    uix_set_open(true);
    // Item 4 is outside the three that are left. Opening goes to item 0 here, unlike uix_select
    // and uix_navigate, which clamp to the last item.
    EXPECT_EQ(nav().item, 0);
    at(ALPHA, -1);
    uix_set_open(false);
    uix_set_open(true);
    EXPECT_EQ(nav().item, -1);  // the bar survives
}

TEST_F(UixNavTest, DropDownsAndTheBarLayout) {
    UixMenu* m = uix_shared();
    // Titles: File 66, Display 93, Audio 75, Alpha 75, Beta 66 (9 x length + 30, at least 50).
    EXPECT_FLOAT_EQ(uix_menu_title_x(m, 0), 4);
    // The bar starts at 4 and leaves 4 between titles: 4 + 66 + 4 = 74 for Display, 74 + 93 + 4 =
    // 171 for Audio, 171 + 75 + 4 = 250 for Alpha, then 329 for Beta.
    EXPECT_FLOAT_EQ(uix_menu_title_x(m, 1), 74);
    EXPECT_FLOAT_EQ(uix_menu_title_x(m, ALPHA), 250);
    // The titles and their gaps end at 329 + 66 + 4 = 399, and 8 more are kept free, which leaves
    // 233. In a window 300 wide that sum would be negative, so the width stops at its minimum of
    // 60.
    EXPECT_FLOAT_EQ(uix_menu_hint_width(m, 640), 640 - 399 - 8);
    EXPECT_FLOAT_EQ(uix_menu_hint_width(m, 300), 60);
    // The height is the rows plus 48, plus the panel if there is one, cut so that 4 stay free
    // below: 480 - 30 - 4 = 446 for Display and 150 - 30 - 4 = 116 for the short window. The width
    // is cut to the window less 8, and a box that would pass the right edge moves left: Beta goes
    // from 329 to 640 - 600 - 4 = 36.
    struct Case {
        const char* name;
        int page;
        float W, H;
        UixRect want;
    } const cases[] = {
        {"file", UIX_PAGE_FILE, 640, 480, {4, 30, 220, 3 * 30 + 48}},
        {"display: its panel passes the window", UIX_PAGE_DISPLAY, 640, 480, {74, 30, 440, 446}},
        {"display in a tall window", UIX_PAGE_DISPLAY, 640, 1000, {74, 30, 440, 8 * 30 + 48 + 248}},
        {"audio: a page with a panel", UIX_PAGE_AUDIO, 640, 480, {171, 30, 300, 30 + 48 + 44}},
        {"alpha: the defaults", ALPHA, 640, 480, {250, 30, 340, 5 * 30 + 48}},
        {"beta moved left", BETA, 640, 480, {36, 30, 600, 2 * 34 + 48 + 44}},
        {"beta in a narrow window", BETA, 500, 480, {4, 30, 492, 2 * 34 + 48 + 44}},
        {"a short window", ALPHA, 640, 150, {250, 30, 340, 116}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UixRect r = uix_menu_drop_rect(m, c.page, c.W, c.H);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.w, c.want.w);
        EXPECT_FLOAT_EQ(r.h, c.want.h);
    }
}

TEST_F(UixNavTest, AFrameDrawsTheBarTheRowsAndThePanel) {
    // The log has to be on before the frame is drawn. Its text is copied before it is switched
    // off, so the checks do not depend on what switching off does to it.
    ui_text_log_enable(true);
    at(BETA, 1);
    uix_draw(nullptr);
    std::string log = ui_text_log();
    ui_text_log_enable(false);
    // The line ends are part of the search, so "Beta" as a title is not satisfied by the row "Beta
    // 0".
    for (const char* t : {"File\n", "Display\n", "Audio\n", "Alpha\n", "Beta\n", "Beta 0\n", "v1\n", "beta help 7\n",
                          "Arrows, Enter   Backspace: resume   Esc: exit game\n"})
        EXPECT_NE(log.find(t), std::string::npos) << t << log;
}

TEST_F(UixNavTest, ANarrowBarTakesTheLongestShorterHintThatFits) {
    // The shorter hints run from the longest to the shortest and end with a null pointer.
    static const char* const kBarShort[] = {"<- Left/Right ->   Down: open", "Down: open", nullptr};
    static const char* const kItemShort[] = {"Arrows, Enter   Backspace: resume", "Backspace: resume", nullptr};
    static const UixOptions shortened = [] {
        UixOptions o = *uix_default_options();
        o.hint_bar_short = kBarShort;
        o.hint_item_short = kItemShort;
        return o;
    }();
    uix_set_options(&shortened);
    ui_text_log_enable(true);
    at(ALPHA, 0);
    uix_draw(nullptr);  // 233 units for the hint
    std::string log = ui_text_log();
    EXPECT_EQ(log.find("Esc: exit game"), std::string::npos) << log;
    UiRectF r;
    // Exactly one of the two must have been drawn; which one depends on the measured text width,
    // so the test leaves that open. The second hint is also the tail of the first, so the search
    // has to match whole texts for this to hold.
    bool first = ui_text_log_find(kItemShort[0], 0, &r), second = ui_text_log_find(kItemShort[1], 0, &r);
    EXPECT_TRUE(first != second) << log;
    EXPECT_LE(r.w, 640 - 399 - 8 + 1);
    ui_text_log_enable(false);
}

// ---- Start-up ----
class UixInitTest : public UixTest {};

TEST_F(UixInitTest, BuiltInPagesComeFirstAndAtMostFiveEarlierOnesStay) {
    // The menu keeps pointers to its pages, not copies. Seven copies of one page therefore count
    // as seven pages, told apart by address, and the loop takes them by reference to pass the
    // addresses of the array elements.
    const UixPage extra[7] = {kAlpha, kAlpha, kAlpha, kAlpha, kAlpha, kAlpha, kAlpha};
    for (const UixPage& p : extra) uix_add_page(&p);
    init();
    UixMenu* m = uix_shared();
    // There is room for eight pages: the three built-in ones and the first five of the seven added
    // earlier.
    ASSERT_EQ(m->page_count, 8);
    EXPECT_EQ(m->pages[0], &kUixFilePage);
    EXPECT_EQ(m->pages[1], &kUixDisplayPage);
    EXPECT_EQ(m->pages[2], &kUixAudioPage);
    for (int i = 0; i < 5; i++) EXPECT_EQ(m->pages[3 + i], &extra[i]);
    uix_add_page(&kBeta);  // a ninth page
    EXPECT_EQ(m->page_count, 8);
    EXPECT_FALSE(uix_is_open());
    EXPECT_EQ(m->nav->page, UIX_PAGE_DISPLAY);
    EXPECT_EQ(m->nav->item, 0);
}

TEST_F(UixInitTest, AMenuMayBringItsOwnFirstThreePages) {
    static const UixPage* const kOwn[3] = {&kBeta, &kAlpha, &kBeta};
    static const UixOptions own = [] {
        UixOptions o = *uix_default_options();
        o.builtin_pages = kOwn;
        return o;
    }();
    // The options must be set before init, which is where the first three pages are put in place.
    // The File page added here is then an ordinary extra page and lands at index 3.
    uix_set_options(&own);
    uix_add_page(&kUixFilePage);
    init();
    UixMenu* m = uix_shared();
    ASSERT_EQ(m->page_count, 4);
    EXPECT_EQ(m->pages[1], &kAlpha);
    EXPECT_EQ(m->pages[3], &kUixFilePage);
}

TEST_F(UixInitTest, PagesAddedAfterStartUpFollow) {
    init();
    uix_add_page(&kBeta);
    EXPECT_EQ(uix_shared()->page_count, 4);
    EXPECT_EQ(uix_shared()->pages[3], &kBeta);
}

TEST_F(UixInitTest, EngUiOpenSelectsAndOpens) {
    struct Case {
        const char* value;
        int want_page, want_item;
    } const cases[] = {
        {"3:1", 3, 1},   {"2", 2, 0},      {"9:0", 1, 0},  // page 9 of five: Display
        {"x", 1, 0},     {"", 1, 0},       {"0:-3", 0, -1},
        {"1:500", 1, 7},                                   // clamped to the Display page's last item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case needs a fresh start: the reset drops the pages, so both are added again, and
        // the variable is set before init, which reads it. Alpha and Beta make five pages, 0 to 4,
        // so "3:1" is item 1 of Alpha, and a missing item, as in "2", means item 0.
        uix_reset();
        uix_add_page(&kAlpha);
        uix_add_page(&kBeta);
        setenv("ENG_UI_OPEN", c.value, 1);
        init();
        EXPECT_TRUE(uix_is_open());
        EXPECT_EQ(uix_shared()->nav->page, c.want_page);
        EXPECT_EQ(uix_shared()->nav->item, c.want_item);
    }
}

TEST_F(UixInitTest, ExtraFontsOfTheOptionsAreBakedAtStartUp) {
    static const float kSizes[3] = {20, 28, 40};
    static const UixOptions with_fonts = [] {
        UixOptions o = *uix_default_options();
        o.font_sizes = kSizes;
        o.font_count = 3;
        return o;
    }();
    EXPECT_EQ(uix_font_for(30), nullptr);  // none yet
    // The fixture has already made a GUI context without these fonts. It is shut down so that init
    // creates a new one, with the sizes from the options baked in.
    ui_shutdown();
    uix_set_options(&with_fonts);
    init();
    ASSERT_NE(ui_context(), nullptr);
    // The choice is the largest baked size that does not exceed the wanted one, or the smallest
    // size if none is small enough: 27.5 gives 20, 39 gives 28 and 19 gives 20.
    struct Case {
        float px, want;
    } const cases[] = {{19, 20}, {20, 20}, {27.5f, 20}, {28, 28}, {39, 28}, {40, 40}, {200, 40}};
    for (const Case& c : cases) {
        ImFont* f = uix_font_for(c.px);
        ASSERT_NE(f, nullptr) << c.px;
        EXPECT_FLOAT_EQ(f->FontSize, c.want) << c.px;
    }
    // The fixture makes no call of its own for the extra sizes, so the test clears them.
    ui_font_extra_sizes(nullptr, 0);
}

TEST_F(UixInitTest, WithoutAContextNothingIsTakenButAQuitIsReported) {
    init();
    uix_set_open(true);
    // The quit is requested while the GUI context still exists; the request is part of the menu's
    // own state and outlasts the shutdown.
    uix_navigate(UIX_EXIT);
    ui_shutdown();
    SDL_Event down = key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(uix_handle_event(&down), 0);
    bool quit = false;
    uix_draw(&quit);
    EXPECT_TRUE(quit);
    // These two calls have no result to check; they must simply return when there is no context.
    uix_input_begin();
    uix_textf("nothing %d", 1);
}

}  // namespace
