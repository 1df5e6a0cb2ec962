// The GUI back end: display-scale arithmetic, the font at 15 x scale, scissor boxes,
// window rectangles and the on-screen message rules; the state log.
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "host/ui_layout.h"

#include "games/ux/ux_descriptor.h"
#include "games/zv/zv_descriptor.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"
#include "tests/menu/menu_fixture.h"

namespace {

// The scale is drawable width over window width, 1200 / 800 = 1.5, but never below 1: a drawable
// half the window's width still gives 1, and so does a window width of zero or less.
TEST(UiScale, FromWindowAndDrawableWidths) {
    struct Case {
        int w, dw;
        float want;
    } const kCases[] = {{640, 640, 1.0f}, {640, 1280, 2.0f}, {0, 1280, 1.0f}, {-5, 100, 1.0f}, {640, 320, 1.0f}, {800, 1200, 1.5f}};
    for (const Case& c : kCases) EXPECT_FLOAT_EQ(ui_scale_for(c.w, c.dw), c.want) << c.w << " " << c.dw;
}

// The result counts y from the bottom, as GL does. For y 20 and height 50 in a 480 window the box
// starts at 480 - 70 = 410, or 820 on the doubled drawable. In the fractional case the bottom edge
// is cut before the subtraction: 10.7 + 5.5 = 16.2 becomes 16 and 480 - 16 = 464, where cutting
// the difference would give 463.
TEST(UiScale, ScissorBoxesAreDoubledOnATwiceDrawable) {
    struct Case {
        float x, y, w, h;
        int ww, wh, dw, dh;
        UiRectI want;
    } const kCases[] = {
        {10, 20, 100, 50, 640, 480, 1280, 960, {20, 820, 200, 100}},
        {10, 20, 100, 50, 640, 480, 640, 480, {10, 410, 100, 50}},
        {0, 0, 640, 480, 640, 480, 1280, 960, {0, 0, 1280, 960}},
        {0.5f, 10.7f, 3.9f, 5.5f, 640, 480, 640, 480, {0, 464, 3, 5}},  // each part truncated
    };
    for (const Case& c : kCases) {
        UiRectI r = ui_scissor_for(c.x, c.y, c.w, c.h, c.ww, c.wh, c.dw, c.dh);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

TEST(UiFont, BakedAtFifteenTimesScaleAndLaidOutAtFifteenUnits) {
    // Each scale gets its own init and shutdown, since the font is baked for the scale given at
    // init. At scale 2 the atlas holds a 30 pixel font while layout still measures 15 units.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(ui_init_headless(scale));
        EXPECT_FLOAT_EQ(ui_display_scale(), scale);
        ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
        EXPECT_FLOAT_EQ(font->FontSize, 15.0f * scale);
        // ImGui sets its current font size when a frame starts, so the two layout measurements
        // below need an open frame.
        ASSERT_TRUE(ui_frame_begin());
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 15.0f);
        EXPECT_FLOAT_EQ(ImGui::CalcTextSize("Display").y, 15.0f);
        ui_render(true);
        ui_shutdown();
    }
}

// The window is 440 wide and centred, (640 - 440) / 2 = 100, until 4 units at each side no longer
// fit: a 400 window leaves 392. Its top is 36 above the bottom edge, 28 of height and 8 of gap.
TEST(UiOsd, WindowRectangle) {
    struct Case {
        float W, H;
        UiRectF want;
    } const kCases[] = {{640, 480, {100, 444, 440, 28}}, {448, 300, {4, 264, 440, 28}}, {400, 300, {4, 264, 392, 28}}};
    for (const Case& c : kCases) {
        UiRectF r = ui_osd_rect(c.W, c.H);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.w, c.want.w);
        EXPECT_FLOAT_EQ(r.h, c.want.h);
    }
}

TEST_F(MenuTest, OsdTextRules) {
    // A null message counts as an empty one, and an empty text stays hidden even with 100 frames
    // to go.
    ui_osd_message(nullptr, 100);
    EXPECT_STREQ(ui_osd_text(), "");
    EXPECT_FALSE(ui_osd_visible());
    std::string long_text(200, 'm');
    // The distinct first letter shows that a long message loses its end and not its beginning; 95
    // of the 200 characters are kept.
    long_text[0] = 'A';
    ui_osd_message(long_text.c_str(), 10);
    EXPECT_EQ(std::string(ui_osd_text()), long_text.substr(0, 95));
    EXPECT_TRUE(ui_osd_visible());
    // A new message replaces the old count as well as the old text: the 10 frames still left do
    // not keep this one on screen.
    ui_osd_message("second", 0);
    EXPECT_FALSE(ui_osd_visible());
    ui_osd_message("third", -4);
    EXPECT_FALSE(ui_osd_visible());
    ui_shutdown();
    // Without a context the text is still stored, but five frames are not enough to make it
    // visible.
    ui_osd_message("kept without a context", 5);
    EXPECT_STREQ(ui_osd_text(), "kept without a context");
    EXPECT_FALSE(ui_osd_visible());
}

