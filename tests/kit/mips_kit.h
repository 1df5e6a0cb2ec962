// Kit for writing R4650 guest routines by hand in exactly the form of translated code
// (boards/mips/mb_contract.h), and for building their sorted dispatch tables. Macros and
// inline functions only; nothing decodes MIPS opcodes at run time.
//
// A routine is one native function covering guest addresses lo..hi. Its body is a
// switch on the guest address with one case per instruction, falling through in guest
// order. A branch or jump is one case for itself and its delay slot (cost 2): write the
// delay slot's statement first, then the flow macro.
//
//   MB_KIT_FN(mb_fn_80000000, 0x80000000, 0x80000008)
//   MB_KIT_AT(0x80000000) kit_addiu(kit_cpu, 8, 0, 5);              // addiu t0,zero,5
//   MB_KIT_AT_BRANCH(0x80000004) MB_KIT_JAL(0x80000004, mb_fn_80000100, 0x80000100)
//   MB_KIT_AT(0x8000000C) MB_KIT_GOTO(0x8000000C, 0x80000000)       // b (loop)
//   MB_KIT_FN_END(0x80000014)
//
// Inside a routine the running instance is `kit_cpu` and the current guest address is
// `pc`. Flow macros expand to brace blocks that use `continue` and `return`: write them
// as statements of their own. MB_KIT_MASK is the game's address mask (define it before
// including this header; 0x0FFFFFFF by default).
//
//   MB_KIT_AT(a)            case a, cost 1. MB_KIT_AT_BRANCH: cost 2; MB_KIT_AT_DIV: 36.
//   MB_KIT_GOTO(P, t)       taken branch or J from P: PC = delay slot, budget test, on at t
//                           (inside the routine, else mb_dispatch(t, P)).
//   MB_KIT_JAL(P, fn, t)    ra = P + 8, shadow push, budget test, fn(t), check return,
//                           on at the last return target.
//   MB_KIT_JALR(P, reg)     the same through mb_dispatch_nohook.
//   MB_KIT_JR(P, reg)       a matched return ends the function; else a jump.
//   MB_KIT_ERET(P)          returns mb_eret() at once.
//   MB_KIT_MTC0(P, rt, rd)  the slot copied, then mb_cp0_written.
//   MB_KIT_FALL(fn, t)      falling into the next routine: a direct call.
#pragma once
#include <cstdint>

#include "boards/mips/mb_contract.h"
#include "tests/kit/kit_tables.h"

// Instructions fall through to the next one in guest order: that is the point.
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"

#ifndef MB_KIT_MASK
#define MB_KIT_MASK 0x0FFFFFFFu
#endif

#define MB_KIT_DECL(name) KIT_ROUTINE_DECL(name)

#define MB_KIT_FN(name, lo, hi)                                  \
    KIT_ROUTINE_HEAD(name, lo, hi)                               \
        MbCpu* const kit_cpu = mb_cur;                           \
        if (pc == kit_lo && kit_cpu->entry_hook_on) {            \
            int kit_h_ = mb_hook_entry(pc);                      \
            if (kit_h_) return kit_h_;                           \
        }                                                        \
        for (;;) {                                               \
            switch (pc) {

// After the last instruction: on into whatever follows, through the dispatcher.
#define MB_KIT_FN_END(after)                         \
    return mb_dispatch((after), kit_hi);             \
    default:                                         \
        return mb_dispatch(pc, pc);                  \
        }                                            \
        }                                            \
        }

#define MB_KIT_AT(addr) \
    case (addr):        \
        kit_cpu->budget -= 1;
#define MB_KIT_AT_BRANCH(addr) \
    case (addr):               \
        kit_cpu->budget -= MB_COST_BRANCH;
#define MB_KIT_AT_DIV(addr) \
    case (addr):            \
        kit_cpu->budget -= MB_COST_DIV;

#define MB_KIT_BUDGET_TEST(P, t)                                    \
    do {                                                            \
        if (kit_cpu->branch_trace_on) mb_hook_branch((P), (t));     \
        if (kit_cpu->budget <= 0) mb_slice_end();                   \
    } while (0)

// On at t: inside this routine by its own switch, else by dispatch from P.
#define MB_KIT_CONTINUE_AT(t, P)                       \
    {                                                  \
        uint32_t kit_t_ = (t);                         \
        if (kit_t_ >= kit_lo && kit_t_ <= kit_hi) {    \
            pc = kit_t_;                               \
            continue;                                  \
        }                                              \
        return mb_dispatch(kit_t_, (P));               \
    }

#define MB_KIT_GOTO(P, t)                      \
    {                                          \
        kit_cpu->pc = (P) + 4;                 \
        MB_KIT_BUDGET_TEST((P), (t));          \
        MB_KIT_CONTINUE_AT((t), (P));          \
    }

#define MB_KIT_CALL_THEN(P, call)                                  \
    {                                                              \
        kit_cpu->pc = (P) + 4;                                     \
        mb_set_reg64(kit_cpu, 8 * MB_RA, (uint64_t)((P) + 8));   \
        int kit_f_ = mb_shadow_push((P) + 8);                      \
        MB_KIT_BUDGET_TEST((P), 0);                                \
        (void)(call);                                              \
        int kit_r_ = mb_shadow_check_return(kit_f_);               \
        if (kit_r_) return kit_r_;                                 \
        MB_KIT_CONTINUE_AT(kit_cpu->shadow.last_return, (P));      \
    }

#define MB_KIT_JAL(P, fn, t) MB_KIT_CALL_THEN(P, fn(t))

#define MB_KIT_JALR(P, reg)                                          \
    {                                                                \
        uint32_t kit_jt_ = mb_gpr(kit_cpu, (reg));                   \
        MB_KIT_CALL_THEN(P, mb_dispatch_nohook(kit_jt_, (P)));       \
    }

