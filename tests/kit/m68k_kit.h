// Kit for writing 68K guest routines by hand in exactly the form of translated code, and
// for building their three sorted dispatch tables. Everything here is macros and inline
// functions that expand at compile time; nothing decodes 68K opcodes at run time.
//
// A routine is one native function covering guest addresses lo..hi (hi = its last
// instruction). Its body is a switch on the guest pc with one KIT_AT per instruction,
// falling through in guest order:
//
//   KIT_FN(m68k_fn_002000, 0x2000, 0x2006)
//   KIT_AT(0x2000) kit_moveq(kit_cpu, 0, 5);                    // MOVEQ #5,D0
//   KIT_AT(0x2002) KIT_CALL(0x2002, 0x2006, m68k_fn_003000, 0x3000)  // BSR 0x3000
//   KIT_AT(0x2006) KIT_RTS(0x2006)
//   KIT_FN_END(0x2008)
//
// Inside a routine the running instance is the local `kit_cpu` (m68k_cur at entry; an
// instance only runs its own native frames, so it never changes under them) and the pc
// is `pc`. Statement macros that change the flow (KIT_GOTO, KIT_CALL, KIT_RTS, ...)
// expand to brace blocks that use `continue` and `return`: write them as statements of
// their own and put them in braces after an if.
//
// What each macro emits:
//   KIT_FN / KIT_FN_END   entry hook at the entry pc, the multi-way branch, "fell off
//                         function end" after the last instruction, and the default case
//                         that hands any other address to the dispatcher (addr, addr).
//   KIT_AT(a)             case a, then the budget decrement.
//   KIT_BLOCK_END()       poll-side record, then the slice hook when the budget is spent.
//   KIT_GOTO(a)           branch within the routine (forward); KIT_GOTO_BACK adds the
//                         block-end check of a backward branch.
//   KIT_CALL(P,R,fn,t)    BSR/JSR to a constant: A7-=4, write R, shadow push, block end,
//                         direct call fn(t), m68k_call_returned, continue at the unwind pc.
//   KIT_CALL_COMPUTED(P,R,t)  the same through m68k_dispatch_call.
//   KIT_RTS(P)            pop R, keep it in the continuation field, m68k_rts; unmatched:
//                         block end and continue at R (here or by dispatch).
//   KIT_RTE()             m68k_rte and return.
//   KIT_JMP_DIRECT(P,fn,t)  tail jump calling fn directly after the probe-exit check.
//   KIT_JMP(P,t)          tail or computed jump through the dispatcher.
//   KIT_TRAP_N / KIT_DATA_AS_CODE / KIT_CALLM / KIT_RTM  the untranslated instructions.
//   kit_divu_w / kit_divs_w   DIVU.W / DIVS.W with the division-by-zero notice.
//   KIT_AT_NATIVE(a, call)    case a with a native routine run before the instruction at
//                         a, however it is reached (a native replacement of guest code).
//   KIT_IMM_NATIVE(imm, fn)   an immediate operand that a native function supplies, fn(imm).
//
// Boards other than the base board bind their own memory, slice and hooks: define any of
// KIT_READ, KIT_WRITE, KIT_SLICE, KIT_POLL, KIT_ENTRY_HOOK, KIT_DISPATCH,
// KIT_DISPATCH_CALL, KIT_TAIL_CHECK or KIT_BUDGET before including this header.
//
// Tables: kit_build_tables takes (function, entry, instruction addresses) per routine,
// sorts them into the address, index and function tables and checks for overlaps.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "core/m68k_runtime.h"
// The defaults of the three hooks below are the base board's readable-replacement layer;
// a board that binds all three links none of it.
#if !defined(KIT_POLL) || !defined(KIT_ENTRY_HOOK) || !defined(KIT_TAIL_CHECK)
#include "core/rd_hooks.h"
#endif
#include "tests/kit/kit_tables.h"

// Instructions fall through to the next one in guest order: that is the point.
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"

#if !defined(KIT_READ) || !defined(KIT_WRITE)
#include "core/m68k_memory.h"
#endif

#ifndef KIT_READ
#define KIT_READ(addr, size) m68k_read((addr), (size))
#endif
#ifndef KIT_WRITE
#define KIT_WRITE(addr, size, value) m68k_write((addr), (size), (value))
#endif
#ifndef KIT_SLICE
#define KIT_SLICE() kit_cpu->bind.slice()
#endif
#ifndef KIT_POLL
#define KIT_POLL()                        \
    do {                                  \
        if (rd_poll_side) rd_record_poll(); \
    } while (0)
