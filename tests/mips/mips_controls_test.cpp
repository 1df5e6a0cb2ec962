// The MIPS controls on the shared input in scripted frames: the gun and rod tables into
// the I/O board's record, the aim from the pointer, the sticks and a raw gun, the reel,
// the test switch, pedals and binding capture on SDL virtual joysticks, the Controls
// page's rows, gun flash, mouse speed and the pads' rumble.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "boards/mips/host/mb_controls_page.h"
#include "boards/mips/host/mb_input.h"
#include "boards/mips/mb_controls.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_profile.h"
#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/inputx.h"
#include "host/inputx_aim.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "tests/host/scratch_cwd.h"
#include "tests/host/virtual_joystick.h"

// Feeds scripted keys, mouse, guns and virtual joysticks into the controls and checks the board
// record mb_inputs, the settings file and the text of the menu rows. A test writes its settings
// with load(), changes the g_ variables or a virtual device, then calls mb_input_frame(), which
// samples them once and refreshes mb_inputs. The input state is global, so SetUp and TearDown
// reset it, and a test that loads a second time calls inputx_shutdown() first.
const GameDescriptor* game_desc = nullptr;

namespace {

uint8_t g_keys[SDL_NUM_SCANCODES];
uint32_t g_mouse;
// Raw pointer position, apart from the position in the picture held in g_px and g_py. The tests
// change it together with each new aim, and leave it still when the stick is to do the aiming.
int g_mx;
float g_px, g_py;
bool g_inside, g_usable;
const uint8_t* keys(int* n) {
    *n = SDL_NUM_SCANCODES;
    return g_keys;
}
uint32_t mouse() { return g_mouse; }
bool no() { return false; }
// A value set on a virtual joystick becomes readable only after an SDL update, so this makes it
// visible to the frame being sampled.
void update() {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
}
void mouse_position(int* x, int* y) { *x = g_mx, *y = 0; }
// The outputs are written even when the result is false; g_usable tells whether they count, and
// g_inside whether the pointer is within the picture.
bool mouse_in_gun(float* x, float* y, bool* inside) {
    *x = g_px, *y = g_py, *inside = g_inside;
    return g_usable;
}
void set_relative(bool) {}

// The raw gun seam as the gun module fills it: two devices.
struct FakeGuns {
    // Index of the chosen device, or -1 for none.
    int selected = -1;
    uint32_t events[2] = {0, 0};
    float x = 0.25f, y = 0.5f;
    bool on = true;
    uint32_t buttons = 0;
    // Events not yet reported; a read hands them over and clears them.
    uint32_t pending = 0;
} g_guns;
const char* const kIds[2] = {"fake:VID_046D&PID_C52B:1", "fake:VID_0B9A&PID_016A:2"};
const char* const kNames[2] = {"Mouse VID_046D PID_C52B", "Mouse VID_0B9A PID_016A"};
// The entries are matched to the members of MbRawGunOps by position, so their order must follow
// that struct.
const MbRawGunOps kGuns = {
    [] {},
    [](const char* t) {
        // Numbers count from 1: "2" selects index 1. Null, 0, 3 or text without a leading number
        // such as "zzz" selects nothing and gives -1.
        int n = t ? atoi(t) : 0;
        g_guns.selected = n >= 1 && n <= 2 ? n - 1 : -1;
        return g_guns.selected;
    },
    [] { return 2; },
    [] { return g_guns.selected; },
    [](int i) { return kNames[i]; },
    [](int i) { return kIds[i]; },
    [](int) { return true; },
    [](int i) { return g_guns.events[i]; },
    [] { return ""; },
    [](int) {},
    [](float* x, float* y, bool* on, uint32_t* b, uint32_t* ev) {
        // With no device selected the outputs stay untouched.
        if (g_guns.selected < 0) return false;
        *x = g_guns.x, *y = g_guns.y, *on = g_guns.on, *b = g_guns.buttons, *ev = g_guns.pending;
        g_guns.pending = 0;
        return true;
    },
};

// Gives each test a fresh SDL, cleared input globals and its own settings file. Virtual devices
// attached before load() are present when the controls start; one attached later has to arrive
// through device events.
struct MipsControls : testing::Test {
    ScratchCwd cwd;
    // Handles opened by device(), closed in TearDown before SDL_Quit.
    std::vector<SDL_Joystick*> opened;
    void SetUp() override {
        // Lets SDL deliver joystick input although no window here has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        memset(g_keys, 0, sizeof g_keys);
        g_mouse = 0, g_mx = 0, g_px = g_py = 0, g_inside = g_usable = false;
        g_guns = FakeGuns{};
        // Static because inputx_set_source receives just its address, and the table is used long
        // after SetUp returns.
        static const InputxSource kScript = {keys, mouse, no, update, mouse_position, mouse_in_gun, no, set_relative,
                                             nullptr};
        inputx_set_source(&kScript);
        mb_inputs = MbInputs{};
        mb_h8_reset_for_test();
        uix_reset();
    }
    // Handles are closed and the input layer is shut down while SDL is still running; the virtual
    // devices are detached next and SDL_Quit comes after that. The hooks and tables are cleared so
    // that nothing set by one test reaches the next.
    void TearDown() override {
        for (SDL_Joystick* js : opened) SDL_JoystickClose(js);
        inputx_shutdown();
        inputx_set_source(nullptr);
        inputx_set_hooks(nullptr);
        mb_input_set_raw_guns(nullptr);
        mb_pads_set_rumble(nullptr);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
        SDL_Quit();
        unsetenv("TM_GUN_DEVICE");
        uix_reset();
    }
    void load(int set, const std::string& settings = "") {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. Opening it also discards whatever an earlier load() or save left there.
        std::ofstream("testgame_mips.cfg") << "out_net = 0\n" << settings;
        cfgx_load_display("testgame_mips.cfg", 0, false);
        mb_controls_load(set);
    }
    static std::string file() {
        std::ifstream f("testgame_mips.cfg");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    SDL_Joystick* device(SDL_JoystickType type, int axes, int buttons) {
        const int index = attach_virtual_joystick(type, axes, buttons, "virtual");
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* js = SDL_JoystickOpen(index);
        opened.push_back(js);
        return js;
    }
    static std::string row_name(int row) {
        char n[kUixNameBytes], v[kUixValueBytes];
        mb_controls_item_text(row, n, sizeof n, v, sizeof v);
        return n;
    }
    static std::string row_value(int row) {
        char n[kUixNameBytes], v[kUixValueBytes];
        mb_controls_item_text(row, n, sizeof n, v, sizeof v);
        return v;
    }
    // Finds a row by its text, so a test need not know its index, which differs between the two
    // control sets. A missing row fails the test and gives -1.
    static int row_named(const std::string& name) {
        for (int r = 0; r < mb_controls_count(); r++)
            if (row_name(r) == name) return r;
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // Scales an aim of 0 to 1 onto the profile's port range: 0 gives the minimum, 1 the minimum
    // plus the span, with the fraction cut off.
    static uint16_t port_x(float x) { return (uint16_t)(int)(mb_profile.gun_x_span * x + mb_profile.gun_x_min); }
    static uint16_t port_y(float y) { return (uint16_t)(int)(mb_profile.gun_y_span * y + mb_profile.gun_y_min); }
};

TEST_F(MipsControls, ControlsRowsFollowTheTable) {
    load(MB_CONTROLS_GUN);
    const char* const kGun[] = {"Test mode", "Service button", "Gun shot flash", "Gun border", "Aim speed",
                                "Mouse speed", "Pad aim deadzone", "Gun device", "Gun mapping",
                                "Reset keyboard defaults", "Stick steering", "Insert coin", "Gun trigger",
                                "Foot pedal", "Service", "Test", "Operator up", "Operator down", "Operator enter"};
    ASSERT_EQ(mb_controls_count(), 19);
    for (int r = 0; r < 19; r++) {
        EXPECT_EQ(row_name(r), kGun[r]) << r;
        // Rows 2 to 8 and row 10 take left and right; the others are switches, actions or
        // bindings.
        EXPECT_EQ(mb_controls_adjustable(r), (r >= 2 && r <= 8) || r == 10) << r;
    }
    EXPECT_EQ(row_value(0), "OFF");
    EXPECT_EQ(row_value(4), "150% (stick / keys)");
    EXPECT_EQ(row_value(5), "Direct (crosshair under the pointer)");
    EXPECT_EQ(row_value(6), "12%");
    EXPECT_EQ(row_value(7), "System pointer (no pointing device found)");
    EXPECT_EQ(row_value(8), "whole desktop (as the system pointer)  (with a gun device)");
    EXPECT_EQ(row_value(10), "Medium");
    EXPECT_EQ(row_value(12), "Space");
    // One past the last row yields an empty name.
    EXPECT_EQ(row_name(19), "");

    inputx_shutdown();
    load(MB_CONTROLS_REEL);
    ASSERT_EQ(mb_controls_count(), 18);
    EXPECT_EQ(row_name(11), "Insert coin");
    EXPECT_EQ(row_name(12), "Cast / enter");
    EXPECT_EQ(row_name(13), "Reel");
    EXPECT_EQ(row_value(13), "R");
    EXPECT_EQ(row_name(17), "Test");
}

TEST_F(MipsControls, RowStepsAreSaved) {
    load(MB_CONTROLS_GUN, "aim_speed = 280\naim_deadzone = 40\n");
    // Direction 0 takes big steps of 50 and wraps at the top, while -1 and 1 take steps of 10 and
    // stop at the ends.
    mb_controls_item_adjust(4, 0);  // 280 + 50 stops at 300
    EXPECT_EQ(inputx_gun()->aim_speed, 300);
    mb_controls_item_adjust(4, 0);  // from 300 back to 50
    EXPECT_EQ(inputx_gun()->aim_speed, 50);
    mb_controls_item_adjust(4, -1);
    EXPECT_EQ(inputx_gun()->aim_speed, 50);
    mb_controls_item_adjust(4, 1);
    EXPECT_EQ(inputx_gun()->aim_speed, 60);
    // From 40 the big step wraps to 0, and a small step left then stays at 0.
    mb_controls_item_adjust(6, 0);
    EXPECT_EQ(inputx_gun()->aim_deadzone, 0);
    mb_controls_item_adjust(6, -1);
    EXPECT_EQ(inputx_gun()->aim_deadzone, 0);
    mb_controls_item_adjust(8, -1);
    EXPECT_EQ(mb_input_gun_map_mode(), 2);
    const std::string f = file();
    EXPECT_NE(f.find("aim_speed = 60\n"), std::string::npos) << f;
    EXPECT_NE(f.find("aim_deadzone = 0\n"), std::string::npos) << f;
    EXPECT_NE(f.find("gun_map = 2\n"), std::string::npos) << f;
    // The gun border: one step right, six steps (all the way round but one) left.
    const int border = cfgx_display()->gun_border;
    mb_controls_item_adjust(3, 1);
    const int next = cfgx_display()->gun_border;
    EXPECT_NE(next, border);
    mb_controls_item_adjust(3, -1);
    EXPECT_EQ(cfgx_display()->gun_border, border);
    // Reset: keys back to their defaults, stick steering back to Medium.
    inputx_state()->key[1] = SDL_SCANCODE_C;
    // Moves stick steering off Medium so that the reset has something to restore. The expected
    // output has two lines because the reset reports just the settings it changed.
    mb_controls_item_adjust(10, 1);
    testing::internal::CaptureStdout();
    mb_controls_item_adjust(9, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INPUT] Gun trigger = Space (saved)\n[INPUT] stick steering = Medium (saved)\n");
    EXPECT_EQ(inputx_state()->key[1], SDL_SCANCODE_SPACE);
}

TEST_F(MipsControls, MouseSpeedAndOneFrameOfStick) {
    SDL_Joystick* pad = device(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15);
    load(MB_CONTROLS_GUN, "mouse_speed = 150\n");
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 1) << "off the screen until something aims";
    g_usable = g_inside = true;
    // At 150% the distance from the centre is multiplied by 1.5, so the centre itself stays at
    // 0.5.
    g_mx = 10, g_px = 0.5f, g_py = 0.5f;
    mb_input_frame();
    float x = 0, y = 0;
    ASSERT_TRUE(mb_gun_aim(&x, &y));
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_EQ(mb_inputs.gun_x, port_x(0.5f));
    EXPECT_EQ(mb_inputs.gun_y, port_y(0.5f));
    // Across, 0.5 + 0.5 * 1.5 = 1.25 is clamped to 1. Down, 0.5 + 0.25 * 1.5 = 0.875.
    g_mx = 11, g_px = 1.0f, g_py = 0.75f;
    mb_input_frame();
    ASSERT_TRUE(mb_gun_aim(&x, &y));
    EXPECT_FLOAT_EQ(x, 1.0f) << "the edge at 150% is clamped";
    EXPECT_FLOAT_EQ(y, 0.875f);
    // The pointer outside the picture: off the screen, the aim kept.
    g_mx = 12, g_px = 1.2f, g_inside = false;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 1);
    EXPECT_FLOAT_EQ(inputx_gun()->aim_x, 1.0f);
    // Back at the centre, then one frame of full stick right at aim speed 150.
    g_mx = 13, g_px = 0.5f, g_py = 0.5f, g_inside = true;
    mb_input_frame();
    // g_mx stays at 13, so the pointer has not moved and the stick carries the aim on from 0.5, by
    // 0.027 in one frame.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    mb_input_frame();
    ASSERT_TRUE(mb_gun_aim(&x, &y));
    EXPECT_NEAR(x, 0.527f, 1e-6);
    EXPECT_FLOAT_EQ(y, 0.5f);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    // R and the side button point the gun off the screen.
    g_keys[SDL_SCANCODE_R] = 1;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 1);
    g_keys[SDL_SCANCODE_R] = 0;
    g_mouse = SDL_BUTTON_X1MASK;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 1);
    // Trigger 0x0010 and pedal 0x0020 together give 0x0030. The side button is up again, so the
    // gun is back on the screen.
    g_mouse = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 0);
    EXPECT_EQ(mb_inputs.switches, 0x0030) << "left = trigger, right = pedal";
}

