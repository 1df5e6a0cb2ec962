// The enhanced test game's 68K program in translated form: a reset routine that sets up
// the interrupt controller, the EEPROM, DSP RAM and the video registers, then waits for
// each vblank in a back-edge loop and calls a subroutine; the vblank handler reached
// through the level-5 autovector acknowledges and returns with RTE. All memory goes
// through the board's calls.
#include "games/testgame_enhanced/testgame_enhanced_game.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "tests/kit/eb_m68k_kit.h"

KIT_DECL(m68k_fn_001200);

namespace {
void tst_b(M68kCpu* c, uint32_t addr) {
    uint32_t v = eb_mem_read(addr, 1);
    kit_set_nzvc(c, (v >> 7) & 1, v == 0, 0, 0);
}
void tst_w(M68kCpu* c, uint32_t addr) {
    uint32_t v = eb_mem_read(addr, 2);
    kit_set_nzvc(c, (v >> 15) & 1, v == 0, 0, 0);
}
}  // namespace

KIT_FN(m68k_fn_001000, 0x1000, 0x1050)
KIT_AT(0x1000) eb_mem_write(0x700000, 1, kTeVblankLevel);       // MOVE.B #5,$700000: vblank at level 5
KIT_AT(0x1008) eb_mem_write(0x700016, 1, 1);                    // MOVE.B #1,$700016: sound CPU out of reset
KIT_AT(0x1010) eb_mem_write(0x70001C, 1, 1);                    // MOVE.B #1,$70001C: DSP control
KIT_AT(0x1018) eb_mem_write(kTeVideoControl, 2, 0x0001);        // MOVE.W #1,$800000
KIT_AT(0x1020) eb_mem_write(kTePalette, 4, 0x00FF00FF);         // MOVE.L #$00FF00FF,$828000
KIT_AT(0x102A) m68k_set_sr(&kit_cpu->regs, 0x2000);             // MOVE #$2000,SR
KIT_AT(0x102E) kit_moveq(kit_cpu, 7, 0);                        // MOVEQ #0,D7
KIT_AT(0x1030) tst_b(kit_cpu, kTeVblankFlag);                   // TST.B flag
KIT_AT(0x1036) if (kit_eq(kit_cpu)) KIT_GOTO_BACK(0x1030)       // BEQ.S $1030
KIT_AT(0x1038) eb_mem_write(kTeVblankFlag, 1, 0);               // CLR.B flag
KIT_AT(0x103E) kit_add_l_imm(kit_cpu, 7, 1);                    // ADDQ.L #1,D7
KIT_AT(0x1040) tst_w(kit_cpu, kTeTrapSwitch);                   // TST.W $100
KIT_AT(0x1044) if (kit_eq(kit_cpu)) KIT_GOTO(0x1048)            // BEQ.S $1048
KIT_AT(0x1046) KIT_TRAP_N(0x1046)                               // TRAP #0
KIT_AT(0x1048) KIT_CALL(0x1048, 0x104C, m68k_fn_001200, 0x1200) // JSR $1200
KIT_AT(0x104C) KIT_GOTO_BACK(0x1030)                            // BRA.S $1030
KIT_FN_END(0x104E)

// Vblank handler: acknowledge source 0, raise the flag, count, RTE.
KIT_FN(m68k_fn_001100, 0x1100, 0x1116)
KIT_AT(0x1100) eb_mem_write(0x700004, 1, 0);                    // MOVE.B #0,$700004
KIT_AT(0x1108) eb_mem_write(kTeVblankFlag, 1, 1);               // MOVE.B #1,flag
KIT_AT(0x1110) eb_mem_write(kTeVblankCount, 4, eb_mem_read(kTeVblankCount, 4) + 1);  // ADDQ.L #1,count
KIT_AT(0x1116) KIT_RTE()
KIT_FN_END(0x1118)

// Keeps the pass count in work RAM, EEPROM and a DSP RAM word.
KIT_FN(m68k_fn_001200, 0x1200, 0x1212)
KIT_AT(0x1200) eb_mem_write(kTePassCount, 4, kit_d(kit_cpu, 7));          // MOVE.L D7,count
KIT_AT(0x1206) eb_mem_write(kTeEepromPasses, 2, kit_d(kit_cpu, 7) << 8);  // MOVE.W D7<<8,EEPROM
KIT_AT(0x120C) eb_mem_write(kTeDspWord, 4, kit_d(kit_cpu, 7));            // MOVE.L D7,DSP RAM
KIT_AT(0x1212) KIT_RTS(0x1212)
KIT_FN_END(0x1214)

namespace {
M68kDispatchTable build_table() {
    static KitTables tables;
    kit_build_tables(&tables,
                     {
                         {m68k_fn_001000, 0x1000,
                          {0x1000, 0x1008, 0x1010, 0x1018, 0x1020, 0x102A, 0x102E, 0x1030, 0x1036, 0x1038, 0x103E,
                           0x1040, 0x1044, 0x1046, 0x1048, 0x104C}},
                         {m68k_fn_001100, 0x1100, {0x1100, 0x1108, 0x1110, 0x1116}},
                         {m68k_fn_001200, 0x1200, {0x1200, 0x1206, 0x120C, 0x1212}},
                     });
    return tables.table;
}
}  // namespace

const M68kDispatchTable eb_m68k_program_table = build_table();

void te_entry_reset() { m68k_fn_001000(kTeReset); }
