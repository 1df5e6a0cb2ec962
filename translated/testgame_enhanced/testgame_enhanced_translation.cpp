// The enhanced test game's 68K program in translated form: a reset routine that sets up
// the interrupt controller, the EEPROM, DSP RAM and the video registers, then waits for
// each vblank in a back-edge loop and calls a subroutine; the vblank handler reached
// through the level-5 autovector acknowledges and returns with RTE. All memory goes
// through the board's calls.
#include "games/testgame_enhanced/testgame_enhanced_game.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"
#include "tests/kit/eb_m68k_kit.h"
#include "tests/kit/scene_kit.h"

KIT_DECL(m68k_fn_001200);
KIT_DECL(m68k_fn_001400);
KIT_DECL(m68k_fn_001500);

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
KIT_AT(0x1212) KIT_CALL(0x1212, 0x1216, m68k_fn_001400, 0x1400)  // JSR $1400
KIT_AT(0x1216) KIT_CALL(0x1216, 0x121A, m68k_fn_001500, 0x1500)  // JSR $1500
KIT_AT(0x121A) KIT_RTS(0x121A)
KIT_FN_END(0x121C)

// Link send, once a frame: source 2 at level 4, then a 2-word packet (cabinet, count
// of packets sent) from link RAM word 0.
KIT_FN(m68k_fn_001400, 0x1400, 0x1440)
KIT_AT(0x1400) eb_mem_write(0x700002, 1, kTeLinkLevel);                       // MOVE.B #4,$700002
KIT_AT(0x1408) eb_mem_write(0x410000, 2, eb_mem_read(kTeLinkCabinet, 2));     // MOVE.W cab,$410000
KIT_AT(0x1410) kit_set_d(kit_cpu, 0, eb_mem_read(kTeLinkSent, 4) + 1);        // MOVE.L sent,D0 / ADDQ.L #1,D0
KIT_AT(0x1418) eb_mem_write(kTeLinkSent, 4, kit_d(kit_cpu, 0));               // MOVE.L D0,sent
KIT_AT(0x141E) eb_mem_write(0x410002, 2, kit_d(kit_cpu, 0) & 0x1FF);          // ANDI.W #$1FF,D0 / MOVE.W D0,$410002
KIT_AT(0x1428) eb_mem_write(0x42000E, 2, 0);                                  // MOVE.W #0,$42000E: source word 0
KIT_AT(0x1430) eb_mem_write(0x42000A, 2, 2);                                  // MOVE.W #2,$42000A: send 2 words
KIT_AT(0x1438) KIT_RTS(0x1438)
KIT_FN_END(0x143A)

namespace {
void guest_write(uint32_t addr, int size, uint32_t value) { eb_mem_write(addr, size, value); }
// The display list's words from 0x300 (camera at 0x304, the two models, the end), as
// the program's ROM table holds them.
const std::vector<int32_t>& display_list() {
    static const std::vector<int32_t> words = [] {
        scene_kit::DisplayList dl;
        dl.pos = 0x304;
        dl.camera(scene_kit::Camera{});
        dl.object(kTeModelFar, scene_kit::identity(), 0, 0, kTeModelFarZ);
        dl.object(kTeModelNear, scene_kit::identity(), 0, 0, kTeModelNearZ);
        dl.end();
        return std::vector<int32_t>(dl.words.begin() + 0x300, dl.words.begin() + dl.pos + 2);
    }();
    return words;
}
}  // namespace

// The video tables, once a frame: the copy loops of the scene's ROM tables with the
// frame count in D7 (sprites, text map, fog, fade), then the display list into DSP RAM.
KIT_FN(m68k_fn_001500, 0x1500, 0x1520)
KIT_AT(0x1500) te_video_frame(guest_write, kit_d(kit_cpu, 7));              // BSR tables (D7 = frame)
KIT_AT(0x1510) {                                                             // LEA list,A0 / copy loop
    const std::vector<int32_t>& w = display_list();
    for (size_t i = 0; i < w.size(); i++) eb_mem_write(0xC00000 + 4 * (0x300 + (uint32_t)i), 4, (uint32_t)w[i] & 0xFFFFFF);
}
KIT_AT(0x151E) KIT_RTS(0x151E)
KIT_FN_END(0x1520)