TEST_F(MipsControls, ReelHoldsAndTheRodsPorts) {
    load(MB_CONTROLS_REEL);
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 1);
    // What the rod's four ports read while nothing aims at the screen.
    const uint16_t kOff[4] = {0x7F61, 0x805F, 0x809F, 0x805F};
    for (int i = 0; i < 4; i++) EXPECT_EQ(mb_inputs.analog[i], kOff[i]) << i;
    // R reels: port 0 rises by 8 a frame to 64, the reel turns by port 0 / 4 steps.
    g_keys[SDL_SCANCODE_R] = 1;
    int position = mb_h8_board()->reel.position;
    for (int f = 1; f <= 10; f++) {
        mb_input_frame();
        // Frame 1 gives 8 and 2 reel steps, frame 8 gives 64 and 16 steps, and frames 9 and 10
        // stay there.
        const int want = f * 8 < 64 ? f * 8 : 64;
        EXPECT_EQ(inputx_state()->gas_value, want) << f;
        const int p = mb_h8_board()->reel.position;
        // Only the distance is compared, so the test does not fix the direction of the turn.
        EXPECT_EQ(abs(p - position), want / 4) << f;
        position = p;
    }
    EXPECT_EQ(mb_inputs.gun_off, 1) << "R reels the rod; it does not point it away";
    g_keys[SDL_SCANCODE_R] = 0;
    mb_input_frame();
    // Letting go falls by the same 8 a frame: 64 to 56.
    EXPECT_EQ(inputx_state()->gas_value, 56);
    // On the screen: the four ports from the aim.
    g_usable = g_inside = true;
    g_mx = 5, g_px = 0.25f, g_py = 0.75f;
    mb_input_frame();
    ASSERT_EQ(mb_inputs.gun_off, 0);
    const int64_t X = mb_inputs.gun_x, Y = mb_inputs.gun_y;
    // The aim of 0 to 1023 is stretched to 0 to 65279, and adding 256 makes that 256 to 65535. Y
    // is flipped first, so the top of the picture gives the largest value.
    const int64_t g = X * 65279 / 1023, h = (1023 - Y) * 65279 / 1023;
    // Port 0 is port 2 negated in 16 bits. At X = 1023 port 2 reads 65535 and port 0 reads 1.
    EXPECT_EQ(mb_inputs.analog[0], (uint16_t)((-g - 256) & 0xFFFF));
    EXPECT_EQ(mb_inputs.analog[1], (uint16_t)(h + 256));
    EXPECT_EQ(mb_inputs.analog[2], (uint16_t)(g + 256));
    EXPECT_EQ(mb_inputs.analog[3], (uint16_t)(h + 256));
    // W selects up on the rod.
    g_keys[SDL_SCANCODE_W] = 1;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.switches, 0x0040);
}

