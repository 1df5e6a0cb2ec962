// The MIPS test game's guest program in translated form, written with tests/kit/mips_kit.h:
// the boot program, the game loop, the interrupt handler and a few routines that the
// runtime's tests call.
#include "games/testgame_mips/testgame_mips.h"
#include "tests/kit/mips_kit.h"

namespace {
// Register numbers follow the usual MIPS naming, so a kit call takes the same operands as the
// instruction it stands for. Register 0 always reads as zero and is passed as a plain 0:
// kit_addiu(kit_cpu, V0, 0, 7) loads 7, and kit_addu with 0 as the last operand copies a register.
enum : int {
    V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, T6 = 14, T7 = 15,
    S0 = 16, S1 = 17, S2 = 18, S3 = 19, S4 = 20, S7 = 23, T8 = 24, T9 = 25, K0 = 26, K1 = 27, SP = 29, RA = 31,
};
}

// The forward declarations let a routine name one that is defined further down or names itself, as
// tm_fn_loop does with tm_fn_frame and tm_fn_deep with tm_fn_deep.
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
MB_KIT_DECL(tm_fn_dlist);
MB_KIT_DECL(tm_fn_dlist_tail);
MB_KIT_DECL(tm_fn_text);
MB_KIT_DECL(tm_fn_feed);
MB_KIT_DECL(tm_fn_display_setup);
MB_KIT_DECL(tm_fn_link_handler);
MB_KIT_DECL(tm_fn_caption);

// Power-on runs here with ERL set: ERET goes to ErrorEPC, which points at the game.
MB_KIT_FN(tm_fn_boot, 0xBFC00000, 0xBFC00018)
MB_KIT_AT(0xBFC00000) kit_lui(kit_cpu, T0, 0x8000);
// T0 is 0x80000000, the first address of tm_fn_loop, so the ERET at the end of this routine enters
// the game loop.
MB_KIT_AT(0xBFC00004) MB_KIT_MTC0(0xBFC00004, T0, MB_CP0_ERROREPC);
// EPC gets the same address. ERET takes ErrorEPC while ERL is set and EPC otherwise, so with both
// loaded it lands on the game loop in either state.
MB_KIT_AT(0xBFC00008) MB_KIT_MTC0(0xBFC00008, T0, MB_CP0_EPC);
// Device addresses beginning with 0xA lie in the uncached kseg1 window. Taking away 0xA0000000
// gives the physical address, so 0xA4C40000 here is physical 0x04C40000. The shorter addresses in
// the comments, such as 0x681E000, are the physical ones.
MB_KIT_AT(0xBFC0000C) kit_lui(kit_cpu, T1, 0xA4C4);
MB_KIT_AT(0xBFC00010) kit_ori(kit_cpu, T2, 0, 1);
MB_KIT_AT(0xBFC00014) kit_sh(kit_cpu, 0xBFC00014, T2, T1, 0x000A);  // start the sub-CPU
// Interrupts are still off at this point. The loop's first steps write SR, and they do so after
// the sub-CPU has been started above.
MB_KIT_AT(0xBFC00018) MB_KIT_ERET(0xBFC00018)
MB_KIT_FN_END(0xBFC0001C)

// s2: the vblank bit last seen; s1: frames; s3: the frame whose line 100 was handled.
MB_KIT_FN(tm_fn_loop, 0x80000000, 0x80000058)
MB_KIT_AT(0x80000000) kit_lui(kit_cpu, T1, 0x0000);
// The write replaces the whole status register: 0xFC01 sets bits 10 to 15 (IM2 to IM7) and bit 0
// (IE) and leaves ERL, EXL and BEV clear. With BEV clear the general exception vector is
// 0x80000180, which is where tm_fn_handler sits.
MB_KIT_AT(0x80000004) kit_ori(kit_cpu, T1, T1, 0xFC01);  // IE, IM2-IM7
MB_KIT_AT(0x80000008) MB_KIT_MTC0(0x80000008, T1, MB_CP0_SR);
// Head of the polling loop. The three backward branches return here and not to 0x80000000, so SR
// is written once, while S0 goes up by one on each turn.
MB_KIT_AT(0x8000000C) kit_addiu(kit_cpu, S0, S0, 1);
// The base is loaded again on each turn because the frame routine and the display list it runs
// into use T2 for other devices. S0 to S3 hold the loop's state across that call, so code reached
// from here must leave them alone, apart from the frame count in S1.
MB_KIT_AT(0x80000010) kit_lui(kit_cpu, T2, 0xA682);
MB_KIT_AT(0x80000014) kit_lhu(kit_cpu, 0x80000014, T3, T2, 0x000A);  // line x 2, +1 in vblank
MB_KIT_AT(0x80000018) kit_andi(kit_cpu, T4, T3, 1);
// An unchanged vblank bit means no edge, and the turn skips to the line test. A branch step covers
// two instructions, the branch and its delay slot, which is why the step after 0x8000001C is
// 0x80000024. A slot with nothing to do is not written out.
MB_KIT_AT_BRANCH(0x8000001C) if (mb_gpr(kit_cpu, T4) == mb_gpr(kit_cpu, S2)) MB_KIT_GOTO(0x8000001C, 0x80000038)
MB_KIT_AT(0x80000024) kit_addu(kit_cpu, S2, T4, 0);
// The bit has changed, and 0 means vblank has just ended. The frame routine therefore runs on the
// rising edge alone: for bits read as 0, 1, 1, 0 it is called once, at the first 1.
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
// The word at 0x80000FF0 is an optional hook, the address of a routine to run before the
// acknowledges. It is zero until tm_fn_dlist_tail stores the link handler there. This routine
// works in K0 and K1 alone, so it can interrupt any code without saving registers.
MB_KIT_AT(0x80000184) kit_lw(kit_cpu, 0x80000184, K0, K0, 0x0FF0);
// With no hook the jump is skipped and control goes straight to 0x80000194. The link handler comes
// back to that same address, past this test, so the hook is not entered twice for one interrupt.
MB_KIT_AT_BRANCH(0x80000188) if (mb_gpr(kit_cpu, K0) == 0) MB_KIT_GOTO(0x80000188, 0x80000194)
MB_KIT_AT_BRANCH(0x80000190) MB_KIT_JR(0x80000190, K0)
MB_KIT_AT(0x80000194) kit_lui(kit_cpu, K0, 0xAD00);
// The three acknowledges are done on every pass, whichever source raised the interrupt, so the
// handler never has to find out which one it was.
MB_KIT_AT(0x80000198) kit_sh(kit_cpu, 0x80000198, 0, K0, 0x000A);   // vblank acknowledge
MB_KIT_AT(0x8000019C) kit_lui(kit_cpu, K0, 0xA682);
// The read itself is the acknowledge. The value loaded into K0 is thrown away by the next
// instruction, but the load must stay.
MB_KIT_AT(0x800001A0) kit_lhu(kit_cpu, 0x800001A0, K0, K0, 0x000C);  // raster acknowledge
MB_KIT_AT(0x800001A4) kit_lui(kit_cpu, K0, 0xA4C4);
MB_KIT_AT(0x800001A8) kit_sh(kit_cpu, 0x800001A8, 0, K0, 0x0004);   // sub-CPU acknowledge
// K1 counts the interrupts handled and is kept in the register between them, so other code must
// not use K1 as scratch.
MB_KIT_AT(0x800001AC) kit_addiu(kit_cpu, K1, K1, 1);
MB_KIT_AT(0x800001B0) MB_KIT_ERET(0x800001B0)
MB_KIT_FN_END(0x800001B4)

MB_KIT_FN(tm_fn_caller, 0x80000200, 0x80000210)
MB_KIT_AT(0x80000200) kit_addu(kit_cpu, S7, RA, 0);
// JAL overwrites RA, so the way back was copied to S7 first and the final jump goes through S7.
// The three caller routines all use S7 for this, so they cannot be nested in one another.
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
// The return goes through RA and needs nothing from the stack, so the caller still gets its 9
// although SP is now 8 lower.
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
// The routine calls itself with no condition that ends it, and each level takes 8 bytes of stack,
// so SP falls until something outside the routine stops the run. RA is not saved: from the first
// nested call on it holds 0x8000040C.
MB_KIT_AT_BRANCH(0x80000404) MB_KIT_JAL(0x80000404, tm_fn_deep, 0x80000400)
MB_KIT_AT_BRANCH(0x8000040C) MB_KIT_JR(0x8000040C, RA)
MB_KIT_FN_END(0x80000414)

MB_KIT_FN(tm_fn_unknown, 0x80000600, 0x80000604)
MB_KIT_AT(0x80000600) kit_lui(kit_cpu, T0, 0x80FF);
// T0 is 0x80FF0000, an address that belongs to no routine in this table. This is a jump and not a
// call, so RA still points into tm_fn_unknown_caller.
MB_KIT_AT_BRANCH(0x80000604) MB_KIT_JR(0x80000604, T0)
MB_KIT_FN_END(0x8000060C)

MB_KIT_FN(tm_fn_unknown_caller, 0x80000640, 0x8000064C)
MB_KIT_AT(0x80000640) kit_addu(kit_cpu, S7, RA, 0);
// The step at 0x8000064C is reached if whatever answers at 0x80FF0000 returns through RA. S7 then
// leads back to the outer caller.
MB_KIT_AT_BRANCH(0x80000644) MB_KIT_JAL(0x80000644, tm_fn_unknown, 0x80000600)
MB_KIT_AT_BRANCH(0x8000064C) MB_KIT_JR(0x8000064C, S7)
MB_KIT_FN_END(0x80000654)

