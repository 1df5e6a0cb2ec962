// Translated code on the enhanced board: the dispatcher over the board's table, the hook
// switches, interrupts through the irqc, and deep guest call chains on the guest stack.
#include <gtest/gtest.h>

#include <string>

#include "platform/guest_context.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/kit/eb_m68k_kit.h"

KIT_DECL(fx_fn_002000);

// D0 counts down; each level calls the next (BSR) until it reaches 0.
KIT_FN(fx_fn_002000, 0x2000, 0x2008)
KIT_AT(0x2000) kit_sub_l_imm(kit_cpu, 0, 1);                     // SUBQ.L #1,D0
KIT_AT(0x2002) if (kit_eq(kit_cpu)) KIT_GOTO(0x2008)             // BEQ.S $2008
KIT_AT(0x2004) KIT_CALL(0x2004, 0x2008, fx_fn_002000, 0x2000)    // BSR $2000
KIT_AT(0x2008) KIT_RTS(0x2008)
KIT_FN_END(0x200A)

// Vblank handler: acknowledge, count in D5, RTE.
KIT_FN(fx_fn_003000, 0x3000, 0x3008)
KIT_AT(0x3000) eb_mem_write(0x700004, 1, 0);
KIT_AT(0x3008) kit_add_l_imm(kit_cpu, 5, 1);
KIT_AT(0x300A) KIT_RTE()
KIT_FN_END(0x300C)

namespace {

constexpr uint32_t kHostRet = 0x00FFF0;

const M68kDispatchTable& table() {
    static KitTables t;
    static bool built = false;
    if (!built) {
        built = kit_build_tables(&t, {{fx_fn_002000, 0x2000, {0x2000, 0x2002, 0x2004, 0x2008}},
                                      {fx_fn_003000, 0x3000, {0x3000, 0x3008, 0x300A}}});
    }
    return t.table;
}

class EbM68k : public testing::Test {
protected:
    void SetUp() override {
        eb_fixture_setup(nullptr, &table());
        eb_board_init(".");
    }
    static int host_call(uint32_t target) {
        int f = kit_host_call_frame(m68k_cur, kHostRet);
        eb_m68k_dispatch(target, kHostRet);
        return m68k_call_returned(f);
    }
};

TEST_F(EbM68k, DispatchRunsTheFirstAndLastAddressesAndReportsOthers) {
    kit_set_d(eb_m68k_cpu(), 0, 1);
    EXPECT_EQ(host_call(0x2000), 0);
    EXPECT_EQ(kit_d(eb_m68k_cpu(), 0), 0u);
    // The last entry (RTE) outside an interrupt is the runtime's fatal; not called here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(eb_m68k_dispatch(0x2006, 0x1234), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TRAP] f0 at 0x001234 -> 0x00002006: jump to an address that is no known instruction\n");
    EXPECT_EQ(eb_m68k_cpu()->stats.trap_count, 1u);
}

TEST_F(EbM68k, NoHookDispatchRestoresTheBlockHookSwitch) {
    for (int on : {0, 1}) {
        eb_block_hook_switch = on;
        kit_set_d(eb_m68k_cpu(), 0, 1);
        int f = kit_host_call_frame(m68k_cur, kHostRet);
        eb_m68k_dispatch_nohook(0x2000, kHostRet);
        EXPECT_EQ(m68k_call_returned(f), 0);
        EXPECT_EQ(eb_block_hook_switch, on);
    }
    eb_block_hook_switch = 0;
}

TEST_F(EbM68k, VblankThroughTheAutovector) {
    EbBoardMemory* m = eb_board_mem();
    m->program_rom[0x74] = 0, m->program_rom[0x75] = 0, m->program_rom[0x76] = 0x30, m->program_rom[0x77] = 0x00;
    eb_mem_write(0x700000, 1, 5);
    eb_irqc_raise_vblank();
    m68k_service_irqs(eb_irqc_level);
    EXPECT_EQ(kit_d(eb_m68k_cpu(), 5), 1u);
    EXPECT_EQ(eb_m68k_cpu()->stats.irq_taken[5], 1u);
    EXPECT_EQ(eb_irqc_pending_mask(), 0u);
    EXPECT_EQ(m68k_get_sr(&eb_m68k_cpu()->regs), 0x2000);
}

void deep_entry(void*) {
    // The sentinel and the host frame, then 4094 nested calls: every shadow frame in use.
    kit_set_d(eb_m68k_cpu(), 0, M68K_SHADOW_FRAMES - 1);
    int f = kit_host_call_frame(m68k_cur, kHostRet);
    eb_m68k_dispatch(0x2000, kHostRet);
    m68k_call_returned(f);
}

TEST_F(EbM68k, FourThousandNestedCallsFitTheGuestStack) {
    GuestContext* ctx = guest_context_create(GUEST_STACK_BYTES, deep_entry, nullptr);
    ASSERT_TRUE(ctx);
    guest_context_switch(ctx);
    EXPECT_TRUE(guest_context_finished(ctx));
    guest_context_destroy(ctx);
    EXPECT_EQ(kit_d(eb_m68k_cpu(), 0), 0u);
    EXPECT_EQ(eb_m68k_cpu()->shadow.push_count, (uint32_t)M68K_SHADOW_FRAMES);
    EXPECT_EQ(eb_m68k_cpu()->shadow.depth, 1);
}

}  // namespace
