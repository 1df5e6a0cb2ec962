// ux's wide cull angle against the frame's horizontal span and ENG_WIDE_CULL.
#include <gtest/gtest.h>

#include <cstdlib>

#include "games/ux/ux_descriptor.h"
#include "games/ux/ux_hooks.h"
#include "render/widescreen.h"

// Checks how the ux game widens its cull angle when the picture shows more than the 640-wide 4:3
// span. A table of spans, input angles and expected results is run with the ENG_WIDE_CULL switch
// unset and then with different values of it. The span is global and read on each call, while the
// switch is remembered after its first use, so the tests must reset it after changing the
// environment.
const GameDescriptor* game_desc = &ux_descriptor;

namespace {

// x is the span's width over 640. For the 16:9 row that is 853.33 / 640 = 4/3; atan(4/3 tan 30) -
// 30 is 7.589 degrees, or 1382 units, and 7424 + 1382 = 8806.
struct CullCase {
    float left, right;
    uint32_t angle;
    uint32_t expect;
};

// Expected values worked out from atan(x tan 30) - 30 degrees in 65536ths of a turn.
const CullCase kWide[] = {
    {0.0f, 640.0f, 0x1D00, 0x1D00},                 // 4:3
    {40.0f, 560.0f, 0x1D00, 0x1D00},                // narrower than 4:3
    {-0.02f, 640.02f, 0x1D00, 0x1D00},              // x = 1.0000625: not above 1.0001
    {-0.08f, 640.08f, 0x1D00, 7425},                // x = 1.00025: just above
    {-106.66667f, 746.66667f, 0x1D00, 8806},        // 16:9
    {-213.33333f, 853.33333f, 0x1D00, 9954},        // 5:3 of the span
    {-320.0f, 960.0f, 0x1D00, 10902},               // x = 2
    {-1000.0f, 1640.0f, 0x1D00, 14200},
    {-106.66667f, 746.66667f, 31384, 32766},        // just below the clamp
    {-106.66667f, 746.66667f, 31385, 0x7FFF},       // reaches 32767
    {-106.66667f, 746.66667f, 0x7F00, 0x7FFF},
};

// Clears the variable before the reset on both sides, so no remembered switch or wide span leaks
// from one test into the next.
class UxCull : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ENG_WIDE_CULL");
        ux_wide_cull_reset_for_tests();
    }
    void TearDown() override {
        unsetenv("ENG_WIDE_CULL");
        ux_wide_cull_reset_for_tests();
        render_wide_set_span(0.0f, 640.0f);
    }
};

TEST_F(UxCull, AngleForTheSpan) {
    for (const CullCase& c : kWide) {
        render_wide_set_span(c.left, c.right);
        EXPECT_EQ(gp_ux_wide_cull_angle(c.angle), c.expect) << c.left << ".." << c.right << " angle " << c.angle;
    }
}

// Only a value that starts with a number equal to zero turns widening off, which is why "0x1"
// does. Text without a number, even "off", leaves it on.
TEST_F(UxCull, SwitchValues) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    };
    const Case cases[] = {{nullptr, true}, {"1", true}, {"", true}, {"yes", true}, {"10", true},
                          {"0", false}, {"00", false}, {"0x1", false}, {"off", true}};
    for (const Case& c : cases) {
        if (c.value) setenv("ENG_WIDE_CULL", c.value, 1);
        else unsetenv("ENG_WIDE_CULL");
        ux_wide_cull_reset_for_tests();
        for (const CullCase& w : kWide) {
            render_wide_set_span(w.left, w.right);
            EXPECT_EQ(gp_ux_wide_cull_angle(w.angle), c.on ? w.expect : w.angle)
                << (c.value ? c.value : "(unset)") << " span " << w.left << ".." << w.right;
        }
    }
}

TEST_F(UxCull, SwitchIsReadOnce) {
    setenv("ENG_WIDE_CULL", "0", 1);
    render_wide_set_span(-320.0f, 960.0f);
    // This first call fixes the switch as off, so the change to "1" below has no effect.
    EXPECT_EQ(gp_ux_wide_cull_angle(0x1D00), 0x1D00u);
    setenv("ENG_WIDE_CULL", "1", 1);
    EXPECT_EQ(gp_ux_wide_cull_angle(0x1D00), 0x1D00u);
    // The span, unlike the switch, is read on every call.
    unsetenv("ENG_WIDE_CULL");
    ux_wide_cull_reset_for_tests();
    EXPECT_EQ(gp_ux_wide_cull_angle(0x1D00), 10902u);
    render_wide_set_span(0.0f, 640.0f);
    EXPECT_EQ(gp_ux_wide_cull_angle(0x1D00), 0x1D00u);
}

}  // namespace