#endif
#ifndef KIT_ENTRY_HOOK
#define KIT_ENTRY_HOOK(entry)                         \
    do {                                              \
        if (pc == (entry) && rd_hook_enabled) {       \
            int kit_h_ = rd_entry_hook(entry);        \
            if (kit_h_) return kit_h_;                \
        }                                             \
    } while (0)
#endif
#ifndef KIT_DISPATCH
#define KIT_DISPATCH(target, from) m68k_dispatch((target), (from))
#endif
#ifndef KIT_DISPATCH_CALL
#define KIT_DISPATCH_CALL(target, from) m68k_dispatch_call((target), (from))
#endif
#ifndef KIT_TAIL_CHECK
#define KIT_TAIL_CHECK(target, from)                           \
    do {                                                       \
        if (rd_probe_watch) {                                  \
            int kit_p_ = rd_probe_exit_check((target), (from)); \
            if (kit_p_) return kit_p_;                         \
        }                                                      \
    } while (0)
#endif
#ifndef KIT_BUDGET
#define KIT_BUDGET kit_cpu->clock.budget
#endif

// ---- Routine frame ----
#define KIT_DECL(name) int name(uint32_t pc)

#define KIT_FN(name, lo, hi)                   \
    int name(uint32_t pc) {                    \
        constexpr uint32_t kit_lo = (lo);      \
        constexpr uint32_t kit_hi = (hi);      \
        M68kCpu* const kit_cpu = m68k_cur;     \
        (void)kit_cpu;                         \
        (void)kit_hi;                          \
        KIT_ENTRY_HOOK(kit_lo);                \
        for (;;) {                             \
            switch (pc) {

#define KIT_FN_END(after)                                      \
    m68k_trap(kit_lo, (after), "fell off function end");       \
    return 0;                                                  \
    default:                                                   \
        return KIT_DISPATCH(pc, pc);                           \
        }                                                      \
        }                                                      \
        }

#define KIT_AT(addr) \
    case (addr):     \
        KIT_BUDGET -= 1;

#define KIT_AT_NATIVE(addr, call) \
    case (addr):                  \
        (void)(call);             \
        KIT_BUDGET -= 1;

#define KIT_IMM_NATIVE(imm, fn) (fn(imm))

#define KIT_BLOCK_END()                  \
    do {                                 \
        KIT_POLL();                      \
        if (KIT_BUDGET < 1) KIT_SLICE(); \
    } while (0)

// ---- Flow ----
#define KIT_GOTO(addr) \
    {                  \
        pc = (addr);   \
        continue;      \
    }
#define KIT_GOTO_BACK(addr) \
    {                       \
        KIT_BLOCK_END();    \
        pc = (addr);        \
        continue;           \
    }
// Continue at t: within this routine through its own branch, else by dispatch from P.
#define KIT_CONTINUE_AT(t, P)                                \
    {                                                        \
        uint32_t kit_t_ = (t);                               \
        if (kit_t_ >= kit_lo && kit_t_ <= kit_hi) {          \
            pc = kit_t_;                                     \
            continue;                                        \
        }                                                    \
        return KIT_DISPATCH(kit_t_, (P));                    \
    }

#define KIT_PUSH_RET(R)                                   \
    do {                                                  \
        uint32_t kit_sp_ = kit_a7(kit_cpu) - 4;           \
        kit_set_a7(kit_cpu, kit_sp_);                     \
        KIT_WRITE(kit_sp_, 4, (uint32_t)(R));             \
    } while (0)

#define KIT_AFTER_CALL(f, P)                                       \
    {                                                              \
        int kit_r_ = m68k_call_returned(f);                        \
        if (kit_r_) return kit_r_;                                 \
        KIT_CONTINUE_AT(kit_cpu->shadow.unwind_pc, (P));           \
    }

// Shadow frame for R, block end, the call itself, then on at the unwind pc.
#define KIT_SHADOW_CALL(P, R, call)                 \
    {                                               \
        int kit_f_ = m68k_shadow_push(R);           \
        KIT_BLOCK_END();                            \
        (void)(call);                               \
        KIT_AFTER_CALL(kit_f_, (P));                \
    }

#define KIT_CALL(P, R, fn, target)                  \
    {                                               \
        KIT_PUSH_RET(R);                            \
        KIT_SHADOW_CALL(P, R, fn(target));          \
    }