MB_KIT_FN(tm_fn_count_loop, 0x80000700, 0x80000710)
MB_KIT_AT(0x80000700) kit_addiu(kit_cpu, T0, T0, 1);
// T1 is the number of turns and T0 goes up by the same amount. A turn is four instructions,
// counting the empty delay slot, so 63 turns take 252 instructions.
MB_KIT_AT(0x80000704) kit_addiu(kit_cpu, T1, T1, -1);
// The test comes after the body, so T1 must not be 0 on entry: it would wrap to 0xFFFFFFFF and the
// loop would run 2 to the power 32 turns.
MB_KIT_AT_BRANCH(0x80000708) if (mb_gpr(kit_cpu, T1) != 0) MB_KIT_GOTO(0x80000708, 0x80000700)
MB_KIT_AT_BRANCH(0x80000710) MB_KIT_JR(0x80000710, RA)
MB_KIT_FN_END(0x80000718)

MB_KIT_FN(tm_fn_frame, 0x80000800, 0x8000087C)
MB_KIT_AT(0x80000800) kit_addiu(kit_cpu, S1, S1, 1);
// T7 stays at the base of RAM for the whole routine. The frame count goes to 0x80000F00 and the
// values read below go to the words after it, up to 0x80000F18.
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
// The word 0x01234567 holds eight pens of four bits each, 0 to 7 in order, so this part of the
// tile shows a step through the pens.
MB_KIT_AT(0x8000082C) kit_ori(kit_cpu, T6, T6, 0x4567);
MB_KIT_AT(0x80000830) kit_sw(kit_cpu, 0x80000830, T6, T8, 0x0080);   // tile 1, row 0
MB_KIT_AT(0x80000834) kit_lui(kit_cpu, T8, 0xAD00);
MB_KIT_AT(0x80000838) kit_lhu(kit_cpu, 0x80000838, T9, T8, 0x0002);  // DIP switches
// The reads below follow this pattern: fetch from a device, then store at the next RAM word. A
// halfword is loaded without sign, so the upper half of its stored word is 0. The two data ROM
// reads are full words.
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
// The log is a ring of 1024 words. S1 is 1 in the first frame, which gives index 0. At S1 = 1025
// the index is 1024 & 0x3FF = 0 again, and the oldest entry is overwritten.
MB_KIT_AT(0x80000888) kit_andi(kit_cpu, T0, T0, 0x03FF);
// Doubling twice turns the index into a byte offset of four bytes an entry. The entries therefore
// lie from 0xA6000100 to 0xA60010FF, the last one starting at 1023 * 4 + 0x100 = 0x10FC.
MB_KIT_AT(0x8000088C) kit_addu(kit_cpu, T0, T0, T0);
MB_KIT_AT(0x80000890) kit_addu(kit_cpu, T0, T0, T0);
MB_KIT_AT(0x80000894) kit_lui(kit_cpu, T8, 0xA600);                  // backup RAM
MB_KIT_AT(0x80000898) kit_addu(kit_cpu, T0, T0, T8);
MB_KIT_AT(0x8000089C) kit_sw(kit_cpu, 0x8000089C, T9, T0, 0x0100);   // switch log; nine in all keep the loop's phase
// This is a jump without a link, so RA still holds the return into tm_fn_loop. The display list
// saves it, and its tail makes the return for both routines.
MB_KIT_AT_BRANCH(0x800008A0) MB_KIT_GOTO(0x800008A0, 0x80000900)      // on into the display list
MB_KIT_FN_END(0x800008A8)