TEST_F(MipsControls, F2TogglesTheTestSwitchOncePerPress) {
    load(MB_CONTROLS_GUN);
    testing::internal::CaptureStdout();
    g_keys[SDL_SCANCODE_F2] = 1;
    // The toggle happens on the press itself, so five held frames print one line.
    for (int i = 0; i < 5; i++) mb_input_frame();  // held: no repeat
    EXPECT_EQ(mb_inputs.switches & 0x0008, 0x0008);
    g_keys[SDL_SCANCODE_F2] = 0;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.switches & 0x0008, 0x0008) << "the switch stays on";
    g_keys[SDL_SCANCODE_F2] = 1;
    // The second frame of this press must not toggle again, or the switch would end up on.
    mb_input_frame();
    mb_input_frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INPUT] test switch ON\n[INPUT] test switch OFF\n");
    EXPECT_EQ(mb_inputs.switches & 0x0008, 0);
    // The page's service row: the service bit for 12 frames.
    g_keys[SDL_SCANCODE_F2] = 0;
    mb_controls_item_adjust(1, 0);
    int frames = 0;
    // Twenty frames are more than the pulse lasts, so the count also shows that it ends.
    for (int i = 0; i < 20; i++) {
        mb_input_frame();
        frames += (mb_inputs.switches & 0x0004) != 0;
    }
    EXPECT_EQ(frames, 12);
}

