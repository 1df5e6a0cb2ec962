// The MIPS menu on a GUI context without a window: this family's options on the shared
// framework, its Display and Audio rows, their steps and what they save.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "boards/mips/host/mb_menu.h"
#include "boards/mips/host/mb_pages.h"
#include "boards/mips/mb_link.h"
#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"
#include "host/xhair_image.h"
#include "platform/env.h"
#include "tests/host/scratch_cwd.h"

const GameDescriptor* game_desc = nullptr;

namespace {

int g_hooked = -1;

struct MipsMenu : testing::Test {
    ScratchCwd cwd;
    void SetUp() override {
        unsetenv("ENG_UI_OPEN");
        cfgx_load_display("testgame_mips.cfg", 0, false);
        cfgx_set_volume_hook([](int v) { g_hooked = v; });
        xhair_scan_bases(nullptr);
        ui_shutdown();
        ui_init_headless(1.0f);
        uix_reset();
        mb_menu_configure();
        mb_pages_set_started(true);
        g_hooked = -1;
    }
    void TearDown() override {
        cfgx_set_volume_hook(nullptr);
        uix_reset();
        uix_set_options(nullptr);
        uix_set_light_gun(false);
        ui_shutdown();
        ui_osd_set_height(28.0f);
        unsetenv("ENG_UI_OPEN");
    }
    void init() { ASSERT_EQ(mb_menu_init(nullptr, "test"), 1); }
    const UixNav& nav() { return *uix_shared()->nav; }
    void at(int page, int item) {
        uix_set_open(true);
        uix_select(page, item);
    }
    static std::string value(const UixPage& p, int item) {
        char n[kUixNameBytes], v[kUixValueBytes];
        p.label(item, n, sizeof n, v, sizeof v);
        return v;
    }
    static std::string name(const UixPage& p, int item) {
        char n[kUixNameBytes], v[kUixValueBytes];
        p.label(item, n, sizeof n, v, sizeof v);
        return n;
    }
    static SDL_Event key(SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        return e;
    }
};

TEST_F(MipsMenu, NavigationEscapeBackspaceAndTheBarsSides) {
    init();
    EXPECT_EQ(uix_shared()->page_count, 3);
    EXPECT_EQ(uix_shared()->pages[1], &kMbDisplayPage);
    EXPECT_EQ(uix_shared()->pages[2], &kMbAudioPage);
    at(UIX_PAGE_DISPLAY, 0);
    uix_navigate(UIX_UP);
    EXPECT_EQ(nav().item, -1);
    EXPECT_STREQ(uix_menu_hint_text(uix_shared()), "<- Left/Right ->   Down: open   Esc: close");
    uix_navigate(UIX_DOWN);
    EXPECT_EQ(nav().item, 0);
    EXPECT_STREQ(uix_menu_hint_text(uix_shared()), "Arrows, Enter, Esc");
    at(UIX_PAGE_DISPLAY, 18);
    uix_navigate(UIX_DOWN);
    EXPECT_EQ(nav().item, -1);
    uix_navigate(UIX_RIGHT);  // on the bar: the next page, its first item
    EXPECT_EQ(nav().page, UIX_PAGE_AUDIO);
    EXPECT_EQ(nav().item, 0);
    at(UIX_PAGE_FILE, -1);
    uix_navigate(UIX_LEFT);  // wraps
    EXPECT_EQ(nav().page, UIX_PAGE_AUDIO);
    EXPECT_EQ(nav().item, 0);
    for (SDL_Scancode sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE}) {
        uix_set_open(true);
        SDL_Event e = key(sc);
        EXPECT_EQ(mb_menu_overlay_input(&e), 1);
        EXPECT_FALSE(uix_is_open());
        EXPECT_FALSE(uix_quit_requested());
    }
    // File: Exit asks the host to quit.
    at(UIX_PAGE_FILE, 2);
    uix_navigate(UIX_OK);
    EXPECT_TRUE(uix_quit_requested());
    EXPECT_FLOAT_EQ(ui_osd_rect(800, 600).h, 30.0f);
    EXPECT_FLOAT_EQ(uix_menu_drop_rect(uix_shared(), UIX_PAGE_DISPLAY, 1280, 2000).h, 19 * 30 + 48 + 248);
    EXPECT_FLOAT_EQ(uix_menu_drop_rect(uix_shared(), UIX_PAGE_AUDIO, 1280, 2000).h, 4 * 30 + 48 + 44);
}

const UixPage kSpare = {"Spare", 0, 0, 0, [] { return 1; }, nullptr, nullptr, nullptr, nullptr, nullptr};
int g_text_wanted;
int g_escapes;
const UixOverlayOps kChat = {
    nullptr,
    [](const SDL_Event* e, bool) -> int {
        if (g_text_wanted && e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            g_escapes++;
            return 1;
        }
        return 0;
    },
    [] { return g_text_wanted; }};