// The frame's display list for the 3D command processor, ending in a return to the loop.
// The projection comes first (so the frame's model entries take it): a viewport of
// 320 x 240 half-size and a focal length of 320; then a turned matrix, two placing vectors
// and the model entries; a direct quad below them. Parameter words that only need to be
// there are ramps from TM_FEED. A count loop at the end keeps the frame as long as it was.
MB_KIT_FN(tm_fn_dlist, 0x80000900, 0x80000BEC)
MB_KIT_AT(0x80000900) kit_addu(kit_cpu, S4, RA, 0);  // the frame routine's return
// Each halfword goes to this one address, and their order alone gives them meaning. A read of the
// same address gave the id in the frame routine. The routines called from here must keep A3 and
// S4, and the text, caption and feed routines do.
MB_KIT_AT(0x80000904) kit_lui(kit_cpu, A3, 0xA200);  // FIFO port
MB_KIT_AT_BRANCH(0x80000908) MB_KIT_JAL(0x80000908, tm_fn_text, 0x80000D00)
MB_KIT_AT(0x80000910) kit_ori(kit_cpu, T0, 0, 0x4F12);  // command 200, set 0: P2 = 1.0
MB_KIT_AT(0x80000914) kit_sh(kit_cpu, 0x80000914, T0, A3, 0);
// The low byte of a 0x4F header is the number of words that follow it. 0x12 is 18: this command
// number (0xC8 = 200), one zero word, and eight parameters of two words each. Adding or dropping a
// word without changing the header would put the rest of the list out of step.
MB_KIT_AT(0x80000918) kit_ori(kit_cpu, T0, 0, 0x00C8);
MB_KIT_AT(0x8000091C) kit_sh(kit_cpu, 0x8000091C, T0, A3, 0);
MB_KIT_AT(0x80000920) kit_sh(kit_cpu, 0x80000920, 0, A3, 0);
MB_KIT_AT(0x80000924) kit_sh(kit_cpu, 0x80000924, 0, A3, 0);
MB_KIT_AT(0x80000928) kit_sh(kit_cpu, 0x80000928, 0, A3, 0);
MB_KIT_AT(0x8000092C) kit_sh(kit_cpu, 0x8000092C, 0, A3, 0);
MB_KIT_AT(0x80000930) kit_sh(kit_cpu, 0x80000930, 0, A3, 0);
// The third parameter pair of the set, hence P2. Its first word is an exponent counted from 0x20
// and its second a fraction in which 0x4000 is 1, so 0x0020, 0x4000 is 1.0.
MB_KIT_AT(0x80000934) kit_ori(kit_cpu, T0, 0, 0x0020);
MB_KIT_AT(0x80000938) kit_sh(kit_cpu, 0x80000938, T0, A3, 0);
MB_KIT_AT(0x8000093C) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x80000940) kit_sh(kit_cpu, 0x80000940, T0, A3, 0);
MB_KIT_AT(0x80000944) kit_sh(kit_cpu, 0x80000944, 0, A3, 0);
MB_KIT_AT(0x80000948) kit_sh(kit_cpu, 0x80000948, 0, A3, 0);
MB_KIT_AT(0x8000094C) kit_sh(kit_cpu, 0x8000094C, 0, A3, 0);
MB_KIT_AT(0x80000950) kit_sh(kit_cpu, 0x80000950, 0, A3, 0);
MB_KIT_AT(0x80000954) kit_sh(kit_cpu, 0x80000954, 0, A3, 0);
MB_KIT_AT(0x80000958) kit_sh(kit_cpu, 0x80000958, 0, A3, 0);
MB_KIT_AT(0x8000095C) kit_sh(kit_cpu, 0x8000095C, 0, A3, 0);
MB_KIT_AT(0x80000960) kit_sh(kit_cpu, 0x80000960, 0, A3, 0);
MB_KIT_AT(0x80000964) kit_sh(kit_cpu, 0x80000964, 0, A3, 0);
MB_KIT_AT(0x80000968) kit_sh(kit_cpu, 0x80000968, 0, A3, 0);
MB_KIT_AT(0x8000096C) kit_ori(kit_cpu, T0, 0, 0x4F12);  // command 200, set 1: P10 = 0.75
MB_KIT_AT(0x80000970) kit_sh(kit_cpu, 0x80000970, T0, A3, 0);
MB_KIT_AT(0x80000974) kit_ori(kit_cpu, T0, 0, 0x00C8);
// This packet has the same shape as the one before and carries no set number, so it is the order
// of the three packets that makes this one P8 to P15.
MB_KIT_AT(0x80000978) kit_sh(kit_cpu, 0x80000978, T0, A3, 0);
MB_KIT_AT(0x8000097C) kit_sh(kit_cpu, 0x8000097C, 0, A3, 0);
MB_KIT_AT(0x80000980) kit_sh(kit_cpu, 0x80000980, 0, A3, 0);
MB_KIT_AT(0x80000984) kit_sh(kit_cpu, 0x80000984, 0, A3, 0);
MB_KIT_AT(0x80000988) kit_sh(kit_cpu, 0x80000988, 0, A3, 0);
MB_KIT_AT(0x8000098C) kit_sh(kit_cpu, 0x8000098C, 0, A3, 0);
MB_KIT_AT(0x80000990) kit_ori(kit_cpu, T0, 0, 0x0020);
MB_KIT_AT(0x80000994) kit_sh(kit_cpu, 0x80000994, T0, A3, 0);
// 0x3000 / 0x4000 is 0.75, which is also 240 / 320, the ratio of the viewport's half-height to its
// half-width.
MB_KIT_AT(0x80000998) kit_ori(kit_cpu, T0, 0, 0x3000);
MB_KIT_AT(0x8000099C) kit_sh(kit_cpu, 0x8000099C, T0, A3, 0);
MB_KIT_AT(0x800009A0) kit_sh(kit_cpu, 0x800009A0, 0, A3, 0);
MB_KIT_AT(0x800009A4) kit_sh(kit_cpu, 0x800009A4, 0, A3, 0);
MB_KIT_AT(0x800009A8) kit_sh(kit_cpu, 0x800009A8, 0, A3, 0);
MB_KIT_AT(0x800009AC) kit_sh(kit_cpu, 0x800009AC, 0, A3, 0);
MB_KIT_AT(0x800009B0) kit_sh(kit_cpu, 0x800009B0, 0, A3, 0);
MB_KIT_AT(0x800009B4) kit_sh(kit_cpu, 0x800009B4, 0, A3, 0);
MB_KIT_AT(0x800009B8) kit_sh(kit_cpu, 0x800009B8, 0, A3, 0);
MB_KIT_AT(0x800009BC) kit_sh(kit_cpu, 0x800009BC, 0, A3, 0);
MB_KIT_AT(0x800009C0) kit_sh(kit_cpu, 0x800009C0, 0, A3, 0);
MB_KIT_AT(0x800009C4) kit_sh(kit_cpu, 0x800009C4, 0, A3, 0);
MB_KIT_AT(0x800009C8) kit_ori(kit_cpu, T0, 0, 0x4F12);  // command 200, set 2: P23 = 320 (focal length)
MB_KIT_AT(0x800009CC) kit_sh(kit_cpu, 0x800009CC, T0, A3, 0);
MB_KIT_AT(0x800009D0) kit_ori(kit_cpu, T0, 0, 0x00C8);
MB_KIT_AT(0x800009D4) kit_sh(kit_cpu, 0x800009D4, T0, A3, 0);
// Fifteen zero words: the one after the command number and the seven pairs P16 to P22. The value
// then falls in the last pair of the set, P23.
MB_KIT_AT(0x800009D8) kit_sh(kit_cpu, 0x800009D8, 0, A3, 0);
MB_KIT_AT(0x800009DC) kit_sh(kit_cpu, 0x800009DC, 0, A3, 0);
MB_KIT_AT(0x800009E0) kit_sh(kit_cpu, 0x800009E0, 0, A3, 0);
MB_KIT_AT(0x800009E4) kit_sh(kit_cpu, 0x800009E4, 0, A3, 0);
MB_KIT_AT(0x800009E8) kit_sh(kit_cpu, 0x800009E8, 0, A3, 0);
MB_KIT_AT(0x800009EC) kit_sh(kit_cpu, 0x800009EC, 0, A3, 0);
MB_KIT_AT(0x800009F0) kit_sh(kit_cpu, 0x800009F0, 0, A3, 0);
MB_KIT_AT(0x800009F4) kit_sh(kit_cpu, 0x800009F4, 0, A3, 0);
MB_KIT_AT(0x800009F8) kit_sh(kit_cpu, 0x800009F8, 0, A3, 0);
MB_KIT_AT(0x800009FC) kit_sh(kit_cpu, 0x800009FC, 0, A3, 0);
MB_KIT_AT(0x80000A00) kit_sh(kit_cpu, 0x80000A00, 0, A3, 0);
MB_KIT_AT(0x80000A04) kit_sh(kit_cpu, 0x80000A04, 0, A3, 0);
MB_KIT_AT(0x80000A08) kit_sh(kit_cpu, 0x80000A08, 0, A3, 0);
MB_KIT_AT(0x80000A0C) kit_sh(kit_cpu, 0x80000A0C, 0, A3, 0);
MB_KIT_AT(0x80000A10) kit_sh(kit_cpu, 0x80000A10, 0, A3, 0);
MB_KIT_AT(0x80000A14) kit_ori(kit_cpu, T0, 0, 0x0028);
MB_KIT_AT(0x80000A18) kit_sh(kit_cpu, 0x80000A18, T0, A3, 0);
// The exponent 0x28 is 8 above 0x20, and 0x5000 / 0x4000 is 1.25, so the value is 1.25 * 256 =
// 320.
MB_KIT_AT(0x80000A1C) kit_ori(kit_cpu, T0, 0, 0x5000);
MB_KIT_AT(0x80000A20) kit_sh(kit_cpu, 0x80000A20, T0, A3, 0);
MB_KIT_AT(0x80000A24) kit_ori(kit_cpu, T0, 0, 0x4F0E);  // command 70: screen offsets 0, 0
MB_KIT_AT(0x80000A28) kit_sh(kit_cpu, 0x80000A28, T0, A3, 0);
// The header's 0x0E stands for 14 words: this command number (0x46 = 70) and the 13 zeros after
// it.
MB_KIT_AT(0x80000A2C) kit_ori(kit_cpu, T0, 0, 0x0046);
MB_KIT_AT(0x80000A30) kit_sh(kit_cpu, 0x80000A30, T0, A3, 0);
MB_KIT_AT(0x80000A34) kit_sh(kit_cpu, 0x80000A34, 0, A3, 0);
MB_KIT_AT(0x80000A38) kit_sh(kit_cpu, 0x80000A38, 0, A3, 0);
MB_KIT_AT(0x80000A3C) kit_sh(kit_cpu, 0x80000A3C, 0, A3, 0);
MB_KIT_AT(0x80000A40) kit_sh(kit_cpu, 0x80000A40, 0, A3, 0);
MB_KIT_AT(0x80000A44) kit_sh(kit_cpu, 0x80000A44, 0, A3, 0);
MB_KIT_AT(0x80000A48) kit_sh(kit_cpu, 0x80000A48, 0, A3, 0);
MB_KIT_AT(0x80000A4C) kit_sh(kit_cpu, 0x80000A4C, 0, A3, 0);
MB_KIT_AT(0x80000A50) kit_sh(kit_cpu, 0x80000A50, 0, A3, 0);
MB_KIT_AT(0x80000A54) kit_sh(kit_cpu, 0x80000A54, 0, A3, 0);
MB_KIT_AT(0x80000A58) kit_sh(kit_cpu, 0x80000A58, 0, A3, 0);
MB_KIT_AT(0x80000A5C) kit_sh(kit_cpu, 0x80000A5C, 0, A3, 0);
MB_KIT_AT(0x80000A60) kit_sh(kit_cpu, 0x80000A60, 0, A3, 0);
MB_KIT_AT(0x80000A64) kit_sh(kit_cpu, 0x80000A64, 0, A3, 0);
MB_KIT_AT(0x80000A68) kit_ori(kit_cpu, T0, 0, 0x004A);  // matrix load: matrix 5, a turn of 35 degrees about y
MB_KIT_AT(0x80000A6C) kit_sh(kit_cpu, 0x80000A6C, T0, A3, 0);
MB_KIT_AT(0x80000A70) kit_ori(kit_cpu, T0, 0, 0x0005);
MB_KIT_AT(0x80000A74) kit_sh(kit_cpu, 0x80000A74, T0, A3, 0);
// Nine elements follow the matrix number, with 0x4000 as 1. 0x346D is 13421 / 16384 = 0.819, the
// cosine of 35 degrees, and 0x24B5 is 9397 / 16384 = 0.574, its sine. 0xDB4B is the same sine
// negated. The middle row is 0, 1, 0, so y is unchanged.
MB_KIT_AT(0x80000A78) kit_ori(kit_cpu, T0, 0, 0x346D);
MB_KIT_AT(0x80000A7C) kit_sh(kit_cpu, 0x80000A7C, T0, A3, 0);
MB_KIT_AT(0x80000A80) kit_sh(kit_cpu, 0x80000A80, 0, A3, 0);
MB_KIT_AT(0x80000A84) kit_ori(kit_cpu, T0, 0, 0x24B5);
MB_KIT_AT(0x80000A88) kit_sh(kit_cpu, 0x80000A88, T0, A3, 0);
MB_KIT_AT(0x80000A8C) kit_sh(kit_cpu, 0x80000A8C, 0, A3, 0);
MB_KIT_AT(0x80000A90) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x80000A94) kit_sh(kit_cpu, 0x80000A94, T0, A3, 0);
MB_KIT_AT(0x80000A98) kit_sh(kit_cpu, 0x80000A98, 0, A3, 0);
MB_KIT_AT(0x80000A9C) kit_ori(kit_cpu, T0, 0, 0xDB4B);
MB_KIT_AT(0x80000AA0) kit_sh(kit_cpu, 0x80000AA0, T0, A3, 0);
MB_KIT_AT(0x80000AA4) kit_sh(kit_cpu, 0x80000AA4, 0, A3, 0);
MB_KIT_AT(0x80000AA8) kit_ori(kit_cpu, T0, 0, 0x346D);
MB_KIT_AT(0x80000AAC) kit_sh(kit_cpu, 0x80000AAC, T0, A3, 0);
MB_KIT_AT(0x80000AB0) kit_ori(kit_cpu, T0, 0, 0x0057);  // vector load: vector 3 (left, up, 4 ahead)
MB_KIT_AT(0x80000AB4) kit_sh(kit_cpu, 0x80000AB4, T0, A3, 0);
MB_KIT_AT(0x80000AB8) kit_ori(kit_cpu, T0, 0, 0x0003);
MB_KIT_AT(0x80000ABC) kit_sh(kit_cpu, 0x80000ABC, T0, A3, 0);
// A vector is three numbers of two words each, high part first, again with 0x4000 as 1. A negative
// number is extended to 24 bits, not 32: 0x00FF, 0xB333 is -0x4CCD, about -1.2. Then 0x2CCD is
// about 0.7, and 0x0001, 0x0000 is 0x10000 / 0x4000 = 4.
MB_KIT_AT(0x80000AC0) kit_ori(kit_cpu, T0, 0, 0x00FF);
MB_KIT_AT(0x80000AC4) kit_sh(kit_cpu, 0x80000AC4, T0, A3, 0);
MB_KIT_AT(0x80000AC8) kit_ori(kit_cpu, T0, 0, 0xB333);
MB_KIT_AT(0x80000ACC) kit_sh(kit_cpu, 0x80000ACC, T0, A3, 0);
MB_KIT_AT(0x80000AD0) kit_sh(kit_cpu, 0x80000AD0, 0, A3, 0);
MB_KIT_AT(0x80000AD4) kit_ori(kit_cpu, T0, 0, 0x2CCD);
MB_KIT_AT(0x80000AD8) kit_sh(kit_cpu, 0x80000AD8, T0, A3, 0);
MB_KIT_AT(0x80000ADC) kit_ori(kit_cpu, T0, 0, 0x0001);
MB_KIT_AT(0x80000AE0) kit_sh(kit_cpu, 0x80000AE0, T0, A3, 0);
MB_KIT_AT(0x80000AE4) kit_sh(kit_cpu, 0x80000AE4, 0, A3, 0);
MB_KIT_AT(0x80000AE8) kit_ori(kit_cpu, T0, 0, 0x0057);  // vector load: vector 4 (right, up, 5 ahead)
MB_KIT_AT(0x80000AEC) kit_sh(kit_cpu, 0x80000AEC, T0, A3, 0);
MB_KIT_AT(0x80000AF0) kit_ori(kit_cpu, T0, 0, 0x0004);
MB_KIT_AT(0x80000AF4) kit_sh(kit_cpu, 0x80000AF4, T0, A3, 0);
MB_KIT_AT(0x80000AF8) kit_sh(kit_cpu, 0x80000AF8, 0, A3, 0);
// By the same scale x is 0x5333, about 1.3, y is 0x2666, about 0.6, and z is 0x14000 / 0x4000 = 5.
MB_KIT_AT(0x80000AFC) kit_ori(kit_cpu, T0, 0, 0x5333);
MB_KIT_AT(0x80000B00) kit_sh(kit_cpu, 0x80000B00, T0, A3, 0);
MB_KIT_AT(0x80000B04) kit_sh(kit_cpu, 0x80000B04, 0, A3, 0);
MB_KIT_AT(0x80000B08) kit_ori(kit_cpu, T0, 0, 0x2666);
MB_KIT_AT(0x80000B0C) kit_sh(kit_cpu, 0x80000B0C, T0, A3, 0);
MB_KIT_AT(0x80000B10) kit_ori(kit_cpu, T0, 0, 0x0001);
MB_KIT_AT(0x80000B14) kit_sh(kit_cpu, 0x80000B14, T0, A3, 0);
MB_KIT_AT(0x80000B18) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x80000B1C) kit_sh(kit_cpu, 0x80000B1C, T0, A3, 0);
MB_KIT_AT(0x80000B20) kit_ori(kit_cpu, T0, 0, 0x0057);  // vector load: the shared vector
MB_KIT_AT(0x80000B24) kit_sh(kit_cpu, 0x80000B24, T0, A3, 0);
MB_KIT_AT(0x80000B28) kit_ori(kit_cpu, T0, 0, 0x8000);
MB_KIT_AT(0x80000B2C) kit_sh(kit_cpu, 0x80000B2C, T0, A3, 0);
// The six words are the three two-word numbers that a vector load expects after its index. The
// feed sends 0x0020 to 0x0025.
MB_KIT_AT(0x80000B30) kit_ori(kit_cpu, A0, 0, 6);
MB_KIT_AT(0x80000B34) kit_ori(kit_cpu, A1, 0, 0x0020);
// The move to A2 is the instruction in the jump's delay slot, which runs before the called routine
// starts, so it is written ahead of the call. The same holds for the other feed calls.
MB_KIT_AT_BRANCH(0x80000B38) kit_addu(kit_cpu, A2, A3, 0); MB_KIT_JAL(0x80000B38, tm_fn_feed, 0x80000C00)
MB_KIT_AT(0x80000B40) kit_ori(kit_cpu, T0, 0, 0x8003);  // model entry: model 7, matrix 5, vector 3
MB_KIT_AT(0x80000B44) kit_sh(kit_cpu, 0x80000B44, T0, A3, 0);
// The low digit of the 0x8003 header is again the count of the words that follow: model, matrix
// and vector. The entry with a second model has 0x8004 and four words.
MB_KIT_AT(0x80000B48) kit_ori(kit_cpu, T0, 0, 0x0007);
MB_KIT_AT(0x80000B4C) kit_sh(kit_cpu, 0x80000B4C, T0, A3, 0);
MB_KIT_AT(0x80000B50) kit_ori(kit_cpu, T0, 0, 0x0005);
MB_KIT_AT(0x80000B54) kit_sh(kit_cpu, 0x80000B54, T0, A3, 0);
MB_KIT_AT(0x80000B58) kit_ori(kit_cpu, T0, 0, 0x0003);
MB_KIT_AT(0x80000B5C) kit_sh(kit_cpu, 0x80000B5C, T0, A3, 0);
MB_KIT_AT(0x80000B60) kit_ori(kit_cpu, T0, 0, 0x8004);  // model entry with a second model (8)
MB_KIT_AT(0x80000B64) kit_sh(kit_cpu, 0x80000B64, T0, A3, 0);
MB_KIT_AT(0x80000B68) kit_ori(kit_cpu, T0, 0, 0x0007);
MB_KIT_AT(0x80000B6C) kit_sh(kit_cpu, 0x80000B6C, T0, A3, 0);
MB_KIT_AT(0x80000B70) kit_ori(kit_cpu, T0, 0, 0x0008);
MB_KIT_AT(0x80000B74) kit_sh(kit_cpu, 0x80000B74, T0, A3, 0);
MB_KIT_AT(0x80000B78) kit_ori(kit_cpu, T0, 0, 0x0005);
MB_KIT_AT(0x80000B7C) kit_sh(kit_cpu, 0x80000B7C, T0, A3, 0);
MB_KIT_AT(0x80000B80) kit_ori(kit_cpu, T0, 0, 0x0003);
MB_KIT_AT(0x80000B84) kit_sh(kit_cpu, 0x80000B84, T0, A3, 0);
MB_KIT_AT(0x80000B88) kit_ori(kit_cpu, T0, 0, 0x4F2C);  // code 0: a triangle
MB_KIT_AT(0x80000B8C) kit_sh(kit_cpu, 0x80000B8C, T0, A3, 0);
MB_KIT_AT(0x80000B90) kit_sh(kit_cpu, 0x80000B90, 0, A3, 0);
// 43 ramp words and the code word sent above make the 44 (0x2C) that the header announces. The
// ramp runs from 0x0100 to 0x012A.
MB_KIT_AT(0x80000B94) kit_ori(kit_cpu, A0, 0, 43);
MB_KIT_AT(0x80000B98) kit_ori(kit_cpu, A1, 0, 0x0100);
MB_KIT_AT_BRANCH(0x80000B9C) kit_addu(kit_cpu, A2, A3, 0); MB_KIT_JAL(0x80000B9C, tm_fn_feed, 0x80000C00)
MB_KIT_AT(0x80000BA4) kit_ori(kit_cpu, T0, 0, 0x4F36);  // code 2: a shaded quad
MB_KIT_AT(0x80000BA8) kit_sh(kit_cpu, 0x80000BA8, T0, A3, 0);
MB_KIT_AT(0x80000BAC) kit_ori(kit_cpu, T0, 0, 0x0002);
MB_KIT_AT(0x80000BB0) kit_sh(kit_cpu, 0x80000BB0, T0, A3, 0);
// 53 words and the code word make the header's 0x36 = 54.
MB_KIT_AT(0x80000BB4) kit_ori(kit_cpu, A0, 0, 53);
MB_KIT_AT(0x80000BB8) kit_ori(kit_cpu, A1, 0, 0x0200);
MB_KIT_AT_BRANCH(0x80000BBC) kit_addu(kit_cpu, A2, A3, 0); MB_KIT_JAL(0x80000BBC, tm_fn_feed, 0x80000C00)
MB_KIT_AT(0x80000BC4) kit_ori(kit_cpu, T0, 0, 0x4F30);  // code 10: a quad
MB_KIT_AT(0x80000BC8) kit_sh(kit_cpu, 0x80000BC8, T0, A3, 0);
MB_KIT_AT(0x80000BCC) kit_ori(kit_cpu, T0, 0, 0x000A);
MB_KIT_AT(0x80000BD0) kit_sh(kit_cpu, 0x80000BD0, T0, A3, 0);
// 47 words and the code word make the header's 0x30 = 48.
MB_KIT_AT(0x80000BD4) kit_ori(kit_cpu, A0, 0, 47);
MB_KIT_AT(0x80000BD8) kit_ori(kit_cpu, A1, 0, 0x0300);
MB_KIT_AT_BRANCH(0x80000BDC) kit_addu(kit_cpu, A2, A3, 0); MB_KIT_JAL(0x80000BDC, tm_fn_feed, 0x80000C00)
MB_KIT_AT(0x80000BE4) kit_lui(kit_cpu, T1, 0x8000);  // a model packet in RAM (model 8 at vector 4), then fed as a block
// T0 and T1 are set here but first used by the opening store of tm_fn_dlist_tail, so nothing may
// change them between the two routines.
MB_KIT_AT(0x80000BE8) kit_ori(kit_cpu, T0, 0, 0x8003);
MB_KIT_AT_BRANCH(0x80000BEC) MB_KIT_GOTO(0x80000BEC, 0x80001000)  // on in the tail
MB_KIT_FN_END(0x80000BF4)