TEST_F(MenuTest, OsdCountsDownOnlyOnDrawnFramesWithTheMenuClosed) {
    ui_osd_message("Menu: R3 (right stick click) or hold Start", 3);
    ui_menu_set_open(true);
    // Five draws with the menu open would use up a count of 3 if they were counted; the message is
    // hidden meanwhile but loses none of its time.
    for (int i = 0; i < 5; i++) ui_menu_draw(nullptr);
    EXPECT_EQ(ui_osd_frames(), 3);
    EXPECT_FALSE(ui_osd_visible());
    ui_menu_set_open(false);
    EXPECT_TRUE(ui_osd_visible());
    int drawn = 0;
    for (int i = 0; i < 6; i++) {
        // Visibility is read before the draw, because the draw uses up a frame. From a count of 3
        // the message is seen at i = 0, 1 and 2, and the last three draws must not take the count
        // below 0.
        if (ui_osd_visible()) drawn++;
        ui_menu_draw(nullptr);
    }
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(ui_osd_frames(), 0);
}

TEST_F(MenuTest, QuitFlagIsReportedByTheDrawEvenWithoutAContext) {
    bool quit = false;
    ui_menu_draw(&quit);
    EXPECT_FALSE(quit);
    ui_menu_set_open(true);
    ui_menu_command(UI_CMD_EXIT);
    // The exit request has to outlive the context, so that a host whose GUI is already gone still
    // learns of it from its next draw.
    ui_shutdown();
    ui_menu_draw(&quit);
    EXPECT_TRUE(quit);
}

TEST_F(MenuTest, UiDebugLogsOnChangesOnly) {
    setenv("ZV_UI_DEBUG", "1", 1);
    // The reset comes after the setenv here and again below, so that the menu starts over with the
    // switch at its new value.
    ui_menu_reset();
    ui_menu_set_open(true);
    testing::internal::CaptureStderr();
    // The state is logged when it is queried. Two queries with nothing changed between them must
    // give one line, not two.
    ui_menu_is_open();
    ui_menu_is_open();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[UI] open=1 dialog=0 editing=0 quickchat=0 rebinding=0\n");
    // Starting a text entry changes only the editing flag, which is enough for the next query to
    // log again.
    ui_start_text_entry(UI_ENTRY_NAME, "");
    testing::internal::CaptureStderr();
    ui_menu_is_open();
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[UI] open=1 dialog=0 editing=1 quickchat=0 rebinding=0\n");
    setenv("ZV_UI_DEBUG", "0", 1);
    ui_menu_reset();
    testing::internal::CaptureStderr();
    ui_menu_set_open(true);
    ui_menu_is_open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The environment belongs to the whole process, so the switch is removed for the tests that
    // follow.
    unsetenv("ZV_UI_DEBUG");
}

// Rectangles start at y 30 and keep 4 units from the window's edges. Controls wants 596 but gets
// 480 - 30 - 4 = 446; Online, 420 wide, moves left to 640 - 420 - 4 = 216; in a 300 window Display
// shrinks to 292.
TEST_F(MenuTest, DropDownRectangles) {
    struct Case {
        const char* name;
        bool cars;
        int page;
        float W, H;
        UiMenuRect want;
    } const kCases[] = {
        {"file", false, UI_PAGE_FILE, 640, 480, {4, 30, 300, 168}},
        {"display", false, UI_PAGE_DISPLAY, 640, 480, {58, 30, 440, 406}},
        {"audio", false, UI_PAGE_AUDIO, 640, 480, {142, 30, 300, 122}},
        {"controls zv clipped to the window", false, UI_PAGE_CONTROLS, 640, 480, {216, 30, 340, 446}},
        {"controls zv in a tall window", false, UI_PAGE_CONTROLS, 640, 1000, {216, 30, 340, 596}},
        {"online moved left", false, UI_PAGE_ONLINE, 640, 480, {216, 30, 420, 272}},
        {"debug", true, UI_PAGE_DEBUG, 1280, 720, {468, 30, 460, 152}},
        {"narrow window", false, UI_PAGE_DISPLAY, 300, 480, {4, 30, 292, 406}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The descriptor is set for every case, not only when it changes, so no case depends on
        // the order of the table.
        if (c.cars) use_car_descriptor(); else use_zv_descriptor();
        UiMenuRect r = ui_menu_drop_rect(c.page, c.W, c.H);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.w, c.want.w);
        EXPECT_FLOAT_EQ(r.h, c.want.h);
    }
    use_zv_descriptor();
    EXPECT_FLOAT_EQ(ui_menu_hint_width(640), 164);
    // A window 140 narrower would take 164 down to 24, but the width has a lower limit of 60.
    EXPECT_FLOAT_EQ(ui_menu_hint_width(500), 60);
    use_car_descriptor();
    EXPECT_FLOAT_EQ(ui_menu_hint_width(640), 96);
}

