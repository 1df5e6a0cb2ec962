// Controllers, learning and capture on SDL virtual joysticks and gamepads, and the
// per-frame cabinet input model.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/board_io.h"
#include "core/m68k_memory.h"
#include "host/host.h"
#include "host/bindings.h"
#include "host/controllers.h"
#include "host/ffb.h"
#include "host/settings_file.h"
#include "tests/host/ffb_recording.h"
#include "tests/settings/settings_fixture.h"

namespace {

// GoogleTest runs SetUp once before the first test and TearDown once after the last, so the tests
// share a single SDL session. Anything a test attaches or queues in SDL would carry over into the
// next one, which is why the Devices fixture below cleans up after each test.
class SdlEnv : public testing::Environment {
public:
    void SetUp() override {
        // The drivers and the hint must be set before SDL_Init, which reads them as it starts the
        // subsystems. The dummy drivers need neither a display nor a sound device.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // The game controller subsystem brings up the joystick and event subsystems with it. A
        // fatal failure here keeps GoogleTest from running the tests at all.
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};
// Registration happens while globals are initialised. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may free it.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new SdlEnv);

struct Virtual {
    SDL_JoystickID id = -1;
    SDL_Joystick* js = nullptr;  // as opened by the code under test
};

// Attaches a virtual device; returns its instance id.
SDL_JoystickID attach(SDL_JoystickType type, const char* name, int axes, int buttons, int hats) {
    // Zeroing leaves the callbacks null and the button and axis masks empty, so SDL has only the
    // type and the counts to work from.
    SDL_VirtualJoystickDesc d{};
    // SDL refuses the descriptor when this version does not match its own.
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = (Uint16)type;
    d.naxes = (Uint16)axes;
    d.nbuttons = (Uint16)buttons;
    d.nhats = (Uint16)hats;
    d.name = name;
    // Attaching yields a device index, which shifts when other devices come or go. The instance id
    // stays the same for as long as the device is attached, so the tests keep that. A failed
    // attach returns -1, which add() reports.
    int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return -1;
    return SDL_JoystickGetDeviceInstanceID(index);
}

// The counts matter to the tests: 3 axes and 8 buttons give the shape "A3B8" that learning writes
// to the settings file, and the one hat serves the capture test.
SDL_JoystickID attach_wheel() { return attach(SDL_JOYSTICK_TYPE_WHEEL, "Test Wheel", 3, 8, 1); }
// With 6 axes and 15 buttons SDL maps this device in the order of its own controller enums, so the
// tests can pass SDL_CONTROLLER_AXIS_ constants to set_axis as raw axis numbers.
SDL_JoystickID attach_pad() { return attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, "Test Pad", 6, 15, 0); }

// Looks the index up afresh, as an index kept from earlier may by now belong to another device.
// Returns -1 once the device is detached, which TearDown relies on for tests that unplug a device
// themselves.
int device_index_of(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// SDL_JoystickFromInstanceID finds opened joysticks, so the code under test must have opened the
// device first. The new value reaches the state that SDL reports with the update that follows.
// Values must fit -32768..32767.
void set_axis(SDL_JoystickID id, int axis, int value) {
    SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(id), axis, (Sint16)value);
    SDL_JoystickUpdate();
}
// Like set_axis, this needs an opened device and the update to take effect. It changes the state
// that polling code reads, whereas button_event below makes an event and leaves the state alone.
void set_button(SDL_JoystickID id, int button, int down) {
    SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(id), button, (Uint8)down);
    SDL_JoystickUpdate();
}

// A GUID string takes 33 bytes with its terminator, so 40 is enough. The device must be open, as
// for set_axis.
std::string guid_of(SDL_JoystickID id) {
    char g[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_JoystickFromInstanceID(id)), g, sizeof g);
    return g;
}

// SDL hands out a pointer to its own key array, valid for the whole run. Writing to it holds a key
// with no event involved, and the key stays held until a test or the fixture clears it.
Uint8* keys() { return const_cast<Uint8*>(SDL_GetKeyboardState(nullptr)); }

