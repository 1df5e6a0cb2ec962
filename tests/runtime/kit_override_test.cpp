// The kit with a board's own bindings: memory, budget, slice, entry hook and dispatcher
// replaced by macros, as the enhanced and older boards' fixture code does it.
#include <gtest/gtest.h>

#include <vector>

#include "core/m68k_runtime.h"
#include "tests/runtime/fixture.h"

namespace {

int32_t own_budget;
int own_slices;
int entry_hook_calls;
int entry_hook_result;
std::vector<uint32_t> own_dispatches;
std::vector<uint32_t> reads;

uint32_t own_read(uint32_t addr, int size) {
    reads.push_back(addr);
    return fx::read(addr, size);
}
int own_entry_hook(uint32_t pc) {
    entry_hook_calls++;
    return entry_hook_result;
}
int own_dispatch(uint32_t target, uint32_t from) {
    own_dispatches.push_back(target);
    return m68k_dispatch(target, from);
}

}  // namespace

#define KIT_READ(addr, size) own_read((addr), (size))
#define KIT_WRITE(addr, size, value) fx::write((addr), (size), (value))
#define KIT_BUDGET own_budget
#define KIT_SLICE() (own_slices++, own_budget = 4)
#define KIT_ENTRY_HOOK(entry)                     \
    do {                                          \
        if (pc == (entry)) {                      \
            int h_ = own_entry_hook(pc);          \
            if (h_) return h_;                    \
        }                                         \
    } while (0)
#define KIT_DISPATCH(target, from) own_dispatch((target), (from))
#include "tests/kit/m68k_kit.h"

namespace {

// 0x100: D0 = 10; 0x102: D0--; 0x104: BNE 0x102 (back); 0x106: RTS to the host.
KIT_FN(m68k_fn_000100, 0x100, 0x106)
KIT_AT(0x100) kit_moveq(kit_cpu, 0, 10);
KIT_AT(0x102) kit_sub_l_imm(kit_cpu, 0, 1);
KIT_AT(0x104) if (kit_ne(kit_cpu)) KIT_GOTO_BACK(0x102)
KIT_AT(0x106) KIT_RTS(0x106)
KIT_FN_END(0x108)

M68kCpu cpu;

TEST(KitBindings, BoardMacrosReplaceTheDefaults) {
    struct Case {
        const char* what;
        uint32_t start;
        int hook_result;
        int expect_result;
        uint32_t expect_d0;
        int expect_hook_calls;
    };
    const Case cases[] = {
        // The matched RTS returns 1 up to the native caller.
        {"entry runs the hook, which lets the routine run", 0x100, 0, 1, 0, 1},
        {"a hook that handles the routine ends it at once", 0x100, 7, 7, 0x55, 1},
        {"a start inside the routine skips the hook", 0x102, 7, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::setup(&cpu);
        m68k_set_reg32(&cpu.regs, M68K_D0, c.start == 0x102 ? 3 : 0x55);
        entry_hook_calls = 0;
        entry_hook_result = c.hook_result;
        own_budget = 4;
        own_slices = 0;
        own_dispatches.clear();
        reads.clear();
        // Guest call from the host, return address fx::kHostRet.
        uint32_t sp = m68k_reg32(&cpu.regs, M68K_A7) - 4;
        m68k_set_reg32(&cpu.regs, M68K_A7, sp);
        fx::write(sp, 4, fx::kHostRet);
        int f = m68k_shadow_push(fx::kHostRet);
        int r = m68k_fn_000100(c.start);
        EXPECT_EQ(r, c.expect_result);
        EXPECT_EQ(entry_hook_calls, c.expect_hook_calls);
        EXPECT_EQ(m68k_reg32(&cpu.regs, M68K_D0), c.expect_d0);
        EXPECT_EQ(cpu.clock.budget, 1000) << "the instance's own budget is not the one bound";
        if (c.expect_result == 1) {
            EXPECT_EQ(m68k_call_returned(f), 0);
            EXPECT_EQ(reads, std::vector<uint32_t>{sp}) << "the RTS reads through the bound memory";
            EXPECT_GT(own_slices, 0);
        }
    }
    // An address inside the range that is no instruction goes through the bound dispatcher.
    fx::setup(&cpu);
    own_dispatches.clear();
    testing::internal::CaptureStderr();
    m68k_fn_000100(0x101);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(own_dispatches, std::vector<uint32_t>{0x101});
}

}  // namespace
