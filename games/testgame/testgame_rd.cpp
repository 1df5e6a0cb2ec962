// The test game's readable replacements: the input routine at 0x1200 as plain code.
#include "games/testgame/testgame_rd.h"

#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "games/testgame/testgame_layout.h"

namespace {
uint32_t d(int n) { return m68k_reg32(&m68k_cur->regs, M68K_D0 + 4u * (uint32_t)n); }

// The switches word into D1's low word and EEPROM, the pass count from D7 beside it.
int32_t rd_fn_001200() {
    M68kCpu* c = m68k_cur;
    uint32_t sw = m68k_read(0x60004030, 2);
    m68k_set_reg32(&c->regs, M68K_D0 + 4, (d(1) & 0xFFFF0000u) | sw);
    m68k_write(kTgEepromSwitches, 2, sw);
    m68k_write(kTgEepromFrames, 4, d(7));
    c->clock.budget -= 4;
    return 0;
}
}  // namespace

const RdReplacement testgame_rd_table[] = {
    {kTgEepromRoutine, rd_fn_001200, 1u << 1, 0, 0, "FUN_00001200", 0},
};
const int testgame_rd_table_count = 1;

void testgame_rd_register() { rd_register_table(testgame_rd_table, testgame_rd_table_count); }