MB_KIT_FN(tm_fn_dlist_tail, 0x80001000, 0x800011B8)
MB_KIT_AT(0x80001000) kit_sh(kit_cpu, 0x80001000, T0, T1, 0x0E00);
// The packet built at 0x80000E00 is the four halfwords 0x8003, 8, 5, 4: a model entry with model
// 8, matrix 5 and vector 4.
MB_KIT_AT(0x80001004) kit_ori(kit_cpu, T0, 0, 0x0008);
MB_KIT_AT(0x80001008) kit_sh(kit_cpu, 0x80001008, T0, T1, 0x0E02);
MB_KIT_AT(0x8000100C) kit_ori(kit_cpu, T0, 0, 0x0005);
MB_KIT_AT(0x80001010) kit_sh(kit_cpu, 0x80001010, T0, T1, 0x0E04);
MB_KIT_AT(0x80001014) kit_ori(kit_cpu, T0, 0, 0x0004);
MB_KIT_AT(0x80001018) kit_sh(kit_cpu, 0x80001018, T0, T1, 0x0E06);
MB_KIT_AT(0x8000101C) kit_lui(kit_cpu, T2, 0xA100);
// The source register gets the offset in RAM, 0x0E00, and not the 0x80000E00 through which the
// processor wrote the packet.
MB_KIT_AT(0x80001020) kit_ori(kit_cpu, T0, 0, 0x0E00);
MB_KIT_AT(0x80001024) kit_sw(kit_cpu, 0x80001024, T0, T2, 0x001C);  // source
MB_KIT_AT(0x80001028) kit_ori(kit_cpu, T0, 0, 8);
MB_KIT_AT(0x8000102C) kit_sw(kit_cpu, 0x8000102C, T0, T2, 0x0020);  // length in bytes
// The start comes last, when the packet, its source and its length of 4 * 2 = 8 bytes are all in
// place.
MB_KIT_AT(0x80001030) kit_ori(kit_cpu, T0, 0, 1);
MB_KIT_AT(0x80001034) kit_sw(kit_cpu, 0x80001034, T0, T2, 0x0024);  // start
MB_KIT_AT(0x80001038) kit_lui(kit_cpu, A2, 0xAD00);  // a direct polygon: 28 words on the control port
MB_KIT_AT(0x8000103C) kit_sb(kit_cpu, 0x8000103C, S1, A2, 0x0000);   // lamp latch: the frame count's low byte
// The lamp latch and the polygon port share the base 0xAD000000. From here A2 is the port itself,
// 0xAD00000C, which takes the polygon's 28 words one after another: four for the polygon and six
// for each of its four corners.
MB_KIT_AT(0x80001040) kit_ori(kit_cpu, A2, A2, 0x000C);
MB_KIT_AT(0x80001044) kit_ori(kit_cpu, T0, 0, 0x0200);  // depth 0x200, band 0, 8-bit texels of tile map entry 0; then x, y about the centre
MB_KIT_AT(0x80001048) kit_sh(kit_cpu, 0x80001048, T0, A2, 0);
MB_KIT_AT(0x8000104C) kit_sh(kit_cpu, 0x8000104C, 0, A2, 0);
MB_KIT_AT(0x80001050) kit_sh(kit_cpu, 0x80001050, 0, A2, 0);
MB_KIT_AT(0x80001054) kit_sh(kit_cpu, 0x80001054, 0, A2, 0);
// First corner, six words: a pair that is 0 or 240, then x and y, then 0x4000 and 0. x is signed:
// 0xFF92 is -110, and 0x0046 is 70.
MB_KIT_AT(0x80001058) kit_sh(kit_cpu, 0x80001058, 0, A2, 0);
MB_KIT_AT(0x8000105C) kit_sh(kit_cpu, 0x8000105C, 0, A2, 0);
MB_KIT_AT(0x80001060) kit_ori(kit_cpu, T0, 0, 0xFF92);
MB_KIT_AT(0x80001064) kit_sh(kit_cpu, 0x80001064, T0, A2, 0);
MB_KIT_AT(0x80001068) kit_ori(kit_cpu, T0, 0, 0x0046);
MB_KIT_AT(0x8000106C) kit_sh(kit_cpu, 0x8000106C, T0, A2, 0);
MB_KIT_AT(0x80001070) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x80001074) kit_sh(kit_cpu, 0x80001074, T0, A2, 0);
MB_KIT_AT(0x80001078) kit_sh(kit_cpu, 0x80001078, 0, A2, 0);
// The other corners follow round the edge: (-110, 210), (110, 210) and (110, 70). The quad is thus
// 220 wide and 140 high, and the leading pair goes from 0 to 240 along with x and y.
MB_KIT_AT(0x8000107C) kit_sh(kit_cpu, 0x8000107C, 0, A2, 0);
MB_KIT_AT(0x80001080) kit_ori(kit_cpu, T0, 0, 0x00F0);
MB_KIT_AT(0x80001084) kit_sh(kit_cpu, 0x80001084, T0, A2, 0);
MB_KIT_AT(0x80001088) kit_ori(kit_cpu, T0, 0, 0xFF92);
MB_KIT_AT(0x8000108C) kit_sh(kit_cpu, 0x8000108C, T0, A2, 0);
MB_KIT_AT(0x80001090) kit_ori(kit_cpu, T0, 0, 0x00D2);
MB_KIT_AT(0x80001094) kit_sh(kit_cpu, 0x80001094, T0, A2, 0);
MB_KIT_AT(0x80001098) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x8000109C) kit_sh(kit_cpu, 0x8000109C, T0, A2, 0);
MB_KIT_AT(0x800010A0) kit_sh(kit_cpu, 0x800010A0, 0, A2, 0);
MB_KIT_AT(0x800010A4) kit_ori(kit_cpu, T0, 0, 0x00F0);
MB_KIT_AT(0x800010A8) kit_sh(kit_cpu, 0x800010A8, T0, A2, 0);
MB_KIT_AT(0x800010AC) kit_ori(kit_cpu, T0, 0, 0x00F0);
MB_KIT_AT(0x800010B0) kit_sh(kit_cpu, 0x800010B0, T0, A2, 0);
MB_KIT_AT(0x800010B4) kit_ori(kit_cpu, T0, 0, 0x006E);
MB_KIT_AT(0x800010B8) kit_sh(kit_cpu, 0x800010B8, T0, A2, 0);
MB_KIT_AT(0x800010BC) kit_ori(kit_cpu, T0, 0, 0x00D2);
MB_KIT_AT(0x800010C0) kit_sh(kit_cpu, 0x800010C0, T0, A2, 0);
MB_KIT_AT(0x800010C4) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x800010C8) kit_sh(kit_cpu, 0x800010C8, T0, A2, 0);
MB_KIT_AT(0x800010CC) kit_sh(kit_cpu, 0x800010CC, 0, A2, 0);
MB_KIT_AT(0x800010D0) kit_ori(kit_cpu, T0, 0, 0x00F0);
MB_KIT_AT(0x800010D4) kit_sh(kit_cpu, 0x800010D4, T0, A2, 0);
MB_KIT_AT(0x800010D8) kit_sh(kit_cpu, 0x800010D8, 0, A2, 0);
MB_KIT_AT(0x800010DC) kit_ori(kit_cpu, T0, 0, 0x006E);
MB_KIT_AT(0x800010E0) kit_sh(kit_cpu, 0x800010E0, T0, A2, 0);
MB_KIT_AT(0x800010E4) kit_ori(kit_cpu, T0, 0, 0x0046);
MB_KIT_AT(0x800010E8) kit_sh(kit_cpu, 0x800010E8, T0, A2, 0);
MB_KIT_AT(0x800010EC) kit_ori(kit_cpu, T0, 0, 0x4000);
MB_KIT_AT(0x800010F0) kit_sh(kit_cpu, 0x800010F0, T0, A2, 0);
MB_KIT_AT(0x800010F4) kit_sh(kit_cpu, 0x800010F4, 0, A2, 0);
MB_KIT_AT(0x800010F8) kit_ori(kit_cpu, T0, 0, 0xE000);  // end of list: raises Mervi
MB_KIT_AT(0x800010FC) kit_sh(kit_cpu, 0x800010FC, T0, A3, 0);
MB_KIT_AT(0x80001100) kit_ori(kit_cpu, T0, 0, 0xC000);  // acknowledged
MB_KIT_AT(0x80001104) kit_sh(kit_cpu, 0x80001104, T0, A3, 0);
MB_KIT_AT(0x80001108) kit_lui(kit_cpu, T2, 0xA6A1);
// The offset is signed, so 0x803F cannot be reached from 0xA6A00000. The base is one step higher
// and 0x7FC1 is taken off. A zero here means the set-up has not run; it writes 5 to this byte,
// which keeps later frames from calling it again.
MB_KIT_AT(0x8000110C) kit_lbu(kit_cpu, 0x8000110C, T0, T2, -0x7FC1);  // Gorin layer enables (0x6A0803F)
MB_KIT_AT_BRANCH(0x80001110) if (mb_gpr(kit_cpu, T0) != 0) MB_KIT_GOTO(0x80001110, 0x80001120)
MB_KIT_AT_BRANCH(0x80001118) MB_KIT_JAL(0x80001118, tm_fn_display_setup, 0x80001400)  // all off: power-on
// The frame's link work. Before the chip shows a status bit (unarmed it never does) both
// bits stay masked; once it does, the handler goes on in TM_LINK_HANDLER and the receive
// line is unmasked. From frame 300 the game's link state (0x2F3502) is 4. Then a frame of
// two words goes out: the frame count's low byte and 'M'. Alone and before frame 300 the
// path is 26 instructions with a slice-end test every four, as the count loop's turns it
// takes the place of, so the frame keeps its length and its slice ends.
MB_KIT_AT(0x80001120) kit_lui(kit_cpu, T2, 0xA640);  // Lunet registers
MB_KIT_AT(0x80001124) kit_lhu(kit_cpu, 0x80001124, T3, T2, 0x0000);  // status
// Negative up to frame 299. The sign is tested further down, after the interrupt mask has been
// written, so T6 must stay untouched until then.
MB_KIT_AT(0x80001128) kit_addiu(kit_cpu, T6, S1, -300);
MB_KIT_AT_BRANCH(0x8000112C) kit_lui(kit_cpu, T7, 0x802F); if (mb_gpr(kit_cpu, T3) == 0) MB_KIT_GOTO(0x8000112C, 0x80001148)
MB_KIT_AT(0x80001134) kit_lui(kit_cpu, T4, 0x8000);
// T5 becomes 0x80001600, the address of tm_fn_link_handler.
MB_KIT_AT(0x80001138) kit_ori(kit_cpu, T5, T4, 0x1600);
// The hook must be stored before the mask below lets receive interrupts through. Without it
// tm_fn_handler would do its own acknowledges and leave the link's reception pending.
MB_KIT_AT(0x8000113C) kit_sw(kit_cpu, 0x8000113C, T5, T4, 0x0FF0);  // TM_HANDLER_JUMP
MB_KIT_AT_BRANCH(0x80001140) kit_ori(kit_cpu, T5, 0, 4); MB_KIT_GOTO(0x80001140, 0x8000114C)  // transmit end masked
MB_KIT_AT(0x80001148) kit_ori(kit_cpu, T5, 0, 6);  // both masked
// Bit 2 of the mask holds back the transmit end and bit 1 the reception, so 4 lets receptions
// through and 6 blocks both.
MB_KIT_AT(0x8000114C) kit_sh(kit_cpu, 0x8000114C, T5, T2, 0x0002);
// The load of T4 sits in the delay slot and so takes effect on both paths, which both need the
// link RAM base. A slot instruction is written before the test, so it must not change a register
// that the test reads, here T6.
MB_KIT_AT_BRANCH(0x80001150) kit_lui(kit_cpu, T4, 0xA620); if ((int32_t)mb_gpr(kit_cpu, T6) < 0) MB_KIT_GOTO(0x80001150, 0x80001168)
MB_KIT_AT(0x80001158) kit_ori(kit_cpu, T5, 0, 4);
MB_KIT_AT(0x8000115C) kit_sb(kit_cpu, 0x8000115C, T5, T7, 0x3502);  // link state 4
// The target is the address right after this jump and its slot, so it changes nothing in the data.
// It is there for the slice-end test and the instruction count described above.
MB_KIT_AT_BRANCH(0x80001160) MB_KIT_GOTO(0x80001160, 0x80001168)
MB_KIT_AT(0x80001168) kit_andi(kit_cpu, T5, S1, 0x00FF);
// The count is cut to eight bits, which keeps bit 8 clear in this word: frame 261 sends 5. Bit 8
// is set in the next word, 0x014D, where 0x4D is the letter and the 0x100 marks the end.
MB_KIT_AT(0x8000116C) kit_sh(kit_cpu, 0x8000116C, T5, T4, 0x0000);  // link RAM word 0
MB_KIT_AT_BRANCH(0x80001170) kit_ori(kit_cpu, T5, 0, 0x014D); MB_KIT_GOTO(0x80001170, 0x80001178)  // 'M', the last word
MB_KIT_AT(0x80001178) kit_sh(kit_cpu, 0x80001178, T5, T4, 0x0002);
MB_KIT_AT(0x8000117C) kit_sh(kit_cpu, 0x8000117C, 0, T2, 0x000E);  // from word 0
MB_KIT_AT_BRANCH(0x80001180) kit_ori(kit_cpu, T5, 0, 2); MB_KIT_GOTO(0x80001180, 0x80001188)
MB_KIT_AT(0x80001188) kit_sh(kit_cpu, 0x80001188, T5, T2, 0x000A);  // two words
// The transmit comes last: the two words, the start position and the length must already be set
// when it is written.
MB_KIT_AT(0x8000118C) kit_sh(kit_cpu, 0x8000118C, T5, T2, 0x0006);  // transmit
MB_KIT_AT_BRANCH(0x80001190) MB_KIT_GOTO(0x80001190, 0x80001198)
MB_KIT_AT(0x80001198) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x8000119C) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT_BRANCH(0x800011A0) MB_KIT_GOTO(0x800011A0, 0x800011A8)
MB_KIT_AT(0x800011A8) kit_addu(kit_cpu, T0, T0, 0);
MB_KIT_AT(0x800011AC) kit_ori(kit_cpu, T1, 0, 63);  // the loop's phase: the frame as long as before
// The call overwrites RA, as the calls before it did, so the return to the main loop goes through
// S4, saved at the start of the display list.
MB_KIT_AT_BRANCH(0x800011B0) MB_KIT_JAL(0x800011B0, tm_fn_count_loop, 0x80000700)
MB_KIT_AT_BRANCH(0x800011B8) MB_KIT_JR(0x800011B8, S4)
MB_KIT_FN_END(0x800011C0)