TEST_F(MipsControls, MenuReleaseSwallowsHeldButtons) {
    load(MB_CONTROLS_GUN);
    g_keys[SDL_SCANCODE_SPACE] = 1;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.switches, 0x0010);
    // Space is still down here. The switches clear at once, held is raised until the next frame,
    // and the key stays ignored until it has been seen released.
    mb_input_menu_release();
    EXPECT_EQ(mb_inputs.switches, 0);
    EXPECT_EQ(mb_inputs.held, 1);
    mb_input_frame();
    EXPECT_EQ(mb_inputs.held, 0);
    EXPECT_EQ(mb_inputs.switches, 0) << "held through the menu: counts after a release";
    g_keys[SDL_SCANCODE_SPACE] = 0;
    mb_input_frame();
    g_keys[SDL_SCANCODE_SPACE] = 1;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.switches, 0x0010);
}

// A pedal resting at the end it moves toward has no travel: it reads 0.
TEST_F(MipsControls, PedalsLearnTheirRestAndOneAtItsEndReadsZero) {
    SDL_Joystick* js = device(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4);
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), guid, sizeof guid);
    // The axis is moved and updated before load(), so the first value the controls can see is the
    // rest position.
    SDL_JoystickSetVirtualAxis(js, 0, 32767);
    SDL_JoystickUpdate();
    // The line names the axis and the direction of travel; the GUID ties the binding to this one
    // device.
    load(MB_CONTROLS_REEL, std::string("joy_gas = 0 positive\njoy_gas_guid = ") + guid + "\n");
    for (int i = 0; i < 3; i++) {
        mb_input_frame();
        EXPECT_EQ(inputx_state()->gas_value, 0) << i;
    }
    // The same pedal learning from a rest at -32768: full travel is port 0's maximum.
    inputx_shutdown();
    SDL_JoystickSetVirtualAxis(js, 0, -32768);
    SDL_JoystickUpdate();
    load(MB_CONTROLS_REEL, std::string("joy_gas = 0 positive\njoy_gas_guid = ") + guid + "\n");
    mb_input_frame();
    EXPECT_EQ(inputx_state()->gas_value, 0);
    SDL_JoystickSetVirtualAxis(js, 0, 32767);
    mb_input_frame();
    // The travel now runs from -32768 to 32767, and its far end gives the full 64.
    EXPECT_EQ(inputx_state()->gas_value, 64);
    // An axis number the device cannot have binds nothing.
    inputx_shutdown();
    load(MB_CONTROLS_REEL, "joy_gas = 99 positive\njoy_steer = 16\n");
    // An axis of -1 means unbound.
    EXPECT_EQ(inputx_state()->gas.axis, -1);
    EXPECT_EQ(inputx_state()->steer.axis, -1);
}

