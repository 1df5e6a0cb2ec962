// The lkv controls on the PC through SDL virtual joysticks (pad, wheel, pedals) and
// scripted keys: the cabinet record of each poll, the virtual test pad, the input log,
// the F2 test switch, hot-unplug, the axis capture and the Controls page.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "boards/older/host/ob_debug.h"
#include "boards/older/host/ob_input.h"
#include "boards/older/older_board.h"
#include "tests/host/virtual_joystick.h"
#include "tests/older_host/page_text.h"
#include "host/bindings.h"
#include "host/settings_store.h"
#include "host/uix_menu.h"

namespace {

// The keyboard state the binding module and the F2 test read.
uint8_t* keys() {
    // SDL owns this array and keeps it for the life of the program, so a key written here counts
    // as held until a test clears it; no key event is needed.
    int n = 0;
    return const_cast<uint8_t*>(SDL_GetKeyboardState(&n));
}

// Gives each test its own SDL session, an empty settings file and cleared globals. A test places
// its devices and keys, then calls poll(), which runs one input poll and reads the record back
// from the Drixo, or events(), which feeds device changes to the input code. Environment switches
// have to be set before ob_input_attach(). The vector handles owns the joysticks a test opened;
// TearDown closes them before their devices go.
struct ObInputPoll : ::testing::Test {
    std::string path;
    std::vector<SDL_Joystick*> handles;
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        char tmpl[] = "/tmp/obinput_XXXXXX";
        // mkstemp creates the file and returns an open descriptor; just the name is needed, so the
        // descriptor is closed and cfgx_load() starts from an empty file.
        close(mkstemp(tmpl));
        path = tmpl;
        cfgx_load(path.c_str());
        ob_board_set_prefix("LV");
        memset(ob_board.master_ram, 0, sizeof ob_board.master_ram);
        ob_debug_reset();
        ob_debug.script_read = true;
        ob_input_shutdown();
        memset(keys(), 0, SDL_NUM_SCANCODES);
    }
    void TearDown() override {
        memset(keys(), 0, SDL_NUM_SCANCODES);
        ob_input_shutdown();
        // The test's handles are closed before the devices are detached. Detaching then goes from
        // the highest index down, so the index stays valid as the count shrinks.
        for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
        events();
        SDL_Quit();
        unlink(path.c_str());
        unsetenv("LV_FAKEPAD");
        unsetenv("LV_INLOG");
    }
    // Pending device events to the hot-plug hook.
    static void events() {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) ob_input_device_event(&e);
    }
    // The device is opened here because setting a virtual axis needs an SDL_Joystick handle. A
    // failed attach is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    SDL_Joystick* device(SDL_JoystickType type, int axes, int buttons, const char* name) {
        const int index = attach_virtual_joystick(type, axes, buttons, name);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* js = SDL_JoystickOpen(index);
        handles.push_back(js);
        return js;
    }
    std::string settings() const {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Each call is one step of the key ramp: a held or released key moves a lever by 16, so an
    // added or removed poll shifts the values that later checks expect.
    static ObCabinetInput poll() {
        ob_input_poll();
        ObCabinetInput in;
        ob_drixo_get_input(&in);
        return in;
    }
    static std::string levers(const ObCabinetInput& in) {
        char t[32];
        snprintf(t, sizeof t, "%d %d %d %d", in.b[4], in.b[5], in.b[6], in.b[7]);
        return t;
    }
};