// Once, from the first frame after power-on: the Gorin layer enables (3D and text) and
// background, and all 32768 pens of the three palette planes (plane p, pen j: the odd
// byte at 0x6A10000 + 0x10000 p + 2 j), each plane a ramp of its own step.
MB_KIT_FN(tm_fn_display_setup, 0x80001400, 0x80001464)
MB_KIT_AT(0x80001400) kit_lui(kit_cpu, T2, 0xA6A1);  // palette plane 0
MB_KIT_AT(0x80001404) kit_ori(kit_cpu, T0, 0, 5);
// The value 5 has two jobs: it switches two layers on, and being nonzero it tells the next frames
// that the set-up is done.
MB_KIT_AT(0x80001408) kit_sb(kit_cpu, 0x80001408, T0, T2, -0x7FC1);  // 3D and text layers on
MB_KIT_AT(0x8000140C) kit_ori(kit_cpu, T0, 0, 0x20);
MB_KIT_AT(0x80001410) kit_sb(kit_cpu, 0x80001410, T0, T2, -0x7FEF);  // background red
MB_KIT_AT(0x80001414) kit_ori(kit_cpu, T0, 0, 0x30);
MB_KIT_AT(0x80001418) kit_sb(kit_cpu, 0x80001418, T0, T2, -0x7FED);  // green
MB_KIT_AT(0x8000141C) kit_ori(kit_cpu, T0, 0, 0x40);
MB_KIT_AT(0x80001420) kit_sb(kit_cpu, 0x80001420, T0, T2, -0x7FEB);  // blue
MB_KIT_AT(0x80001424) kit_lui(kit_cpu, T3, 0xA6A2);  // plane 1
MB_KIT_AT(0x80001428) kit_lui(kit_cpu, T4, 0xA6A3);  // plane 2
// Start values of the three ramps. A store takes the low byte, so the ramps wrap at 256: plane 0
// goes 17, 70, 123, 176, 229 and then 282 - 256 = 26.
MB_KIT_AT(0x8000142C) kit_ori(kit_cpu, T5, 0, 17);
MB_KIT_AT(0x80001430) kit_ori(kit_cpu, T6, 0, 40);
MB_KIT_AT(0x80001434) kit_ori(kit_cpu, T7, 0, 200);
// The end mark needs a register of its own. T3 starts at the same address but moves on with the
// loop.
MB_KIT_AT(0x80001438) kit_lui(kit_cpu, T8, 0xA6A2);  // the end of plane 0
MB_KIT_AT(0x8000143C) kit_sb(kit_cpu, 0x8000143C, T5, T2, 1);
MB_KIT_AT(0x80001440) kit_sb(kit_cpu, 0x80001440, T6, T3, 1);
MB_KIT_AT(0x80001444) kit_sb(kit_cpu, 0x80001444, T7, T4, 1);
// The three steps are odd, so each plane goes through all 256 values before it repeats.
MB_KIT_AT(0x80001448) kit_addiu(kit_cpu, T5, T5, 53);
MB_KIT_AT(0x8000144C) kit_addiu(kit_cpu, T6, T6, 97);
MB_KIT_AT(0x80001450) kit_addiu(kit_cpu, T7, T7, 29);
MB_KIT_AT(0x80001454) kit_addiu(kit_cpu, T2, T2, 2);
MB_KIT_AT(0x80001458) kit_addiu(kit_cpu, T3, T3, 2);
// The pointers move two bytes a turn over 0x10000 bytes, which gives the 32768 turns. The test is
// for equality with the end, so the step must divide that range exactly.
MB_KIT_AT_BRANCH(0x8000145C) kit_addiu(kit_cpu, T4, T4, 2); if (mb_gpr(kit_cpu, T2) != mb_gpr(kit_cpu, T8)) MB_KIT_GOTO(0x8000145C, 0x8000143C)
MB_KIT_AT_BRANCH(0x80001464) MB_KIT_JR(0x80001464, RA)
MB_KIT_FN_END(0x8000146C)

