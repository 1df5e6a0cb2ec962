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
//   KIT_NEXT(a)           the budget decrement only: an instruction entered only from
//                         the one before (left out of the tables).
//   KIT_BLOCK_END()       poll-side record, then the slice hook when the budget is spent.
//   KIT_GOTO(a)           branch within the routine (forward); KIT_GOTO_BACK adds the
//                         block-end check of a backward branch.
//   KIT_BRANCH_OVER(c, ...)  a forward branch over register instructions, with no host
//                         branch: they run, and c drops what they did.
//   kit_ram_span, kit_ram_get, kit_ram_put, KIT_BLOCK_DUE()  a loop version: one test of
//                         the span the loop's iterations reach, accesses with no test,
//                         left at every block end that would call out.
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
#include <utility>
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
#include "core/guest_bytes.h"
#include "core/m68k_memory.h"
#define KIT_BASE_MEMORY_ 1
#endif

#ifndef KIT_READ
#define KIT_READ(addr, size) kit_mem_read(kit_cpu, (addr), (size))
#endif
#ifndef KIT_WRITE
#define KIT_WRITE(addr, size, value) kit_mem_write(kit_cpu, (addr), (size), (value))
#endif
#ifndef KIT_SLICE
#define KIT_SLICE() kit_cpu.cpu->bind.slice()
#endif
#ifndef KIT_POLL
#define KIT_BASE_POLL_ 1
#define KIT_POLL()               \
    do {                         \
        if (__builtin_expect(kit_poll_on_(), 0)) { \
            kit_cpu.flush();     \
            rd_record_poll();    \
            kit_cpu.reload();    \
        }                        \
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
            kit_cpu.flush();                                   \
            int kit_p_ = rd_probe_exit_check((target), (from)); \
            if (kit_p_) return kit_p_;                         \
            kit_cpu.reload();                                  \
        }                                                      \
    } while (0)
#endif
#ifndef KIT_BUDGET
#define KIT_BUDGET kit_cpu.budget()
#endif

// ---- The routine's register cache ----
// Inside a routine `kit_cpu` is this record, not the instance itself: the guest registers,
// the condition codes X N Z V C and the budget are locals that the compiler keeps in host
// registers between instructions. They reach the register file (in its own layout) only
// where something else can look, and are read from it again after that: around every
// call out of the routine that the kit makes (calls and jumps, the dispatcher, the slice
// hook and the poll on their cold paths, a memory access that leaves the inline work-RAM
// path, the runtime calls), when kit_cpu is used as an M68kCpu* (passed on, or
// kit_cpu->...), and when the routine returns. Code of its own inside a routine that
// calls something which reads or writes the register file passes kit_cpu, uses
// kit_cpu->, or calls kit_cpu.sync() first. A board's own KIT_READ/KIT_WRITE are taken
// to be memory only: they are called with the values still in the cache.
// Slots 0-15: D0-D7, A0-A7. X: the X byte. NZ: N and Z as one value, N its sign (bit 63)
// and Z set when its low 32 bits are zero, so an instruction's result is kept as it is
// and the two bytes are made only when the slot is flushed. VC: V in the low byte, C in
// the next. BUDGET: the slice budget.
enum : int { KIT_SLOT_X = 16, KIT_SLOT_NZ, KIT_SLOT_VC, KIT_SLOT_BUDGET, KIT_SLOTS };
static_assert(M68K_FLAG_N + 1 == M68K_FLAG_Z && M68K_FLAG_V + 1 == M68K_FLAG_C, "flag pairs are adjacent");
constexpr uint64_t KIT_NZ_N = 0xFFFFFFFF00000000ull;

// What may change only through a call out, read again with the slots: bits 1 and 2 the
// base board's work RAM may be read and written in line, bit 3 the poll switch (with the
// base board's memory and poll only: every access that leaves the inline path is a call
// out then). Kept in a word of its own, unchanged between calls out, so that a loop's
// tests of it are on a value the compiler knows is invariant.
enum : uint32_t { KIT_ENV_READ = 2, KIT_ENV_WRITE = 4, KIT_ENV_POLL = 8 };
#if defined(KIT_BASE_MEMORY_) && defined(KIT_BASE_POLL_)
#define KIT_ENV_POLL_CACHED_ 1
#endif
__attribute__((always_inline)) inline uint32_t kit_env_now() {
    uint32_t e = 0;
#ifdef KIT_BASE_MEMORY_
    if (m68k_read_inline_ok()) e |= KIT_ENV_READ;
    if (m68k_write_inline_ok()) e |= KIT_ENV_WRITE;
#endif
#ifdef KIT_ENV_POLL_CACHED_
    if (rd_poll_side) e |= KIT_ENV_POLL;
#endif
    return e;
}

