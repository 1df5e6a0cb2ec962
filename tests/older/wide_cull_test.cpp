// Cull widening by the extra columns, and the sky routine on a synthetic master image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "boards/older/dsp_pair.h"
#include "boards/older/twin_m68k.h"
#include "boards/older/wide_cull.h"
#include "tests/older/wide_sky_fixture.h"

namespace {

// The cull switch and the column count outlive a test, so both are put back before and after each
// one. A changed environment counts only once ob_wide_read_env has looked at it.
class WideCull : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("ENG_WIDE_CULL");
        ob_wide_read_env();
        ob_dsp_set_wide_columns(0);
    }
    void TearDown() override {
        unsetenv("ENG_WIDE_CULL");
        ob_wide_read_env();
        ob_dsp_set_wide_columns(0);
    }
};

// The angle gains less per column as the view widens: 48 columns add 902, 400 add 4756 and 100000
// only 9674. One extra column already needs two steps.
TEST_F(WideCull, AngleAndStepsByColumns) {
    struct Case {
        int32_t columns;
        uint16_t angle;
        int32_t steps;
    } cases[] = {{0, 0x2500, 0}, {1, 0x2514, 2}, {48, 0x2886, 2}, {400, 0x3794, 3}, {100000, 0x4ACA, 4}};
    for (const Case& k : cases) {
        ob_dsp_set_wide_columns(k.columns);
        EXPECT_EQ(ob_wide_cull_angle(0x2500), k.angle) << k.columns;
        EXPECT_EQ(ob_wide_cull_steps(), k.steps) << k.columns;
    }
    ob_dsp_set_wide_columns(400);
    EXPECT_EQ(ob_wide_cull_angle(0x6D6B), 0x7FFF);  // 0x6D6B + 4756.5 reaches 32767
    EXPECT_EQ(ob_wide_cull_angle(0x6D6A), 0x7FFE);
    // 0x1 switches the widening off just as 0 does. The 400 columns stay set meanwhile, which is
    // why 1 brings 0x3794 straight back.
    for (const char* off : {"0", "0x1"}) {
        setenv("ENG_WIDE_CULL", off, 1);
        ob_wide_read_env();
        EXPECT_EQ(ob_wide_cull_angle(0x2500), 0x2500);
        EXPECT_EQ(ob_wide_cull_steps(), 0);
    }
    setenv("ENG_WIDE_CULL", "1", 1);
    ob_wide_read_env();
    EXPECT_EQ(ob_wide_cull_angle(0x2500), 0x3794);
}

// ---- The sky routine on a synthetic master ----
std::vector<uint8_t> g_mem(0x1000000);
// Big-endian, as the 68K sees memory, with addresses wrapped to 24 bits so the index stays inside
// g_mem.
uint32_t mem_read(uint32_t a, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | g_mem[(a + (uint32_t)i) & 0xFFFFFF];
    return v;
}
void mem_write(uint32_t a, int size, uint32_t v) {
    for (int i = size - 1; i >= 0; i--, v >>= 8) g_mem[(a + (uint32_t)i) & 0xFFFFFF] = (uint8_t)v;
}
class WideSky : public WideCull {
protected:
    M68kBinding saved;
    // The base SetUp comes first because it sets the columns to 0, which would undo the 48 below.
    // The old binding is saved before it is replaced, and g_mem is cleared because the tests share
    // it.
    void SetUp() override {
        WideCull::SetUp();
        saved = ob_cpu[0].cpu.bind;
        ob_cpu[0].cpu.bind.read = mem_read;
        ob_cpu[0].cpu.bind.write = mem_write;
        std::fill(g_mem.begin(), g_mem.end(), 0);
        sky_layout(mem_write);
        M68kRegisterFile* r = &ob_cpu[0].cpu.regs;
        // Registers are addressed by byte offset, four bytes to each: D0 + 8 is D2, and A0 + 12
        // below is A3.
        m68k_set_reg32(r, M68K_D0 + 8, kSkyD2);
        m68k_set_reg32(r, M68K_D0 + 12, kSkyD3);
        m68k_set_reg32(r, M68K_D0 + 16, kSkyD4);
        m68k_set_reg32(r, M68K_A0 + 12, kSkyA3);
        ob_dsp_set_wide_columns(48);  // two steps: columns 0, -1, +1, -2, +2
    }
    void TearDown() override {
        ob_cpu[0].cpu.bind = saved;
        WideCull::TearDown();
    }
    void SetA2(uint32_t v) { m68k_set_reg32(&ob_cpu[0].cpu.regs, M68K_A0 + 8, v); }
    uint32_t A2() { return m68k_reg32(&ob_cpu[0].cpu.regs, M68K_A0 + 8); }
};

TEST_F(WideSky, AppendsTheOuterColumnsOnceEach) {
    SetA2(kSkyOut);
    ob_wide_sky_build();
    EXPECT_EQ(A2(), kSkyOut + 24);
    for (int i = 0; i < 12; i++) EXPECT_EQ(mem_read(kSkyOut + 2 * (uint32_t)i, 2), kSkyWant[i]) << i;
    // Two entries of six words end at 0x108018; the word there stays zero, so the routine adds no
    // terminator itself.
    EXPECT_EQ(mem_read(0x108018, 2), 0u);
}

TEST_F(WideSky, KeepsToItsLimitAndDoesNothingUnwidened) {
    SetA2(0x10BC00 - 12);  // room for one entry below the block's 0x3C00
    ob_wide_sky_build();
    EXPECT_EQ(A2(), 0x10BC00u);
    EXPECT_EQ(mem_read(0x10BC00 - 10, 2), 0x1020u);
    // A second entry would have put 0x1040 here.
    EXPECT_EQ(mem_read(0x10BC00 + 2, 2), 0u);

    ob_dsp_set_wide_columns(0);
    SetA2(0x108000);
    ob_wide_sky_build();
    EXPECT_EQ(A2(), 0x108000u);
    EXPECT_EQ(mem_read(0x108002, 2), 0u);
}

}  // namespace