// The Record page tells the player the running program's own replay command.
TEST_F(MenuTest, RecordPageNamesTheRunningProgram) {
    struct Case {
        const GameDescriptor* desc;
        const char* want;
    } const kCases[] = {
        {&ux_descriptor, "replay with ux --replay FILE. F9 toggles without the menu."},
        {&zv_descriptor, "replay with zv --replay FILE. F9 toggles without the menu."},
    };
    for (const Case& c : kCases) {
        // The descriptor is copied by value, so the shared ones stay unchanged while the hint is
        // built from the copy.
        test_desc = *c.desc;
        EXPECT_STREQ(ui_menu_replay_hint(), c.want);
    }
}

// Each page's frame draws the bar and that page's drop-down (and no other) where the
// page's rectangle says, with something in both.
TEST_F(MenuTest, AFullMenuFrameBuildsOnEveryPage) {
    use_car_descriptor();
    ui_menu_set_open(true);
    int w, h, dw, dh;
    ui_window_sizes(&w, &h, &dw, &dh);
    for (int p = 0; p < UI_PAGE_COUNT; p++) {
        SCOPED_TRACE(p);
        ui_menu_select_page(p, 0);
        ui_menu_command(UI_CMD_DOWN);
        ui_menu_draw(nullptr);
        ASSERT_TRUE(ui_menu_is_open());
        // Read after the draw, this is the number of the frame just built, and windows submitted
        // in it carry the same number in LastFrameActive.
        const int frame = ImGui::GetFrameCount();
        ImGuiWindow* bar = ImGui::FindWindowByName("menubar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->LastFrameActive, frame);
        EXPECT_GT(bar->DrawList->VtxBuffer.Size, 0);
        for (int q = 0; q < UI_PAGE_COUNT; q++) {
            char name[16];
            // The lookup goes by title, so these names must match the ones the menu gives its
            // windows.
            snprintf(name, sizeof name, "drop%d", q);
            ImGuiWindow* drop = ImGui::FindWindowByName(name);
            if (q != p) {
                // ImGui keeps windows from earlier frames, so the drop-downs of pages already
                // visited are still found. Only their frame number shows that they were not drawn
                // now; a page not yet visited may give null.
                EXPECT_TRUE(!drop || drop->LastFrameActive != frame) << name;
                continue;
            }
            ASSERT_NE(drop, nullptr);
            EXPECT_EQ(drop->LastFrameActive, frame);
            UiMenuRect r = ui_menu_drop_rect(p, (float)w, (float)h);
            EXPECT_FLOAT_EQ(drop->Pos.x, r.x);
            EXPECT_FLOAT_EQ(drop->Pos.y, r.y);
            EXPECT_FLOAT_EQ(drop->Size.x, r.w);
            EXPECT_FLOAT_EQ(drop->Size.y, r.h);
            EXPECT_GT(drop->DrawList->VtxBuffer.Size, 0);
        }
    }
}

}  // namespace

