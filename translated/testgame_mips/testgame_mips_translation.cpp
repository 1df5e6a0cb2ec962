// The MIPS test game's guest program in translated form, written with tests/kit/mips_kit.h:
// the boot program, the game loop, the interrupt handler and a few routines that the
// runtime's tests call.
#include "games/testgame_mips/testgame_mips.h"
#include "tests/kit/mips_kit.h"

namespace {
enum : int {
    V0 = 2, V1 = 3, T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, T6 = 14, T7 = 15,
    S0 = 16, S1 = 17, S2 = 18, S3 = 19, S7 = 23, T8 = 24, T9 = 25, K0 = 26, K1 = 27, SP = 29, RA = 31,
};
}

MB_KIT_DECL(tm_fn_boot);
MB_KIT_DECL(tm_fn_loop);
MB_KIT_DECL(tm_fn_handler);
MB_KIT_DECL(tm_fn_caller);
MB_KIT_DECL(tm_fn_callee);
MB_KIT_DECL(tm_fn_callee_sp);
MB_KIT_DECL(tm_fn_caller_sp);
MB_KIT_DECL(tm_fn_deep);
MB_KIT_DECL(tm_fn_unknown);
MB_KIT_DECL(tm_fn_unknown_caller);
MB_KIT_DECL(tm_fn_count_loop);
MB_KIT_DECL(tm_fn_frame);

// Power-on runs here with ERL set: ERET goes to ErrorEPC, which points at the game.
MB_KIT_FN(tm_fn_boot, 0xBFC00000, 0xBFC00018)
MB_KIT_AT(0xBFC00000) kit_lui(kit_cpu, T0, 0x8000);
MB_KIT_AT(0xBFC00004) MB_KIT_MTC0(0xBFC00004, T0, MB_CP0_ERROREPC);
MB_KIT_AT(0xBFC00008) MB_KIT_MTC0(0xBFC00008, T0, MB_CP0_EPC);
MB_KIT_AT(0xBFC0000C) kit_lui(kit_cpu, T1, 0xA4C4);
MB_KIT_AT(0xBFC00010) kit_ori(kit_cpu, T2, 0, 1);
MB_KIT_AT(0xBFC00014) kit_sh(kit_cpu, 0xBFC00014, T2, T1, 0x000A);  // start the sub-CPU
MB_KIT_AT(0xBFC00018) MB_KIT_ERET(0xBFC00018)
MB_KIT_FN_END(0xBFC0001C)

// s2: the vblank bit last seen; s1: frames; s3: the frame whose line 100 was handled.
MB_KIT_FN(tm_fn_loop, 0x80000000, 0x80000058)
MB_KIT_AT(0x80000000) kit_lui(kit_cpu, T1, 0x0000);
MB_KIT_AT(0x80000004) kit_ori(kit_cpu, T1, T1, 0xFC01);  // IE, IM2-IM7
MB_KIT_AT(0x80000008) MB_KIT_MTC0(0x80000008, T1, MB_CP0_SR);
MB_KIT_AT(0x8000000C) kit_addiu(kit_cpu, S0, S0, 1);
MB_KIT_AT(0x80000010) kit_lui(kit_cpu, T2, 0xA682);
MB_KIT_AT(0x80000014) kit_lhu(kit_cpu, 0x80000014, T3, T2, 0x000A);  // line x 2, +1 in vblank
MB_KIT_AT(0x80000018) kit_andi(kit_cpu, T4, T3, 1);
MB_KIT_AT_BRANCH(0x8000001C) if (mb_gpr(kit_cpu, T4) == mb_gpr(kit_cpu, S2)) MB_KIT_GOTO(0x8000001C, 0x80000038)
MB_KIT_AT(0x80000024) kit_addu(kit_cpu, S2, T4, 0);
MB_KIT_AT_BRANCH(0x80000028) if (mb_gpr(kit_cpu, T4) == 0) MB_KIT_GOTO(0x80000028, 0x80000038)
MB_KIT_AT_BRANCH(0x80000030) MB_KIT_JAL(0x80000030, tm_fn_frame, 0x80000800)
MB_KIT_AT(0x80000038) kit_addiu(kit_cpu, T5, 0, 200);  // line 100
MB_KIT_AT_BRANCH(0x8000003C) if (mb_gpr(kit_cpu, T3) != mb_gpr(kit_cpu, T5)) MB_KIT_GOTO(0x8000003C, 0x8000000C)
MB_KIT_AT_BRANCH(0x80000044) if (mb_gpr(kit_cpu, S3) == mb_gpr(kit_cpu, S1)) MB_KIT_GOTO(0x80000044, 0x8000000C)
MB_KIT_AT(0x8000004C) kit_addu(kit_cpu, S3, S1, 0);
MB_KIT_AT(0x80000050) kit_ori(kit_cpu, T6, 0, TM_SCROLL_B);
MB_KIT_AT(0x80000054) kit_sh(kit_cpu, 0x80000054, T6, T2, 0x0000);  // scroll X
MB_KIT_AT_BRANCH(0x80000058) MB_KIT_GOTO(0x80000058, 0x8000000C)
MB_KIT_FN_END(0x80000060)