#define KIT_CALL_COMPUTED(P, R, target)                           \
    {                                                             \
        uint32_t kit_ct_ = (target);                              \
        KIT_PUSH_RET(R);                                          \
        KIT_SHADOW_CALL(P, R, KIT_DISPATCH_CALL(kit_ct_, (P)));   \
    }

// Return to ra: a matched frame ends this native frame; otherwise block end and on at ra.
#define KIT_RETURN_TO(ra, P)                        \
    {                                               \
        int kit_m_ = m68k_rts(ra);                  \
        if (kit_m_) return kit_m_;                  \
        KIT_BLOCK_END();                            \
        KIT_CONTINUE_AT((ra), (P));                 \
    }

#define KIT_RTS(P)                                                      \
    {                                                                   \
        uint32_t kit_sp_ = kit_a7(kit_cpu);                             \
        uint32_t kit_ra_ = KIT_READ(kit_sp_, 4);                        \
        m68k_set_reg32(&kit_cpu->regs, M68K_CONT, kit_ra_);             \
        kit_set_a7(kit_cpu, kit_sp_ + 4);                               \
        KIT_RETURN_TO(kit_ra_, P);                                      \
    }

#define KIT_RTE() return m68k_rte();

#define KIT_JMP_DIRECT(P, fn, target)     \
    {                                     \
        KIT_TAIL_CHECK((target), (P));    \
        return fn(target);                \
    }

#define KIT_JMP(P, target) return KIT_DISPATCH((uint32_t)(target), (P));

// ---- Untranslated instructions ----
#define KIT_TRAP_N(P) m68k_trap((P), 0, "unimplemented userop __m68k_trap");
#define KIT_DATA_AS_CODE(P) m68k_trap((P), 0, "invalid instruction (data disassembled as code)");

// CALLM: a computed call to the continuation address without a guest-stack push.
#define KIT_CALLM(P, R)                                                  \
    {                                                                    \
        m68k_trap((P), 0, "unimplemented userop callm");                 \
        uint32_t kit_ct_ = m68k_reg32(&kit_cpu->regs, M68K_CONT);        \
        KIT_SHADOW_CALL(P, R, KIT_DISPATCH_CALL(kit_ct_, (P)));          \
    }

// RTM: returns as RTS to the continuation address without popping the guest stack.
#define KIT_RTM(P)                                                  \
    {                                                               \
        m68k_trap((P), 0, "unimplemented userop rtm");              \
        uint32_t kit_ra_ = m68k_reg32(&kit_cpu->regs, M68K_CONT);   \
        KIT_RETURN_TO(kit_ra_, P);                                  \
    }

// ---- Register file ----
inline uint32_t kit_d(const M68kCpu* c, int n) { return m68k_reg32(&c->regs, M68K_D0 + 4u * (uint32_t)n); }
inline void kit_set_d(M68kCpu* c, int n, uint32_t v) { m68k_set_reg32(&c->regs, M68K_D0 + 4u * (uint32_t)n, v); }
inline uint32_t kit_a(const M68kCpu* c, int n) { return m68k_reg32(&c->regs, M68K_A0 + 4u * (uint32_t)n); }
inline void kit_set_a(M68kCpu* c, int n, uint32_t v) { m68k_set_reg32(&c->regs, M68K_A0 + 4u * (uint32_t)n, v); }
inline uint32_t kit_a7(const M68kCpu* c) { return m68k_reg32(&c->regs, M68K_A7); }
inline void kit_set_a7(M68kCpu* c, uint32_t v) { m68k_set_reg32(&c->regs, M68K_A7, v); }

inline void kit_set_nzvc(M68kCpu* c, int n, int z, int v, int cy) {
    c->regs.b[M68K_FLAG_N] = (uint8_t)n;
    c->regs.b[M68K_FLAG_Z] = (uint8_t)z;
    c->regs.b[M68K_FLAG_V] = (uint8_t)v;
    c->regs.b[M68K_FLAG_C] = (uint8_t)cy;
}