// Keys, the game's tank byte, a pad at full deflection, a wheel without GUID that rests
// off-centre, and pedals bound by moving them: bytes 4-7 after each poll.
TEST_F(ObInputPoll, TheLeversOfEachPoll) {
    SDL_Joystick* pad = device(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "pad");
    SDL_Joystick* wheel = device(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, "wheel");
    SDL_Joystick* pedals = device(SDL_JOYSTICK_TYPE_THROTTLE, 3, 0, "pedals");
    // Axes 4 and 5 are the triggers in SDL's controller order. They rest at -32768; left at 0 they
    // would read as half pulled.
    SDL_JoystickSetVirtualAxis(pad, 4, -32768);
    SDL_JoystickSetVirtualAxis(pad, 5, -32768);
    SDL_JoystickSetVirtualAxis(wheel, 0, 3000);
    for (int a = 1; a < 3; a++) SDL_JoystickSetVirtualAxis(pedals, a, -32768);
    testing::internal::CaptureStdout();
    ob_input_attach();
    events();
    std::string log = testing::internal::GetCapturedStdout();
    // The pad was attached first, yet the wheel is joystick 0: the number counts wheel slots, and
    // the pad takes none.
    EXPECT_NE(log.find("[INPUT] joystick 0: wheel (2 axes, 4 buttons) -- wheel / pedals: Controls page, Enter on a "
                       "row to bind\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INPUT] joystick 1: pedals (3 axes, 0 buttons)"), std::string::npos) << log;
    EXPECT_EQ(log.find("pad (6 axes, 21 buttons) --"), std::string::npos) << "the pad is no wheel: " << log;

    const SDL_Scancode none[1] = {SDL_SCANCODE_UNKNOWN};
    // One poll's inputs and the lever bytes it must give. The rows run in order and build on each
    // other, because the levers keep their place between polls: holding Up gives 127 - 16 = 111,
    // then 95, 79 and 63, where it stops; letting go climbs back by the same steps.
    struct Step {
        const char* what;
        std::vector<SDL_Scancode> held;
        int tank_byte;
        // -32768 is up. The left stick drives byte 5 and the right stick byte 4, with 63 as
        // forward and 191 as back, so left up and right down give "191 63".
        int left_y, right_y;  // pad axes
        // At 4000 away from its rest at 3000 the wheel is still ignored, at 4200 away it takes
        // effect. From then on its raw position counts, so back at 3000 it gives 132 and not 127.
        int wheel_x;
        // Centre is 127 and full deflection 64 to either side, 63 to 191. With the tank byte set,
        // Right moves bytes 4 and 5 apart; with it clear, or with Shift held, it moves bytes 6 and
        // 7 together instead.
        const char* bytes;  // 4 5 6 7
    } steps[] = {
        {"Up", {SDL_SCANCODE_UP}, 0, 0, 0, 3000, "111 111 127 127"},
        {"Up", {SDL_SCANCODE_UP}, 0, 0, 0, 3000, "95 95 127 127"},
        {"Up", {SDL_SCANCODE_UP}, 0, 0, 0, 3000, "79 79 127 127"},
        {"Up", {SDL_SCANCODE_UP}, 0, 0, 0, 3000, "63 63 127 127"},
        {"Up", {SDL_SCANCODE_UP}, 0, 0, 0, 3000, "63 63 127 127"},
        {"released", {}, 0, 0, 0, 3000, "79 79 127 127"},
        {"released", {}, 0, 0, 0, 3000, "95 95 127 127"},
        {"released", {}, 0, 0, 0, 3000, "111 111 127 127"},
        {"released", {}, 0, 0, 0, 3000, "127 127 127 127"},
        {"Right, tank byte set", {SDL_SCANCODE_RIGHT}, 1, 0, 0, 3000, "143 111 127 127"},
        {"Right, tank byte set", {SDL_SCANCODE_RIGHT}, 1, 0, 0, 3000, "159 95 127 127"},
        {"Right, tank byte set", {SDL_SCANCODE_RIGHT}, 1, 0, 0, 3000, "175 79 127 127"},
        {"Right, tank byte set", {SDL_SCANCODE_RIGHT}, 1, 0, 0, 3000, "191 63 127 127"},
        {"Right and Strafe", {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LSHIFT}, 1, 0, 0, 3000, "175 79 143 143"},
        {"Right and Strafe", {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RSHIFT}, 1, 0, 0, 3000, "159 95 159 159"},
        {"Right and Strafe", {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LSHIFT}, 1, 0, 0, 3000, "143 111 175 175"},
        {"Right and Strafe", {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LSHIFT}, 1, 0, 0, 3000, "127 127 191 191"},
        {"Right, tank byte clear", {SDL_SCANCODE_RIGHT}, 0, 0, 0, 3000, "127 127 191 191"},
        {"released", {}, 0, 0, 0, 3000, "127 127 175 175"},
        {"released", {}, 0, 0, 0, 3000, "127 127 159 159"},
        {"released", {}, 0, 0, 0, 3000, "127 127 143 143"},
        {"released", {}, 0, 0, 0, 3000, "127 127 127 127"},
        {"stick full", {}, 0, -32768, 32767, 3000, "191 63 127 127"},
        {"stick back", {}, 0, 32767, -32768, 3000, "63 191 127 127"},
        {"stick centred", {}, 0, 0, 0, 3000, "127 127 127 127"},
        {"wheel moved 4000", {}, 0, 0, 0, 7000, "127 127 127 127"},
        {"wheel moved 4200", {}, 0, 0, 0, 7200, "127 127 140 140"},
        {"wheel back at rest", {}, 0, 0, 0, 3000, "127 127 132 132"},
        {"wheel centred", {}, 0, 0, 0, 0, "127 127 127 127"},
    };
    (void)none;
    for (const Step& s : steps) {
        memset(keys(), 0, SDL_NUM_SCANCODES);
        for (SDL_Scancode k : s.held) keys()[k] = 1;
        ob_board_write_sized(0, kObTankModeByte, 1, (uint32_t)s.tank_byte);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, (Sint16)s.left_y);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, (Sint16)s.right_y);
        SDL_JoystickSetVirtualAxis(wheel, 0, (Sint16)s.wheel_x);
        const ObCabinetInput in = poll();
        EXPECT_EQ(levers(in), s.bytes) << s.what;
        // The bits are active low, so 0xFF shows that the arrow and Shift keys of the table move
        // levers without pressing a button in byte 2.
        EXPECT_EQ(in.b[2], 0xFF) << s.what << ": nothing pressed";
    }
    memset(keys(), 0, SDL_NUM_SCANCODES);

    // Pedals: the gas on axis 1 and the brake on axis 2, bound by pressing them.
    struct Bind {
        int role, axis;
        // The saved text is axis, inverted flag, direction, rest value and GUID: "1,0,1,-32768,"
        // is axis 1, not inverted, rising from a rest of -32768.
        const char* start, *saved_key, *saved;
    } binds[] = {
        {OB_AXIS_GAS, 1, "[INPUT] binding the gas pedal (press it): move it now\n", "joy_gas", "1,0,1,-32768,"},
        {OB_AXIS_BRAKE, 2, "[INPUT] binding the brake pedal (press it): move it now\n", "joy_brake", "2,0,1,-32768,"},
    };
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pedals), guid, sizeof guid);
    for (const Bind& b : binds) {
        testing::internal::CaptureStdout();
        // The capture compares with where the axes stand when it starts, so it must start before
        // the pedal moves. Here the axis travels from -32768 to 32767, and one poll is enough to
        // bind it.
        ob_input_capture_start(b.role);
        SDL_JoystickSetVirtualAxis(pedals, b.axis, 32767);
        poll();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(b.start) + "[INPUT] bound to pedals axis " + std::to_string(b.axis) + "\n");
        EXPECT_EQ(ob_input.capture, -1);
        EXPECT_NE(settings().find(std::string(b.saved_key) + " = " + b.saved + guid), std::string::npos) << settings();
        if (b.role == OB_AXIS_GAS) {
            EXPECT_EQ(levers(poll()), "63 63 127 127") << "gas full";
        }
    }
    // The pedals add up: the gas takes 64 off and the brake puts 64 on, so 127 - 64 + 64 = 127.
    EXPECT_EQ(levers(poll()), "127 127 127 127") << "gas and brake full";
    SDL_JoystickSetVirtualAxis(pedals, 1, -32768);
    EXPECT_EQ(levers(poll()), "191 191 127 127") << "brake full";
    // Tank mixing with the game byte set: the wheel turns one lever against the other.
    SDL_JoystickSetVirtualAxis(pedals, 2, -32768);
    ob_board_write_sized(0, kObTankModeByte, 1, 1);
    SDL_JoystickSetVirtualAxis(wheel, 0, 32767);
    EXPECT_EQ(levers(poll()), "191 63 127 127");
}