// Where the interrupt handler goes on once the link is up: a received frame waiting in
// the ring (status bit 1) is copied, the low bytes of its two words, to 0x2F3500 and
// acknowledged; then on with the handler's own acknowledges. t0 and t1 are kept in RAM.
MB_KIT_FN(tm_fn_link_handler, 0x80001600, 0x80001678)
MB_KIT_AT(0x80001600) kit_lui(kit_cpu, K0, 0x8000);
// The handler can interrupt code that is using T0 and T1, so both are saved before use. The fixed
// places in RAM hold one set, which is enough because interrupts stay off until the ERET.
MB_KIT_AT(0x80001604) kit_sw(kit_cpu, 0x80001604, T0, K0, 0x0FE0);
MB_KIT_AT(0x80001608) kit_sw(kit_cpu, 0x80001608, T1, K0, 0x0FE4);
MB_KIT_AT(0x8000160C) kit_lui(kit_cpu, K0, 0xA640);
MB_KIT_AT(0x80001610) kit_lhu(kit_cpu, 0x80001610, T0, K0, 0x0000);
MB_KIT_AT(0x80001614) kit_andi(kit_cpu, T0, T0, 0x0002);
// With no reception waiting the interrupt came from another source, so the copy is skipped. The
// branch goes to the restore and not past it, since T0 has already been changed.
MB_KIT_AT_BRANCH(0x80001618) if (mb_gpr(kit_cpu, T0) == 0) MB_KIT_GOTO(0x80001618, 0x80001668)
MB_KIT_AT(0x80001620) kit_lhu(kit_cpu, 0x80001620, T0, K0, 0x000C);  // the last word written
MB_KIT_AT(0x80001624) kit_andi(kit_cpu, T0, T0, 0x0FFF);
// The ring has 4096 words, so the pointer is cut to 12 bits and doubled into a byte offset. With
// pointer 5 the offset is 10, and the low byte is read at 0x6200000 + 10 + 0x2001 = 0x620200B, the
// odd byte of the halfword.
MB_KIT_AT(0x80001628) kit_addu(kit_cpu, T0, T0, T0);
MB_KIT_AT(0x8000162C) kit_lui(kit_cpu, T1, 0xA620);
MB_KIT_AT(0x80001630) kit_addu(kit_cpu, T1, T1, T0);
MB_KIT_AT(0x80001634) kit_lbu(kit_cpu, 0x80001634, T0, T1, 0x2001);  // the ring from 0x6202000
MB_KIT_AT(0x80001638) kit_lui(kit_cpu, T1, 0x802F);
MB_KIT_AT(0x8000163C) kit_sb(kit_cpu, 0x8000163C, T0, T1, 0x3501);
// The pointer is read again because T0 was reused for the data byte.
MB_KIT_AT(0x80001640) kit_lhu(kit_cpu, 0x80001640, T0, K0, 0x000C);
MB_KIT_AT(0x80001644) kit_addiu(kit_cpu, T0, T0, -1);  // the word before it
// The mask after the subtraction makes the ring wrap: with pointer 0 the word before is 0xFFF, the
// last in the ring.
MB_KIT_AT(0x80001648) kit_andi(kit_cpu, T0, T0, 0x0FFF);
MB_KIT_AT(0x8000164C) kit_addu(kit_cpu, T0, T0, T0);
MB_KIT_AT(0x80001650) kit_lui(kit_cpu, T1, 0xA620);
MB_KIT_AT(0x80001654) kit_addu(kit_cpu, T1, T1, T0);
MB_KIT_AT(0x80001658) kit_lbu(kit_cpu, 0x80001658, T0, T1, 0x2001);
MB_KIT_AT(0x8000165C) kit_lui(kit_cpu, T1, 0x802F);
MB_KIT_AT(0x80001660) kit_sb(kit_cpu, 0x80001660, T0, T1, 0x3500);
// The reception is cleared after both bytes have been copied out of the ring. The path for no
// reception does not come through here.
MB_KIT_AT(0x80001664) kit_sh(kit_cpu, 0x80001664, 0, K0, 0x0000);  // acknowledged
MB_KIT_AT(0x80001668) kit_lui(kit_cpu, K0, 0x8000);
MB_KIT_AT(0x8000166C) kit_lw(kit_cpu, 0x8000166C, T0, K0, 0x0FE0);
MB_KIT_AT(0x80001670) kit_lw(kit_cpu, 0x80001670, T1, K0, 0x0FE4);
// K0 was the base for the two loads above, so it can take the return address only now. 0x80000194
// is the first acknowledge in tm_fn_handler, after its test of the hook.
MB_KIT_AT(0x80001674) kit_ori(kit_cpu, K0, K0, 0x0194);
MB_KIT_AT_BRANCH(0x80001678) MB_KIT_JR(0x80001678, K0)
MB_KIT_FN_END(0x80001680)