MB_KIT_FN(tm_fn_handler, 0x80000180, 0x800001B0)
MB_KIT_AT(0x80000180) kit_lui(kit_cpu, K0, 0x8000);
MB_KIT_AT(0x80000184) kit_lw(kit_cpu, 0x80000184, K0, K0, 0x0FF0);
MB_KIT_AT_BRANCH(0x80000188) if (mb_gpr(kit_cpu, K0) == 0) MB_KIT_GOTO(0x80000188, 0x80000194)
MB_KIT_AT_BRANCH(0x80000190) MB_KIT_JR(0x80000190, K0)
MB_KIT_AT(0x80000194) kit_lui(kit_cpu, K0, 0xAD00);
MB_KIT_AT(0x80000198) kit_sh(kit_cpu, 0x80000198, 0, K0, 0x000A);   // vblank acknowledge
MB_KIT_AT(0x8000019C) kit_lui(kit_cpu, K0, 0xA682);
MB_KIT_AT(0x800001A0) kit_lhu(kit_cpu, 0x800001A0, K0, K0, 0x000C);  // raster acknowledge
MB_KIT_AT(0x800001A4) kit_lui(kit_cpu, K0, 0xA4C4);
MB_KIT_AT(0x800001A8) kit_sh(kit_cpu, 0x800001A8, 0, K0, 0x0004);   // sub-CPU acknowledge
MB_KIT_AT(0x800001AC) kit_addiu(kit_cpu, K1, K1, 1);
MB_KIT_AT(0x800001B0) MB_KIT_ERET(0x800001B0)
MB_KIT_FN_END(0x800001B4)

MB_KIT_FN(tm_fn_caller, 0x80000200, 0x80000210)
MB_KIT_AT(0x80000200) kit_addu(kit_cpu, S7, RA, 0);
MB_KIT_AT_BRANCH(0x80000204) MB_KIT_JAL(0x80000204, tm_fn_callee, 0x80000280)
MB_KIT_AT(0x8000020C) kit_addiu(kit_cpu, V1, V0, 100);
MB_KIT_AT_BRANCH(0x80000210) MB_KIT_JR(0x80000210, S7)
MB_KIT_FN_END(0x80000218)

MB_KIT_FN(tm_fn_callee, 0x80000280, 0x80000284)
MB_KIT_AT(0x80000280) kit_addiu(kit_cpu, V0, 0, 7);
MB_KIT_AT_BRANCH(0x80000284) MB_KIT_JR(0x80000284, RA)
MB_KIT_FN_END(0x8000028C)