// The virtual test pad presses at its scripted counts (k = the poll's number from 1).
TEST_F(ObInputPoll, TheFakePadPressesAtTheScriptedCounts) {
    setenv("LV_FAKEPAD", "1", 1);
    testing::internal::CaptureStdout();
    ob_input_attach();
    events();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[INPUT] LV_FAKEPAD: virtual pad attached\n"), std::string::npos) << log;
    std::string coin, start, gun;
    std::vector<ObCabinetInput> recs;
    for (int k = 1; k <= 2720; k++) {
        ObCabinetInput in = poll();
        recs.push_back(in);
        // A pressed input is a cleared bit: the coin is bit 5 of byte 1, start is bit 7 of byte 0
        // and the gun is bit 5 of byte 2.
        if (!(in.b[1] & 0x20)) coin += std::to_string(k) + " ";
        if (!(in.b[0] & 0x80)) start += std::to_string(k) + " ";
        if (!(in.b[2] & 0x20) && k < 500) gun += std::to_string(k) + " ";
    }
    EXPECT_EQ(coin, "240 241 242 243 244 245 ");
    EXPECT_EQ(start, "330 331 332 333 334 335 ");
    EXPECT_EQ(gun, "420 421 422 423 424 425 492 493 494 495 496 497 ");
    int gun_presses = 0;
    // Poll k is stored at recs[k - 1]. Presses start every 72 polls and last six, so 420 + 3 * 72
    // = 636 is the last one and the sum is 24.
    for (int k = 420; k <= 720; k++) gun_presses += !(recs[k - 1].b[2] & 0x20);
    EXPECT_EQ(gun_presses, 4 * 6) << "420, 492, 564 and 636 (the one at 708 is past 699)";
    auto at = [&](int c) { return levers(recs[c]); };  // the poll with count c before it
    EXPECT_EQ(at(1998), "127 127 127 127");
    // Index 1999 is poll 2000. The levers go from the centre to 63 in one poll, since a stick has
    // no ramp.
    EXPECT_EQ(at(1999), "63 63 127 127");
    EXPECT_EQ(at(2178), "63 63 127 127");
    EXPECT_EQ(at(2179), "63 191 127 127");
    EXPECT_EQ(at(2299), "127 127 63 63");
    const ObCabinetInput& half = recs[2419];
    EXPECT_GT(half.b[4], 63);
    EXPECT_LT(half.b[4], 127);
    EXPECT_EQ(half.b[4], half.b[5]);
    EXPECT_EQ(at(2598), "127 127 127 127");
    EXPECT_EQ(at(2599), "111 111 127 127") << "D-pad up: both sticks forward";
    EXPECT_EQ(at(2602), "63 63 127 127");
    // The D-pad ramps like a key, so this is one step back from full: 63 + 16 = 79, and the D-pad
    // was let go at this count.
    EXPECT_EQ(at(2719), "79 79 127 127");
}