#define MB_KIT_JR(P, reg)                                   \
    {                                                       \
        uint32_t kit_v_ = mb_gpr(kit_cpu, (reg));           \
        kit_cpu->pc = (P) + 4;                              \
        mb_hook_jr_isa_bit((P), kit_v_ & 1u);               \
        uint32_t kit_jt_ = kit_v_ & ~1u;                    \
        if (mb_shadow_return(kit_jt_)) return 1;            \
        MB_KIT_BUDGET_TEST((P), kit_jt_);                   \
        MB_KIT_CONTINUE_AT(kit_jt_, (P));                   \
    }

#define MB_KIT_ERET(P)                                                          \
    {                                                                           \
        kit_cpu->pc = (P);                                                      \
        mb_hook_jr_isa_bit((P), mb_cp0(kit_cpu, MB_CP0_EPC) & 1u);              \
        return mb_eret();                                                       \
    }

#define MB_KIT_MTC0(P, rt, rd)                                                            \
    do {                                                                                  \
        kit_cpu->pc = (P);                                                                \
        mb_set_reg64(kit_cpu, MB_CP0 + 8 * (rd), mb_reg64(kit_cpu, 8 * (rt)));              \
        mb_cp0_written((P), MB_CP0 + 8 * (rd));                                           \
    } while (0)

#define MB_KIT_FALL(fn, t)                                           \
    {                                                                \
        if (kit_cpu->jump_hook_on) {                                 \
            int kit_h_ = mb_hook_block((t), kit_hi);                 \
            if (kit_h_) return kit_h_;                               \
        }                                                            \
        return fn(t);                                                \
    }

// ---- A few register instructions (writes to zero are dropped) ----
inline void kit_set(MbCpu* c, int rd, uint32_t v) {
    if (rd) mb_set_gpr(c, rd, v);
}
inline void kit_addiu(MbCpu* c, int rt, int rs, int16_t imm) { kit_set(c, rt, mb_gpr(c, rs) + (uint32_t)(int32_t)imm); }
inline void kit_addu(MbCpu* c, int rd, int rs, int rt) { kit_set(c, rd, mb_gpr(c, rs) + mb_gpr(c, rt)); }
inline void kit_subu(MbCpu* c, int rd, int rs, int rt) { kit_set(c, rd, mb_gpr(c, rs) - mb_gpr(c, rt)); }
inline void kit_lui(MbCpu* c, int rt, uint16_t imm) { kit_set(c, rt, (uint32_t)imm << 16); }
inline void kit_ori(MbCpu* c, int rt, int rs, uint16_t imm) { kit_set(c, rt, mb_gpr(c, rs) | imm); }
inline void kit_li32(MbCpu* c, int rt, uint32_t v) {  // lui + ori
    kit_lui(c, rt, (uint16_t)(v >> 16));
    kit_ori(c, rt, rt, (uint16_t)v);
}
inline void kit_andi(MbCpu* c, int rt, int rs, uint16_t imm) { kit_set(c, rt, mb_gpr(c, rs) & imm); }
inline void kit_slti(MbCpu* c, int rt, int rs, int16_t imm) { kit_set(c, rt, (int32_t)mb_gpr(c, rs) < imm ? 1u : 0u); }
inline void kit_mfc0(MbCpu* c, int rt, int rd) { kit_set(c, rt, mb_cp0(c, rd)); }
// Memory: PC is recorded first, since the bus may report it.
inline void kit_lw(MbCpu* c, uint32_t at, int rt, int base, int16_t off) {
    c->pc = at;
    kit_set(c, rt, mb_lw(MB_KIT_MASK, mb_gpr(c, base) + (uint32_t)(int32_t)off));
}
inline void kit_sw(MbCpu* c, uint32_t at, int rt, int base, int16_t off) {
    c->pc = at;
    mb_sw(MB_KIT_MASK, mb_gpr(c, base) + (uint32_t)(int32_t)off, mb_gpr(c, rt));
}
inline void kit_lhu(MbCpu* c, uint32_t at, int rt, int base, int16_t off) {
    c->pc = at;
    kit_set(c, rt, mb_lhu(MB_KIT_MASK, mb_gpr(c, base) + (uint32_t)(int32_t)off));
}
inline void kit_sh(MbCpu* c, uint32_t at, int rt, int base, int16_t off) {
    c->pc = at;
    mb_sh(MB_KIT_MASK, mb_gpr(c, base) + (uint32_t)(int32_t)off, mb_gpr(c, rt));
}
inline void kit_lbu(MbCpu* c, uint32_t at, int rt, int base, int16_t off) {
    c->pc = at;
    kit_set(c, rt, mb_lbu(MB_KIT_MASK, mb_gpr(c, base) + (uint32_t)(int32_t)off));
}
inline void kit_sb(MbCpu* c, uint32_t at, int rt, int base, int16_t off) {
    c->pc = at;
    mb_sb(MB_KIT_MASK, mb_gpr(c, base) + (uint32_t)(int32_t)off, mb_gpr(c, rt));
}
inline void kit_div(MbCpu* c, uint32_t at, int rs, int rt) {
    c->pc = at;
    mb_div(c, mb_gpr(c, rs), mb_gpr(c, rt));
}
inline void kit_teq(MbCpu* c, uint32_t at, int rs, int rt, uint32_t code) {
    c->pc = at;
    if (mb_gpr(c, rs) == mb_gpr(c, rt)) mb_trap_instruction(at, code);
}

// ---- Dispatch tables ----
using MbKitFnEntry = KitFnEntryT<MbFn>;
using MbKitTables = KitTablesT<MbFn, MbDispatchTable>;