// Each test: a temporary folder, default settings, the keyboard released, and every
// virtual device of the test detached and forgotten at the end.
class Devices : public testing::Test {
protected:
    // dir_ is a member and so is built before this runs. With no zv_controls.cfg in the fresh
    // folder, the load leaves the default controls in place.
    void SetUp() override {
        cfg_load_controls("zv_controls.cfg");
        memset(keys(), 0, SDL_NUM_SCANCODES);
        *board_inputs() = CabinetInputs{};
        // The switch word is active low: 0xFFFF means nothing is held, and a held switch clears
        // its bit.
        board_inputs()->switches = 0xFFFF;
        // 2048 is the wheel's centre, midway between the end stops 640 and 3456 that the steering
        // test reaches.
        board_inputs()->steer = 2048;
        // Clearing work RAM also sets the game's mode word to 0x0000, which the steering test
        // below treats as driving.
        memset(board_mem()->work_ram, 0, 0x10000);
    }
    // Undoes what the test left in SDL and in the host code, in an order that lets the host drop
    // each device while SDL still has it.
    void TearDown() override {
        memset(keys(), 0, SDL_NUM_SCANCODES);
        for (SDL_JoystickID id : ids_) {
            SDL_Event e{};
            e.type = SDL_JOYDEVICEREMOVED;
            e.jdevice.which = id;
            // The controller slots and the input bindings each keep their own record of devices,
            // so both are told. captured() keeps their log lines out of the test output.
            captured([&] {
                host_controller_removed(id);
                input_device_event(&e);
            });
            // The index is looked up just before the detach, because each detach can shift the
            // others. A device the test has already unplugged gives -1 and is skipped.
            int index = device_index_of(id);
            if (index >= 0) SDL_JoystickDetachVirtual(index);
        }
        SDL_JoystickUpdate();
        // Attaching, detaching and moving virtual devices queues real SDL events. They are dropped
        // so that the next test does not meet events for devices that are gone.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // An empty action list replaces any table the test installed, such as twin_stick_actions.
        input_bindings_init(nullptr, 0, nullptr);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The id is
    // remembered even on failure; a -1 then matches no device in TearDown.
    SDL_JoystickID add(SDL_JoystickID id) {
        EXPECT_GE(id, 0) << SDL_GetError();
        ids_.push_back(id);
        return id;
    }
    // Returns what the opening printed. An empty string means that no further device was opened.
    std::string open_all() {
        return captured([] { host_open_controllers(); });
    }
    SettingsTest dir_;
    std::vector<SDL_JoystickID> ids_;
};

// Builds the event without queueing it or moving the device, so a test can hand the code a value
// that differs from the axis's current state.
SDL_Event axis_event(SDL_JoystickID id, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = id;
    e.jaxis.axis = (Uint8)axis;
    e.jaxis.value = (Sint16)value;
    return e;
}
// The press is told by the event type alone; the state field stays 0 even for a button that goes
// down.
SDL_Event button_event(SDL_JoystickID id, int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.which = id;
    e.jbutton.button = (Uint8)button;
    return e;
}
// value is a mask of SDL_HAT_ bits, so a diagonal such as SDL_HAT_RIGHTUP has two of them set.
SDL_Event hat_event(SDL_JoystickID id, int hat, int value) {
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.which = id;
    e.jhat.hat = (Uint8)hat;
    e.jhat.value = (Uint8)value;
    return e;
}

// Slots follow the order of attaching: the wheel takes slot 0 as a plain joystick, the pad slot 1
// as a gamepad.
TEST_F(Devices, OpenListsWheelsAndGamepadsAndFollowsHotPlug) {
    SDL_JoystickID w = add(attach_wheel());
    SDL_JoystickID p = add(attach_pad());
    std::string log = open_all();
    EXPECT_NE(log.find("[HOST] joystick 0: Test Wheel (3 axes, 8 buttons) -- mapped by number, see zv --joytest\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[HOST] gamepad 1: Test Pad\n"), std::string::npos) << log;
    EXPECT_EQ(open_all(), "");  // already open
    EXPECT_EQ(host_controller_slot(0)->instance_id, w);
    EXPECT_NE(host_controller_slot(1)->pad, nullptr);

    // Removal through the event, then a new device takes the freed slot.
    SDL_Event removed{};
    removed.type = SDL_JOYDEVICEREMOVED;
    removed.jdevice.which = w;
    // Set by hand so that the clearing shows: a rest position measured on a removed device must
    // not be used for the next one.
    controls_config()->gas.rest_known = true;
    // SDL loses the device before the host hears of it, as in a real unplugging. The handler
    // therefore has to find its slot by instance id, without asking SDL for the device.
    SDL_JoystickDetachVirtual(device_index_of(w));
    log = captured([&] { controls_event(&removed); });
    EXPECT_EQ(log, "[HOST] controller 0 removed\n");
    EXPECT_FALSE(controls_config()->gas.rest_known);
    EXPECT_EQ(host_controller_slot(0)->joystick, nullptr);
    SDL_JoystickID w2 = add(attach_wheel());
    SDL_Event added{};
    added.type = SDL_JOYDEVICEADDED;
    // For an added device SDL puts the device index in this field; for a removed one it is the
    // instance id, as above.
    added.jdevice.which = device_index_of(w2);
    log = captured([&] { controls_event(&added); });
    EXPECT_NE(log.find("[HOST] joystick 0: Test Wheel"), std::string::npos) << log;
    // The new wheel has a new instance id yet lands in slot 0, since the pad in slot 1 was not
    // moved.
    EXPECT_EQ(host_controller_slot(0)->instance_id, w2);
    (void)p;
}

// cfg_learn_begin notes where the axes rest, and cfg_learn_event measures each axis event against
// that. A move of exactly 6000 counts, while 5999 does not.
TEST_F(Devices, AxisLearningNeedsAMoveOf6000) {
    SDL_JoystickID w = add(attach_wheel());
    open_all();
    const std::string guid = guid_of(w);
    // The direction of the move decides the saved words. Pedals store it as positive or negative.
    // Steering takes left as negative, so asking for left and seeing +6000, or asking for right
    // and seeing -7000, saves "invert".
    struct Case {
        int action, rest, delta;
        bool taken;
        const char* file;  // the settings file afterwards ("" when nothing was saved)
    } cases[] = {
        {ACT_GAS, -32768, 5999, false, ""},
        {ACT_GAS, -32768, 6000, true, "joy_gas = 2 positive\njoy_gas_guid = G\njoy_gas_shape = A3B8\n"},
        {ACT_BRAKE, 32767, -5999, false, ""},
        {ACT_BRAKE, 32767, -6000, true, "joy_brake = 2 negative\njoy_brake_guid = G\njoy_brake_shape = A3B8\n"},
        {ACT_STEER_LEFT, 0, 6000, true, "joy_steer = 2 invert\njoy_steer_guid = G\njoy_steer_shape = A3B8\n"},
        {ACT_STEER_LEFT, 0, -6000, true, "joy_steer = 2\njoy_steer_guid = G\njoy_steer_shape = A3B8\n"},
        {ACT_STEER_RIGHT, 0, -7000, true, "joy_steer = 2 invert\njoy_steer_guid = G\njoy_steer_shape = A3B8\n"},
        {ACT_COIN1, 0, 20000, false, ""},  // axes only for steering and pedals
    };
    for (const auto& c : cases) {
        // Without the file, the reload restores the defaults and drops the axis learned by the row
        // before. A read of "<missing>" then proves that this row saved nothing.
        remove("zv_controls.cfg");
        cfg_load_controls("zv_controls.cfg");
        // The axis must be at its rest before cfg_learn_begin, which takes this value as the
        // starting point. For the gas rows that is -32768, so the event at -26768 is exactly 6000
        // away.
        set_axis(w, 2, c.rest);
        cfg_learn_begin(c.action);
        SDL_Event e = axis_event(w, 2, c.rest + c.delta);
        bool done = true;
        captured([&] { done = cfg_learn_event(c.action, &e); });
        EXPECT_EQ(done, c.taken) << c.action << " " << c.delta;
        std::string want = c.file;
        // Puts the wheel's real GUID in place of the G in the expected text. The search wants a
        // line ending in "= G", which a filled-in GUID no longer matches, so the loop ends.
        for (size_t at; (at = want.find("= G\n")) != std::string::npos;) want.replace(at + 2, 1, guid);
        EXPECT_EQ(dir_.read("zv_controls.cfg"), c.taken ? want : "<missing>") << c.action << " " << c.delta;
        // The saved text does not show the rest position, so the fields in memory are checked for
        // one pedal: rest -32768 is now known, and direction 1 stands for a rising value.
        if (c.taken && c.action == ACT_GAS) {
            const JoyAxisSpec& s = controls_config()->gas;
            EXPECT_EQ(s.axis, 2);
            EXPECT_EQ(s.rest, -32768);
            EXPECT_TRUE(s.rest_known);
            EXPECT_EQ(s.direction, 1);
            EXPECT_EQ(std::string(s.guid), guid);
        }
    }
    // An axis beyond the snapshot's count, or a device not in it, is not used.
    cfg_learn_begin(ACT_GAS);
    // The wheel has axes 0 to 2, so a large move on axis 5 has no starting value to be measured
    // against.
    SDL_Event e = axis_event(w, 5, 30000);
    EXPECT_FALSE(cfg_learn_event(ACT_GAS, &e));
    e = axis_event(w + 100, 0, 30000);
    EXPECT_FALSE(cfg_learn_event(ACT_GAS, &e));
}

TEST_F(Devices, LearningKeysAndButtons) {
    SDL_JoystickID w = add(attach_wheel());
    open_all();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_F;
    // Auto-repeat of a key that is already held must not be learned; the same event with repeat 0
    // is taken.
    key.key.repeat = 1;
    EXPECT_FALSE(cfg_learn_event(ACT_COIN1, &key));
    key.key.repeat = 0;
    std::string log = captured([&] { EXPECT_TRUE(cfg_learn_event(ACT_COIN1, &key)); });
    EXPECT_EQ(log, "[INPUT] coin1 = F (saved to zv_controls.cfg)\n");
    EXPECT_EQ(controls_config()->actions[ACT_COIN1].key_count, 1);
    // Escape ends the learning and returns true without storing anything: the file read below has
    // no line for the gas.
    SDL_Event esc = key;
    esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_TRUE(cfg_learn_event(ACT_GAS, &esc));
    // Action 15 also returns true, yet the file read below shows that F stayed with coin1 and
    // nothing else was written.
    EXPECT_TRUE(cfg_learn_event(15, &key));
    SDL_Event b = button_event(w, 5, true);
    EXPECT_TRUE(cfg_learn_event(ACT_VIEW, &b));
    EXPECT_EQ(controls_config()->actions[ACT_VIEW].joy_button, 5);
    EXPECT_EQ(dir_.read("zv_controls.cfg"),
              "coin1 = F\njoy_button_view = 5\njoy_button_view_guid = " + guid_of(w) + "\n");
    // An id that belongs to no open device gives no GUID to store, so the event is left unused and
    // learning goes on.
    SDL_Event stranger = button_event(w + 100, 5, true);
    EXPECT_FALSE(cfg_learn_event(ACT_VIEW, &stranger));

    // The learned button then holds the action; another joystick's GUID does not.
    EXPECT_FALSE(host_action_down(ACT_VIEW));
    // host_action_down reads the state of the device, not events, so the button has to be held on
    // the virtual wheel itself.
    set_button(w, 5, 1);
    EXPECT_TRUE(host_action_down(ACT_VIEW));
    // The button is still held at this point, so the false result below comes from the GUID alone.
    strcpy(controls_config()->actions[ACT_VIEW].joy_guid, "0000");
    EXPECT_FALSE(host_action_down(ACT_VIEW));
}

// Two wheels of one model share a GUID, so a binding also stores an ordinal, counted in order of
// instance id among devices with that GUID.
TEST_F(Devices, TwoIdenticalWheelsAreOrdinalsZeroAndOne) {
    SDL_JoystickID a = add(attach_wheel());
    SDL_JoystickID b = add(attach_wheel());
    // Attached first means the lower id, which makes a ordinal 0 and b ordinal 1. The texts below
    // name them "Test Wheel" and "Test Wheel #2".
    ASSERT_LT(a, b);
    captured([] { input_bindings_init(twin_stick_actions, 12, nullptr); });
    // Clears the default bindings of the gun, so that the texts below show captured inputs and
    // nothing else.
    captured([] { input_binding_apply_key("ts_gun", "none"); });
    const std::string g = guid_of(a);
    ASSERT_EQ(g, guid_of(b));

    // The rows build on one another. A capture from a device that already has a slot replaces that
    // slot: a's hat left takes the place of its button 1, and b's axis 1- that of its button 3,
    // with the order kept. An axis is taken from a deflection of 16000 on, in either direction.
    struct Case {
        SDL_JoystickID dev;
        SDL_Event event;
        bool taken;
        const char* text;
    } cases[] = {
        {b, button_event(b, 3, true), true, "Test Wheel #2 btn 3"},
        {a, button_event(a, 1, true), true, "Test Wheel #2 btn 3 / Test Wheel btn 1"},
        {a, hat_event(a, 0, SDL_HAT_RIGHTUP), false, nullptr},  // diagonals are not captured
        {a, hat_event(a, 0, SDL_HAT_LEFT), true, "Test Wheel #2 btn 3 / Test Wheel hat left"},
        {b, axis_event(b, 1, 15999), false, nullptr},
        {b, axis_event(b, 1, -16000), true, "Test Wheel #2 axis 1- / Test Wheel hat left"},
    };
    for (auto& c : cases) {
        captured([] { input_capture_start(TS_GUN, 0); });
        bool done = false;
        captured([&] { done = input_capture_event(&c.event); });
        EXPECT_EQ(done, c.taken) << (c.text ? c.text : "not taken");
        if (!c.taken) continue;
        char text[128];
        input_binding_text(TS_GUN, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    char value[512];
    input_binding_value(TS_GUN, value, sizeof value);
    // In the saved form the number between the at signs is the ordinal, 1 for b and 0 for a.
    // "jh:0.8" is hat 0 with the value 8, SDL's bit for left.
    EXPECT_EQ(std::string(value), "ja:-1.0@1@" + g + ";jh:0.8@0@" + g);

    // Held state through the right device; unplugging the first renumbers nothing in the
    // binding, which then names the remaining one as ordinal 0.
    captured([&] { input_binding_apply_key("ts_gun", ("jb:2@1@" + g).c_str()); });
    EXPECT_FALSE(input_binding_down(TS_GUN));
    // Button 2 on a must not count, as the binding asks for ordinal 1. A match on the GUID alone
    // would fire here.
    set_button(a, 2, 1);
    EXPECT_FALSE(input_binding_down(TS_GUN));
    set_button(b, 2, 1);
    EXPECT_TRUE(input_binding_down(TS_GUN));
    // After a is gone, b becomes ordinal 0 and no device answers to ordinal 1. The action is
    // therefore up although b's button 2 is still held, and the text keeps "#2" with the unplugged
    // mark.
    SDL_Event removed{};
    removed.type = SDL_JOYDEVICEREMOVED;
    removed.jdevice.which = a;
    input_device_event(&removed);
    EXPECT_FALSE(input_binding_down(TS_GUN));
    char text[128];
    input_binding_text(TS_GUN, text, sizeof text);
    EXPECT_STREQ(text, "(unplugged) #2 btn 2");
}

TEST_F(Devices, CaptureIgnoresAHeldButtonUntilReleasedAndFillsSlotFive) {
    SDL_JoystickID a = add(attach_wheel());
    SDL_JoystickID b = add(attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, "Stick B", 2, 4, 0));
    SDL_JoystickID c = add(attach(SDL_JOYSTICK_TYPE_ARCADE_STICK, "Stick C", 2, 4, 0));
    captured([] { input_bindings_init(twin_stick_actions, 12, nullptr); });
    // The button is pressed before the capture starts, as when the same button was used to choose
    // the menu entry.
    set_button(a, 2, 1);
    captured([] { input_binding_apply_key("ts_gun", "none"); });
    captured([] { input_capture_start(TS_GUN, 0); });
    // The first press is ignored because the button was already held at the start. The release
    // clears that, and the next press is taken.
    SDL_Event down = button_event(a, 2, true), up = button_event(a, 2, false);
    EXPECT_FALSE(input_capture_event(&down));
    EXPECT_FALSE(input_capture_event(&up));
    captured([&] { EXPECT_TRUE(input_capture_event(&down)); });

    // With the gun's slots emptied, a's button goes to slot 4 and b's to slot 5. Device c then
    // finds both taken by others and replaces slot 5, so a's binding survives and b's does not.
    captured([] { input_capture_start(TS_GUN, 0); });
    SDL_Event eb = button_event(b, 0, true);
    captured([&] { EXPECT_TRUE(input_capture_event(&eb)); });
    captured([] { input_capture_start(TS_GUN, 0); });
    SDL_Event ec = button_event(c, 1, true);
    captured([&] { EXPECT_TRUE(input_capture_event(&ec)); });
    const ActionBinding* s = input_binding_slots(TS_GUN);
    EXPECT_EQ(s[4].kind, BIND_JOY_BUTTON);
    EXPECT_EQ(s[4].index, 2);
    EXPECT_EQ(s[5].index, 1);
    EXPECT_EQ(std::string(s[5].guid), guid_of(c));
}

TEST_F(Devices, PadAxisDeadZoneAndPadButtonCapture) {
    SDL_JoystickID p = add(attach_pad());
    captured([] { input_bindings_init(twin_stick_actions, 12, nullptr); });
    // The dead zone is given in percent: 15 means that the first 0.15 of the travel reads as zero
    // and the remaining 0.85 is stretched to the full range.
    input_binding_apply_key("ts_deadzone", "15");
    struct Case {
        int trigger;  // game-controller trigger value 0..32767
        double expected;
    } cases[] = {
        {8192, (8192 / 32767.0 - 0.15) / 0.85},  // 25 percent: about 0.118
        {4915, 0.0},                             // 15 percent
        {0, 0.0},
        {32767, 1.0},
    };
    SDL_GameController* gc = SDL_GameControllerFromInstanceID(p);
    ASSERT_NE(gc, nullptr);
    for (const auto& c : cases) {
        // The raw axis runs from -32768 to 32767 while SDL reports a trigger as 0 to 32767, hence
        // the doubling: 8192 is sent as raw -16384.
        set_axis(p, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2 * c.trigger - 32768);
        ASSERT_NEAR(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), c.trigger, 1);
        // SDL's scaling may be off by one count, so the exact comparison starts from the value SDL
        // really reports. The table's figure is then checked with the looser tolerance.
        double u = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) / 32767.0;
        double want = u > 0.15 ? std::fmin(1.0, (u - 0.15) / 0.85) : 0.0;
        EXPECT_NEAR(input_action_axis(TS_GUN), want, 1e-9) << c.trigger;
        EXPECT_NEAR(want, c.expected, 1e-4);
    }
    // Axis pair: analog difference, or the digital side when only one is held.
    set_axis(p, SDL_CONTROLLER_AXIS_LEFTY, -16384);
    // Preset to the opposite of what is expected, so the call has to write it.
    bool digital = true;
    double r = input_axis_pair(TS_LEFT_UP, TS_LEFT_DOWN, &digital);
    EXPECT_FALSE(digital);
    // Up is negative on this pair. The stick is at half travel, -16384 / 32768, so the result is
    // -(0.5 - 0.15) / 0.85, about -0.412.
    EXPECT_NEAR(r, -((16384 / 32768.0 - 0.15) / 0.85), 1e-9);
    keys()[SDL_SCANCODE_D] = 1;  // left_down's key
    // One held key beats the stick: it still points up, but the result is a full 1.0 downwards.
    r = input_axis_pair(TS_LEFT_UP, TS_LEFT_DOWN, &digital);
    EXPECT_TRUE(digital);
    EXPECT_EQ(r, 1.0);
    keys()[SDL_SCANCODE_E] = 1;  // both held: analog again
    input_axis_pair(TS_LEFT_UP, TS_LEFT_DOWN, &digital);
    EXPECT_FALSE(digital);
    // D is still down in the key array, so it is the switch that makes the action read as up.
    input_set_keyboard_enabled(false);
    EXPECT_FALSE(input_action_down(TS_LEFT_DOWN));
    input_set_keyboard_enabled(true);

