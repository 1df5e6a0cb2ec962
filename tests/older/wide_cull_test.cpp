// Cull widening by the extra columns, and the sky routine on a synthetic master image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "boards/older/dsp_pair.h"
#include "boards/older/twin_m68k.h"
#include "boards/older/wide_cull.h"

namespace {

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
uint32_t mem_read(uint32_t a, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | g_mem[(a + (uint32_t)i) & 0xFFFFFF];
    return v;
}
void mem_write(uint32_t a, int size, uint32_t v) {
    for (int i = size - 1; i >= 0; i--, v >>= 8) g_mem[(a + (uint32_t)i) & 0xFFFFFF] = (uint8_t)v;
}
void w16(uint32_t a, uint16_t v) { mem_write(a, 2, v); }
void w32(uint32_t a, uint32_t v) { mem_write(a, 4, v); }

constexpr uint32_t kA3 = 0x102000, kTabA = 0x101000, kTabB = 0x101100;

// Column x (byte offset into the pointer tables): its offset list and its records.
void column(uint32_t x, uint32_t list, std::vector<uint16_t> offsets, uint32_t recs,
            std::vector<std::pair<uint16_t, uint16_t>> r) {
    w32(kTabA + x, list);
    w32(kTabB + x, recs);
    for (size_t i = 0; i < offsets.size(); i++) w16(list + 2 + 2 * (uint32_t)i, offsets[i]);
    for (size_t i = 0; i < r.size(); i++) {
        w16(recs + 4 * (uint32_t)i, r[i].first);
        w16(recs + 4 * (uint32_t)i + 2, r[i].second);
    }
}

class WideSky : public WideCull {
protected:
    M68kBinding saved;
    void SetUp() override {
        WideCull::SetUp();
        saved = ob_cpu[0].cpu.bind;
        ob_cpu[0].cpu.bind.read = mem_read;
        ob_cpu[0].cpu.bind.write = mem_write;
        std::fill(g_mem.begin(), g_mem.end(), 0);
        w16(0x100B06, 0x2000);  // view: 2 * W6 - 0x4000 = 0
        w16(0x100B0A, 0x4000);  // quadrant bits 0
        g_mem[0x100B02] = 0x28;  // column base 0x30
        w32(0x100B34, kA3);
        w32(0x100B30, kA3 + 0x1000);
        w32(0x100914, kTabA);
        w32(0x100910, kTabB);
        M68kRegisterFile* r = &ob_cpu[0].cpu.regs;
        m68k_set_reg32(r, M68K_D0 + 8, 0xFFFF0100);   // D2
        m68k_set_reg32(r, M68K_D0 + 12, 0x00000333);  // D3
        m68k_set_reg32(r, M68K_D0 + 16, 0x00000010);  // D4
        m68k_set_reg32(r, M68K_A0 + 12, kA3);
        // Centre (0x30): A3 and A3 + 0x80 seen, not drawn. -1 (0x20): A3 again, A3 + 0x20,
        // one out of view. +1 (0x40): A3 + 0x20 again, A3 - 0x10 out of bounds, A3 + 0x60
        // (word 0) and, in its second row, A3 + 0x40. -2 (0x10): A3 + 0x80 (seen). +2: none.
        column(0x30, 0x105000, {0x80, 0, 0, 0}, 0x106000, {{1, 0}, {1, 0}});
        column(0x20, 0x105100, {0x20, 0x40, 0, 0, 0}, 0x106100, {{1, 0x10}, {2, 0x20}, {3, 0x8000}});
        column(0x40, 0x105200, {0x20, 0xFFF0, 0x60, 0, 0x40, 0, 0}, 0x106200,
               {{4, 0}, {5, 0}, {6, 0}, {7, 0}, {0, 0}, {8, 0x30}});
        column(0x10, 0x105300, {0x80, 0, 0, 0}, 0x106300, {{9, 0}, {9, 0}});
        column(0x50, 0x105400, {0, 0, 0}, 0x106400, {{9, 0}});
        for (uint32_t o : {0x00u, 0x20u, 0x40u, 0x80u}) w16(kA3 + o, (uint16_t)(0x1000 + o));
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
    SetA2(0x108000);
    ob_wide_sky_build();
    EXPECT_EQ(A2(), 0x108000u + 24);
    const uint16_t want[12] = {0, 0x1020, 0, 0x0120, 0x0333, 0x0012,   // -1: A3 + 0x20
                               0, 0x1040, 0, 0x0130, 0x0333, 0x0018};  // +1, second row: A3 + 0x40
    for (int i = 0; i < 12; i++) EXPECT_EQ(mem_read(0x108000 + 2 * (uint32_t)i, 2), want[i]) << i;
    EXPECT_EQ(mem_read(0x108018, 2), 0u);
}

TEST_F(WideSky, KeepsToItsLimitAndDoesNothingUnwidened) {
    SetA2(0x10BC00 - 12);  // room for one entry below the block's 0x3C00
    ob_wide_sky_build();
    EXPECT_EQ(A2(), 0x10BC00u);
    EXPECT_EQ(mem_read(0x10BC00 - 10, 2), 0x1020u);
    EXPECT_EQ(mem_read(0x10BC00 + 2, 2), 0u);

    ob_dsp_set_wide_columns(0);
    SetA2(0x108000);
    ob_wide_sky_build();
    EXPECT_EQ(A2(), 0x108000u);
    EXPECT_EQ(mem_read(0x108002, 2), 0u);
}

}  // namespace