TEST_F(MipsControls, CaptureOnAVirtualJoystickSavesTheButtonAndItsDevice) {
    SDL_Joystick* js = device(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8);
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), guid, sizeof guid);
    load(MB_CONTROLS_GUN);
    // Drops the events from attaching the device, so the capture sees just the button press below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const int row = row_named("Gun trigger");
    ui_init_headless(1.0f);  // the menu routes events to the capture
    uix_set_open(true);
    // On a binding row direction 0 starts a capture, which stays modal until an input or Escape
    // ends it.
    mb_controls_item_adjust(row, 0);
    EXPECT_EQ(row_value(row), "press key or button...");
    EXPECT_TRUE(uix_modal_active());
    SDL_JoystickSetVirtualButton(js, 5, 1);
    SDL_JoystickUpdate();
    SDL_Event e;
    bool ended = false;
    // The whole queue is drained. The capture has ended once an event was consumed and no modal
    // remains.
    while (SDL_PollEvent(&e))
        if (uix_handle_event(&e) && !uix_modal_active()) ended = true;
    EXPECT_TRUE(ended);
    const std::string f = file();
    EXPECT_NE(f.find("joy_button_trigger = 5\n"), std::string::npos) << f;
    EXPECT_NE(f.find(std::string("joy_button_trigger_guid = ") + guid + "\n"), std::string::npos) << f;
    EXPECT_EQ(row_value(row), "Space / button 5");
    uix_set_open(false);
    mb_input_frame();
    // Button 5 is still down, so the new binding already works as the trigger.
    EXPECT_EQ(mb_inputs.switches, 0x0010);
    // Read again from the file; a button the device does not have reads released.
    inputx_shutdown();
    // No update is needed here, because the frame below does one before reading the buttons.
    SDL_JoystickSetVirtualButton(js, 5, 0);
    mb_controls_load(MB_CONTROLS_GUN);
    EXPECT_EQ(inputx_state()->joy_button[1], 5);
    // The device has 8 buttons, so number 40 must read as released and not as some other button.
    inputx_state()->joy_button[1] = 40;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.switches, 0);
    // Escape ends a capture unchanged.
    mb_controls_item_adjust(row_named("Foot pedal"), 0);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // The event goes straight to the capture because the menu is closed. It is consumed, and the
    // pedal keeps its default key Z.
    EXPECT_TRUE(mb_controls_capture_event(&k));
    EXPECT_EQ(inputx_state()->key[2], SDL_SCANCODE_Z);
    ui_shutdown();
}

