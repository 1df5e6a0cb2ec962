// The older-board test game's master and slave 68K programs in translated form. The
// master sets up the picture (palettes, sprite RAM, video enable) from its ROM table,
// releases the sound CPU and the slave, counts vblanks in shared RAM and boots in
// NVRAM, raises the slave's cross-CPU interrupt and transmits a link packet once a frame;
// the slave counts its boots, acknowledges each raise and raises the master back, and
// counts the link's receive interrupts.
#include "boards/older/wide_cull.h"
#include "games/testgame_older/testgame_older_roms.h"
#include "tests/kit/m68k_older_kit.h"

namespace {
uint32_t g_native_passes;
void native_pass() { g_native_passes++; }  // a native routine before the main loop's clear
}  // namespace

uint32_t to_native_passes() { return g_native_passes; }

#define TST_W(a)                                          \
    do {                                                  \
        uint32_t v_ = KIT_READ((a), 2);                   \
        kit_set_nzvc(kit_cpu, (v_ >> 15) & 1, v_ == 0, 0, 0); \
    } while (0)
// MOVE.W (A0)+,<dst>: the word in v_, then the store.
#define MOVE_W_POSTINC(store)                                   \
    do {                                                        \
        uint32_t v_ = KIT_READ(kit_a(kit_cpu, 0), 2);           \
        kit_set_a(kit_cpu, 0, kit_a(kit_cpu, 0) + 2);           \
        kit_set_nzvc(kit_cpu, (v_ >> 15) & 1, v_ == 0, 0, 0);   \
        store;                                                  \
    } while (0)
constexpr uint32_t kToDspGoWord = 0x0010;
#define ADDQ_L_MEM(a) KIT_WRITE((a), 4, KIT_READ((a), 4) + 1)

KIT_DECL(to_m_sky);
KIT_DECL(to_m_video);

// ---- Master ----
// Reset: the picture set up and on, one more boot in NVRAM, vblank at level 4, the slave's raise at
// level 5, sound and slave released, mask open; then one pass per vblank.
KIT_FN(to_m_reset, 0x4008, 0x4094)
KIT_AT(0x4008) KIT_CALL(0x4008, 0x400E, to_m_video, kToVideoRoutine)        // JSR $4100
KIT_AT(0x400E) (void)0;                                                      // NOP
KIT_AT(0x4010) KIT_WRITE(kToMasterBoots, 1, (KIT_READ(kToMasterBoots, 1) + 1) & 0xFF);  // ADDQ.B #1,$180001
KIT_AT(0x4016) KIT_WRITE(0x1CE000, 2, 4);                                    // MOVE.W #4,$1CE000
KIT_AT(0x401E) KIT_WRITE(0x1C6000, 2, 5);                                    // MOVE.W #5,$1C6000
KIT_AT(0x4026) KIT_WRITE(0x1E2000, 2, 1);                                    // MOVE.W #1,$1E2000
KIT_AT(0x402E) KIT_WRITE(0x1E4000, 2, 1);                                    // MOVE.W #1,$1E4000
KIT_AT(0x4036) m68k_set_sr(&kit_cpu->regs, 0x2000);                          // MOVE #$2000,SR
KIT_AT(0x403A) TST_W(kToVblankFlag);                                         // TST.W $100000
KIT_AT(0x4040) if (kit_eq(kit_cpu)) KIT_GOTO_BACK(0x403A)                    // BEQ.S $403A
KIT_AT_NATIVE(0x4042, native_pass()) KIT_WRITE(kToVblankFlag, 2, 0);         // CLR.W $100000
KIT_AT(0x4048) KIT_WRITE(0x1D0000, 2, 0);                                    // MOVE.W D0,$1D0000: raise the slave
KIT_AT(0x404E) kit_add_l_imm(kit_cpu, 7, 1);                                 // ADDQ.L #1,D7
KIT_AT(0x4050) kit_cmp_l_imm(kit_cpu, 7, 0);                                 // CMPI.L #0,D7
KIT_AT(0x4056) kit_set_a(kit_cpu, 0, kToDspImageRom);                        // LEA $10000,A0
KIT_AT(0x405C) kit_set_a(kit_cpu, 1, 0x200000 + 2 * kToDspImageFirst);       // LEA $200022,A1
KIT_AT(0x4062) kit_set_d(kit_cpu, 0, (kit_d(kit_cpu, 0) & 0xFFFF0000u) | (kToDspImageWords - 1));  // MOVE.W #n-1,D0
KIT_AT(0x4066) MOVE_W_POSTINC(KIT_WRITE(kit_a(kit_cpu, 1), 2, v_); kit_set_a(kit_cpu, 1, kit_a(kit_cpu, 1) + 2));  // MOVE.W (A0)+,(A1)+
KIT_AT(0x4068) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x4066)               // DBRA D0,$4066
KIT_AT(0x406C) KIT_WRITE(0x400000, 2, 0);                                    // MOVE.W #0,$400000: point pointer 0
KIT_AT(0x4074) kit_set_a(kit_cpu, 0, kToPointRecRom);                        // LEA $11000,A0
KIT_AT(0x407A) kit_set_d(kit_cpu, 0, (kit_d(kit_cpu, 0) & 0xFFFF0000u) | (kToPointRecBytes - 1));  // MOVE.W #11,D0
KIT_AT(0x407E) MOVE_W_POSTINC(KIT_WRITE(0x440000, 2, v_));                   // MOVE.W (A0)+,$440000
KIT_AT(0x4084) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x407E)               // DBRA D0,$407E
KIT_AT(0x4088) KIT_WRITE(0x200000 + 2 * kToDspGoWord, 2, 1);                 // MOVE.W #1,$200020: go
KIT_AT(0x4090) KIT_CALL(0x4090, 0x4094, to_m_sky, kToSkyRoutine)            // BSR $BB30
KIT_AT(0x4094) KIT_GOTO_BACK(0x403A)                                         // BRA $403A
KIT_FN_END(0x4096)