    // Pad capture: a gamepad's raw joystick events are not used, its controller events are.
    captured([] { input_capture_start(TS_VIEW, 0); });
    // SDL reports one pad press both as a joystick event and as a controller event. Using the raw
    // one as well would take the same press in the wrong form.
    SDL_Event raw = button_event(p, 0, true);
    EXPECT_FALSE(input_capture_event(&raw));
    SDL_Event cb{};
    cb.type = SDL_CONTROLLERBUTTONDOWN;
    cb.cbutton.which = p;
    cb.cbutton.button = SDL_CONTROLLER_BUTTON_X;
    std::string log = captured([&] { EXPECT_TRUE(input_capture_event(&cb)); });
    // The captured pad button is added beside the default key C and does not replace it.
    EXPECT_EQ(log, "[INPUT] View change = C / Pad X\n");
}

// deadzone and x are in stick counts, curve is the value for stick_steering, and expected is the
// steering value on a scale of -32767 to 32767.
struct SteerCase {
    int deadzone, curve, x, expected;
};

// Curve 0 is linear past the dead zone: 20000 gives 12000 * 32767 / 24767 = 15876. Curves 1, 2 and
// 3 raise the travel to the power 1.5, 2 and 2.5, so with curve 3 half travel gives 0.177 of full,
// or 5793. The result at -32768 is held to -32767.
TEST_F(Devices, PadSteeringDeadZoneAndCurves) {
    SDL_JoystickID p = add(attach_pad());
    open_all();
    const SteerCase cases[] = {
        {8000, 0, 7999, 0},
        {8000, 0, -7999, 0},
        {8000, 0, 8000, 0},
        {8000, 0, 32767, 32767},
        {8000, 0, -32768, -32767},
        {8000, 0, 20000, (int)((20000LL - 8000) * 32767 / (32767 - 8000))},
        {8000, 0, -20000, (int)((-20000LL + 8000) * 32767 / (32767 - 8000))},
        {0, 3, 16384, 5793},
        {0, 3, -16384, -5793},
        {0, 1, 16384, (int)std::llround(std::pow(16384 / 32767.0, 1.5) * 32767)},
        {0, 2, 16384, (int)std::llround(std::pow(16384 / 32767.0, 2.0) * 32767)},
        {0, 3, 2, 1},  // curved below one count still steers
    };
    for (const auto& c : cases) {
        host_settings.pad_deadzone = c.deadzone;
        host_settings.stick_steering = c.curve;
        set_axis(p, SDL_CONTROLLER_AXIS_LEFTX, c.x);
        // The odd starting value shows that the function writes a 0 even when it returns false.
        int v = 99;
        bool steers = host_steer_input(&v, false);
        EXPECT_EQ(v, c.expected) << c.deadzone << " " << c.curve << " " << c.x;
        EXPECT_EQ(steers, c.expected != 0);
        EXPECT_FALSE(host_steer_input(&v, true));  // raw only: pads left out
    }
}