TEST_F(MipsControls, GunFlashAndMouseSpeedSteps) {
    load(MB_CONTROLS_GUN, "gun_flash = 0\n");
    EXPECT_EQ(mb_gun_flash_get(), 0);
    inputx_shutdown();
    // The percentage wins over the on/off setting even though gun_flash comes later in the file.
    load(MB_CONTROLS_GUN, "gun_flash_pct = 60\ngun_flash = 0\n");
    EXPECT_EQ(mb_gun_flash_get(), 60);
    // Positive steps go down through the levels. 60 is not a level itself, so the next one below
    // it, 50, is taken.
    mb_gun_flash_cycle(1);
    EXPECT_EQ(mb_gun_flash_get(), 50);
    mb_gun_flash_cycle(-1);
    EXPECT_EQ(mb_gun_flash_get(), 75);
    mb_gun_flash_cycle(-1);
    EXPECT_EQ(mb_gun_flash_get(), 100);
    EXPECT_EQ(row_value(2), "100% (as the arcade)");
    mb_gun_flash_cycle(-1);
    EXPECT_EQ(mb_gun_flash_get(), 0) << "wraps";
    EXPECT_EQ(row_value(2), "OFF (no white flash)");
    // Direction 0 follows the downward order too: from 0 it wraps to 100, then goes to 75.
    mb_controls_item_adjust(2, 0);
    EXPECT_EQ(mb_gun_flash_get(), 100);
    mb_controls_item_adjust(2, 0);
    EXPECT_EQ(row_value(2), "75%");
    EXPECT_NE(file().find("gun_flash_pct = 75\n"), std::string::npos);

    // The steps start from the default of 100 and wrap back to it, so stepping left from there
    // lands on 300.
    const int kSpeeds[] = {125, 150, 200, 300, 100};
    for (int s : kSpeeds) {
        mb_mouse_speed_cycle(1);
        EXPECT_EQ(inputx_gun()->mouse_speed, s);
    }
    EXPECT_STREQ(ui_osd_text(), "Mouse speed: Direct");
    mb_controls_item_adjust(5, -1);
    EXPECT_EQ(row_value(5), "300% (crosshair moves 300% as far)");
    EXPECT_STREQ(ui_osd_text(), "Mouse speed: 300%");
    EXPECT_EQ(ui_osd_frames(), 120);
    EXPECT_NE(file().find("mouse_speed = 300\n"), std::string::npos);
}