// Text tile 0 (that of every map entry left at 0) all pen 15: transparent, so the text
// layer leaves the 3D picture visible outside the few cells the frame routine writes.
MB_KIT_FN(tm_fn_text, 0x80000D00, 0x80000D1C)
MB_KIT_AT(0x80000D00) kit_lui(kit_cpu, T2, 0xA680);
// All bits set gives pen 15 in each four-bit place, eight pens a word.
MB_KIT_AT(0x80000D04) kit_addiu(kit_cpu, T1, 0, -1);
// The end is 0x80 bytes on, one tile of 32 words. The frame routine's tile 1 begins exactly there
// and is not touched.
MB_KIT_AT(0x80000D08) kit_ori(kit_cpu, T3, T2, 0x0080);
MB_KIT_AT(0x80000D0C) kit_sw(kit_cpu, 0x80000D0C, T1, T2, 0);
MB_KIT_AT(0x80000D10) kit_addiu(kit_cpu, T2, T2, 4);
MB_KIT_AT_BRANCH(0x80000D14) if (mb_gpr(kit_cpu, T2) != mb_gpr(kit_cpu, T3)) MB_KIT_GOTO(0x80000D14, 0x80000D0C)
MB_KIT_AT_BRANCH(0x80000D1C) MB_KIT_GOTO(0x80000D1C, 0x80001800)  // on to the caption, which returns
MB_KIT_FN_END(0x80000D24)

// The caption (TM_CAPTION_*): its tile's pattern, then its row of map cells. Past
// TM_CAPTION_FRAMES the pattern's first word is the frame count: a block that changes
// every frame.
MB_KIT_FN(tm_fn_caption, 0x80001800, 0x80001854)
MB_KIT_AT(0x80001800) kit_lui(kit_cpu, T2, 0xA680);
// The tile's offset is joined on with OR and must fit in 16 bits, so the tile number has to be
// below 512. A tile takes 128 bytes.
MB_KIT_AT(0x80001804) kit_ori(kit_cpu, T2, T2, TM_CAPTION_TILE * 128);
MB_KIT_AT(0x80001808) kit_lui(kit_cpu, T1, TM_CAPTION_PATTERN >> 16);
MB_KIT_AT(0x8000180C) kit_ori(kit_cpu, T1, T1, TM_CAPTION_PATTERN & 0xFFFF);
MB_KIT_AT(0x80001810) kit_addiu(kit_cpu, T3, T2, 128);
MB_KIT_AT(0x80001814) kit_sw(kit_cpu, 0x80001814, T1, T2, 0);
MB_KIT_AT(0x80001818) kit_addiu(kit_cpu, T2, T2, 4);
MB_KIT_AT_BRANCH(0x8000181C) if (mb_gpr(kit_cpu, T2) != mb_gpr(kit_cpu, T3)) MB_KIT_GOTO(0x8000181C, 0x80001814)
MB_KIT_AT(0x80001824) kit_slti(kit_cpu, T4, S1, TM_CAPTION_FRAMES + 1);
// Up to and including frame TM_CAPTION_FRAMES the pattern is left whole. After that the frame
// count replaces its first word; T2 stands just past the tile by then, so that word is at -128.
MB_KIT_AT_BRANCH(0x80001828) if (mb_gpr(kit_cpu, T4) != 0) MB_KIT_GOTO(0x80001828, 0x80001834)
MB_KIT_AT(0x80001830) kit_sw(kit_cpu, 0x80001830, S1, T2, -128);  // the frame count in the first word
MB_KIT_AT(0x80001834) kit_lui(kit_cpu, T2, 0xA681);
// The map starts at 0x681E000 with 64 cells of two bytes to a row. Row 2, column 3 would be (2 *
// 64 + 3) * 2 = 0x106 bytes in, which gives 0xE106.
MB_KIT_AT(0x80001838) kit_ori(kit_cpu, T2, T2, 0xE000 + (TM_CAPTION_ROW * 64 + TM_CAPTION_COL) * 2);
MB_KIT_AT(0x8000183C) kit_ori(kit_cpu, T1, 0, TM_CAPTION_TILE);
// The loop below stores before it tests and stops on equality, so TM_CAPTION_CELLS must be at
// least 1.
MB_KIT_AT(0x80001840) kit_addiu(kit_cpu, T3, T2, TM_CAPTION_CELLS * 2);
MB_KIT_AT(0x80001844) kit_sh(kit_cpu, 0x80001844, T1, T2, 0);
MB_KIT_AT(0x80001848) kit_addiu(kit_cpu, T2, T2, 2);
MB_KIT_AT_BRANCH(0x8000184C) if (mb_gpr(kit_cpu, T2) != mb_gpr(kit_cpu, T3)) MB_KIT_GOTO(0x8000184C, 0x80001844)
MB_KIT_AT_BRANCH(0x80001854) MB_KIT_JR(0x80001854, RA)
MB_KIT_FN_END(0x8000185C)


