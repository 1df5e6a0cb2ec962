// The enhanced Controls page: its rows per game, the steps of its settings and the
// capture of keys, buttons and axes from SDL virtual joysticks, checked in the saved file.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/host/eb_controls_page.h"
#include "games/bw/bw_game.h"
#include "host/bindings.h"
#include "host/inputx.h"
#include "host/inputx_ffb.h"
#include "host/settings_store.h"

namespace {

// Exercises the Controls page by loading control tables of different games and driving the page
// through its label, activate and capture functions. SDL events are built by hand and passed
// straight to the capture function, with a virtual joystick as the device they refer to. Results
// are read back from the row texts, the input state and the settings file on disk. The fixture
// gives each test its own temporary settings file and starts and stops SDL around it.
int no_apply(uint16_t, int, int, int) { return 0; }

// The other enhanced games' records, as test tables of their shape.
const InputxAction kJmActions[10] = {
    {"Coin", "coin", SDL_SCANCODE_5, 0, 1, 0, 0, 0},        {"Start", "start", SDL_SCANCODE_1, 0, 2, 0, 0, 0},
    {"Left", "left", SDL_SCANCODE_LEFT, 0, 0, 1, 0, 0},     {"Right", "right", SDL_SCANCODE_RIGHT, 0, 0, 2, 0, 0},
    {"Gas", "gas", SDL_SCANCODE_UP, 0, 0, 3, 0, 0},         {"Brake", "brake", SDL_SCANCODE_DOWN, 0, 0, 4, 0, 0},
    {"Fire", "fire", SDL_SCANCODE_SPACE, 0, 16, 0, 0, 0},   {"View", "view", SDL_SCANCODE_V, 0, 32, 0, 0, 0},
    {"Service", "service", SDL_SCANCODE_9, 0, 4, 0, 0, 0},  {"Test", "test", SDL_SCANCODE_F2, 0, 8, 0, 0, 0},
};
// Holds one mask per twin-stick action, so its length has to agree with ts_count in jm().
const int16_t kJmMasks[7] = {0, 0, 0, 0, 16, 32, 64};

// Starts from an all-zero record, so a feature flag is off and the twin-stick table is absent
// unless a builder below sets them.
InputxControls base(const InputxAction* a, int n) {
    InputxControls c{};
    c.actions = a;
    c.count = n;
    c.steer_min = 1, c.steer_max = 1023, c.steer_half = 511, c.steer_speed = 12;
    c.apply = no_apply;
    // These match the bits that the Test and Service rows carry in kJmActions, 8 and 4.
    c.test_bit = 8, c.service_bit = 4;
    return c;
}
InputxControls jm() {
    InputxControls c = base(kJmActions, 10);
    c.has_kick = true;
    c.ts_actions = twin_stick_actions;
    c.ts_count = 7;
    c.ts_masks = kJmMasks;
    return c;
}
// Uses the first four actions, Coin, Start, Left and Right, so the order of kJmActions matters
// here as well as in the capture tests, which pick actions by index.
InputxControls yv() {
    InputxControls c = base(kJmActions, 4);
    c.has_trackball = true;
    return c;
}
InputxControls wk() {
    InputxControls c = base(kJmActions, 10);
    // Static because the returned record points into this array; a local one would be gone once
    // the function returns.
    static InputxAction more[11];
    for (int i = 0; i < 10; i++) more[i] = kJmActions[i];
    more[10] = {"Shift", "shift", SDL_SCANCODE_S, 0, 64, 0, 0, 0};
    c.actions = more;
    c.count = 11;
    c.has_ffb_wheel = true;
    c.ffb_watch_address = 0xE00148, c.ffb_watch_writes = 4, c.ffb_watch_mask = 5, c.ffb_watch_scale = 512;
    return c;
}

struct Page : ::testing::Test {
    std::string path;
    // A copy that lasts for the whole test: eb_input_load is given its address, while the builders
    // return temporaries.
    InputxControls c{};
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        char tmpl[] = "/tmp/ebctl_XXXXXX";
        // mkstemp creates the file and opens it. Only the name is needed, so the descriptor is
        // closed at once and the test starts from an empty settings file.
        close(mkstemp(tmpl));
        path = tmpl;
        cfgx_load(path.c_str());
    }
    void TearDown() override {
        eb_ctl_capture_event(nullptr);
        eb_input_shutdown();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
        // SDL quits after the virtual devices are detached, since detaching needs the joystick
        // subsystem to be running.
        SDL_Quit();
        unlink(path.c_str());
    }
    void load(const InputxControls& controls) {
        c = controls;
        eb_input_load(&c);
    }
    // Reads the disk at each call, so a check sees what was really saved and not a value still
    // held in memory.
    std::string file() {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Finds a row by its label, because positions differ between games. The result is -1 when the
    // loaded page has no such row.
    int row_named(const char* name) {
        for (int r = 0; r < eb_ctl_page_count(); r++) {
            char n[64], v[96];
            eb_ctl_page_label(r, n, sizeof n, v, sizeof v);
            if (std::string(n) == name) return r;
        }
        return -1;
    }
    // The name must be on the loaded page; otherwise -1 is passed on as the row.
    std::string value(const char* name) {
        char n[64], v[96];
        eb_ctl_page_label(row_named(name), n, sizeof n, v, sizeof v);
        return v;
    }
    // Attaches and opens a virtual wheel, then rescans so that the input code can pick it up. The
    // caller closes the returned handle.
    SDL_Joystick* wheel() {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_WHEEL;
        d.naxes = 3;
        d.nbuttons = 8;
        d.name = "Test wheel";
        int index = SDL_JoystickAttachVirtualEx(&d);
        SDL_Joystick* js = SDL_JoystickOpen(index);
        inputx_scan_joysticks();
        return js;
    }
};

TEST_F(Page, RowsPerGame) {
    load(*gp_bw_descriptor.controls);
    EXPECT_EQ(eb_ctl_page_count(), 14);
    load(jm());
    EXPECT_EQ(eb_ctl_page_count(), 24);
    load(yv());
    EXPECT_EQ(eb_ctl_page_count(), 20);
    load(wk());
    EXPECT_EQ(eb_ctl_page_count(), 21);
    EXPECT_EQ(value("Force feedback"), "100% (no FFB wheel bound)");
    EXPECT_TRUE(eb_ctl_page_adjustable(row_named("FFB direction")));
    EXPECT_FALSE(eb_ctl_page_adjustable(row_named("Coin")));
}

TEST_F(Page, SettingSteps) {
    load(wk());
    const int ffb = row_named("Force feedback");
    eb_ctl_page_activate(ffb, 0);
    EXPECT_EQ(value("Force feedback"), "OFF") << "Enter at 100% wraps to off";
    EXPECT_NE(file().find("ffb_strength = 0"), std::string::npos);
    eb_ctl_page_activate(ffb, +1);
    EXPECT_EQ(inputx_ffb_state()->strength, 10);

    const int stick = row_named("Stick steering");
    eb_ctl_page_activate(stick, -1);
    eb_ctl_page_activate(stick, -1);
    EXPECT_EQ(value("Stick steering"), "Linear");
    eb_ctl_page_activate(stick, -1);
    EXPECT_EQ(value("Stick steering"), "Linear") << "no step below Linear";
    // The arrows stop at Linear, but Enter, passed as 0, wraps from "Very smooth" back to it.
    for (int i = 0; i < 3; i++) eb_ctl_page_activate(stick, +1);
    EXPECT_EQ(value("Stick steering"), "Very smooth");
    eb_ctl_page_activate(stick, 0);
    EXPECT_EQ(value("Stick steering"), "Linear");
    eb_ctl_page_activate(row_named("Coin"), +1);  // not adjustable: nothing starts
    EXPECT_EQ(eb_ctl_capturing(), -1);
}

TEST_F(Page, CapturesWriteTheSettingsLines) {
    load(wk());
    SDL_Joystick* js = wheel();
    ASSERT_NE(js, nullptr);
    const SDL_JoystickID id = SDL_JoystickInstanceID(js);
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), guid, sizeof guid);

    // A button held when the capture starts binds only after a new press.
    SDL_JoystickSetVirtualButton(js, 3, 1);
    // SDL applies a virtual button's state at the next update, so this has to run before the
    // capture starts for the button to count as held.
    SDL_JoystickUpdate();
    eb_ctl_capture_start(6);  // Fire
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    // SDL puts the joystick's instance id in its events, not the device index used to open it.
    e.jbutton.which = id;
    e.jbutton.button = 3;
    EXPECT_FALSE(eb_ctl_capture_event(&e));
    e.type = SDL_JOYBUTTONUP;
    EXPECT_FALSE(eb_ctl_capture_event(&e));
    e.type = SDL_JOYBUTTONDOWN;
    EXPECT_TRUE(eb_ctl_capture_event(&e));
    EXPECT_NE(file().find("joy_button_fire = 3\n"), std::string::npos) << file();
    EXPECT_NE(file().find(std::string("joy_button_fire_guid = ") + guid), std::string::npos);

    // Steer left: a move under 6000 binds nothing, a positive one saves the axis inverted.
    eb_ctl_capture_start(2);
    SDL_Event m{};
    m.type = SDL_JOYAXISMOTION;
    m.jaxis.which = id;
    m.jaxis.axis = 0;
    m.jaxis.value = 5999;
    EXPECT_FALSE(eb_ctl_capture_event(&m));
    EXPECT_EQ(file().find("joy_steer ="), std::string::npos);
    testing::internal::CaptureStdout();
    m.jaxis.value = 20000;
    EXPECT_TRUE(eb_ctl_capture_event(&m));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INPUT] wheel bound to Test wheel axis 0\n");
    EXPECT_NE(file().find("joy_steer = 0 invert\n"), std::string::npos) << file();
    EXPECT_NE(file().find("joy_steer_shape = A3B8\n"), std::string::npos);
    // A negative move on steer left saves the axis plain.
    eb_ctl_capture_start(2);
    m.jaxis.value = -20000;
    EXPECT_TRUE(eb_ctl_capture_event(&m));
    EXPECT_NE(file().find("joy_steer = 0\n"), std::string::npos) << file();
    // Gas: direction from the move.
    eb_ctl_capture_start(4);
    m.jaxis.axis = 1;
    // The sign of the move picks the word after the axis number: -30000 on axis 1 is saved as "1
    // negative".
    m.jaxis.value = -30000;
    EXPECT_TRUE(eb_ctl_capture_event(&m));
    EXPECT_NE(file().find("joy_gas = 1 negative\n"), std::string::npos) << file();

    // Escape changes nothing.
    const std::string before = file();
    eb_ctl_capture_start(0);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // Escape returns true just as a successful binding does, so the file and the key state have to
    // show that nothing was bound.
    EXPECT_TRUE(eb_ctl_capture_event(&k));
    EXPECT_EQ(file(), before);
    EXPECT_EQ(inputx_state()->key[0], SDL_SCANCODE_5);
    // Any other key is saved by name.
    eb_ctl_capture_start(0);
    k.key.keysym.scancode = SDL_SCANCODE_C;
    EXPECT_TRUE(eb_ctl_capture_event(&k));
    EXPECT_NE(file().find("key_coin = C\n"), std::string::npos);

    // Reset: keys, buttons and axes back, no ts_ keys touched.
    eb_ctl_page_activate(row_named("Reset to defaults (keys, buttons, axes)"), 0);
    EXPECT_EQ(inputx_state()->key[0], SDL_SCANCODE_5);
    EXPECT_EQ(inputx_state()->joy_button[6], -1);
    // Steering falls back to axis 0 although its line in the file is now empty, while gas goes
    // back to no axis at all, -1.
    EXPECT_EQ(inputx_state()->steer.axis, 0);
    EXPECT_EQ(inputx_state()->gas.axis, -1);
    EXPECT_NE(file().find("joy_steer = \n"), std::string::npos) << file();
    EXPECT_EQ(file().find("ts_"), std::string::npos);
    SDL_JoystickClose(js);
}