MB_KIT_FN(tm_fn_callee_sp, 0x800002C0, 0x800002C8)
MB_KIT_AT(0x800002C0) kit_addiu(kit_cpu, SP, SP, -8);  // not restored before the return
MB_KIT_AT(0x800002C4) kit_addiu(kit_cpu, V0, 0, 9);
MB_KIT_AT_BRANCH(0x800002C8) MB_KIT_JR(0x800002C8, RA)
MB_KIT_FN_END(0x800002D0)

MB_KIT_FN(tm_fn_caller_sp, 0x80000300, 0x80000310)
MB_KIT_AT(0x80000300) kit_addu(kit_cpu, S7, RA, 0);
MB_KIT_AT_BRANCH(0x80000304) MB_KIT_JAL(0x80000304, tm_fn_callee_sp, 0x800002C0)
MB_KIT_AT(0x8000030C) kit_addiu(kit_cpu, V1, V0, 100);
MB_KIT_AT_BRANCH(0x80000310) MB_KIT_JR(0x80000310, S7)
MB_KIT_FN_END(0x80000318)

MB_KIT_FN(tm_fn_deep, 0x80000400, 0x8000040C)
MB_KIT_AT(0x80000400) kit_addiu(kit_cpu, SP, SP, -8);
MB_KIT_AT_BRANCH(0x80000404) MB_KIT_JAL(0x80000404, tm_fn_deep, 0x80000400)
MB_KIT_AT_BRANCH(0x8000040C) MB_KIT_JR(0x8000040C, RA)
MB_KIT_FN_END(0x80000414)

MB_KIT_FN(tm_fn_unknown, 0x80000600, 0x80000604)
MB_KIT_AT(0x80000600) kit_lui(kit_cpu, T0, 0x80FF);
MB_KIT_AT_BRANCH(0x80000604) MB_KIT_JR(0x80000604, T0)
MB_KIT_FN_END(0x8000060C)

MB_KIT_FN(tm_fn_unknown_caller, 0x80000640, 0x8000064C)
MB_KIT_AT(0x80000640) kit_addu(kit_cpu, S7, RA, 0);
MB_KIT_AT_BRANCH(0x80000644) MB_KIT_JAL(0x80000644, tm_fn_unknown, 0x80000600)
MB_KIT_AT_BRANCH(0x8000064C) MB_KIT_JR(0x8000064C, S7)
MB_KIT_FN_END(0x80000654)

MB_KIT_FN(tm_fn_count_loop, 0x80000700, 0x80000710)
MB_KIT_AT(0x80000700) kit_addiu(kit_cpu, T0, T0, 1);
MB_KIT_AT(0x80000704) kit_addiu(kit_cpu, T1, T1, -1);
MB_KIT_AT_BRANCH(0x80000708) if (mb_gpr(kit_cpu, T1) != 0) MB_KIT_GOTO(0x80000708, 0x80000700)
MB_KIT_AT_BRANCH(0x80000710) MB_KIT_JR(0x80000710, RA)
MB_KIT_FN_END(0x80000718)