TEST_F(MipsMenu, NoNinthPageAndATextOverlayGetsEscapeFirst) {
    for (int i = 0; i < 6; i++) uix_add_page(&kSpare);
    init();
    EXPECT_EQ(uix_shared()->page_count, 8);
    uix_add_overlay(&kChat);
    g_text_wanted = 1;
    g_escapes = 0;
    uix_set_open(true);
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    EXPECT_NE(mb_menu_overlay_input(&esc), 0);
    EXPECT_EQ(g_escapes, 1);
    EXPECT_TRUE(uix_is_open());
    g_text_wanted = 0;
}

TEST_F(MipsMenu, TheOpenSwitchClampsTheItem) {
    struct Case {
        const char* at;
        int page, item;
    } cases[] = {{"1:99", 1, 12}, {"1:-5", 1, -1}, {"2:3", 2, 3}, {"0:-1", 0, -1}, {"9:4", 1, 0}, {"junk", 1, 0}};
    mb_pages_set_started(false);  // the switch is read before the host has started
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        uix_reset();
        setenv("ENG_UI_OPEN", c.at, 1);
        init();
        EXPECT_TRUE(uix_is_open());
        EXPECT_EQ(nav().page, c.page);
        EXPECT_EQ(nav().item, c.item);
    }
}

TEST_F(MipsMenu, DisplayRowsBeforeAndAfterStartAndGreyedRows) {
    mb_pages_set_started(false);
    EXPECT_EQ(kMbDisplayPage.count(), 13);
    EXPECT_EQ(name(kMbDisplayPage, 12), "Brightness");
    EXPECT_EQ(name(kMbDisplayPage, 13), "");
    mb_pages_set_started(true);
    EXPECT_EQ(kMbDisplayPage.count(), 19);
    EXPECT_EQ(name(kMbDisplayPage, 18), "Pad rumble on recoil");
    EXPECT_EQ(value(kMbDisplayPage, 0), "OFF (4:3)");
    cfgx_set_window_scale(1);
    EXPECT_EQ(value(kMbDisplayPage, 2), "1x  (640 x 480)");
    EXPECT_EQ(value(kMbDisplayPage, 7), "Auto (default: the display's rate)");
    EXPECT_TRUE(kMbDisplayPage.enabled(4));
    EXPECT_FALSE(kMbDisplayPage.enabled(6));
    cfgx_set_crosshair(false);
    EXPECT_FALSE(kMbDisplayPage.enabled(14));
    init();
    at(UIX_PAGE_DISPLAY, 0);
    uix_navigate(UIX_OK);
    EXPECT_EQ(value(kMbDisplayPage, 0), "ON (fill the window)");
    EXPECT_FALSE(kMbDisplayPage.enabled(4));
    EXPECT_TRUE(kMbDisplayPage.enabled(6));
    // Fullscreen: Window size is greyed and neither Right nor Enter changes it.
    cfgx_set_window_mode(WINDOW_MODE_DESKTOP);
    EXPECT_FALSE(kMbDisplayPage.enabled(2));
    at(UIX_PAGE_DISPLAY, 2);
    uix_navigate(UIX_RIGHT);
    uix_navigate(UIX_OK);
    EXPECT_EQ(cfgx_display()->window_scale, 1);
    cfgx_set_window_mode(WINDOW_MODE_WINDOWED);
    uix_navigate(UIX_LEFT);  // wraps 1 -> 4
    EXPECT_EQ(cfgx_display()->window_scale, 4);
}