struct KitCpu {
    M68kCpu* const cpu;
    // 32-bit slots but NZ (fewer register copies between the two widths in loops).
    uint32_t w[KIT_SLOTS] = {};
    uint64_t nz = 0;
    // Bit i (i < KIT_SLOTS): v[i] was written in this routine, so it goes back at every
    // flush. Never cleared: a slot read again after a flush holds the register file's
    // value, and writing that back changes nothing; a mask that only grows is one OR per
    // write in a loop, where one cleared at every flush is a run-time value at each join.
    uint32_t dirty = 0;
    uint32_t env = 0;  // the KIT_ENV_ bits
    // The slots were flushed: the register file may change, and the next use reads it
    // again (a flush while stale writes nothing).
    bool stale = false;

    // Every slot is read at once (the compiler drops the reads a routine never uses):
    // a value read only when first needed would leave a run-time valid mask at every
    // case label, and tests of it in every instruction.
    __attribute__((always_inline)) explicit KitCpu(M68kCpu* c) : cpu(c) {}
    KitCpu(const KitCpu&) = delete;
    KitCpu& operator=(const KitCpu&) = delete;
    __attribute__((always_inline)) ~KitCpu() { flush(); }

    __attribute__((always_inline)) uint64_t get(int i) {
        if (stale) reload();
        return i == KIT_SLOT_NZ ? nz : w[i];
    }
    __attribute__((always_inline)) void put(int i, uint64_t x) {
        if (stale) reload();
        if (i == KIT_SLOT_NZ) nz = x; else w[i] = (uint32_t)x;
        // N Z V C go back as one word: VC marks NZ (both slots were read together).
        dirty |= 1u << (i == KIT_SLOT_VC ? KIT_SLOT_NZ : i);
    }
    template <int I>
    __attribute__((always_inline)) void load_slot() {
        if constexpr (I < 16) {
            w[I] = m68k_reg32(&cpu->regs, 4u * (uint32_t)I);
        } else if constexpr (I == KIT_SLOT_X) {
            w[I] = cpu->regs.b[M68K_FLAG_X];
        } else if constexpr (I == KIT_SLOT_NZ) {
            nz = (cpu->regs.b[M68K_FLAG_N] ? KIT_NZ_N : 0) | (cpu->regs.b[M68K_FLAG_Z] ? 0u : 1u);
        } else if constexpr (I == KIT_SLOT_VC) {
            uint16_t vc;
            memcpy(&vc, cpu->regs.b + M68K_FLAG_V, 2);
            w[I] = vc;
        } else {
            w[I] = (uint32_t)cpu->clock.budget;
        }
    }
    template <int I>
    __attribute__((always_inline)) void store_slot() {
        if (!(dirty >> I & 1u)) return;
        if constexpr (I < 16) {
            m68k_set_reg32(&cpu->regs, 4u * (uint32_t)I, w[I]);
        } else if constexpr (I == KIT_SLOT_X) {
            cpu->regs.b[M68K_FLAG_X] = (uint8_t)w[I];
        } else if constexpr (I == KIT_SLOT_NZ) {
            const uint32_t nzvc = (uint32_t)(nz >> 63) | (uint32_t)((uint32_t)nz == 0) << 8 |
                                  (uint32_t)(uint16_t)w[KIT_SLOT_VC] << 16;
            memcpy(cpu->regs.b + M68K_FLAG_N, &nzvc, 4);
        } else if constexpr (I == KIT_SLOT_VC) {
            // written with NZ
        } else {
            cpu->clock.budget = (int32_t)w[I];
        }
    }
    template <int... I>
    __attribute__((always_inline)) void load_slots(std::integer_sequence<int, I...>) {
        (load_slot<I>(), ...);
    }
    template <int... I>
    __attribute__((always_inline)) void flush_slots(std::integer_sequence<int, I...>) {
        (store_slot<I>(), ...);
    }
    // Reads every slot from the register file (after a flush).
    __attribute__((always_inline)) void reload() {
        load_slots(std::make_integer_sequence<int, KIT_SLOTS>{});
        env = kit_env_now();
        stale = false;
    }
    // Writes the slots written in this routine; the next use reads the register file.
    __attribute__((always_inline)) void flush() {
        if (stale) return;
        flush_slots(std::make_integer_sequence<int, KIT_SLOTS>{});
        stale = true;
    }
    // The kit's own calls out: flush() before, reload() after. sync() for code that
    // hands the instance on: the same flush, the next use reads the register file again.
    __attribute__((always_inline)) void sync() { flush(); }
    __attribute__((always_inline)) bool env_on(uint32_t bit) const { return (env & bit) != 0; }
    __attribute__((always_inline)) bool env_now(uint32_t bit) {
        if (stale) reload();
        return env_on(bit);
    }
    __attribute__((always_inline)) uint32_t env_now() {
        if (stale) reload();
        return env;
    }