MB_KIT_FN(tm_fn_frame, 0x80000800, 0x8000087C)
MB_KIT_AT(0x80000800) kit_addiu(kit_cpu, S1, S1, 1);
MB_KIT_AT(0x80000804) kit_lui(kit_cpu, T7, 0x8000);
MB_KIT_AT(0x80000808) kit_sw(kit_cpu, 0x80000808, S1, T7, 0x0F00);
MB_KIT_AT(0x8000080C) kit_lui(kit_cpu, T2, 0xA682);
MB_KIT_AT(0x80000810) kit_ori(kit_cpu, T6, 0, TM_SCROLL_A);
MB_KIT_AT(0x80000814) kit_sh(kit_cpu, 0x80000814, T6, T2, 0x0000);   // scroll X
MB_KIT_AT(0x80000818) kit_ori(kit_cpu, T6, 0, 200);
MB_KIT_AT(0x8000081C) kit_sh(kit_cpu, 0x8000081C, T6, T2, 0x0008);   // compare line
MB_KIT_AT(0x80000820) kit_sh(kit_cpu, 0x80000820, S1, T2, -0x2000);  // map entry 0 (0x681E000)
MB_KIT_AT(0x80000824) kit_lui(kit_cpu, T8, 0xA680);
MB_KIT_AT(0x80000828) kit_lui(kit_cpu, T6, 0x0123);
MB_KIT_AT(0x8000082C) kit_ori(kit_cpu, T6, T6, 0x4567);
MB_KIT_AT(0x80000830) kit_sw(kit_cpu, 0x80000830, T6, T8, 0x0080);   // tile 1, row 0
MB_KIT_AT(0x80000834) kit_lui(kit_cpu, T8, 0xAD00);
MB_KIT_AT(0x80000838) kit_lhu(kit_cpu, 0x80000838, T9, T8, 0x0002);  // DIP switches
MB_KIT_AT(0x8000083C) kit_sw(kit_cpu, 0x8000083C, T9, T7, 0x0F04);
MB_KIT_AT(0x80000840) kit_lui(kit_cpu, T8, 0xA200);
MB_KIT_AT(0x80000844) kit_lhu(kit_cpu, 0x80000844, T9, T8, 0x0000);  // Torsk id
MB_KIT_AT(0x80000848) kit_sw(kit_cpu, 0x80000848, T9, T7, 0x0F08);
MB_KIT_AT(0x8000084C) kit_lui(kit_cpu, T8, 0xAC00);
MB_KIT_AT(0x80000850) kit_lhu(kit_cpu, 0x80000850, T9, T8, 0x0014);  // port 1
MB_KIT_AT(0x80000854) kit_sw(kit_cpu, 0x80000854, T9, T7, 0x0F0C);
MB_KIT_AT(0x80000858) kit_lui(kit_cpu, T8, 0xAC40);
MB_KIT_AT(0x8000085C) kit_lhu(kit_cpu, 0x8000085C, T9, T8, 0x0000);  // port 2
MB_KIT_AT(0x80000860) kit_sw(kit_cpu, 0x80000860, T9, T7, 0x0F10);
MB_KIT_AT(0x80000864) kit_lui(kit_cpu, T8, 0xA800);
MB_KIT_AT(0x80000868) kit_lw(kit_cpu, 0x80000868, T9, T8, 0x0000);   // data ROM, first half
MB_KIT_AT(0x8000086C) kit_sw(kit_cpu, 0x8000086C, T9, T7, 0x0F14);
MB_KIT_AT(0x80000870) kit_lui(kit_cpu, T8, 0xAA00);
MB_KIT_AT(0x80000874) kit_lw(kit_cpu, 0x80000874, T9, T8, 0x0000);   // second half
MB_KIT_AT(0x80000878) kit_sw(kit_cpu, 0x80000878, T9, T7, 0x0F18);
MB_KIT_AT(0x8000087C) kit_lui(kit_cpu, T8, 0xA440);
MB_KIT_AT(0x80000880) kit_lhu(kit_cpu, 0x80000880, T9, T8, 0x0000);  // switch word (shared RAM)
MB_KIT_AT(0x80000884) kit_addiu(kit_cpu, T0, S1, -1);                // the board's frame number
MB_KIT_AT(0x80000888) kit_andi(kit_cpu, T0, T0, 0x03FF);
MB_KIT_AT(0x8000088C) kit_addu(kit_cpu, T0, T0, T0);
MB_KIT_AT(0x80000890) kit_addu(kit_cpu, T0, T0, T0);
MB_KIT_AT(0x80000894) kit_lui(kit_cpu, T8, 0xA600);                  // backup RAM
MB_KIT_AT(0x80000898) kit_addu(kit_cpu, T0, T0, T8);
MB_KIT_AT(0x8000089C) kit_sw(kit_cpu, 0x8000089C, T9, T0, 0x0100);   // switch log; nine in all keep the loop's phase
MB_KIT_AT(0x800008A0) kit_lui(kit_cpu, T8, 0xAD00);
MB_KIT_AT(0x800008A4) kit_sb(kit_cpu, 0x800008A4, S1, T8, 0x0000);   // lamp latch: the frame count's low byte
MB_KIT_AT(0x800008A8) kit_addu(kit_cpu, T0, T0, 0);  // with the two above, nine again: the loop keeps its phase
MB_KIT_AT(0x800008AC) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x800008B0) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x800008B4) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x800008B8) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x800008BC) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x800008C0) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT_BRANCH(0x800008C4) MB_KIT_JR(0x800008C4, RA)
MB_KIT_FN_END(0x800008CC)

