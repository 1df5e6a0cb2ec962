// lkv's empty sound and I/O translations: both CPUs stop at their reset address with the
// core's line, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/older/cpu/ob_m6809.h"
#include "boards/older/cpu/ob_m740.h"

namespace {

// Shared by both tests, so each first writes the reset vector it needs.
std::vector<uint8_t> g_mem(0x10000);
uint8_t rd(void*, uint16_t a) { return g_mem[a]; }
void wr(void*, uint16_t a, uint8_t v) { g_mem[a] = v; }

TEST(LkvEmpty, SoundCpuStopsAtItsResetAddress) {
    // The 6809 vector is high byte first, giving 0xC0F0.
    g_mem[0xFFFE] = 0xC0, g_mem[0xFFFF] = 0xF0;
    ObM6809State s{};
    s.read = rd;
    s.write = wr;
    ob_m6809_reset(&s);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ob_m6809_step(&s), 0);
    // Already stopped: it returns 0 again and adds nothing to the captured text.
    EXPECT_EQ(ob_m6809_step(&s), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[6809] TRANSLATED 6809: no translation for this address at C0F0 (bank 0) -- the CPU stopped\n");
    EXPECT_EQ(s.stopped_pc, 0xC0F0);
    EXPECT_EQ(s.cycles, 0u);
}

TEST(LkvEmpty, DrixoStopsOnceThenCountsOneCycleAStep) {
    // The M740 vector is low byte first, giving 0x8100.
    g_mem[0xFFFE] = 0x00, g_mem[0xFFFF] = 0x81;
    ObM740State s{};
    s.read = rd;
    s.write = wr;
    ob_m740_reset(&s);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ob_drixo_program(&s), 0);
    // Unlike the 6809, a stopped Drixo still charges one cycle a call, so its clock keeps moving
    // for a caller that runs it up to a target.
    for (int i = 0; i < 5; i++) EXPECT_EQ(ob_drixo_program(&s), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ORV] the Drixo I/O MCU stopped at 8100: TRANSLATED M740 (lv_drixo): no translation for this "
              "address -- the controls freeze\n");
    EXPECT_EQ(s.stop_pc, 0x8100);
    // The stopping call returned 0; the 5 are the idle calls after it.
    EXPECT_EQ(s.cycles, 6u + 5u);
}

}  // namespace