// LV_INLOG prints a record only when it changed, though every poll hands one over; F2
// toggles the test switch on its press edge.
TEST_F(ObInputPoll, TheInputLogAndTheTestSwitch) {
    setenv("LV_INLOG", "1", 1);
    ob_input_attach();
    testing::internal::CaptureStdout();
    poll(), poll();
    ObCabinetInput scribbled;
    memset(&scribbled, 0, sizeof scribbled);
    // Puts zeros into the Drixo without the input code knowing. The next poll must restore the
    // record although no input changed, and must not log it, because the log compares the input
    // code's own records.
    ob_drixo_set_input(&scribbled);
    EXPECT_EQ(poll().b[0], 0xFF) << "handed over again";
    keys()[SDL_SCANCODE_LCTRL] = 1;
    poll(), poll();
    keys()[SDL_SCANCODE_LCTRL] = 0;
    keys()[SDL_SCANCODE_F2] = 1;
    // The test switch is bit 0 of byte 3, active low: 0xDF becomes 0xDE when it is on.
    EXPECT_EQ(poll().b[3], 0xDE);
    EXPECT_EQ(poll().b[3], 0xDE) << "held: no second toggle";
    keys()[SDL_SCANCODE_F2] = 0;
    // This poll has to see F2 up, or the next press would have no edge to toggle on.
    EXPECT_EQ(poll().b[3], 0xDE);
    keys()[SDL_SCANCODE_F2] = 1;
    EXPECT_EQ(poll().b[3], 0xDF);
    // In a line h is byte 2, dsw byte 3 and an bytes 4 to 7, 7F being the centre 127. A toggle's
    // own line comes before the record that carries it. Releasing Ctrl and pressing F2 fell into
    // one poll, so they share a line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INPUT] b FF c FF h FF dsw DF an 7F 7F 7F 7F\n"
              "[INPUT] b FF c FF h DF dsw DF an 7F 7F 7F 7F\n"
              "[INPUT] test switch ON\n"
              "[INPUT] b FF c FF h FF dsw DE an 7F 7F 7F 7F\n"
              "[INPUT] test switch OFF\n"
              "[INPUT] b FF c FF h FF dsw DF an 7F 7F 7F 7F\n");
    // The menu's idle record keeps the test switch and puts the levers back.
    keys()[SDL_SCANCODE_F2] = 0;
    keys()[SDL_SCANCODE_UP] = 1;
    poll();
    ob_input_set_test_switch(true);
    testing::internal::CaptureStdout();
    ob_input_idle();
    testing::internal::GetCapturedStdout();
    ObCabinetInput idle;
    ob_drixo_get_input(&idle);
    EXPECT_EQ(idle.b[3], 0xDE);
    EXPECT_EQ(levers(idle), "127 127 127 127");
    // The kept lever state is centred as well as the record, so the next ramp starts from 127 and
    // not from the 111 that the poll with Up had reached.
    EXPECT_EQ(ob_input.levers.lever[0], 127);
}

