// The cabinet input poll on scripted frames: an injected keyboard and mouse, SDL virtual
// joysticks for wheels, pedals and pads, and a recording apply.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/game_descriptor.h"
#include "host/bindings.h"
#include "host/ffb.h"
#include "host/inputx_ffb.h"
#include "host/inputx_aim.h"
#include "host/inputx.h"
#include "host/settings_store.h"
#include "tests/host/ffb_recording.h"
#include "tests/host/virtual_joystick.h"

// The base board's settings reader is linked in; no base game runs here.
const GameDescriptor* game_desc = nullptr;

namespace {

// The arguments of one apply call. A test sets the scripted inputs, polls, and compares the frame
// that came out at the other end.
struct Frame {
    uint16_t buttons;
    int wheel, gas, brake;
};
std::vector<Frame> g_frames;
// Stands in for the game's apply function. The 7 means nothing in itself: poll() and the release
// test expect it back, which shows that the result of apply is passed through to the caller.
int record(uint16_t b, int w, int gas, int brake) {
    g_frames.push_back({b, w, gas, brake});
    return 7;
}

// Indexed by scancode. An entry stays set until the test clears it, so a key written once is held
// over the following polls.
uint8_t g_keys[SDL_NUM_SCANCODES];
uint32_t g_mouse;
const uint8_t* keys(int* n) {
    *n = SDL_NUM_SCANCODES;
    return g_keys;
}
uint32_t mouse() { return g_mouse; }
bool relative() { return false; }
// No event loop runs here, so the device state is refreshed by hand: a value set on a virtual
// joystick becomes readable only after SDL_JoystickUpdate.
void update() {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
}
int g_mx, g_my;
float g_px, g_py;
bool g_inside, g_usable, g_relative, g_focus;
void mouse_position(int* x, int* y) { *x = g_mx, *y = g_my; }
// Whether the position can be used and whether it lies inside the picture are separate answers, so
// a test can put a working mouse outside the picture.
bool mouse_in_gun(float* x, float* y, bool* inside) {
    *x = g_px, *y = g_py, *inside = g_inside;
    return g_usable;
}
bool focused() { return g_focus; }
void set_relative(bool on) { g_relative = on; }
bool relative_on() { return g_relative; }
// The entries are positional and must follow the member order of InputxSource. This source reports
// relative mode as off even after set_relative(true), which only sets g_relative.
const InputxSource kScript = {keys, mouse, relative, update, mouse_position, mouse_in_gun, focused, set_relative, nullptr};
// The same script, except that relative mode reads back what set_relative last stored. The
// trackball tests use it.
const InputxSource kScriptRelative = {keys, mouse, relative_on, update, mouse_position, mouse_in_gun, focused, set_relative,
                                      nullptr};

// jm-shaped: steer keys, pedals by key, a trigger with a pad button, coin, test.
const InputxAction kActions[] = {
    {"Coin", "coin", SDL_SCANCODE_5, 0, 1, INPUTX_BUTTON, 1u << SDL_CONTROLLER_BUTTON_BACK, 0},
    {"Trigger", "trigger", SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, 16, INPUTX_BUTTON, 1u << SDL_CONTROLLER_BUTTON_A, 1},
    {"Left", "left", SDL_SCANCODE_LEFT, 0, 0, INPUTX_STEER_LEFT, 0, 0},
    {"Right", "right", SDL_SCANCODE_RIGHT, 0, 0, INPUTX_STEER_RIGHT, 0, 0},
    {"Gas", "gas", SDL_SCANCODE_UP, 0, 0, INPUTX_GAS, 0, 0},
    {"Brake", "brake", SDL_SCANCODE_DOWN, 0, 0, INPUTX_BRAKE, 0, 0},
    {"Test", "test", SDL_SCANCODE_F2, 0, 8, INPUTX_BUTTON, 0, 0},
};
// A wheel from 256 to 768 has its centre at 512, with steer_half 256 to either side. Keys move the
// wheel by 20 a frame and the pedals by 20 of their 256.
InputxControls drive_controls() {
    InputxControls c{};
    c.actions = kActions;
    // Must match the number of rows in kActions. Tests also address rows by position: index 1 is
    // Trigger.
    c.count = 7;
    c.steer_min = 256, c.steer_max = 768, c.steer_half = 256, c.steer_speed = 20;
    c.gas_max = 256, c.brake_max = 256, c.pedal_step = 20;
    c.apply = record;
    c.test_bit = 8, c.service_bit = 4;
    return c;
}

// Brings SDL up fresh for each test. The order in a test body is settings(), then device() where
// one is needed, then inputx_load(), and poll() after that. Tests adjust their own copy of the
// controls in c before loading it.
struct Inputx : ::testing::Test {
    std::string path;
    InputxControls c = drive_controls();
    std::vector<int> attached;
    void SetUp() override {
        // Lets SDL accept joystick input when no window has the keyboard focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        char tmpl[] = "/tmp/inputx_XXXXXX";
        // mkstemp creates the file and so reserves a unique name. The descriptor is not needed,
        // because settings() opens the file again by its path.
        int fd = mkstemp(tmpl);
        close(fd);
        path = tmpl;
        // The scripted state is global and outlives the fixture, so a key or mouse button left
        // down by one test would otherwise be held in the next.
        memset(g_keys, 0, sizeof g_keys);
        g_mouse = 0;
        g_mx = g_my = 0;
        g_px = g_py = 0;
        g_inside = g_usable = g_relative = g_focus = false;
        g_frames.clear();
        inputx_set_source(&kScript);
    }
    // Replaces the whole file, so nothing from an earlier call remains, and loads it at once. An
    // empty text sets nothing.
    void settings(const char* text) {
        FILE* f = fopen(path.c_str(), "w");
        fputs(text, f);
        fclose(f);
        cfgx_load(path.c_str());
    }
    // The index is SDL's device index, which SDL_JoystickOpen takes. The caller closes the
    // returned handle. Attach before inputx_load(), as the tests then expect the device in the
    // loaded state.
    SDL_Joystick* device(SDL_JoystickType type, int axes, int buttons) {
        int index = attach_virtual_joystick(type, axes, buttons, "virtual");
        EXPECT_GE(index, 0) << SDL_GetError();
        attached.push_back(index);
        return SDL_JoystickOpen(index);
    }
    void TearDown() override {
        // The poll lets go of its devices while they still exist; the virtual joysticks are
        // detached next, and SDL itself ends last.
        inputx_shutdown();
        inputx_set_source(nullptr);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
        SDL_Quit();
        unlink(path.c_str());
    }
    // The reference points into g_frames and is good only until the next poll, whose push_back may
    // move the vector. Read the fields at once or copy the frame.
    const Frame& poll() {
        EXPECT_EQ(inputx_poll(), 7);
        return g_frames.back();
    }
};

TEST_F(Inputx, KeysSteerPedalsAndTheTestSwitch) {
    settings("");
    inputx_load(&c);
    EXPECT_EQ(poll().wheel, 512);
    g_keys[SDL_SCANCODE_RIGHT] = 1;
    // One step of steer_speed a frame while the key is held: 512 + 20 = 532, then 552.
    EXPECT_EQ(poll().wheel, 532);
    EXPECT_EQ(poll().wheel, 552);
    g_keys[SDL_SCANCODE_LEFT] = 1;  // both: direction 0, back to the centre at the key speed
    EXPECT_EQ(poll().wheel, 532);
    g_keys[SDL_SCANCODE_LEFT] = g_keys[SDL_SCANCODE_RIGHT] = 0;
    g_keys[SDL_SCANCODE_UP] = 1;
    // A pedal key ramps by pedal_step and falls back at the same rate: 0, 20, 40, and 20 again on
    // the first frame after release.
    EXPECT_EQ(poll().gas, 20);
    EXPECT_EQ(poll().gas, 40);
    g_keys[SDL_SCANCODE_UP] = 0;
    EXPECT_EQ(poll().gas, 20);

    g_keys[SDL_SCANCODE_F2] = 1;
    testing::internal::CaptureStdout();
    // The switch toggles on the press. Five held frames count as one press, the release leaves bit
    // 8 on, and the second press clears it, so the log has exactly one line for each change.
    for (int i = 0; i < 5; i++) EXPECT_EQ(poll().buttons, 8) << "the switch bit, not the key";
    g_keys[SDL_SCANCODE_F2] = 0;
    EXPECT_EQ(poll().buttons, 8);
    g_keys[SDL_SCANCODE_F2] = 1;
    EXPECT_EQ(poll().buttons, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INPUT] test switch ON\n[INPUT] test switch OFF\n");
    g_keys[SDL_SCANCODE_F2] = 0;

    inputx_pulse_service();
    int service = 0;
    // One pulse request holds bit 4 for 12 frames and then ends by itself; 20 polls are enough to
    // see it stop.
    for (int i = 0; i < 20; i++) service += (poll().buttons & 4) != 0;
    EXPECT_EQ(service, 12);
}

TEST_F(Inputx, NoPedalsKeepGasAndBrakeAtZero) {
    settings("");
    // The limits are set before loading, so both pedal keys are held against a maximum and a step
    // of 0.
    c.gas_max = c.brake_max = 0;
    c.pedal_step = 0;
    inputx_load(&c);
    g_keys[SDL_SCANCODE_UP] = g_keys[SDL_SCANCODE_DOWN] = 1;
    for (int i = 0; i < 3; i++) {
        const Frame& f = poll();
        EXPECT_EQ(f.gas, 0);
        EXPECT_EQ(f.brake, 0);
    }
}

TEST_F(Inputx, ButtonHeldThroughTheMenuNeedsANewPress) {
    settings("");
    inputx_load(&c);
    g_keys[SDL_SCANCODE_SPACE] = 1;
    EXPECT_EQ(poll().buttons, 16);
    // Release sends a neutral frame through apply, with no buttons and the wheel at the centre
    // 512, although Space is still down.
    EXPECT_EQ(inputx_release(), 7);
    EXPECT_EQ(g_frames.back().buttons, 0);
    EXPECT_EQ(g_frames.back().wheel, 512);
    EXPECT_EQ(poll().buttons, 0) << "still held from before the menu";
    EXPECT_EQ(poll().buttons, 0);
    // Letting go ends the block on the held button but presses nothing itself, so this frame still
    // reads 0.
    g_keys[SDL_SCANCODE_SPACE] = 0;
    EXPECT_EQ(poll().buttons, 0);
    g_mouse = 1;  // the mouse button of the same action, a new press
    c.has_light_gun = true;
    EXPECT_EQ(poll().buttons, 16);
}

TEST_F(Inputx, RawWheelEndsAndDeadBand) {
    settings("");  // no joy_steer: axis 0 of the first raw joystick
    SDL_Joystick* wheel = device(SDL_JOYSTICK_TYPE_WHEEL, 3, 4);
    inputx_load(&c);
    ASSERT_NE(inputx_state()->joys[0].joystick, nullptr);
    // The ends of the axis give the ends of the wheel range, and 31 either way stays at the
    // centre. 16400 is about half of full travel, so it adds half of steer_half: 512 + 128 = 640.
    struct Case {
        int16_t axis;
        int wheel;
    } cases[] = {{-32768, 256}, {32767, 768}, {31, 512}, {-31, 512}, {16400, 512 + 128}};
    for (const Case& k : cases) {
        SDL_JoystickSetVirtualAxis(wheel, 0, k.axis);
        poll();  // the wheel value is set from the axis each frame
        EXPECT_EQ(poll().wheel, k.wheel) << k.axis;
    }
    SDL_JoystickClose(wheel);
}

TEST_F(Inputx, PedalLearnsItsRestAndDirection) {
    settings("joy_steer = -1\njoy_gas = 1\n");
    SDL_Joystick* js = device(SDL_JOYSTICK_TYPE_WHEEL, 3, 4);
    inputx_load(&c);
    InputxState* s = inputx_state();
    // Starts at a value the pedal does not give at rest, so the 0 below must have been written by
    // the read.
    int v = -1;
    SDL_JoystickSetVirtualAxis(js, 1, 20000);
    // inputx_read_pedal is called directly rather than through poll(), so the new axis value has
    // to be brought in by hand.
    SDL_JoystickUpdate();
    EXPECT_TRUE(inputx_read_pedal(&s->gas, &s->gas_learn, &v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(s->gas_learn.direction, -1) << "resting at the top";
    // The travel runs from the rest at 20000 down to -32768, which is 52768. This is 1000 away
    // from rest, and 2% is about 1055, so the pedal still reads 0.
    SDL_JoystickSetVirtualAxis(js, 1, 19000);  // under 2% of 52768
    SDL_JoystickUpdate();
    EXPECT_TRUE(inputx_read_pedal(&s->gas, &s->gas_learn, &v));
    EXPECT_EQ(v, 0);
    SDL_JoystickSetVirtualAxis(js, 1, -32768);
    SDL_JoystickUpdate();
    inputx_read_pedal(&s->gas, &s->gas_learn, &v);
    EXPECT_EQ(v, 32767);
    // Full pedal, 32767, becomes gas_max in the applied frame.
    EXPECT_EQ(poll().gas, 256);

    // Direction +1 resting at the very end it travels to: a range of 0 reads 0.
    InputxAxisBinding b = s->gas;
    // Already learned, at rest 32767 and moving up, so the travel is 32767 - 32767 = 0. v still
    // holds 32767 from the read above, so the 0 has to come from this one.
    InputxPedalLearn learn{true, 32767, 1};
    SDL_JoystickSetVirtualAxis(js, 1, 32767);
    SDL_JoystickUpdate();
    EXPECT_TRUE(inputx_read_pedal(&b, &learn, &v));
    EXPECT_EQ(v, 0);
    SDL_JoystickClose(js);
}

TEST_F(Inputx, PadStickSteersPastItsDeadZoneAndReturnsAt80) {
    settings("");
    SDL_Joystick* js = device(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15);
    inputx_load(&c);
    ASSERT_NE(inputx_state()->pads[0].pad, nullptr) << "a virtual controller is a game controller";
    // Inside the dead zone: the wheel stays at the centre and the stick does not take over the
    // steering.
    SDL_JoystickSetVirtualAxis(js, 0, 4000);
    EXPECT_EQ(poll().wheel, 512);
    EXPECT_FALSE(inputx_state()->analog_steering);
    SDL_JoystickSetVirtualAxis(js, 0, 32767);
    // The stick moves the wheel by 80 a frame: 592, 672, 752, and then 768, where steer_max stops
    // the last step short.
    EXPECT_EQ(poll().wheel, 592);
    for (int i = 0; i < 3; i++) poll();
    EXPECT_EQ(g_frames.back().wheel, 768);
    SDL_JoystickSetVirtualAxis(js, 0, 0);
    EXPECT_EQ(poll().wheel, 688);
    EXPECT_EQ(poll().wheel, 608);
    EXPECT_EQ(poll().wheel, 528);
    // A full step would give 448, so the way back stops at the centre instead of crossing it. The
    // stick has then handed the steering back.
    EXPECT_EQ(poll().wheel, 512);
    EXPECT_FALSE(inputx_state()->analog_steering);
    // The pad's A presses the trigger action.
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(poll().buttons, 16);
    SDL_JoystickClose(js);
}

TEST_F(Inputx, FakeSticksAttachAndLog) {
    settings("");
    // Static because c keeps a pointer to it, and the fixture's TearDown runs after this body has
    // returned.
    static const int16_t masks[12] = {0, 0, 0, 0, 0, 0, 0, 0, 16, 32, 0, 0};
    c.ts_actions = twin_stick_actions;
    c.ts_count = 12;
    c.ts_masks = masks;
    // Set only around inputx_load() and removed straight afterwards, so later tests in this
    // process do not get fake sticks.
    setenv("KVRA_FAKESTICKS", "5", 1);
    testing::internal::CaptureStdout();
    inputx_load(&c);
    std::string log = testing::internal::GetCapturedStdout();
    unsetenv("KVRA_FAKESTICKS");
    EXPECT_NE(log.find("[INPUT] KVRA_FAKESTICKS: stick 1 attached "), std::string::npos) << log;
    EXPECT_NE(log.find("[INPUT] KVRA_FAKESTICKS: stick 2 attached "), std::string::npos) << log;
    EXPECT_EQ(inputx_state()->fake_k, 5);
    for (int i = 0; i < 5; i++) poll();  // m wraps below K: both sticks full back
    for (int i = 0; i < 10; i++) poll();
    EXPECT_GE(SDL_NumJoysticks(), 2);
}

// Does without the fixture, so it starts and ends SDL itself and installs no scripted source.
TEST(InputxSave, KeySavedByName) {
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    char tmpl[] = "/tmp/inputx_XXXXXX";
    close(mkstemp(tmpl));
    cfgx_load(tmpl);
    InputxControls c = drive_controls();
    inputx_load(&c);
    testing::internal::CaptureStdout();
    // Row 1 is Trigger. The log uses its label, while the setting is named after its second
    // column, as key_trigger, and holds SDL's name for the key.
    inputx_save_key(1, SDL_SCANCODE_K);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INPUT] Trigger = K (saved)\n");
    FILE* f = fopen(tmpl, "r");
    char buf[256] = {0};
    fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_NE(std::string(buf).find("key_trigger = K"), std::string::npos) << buf;
    inputx_load(&c);
    // Loading again must bring back the saved K in place of the row's default, Space.
    EXPECT_EQ(inputx_state()->key[1], SDL_SCANCODE_K);
    inputx_shutdown();
    SDL_Quit();
    unlink(tmpl);
}

// ---- Force feedback on a recording haptic back end ----

int g_effect = 0;
// The recording back end with one function replaced: creating an effect also logs its level in
// g_levels. The ids come from a rising counter that starts at 1, so 0 is not handed out.
const FfbBackend kRecording = [] {
    FfbBackend b = ffb_recording_backend();
    b.new_effect = [](void*, const FfbEffectParams* p) {
        g_levels.push_back(p->level);
        return ++g_effect;
    };
    return b;
}();

// Adds a virtual wheel and the recording back end to the fixture. The back end is installed before
// start() selects a device, and TearDown closes force feedback while that back end is still in
// place, before SDL ends.
struct InputxFfb : Inputx {
    SDL_Joystick* wheel = nullptr;
    void SetUp() override {
        Inputx::SetUp();
        ffb_set_backend(&kRecording);
        g_levels.clear();
        c.has_kick = true;
        c.has_ffb_wheel = true;
        // Four word writes make a full list, and 512 is the value that counts as full force before
        // the centering percentage is applied.
        c.ffb_watch_address = 0xE00148, c.ffb_watch_writes = 4, c.ffb_watch_mask = 5, c.ffb_watch_scale = 512;
    }
    void start(const char* text) {
        settings(text);
        wheel = device(SDL_JOYSTICK_TYPE_WHEEL, 3, 4);
        inputx_load(&c);
        inputx_ffb_load(&c);
        ASSERT_TRUE(inputx_ffb_select());
        // Drops whatever selecting the device sent, so a test sees only the levels it causes
        // itself.
        g_levels.clear();
    }
    void TearDown() override {
        ffb_close();
        ffb_set_backend(nullptr);
        if (wheel) SDL_JoystickClose(wheel);
        Inputx::TearDown();
    }
};

TEST_F(InputxFfb, KickPlaysFivePulsesThenReleases) {
    start("");
    inputx_kick();
    // Eight ticks are more than the kick needs: five pulses of alternating sign and a closing 0
    // are logged, and the ticks left over add nothing.
    for (int i = 0; i < 8; i++) inputx_kick_tick();
    EXPECT_EQ(g_levels, (std::vector<int>{29490, -29490, 29490, -29490, 29490, 0}));
    // The menu cuts a running kick with force 0.
    g_levels.clear();
    inputx_kick();
    inputx_kick_tick();
    inputx_ffb_release();
    EXPECT_EQ(g_levels, (std::vector<int>{29490, 0}));
    EXPECT_EQ(inputx_ffb_state()->kick, 0);
}

TEST_F(InputxFfb, StrengthZeroTurnsTheKickOff) {
    start("ffb_strength = 0\n");
    inputx_kick();
    EXPECT_EQ(inputx_ffb_state()->kick, 0);
    for (int i = 0; i < 8; i++) inputx_kick_tick();
    // Not even a closing 0 is sent, because the kick never started.
    EXPECT_TRUE(g_levels.empty());
}

TEST_F(InputxFfb, WatchSplitsCenteringAndRoadAndFallsBackToThePort) {
    start("ffb_centering = 200\nffb_road = 0\n");
    InputxFfbState* s = inputx_ffb_state();
    // With an incomplete list, d is the latest write, 70, and r is 0. The fourth write, -10,
    // completes it: d = first + (third - second) = 100 + 30 = 130, and r = fourth - d = -140.
    const int16_t three[] = {100, 40, 70};
    for (int16_t v : three) inputx_ffb_watch((uint16_t)v, 2, 10);
    EXPECT_EQ(s->d, 70);
    EXPECT_EQ(s->r, 0);
    inputx_ffb_watch(0xFFF6, 2, 10);  // -10: the fourth write
    EXPECT_EQ(s->d, 100 + (70 - 40));
    EXPECT_EQ(s->r, -10 - 130);
    inputx_ffb_watch(0x1234, 1, 10);  // byte writes do not count
    EXPECT_EQ(s->count, 4);

    // D at twice the scale with centering 200: limited to +1.
    inputx_ffb_watch(1024, 2, 20);
    // 1024 / 512 = 2, doubled by centering 200 to 4 and limited to 1. The write came in frame 20
    // and still counts for this call in frame 21, but no longer for the one in frame 22.
    inputx_motor_from_port(0, 21);
    EXPECT_DOUBLE_EQ(s->force, 1.0);
    EXPECT_EQ(g_levels.back(), 32767);
    // A frame without a watch write: back to the motor port's level.
    inputx_motor_from_port(0x80 | 0x02, 22);
    EXPECT_DOUBLE_EQ(s->force, ffb_level_from_outputs(0x82) / 63.0);
    // More than 8 writes in a frame start a new list with the ninth.
    for (int i = 0; i < 9; i++) inputx_ffb_watch((uint32_t)i, 2, 30);
    // Values 0 to 7 fill the list. The ninth write, 8, lands in slot 0 and the count starts again
    // at 1.
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->values[0], 8);
}

// ---- Light gun and trackball ----

void no_hooks_gun_step(uint32_t mouse) { inputx_gun_step(mouse); }
std::vector<std::pair<int, int>> g_counts;
void count(int dx, int dy) { g_counts.push_back({dx, dy}); }
// Fits the trackball step to the hook's signature. The mouse mask is ignored, and the resulting
// counts go to count().
void tb_step(uint32_t) { inputx_trackball_step(count); }

// The poll reaches the aim code through hooks.aim_step. The hooks object belongs to the fixture,
// so TearDown unregisters it before the fixture is destroyed.
struct InputxGun : Inputx {
    SDL_Joystick* pad = nullptr;
    InputxHooks hooks{};
    void SetUp() override {
        Inputx::SetUp();
        c.has_light_gun = true;
        hooks.aim_step = no_hooks_gun_step;
        inputx_set_hooks(&hooks);
    }
    void start(const char* text, bool with_pad) {
        settings(text);
        if (with_pad) pad = device(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15);
        inputx_load(&c);
        inputx_aim_load(&c);
    }
    void TearDown() override {
        if (pad) SDL_JoystickClose(pad);
        inputx_set_hooks(nullptr);
        Inputx::TearDown();
    }
    // Polls until the coordinate reaches the target and returns how many frames that took,
    // counting from 1. It gives up with -1 after 200, so an aim that does not move fails the test
    // instead of hanging it.
    int frames_to(float InputxGunState::*coord, float target) {
        for (int i = 1; i <= 200; i++) {
            poll();
            if (inputx_gun()->*coord >= target) return i;
        }
        return -1;
    }
};

TEST_F(InputxGun, FullStickCrossesThePictureIn56And42Frames) {
    start("", true);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    // At 0.018 a frame, the step an arrow key makes in the next test, a width of 1.0 takes 55.6
    // frames, so the edge is reached on the 56th.
    EXPECT_EQ(frames_to(&InputxGunState::aim_x, 1.0f), 56);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    EXPECT_EQ(frames_to(&InputxGunState::aim_y, 1.0f), 42);
    // The far corner in port units: 626 + 68 = 694 across and 241 + 43 = 284 down.
    EXPECT_EQ(inputx_gun()->x, 694);
    EXPECT_EQ(inputx_gun()->y, 284);
    EXPECT_EQ(inputx_gun()->offscreen, 0);
}

TEST_F(InputxGun, MouseAndStickHandOverAndOffScreen) {
    start("", false);
    poll();
    EXPECT_EQ(inputx_gun()->source, 0);
    EXPECT_EQ(inputx_gun()->offscreen, 1) << "off-screen until something aims";
    g_usable = g_inside = true;
    g_mx = 100, g_px = 0.5f, g_py = 0.25f;
    poll();
    EXPECT_EQ(inputx_gun()->source, 1);
    // The fraction is cut off: 626 * 0.5 + 68 = 381, and 241 * 0.25 + 43 = 103.25 gives 103.
    EXPECT_EQ(inputx_gun()->x, (uint16_t)(626 * 0.5f + 68));
    EXPECT_EQ(inputx_gun()->y, (uint16_t)(241 * 0.25f + 43));
    float ax, ay;
    EXPECT_TRUE(inputx_gun_aim(&ax, &ay));
    EXPECT_FLOAT_EQ(ax, 0.5f);
    // An arrow key continues from the mouse position.
    g_keys[SDL_SCANCODE_RIGHT] = 1;
    poll();
    EXPECT_EQ(inputx_gun()->source, 2);
    EXPECT_NEAR(inputx_gun()->aim_x, 0.518f, 1e-5);
    g_keys[SDL_SCANCODE_RIGHT] = 0;
    poll();
    EXPECT_NEAR(inputx_gun()->aim_x, 0.518f, 1e-5) << "keys released: the aim stays";
    // Moving the mouse hands the aim back at once.
    g_mx = 120, g_px = 0.1f;
    poll();
    EXPECT_EQ(inputx_gun()->source, 1);
    EXPECT_FLOAT_EQ(inputx_gun()->aim_x, 0.1f);
    const uint16_t x = inputx_gun()->x, y = inputx_gun()->y;

    // Three separate ways to point off the screen: the pointer outside the picture, the mouse's X1
    // button, and the R key. Each pass undoes its own input, so no case leans on the one before;
    // key 0 means no key.
    struct Case {
        bool inside;
        uint32_t buttons;
        int key;
    } off[] = {{false, 0, 0}, {true, SDL_BUTTON_X1MASK, 0}, {true, 0, SDL_SCANCODE_R}};
    for (const Case& k : off) {
        g_inside = k.inside;
        g_mouse = k.buttons;
        if (k.key) g_keys[k.key] = 1;
        poll();
        EXPECT_EQ(inputx_gun()->offscreen, 1);
        EXPECT_EQ(inputx_gun()->x, x) << "X kept";
        EXPECT_EQ(inputx_gun()->y, y) << "Y kept";
        EXPECT_FALSE(inputx_gun_aim(&ax, &ay));
        g_inside = true, g_mouse = 0;
        if (k.key) g_keys[k.key] = 0;
    }
    poll();
    EXPECT_EQ(inputx_gun()->offscreen, 0);
}

TEST(InputxAim, DeadZones) {
    // 12 gives 4000, although 12% of 32767 would be 3932. The neighbours follow the plain
    // percentage, cut down: 11% is 3604 and 13% is 4259.
    EXPECT_EQ(inputx_aim_deadzone(12), 4000);
    EXPECT_EQ(inputx_aim_deadzone(11), 3604);
    EXPECT_EQ(inputx_aim_deadzone(13), 4259);
    EXPECT_EQ(inputx_aim_deadzone(0), 0);
}

// Reuses the gun fixture for its pad and hooks, then swaps the controls, the step and the source.
// The base SetUp must run first, because it installs the gun versions of all three.
struct InputxTrackball : InputxGun {
    void SetUp() override {
        InputxGun::SetUp();
        c.has_light_gun = false;
        c.has_trackball = true;
        hooks.aim_step = tb_step;
        inputx_set_hooks(&hooks);
        inputx_set_source(&kScriptRelative);
        g_counts.clear();
    }
};

TEST_F(InputxTrackball, SmallMotionCarriesAndTriggersCancel) {
    start("tb_sens = 25\n", true);
    g_focus = true;
    poll();
    EXPECT_TRUE(g_relative) << "taken with keyboard focus";
    // 1 count of motion at 25% sensitivity is half a count a frame: nothing is lost.
    for (int i = 0; i < 6; i++) {
        inputx_trackball_motion(1, 0);
        poll();
    }
    int sum = 0;
    for (auto& k : g_counts) sum += k.first;
    // Six frames of 0.5 add up to 3. They arrive as three calls, because a frame that has only a
    // fraction so far keeps it and reports nothing.
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(g_counts.size(), 3u);
    // Both triggers fully pressed cancel on the forward value.
    g_counts.clear();
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    for (int i = 0; i < 3; i++) poll();
    EXPECT_TRUE(g_counts.empty());
    // The low end of the raw axis is a released trigger; 0 would be half pressed.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    poll();
    EXPECT_TRUE(g_counts.size() == 1 && g_counts[0].second > 0) << "right trigger alone drives forward";
}

}  // namespace