// Link handler (source 2): on a reception keep the packet's words, count it and count
// a break in the sender's sequence; clear the reception and the receive pointer; then
// acknowledge source 2 and return with RTE.
KIT_FN(m68k_fn_001300, 0x1300, 0x1360)
KIT_AT(0x1300) kit_set_d(kit_cpu, 1, eb_mem_read(0x420000, 2));               // MOVE.W $420000,D1
KIT_AT(0x1306) kit_set_nzvc(kit_cpu, 0, (kit_d(kit_cpu, 1) & 2) == 0, 0, 0);  // BTST #1,D1
KIT_AT(0x130A) if (kit_eq(kit_cpu)) KIT_GOTO(0x1350)                          // BEQ.S $1350
KIT_AT(0x130C) kit_set_d(kit_cpu, 2, eb_mem_read(0x412002, 2) & 0x1FF);       // MOVE.W $412002,D2 / ANDI
KIT_AT(0x1314) kit_set_d(kit_cpu, 3, (eb_mem_read(kTeLinkLastIn, 2) + 1) & 0x1FF);  // last + 1, 9 bits
KIT_AT(0x131C) kit_set_d(kit_cpu, 4, eb_mem_read(kTeLinkInCount, 4));         // MOVE.L count,D4
KIT_AT(0x1322) kit_set_nzvc(kit_cpu, 0, kit_d(kit_cpu, 4) == 0, 0, 0);        // TST.L D4
KIT_AT(0x1324) if (kit_eq(kit_cpu)) KIT_GOTO(0x1334)                          // BEQ.S $1334: the first one
KIT_AT(0x1326) kit_set_nzvc(kit_cpu, 0, kit_d(kit_cpu, 2) == kit_d(kit_cpu, 3), 0, 0);  // CMP.W D3,D2
KIT_AT(0x1328) if (kit_eq(kit_cpu)) KIT_GOTO(0x1334)                          // BEQ.S $1334
KIT_AT(0x132A) eb_mem_write(kTeLinkOrderErrors, 4, eb_mem_read(kTeLinkOrderErrors, 4) + 1);  // ADDQ.L #1,errors
KIT_AT(0x1334) eb_mem_write(kTeLinkLastIn, 2, kit_d(kit_cpu, 2));             // MOVE.W D2,last
KIT_AT(0x133A) eb_mem_write(kTeLinkFrom, 2, eb_mem_read(0x412000, 2) & 0x1FF);  // sender
KIT_AT(0x1342) eb_mem_write(kTeLinkInCount, 4, kit_d(kit_cpu, 4) + 1);        // count + 1
KIT_AT(0x1348) eb_mem_write(0x420000, 2, 0);                                  // MOVE.W #0,$420000: clear it
KIT_AT(0x134C) eb_mem_write(0x42000C, 2, 0);                                  // MOVE.W #0,$42000C: pointer 0
KIT_AT(0x1350) eb_mem_write(0x700006, 1, 0);                                  // MOVE.B #0,$700006: acknowledge
KIT_AT(0x1358) KIT_RTE()
KIT_FN_END(0x135A)

namespace {
M68kDispatchTable build_table() {
    static KitTables tables;
    kit_build_tables(&tables,
                     {
                         {m68k_fn_001000, 0x1000,
                          {0x1000, 0x1008, 0x1010, 0x1018, 0x1020, 0x102A, 0x102E, 0x1030, 0x1036, 0x1038, 0x103E,
                           0x1040, 0x1044, 0x1046, 0x1048, 0x104C}},
                         {m68k_fn_001100, 0x1100, {0x1100, 0x1108, 0x1110, 0x1116}},
                         {m68k_fn_001200, 0x1200, {0x1200, 0x1206, 0x120C, 0x1212, 0x1216, 0x121A}},
                         {m68k_fn_001300, 0x1300,
                          {0x1300, 0x1306, 0x130A, 0x130C, 0x1314, 0x131C, 0x1322, 0x1324, 0x1326, 0x1328, 0x132A,
                           0x1334, 0x133A, 0x1342, 0x1348, 0x134C, 0x1350, 0x1358}},
                         {m68k_fn_001400, 0x1400, {0x1400, 0x1408, 0x1410, 0x1418, 0x141E, 0x1428, 0x1430, 0x1438}},
                         {m68k_fn_001500, 0x1500, {0x1500, 0x1510, 0x151E}},
                     });
    return tables.table;
}
}  // namespace

const M68kDispatchTable eb_m68k_program_table = build_table();

void te_entry_reset() { m68k_fn_001000(kTeReset); }
