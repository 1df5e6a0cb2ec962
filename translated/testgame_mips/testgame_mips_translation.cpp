// The MIPS test game's guest program in translated form, written with tests/kit/mips_kit.h:
// the boot program, the game loop, the interrupt handler and a few routines that the
// runtime's tests call.
#include "games/testgame_mips/testgame_mips.h"
#include "tests/kit/mips_kit.h"

namespace {
enum : int { T0 = 8, T1 = 9, V0 = 2, V1 = 3, S0 = 16, S7 = 23, K0 = 26, K1 = 27, SP = 29, RA = 31 };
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

// Power-on runs here with ERL set: ERET goes to ErrorEPC, which points at the game.
MB_KIT_FN(tm_fn_boot, 0xBFC00000, 0xBFC0000C)
MB_KIT_AT(0xBFC00000) kit_lui(kit_cpu, T0, 0x8000);
MB_KIT_AT(0xBFC00004) MB_KIT_MTC0(0xBFC00004, T0, MB_CP0_ERROREPC);
MB_KIT_AT(0xBFC00008) MB_KIT_MTC0(0xBFC00008, T0, MB_CP0_EPC);
MB_KIT_AT(0xBFC0000C) MB_KIT_ERET(0xBFC0000C)
MB_KIT_FN_END(0xBFC00010)

MB_KIT_FN(tm_fn_loop, 0x80000000, 0x80000010)
MB_KIT_AT(0x80000000) kit_lui(kit_cpu, T1, 0x0000);
MB_KIT_AT(0x80000004) kit_ori(kit_cpu, T1, T1, 0xFC01);  // IE, IM2-IM7
MB_KIT_AT(0x80000008) MB_KIT_MTC0(0x80000008, T1, MB_CP0_SR);
MB_KIT_AT(0x8000000C) kit_addiu(kit_cpu, S0, S0, 1);
MB_KIT_AT_BRANCH(0x80000010) MB_KIT_GOTO(0x80000010, 0x8000000C)
MB_KIT_FN_END(0x80000018)

MB_KIT_FN(tm_fn_handler, 0x80000180, 0x800001A0)
MB_KIT_AT(0x80000180) kit_lui(kit_cpu, K0, 0x8000);
MB_KIT_AT(0x80000184) kit_lw(kit_cpu, 0x80000184, K0, K0, 0x0FF0);
MB_KIT_AT_BRANCH(0x80000188) if (mb_gpr(kit_cpu, K0) == 0) MB_KIT_GOTO(0x80000188, 0x80000194)
MB_KIT_AT_BRANCH(0x80000190) MB_KIT_JR(0x80000190, K0)
MB_KIT_AT(0x80000194) kit_lui(kit_cpu, K0, 0xBF00);
MB_KIT_AT(0x80000198) kit_sw(kit_cpu, 0x80000198, 0, K0, 0);
MB_KIT_AT(0x8000019C) kit_addiu(kit_cpu, K1, K1, 1);
MB_KIT_AT(0x800001A0) MB_KIT_ERET(0x800001A0)
MB_KIT_FN_END(0x800001A4)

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

const MbDispatchTable* tm_translation() {
    static MbKitTables tables;
    static bool built = kit_build_tables(
        &tables, {
                     {tm_fn_boot, 0xBFC00000, {0xBFC00000, 0xBFC00004, 0xBFC00008, 0xBFC0000C}},
                     {tm_fn_loop, 0x80000000, {0x80000000, 0x80000004, 0x80000008, 0x8000000C, 0x80000010}},
                     {tm_fn_handler, 0x80000180,
                      {0x80000180, 0x80000184, 0x80000188, 0x80000190, 0x80000194, 0x80000198, 0x8000019C, 0x800001A0}},
                     {tm_fn_caller, 0x80000200, {0x80000200, 0x80000204, 0x8000020C, 0x80000210}},
                     {tm_fn_callee, 0x80000280, {0x80000280, 0x80000284}},
                     {tm_fn_callee_sp, 0x800002C0, {0x800002C0, 0x800002C4, 0x800002C8}},
                     {tm_fn_caller_sp, 0x80000300, {0x80000300, 0x80000304, 0x8000030C, 0x80000310}},
                     {tm_fn_deep, 0x80000400, {0x80000400, 0x80000404, 0x8000040C}},
                     {tm_fn_unknown, 0x80000600, {0x80000600, 0x80000604}},
                     {tm_fn_unknown_caller, 0x80000640, {0x80000640, 0x80000644, 0x8000064C}},
                     {tm_fn_count_loop, 0x80000700, {0x80000700, 0x80000704, 0x80000708, 0x80000710}},
                 });
    return built ? &tables.table : nullptr;
}