// The culling compare and the sky list's end, as the game's program has them: registers
// from shared RAM, CMPI.W #$2500 on the angle (visible: D1.b = FF), the native sky routine
// before the list terminator at 0xBB5C, then the flag and the list end back to shared RAM.
#define MOVE_L_ABS_REG(off, a) m68k_set_reg32(&kit_cpu->regs, (off), KIT_READ((a), 4))
KIT_FN(to_m_sky, 0xBB30, 0xBB6C)
KIT_AT(0xBB30) MOVE_L_ABS_REG(M68K_A0 + 8, kToSkyRegs);                      // MOVEA.L $900048,A2
KIT_AT(0xBB36) MOVE_L_ABS_REG(M68K_A0 + 12, kToSkyRegs + 4);                 // MOVEA.L $90004C,A3
KIT_AT(0xBB3C) MOVE_L_ABS_REG(M68K_D0 + 8, kToSkyRegs + 8);                  // MOVE.L $900050,D2
KIT_AT(0xBB42) MOVE_L_ABS_REG(M68K_D0 + 12, kToSkyRegs + 12);                // MOVE.L $900054,D3
KIT_AT(0xBB48) MOVE_L_ABS_REG(M68K_D0 + 16, kToSkyRegs + 16);                // MOVE.L $900058,D4
KIT_AT(0xBB4E) kit_set_d(kit_cpu, 0, (kit_d(kit_cpu, 0) & 0xFFFF0000u) | KIT_READ(kToCullAngle, 2));  // MOVE.W $900040,D0
KIT_AT(0xBB54) {                                                             // CMPI.W #$2500,D0
    const uint16_t d0 = (uint16_t)kit_d(kit_cpu, 0), imm = KIT_IMM_NATIVE(0x2500, ob_wide_cull_angle);
    const uint16_t r = (uint16_t)(d0 - imm);
    kit_set_nzvc(kit_cpu, r >> 15, r == 0, ((d0 ^ imm) & (d0 ^ r)) >> 15, d0 < imm);
}
KIT_AT(0xBB58) kit_set_d(kit_cpu, 1, (kit_d(kit_cpu, 1) & 0xFFFFFF00u) | (kit_cpu->regs.b[M68K_FLAG_C] ? 0xFF : 0));  // SCS D1
KIT_AT(0xBB5A) (void)0;                                                      // NOP
KIT_AT_NATIVE(0xBB5C, ob_wide_sky_build()) KIT_WRITE(kit_a(kit_cpu, 2), 2, 0xFFFF);  // MOVE.W #$FFFF,(A2)
KIT_AT(0xBB60) KIT_WRITE(kToCullVisible, 1, kit_d(kit_cpu, 1) & 0xFF);       // MOVE.B D1,$900042
KIT_AT(0xBB66) KIT_WRITE(kToSkyListEnd, 4, kit_a(kit_cpu, 2));               // MOVE.L A2,$900044
KIT_AT(0xBB6C) KIT_RTS(0xBB6C)
KIT_FN_END(0xBB6E)