TEST_F(MipsMenu, PictureRowsStepWrapClampAndSave) {
    init();
    EXPECT_EQ(value(kMbDisplayPage, 10), "[##########] 100% (the board's table)");
    EXPECT_EQ(value(kMbDisplayPage, 11), "[###-------] 1.00 (neutral)");
    EXPECT_EQ(value(kMbDisplayPage, 12), "[#####-----] 100% (neutral)");
    struct Case {
        const char* key;
        int item, start, code, want;
        const char* text;
    } cases[] = {
        {"pic_gamma", 11, 200, UIX_OK, 50, "[----------] 0.50 (darker mids)"},
        {"pic_gamma", 11, 195, UIX_OK, 200, "[##########] 2.00 (brighter mids)"},
        {"pic_gamma", 11, 50, UIX_LEFT, 50, "[----------] 0.50 (darker mids)"},
        {"pic_bright", 12, 150, UIX_RIGHT, 150, "[##########] 150%"},
        {"pic_bright", 12, 150, UIX_OK, 50, "[----------] 50%"},
        {"pic_gorin", 10, 100, UIX_OK, 0, "[----------] 0% (as MAME)"},
        {"pic_gorin", 10, 40, UIX_LEFT, 30, "[###-------] 30%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.start));
        cfgx_set_int(c.key, c.start);
        at(UIX_PAGE_DISPLAY, c.item);
        uix_navigate(c.code);
        EXPECT_EQ(cfgx_get_int(c.key, -1), c.want);
        EXPECT_EQ(value(kMbDisplayPage, c.item), c.text);
    }
    // Saved at once.
    FILE* f = fopen("testgame_mips.cfg", "rb");
    ASSERT_NE(f, nullptr);
    char text[4096] = {};
    fread(text, 1, sizeof text - 1, f);
    fclose(f);
    EXPECT_NE(strstr(text, "pic_gorin = 30"), nullptr) << text;
}

TEST_F(MipsMenu, AudioRowsStepTheFourVolumes) {
    init();
    EXPECT_EQ(kMbAudioPage.count(), 4);
    EXPECT_EQ(name(kMbAudioPage, 3), "Voice volume");
    cfgx_set_volume(95);
    at(UIX_PAGE_AUDIO, 0);
    uix_navigate(UIX_OK);
    EXPECT_EQ(cfgx_display()->volume, 0);
    EXPECT_EQ(g_hooked, 0);
    uix_navigate(UIX_LEFT);
    EXPECT_EQ(cfgx_display()->volume, 0);
    uix_navigate(UIX_RIGHT);
    EXPECT_EQ(g_hooked, 5);
    // The group volumes: default 100, saved at once.
    EXPECT_EQ(value(kMbAudioPage, 1), "100%");
    at(UIX_PAGE_AUDIO, 1);
    uix_navigate(UIX_RIGHT);
    EXPECT_EQ(cfgx_get_int("music_volume", -1), 100);
    uix_navigate(UIX_OK);
    EXPECT_EQ(cfgx_get_int("music_volume", -1), 0);
    at(UIX_PAGE_AUDIO, 2);
    cfgx_set_int("effects_volume", 90);
    uix_navigate(UIX_OK);
    EXPECT_EQ(cfgx_get_int("effects_volume", -1), 100);
    // The sliders.
    int max = 0;
    EXPECT_EQ(uix_shared()->options->slider_get(3, &max), 100);
    EXPECT_EQ(max, 100);
    uix_shared()->options->slider_set(3, 42);
    EXPECT_EQ(value(kMbAudioPage, 3), "42%");
    uix_shared()->options->slider_set(0, 64);
    EXPECT_EQ(g_hooked, 64);
}

// The Cabinet page on the settings store: the side's text, its flip and save, and the
// session's side shown and locked.
TEST_F(MipsMenu, CabinetPageFlipsAndSavesUnlessTheSessionSetsTheSide) {
    static const MbLinkHost kHost = {nullptr, cfgx_get_int, [](const char* k, int v) { return cfgx_set_int(k, v); },
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    unsetenv("TM_LINKID");
    env_reset_for_test();
    mb_link_set_host(&kHost);
    mb_link_reset_for_test();
    const UixPage& p = kMbCabinetPage;
    EXPECT_STREQ(p.title, "Cabinet");
    EXPECT_EQ(p.width, 420.0f);
    EXPECT_EQ(p.name_width, 140.0f);
    ASSERT_EQ(p.count(), 1);
    char n[kUixNameBytes], v[kUixValueBytes];
    p.label(0, n, sizeof n, v, sizeof v);
    EXPECT_STREQ(n, "Cabinet (player)");
    EXPECT_STREQ(v, "Left / Red (player 1)");
    EXPECT_TRUE(p.enabled(0));
    p.activate(0, 0);
    EXPECT_EQ(value(p, 0), "Right / Blue (player 2)");
    EXPECT_EQ(cfgx_get_int("link_id", -1), 1);
    p.activate(0, -1);
    EXPECT_EQ(cfgx_get_int("link_id", -1), 0);
    mb_link_set_session_side(1);
    EXPECT_FALSE(p.enabled(0));
    EXPECT_EQ(value(p, 0), "Right / Blue (player 2) -- set by the online session");
    p.activate(0, 0);
    EXPECT_EQ(cfgx_get_int("link_id", -1), 0);
    mb_link_set_session_side(-1);
    EXPECT_EQ(value(p, 0), "Left / Red (player 1)");
    EXPECT_STREQ(mb_link_hint_line(2), "it takes effect at the next game. Online, the");
    EXPECT_STREQ(mb_link_hint_line(4), "this PC: Online > Second player on this computer.");
    mb_link_set_host(nullptr);
    mb_link_reset_for_test();
}

}  // namespace
