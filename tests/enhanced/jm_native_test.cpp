// jm's two native hooks reached from translated code: the view-word read and the camera
// set-up at 0x1ECEA run their native routines before the guest instruction there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "games/jm/jm_game.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/kit/eb_m68k_kit.h"

// The camera step: read the view word into D1 (the toggle hook first), then at 0x1ECEA
// read the height into D2 (the scale hook first), RTS.
KIT_FN(jm_fn_01ECE0, 0x1ECE0, 0x1ECF0)
KIT_AT_NATIVE(0x1ECE0, gp_jm_far_view_toggle()) kit_set_d(kit_cpu, 1, eb_mem_read(0xE00118, 2));  // MOVE.W $E00118,D1
KIT_AT_NATIVE(0x1ECEA, gp_jm_far_view_scale()) kit_set_d(kit_cpu, 2, eb_mem_read(0xE00424, 2));   // MOVE.W $E00424,D2
KIT_AT(0x1ECF0) KIT_RTS(0x1ECF0)
KIT_FN_END(0x1ECF2)

namespace {

constexpr uint32_t kHostRet = 0x00FFF0;

const M68kDispatchTable& table() {
    static KitTables t;
    static bool built = kit_build_tables(&t, {{jm_fn_01ECE0, 0x1ECE0, {0x1ECE0, 0x1ECEA, 0x1ECF0}}});
    (void)built;
    return t.table;
}

TEST(JmNative, TranslatedCodeCallsTheFarViewHooks) {
    unsetenv("JM_FAR_VIEW");
    unsetenv("JM_FAR_H");
    gp_jm_reset_for_tests();
    eb_fixture_setup(&gp_jm_descriptor, &table());
    eb_board_init(".");
    eb_mem_write(0xE00118, 2, 1);  // a view request
    eb_mem_write(0xE00424, 2, 200);
    const int f = kit_host_call_frame(m68k_cur, kHostRet);
    eb_m68k_dispatch(0x1ECE0, kHostRet);
    EXPECT_EQ(m68k_call_returned(f), 0);  // back through the RTS
    EXPECT_EQ(kit_d(eb_m68k_cpu(), 1), 0u);    // the request went to the far view
    EXPECT_EQ(kit_d(eb_m68k_cpu(), 2), 300u);  // height x 150 %
}

}  // namespace