TEST_F(MipsControls, ARawGunAimsAndTriggersThroughItsSeam) {
    inputx_set_source(nullptr);  // SDL's, which the board gives its raw guns
    mb_input_set_raw_guns(&kGuns);
    // Must be set before load(), which picks the device. The setting is saved as the device's id
    // and not as the number 2.
    setenv("TM_GUN_DEVICE", "2", 1);
    testing::internal::CaptureStdout();
    load(MB_CONTROLS_GUN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INPUT] gun device: Mouse VID_0B9A PID_016A (fake:VID_0B9A&PID_016A:2)\n");
    EXPECT_NE(file().find("gun_device = fake:VID_0B9A&PID_016A:2\n"), std::string::npos) << file();
    // One pending event makes the gun count as having moved, so its position becomes the aim.
    g_guns.pending = 1;
    g_guns.buttons = SDL_BUTTON_LMASK;
    mb_input_frame();
    float x = 0, y = 0;
    ASSERT_TRUE(mb_gun_aim(&x, &y));
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_EQ(mb_inputs.gun_x, port_x(0.25f));
    EXPECT_EQ(mb_inputs.switches, 0x0010) << "the gun's own trigger";
    // The gun reports that it points away from the screen, which sets gun_off.
    g_guns.on = false;
    mb_input_frame();
    EXPECT_EQ(mb_inputs.gun_off, 1);

    const int row = row_named("Gun device");
    EXPECT_EQ(row_value(row), "2 of 2: Mouse VID_0B9A PID_016A");
    // A count that differs from the one last seen marks the device as moving.
    g_guns.events[1] = 7;
    EXPECT_EQ(row_value(row), "2 of 2: Mouse VID_0B9A PID_016A  <- moving");
    EXPECT_EQ(row_value(row_named("Gun mapping")), "whole desktop (as the system pointer)");
    testing::internal::CaptureStdout();
    mb_controls_item_adjust(row, 1);  // past the end: the system pointer
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INPUT] gun device: system pointer\n");
    EXPECT_EQ(row_value(row), "System pointer (every mouse and gun) -- 2 found, Left/Right picks one");
    EXPECT_NE(file().find("gun_device = \n"), std::string::npos) << file();
    // The choices form a ring: one step left of the system pointer is the last device, index 1.
    mb_controls_item_adjust(row, -1);
    EXPECT_EQ(g_guns.selected, 1);

    inputx_shutdown();
    // Matches no device, so select gives -1 and the system pointer is used.
    setenv("TM_GUN_DEVICE", "zzz", 1);
    testing::internal::CaptureStdout();
    load(MB_CONTROLS_GUN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INPUT] gun device \"zzz\" not found: the system pointer\n");
}