// a0 words a1, a1 + 1, ... stored to the port at a2 (a0 > 0).
MB_KIT_FN(tm_fn_feed, 0x80000C00, 0x80000C14)
MB_KIT_AT(0x80000C00) kit_sh(kit_cpu, 0x80000C00, A1, A2, 0);
// The value goes up and the address in A2 does not, since the target is a port. On return A1 is
// one past the last word sent and A0 is 0.
MB_KIT_AT(0x80000C04) kit_addiu(kit_cpu, A1, A1, 1);
MB_KIT_AT(0x80000C08) kit_addiu(kit_cpu, A0, A0, -1);
// The test follows the store, hence the rule that A0 is above 0: a zero would wrap and send words
// for 2 to the power 32 turns.
MB_KIT_AT_BRANCH(0x80000C0C) if (mb_gpr(kit_cpu, A0) != 0) MB_KIT_GOTO(0x80000C0C, 0x80000C00)
MB_KIT_AT_BRANCH(0x80000C14) MB_KIT_JR(0x80000C14, RA)
MB_KIT_FN_END(0x80000C1C)

const MbDispatchTable* tm_translation() {
    // The tables are static, so the pointer returned below stays valid for the rest of the run.
    static MbKitTables tables;
    // The build runs once, on the first call, and later calls reuse its result, a failure
    // included. Each row gives a routine, its first address and the addresses of its steps. These
    // lists repeat the MB_KIT_AT labels by hand, so a step added to or removed from a routine must
    // be changed here too. Delay slots have no entry.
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
                       0x8000088C, 0x80000890, 0x80000894, 0x80000898, 0x8000089C, 0x800008A0}},
                     {tm_fn_dlist, 0x80000900, {0x80000900, 0x80000904, 0x80000908, 0x80000910, 0x80000914, 0x80000918, 0x8000091C, 0x80000920, 0x80000924, 0x80000928, 0x8000092C, 0x80000930, 0x80000934, 0x80000938, 0x8000093C, 0x80000940, 0x80000944, 0x80000948, 0x8000094C, 0x80000950, 0x80000954, 0x80000958, 0x8000095C, 0x80000960, 0x80000964, 0x80000968, 0x8000096C, 0x80000970, 0x80000974, 0x80000978, 0x8000097C, 0x80000980, 0x80000984, 0x80000988, 0x8000098C, 0x80000990, 0x80000994, 0x80000998, 0x8000099C, 0x800009A0, 0x800009A4, 0x800009A8, 0x800009AC, 0x800009B0, 0x800009B4, 0x800009B8, 0x800009BC, 0x800009C0, 0x800009C4, 0x800009C8, 0x800009CC, 0x800009D0, 0x800009D4, 0x800009D8, 0x800009DC, 0x800009E0, 0x800009E4, 0x800009E8, 0x800009EC, 0x800009F0, 0x800009F4, 0x800009F8, 0x800009FC, 0x80000A00, 0x80000A04, 0x80000A08, 0x80000A0C, 0x80000A10, 0x80000A14, 0x80000A18, 0x80000A1C, 0x80000A20, 0x80000A24, 0x80000A28, 0x80000A2C, 0x80000A30, 0x80000A34, 0x80000A38, 0x80000A3C, 0x80000A40, 0x80000A44, 0x80000A48, 0x80000A4C, 0x80000A50, 0x80000A54, 0x80000A58, 0x80000A5C, 0x80000A60, 0x80000A64, 0x80000A68, 0x80000A6C, 0x80000A70, 0x80000A74, 0x80000A78, 0x80000A7C, 0x80000A80, 0x80000A84, 0x80000A88, 0x80000A8C, 0x80000A90, 0x80000A94, 0x80000A98, 0x80000A9C, 0x80000AA0, 0x80000AA4, 0x80000AA8, 0x80000AAC, 0x80000AB0, 0x80000AB4, 0x80000AB8, 0x80000ABC, 0x80000AC0, 0x80000AC4, 0x80000AC8, 0x80000ACC, 0x80000AD0, 0x80000AD4, 0x80000AD8, 0x80000ADC, 0x80000AE0, 0x80000AE4, 0x80000AE8, 0x80000AEC, 0x80000AF0, 0x80000AF4, 0x80000AF8, 0x80000AFC, 0x80000B00, 0x80000B04, 0x80000B08, 0x80000B0C, 0x80000B10, 0x80000B14, 0x80000B18, 0x80000B1C, 0x80000B20, 0x80000B24, 0x80000B28, 0x80000B2C, 0x80000B30, 0x80000B34, 0x80000B38, 0x80000B40, 0x80000B44, 0x80000B48, 0x80000B4C, 0x80000B50, 0x80000B54, 0x80000B58, 0x80000B5C, 0x80000B60, 0x80000B64, 0x80000B68, 0x80000B6C, 0x80000B70, 0x80000B74, 0x80000B78, 0x80000B7C, 0x80000B80, 0x80000B84, 0x80000B88, 0x80000B8C, 0x80000B90, 0x80000B94, 0x80000B98, 0x80000B9C, 0x80000BA4, 0x80000BA8, 0x80000BAC, 0x80000BB0, 0x80000BB4, 0x80000BB8, 0x80000BBC, 0x80000BC4, 0x80000BC8, 0x80000BCC, 0x80000BD0, 0x80000BD4, 0x80000BD8, 0x80000BDC, 0x80000BE4, 0x80000BE8, 0x80000BEC}},
                     {tm_fn_link_handler, 0x80001600,
                      {0x80001600, 0x80001604, 0x80001608, 0x8000160C, 0x80001610, 0x80001614, 0x80001618,
                       0x80001620, 0x80001624, 0x80001628, 0x8000162C, 0x80001630, 0x80001634, 0x80001638,
                       0x8000163C, 0x80001640, 0x80001644, 0x80001648, 0x8000164C, 0x80001650, 0x80001654,
                       0x80001658, 0x8000165C, 0x80001660, 0x80001664, 0x80001668, 0x8000166C, 0x80001670,
                       0x80001674, 0x80001678}},
                     {tm_fn_dlist_tail, 0x80001000, {0x80001000, 0x80001004, 0x80001008, 0x8000100C, 0x80001010, 0x80001014, 0x80001018, 0x8000101C, 0x80001020, 0x80001024, 0x80001028, 0x8000102C, 0x80001030, 0x80001034, 0x80001038, 0x8000103C, 0x80001040, 0x80001044, 0x80001048, 0x8000104C, 0x80001050, 0x80001054, 0x80001058, 0x8000105C, 0x80001060, 0x80001064, 0x80001068, 0x8000106C, 0x80001070, 0x80001074, 0x80001078, 0x8000107C, 0x80001080, 0x80001084, 0x80001088, 0x8000108C, 0x80001090, 0x80001094, 0x80001098, 0x8000109C, 0x800010A0, 0x800010A4, 0x800010A8, 0x800010AC, 0x800010B0, 0x800010B4, 0x800010B8, 0x800010BC, 0x800010C0, 0x800010C4, 0x800010C8, 0x800010CC, 0x800010D0, 0x800010D4, 0x800010D8, 0x800010DC, 0x800010E0, 0x800010E4, 0x800010E8, 0x800010EC, 0x800010F0, 0x800010F4, 0x800010F8, 0x800010FC, 0x80001100, 0x80001104, 0x80001108, 0x8000110C, 0x80001110, 0x80001118, 0x80001120, 0x80001124, 0x80001128, 0x8000112C, 0x80001134, 0x80001138, 0x8000113C, 0x80001140, 0x80001148, 0x8000114C, 0x80001150, 0x80001158, 0x8000115C, 0x80001160, 0x80001168, 0x8000116C, 0x80001170, 0x80001178, 0x8000117C, 0x80001180, 0x80001188, 0x8000118C, 0x80001190, 0x80001198, 0x8000119C, 0x800011A0, 0x800011A8, 0x800011AC, 0x800011B0, 0x800011B8}},
                     {tm_fn_text, 0x80000D00, {0x80000D00, 0x80000D04, 0x80000D08, 0x80000D0C, 0x80000D10, 0x80000D14, 0x80000D1C}},
                     {tm_fn_caption, 0x80001800,
                      {0x80001800, 0x80001804, 0x80001808, 0x8000180C, 0x80001810, 0x80001814, 0x80001818,
                       0x8000181C, 0x80001824, 0x80001828, 0x80001830, 0x80001834, 0x80001838, 0x8000183C,
                       0x80001840, 0x80001844, 0x80001848, 0x8000184C, 0x80001854}},
                     {tm_fn_feed, 0x80000C00, {0x80000C00, 0x80000C04, 0x80000C08, 0x80000C0C, 0x80000C14}},
                     {tm_fn_display_setup, 0x80001400,
                      {0x80001400, 0x80001404, 0x80001408, 0x8000140C, 0x80001410, 0x80001414, 0x80001418, 0x8000141C, 0x80001420, 0x80001424, 0x80001428, 0x8000142C, 0x80001430, 0x80001434, 0x80001438, 0x8000143C, 0x80001440, 0x80001444, 0x80001448, 0x8000144C, 0x80001450, 0x80001454, 0x80001458, 0x8000145C, 0x80001464}},
                 });
    // A failed build gives a null pointer, on this call and on every later one, so the caller has
    // to be ready for null.
    return built ? &tables.table : nullptr;
}