    __attribute__((always_inline)) M68kCpu* operator->() {
        sync();
        return cpu;
    }
    __attribute__((always_inline)) operator M68kCpu*() {
        sync();
        return cpu;
    }

    // The slots as they stand, and a choice between them and a later state with no host
    // branch (KIT_BRANCH_OVER). Slots the instructions between did not change are the
    // same value both ways, and the compiler drops their choice.
    struct Slots {
        uint32_t w[KIT_SLOTS];
        uint64_t nz;
    };
    __attribute__((always_inline)) Slots slots() {
        if (stale) reload();
        Slots s;
        copy_slots(s, std::make_integer_sequence<int, KIT_SLOTS>{});
        return s;
    }
    template <int... I>
    __attribute__((always_inline)) void copy_slots(Slots& s, std::integer_sequence<int, I...>) {
        ((s.w[I] = w[I]), ...);
        s.nz = nz;
    }
    // The choice as masks, hidden from the optimiser: a select it can see, it turns back
    // into the branch (its cost model cannot know the branch goes either way by data).
    template <int... I>
    __attribute__((always_inline)) void choose_slots(bool back, const Slots& s, std::integer_sequence<int, I...>) {
        uint64_t keep = (uint64_t)back - 1;  // all ones: keep what the instructions did
        asm("" : "+r"(keep));
        ((w[I] = s.w[I] ^ ((w[I] ^ s.w[I]) & (uint32_t)keep)), ...);
        nz = s.nz ^ ((nz ^ s.nz) & keep);
    }
    // back: return to s. The dirty bits of the slots written since stay set: writing back
    // what the slot holds again changes nothing.
    __attribute__((always_inline)) void back_to_if(bool back, const Slots& s) {
        if (stale) m68k_fatal(1, "KIT_BRANCH_OVER over an instruction that leaves the routine's registers");
        choose_slots(back, s, std::make_integer_sequence<int, KIT_SLOTS>{});
    }

    // KIT_BUDGET: the cached budget as an lvalue.
    struct Budget {
        KitCpu& k;
        __attribute__((always_inline)) operator int32_t() const { return (int32_t)k.get(KIT_SLOT_BUDGET); }
        __attribute__((always_inline)) Budget& operator=(int32_t x) {
            k.put(KIT_SLOT_BUDGET, (uint32_t)x);
            return *this;
        }
        __attribute__((always_inline)) Budget& operator-=(int32_t x) { return *this = (int32_t)*this - x; }
        __attribute__((always_inline)) Budget& operator+=(int32_t x) { return *this = (int32_t)*this + x; }
    };
    __attribute__((always_inline)) Budget budget() { return Budget{*this}; }
};

#ifdef KIT_BASE_POLL_
#ifdef KIT_ENV_POLL_CACHED_
#define kit_poll_on_() kit_cpu.env_now(KIT_ENV_POLL)
#else
#define kit_poll_on_() (rd_poll_side != 0)
#endif
#endif

#ifdef KIT_BASE_MEMORY_
// Guest memory from a routine: the work-RAM path in line, the rest through the calls.
// The gate and the range are one test (one branch, the fast path falling through).
__attribute__((always_inline)) inline uint32_t kit_mem_read(KitCpu& k, uint32_t addr, int size) {
    if (k.stale) k.reload();
    const uint32_t off = m68k_work_ram_offset(addr);
    if (__builtin_expect(k.env_on(KIT_ENV_READ) & m68k_work_ram_fits(off, size), 1)) [[likely]]
        return m68k_work_ram_get(off, size);
    k.flush();
    const uint32_t v = m68k_read(addr, size);
    k.reload();
    return v;
}
__attribute__((always_inline)) inline void kit_mem_write(KitCpu& k, uint32_t addr, int size, uint32_t value) {
    if (k.stale) k.reload();
    const uint32_t off = m68k_work_ram_offset(addr);
    if (__builtin_expect(k.env_on(KIT_ENV_WRITE) & m68k_work_ram_fits(off, size), 1)) [[likely]] {
        m68k_work_ram_put(off, size, value);
        return;
    }
    k.flush();
    m68k_write(addr, size, value);
    k.reload();
}