// The video table: records of (address long, word count - 1, words), ended by address 0.
KIT_FN(to_m_video, 0x4100, 0x4116)
KIT_AT(0x4100) kit_set_a(kit_cpu, 0, kToVideoTable);                         // LEA $20000,A0
KIT_AT(0x4106) {                                                             // MOVE.L (A0)+,D1
    const uint32_t v_ = KIT_READ(kit_a(kit_cpu, 0), 4);
    kit_set_a(kit_cpu, 0, kit_a(kit_cpu, 0) + 4);
    kit_set_d(kit_cpu, 1, v_);
    kit_set_nzvc(kit_cpu, v_ >> 31, v_ == 0, 0, 0);
}
KIT_AT(0x4108) if (kit_eq(kit_cpu)) KIT_GOTO(0x4116)                         // BEQ.S $4116
KIT_AT(0x410A) kit_set_a(kit_cpu, 1, kit_d(kit_cpu, 1));                     // MOVEA.L D1,A1
KIT_AT(0x410C) MOVE_W_POSTINC(kit_set_d(kit_cpu, 0, (kit_d(kit_cpu, 0) & 0xFFFF0000u) | v_));  // MOVE.W (A0)+,D0
KIT_AT(0x410E) MOVE_W_POSTINC(KIT_WRITE(kit_a(kit_cpu, 1), 2, v_); kit_set_a(kit_cpu, 1, kit_a(kit_cpu, 1) + 2));  // MOVE.W (A0)+,(A1)+
KIT_AT(0x4110) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x410E)               // DBRA D0,$410E
KIT_AT(0x4114) KIT_GOTO_BACK(0x4106)                                         // BRA.S $4106
KIT_AT(0x4116) KIT_RTS(0x4116)
KIT_FN_END(0x4118)

KIT_FN(to_m_vblank, 0x4200, 0x4216)
KIT_AT(0x4200) ADDQ_L_MEM(kToVblankCount);                                   // ADDQ.L #1,$900000
KIT_AT(0x4206) KIT_WRITE(kToVblankFlag, 2, 1);                               // MOVE.W #1,$100000
KIT_AT(0x420E) KIT_WRITE(0xB8000A, 2, kToLinkWords);                         // MOVE.W #3,$B8000A: transmit
KIT_AT(0x4216) KIT_RTE()                                                     // RTE
KIT_FN_END(0x4218)

KIT_FN(to_m_cross, 0x4300, 0x430C)
KIT_AT(0x4300) KIT_WRITE(0x1D6000, 2, 0);                                    // MOVE.W D0,$1D6000: ack
KIT_AT(0x4306) ADDQ_L_MEM(kToMasterCrossCount);                              // ADDQ.L #1,$900008
KIT_AT(0x430C) KIT_RTE()
KIT_FN_END(0x430E)

KIT_FN(to_m_spurious, 0x4400, 0x4400)
KIT_AT(0x4400) KIT_RTE()
KIT_FN_END(0x4402)

// Developer test mode: marks shared RAM and waits.
KIT_FN(to_m_test_mode, 0x2BB0, 0x2BB8)
KIT_AT(0x2BB0) KIT_WRITE(0x900020, 2, 0x2BB0);                               // MOVE.W #$2BB0,$900020
KIT_AT(0x2BB8) KIT_GOTO_BACK(0x2BB8)                                         // BRA.S *
KIT_FN_END(0x2BBA)

// ---- Slave ----
// Reset: cross-CPU raise at level 3, the link (source 3) at level 2 on receive only.
KIT_FN(to_s_reset, 0x1000, 0x1024)
KIT_AT(0x1000) ADDQ_L_MEM(kToSlaveBoots);                                    // ADDQ.L #1,$900004
KIT_AT(0x1006) KIT_WRITE(0x1C6000, 2, 3);                                    // MOVE.W #3,$1C6000
KIT_AT(0x100E) KIT_WRITE(0x1CC000, 2, 2);                                    // MOVE.W #2,$1CC000
KIT_AT(0x1016) KIT_WRITE(0xB80002, 2, 4);                                    // MOVE.W #4,$B80002
KIT_AT(0x101E) m68k_set_sr(&kit_cpu->regs, 0x2000);                          // MOVE #$2000,SR
KIT_AT(0x1022) kit_add_l_imm(kit_cpu, 1, 1);                                 // ADDQ.L #1,D1
KIT_AT(0x1024) KIT_GOTO_BACK(0x1022)                                         // BRA.S $1022
KIT_FN_END(0x1026)

