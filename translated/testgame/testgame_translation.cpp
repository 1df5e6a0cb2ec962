// The test game's 68K program in translated form: a reset routine that enables the
// vblank interrupt and waits for it in a loop, the vblank handler reached through the
// autovector in ROM, and a routine that reads the cabinet input block and writes the
// EEPROM. All memory goes through the runtime.
#include "core/core_main.h"
#include "games/testgame/testgame_layout.h"
#include "tests/kit/m68k_kit.h"

KIT_DECL(m68k_fn_001200);

namespace {
void tst_b(M68kCpu* c, uint32_t addr) {
    uint32_t v = m68k_read(addr, 1);
    kit_set_nzvc(c, (v >> 7) & 1, v == 0, 0, 0);
}
void tst_w(M68kCpu* c, uint32_t addr) {
    uint32_t v = m68k_read(addr, 2);
    kit_set_nzvc(c, (v >> 15) & 1, v == 0, 0, 0);
}
}  // namespace

// Reset: enable vblank at level 5, run the sound CPU and the master DSP, open the
// interrupt mask, then wait for each vblank.
KIT_FN(m68k_fn_001000, 0x1000, 0x1040)
KIT_AT(0x1000) m68k_write(0x40000004, 1, 0x15);           // MOVE.B #$15,$40000004
KIT_AT(0x1008) m68k_write(0x40000018, 1, 0x01);           // MOVE.B #$01,$40000018
KIT_AT(0x1010) m68k_write(kTgDspControl, 1, 0x01);        // MOVE.B #$01,$4000001A
KIT_AT(0x1018) m68k_set_sr(&kit_cpu->regs, 0x2000);       // MOVE #$2000,SR
KIT_AT(0x101C) kit_moveq(kit_cpu, 7, 0);                  // MOVEQ #0,D7
KIT_AT(0x101E) KIT_CALL(0x101E, 0x1022, m68k_fn_001200, 0x1200)  // BSR $1200
KIT_AT(0x1022) tst_b(kit_cpu, kTgVblankFlag);              // TST.B flag
KIT_AT(0x1028) if (kit_eq(kit_cpu)) KIT_GOTO_BACK(0x1022)  // BEQ.S $1022
KIT_AT(0x102A) m68k_write(kTgVblankFlag, 1, 0);            // CLR.B flag
KIT_AT(0x1030) kit_add_l_imm(kit_cpu, 7, 1);               // ADDQ.L #1,D7
KIT_AT(0x1032) tst_w(kit_cpu, kTgTrapSwitch);              // TST.W $100
KIT_AT(0x1038) if (kit_eq(kit_cpu)) KIT_GOTO(0x103C)       // BEQ.S $103C
KIT_AT(0x103A) KIT_TRAP_N(0x103A)                          // TRAP #0
KIT_AT(0x103C) KIT_CALL(0x103C, 0x1040, m68k_fn_001200, 0x1200)  // BSR $1200
KIT_AT(0x1040) KIT_GOTO_BACK(0x1022)                       // BRA.S $1022
KIT_FN_END(0x1042)

// Vblank handler (level 5 autovector).
KIT_FN(m68k_fn_001100, 0x1100, 0x1116)
KIT_AT(0x1100) m68k_write(0x40000009, 1, 1);               // MOVE.B #1,$40000009: acknowledge
KIT_AT(0x1108) m68k_write(kTgVblankFlag, 1, 1);            // MOVE.B #1,flag
KIT_AT(0x1110) m68k_write(kTgVblankCount, 4, m68k_read(kTgVblankCount, 4) + 1);  // ADDQ.L #1,count
KIT_AT(0x1116) KIT_RTE()
KIT_FN_END(0x1118)

// Reads the switches word of the input block and keeps it, with the pass count, in EEPROM.
KIT_FN(m68k_fn_001200, 0x1200, 0x1212)
KIT_AT(0x1200) kit_set_d(kit_cpu, 1, (kit_d(kit_cpu, 1) & 0xFFFF0000u) | m68k_read(0x60004030, 2));
KIT_AT(0x1206) m68k_write(kTgEepromSwitches, 2, kit_d(kit_cpu, 1) & 0xFFFF);  // MOVE.W D1,...
KIT_AT(0x120C) m68k_write(kTgEepromFrames, 4, kit_d(kit_cpu, 7));            // MOVE.L D7,...
KIT_AT(0x1212) KIT_RTS(0x1212)
KIT_FN_END(0x1214)

namespace {
M68kDispatchTable build_table() {
    static KitTables tables;
    kit_build_tables(&tables,
                     {
                         {m68k_fn_001000, 0x1000,
                          {0x1000, 0x1008, 0x1010, 0x1018, 0x101C, 0x101E, 0x1022, 0x1028, 0x102A, 0x1030,
                           0x1032, 0x1038, 0x103A, 0x103C, 0x1040}},
                         {m68k_fn_001100, 0x1100, {0x1100, 0x1108, 0x1110, 0x1116}},
                         {m68k_fn_001200, 0x1200, {0x1200, 0x1206, 0x120C, 0x1212}},
                     });
    return tables.table;
}
}  // namespace

const M68kDispatchTable m68k_program_table = build_table();

// The descriptor's entry: the reset routine at its entry address.
void testgame_entry_reset() { m68k_fn_001000(0x1000); }