// A wheel's axis may rest away from zero, so it must first move more than 4000 from where it was
// first seen. Otherwise a resting device would steer by itself.
TEST_F(Devices, WheelSteersOnlyAfterLeavingItsRest) {
    SDL_JoystickID w = add(attach_wheel());
    open_all();
    set_axis(w, 0, -2000);
    int v = 1;
    // This first call takes -2000 as the resting position, and the later ones measure from it.
    EXPECT_FALSE(host_steer_input(&v, true));
    set_axis(w, 0, -6000);  // 4000 from rest: still resting
    EXPECT_FALSE(host_steer_input(&v, true));
    set_axis(w, 0, -6200);
    std::string log = captured([&] { EXPECT_TRUE(host_steer_input(&v, true)); });
    EXPECT_EQ(log, "[HOST] joystick 0 steers (axis 0 moved from its resting -2000)\n");
    // Once it steers, the value counts from zero and not from the rest, less a band of 32 counts:
    // -6168 * 32767 / 32735 = -6174.
    EXPECT_EQ(v, (int)((-6200LL + 32) * 32767 / 32735));
    // 31 lies inside the band and gives 0. 1000 gives 968 * 32767 / 32735, cut to 968, and
    // inverting flips the sign. The end -32768 is held to -32767.
    struct Case {
        int raw;
        bool invert;
        int expected;
    } cases[] = {
        {31, false, 0}, {-31, false, 0}, {32767, false, 32767}, {-32768, false, -32767},
        {1000, false, (int)((1000LL - 32) * 32767 / 32735)}, {1000, true, (int)((-1000LL + 32) * 32767 / 32735)},
    };
    for (const auto& c : cases) {
        controls_config()->steer.invert = c.invert;
        set_axis(w, 0, c.raw);
        log = captured([&] { host_steer_input(&v, false); });
        EXPECT_EQ(log, "");  // once steering, no more lines
        EXPECT_EQ(v, c.expected) << c.raw;
    }
    // A spec for another shape leaves the wheel out.
    controls_config()->steer.axes = 6;
    // The button count agrees with the wheel's 8, so it is the 6 axes against the wheel's 3 that
    // rule it out.
    controls_config()->steer.buttons = 8;
    EXPECT_FALSE(host_steer_input(&v, true));
}