// The link's receive interrupt: ack, status, received flag off, receive unmasked again.
KIT_FN(to_s_link, 0x1140, 0x1166)
KIT_AT(0x1140) KIT_WRITE(0x1DC000, 2, 0);                                    // MOVE.W D0,$1DC000: ack
KIT_AT(0x1146) TST_W(0xB80000);                                              // TST.W $B80000
KIT_AT(0x114C) KIT_WRITE(0xB80000, 2, 0);                                    // CLR.W $B80000
KIT_AT(0x1152) KIT_WRITE(0xB80002, 2, 4);                                    // MOVE.W #4,$B80002
KIT_AT(0x115A) ADDQ_L_MEM(kToSlaveLinkCount);                                // ADDQ.L #1,$900030
KIT_AT(0x1160) KIT_WRITE(kToSlaveLinkLast, 2, KIT_READ(0xB8000C, 2));         // MOVE.W $B8000C,$900034
KIT_AT(0x1166) KIT_RTE()
KIT_FN_END(0x1168)

KIT_FN(to_s_cross, 0x1100, 0x1110)
KIT_AT(0x1100) TST_W(0x1D6000);                                              // TST.W $1D6000: ack
KIT_AT(0x1106) ADDQ_L_MEM(kToSlaveCrossCount);                               // ADDQ.L #1,$90000C
KIT_AT(0x110C) KIT_WRITE(0x1D0000, 2, 0);                                    // MOVE.W D0,$1D0000: raise the master
KIT_AT(0x1110) KIT_RTE()
KIT_FN_END(0x1112)

KIT_FN(to_s_spurious, 0x1180, 0x1180)
KIT_AT(0x1180) KIT_RTE()
KIT_FN_END(0x1182)

KIT_FN(to_s_test, 0x1200, 0x1200)
KIT_AT(0x1200) KIT_GOTO_BACK(0x1200)                                         // BRA.S *
KIT_FN_END(0x1202)

namespace {
M68kDispatchTable master_table() {
    static KitTables t;
    kit_build_tables(&t, {
                             {to_m_reset, 0x4008,
                              {0x4008, 0x400E, 0x4010, 0x4016, 0x401E, 0x4026, 0x402E, 0x4036, 0x403A, 0x4040, 0x4042,
                               0x4048, 0x404E, 0x4050, 0x4056, 0x405C, 0x4062, 0x4066, 0x4068, 0x406C, 0x4074,
                               0x407A, 0x407E, 0x4084, 0x4088, 0x4090, 0x4094}},
                             {to_m_sky, 0xBB30,
                              {0xBB30, 0xBB36, 0xBB3C, 0xBB42, 0xBB48, 0xBB4E, 0xBB54, 0xBB58, 0xBB5A, 0xBB5C, 0xBB60,
                               0xBB66, 0xBB6C}},
                             {to_m_video, 0x4100, {0x4100, 0x4106, 0x4108, 0x410A, 0x410C, 0x410E, 0x4110, 0x4114, 0x4116}},
                             {to_m_vblank, 0x4200, {0x4200, 0x4206, 0x420E, 0x4216}},
                             {to_m_cross, 0x4300, {0x4300, 0x4306, 0x430C}},
                             {to_m_spurious, 0x4400, {0x4400}},
                             {to_m_test_mode, 0x2BB0, {0x2BB0, 0x2BB8}},
                         });
    return t.table;
}
M68kDispatchTable slave_table() {
    static KitTables t;
    kit_build_tables(&t, {
                             {to_s_reset, 0x1000, {0x1000, 0x1006, 0x100E, 0x1016, 0x101E, 0x1022, 0x1024}},
                             {to_s_link, 0x1140, {0x1140, 0x1146, 0x114C, 0x1152, 0x115A, 0x1160, 0x1166}},
                             {to_s_cross, 0x1100, {0x1100, 0x1106, 0x110C, 0x1110}},
                             {to_s_spurious, 0x1180, {0x1180}},
                             {to_s_test, 0x1200, {0x1200}},
                         });
    return t.table;
}
}  // namespace

extern const M68kDispatchTable to_master_table;
extern const M68kDispatchTable to_slave_table;
const M68kDispatchTable to_master_table = master_table();
const M68kDispatchTable to_slave_table = slave_table();