namespace {

// Dynamic columns share what is left after the static widths and the gaps between columns. In the
// first row 432 - 3 * 4 - 168 = 252; two dynamic ones get (308 - 8 - 100) / 2 = 100 each. A
// negative rest counts as 0, and static widths are not shrunk.
TEST(UiLayout, ColumnWidthsOfTemplateRows) {
    struct Case {
        const char* name;
        std::vector<UiColumn> columns;
        float total, spacing;
        std::vector<float> want;
    } const kCases[] = {
        {"label, arrow, value, arrow", {{UI_COL_STATIC, 120}, {UI_COL_STATIC, 24}, {UI_COL_DYNAMIC, 0}, {UI_COL_STATIC, 24}},
         432, 4, {120, 24, 252, 24}},
        {"two dynamic share the rest", {{UI_COL_STATIC, 100}, {UI_COL_DYNAMIC, 0}, {UI_COL_DYNAMIC, 0}}, 308, 4, {100, 100, 100}},
        {"no room leaves the dynamic column at 0", {{UI_COL_STATIC, 300}, {UI_COL_DYNAMIC, 0}}, 200, 4, {300, 0}},
        {"static only", {{UI_COL_STATIC, 50}, {UI_COL_STATIC, 80}}, 1000, 4, {50, 80}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        float out[kUiMaxColumns];
        // The call returns the number of widths written, and the assertion stops the test before
        // an unwritten one is read.
        ASSERT_EQ(ui_layout_widths(c.columns.data(), (int)c.columns.size(), c.total, c.spacing, out), (int)c.want.size());
        for (size_t i = 0; i < c.want.size(); i++) EXPECT_FLOAT_EQ(out[i], c.want[i]) << i;
    }
    // Five columns too many: the count is capped at kUiMaxColumns, the size of the output array,
    // so nothing is written past its end.
    std::vector<UiColumn> many(kUiMaxColumns + 5, UiColumn{UI_COL_DYNAMIC, 0});
    float out[kUiMaxColumns];
    EXPECT_EQ(ui_layout_widths(many.data(), (int)many.size(), 100, 0, out), kUiMaxColumns);
}

// Each row starts below the one before at that row's own height, whatever the next is.
TEST_F(MenuTest, RowsOfDifferentHeightsStackAtTheirOwnHeights) {
    ASSERT_TRUE(ui_frame_begin());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("rows");
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float heights[] = {20, 60, 10, 34};
    const UiColumn cols[2] = {{UI_COL_STATIC, 50}, {UI_COL_DYNAMIC, 0}};
    ui_row_dynamic(heights[0], 1);
    float top = ui_layout_row_top();
    // The three kinds of row follow one another so that each hands over to another kind. Row 2
    // must start 60 + spacing below row 1, although it is itself only 10 high.
    for (int i = 1; i < 4; i++) {
        if (i == 2)
            ui_row_template(heights[i], cols, 2);
        else if (i == 3)
            ui_row_static(heights[i], nullptr, 1);
        else
            ui_row_dynamic(heights[i], 1);
        EXPECT_FLOAT_EQ(ui_layout_row_top(), top + heights[i - 1] + spacing) << i;
        top = ui_layout_row_top();
    }
    ui_layout_end();
    ImGui::End();
    ui_render(true);
}

SDL_Event key_event(SDL_Scancode sc, bool down) {
    // All other fields stay zero, the modifiers in the event included; tests that need Ctrl set it
    // through SDL_SetModState.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    return e;
}

TEST_F(MenuTest, AQuickPressIsSeenForOneFrameAndReleasedTheNext) {
    ImGuiIO& io = ImGui::GetIO();
    ui_input_begin();
    // Press and release arrive in one input batch. Were both applied at once, the frame would find
    // the key up and the press would be lost, so the release waits for the next ui_input_begin.
    SDL_Event down = key_event(SDL_SCANCODE_TAB, true), up = key_event(SDL_SCANCODE_TAB, false);
    EXPECT_EQ(ui_handle_event(&down), 1);
    EXPECT_EQ(ui_handle_event(&up), 1);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 10;
    click.button.y = 20;
    ui_handle_event(&click);
    // The same event is reused for the release and keeps its position, so the pointer stays at 10,
    // 20.
    click.type = SDL_MOUSEBUTTONUP;
    ui_handle_event(&click);
    ui_input_end();
    ui_frame_begin();
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_TAB]);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_FLOAT_EQ(io.MousePos.x, 10.0f);
    EXPECT_GT(io.DeltaTime, 0.0f);
    ui_render(true);
    ui_input_begin();
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_TAB]);
    EXPECT_FALSE(io.MouseDown[0]);
    // A release in a later frame than its press goes through at once.
    ui_handle_event(&down);
    ui_input_end();
    ui_frame_begin();
    ui_render(true);
    ui_input_begin();
    // No release is waiting this time, so the new batch leaves the key down.
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_TAB]);
    ui_handle_event(&up);
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_TAB]);
}

TEST_F(MenuTest, EditingLettersNeedCtrlAndOtherEventsAreUnknown) {
    ImGuiIO& io = ImGui::GetIO();
    // SDL keeps the modifier state for the whole process, so it is set before use and cleared
    // again after the Ctrl case.
    SDL_SetModState(KMOD_NONE);
    SDL_Event c = key_event(SDL_SCANCODE_C, true);
    // The return value says that the kind of event is known, not that the key reached ImGui: C
    // without Ctrl gives 1 and stays up.
    EXPECT_EQ(ui_handle_event(&c), 1);
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_C]);
    SDL_SetModState(KMOD_LCTRL);
    ui_handle_event(&c);
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_C]);
    EXPECT_TRUE(io.KeyCtrl);
    SDL_SetModState(KMOD_NONE);
    SDL_Event q = key_event(SDL_SCANCODE_Q, true);
    EXPECT_EQ(ui_handle_event(&q), 1);  // known kind, key not fed
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_Q]);
    SDL_Event other{};
    other.type = SDL_JOYAXISMOTION;
    EXPECT_EQ(ui_handle_event(&other), 0);
    ui_shutdown();
    // The same event that was accepted above is refused once the context is gone.
    EXPECT_EQ(ui_handle_event(&c), 0);
}

}  // namespace