// A removed joystick leaves both tables: the binding module's and the wheel slots.
TEST_F(ObInputPoll, HotUnplugClosesBothSlotTables) {
    ob_input_attach();
    SDL_Joystick* js = device(SDL_JOYSTICK_TYPE_WHEEL, 2, 2, "wheel");
    testing::internal::CaptureStdout();
    events();
    testing::internal::GetCapturedStdout();
    ActionBinding b{};
    b.kind = BIND_JOY_AXIS;
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), b.guid, sizeof b.guid);
    EXPECT_GE(input_device_slot_for(&b), 0);
    ASSERT_NE(ob_input.wheels[0].joystick, nullptr);
    EXPECT_EQ(ob_input.wheels[1].joystick, nullptr) << "opened once";
    SDL_JoystickClose(js);
    // Emptied so that TearDown does not close the same handle a second time.
    handles.clear();
    SDL_JoystickDetachVirtual(0);
    events();
    EXPECT_EQ(input_device_slot_for(&b), -1);
    EXPECT_EQ(ob_input.wheels[0].joystick, nullptr);
    // Nine plain joysticks: the ninth gets no wheel slot.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 9; i++) device(SDL_JOYSTICK_TYPE_WHEEL, 1, 0, "w");
    events();
    std::string log = testing::internal::GetCapturedStdout();
    // Slots count from 0, so eight wheels fill 0 to 7, and the line for 8 must be missing.
    EXPECT_NE(log.find("[INPUT] joystick 7: w (1 axes, 0 buttons) --"), std::string::npos) << log;
    EXPECT_EQ(log.find("[INPUT] joystick 8: w (1 axes, 0 buttons) --"), std::string::npos) << log;
}