const MbDispatchTable* tm_translation() {
    static MbKitTables tables;
    static bool built = kit_build_tables(
        &tables, {
                     {tm_fn_boot, 0xBFC00000,
                      {0xBFC00000, 0xBFC00004, 0xBFC00008, 0xBFC0000C, 0xBFC00010, 0xBFC00014, 0xBFC00018}},
                     {tm_fn_loop, 0x80000000,
                      {0x80000000, 0x80000004, 0x80000008, 0x8000000C, 0x80000010, 0x80000014, 0x80000018,
                       0x8000001C, 0x80000024, 0x80000028, 0x80000030, 0x80000038, 0x8000003C, 0x80000044,
                       0x8000004C, 0x80000050, 0x80000054, 0x80000058}},
                     {tm_fn_handler, 0x80000180,
                      {0x80000180, 0x80000184, 0x80000188, 0x80000190, 0x80000194, 0x80000198, 0x8000019C, 0x800001A0,
                       0x800001A4, 0x800001A8, 0x800001AC, 0x800001B0}},
                     {tm_fn_caller, 0x80000200, {0x80000200, 0x80000204, 0x8000020C, 0x80000210}},
                     {tm_fn_callee, 0x80000280, {0x80000280, 0x80000284}},
                     {tm_fn_callee_sp, 0x800002C0, {0x800002C0, 0x800002C4, 0x800002C8}},
                     {tm_fn_caller_sp, 0x80000300, {0x80000300, 0x80000304, 0x8000030C, 0x80000310}},
                     {tm_fn_deep, 0x80000400, {0x80000400, 0x80000404, 0x8000040C}},
                     {tm_fn_unknown, 0x80000600, {0x80000600, 0x80000604}},
                     {tm_fn_unknown_caller, 0x80000640, {0x80000640, 0x80000644, 0x8000064C}},
                     {tm_fn_count_loop, 0x80000700, {0x80000700, 0x80000704, 0x80000708, 0x80000710}},
                     {tm_fn_frame, 0x80000800,
                      {0x80000800, 0x80000804, 0x80000808, 0x8000080C, 0x80000810, 0x80000814, 0x80000818,
                       0x8000081C, 0x80000820, 0x80000824, 0x80000828, 0x8000082C, 0x80000830, 0x80000834,
                       0x80000838, 0x8000083C, 0x80000840, 0x80000844, 0x80000848, 0x8000084C, 0x80000850,
                       0x80000854, 0x80000858, 0x8000085C, 0x80000860, 0x80000864, 0x80000868, 0x8000086C,
                       0x80000870, 0x80000874, 0x80000878, 0x8000087C, 0x80000880, 0x80000884, 0x80000888,
                       0x8000088C, 0x80000890, 0x80000894, 0x80000898, 0x8000089C, 0x800008A0, 0x800008A4,
                       0x800008A8, 0x800008AC, 0x800008B0, 0x800008B4, 0x800008B8, 0x800008BC, 0x800008C0,
                       0x800008C4}},
                 });
    return built ? &tables.table : nullptr;
}