int g_rumbles;
// The strengths and the duration must arrive exactly as they were passed to eb_input_pad_rumble.
void record_rumble(void*, uint16_t low, uint16_t high, uint32_t ms) {
    EXPECT_EQ(low, 0xC000);
    EXPECT_EQ(high, 0xFFFF);
    EXPECT_EQ(ms, 90u);
    g_rumbles++;
}

// Recoil rumble reaches every open controller only while "out_rumble" is on.
TEST_F(Page, PadRumbleFollowsItsSetting) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&d), 0);
    eb_input_set_rumble(record_rumble);
    g_rumbles = 0;
    // Stored before the load, so the input code starts with rumble off; the page row then switches
    // it on without another load.
    cfgx_set("out_rumble", "0");
    load(*gp_bw_descriptor.controls);
    EXPECT_FALSE(eb_input_rumble_enabled());
    eb_input_pad_rumble(0xC000, 0xFFFF, 90);
    EXPECT_EQ(g_rumbles, 0);
    eb_ctl_page_activate(row_named("Pad rumble on recoil"), 0);
    EXPECT_NE(file().find("out_rumble = 1"), std::string::npos);
    eb_input_pad_rumble(0xC000, 0xFFFF, 90);
    EXPECT_EQ(g_rumbles, 1);
    // Takes the hook out again, so a rumble in a later test cannot reach the fixed checks in
    // record_rumble.
    eb_input_set_rumble(nullptr);
}

}  // namespace
