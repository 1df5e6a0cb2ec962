// The cabinet record from one frame's inputs: tank keys and their two lever mappings,
// analog sticks, wheel and pedals with their dead zones, buttons, the axis binding
// values and the virtual pad's script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/older/ob_controls.h"

namespace {

// One frame as the cabinet sees it: the levers step first and the record is built from the same
// state, so a key already shows in the poll that presses it (127 to 111). The caller keeps the
// state between polls, which is what lets a held key ramp.
ObCabinetInput poll(ObLeverState* s, const ObControlFrame& in, uint8_t m) {
    ob_levers_update(s, &in, m);
    ObCabinetInput r;
    ob_controls_record(s, &in, m, &r);
    return r;
}

// Widened to int so that a failed comparison prints numbers, not characters.
std::vector<int> bytes4to7(const ObCabinetInput& r) { return {r.b[4], r.b[5], r.b[6], r.b[7]}; }

// want needs at least as many rows as polls, because the loop indexes it without a bounds check.
struct LeverCase {
    const char* name;
    std::vector<ObTankKey> held;
    uint8_t m;
    int polls;
    std::vector<std::vector<int>> want;  // bytes 4-7 after each poll
};

TEST(ObControls, TankKeysTable) {
    // A held key moves a lever byte 16 per poll from 127 and stops 64 away, at 63 or 191. With m =
    // 1 a turn drives bytes 4 and 5 apart, unless Strafe sends it to bytes 6 and 7. Up and Left
    // both pull byte 4 down, yet it still moves only 16 per poll (111), while on byte 5 they
    // cancel and it stays at 127.
    const LeverCase cases[] = {
        {"Up", {OB_TANK_FORWARD}, 0, 5,
         {{111, 111, 127, 127}, {95, 95, 127, 127}, {79, 79, 127, 127}, {63, 63, 127, 127}, {63, 63, 127, 127}}},
        {"Down", {OB_TANK_BACK}, 0, 4, {{143, 143, 127, 127}, {159, 159, 127, 127}, {175, 175, 127, 127}, {191, 191, 127, 127}}},
        {"Right, byte 0 mode", {OB_TANK_RIGHT}, 0, 4, {{127, 127, 143, 143}, {127, 127, 159, 159}, {127, 127, 175, 175}, {127, 127, 191, 191}}},
        {"Right, tank mode", {OB_TANK_RIGHT}, 1, 4, {{143, 111, 127, 127}, {159, 95, 127, 127}, {175, 79, 127, 127}, {191, 63, 127, 127}}},
        {"Right with Strafe", {OB_TANK_RIGHT, OB_TANK_STRAFE}, 1, 4, {{127, 127, 143, 143}, {127, 127, 159, 159}, {127, 127, 175, 175}, {127, 127, 191, 191}}},
        {"Up and Left, tank mode", {OB_TANK_FORWARD, OB_TANK_LEFT}, 1, 4, {{111, 127, 127, 127}, {95, 127, 127, 127}, {79, 127, 127, 127}, {63, 127, 127, 127}}},
        {"Strafe alone moves nothing", {OB_TANK_STRAFE}, 1, 1, {{127, 127, 127, 127}}},
    };
    for (const LeverCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObLeverState s;
        ob_levers_reset(&s);
        ObControlFrame in{};
        for (ObTankKey k : c.held) in.tank[k] = true;
        for (int i = 0; i < c.polls; i++) EXPECT_EQ(bytes4to7(poll(&s, in, c.m)), c.want[i]) << "poll " << i;
        // Released: back to 127 in at most 4 polls, 16 at a time.
        ObControlFrame none{};
        for (int i = 0; i < 4; i++) poll(&s, none, c.m);
        // A fifth released poll must stay at 127, so the return neither overshoots nor swings.
        EXPECT_EQ(bytes4to7(poll(&s, none, c.m)), (std::vector<int>{127, 127, 127, 127}));
    }
    // Up, then its release: 63, 79, 95, 111, 127.
    ObLeverState s;
    ob_levers_reset(&s);
    ObControlFrame up{};
    up.tank[OB_TANK_FORWARD] = true;
    for (int i = 0; i < 4; i++) poll(&s, up, 0);
    ObControlFrame none{};
    std::vector<int> back;
    for (int i = 0; i < 4; i++) back.push_back(poll(&s, none, 0).b[4]);
    EXPECT_EQ(back, (std::vector<int>{79, 95, 111, 127}));
}

TEST(ObControls, SticksWheelPedalsAndButtons) {
    struct Case {
        const char* name;
        ObControlFrame in;
        uint8_t m;
        std::vector<int> want;
    };
    // Starts from an all-zero frame, so each row below names only the inputs it changes.
    auto frame = [](auto edit) {
        ObControlFrame f{};
        edit(f);
        return f;
    };
    // Analog inputs reach their place in a single poll: 127 + 64 * 0.5 = 159 for the half stick,
    // while the digital flag turns full deflection into one 16 step, 111. With m = 1 pedals and
    // wheel add up and are then limited: full gas with half wheel gives 127 - 64 + 32 = 95 on byte
    // 4, and 127 - 64 - 32 = 31 held at 63 on byte 5.
    const Case cases[] = {
        {"full stick forward and right", frame([](ObControlFrame& f) { f.axis[1] = -1; f.axis[3] = 1; }), 0, {127, 63, 127, 191}},
        {"half stick", frame([](ObControlFrame& f) { f.axis[0] = 0.5; }), 0, {159, 127, 127, 127}},
        {"digital pair steps", frame([](ObControlFrame& f) { f.axis[0] = -1; f.digital[0] = true; }), 0, {111, 127, 127, 127}},
        {"gas full, byte 0", frame([](ObControlFrame& f) { f.pedals = 1; }), 0, {63, 63, 127, 127}},
        {"gas and brake full", frame([](ObControlFrame& f) { f.pedals = 0; f.wheel = 0; }), 0, {127, 127, 127, 127}},
        {"brake full", frame([](ObControlFrame& f) { f.pedals = -1; }), 0, {191, 191, 127, 127}},
        {"wheel right, byte 0", frame([](ObControlFrame& f) { f.wheel = 1; }), 0, {127, 127, 191, 191}},
        {"wheel half left, byte 0", frame([](ObControlFrame& f) { f.wheel = -0.5; }), 0, {127, 127, 95, 95}},
        {"gas and wheel right, tank", frame([](ObControlFrame& f) { f.pedals = 1; f.wheel = 0.5; }), 1, {95, 63, 127, 127}},
        {"wheel left, tank", frame([](ObControlFrame& f) { f.wheel = -1; }), 1, {63, 191, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObLeverState s;
        // A fresh state for each row, so no lever position carries over from the row before.
        ob_levers_reset(&s);
        EXPECT_EQ(bytes4to7(poll(&s, c.in, c.m)), c.want);
    }
    ObLeverState s;
    ob_levers_reset(&s);
    ObControlFrame none{};
    ObCabinetInput idle = poll(&s, none, 0);
    // Inputs are active low: idle bits are set, byte 3 rests at 0xDF and the lever bytes at 0x7F,
    // their centre. All 16 bytes are compared, so the record has to fill every one.
    uint8_t want_idle[16] = {0xFF, 0xFF, 0xFF, 0xDF, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(idle.b, want_idle, 16));
    ObControlFrame all{};
    // Seven inputs clear seven bits in all: 0x80 in byte 0, 0xA0 in byte 1, 0x2A in byte 2 and
    // 0x01 in byte 3.
    all.gun = all.missile = all.view = all.coin = all.service = all.start = all.test_switch = true;
    ObCabinetInput r = poll(&s, all, 0);
    EXPECT_EQ(r.b[0], 0x7F);
    EXPECT_EQ(r.b[1], 0x5F);
    EXPECT_EQ(r.b[2], 0xD5);
    EXPECT_EQ(r.b[3], 0xDE);
    char line[96];
    ob_input_log_line(&r, line, sizeof line);
    EXPECT_STREQ(line, "[INPUT] b 7F c 5F h D5 dsw DE an 7F 7F 7F 7F");
}

TEST(ObControls, WheelSlotAndShaping) {
    // A GUID-less wheel resting off-centre counts only after moving more than 4096.
    ObWheelSlot slot{};
    // The first reading becomes the resting place, so 14096 is exactly 4096 away and still
    // refused, and 14097 is the first to count.
    EXPECT_FALSE(ob_wheel_slot_counts(&slot, 10000, false));
    EXPECT_FALSE(ob_wheel_slot_counts(&slot, 14096, false));
    EXPECT_TRUE(ob_wheel_slot_counts(&slot, 14097, false));
    EXPECT_TRUE(ob_wheel_slot_counts(&slot, 10000, false));  // stays counted
    ObWheelSlot named{};
    // With a GUID the wheel counts from its first reading, without having to move.
    EXPECT_TRUE(ob_wheel_slot_counts(&named, 10000, true));

    EXPECT_EQ(ob_wheel_value(0, false), 0);
    EXPECT_EQ(ob_wheel_value(98, false), 0);  // 98 / 32767 within 0.003
    EXPECT_DOUBLE_EQ(ob_wheel_value(32767, false), 1);
    // -32768 / 32767 lies slightly beyond -1, so the result has to be limited to the range.
    EXPECT_DOUBLE_EQ(ob_wheel_value(-32768, false), -1);
    EXPECT_DOUBLE_EQ(ob_wheel_value(32767, true), -1);
    // What remains past the dead zone is stretched over 0.997, so the value leaves 0 without a
    // jump and still reaches 1.
    EXPECT_NEAR(ob_wheel_value(16384, false), (16384 / 32767.0 - 0.003) / 0.997, 1e-12);

    // The arguments are the reading, the resting value and the direction of travel; the result is
    // the share of the way from rest to that end of the axis.
    EXPECT_DOUBLE_EQ(ob_pedal_value(32767, 0, 1), 1);
    EXPECT_EQ(ob_pedal_value(900, 0, 1), 0);  // within 3%
    EXPECT_DOUBLE_EQ(ob_pedal_value(-32768, 32767, -1), 1);
    // Resting at the very end it should travel towards leaves a span of 0, which must give 0 and
    // not a division by it.
    EXPECT_EQ(ob_pedal_value(32767, 32767, 1), 0);  // no span
    EXPECT_NEAR(ob_pedal_value(0, 32767, -1), (32767 / 65535.0 - 0.03) / 0.97, 1e-12);
}

TEST(ObControls, AxisBindingValues) {
    // Four numbers are required and the GUID may be absent. It ends at white space and is cut to
    // 39 characters.
    struct Case {
        const char* text;
        bool ok;
        int axis, inverted, direction, rest;
        const char* guid;
    } cases[] = {
        {"0,0,0,0,", true, 0, 0, 0, 0, ""},
        {"2,1,0,0,03000000de280000ff11000001000000", true, 2, 1, 0, 0, "03000000de280000ff11000001000000"},
        {"3,0,-1,32767", true, 3, 0, -1, 32767, ""},
        {"-1,0,0,0,", true, -1, 0, 0, 0, ""},
        {"1,0,1", false, 0, 0, 0, 0, ""},
        {"a,b,c,d,e", false, 0, 0, 0, 0, ""},
        {"", false, 0, 0, 0, 0, ""},
        {"1,0,1,5,0123456789012345678901234567890123456789TAIL", true, 1, 0, 1, 5, "012345678901234567890123456789012345678"},
        {"1,0,1,5,abc def", true, 1, 0, 1, 5, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with values no row expects, so a refused text can be seen to leave the binding
        // alone and an empty GUID to replace the old one.
        ObAxisBinding b{7, true, 1, 9, "old"};
        EXPECT_EQ(ob_axis_binding_parse(c.text, &b), c.ok);
        if (!c.ok) {
            EXPECT_EQ(b.axis, 7);
            EXPECT_STREQ(b.guid, "old");
            continue;
        }
        EXPECT_EQ(b.axis, c.axis);
        EXPECT_EQ(b.inverted, c.inverted != 0);
        EXPECT_EQ(b.direction, c.direction);
        EXPECT_EQ(b.rest, c.rest);
        EXPECT_STREQ(b.guid, c.guid);
        // Round trip: the formatted text must parse back to the same axis and GUID, including a
        // GUID that was cut short.
        char text[96];
        ob_axis_binding_format(&b, text, sizeof text);
        ObAxisBinding again{};
        ASSERT_TRUE(ob_axis_binding_parse(text, &again));
        EXPECT_EQ(again.axis, b.axis);
        EXPECT_STREQ(again.guid, b.guid);
    }
    EXPECT_FALSE(ob_axis_binding_parse(nullptr, nullptr));
}

TEST(ObControls, VirtualPadScript) {
    // Rows sit on both sides of each change. The script counts k = c + 1, so button 4 is down for
    // six frames, c 239 to 244, and button 0 is pressed again every 72 frames from k 420: c 425
    // gives (426 - 420) % 72 = 6, already released.
    struct Case {
        uint32_t c;
        std::vector<int> axes;
        uint32_t buttons;
    } cases[] = {
        {0, {0, 0, 0, 0}, 0},
        {238, {0, 0, 0, 0}, 0},
        {239, {0, 0, 0, 0}, 1u << 4},
        {244, {0, 0, 0, 0}, 1u << 4},
        {245, {0, 0, 0, 0}, 0},
        {329, {0, 0, 0, 0}, 1u << 6},
        {419, {0, 0, 0, 0}, 1u << 0},
        {425, {0, 0, 0, 0}, 0},
        {491, {0, 0, 0, 0}, 1u << 0},  // k 492: (492 - 420) % 72 = 0
        {699, {0, 0, 0, 0}, 0},
        {1999, {0, -32767, 0, -32767}, 0},
        {2179, {0, 32767, 0, -32767}, 0},
        {2299, {-32767, 0, -32767, 0}, 0},
        {2538, {0, -16000, 0, -16000}, 0},
        {2539, {0, 0, 0, 0}, 0},
        {2599, {0, 0, 0, 0}, 1u << 11},
        {2718, {0, 0, 0, 0}, 1u << 11},
        {2719, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        int16_t axes[4];
        // Preset to all ones, so an expected 0 proves that the function wrote the buttons; the
        // axes start unset and must all be written too.
        uint32_t buttons = 0xFFFFFFFF;
        ob_fakepad_frame(c.c, axes, &buttons);
        EXPECT_EQ((std::vector<int>{axes[0], axes[1], axes[2], axes[3]}), c.axes) << c.c;
        EXPECT_EQ(buttons, c.buttons) << c.c;
    }
}

}  // namespace