// A pad plugged in while the game runs takes a slot; unplugged, it goes and the pedals'
// learned rests are forgotten.
TEST_F(MipsControls, HotPlugOpensAndClosesPads) {
    load(MB_CONTROLS_REEL);
    EXPECT_EQ(inputx_state()->pads[0].pad, nullptr);
    // Attached directly and not through device(), because the controls themselves have to open
    // this pad.
    const int index = attach_virtual_joystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, "late pad");
    ASSERT_GE(index, 0);
    SDL_Event e;
    int added = 0;
    while (SDL_PollEvent(&e)) {
        added += e.type == SDL_CONTROLLERDEVICEADDED;
        // Passing the events on is what opens the pad, and further down what closes it.
        mb_input_device_event(&e);
    }
    EXPECT_GT(added, 0);
    ASSERT_NE(inputx_state()->pads[0].pad, nullptr);
    SDL_Joystick* js = SDL_GameControllerGetJoystick(inputx_state()->pads[0].pad);
    // The pad's right trigger reels.
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    mb_input_frame();
    EXPECT_EQ(inputx_state()->gas_value, 64);
    SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    // Set by hand, so that the check below can show the removal clearing it.
    inputx_state()->gas_learn.rest_known = true;
    SDL_JoystickDetachVirtual(index);
    while (SDL_PollEvent(&e)) mb_input_device_event(&e);
    EXPECT_EQ(inputx_state()->pads[0].pad, nullptr);
    EXPECT_FALSE(inputx_state()->gas_learn.rest_known);
}

int g_rumble_low, g_rumble_high;
// Called by SDL in place of a motor; it records the strengths, and returning 0 reports success.
int SDLCALL rumble(void*, Uint16 low, Uint16 high) {
    g_rumble_low = low, g_rumble_high = high;
    return 0;
}

TEST_F(MipsControls, RecoilRumblesTheOpenPads) {
    // Described by hand because this device needs a Rumble callback. SDL rejects a description
    // whose version is not set.
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.Rumble = rumble;
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&d), 0);
    // The callback stores 16-bit unsigned values, so -1 can only mean that it was not called.
    g_rumble_low = g_rumble_high = -1;
    mb_pads_rumble(1, 2, 10);
    EXPECT_EQ(g_rumble_low, -1) << "no pads before the controls are loaded";
    load(MB_CONTROLS_GUN);
    // load() has opened the pad that was already attached, so the same call now reaches the
    // callback with both strengths unchanged.
    mb_pads_rumble(0xC000, 0xFFFF, 90);
    EXPECT_EQ(g_rumble_low, 0xC000);
    EXPECT_EQ(g_rumble_high, 0xFFFF);
}

}  // namespace