TEST_F(Devices, PedalsFromTriggersAndRawAxes) {
    SDL_JoystickID p = add(attach_pad());
    SDL_JoystickID w = add(attach_wheel());
    open_all();
    // An untouched virtual axis sits at 0, which for a trigger means half pulled. A released
    // trigger has to be put at -32768.
    set_axis(p, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // The first 1000 counts are dead, and the rest scales to 1552. 1001 is past the dead zone but
    // 1 * 1552 / 31767 cuts to 0, so the pedal still counts as released; 1032 is enough for 1.
    const int triggers[] = {0, 1000, 1001, 1032, 16383, 32767};
    for (int trig : triggers) {
        // The doubling would give 32766 for a full pull, one short of the end, so full travel is
        // sent as it is and must reach exactly 1552.
        set_axis(p, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trig == 32767 ? 32767 : 2 * trig - 32768);
        int t = SDL_GameControllerGetAxis(SDL_GameControllerFromInstanceID(p), SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        ASSERT_NEAR(t, trig, 1);
        int v = -1;
        int want = t > 1000 ? (t - 1000) * 1552 / 31767 : 0;
        EXPECT_EQ(host_pedal_input(1, &v), want > 0) << trig;
        EXPECT_EQ(v, want) << trig;
        if (trig == 32767) {
            EXPECT_EQ(v, 1552);
        }
    }
    // Releases the gas trigger again, so that the readings below come from the wheel's axis.
    set_axis(p, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    // Raw pedal on axis 1, half range.
    cfg_apply_key("t", "joy_brake", "1 half");
    // With "half" the travel runs from 0 to 32767 and negative values count as released. The first
    // 0.03 is dead: 983 is just below it, and 16384 gives 0.4846 of the travel, or 752.
    struct Raw {
        int raw;
        int value;
        double joy;
    } raws[] = {
        {-100, 0, 0.0},
        {983, 0, 0.0},  // 0.03 of the travel
        {32767, 1552, 1.0},
        {16384, (int)((16384 / 32767.0 - 0.03) / 0.97 * 1552), (16384 / 32767.0 - 0.03) / 0.97},
    };
    for (const auto& r : raws) {
        set_axis(w, 1, r.raw);
        int v = -1;
        EXPECT_EQ(host_pedal_input(0, &v), r.value > 0) << r.raw;
        EXPECT_EQ(v, r.value) << r.raw;
        EXPECT_NEAR(host_joy_pedal(0), r.joy, 1e-9) << r.raw;
        // The gas has no raw axis assigned, so the brake's movement must not show up there.
        EXPECT_EQ(host_joy_pedal(1), 0.0);
    }
}

// Runs n frames of the input step.
void frames(int n) {
    // The ramps move one step per call and start from the value left in board_inputs(), so n
    // decides how far they get.
    for (int i = 0; i < n; i++) controls_frame();
}

// The pedal moves 160 a frame. Nine frames give 1440, and the tenth stops at 1552 instead of 1600.
// Letting go falls at the same rate, from 1552 to 1392, and stops at 0.
TEST_F(Devices, GasRampsTo1552InTenFramesAndBack) {
    keys()[SDL_SCANCODE_X] = 1;
    std::vector<int> seen;
    for (int i = 0; i < 10; i++) {
        frames(1);
        seen.push_back(board_inputs()->gas);
    }
    EXPECT_EQ(seen, (std::vector<int>{160, 320, 480, 640, 800, 960, 1120, 1280, 1440, 1552}));
    frames(3);
    EXPECT_EQ(board_inputs()->gas, 1552);
    keys()[SDL_SCANCODE_X] = 0;
    frames(1);
    EXPECT_EQ(board_inputs()->gas, 1392);
    frames(10);
    EXPECT_EQ(board_inputs()->gas, 0);
    keys()[SDL_SCANCODE_DOWN] = 1;
    frames(2);
    EXPECT_EQ(board_inputs()->brake, 320);
}

TEST_F(Devices, SwitchWordBits) {
    struct Case {
        SDL_Scancode key;
        int bit;
    } cases[] = {{SDL_SCANCODE_5, 12}, {SDL_SCANCODE_6, 9}, {SDL_SCANCODE_9, 11},
                 {SDL_SCANCODE_A, 0},  {SDL_SCANCODE_S, 1}, {SDL_SCANCODE_V, 6}};
    // One key at a time, so that a key which touches a second bit shows up in the whole-word
    // comparison: key 5 on bit 12 must give exactly 0xEFFF. The bit returns one frame after the
    // release.
    for (const auto& c : cases) {
        board_inputs()->switches = 0xFFFF;
        keys()[c.key] = 1;
        frames(1);
        EXPECT_EQ(board_inputs()->switches, (uint16_t)(0xFFFF & ~(1u << c.bit))) << c.bit;
        keys()[c.key] = 0;
        frames(1);
        EXPECT_EQ(board_inputs()->switches, 0xFFFF) << c.bit;
    }
    // Chat box open: keys do not count.
    controls_set_chat_open(true);
    keys()[SDL_SCANCODE_5] = 1;
    frames(1);
    EXPECT_EQ(board_inputs()->switches, 0xFFFF);
    controls_set_chat_open(false);
    keys()[SDL_SCANCODE_5] = 0;
    // Service pulse holds bit 11 for 12 frames; the test switch holds bit 10.
    host_pulse_service();
    int held = 0;
    // 20 frames are more than the pulse lasts, so the count checks its end as well as its length.
    for (int i = 0; i < 20; i++) {
        frames(1);
        if (!(board_inputs()->switches & (1u << 11))) held++;
    }
    EXPECT_EQ(held, 12);
    // Unlike the pulse, the test switch stays on until it is set back to 0.
    captured([] { host_set_test_switch(1); });
    frames(1);
    EXPECT_EQ(board_inputs()->switches, (uint16_t)~(1u << 10));
    EXPECT_EQ(host_test_switch(), 1);
    captured([] { host_set_test_switch(0); });
    frames(1);
    EXPECT_EQ(board_inputs()->switches, 0xFFFF);
}

// The emulated 68000 is big-endian, so the high byte goes to the lower address. The address in the
// descriptor is absolute and becomes an offset into work RAM by taking off the base.
void poke_mode_word(uint16_t w) {
    uint32_t off = test_desc.mode_word_addr - kWorkRamBase;
    board_mem()->work_ram[off] = (uint8_t)(w >> 8);
    board_mem()->work_ram[off + 1] = (uint8_t)w;
}

TEST_F(Devices, SteeringInDrivingAndMenuModes) {
    SDL_JoystickID p = add(attach_pad());
    open_all();
    // In driving, a key moves the wheel 160 a frame, no input brings it back to 2048 at the same
    // rate, and the stick sets the position at once. In a menu mode a key moves it 48 a frame, the
    // stick sets a speed, and the wheel stays where it is left. The end stops are 2048 plus and
    // minus 1408.
    struct Case {
        uint16_t mode;    // poked mode word (0x0012 and 0x0017 are menu-like in zv)
        SDL_Scancode key; // held, or SDL_SCANCODE_UNKNOWN
        int stick;        // pad left stick x
        int start, after_one, after_many;
    } cases[] = {
        {0x0000, SDL_SCANCODE_RIGHT, 0, 2048, 2208, 3456},
        {0x0000, SDL_SCANCODE_LEFT, 0, 2048, 1888, 640},
        {0x0000, SDL_SCANCODE_UNKNOWN, 0, 3000, 2840, 2048},  // re-centring
        {0x0000, SDL_SCANCODE_UNKNOWN, 32767, 2048, 3456, 3456},
        {0x0000, SDL_SCANCODE_RIGHT, -32768, 2048, 2208, 3456},  // the key wins
        {0x0012, SDL_SCANCODE_RIGHT, 0, 2048, 2096, 3456},
        {0x0017, SDL_SCANCODE_LEFT, 0, 2048, 2000, 640},
        {0x0012, SDL_SCANCODE_UNKNOWN, 0, 3000, 3000, 3000},  // no re-centring
        {0x0012, SDL_SCANCODE_UNKNOWN, 32767, 2048, 2048 + 49, 3456},
        {0x0012, SDL_SCANCODE_UNKNOWN, 20000, 2048, 2048 + (20000 - 8000) * 48 / (32767 - 8000) + 1, 3456},
        {0x0013, SDL_SCANCODE_UNKNOWN, 0, 3000, 2840, 2048},  // not a listed mode value
    };
    for (const auto& c : cases) {
        poke_mode_word(c.mode);
        memset(keys(), 0, SDL_NUM_SCANCODES);
        if (c.key != SDL_SCANCODE_UNKNOWN) keys()[c.key] = 1;
        set_axis(p, SDL_CONTROLLER_AXIS_LEFTX, c.stick);
        // Each frame works from the steering value of the one before, so every row sets its own
        // start.
        board_inputs()->steer = (uint16_t)c.start;
        frames(1);
        EXPECT_EQ(board_inputs()->steer, c.after_one) << c.mode << " " << c.key << " " << c.stick;
        // Enough for the slowest row: stick 20000 gives 12000 * 48 / 24767, cut to 23, plus 1. At
        // 24 a frame the 1408 to the stop take 59 frames.
        frames(100);
        EXPECT_EQ(board_inputs()->steer, c.after_many) << c.mode << " " << c.key << " " << c.stick;
    }
}

TEST_F(Devices, TwinStickChannels) {
    test_desc.twin_stick = 1;
    captured([] { input_bindings_init(twin_stick_actions, 12, nullptr); });
    // Channels rest at 127 and move 10 a frame, up to 56 to either side: one frame of gas gives
    // 117, ten frames end at 71. Turning drives the first two channels apart, and with the left
    // shift held the same key moves the last two together.
    struct Case {
        std::vector<SDL_Scancode> held;
        int frames;
        uint8_t stick[4];
    } cases[] = {
        {{}, 1, {127, 127, 127, 127}},
        {{SDL_SCANCODE_UP}, 1, {117, 117, 127, 127}},        // gas: forward on both tracks
        {{SDL_SCANCODE_UP}, 10, {71, 71, 127, 127}},
        {{SDL_SCANCODE_RIGHT}, 10, {183, 71, 127, 127}},     // turn
        {{SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RIGHT}, 10, {127, 127, 183, 183}},  // strafe
        {{SDL_SCANCODE_I}, 2, {107, 127, 127, 127}},         // right stick up from the table
        {{SDL_SCANCODE_L, SDL_SCANCODE_S}, 3, {127, 127, 157, 97}},
    };
    for (const auto& c : cases) {
        memset(keys(), 0, SDL_NUM_SCANCODES);
        for (auto k : c.held) keys()[k] = 1;
        // The channels ramp from their last value, so they are centred again before each row.
        for (int i = 0; i < 4; i++) board_inputs()->stick[i] = 127;
        frames(c.frames);
        for (int i = 0; i < 4; i++) EXPECT_EQ(board_inputs()->stick[i], c.stick[i]) << i << " case " << c.frames;
    }
    // Switch bits come from the table's actions.
    memset(keys(), 0, SDL_NUM_SCANCODES);
    board_inputs()->switches = 0xFFFF;
    keys()[SDL_SCANCODE_Z] = 1;
    keys()[SDL_SCANCODE_C] = 1;
    frames(1);
    // Z clears bit 0 and C clears bit 6 in the same frame, which leaves 0xFFBE.
    EXPECT_EQ(board_inputs()->switches, (uint16_t)~(1u << 0 | 1u << 6));
}


// Force feedback through a back end that records what it is sent; wheels named
// "Test Wheel" report haptics.
std::vector<int> g_opened;
// Starts from the recording back end, which collects the force levels, and replaces the calls
// whose answers the test wants to fix.
const FfbBackend kRecording = [] {
    FfbBackend b = ffb_recording_backend();
    b.joystick_is_haptic = [](SDL_Joystick* j) { return strcmp(SDL_JoystickName(j), "Test Wheel") == 0; };
    // The joystick itself serves as the handle, since a non-null pointer is all that is needed
    // here. The id is noted to show which device was chosen.
    b.open = [](SDL_Joystick* j) -> void* {
        g_opened.push_back((int)SDL_JoystickInstanceID(j));
        return j;
    };
    b.query = [](void*) { return kFfbCapConstant | kFfbCapGain | kFfbCapAutocenter; };
    b.new_effect = [](void*, const FfbEffectParams*) { return 7; };
    b.platform = [] { return "Linux"; };
    b.error = [] { return "none"; };
    return b;
}();

// Stands in for a game that computes its own force, here half of full.
double half_force() { return 0.5; }

TEST_F(Devices, ForceFeedbackPicksTheWheelAndSendsTheMotorLevel) {
    ffb_set_backend(&kRecording);
    ffb_reset_state();
    g_opened.clear();
    // The stick is attached ahead of the wheel, so code that simply took the first device would
    // open the wrong one.
    SDL_JoystickID stick = add(attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, "Stick B", 2, 4, 0));
    SDL_JoystickID wheel = add(attach_wheel());
    add(attach_pad());
    open_all();
    struct Case {
        uint8_t motor;
        int strength;
        int ffb_invert;
        bool spec_invert;
    } cases[] = {
        {0xCC, 100, 0, false}, {0xCC, 50, 0, false}, {0xCC, 100, 1, false}, {0xCC, 100, 1, true},
        {0xCE, 100, 0, false}, {0xFC, 100, 0, false}, {0x80, 100, 0, false}, {0x00, 100, 0, false},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the level checked below was sent in this row's frame.
        g_levels.clear();
        board_mem()->sound_ram[kInWheelMotor] = c.motor;
        host_settings.ffb_strength = c.strength;
        host_settings.ffb_invert = c.ffb_invert;
        controls_config()->steer.invert = c.spec_invert;
        captured([] { controls_ffb_frame(); });
        EXPECT_EQ(host_ffb_wheel_bound(), 1);
        int o = ffb_level_from_outputs(c.motor);
        // Outputs from -2 to 2 give no force, and what lies beyond is stretched so that 63 still
        // gives 63: (63 - 2) * 63 / 61.
        int m = o > 2 ? (o - 2) * 63 / 61 : o < -2 ? (o + 2) * 63 / 61 : 0;
        int level = (int)(c.strength * (m / 63.0) * 32767.0 / 100.0);
        // The force setting and the inverted steering axis each flip the sign, so with both on
        // they cancel out, as in the fourth row.
        if ((c.ffb_invert != 0) != c.spec_invert) level = -level;
        ASSERT_FALSE(g_levels.empty()) << (int)c.motor;
        EXPECT_EQ(g_levels.back(), level) << (int)c.motor << " o=" << o;
    }
    ASSERT_FALSE(g_opened.empty());
    EXPECT_EQ(g_opened[0], wheel);  // never the stick without haptics, never the pad
    (void)stick;

    // The game's own force, and letting the wheel go at strength 0.
    test_desc.ffb_level = half_force;
    host_settings.ffb_strength = 100;
    host_settings.ffb_invert = 0;
    controls_config()->steer.invert = false;
    captured([] { controls_ffb_frame(); });
    // The motor byte no longer matters once the game supplies a level: 100 * 0.5 * 32767 / 100 is
    // cut to 16383.
    EXPECT_EQ(g_levels.back(), (int)(100 * 0.5 * 32767.0 / 100.0));
    host_settings.ffb_strength = 0;
    captured([] { controls_ffb_frame(); });
    EXPECT_EQ(host_ffb_wheel_bound(), 0);
    // The strength is restored first, so that the missing steering axis is what keeps the wheel
    // unbound.
    host_settings.ffb_strength = 100;
    controls_config()->steer.axis = -1;
    captured([] { controls_ffb_frame(); });
    EXPECT_EQ(host_ffb_wheel_bound(), 0);
    // The state is cleared while the recording back end is still installed. Taking the back end
    // out first would leave state that belongs to it.
    ffb_reset_state();
    ffb_set_backend(nullptr);
}

}  // namespace