// The wheel bound by turning it (left: inverted), a bad saved value left out with one
// line, and the Controls page's rows.
TEST_F(ObInputPoll, AxisCaptureAndTheControlsPage) {
    {
        // The inner block closes the stream, which writes the text out before cfgx_load() reads
        // the file. The gas value lacks the other fields and is refused; the brake line has all
        // five.
        std::ofstream f(path);
        f << "joy_gas = 3\njoy_brake = 2,0,-1,100,ABCDEF\n";
    }
    cfgx_load(path.c_str());
    SDL_Joystick* wheel = device(SDL_JOYSTICK_TYPE_WHEEL, 3, 2, "wheel");
    ob_input_attach();
    testing::internal::CaptureStdout();
    events();
    const ObAxisBinding* gas = ob_input_axis(OB_AXIS_GAS);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[INPUT] joy_gas = \"3\" ignored"), std::string::npos) << log;
    EXPECT_EQ(gas->axis, -1);
    const ObAxisBinding* brake = ob_input_axis(OB_AXIS_BRAKE);
    EXPECT_EQ(brake->axis, 2);
    EXPECT_EQ(brake->direction, -1);
    EXPECT_EQ(brake->rest, 100);
    EXPECT_STREQ(brake->guid, "ABCDEF");

    UixPage* p = ob_controls_page();
    EXPECT_STREQ(p->title, "Controls");
    EXPECT_EQ(p->width, 640);
    EXPECT_EQ(p->name_width, 170);
    EXPECT_EQ(p->row_height, 20);
    // Rows 0 to 18 are the actions, 19 the deadzone, 20 the test switch, 21 to 23 the axes and 24
    // the reset. A wrong count stops the test, as the calls below go by row number.
    ASSERT_EQ(p->count(), 25);
    auto row = [&](int r) { return page_row(p, r); };
    EXPECT_EQ(row(0).substr(0, 14), "Left stick up|");
    EXPECT_EQ(row(18).substr(0, 15), "Service button|");
    EXPECT_EQ(row(19), "Stick deadzone|15%");
    EXPECT_EQ(row(20), "Test switch|OFF (F2)");
    EXPECT_EQ(row(21), "Wheel (turn)|axis 0 (Enter to rebind, Left clears)");
    // No joy_turn is saved, so the wheel shows its default, axis 0; the gas has no default axis
    // and shows as not bound.
    EXPECT_EQ(row(22), "Gas pedal|not bound (Enter to bind)");
    EXPECT_EQ(row(23), "Brake pedal|axis 2 (Enter to rebind, Left clears)");
    EXPECT_EQ(row(24), "Reset all controls|Enter: every row above back to its defaults");
    for (int r = 0; r < 25; r++) EXPECT_EQ(p->adjustable(r), r < 24) << r;

    testing::internal::CaptureStdout();
    // The second argument is the key: 0 for Enter, -1 for Left and +1 for Right. Enter adds 5
    // here.
    p->activate(19, 0);
    EXPECT_EQ(row(19), "Stick deadzone|20%");
    // Six steps of 5 go from 20 to 50; the seventh has no effect, as Right stops at the top where
    // Enter wraps.
    for (int i = 0; i < 7; i++) p->activate(19, +1);
    EXPECT_EQ(row(19), "Stick deadzone|50%");
    p->activate(19, 0);
    EXPECT_EQ(row(19), "Stick deadzone|0%") << "Enter past 50 wraps";
    p->activate(19, -1);
    EXPECT_EQ(row(19), "Stick deadzone|0%");
    p->activate(20, 0);
    EXPECT_EQ(row(20), "Test switch|ON (F2)");
    p->activate(20, -1);
    p->activate(21, 0);
    EXPECT_EQ(row(21), "Wheel (turn)|turn the wheel RIGHT ...");
    // The axis that moved is taken, here 1 and not the default 0. A turn to the right that lowers
    // the value, from 0 to -20000, is stored as inverted.
    SDL_JoystickSetVirtualAxis(wheel, 1, -20000);
    poll();
    EXPECT_EQ(row(21), "Wheel (turn)|axis 1 inverted (Enter to rebind, Left clears)");
    p->activate(23, 0);
    EXPECT_EQ(row(23), "Brake pedal|press the pedal ...");
    // Axis 1 still stands at -20000 but does not bind, because the capture counts movement since
    // its start. Axis 2 needs a change of 16000.
    SDL_JoystickSetVirtualAxis(wheel, 2, 15999);
    poll();
    EXPECT_EQ(ob_input.capture, OB_AXIS_BRAKE) << "15999 is not far enough";
    SDL_JoystickSetVirtualAxis(wheel, 2, 16000);
    SDL_JoystickUpdate();
    SDL_Event motion{};
    // The event carries a type but no device, axis or value: the hook looks at the axes itself,
    // which is why SDL_JoystickUpdate() had to run first.
    motion.type = SDL_JOYAXISMOTION;
    ob_input_device_event(&motion);  // the capture goes on while the menu holds the polls
    EXPECT_EQ(ob_input.capture, -1);
    p->activate(22, -1);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[INPUT] test switch ON\n[INPUT] test switch OFF\n"
                       "[INPUT] binding the wheel (turn it RIGHT): move it now\n"
                       "[INPUT] bound to wheel axis 1 (inverted)\n"
                       "[INPUT] binding the brake pedal (press it): move it now\n"
                       "[INPUT] bound to wheel axis 2\n"),
              std::string::npos)
        << log;
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(wheel), guid, sizeof guid);
    std::string cfg = settings();
    EXPECT_NE(cfg.find(std::string("joy_turn = 1,1,0,0,") + guid), std::string::npos) << cfg;
    // The earlier brake binding, direction -1 and rest 100, is replaced whole: the axis rose from
    // 0, so the direction is 1 and the rest 0.
    EXPECT_NE(cfg.find(std::string("joy_brake = 2,0,1,0,") + guid), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("ts_deadzone = 0"), std::string::npos) << cfg;
    p->activate(21, +1);
    EXPECT_EQ(row(21), "Wheel (turn)|axis 1 inverted (Enter to rebind, Left clears)") << "Right does nothing";
    p->activate(21, -1);
    // A cleared wheel falls back to axis 0, while a cleared gas pedal is saved as axis -1, not
    // bound.
    EXPECT_NE(settings().find("joy_turn = 0,0,0,0,\n"), std::string::npos) << settings();
    EXPECT_EQ(row(21), "Wheel (turn)|axis 0 (Enter to rebind, Left clears)");
    EXPECT_EQ(row(22), "Gas pedal|not bound (Enter to bind)");
    EXPECT_NE(settings().find("joy_gas = -1,0,0,0,\n"), std::string::npos) << settings();

    // Left clears an action, Right and the reset row put the defaults back.
    testing::internal::CaptureStdout();
    p->activate(0, -1);
    EXPECT_EQ(row(0), "Left stick up|(none)  Enter to bind");
    p->activate(24, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(row(0).find("Left stick up|E"), 0u) << row(0);
    EXPECT_EQ(row(21), "Wheel (turn)|axis 0 (Enter to rebind, Left clears)") << "wheel and pedals unchanged";
    EXPECT_EQ(page_help(p),
              "Enter on a row, then press a key or button, push a hat or move a stick (Esc cancels).\n"
              "A key replaces the row's keys, a pad input its pad inputs; a joystick fills one of two joystick "
              "slots.\n"
              "Left clears a row, Right puts its defaults back. Two joysticks of the same model are told apart "
              "(#2).\n");
}

}  // namespace