// ---- A few register instructions, with the 68K's condition codes ----
inline void kit_moveq(M68kCpu* c, int dn, int8_t imm) {
    uint32_t v = (uint32_t)(int32_t)imm;
    kit_set_d(c, dn, v);
    kit_set_nzvc(c, v >> 31, v == 0, 0, 0);
}
inline void kit_move_l(M68kCpu* c, int dst, int src) {
    uint32_t v = kit_d(c, src);
    kit_set_d(c, dst, v);
    kit_set_nzvc(c, v >> 31, v == 0, 0, 0);
}
inline void kit_add_l_imm(M68kCpu* c, int dn, uint32_t imm) {  // ADDQ/ADDI.L #imm,Dn
    uint32_t a = kit_d(c, dn), r = a + imm;
    int cy = r < a, v = (int)((~(a ^ imm) & (a ^ r)) >> 31);
    kit_set_d(c, dn, r);
    c->regs.b[M68K_FLAG_X] = (uint8_t)cy;
    kit_set_nzvc(c, r >> 31, r == 0, v, cy);
}
inline void kit_add_l(M68kCpu* c, int dst, int src) { kit_add_l_imm(c, dst, kit_d(c, src)); }
inline void kit_sub_l_imm(M68kCpu* c, int dn, uint32_t imm) {  // SUBQ/SUBI.L #imm,Dn
    uint32_t a = kit_d(c, dn), r = a - imm;
    int cy = imm > a, v = (int)(((a ^ imm) & (a ^ r)) >> 31);
    kit_set_d(c, dn, r);
    c->regs.b[M68K_FLAG_X] = (uint8_t)cy;
    kit_set_nzvc(c, r >> 31, r == 0, v, cy);
}
inline void kit_eor_l(M68kCpu* c, int dst, int src) {
    uint32_t r = kit_d(c, dst) ^ kit_d(c, src);
    kit_set_d(c, dst, r);
    kit_set_nzvc(c, r >> 31, r == 0, 0, 0);
}
inline void kit_cmp_l_imm(M68kCpu* c, int dn, uint32_t imm) {  // CMPI.L #imm,Dn (X stays)
    uint32_t a = kit_d(c, dn), r = a - imm;
    kit_set_nzvc(c, r >> 31, r == 0, (int)(((a ^ imm) & (a ^ r)) >> 31), imm > a);
}
inline bool kit_ne(const M68kCpu* c) { return c->regs.b[M68K_FLAG_Z] == 0; }
inline bool kit_eq(const M68kCpu* c) { return c->regs.b[M68K_FLAG_Z] != 0; }

// DBRA Dn: decrements the low word; true while the branch is taken (not -1 yet).
inline bool kit_dbra(M68kCpu* c, int dn) {
    uint32_t v = kit_d(c, dn);
    uint16_t w = (uint16_t)(v - 1);
    kit_set_d(c, dn, (v & 0xFFFF0000u) | w);
    return w != 0xFFFF;
}

// DIVU.W src,Dn: quotient in the low word, remainder in the high word. A zero divisor
// gives the notice once per result and leaves both results 0.
inline void kit_divu_w(M68kCpu* c, int dn, uint16_t divisor) {
    if (divisor == 0) {
        m68k_divide_by_zero("unsigned divide by zero");
        m68k_divide_by_zero("unsigned divide by zero");
        kit_set_d(c, dn, 0);
        return;
    }
    uint32_t a = kit_d(c, dn), q = a / divisor, r = a % divisor;
    if (q > 0xFFFF) {
        kit_set_nzvc(c, 1, 0, 1, 0);
        return;
    }
    kit_set_d(c, dn, r << 16 | q);
    kit_set_nzvc(c, (q >> 15) & 1, q == 0, 0, 0);
}
inline void kit_divs_w(M68kCpu* c, int dn, int16_t divisor) {
    if (divisor == 0) {
        m68k_divide_by_zero("signed divide by zero");
        m68k_divide_by_zero("signed divide by zero");
        kit_set_d(c, dn, 0);
        return;
    }
    int64_t a = (int32_t)kit_d(c, dn), q = a / divisor, r = a % divisor;
    if (q > 32767 || q < -32768) {
        kit_set_nzvc(c, 1, 0, 1, 0);
        return;
    }
    kit_set_d(c, dn, (uint32_t)(uint16_t)r << 16 | (uint16_t)q);
    kit_set_nzvc(c, q < 0, q == 0, 0, 0);
}

// A guest call made from the host as a JSR would make it, before calling the routine:
// A7 -= 4, ret stored there through the instance's binding, and ret's shadow frame,
// whose index goes to m68k_call_returned afterwards.
inline int kit_host_call_frame(M68kCpu* c, uint32_t ret) {
    uint32_t sp = kit_a7(c) - 4;
    kit_set_a7(c, sp);
    c->bind.write(sp, 4, ret);
    return m68k_shadow_push(ret);
}

// ---- Dispatch tables (the builder every guest CPU's kit shares) ----
using KitFnEntry = KitFnEntryT<M68kFn>;
using KitTables = KitTablesT<M68kFn, M68kDispatchTable>;