// ---- Loop versions without per-access tests ----
// A translator may test the whole span a loop's remaining iterations reach once, before a
// version of the loop whose accesses go straight to work RAM. kit_ram_span gives, while
// the span is plain work RAM that the inline path serves in that direction (KIT_ENV_READ
// or KIT_ENV_WRITE), a base to which a guest address of the span adds up to its host
// address; 0 when any of it is not. It holds until the next call out, which may close
// the gate: the version ends at every block end that calls out, and the loop's next turn
// tests again.
__attribute__((always_inline)) inline uintptr_t kit_ram_span(KitCpu& k, uint32_t gate, uint32_t addr, uint32_t bytes) {
    if (k.stale) k.reload();
    const uint32_t off = m68k_work_ram_offset(addr);
    if (!k.env_on(gate) || bytes > kWorkRamBytes || off > kWorkRamBytes - bytes) return 0;
    // Within the span the offset grows with the address (no mirror bit crossed).
    return (uintptr_t)m68k_board_memory.work_ram + (uintptr_t)off - (uintptr_t)addr;
}
__attribute__((always_inline)) inline uint32_t kit_ram_get(uintptr_t base, uint32_t addr, int size) {
    return guest_load_be((const uint8_t*)(base + addr), size);
}
__attribute__((always_inline)) inline void kit_ram_put(uintptr_t base, uint32_t addr, int size, uint32_t value) {
    guest_store_be((uint8_t*)(base + addr), size, value);
}
#endif

// ---- Routine frame ----
#define KIT_DECL(name) KIT_ROUTINE_DECL(name)

#define KIT_FN(name, lo, hi)                   \
    KIT_ROUTINE_HEAD(name, lo, hi)             \
        KitCpu kit_cpu(m68k_cur);              \
        KIT_ENTRY_HOOK(kit_lo);                \
        kit_cpu.reload();                      \
        for (;;) {                             \
            switch (pc) {

#define KIT_FN_END(after)                                      \
    kit_cpu.flush();                                           \
    m68k_trap(kit_lo, (after), "fell off function end");       \
    return 0;                                                  \
    default:                                                   \
        kit_cpu.flush();                                       \
        return KIT_DISPATCH(pc, pc);                           \
        }                                                      \
        }                                                      \
        }

#define KIT_AT(addr) \
    case (addr):     \
        KIT_BUDGET -= 1;
// An instruction reached only from the one before it (not a branch target, a return
// address or a routine entry): no case label, so it is no join and values flow into it
// in host registers. Its address stays out of the routine's table entry: a dispatch
// there would find no label.
#define KIT_NEXT(addr) KIT_BUDGET -= 1;

// A native routine run before the instruction at addr, however it is reached (a native
// replacement of guest code): a call out like any other.
#define KIT_AT_NATIVE(addr, call) \
    case (addr):                  \
        kit_cpu.flush();          \
        (void)(call);             \
        kit_cpu.reload();         \
        KIT_BUDGET -= 1;

#define KIT_IMM_NATIVE(imm, fn) (fn(imm))

#define KIT_BLOCK_END()              \
    do {                             \
        KIT_POLL();                  \
        if (__builtin_expect(KIT_BUDGET < 1, 0)) { \
            kit_cpu.flush();         \
            KIT_SLICE();             \
            kit_cpu.reload();        \
        }                            \
    } while (0)

// True when a block end here would call out (the poll, or the slice hook): a loop version
// leaves through KIT_GOTO_BACK then. Without the base board's poll, always.
// KIT_BLOCK_DUE_AT(b): the same with the budget b (a loop version's own count).
#if defined(KIT_ENV_POLL_CACHED_)
// One test: the budget with the poll switch moved into its sign bit.
#define KIT_BLOCK_DUE_AT(b) ((int32_t)((uint32_t)(int32_t)(b) | (kit_cpu.env_now() & KIT_ENV_POLL) << 28) < 1)
static_assert(KIT_ENV_POLL << 28 == 0x80000000u, "the poll bit moves to the sign");
#elif defined(KIT_BASE_POLL_)
#define KIT_BLOCK_DUE_AT(b) (kit_poll_on_() || (int32_t)(b) < 1)
#else
#define KIT_BLOCK_DUE_AT(b) true
#endif
#define KIT_BLOCK_DUE() KIT_BLOCK_DUE_AT(KIT_BUDGET)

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
// A forward branch over instructions that touch only registers and condition codes (no
// memory access, no call out), taken or not by data: the instructions run, and the
// branch's condition keeps or drops what they did, so no host branch is there to be
// mispredicted. Budget, registers and flags end as the branch leaves them. The last
// instruction skipped is the one before the target, which is a label of its own:
//   KIT_NEXT(0x3008) KIT_BRANCH_OVER(!kit_flag(kit_cpu, M68K_FLAG_C),   // BCC.S $300C
//   KIT_NEXT(0x300A) kit_eor_l(kit_cpu, 0, 3))                          // EOR.L D3,D0
//   KIT_AT(0x300C) ...
#define KIT_BRANCH_OVER(cond, ...)                              \
    {                                                           \
        const bool kit_taken_ = (cond);                         \
        const KitCpu::Slots kit_before_ = kit_cpu.slots();      \
        __VA_ARGS__;                                            \
        kit_cpu.back_to_if(kit_taken_, kit_before_);            \
    }
// Continue at t: within this routine through its own branch, else by dispatch from P.
#define KIT_CONTINUE_AT(t, P)                                \
    {                                                        \
        uint32_t kit_t_ = (t);                               \
        if (kit_t_ >= kit_lo && kit_t_ <= kit_hi) {          \
            pc = kit_t_;                                     \
            continue;                                        \
        }                                                    \
        kit_cpu.flush();                                     \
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
        KIT_CONTINUE_AT(kit_cpu.cpu->shadow.unwind_pc, (P));       \
    }

// Shadow frame for R, block end, the call itself, then on at the unwind pc.
#define KIT_SHADOW_CALL(P, R, call)                 \
    {                                               \
        kit_cpu.flush();                            \
        int kit_f_ = m68k_shadow_push(R);           \
        KIT_BLOCK_END();                            \
        kit_cpu.flush();                            \
        (void)(call);                               \
        kit_cpu.reload();                           \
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
// The slots are read again after the unmatched search, so no value lives across that
// call: one that did would hold callee-saved registers (pushes) on the matched path too.
#define KIT_RETURN_TO(ra, P)                        \
    {                                               \
        kit_cpu.flush();                            \
        int kit_m_ = m68k_rts(ra);                  \
        if (kit_m_) return kit_m_;                  \
        kit_cpu.reload();                           \
        KIT_BLOCK_END();                            \
        KIT_CONTINUE_AT((ra), (P));                 \
    }

#define KIT_RTS(P)                                                      \
    {                                                                   \
        uint32_t kit_sp_ = kit_a7(kit_cpu);                             \
        uint32_t kit_ra_ = KIT_READ(kit_sp_, 4);                        \
        m68k_set_reg32(&kit_cpu.cpu->regs, M68K_CONT, kit_ra_);         \
        kit_set_a7(kit_cpu, kit_sp_ + 4);                               \
        KIT_RETURN_TO(kit_ra_, P);                                      \
    }

#define KIT_RTE()           \
    {                       \
        kit_cpu.flush();    \
        return m68k_rte();  \
    }

#define KIT_JMP_DIRECT(P, fn, target)     \
    {                                     \
        KIT_TAIL_CHECK((target), (P));    \
        kit_cpu.flush();                  \
        return fn(target);                \
    }

#define KIT_JMP(P, target)                                \
    {                                                     \
        uint32_t kit_jt_ = (uint32_t)(target);            \
        kit_cpu.flush();                                  \
        return KIT_DISPATCH(kit_jt_, (P));                \
    }

// ---- Untranslated instructions ----
#define KIT_TRAP_N(P)                                           \
    {                                                           \
        kit_cpu.flush();                                        \
        m68k_trap((P), 0, "unimplemented userop __m68k_trap");  \
        kit_cpu.reload();                                       \
    }
#define KIT_DATA_AS_CODE(P)                                                      \
    {                                                                            \
        kit_cpu.flush();                                                         \
        m68k_trap((P), 0, "invalid instruction (data disassembled as code)");    \
        kit_cpu.reload();                                                        \
    }

// CALLM: a computed call to the continuation address without a guest-stack push.
#define KIT_CALLM(P, R)                                                  \
    {                                                                    \
        kit_cpu.flush();                                                 \
        m68k_trap((P), 0, "unimplemented userop callm");                 \
        kit_cpu.reload();                                                \
        uint32_t kit_ct_ = m68k_reg32(&kit_cpu.cpu->regs, M68K_CONT);    \
        KIT_SHADOW_CALL(P, R, KIT_DISPATCH_CALL(kit_ct_, (P)));          \
    }

// RTM: returns as RTS to the continuation address without popping the guest stack.
#define KIT_RTM(P)                                                  \
    {                                                               \
        kit_cpu.flush();                                            \
        m68k_trap((P), 0, "unimplemented userop rtm");              \
        kit_cpu.reload();                                           \
        uint32_t kit_ra_ = m68k_reg32(&kit_cpu.cpu->regs, M68K_CONT); \
        KIT_RETURN_TO(kit_ra_, P);                                  \
    }

// ---- Register file ----
// Each helper exists for the instance (M68kCpu*: host code, tests) and for a routine's
// cache (KitCpu&); the instruction helpers are written once over both.
inline uint32_t kit_d(const M68kCpu* c, int n) { return m68k_reg32(&c->regs, M68K_D0 + 4u * (uint32_t)n); }
inline void kit_set_d(M68kCpu* c, int n, uint32_t v) { m68k_set_reg32(&c->regs, M68K_D0 + 4u * (uint32_t)n, v); }
inline uint32_t kit_a(const M68kCpu* c, int n) { return m68k_reg32(&c->regs, M68K_A0 + 4u * (uint32_t)n); }
inline void kit_set_a(M68kCpu* c, int n, uint32_t v) { m68k_set_reg32(&c->regs, M68K_A0 + 4u * (uint32_t)n, v); }
inline uint32_t kit_a7(const M68kCpu* c) { return m68k_reg32(&c->regs, M68K_A7); }
inline void kit_set_a7(M68kCpu* c, uint32_t v) { m68k_set_reg32(&c->regs, M68K_A7, v); }
// One condition-code byte (M68K_FLAG_X ... M68K_FLAG_C), 0 or 1.
inline int kit_flag(const M68kCpu* c, uint32_t flag) { return c->regs.b[flag]; }
inline void kit_set_flag(M68kCpu* c, uint32_t flag, int v) { c->regs.b[flag] = (uint8_t)v; }
inline void kit_flush(M68kCpu*) {}
inline void kit_reload(M68kCpu*) {}

__attribute__((always_inline)) inline uint32_t kit_d(KitCpu& c, int n) { return (uint32_t)c.get(n); }
__attribute__((always_inline)) inline void kit_set_d(KitCpu& c, int n, uint32_t v) { c.put(n, v); }
__attribute__((always_inline)) inline uint32_t kit_a(KitCpu& c, int n) { return (uint32_t)c.get(8 + n); }
__attribute__((always_inline)) inline void kit_set_a(KitCpu& c, int n, uint32_t v) { c.put(8 + n, v); }
__attribute__((always_inline)) inline uint32_t kit_a7(KitCpu& c) { return (uint32_t)c.get(15); }
__attribute__((always_inline)) inline void kit_set_a7(KitCpu& c, uint32_t v) { c.put(15, v); }
__attribute__((always_inline)) inline int kit_flag(KitCpu& c, uint32_t flag) {
    switch (flag) {
    case M68K_FLAG_X: return (int)c.get(KIT_SLOT_X);
    case M68K_FLAG_N: return (int)(c.get(KIT_SLOT_NZ) >> 63);
    case M68K_FLAG_Z: return (uint32_t)c.get(KIT_SLOT_NZ) == 0;
    case M68K_FLAG_V: return (int)(c.get(KIT_SLOT_VC) & 0xFF);
    default: return (int)(c.get(KIT_SLOT_VC) >> 8 & 0xFF);
    }
}
__attribute__((always_inline)) inline void kit_set_flag(KitCpu& c, uint32_t flag, int v) {
    const uint64_t nz = c.get(KIT_SLOT_NZ), vc = c.get(KIT_SLOT_VC);
    switch (flag) {
    case M68K_FLAG_X: return c.put(KIT_SLOT_X, (uint8_t)v);
    case M68K_FLAG_N: return c.put(KIT_SLOT_NZ, (nz & 0xFFFFFFFFu) | ((uint8_t)v ? KIT_NZ_N : 0));
    case M68K_FLAG_Z: return c.put(KIT_SLOT_NZ, (nz & KIT_NZ_N) | ((uint8_t)v ? 0u : 1u));
    case M68K_FLAG_V: return c.put(KIT_SLOT_VC, (vc & 0xFF00u) | (uint8_t)v);
    default: return c.put(KIT_SLOT_VC, (vc & 0xFFu) | (uint32_t)(uint8_t)v << 8);
    }
}
__attribute__((always_inline)) inline void kit_flush(KitCpu& c) { c.flush(); }
__attribute__((always_inline)) inline void kit_reload(KitCpu& c) { c.reload(); }

template <class C>
__attribute__((always_inline)) inline void kit_nzvc_(C& c, int n, int z, int v, int cy) {
    kit_set_flag(c, M68K_FLAG_N, n);
    kit_set_flag(c, M68K_FLAG_Z, z);
    kit_set_flag(c, M68K_FLAG_V, v);
    kit_set_flag(c, M68K_FLAG_C, cy);
}
inline void kit_set_nzvc(M68kCpu* c, int n, int z, int v, int cy) { kit_nzvc_(c, n, z, v, cy); }
__attribute__((always_inline)) inline void kit_set_nzvc(KitCpu& c, int n, int z, int v, int cy) {
    c.put(KIT_SLOT_NZ, ((uint8_t)n ? KIT_NZ_N : 0) | ((uint8_t)z ? 0u : 1u));
    c.put(KIT_SLOT_VC, (uint32_t)(uint8_t)v | (uint32_t)(uint8_t)cy << 8);
}
// N and Z of a result (a byte or word result sign-extended to 32 bits), V and C.
inline void kit_set_nz_result(M68kCpu* c, int32_t r, int v, int cy) { kit_nzvc_(c, r < 0, r == 0, v, cy); }
__attribute__((always_inline)) inline void kit_set_nz_result(KitCpu& c, int32_t r, int v, int cy) {
    c.put(KIT_SLOT_NZ, (uint64_t)(int64_t)r);
    c.put(KIT_SLOT_VC, (uint32_t)(uint8_t)v | (uint32_t)(uint8_t)cy << 8);
}

// ---- A few register instructions, with the 68K's condition codes ----
template <class C>
__attribute__((always_inline)) inline void kit_moveq_(C& c, int dn, int8_t imm) {
    uint32_t v = (uint32_t)(int32_t)imm;
    kit_set_d(c, dn, v);
    kit_set_nz_result(c, (int32_t)v, 0, 0);
}
template <class C>
__attribute__((always_inline)) inline void kit_move_l_(C& c, int dst, int src) {
    uint32_t v = kit_d(c, src);
    kit_set_d(c, dst, v);
    kit_set_nz_result(c, (int32_t)v, 0, 0);
}
template <class C>
__attribute__((always_inline)) inline void kit_add_l_imm_(C& c, int dn, uint32_t imm) {  // ADDQ/ADDI.L #imm,Dn
    uint32_t a = kit_d(c, dn), r = a + imm;
    int cy = r < a, v = (int)((~(a ^ imm) & (a ^ r)) >> 31);
    kit_set_d(c, dn, r);
    kit_set_flag(c, M68K_FLAG_X, cy);
    kit_set_nz_result(c, (int32_t)r, v, cy);
}
template <class C>
__attribute__((always_inline)) inline void kit_sub_l_imm_(C& c, int dn, uint32_t imm) {  // SUBQ/SUBI.L #imm,Dn
    uint32_t a = kit_d(c, dn), r = a - imm;
    int cy = imm > a, v = (int)(((a ^ imm) & (a ^ r)) >> 31);
    kit_set_d(c, dn, r);
    kit_set_flag(c, M68K_FLAG_X, cy);
    kit_set_nz_result(c, (int32_t)r, v, cy);
}
template <class C>
__attribute__((always_inline)) inline void kit_eor_l_(C& c, int dst, int src) {
    uint32_t r = kit_d(c, dst) ^ kit_d(c, src);
    kit_set_d(c, dst, r);
    kit_set_nz_result(c, (int32_t)r, 0, 0);
}
template <class C>
__attribute__((always_inline)) inline void kit_cmp_l_imm_(C& c, int dn, uint32_t imm) {  // CMPI.L #imm,Dn (X stays)
    uint32_t a = kit_d(c, dn), r = a - imm;
    kit_set_nz_result(c, (int32_t)r, (int)(((a ^ imm) & (a ^ r)) >> 31), imm > a);
}
// DBRA Dn: decrements the low word; true while the branch is taken (not -1 yet).
template <class C>
__attribute__((always_inline)) inline bool kit_dbra_(C& c, int dn) {
    // Word arithmetic in 32 bits: a low word of 0 becomes 0xFFFF without a borrow.
    const uint32_t v = kit_d(c, dn);
    const bool taken = (v & 0xFFFFu) != 0;
    kit_set_d(c, dn, taken ? v - 1 : v | 0xFFFFu);
    return taken;
}
// A zero divisor: the notice once per result (the runtime call sees the registers), both
// results 0.
template <class C>
inline void kit_div_zero_(C& c, int dn, const char* text) {
    kit_flush(c);
    m68k_divide_by_zero(text);
    m68k_divide_by_zero(text);
    kit_reload(c);
    kit_set_d(c, dn, 0);
}
// DIVU.W src,Dn: quotient in the low word, remainder in the high word. A zero divisor
// gives the notice once per result and leaves both results 0.
template <class C>
inline void kit_divu_w_(C& c, int dn, uint16_t divisor) {
    if (divisor == 0) return kit_div_zero_(c, dn, "unsigned divide by zero");
    uint32_t a = kit_d(c, dn), q = a / divisor, r = a % divisor;
    if (q > 0xFFFF) {
        kit_set_nzvc(c, 1, 0, 1, 0);
        return;
    }
    kit_set_d(c, dn, r << 16 | q);
    kit_set_nz_result(c, (int16_t)q, 0, 0);
}
template <class C>
inline void kit_divs_w_(C& c, int dn, int16_t divisor) {
    if (divisor == 0) return kit_div_zero_(c, dn, "signed divide by zero");
    int64_t a = (int32_t)kit_d(c, dn), q = a / divisor, r = a % divisor;
    if (q > 32767 || q < -32768) {
        kit_set_nzvc(c, 1, 0, 1, 0);
        return;
    }
    kit_set_d(c, dn, (uint32_t)(uint16_t)r << 16 | (uint16_t)q);
    kit_set_nz_result(c, (int16_t)q, 0, 0);
}

#define KIT_BOTH_(decl_m, decl_k, call) \
    inline decl_m { call; }              \
    __attribute__((always_inline)) inline decl_k { call; }
KIT_BOTH_(void kit_moveq(M68kCpu* c, int dn, int8_t imm), void kit_moveq(KitCpu& c, int dn, int8_t imm),
          kit_moveq_(c, dn, imm))
KIT_BOTH_(void kit_move_l(M68kCpu* c, int dst, int src), void kit_move_l(KitCpu& c, int dst, int src),
          kit_move_l_(c, dst, src))
KIT_BOTH_(void kit_add_l_imm(M68kCpu* c, int dn, uint32_t imm), void kit_add_l_imm(KitCpu& c, int dn, uint32_t imm),
          kit_add_l_imm_(c, dn, imm))
KIT_BOTH_(void kit_add_l(M68kCpu* c, int dst, int src), void kit_add_l(KitCpu& c, int dst, int src),
          kit_add_l_imm_(c, dst, kit_d(c, src)))
KIT_BOTH_(void kit_sub_l_imm(M68kCpu* c, int dn, uint32_t imm), void kit_sub_l_imm(KitCpu& c, int dn, uint32_t imm),
          kit_sub_l_imm_(c, dn, imm))
KIT_BOTH_(void kit_eor_l(M68kCpu* c, int dst, int src), void kit_eor_l(KitCpu& c, int dst, int src),
          kit_eor_l_(c, dst, src))
KIT_BOTH_(void kit_cmp_l_imm(M68kCpu* c, int dn, uint32_t imm), void kit_cmp_l_imm(KitCpu& c, int dn, uint32_t imm),
          kit_cmp_l_imm_(c, dn, imm))
KIT_BOTH_(bool kit_dbra(M68kCpu* c, int dn), bool kit_dbra(KitCpu& c, int dn), return kit_dbra_(c, dn))
KIT_BOTH_(void kit_divu_w(M68kCpu* c, int dn, uint16_t divisor), void kit_divu_w(KitCpu& c, int dn, uint16_t divisor),
          kit_divu_w_(c, dn, divisor))
KIT_BOTH_(void kit_divs_w(M68kCpu* c, int dn, int16_t divisor), void kit_divs_w(KitCpu& c, int dn, int16_t divisor),
          kit_divs_w_(c, dn, divisor))
#undef KIT_BOTH_
inline bool kit_ne(const M68kCpu* c) { return c->regs.b[M68K_FLAG_Z] == 0; }
inline bool kit_eq(const M68kCpu* c) { return c->regs.b[M68K_FLAG_Z] != 0; }
__attribute__((always_inline)) inline bool kit_ne(KitCpu& c) { return (uint32_t)c.get(KIT_SLOT_NZ) != 0; }
__attribute__((always_inline)) inline bool kit_eq(KitCpu& c) { return (uint32_t)c.get(KIT_SLOT_NZ) == 0; }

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
