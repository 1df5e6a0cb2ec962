// Helpers for writing TMS320C25 step functions by hand, in exactly the translated form:
// a list of instructions (address, the words program memory must hold, the effect), a
// builder that turns it into the dense dispatch table of the contract, and effects for
// the common instructions. Each effect reads its own opcode from program memory, which
// the guard has just checked.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/c25_contract.h"

// A run function's instructions fall through to the next one in program order.
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"

// Opcodes (first words) of the instructions the kit's effects implement.
namespace c25op {
constexpr uint16_t lac(int dma, int shift = 0) { return (uint16_t)(0x2000 | (shift & 15) << 8 | (dma & 0x7F)); }
constexpr uint16_t sacl(int dma) { return (uint16_t)(0x6000 | (dma & 0x7F)); }
constexpr uint16_t add(int dma) { return (uint16_t)(0x0000 | (dma & 0x7F)); }
constexpr uint16_t out(int dma, int port) { return (uint16_t)(0xE000 | (port & 15) << 8 | (dma & 0x7F)); }
constexpr uint16_t in(int dma, int port) { return (uint16_t)(0x8000 | (port & 15) << 8 | (dma & 0x7F)); }
constexpr uint16_t lack(int k) { return (uint16_t)(0xCA00 | (k & 0xFF)); }
constexpr uint16_t addk(int k) { return (uint16_t)(0xCC00 | (k & 0xFF)); }
constexpr uint16_t subk(int k) { return (uint16_t)(0xCD00 | (k & 0xFF)); }
constexpr uint16_t rptk(int k) { return (uint16_t)(0xCB00 | (k & 0xFF)); }
constexpr uint16_t ldpk(int k) { return (uint16_t)(0xC800 | (k & 0x1FF)); }
constexpr uint16_t lark(int ar, int k) { return (uint16_t)(0xC000 | (ar & 7) << 8 | (k & 0xFF)); }
constexpr uint16_t sacl_ind(int field) { return (uint16_t)(0x6080 | (field & 0x7F)); }
constexpr uint16_t misc(int low) { return (uint16_t)(0xCE00 | (low & 0xFF)); }
constexpr uint16_t kNop = 0x5500;
constexpr uint16_t kB = 0xFF80;
constexpr uint16_t kBnz = 0xF580;
constexpr uint16_t kBanz = 0xFB80;
constexpr uint16_t kCall = 0xFE80;
constexpr uint16_t kLalk = 0xD001;  // LALK #k (second word), shift 0
constexpr uint16_t kIdle = 0xCE1F;
constexpr uint16_t kRet = 0xCE26;
constexpr uint16_t kEint = 0xCE00;
constexpr uint16_t kDint = 0xCE01;
}  // namespace c25op

// ---- Effects (C25InsnFn) ----
// The opcode of the running instruction: PC is pc + 1 until the effect moves it.
inline uint16_t c25k_opcode(const C25State* ctx) { return ctx->prog[(uint16_t)(ctx->pc - 1)]; }
inline uint16_t c25k_direct(const C25State* ctx, uint16_t op) {
    return (uint16_t)(ctx->dp * 128 + (op & 0x7F));
}

namespace c25fx {
inline bool nop(C25State*, int32_t) { return true; }
inline bool lac(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) {
        uint16_t v = c25_data_read(c, c25k_direct(c, op));
        int32_t x = c->sxm ? (int32_t)(int16_t)v : (int32_t)v;
        c->acc = (uint32_t)x << ((op >> 8) & 15);
    }
    return true;
}
inline bool add(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) {
        uint16_t v = c25_data_read(c, c25k_direct(c, op));
        c25_acc_add(c, c->sxm ? (uint32_t)(int32_t)(int16_t)v : v);
    }
    return true;
}
inline bool sacl(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) c25_data_write(c, c25k_direct(c, op), (uint16_t)c->acc);
    return true;
}
inline bool sacl_ind(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) c25_data_write(c, c25_ar_modify(c, op), (uint16_t)c->acc);
    return true;
}
inline bool out(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) c25_port_out(c, (op >> 8) & 15, c25_data_read(c, c25k_direct(c, op)));
    return true;
}
inline bool in(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) c25_data_write(c, c25k_direct(c, op), c25_port_in(c, (op >> 8) & 15));
    return true;
}
inline bool lack(C25State* c, int32_t) { c->acc = c25k_opcode(c) & 0xFF; return true; }
inline bool addk(C25State* c, int32_t n) {
    const uint32_t k = c25k_opcode(c) & 0xFF;
    for (int32_t i = 0; i < n; i++) c25_acc_add(c, k);
    return true;
}
inline bool subk(C25State* c, int32_t n) {
    const uint32_t k = c25k_opcode(c) & 0xFF;
    for (int32_t i = 0; i < n; i++) c25_acc_sub(c, k);
    return true;
}
inline bool rptk(C25State* c, int32_t) { c->rptc = c25k_opcode(c) & 0xFF; return true; }
inline bool ldpk(C25State* c, int32_t) { c->dp = c25k_opcode(c) & 0x1FF; return true; }
inline bool lark(C25State* c, int32_t) {
    const uint16_t op = c25k_opcode(c);
    c->ar[(op >> 8) & 7] = op & 0xFF;
    return true;
}
inline bool lalk(C25State* c, int32_t) {
    c->acc = c25_fetch2(c);
    return true;
}
inline bool b(C25State* c, int32_t) {
    c->pc = c25_fetch2(c);
    return true;
}
inline bool bnz(C25State* c, int32_t) {
    const uint16_t t = c25_fetch2(c);
    if (c->acc != 0) c->pc = t;
    return true;
}
// BANZ target,*- : taken while AR(ARP) is not zero; AR(ARP) is decremented either way.
inline bool banz(C25State* c, int32_t) {
    const uint16_t t = c25_fetch2(c);
    const bool nz = c->ar[c->arp & 7] != 0;
    c->ar[c->arp & 7] = (uint16_t)(c->ar[c->arp & 7] - 1);
    if (nz) c->pc = t;
    return true;
}
inline bool call(C25State* c, int32_t) {
    const uint16_t t = c25_fetch2(c);
    c25_push(c, c->pc);
    c->pc = t;
    return true;
}
inline bool misc(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    const uint16_t at = (uint16_t)(c->pc - 1);
    for (int32_t i = 0; i < n; i++)
        if (!c25_exec_misc(c, op, at)) return false;
    return true;
}
}  // namespace c25fx

// ---- Straight-run functions (C25RunFn) in the translated form ----
//   C25_RUN_BEGIN(name)
//   C25_RUN_AT(0x4000, 0x4001, C25V<c25op::addk(1), 0, 1, false, c25fx::addk>)
//   C25_RUN_THEN(0x4001, 0x4002, ...)  // address, its fall-through successor, the variants
//   C25_RUN_END()
// C25_RUN_AT opens a block: the run may start there (branch targets, the instruction
// after a branch or call). C25_RUN_THEN is reached only from the instruction before:
// with no case label it is no join, so the compiler keeps the context's fields in host
// registers through the block. A run asked to start there returns 0 and the loop steps.
// Each instruction stores last_pc and its count; steps and the timer are booked lazily
// (see c25_sync), and the loop's full check runs only after an instruction that left
// translated code or reached the watch's recheck point.
#define C25_RUN_BEGIN(name)                                 \
    int32_t name(C25State* ctx, int32_t n) {                 \
        uint32_t c25_done_ = 0;                             \
        C25RunWatch c25_watch_ = c25_run_watch(ctx);        \
        for (;;) {                                          \
            switch (ctx->pc) {
#define C25_RUN_THEN(addr, next, ...)                                                             \
    ctx->last_pc = (addr);                                                                        \
    ctx->run_started = ++c25_done_;                                                               \
    if (!c25_case<__VA_ARGS__>(ctx, (addr))) return c25_run_close(ctx, -1);                       \
    if (__builtin_expect(c25_done_ >= c25_watch_.recheck_at || ctx->run_booked == c25_done_, 0)) { \
        const C25RunCheck c25_check_ = c25_run_recheck(ctx, n);                                   \
        if (c25_check_.result) return c25_run_close(ctx, c25_check_.result < 0 ? -1 : (int32_t)c25_done_); \
        c25_watch_ = c25_check_.watch;                                                            \
    } else if (c25_done_ == (uint32_t)n || ctx->pc == c25_watch_.idle_pc) {                       \
        return c25_run_close(ctx, (int32_t)c25_done_);                                            \
    }                                                                                             \
    if (ctx->pc != (uint16_t)(next)) continue;
#define C25_RUN_AT(addr, next, ...)           \
    case (addr):                              \
        C25_RUN_THEN(addr, next, __VA_ARGS__)
#define C25_RUN_END()                                   \
    default: return c25_run_close(ctx, (int32_t)c25_done_); \
        }                                               \
        }                                               \
        }

// ---- Program list and dispatch table ----
struct C25KitInsn {
    uint16_t addr;
    uint16_t w0;
    uint16_t w1;      // second word of a two-word instruction
    uint8_t nwords;   // 1 or 2
    C25InsnFn run;
    uint8_t keeps_words = 0;
};

// A hand-written program: the dense dispatch table plus the words it expects. Several
// entries at one address are that address's variants (overlays).
struct C25KitProgram {
    std::vector<C25Variant> variants;
    std::vector<C25Slot> slots;
    std::vector<C25KitInsn> list;

    void build(const C25KitInsn* insns, size_t n) {
        list.assign(insns, insns + n);
        uint32_t top = 0;
        for (const C25KitInsn& i : list) top = i.addr + 1u > top ? i.addr + 1u : top;
        slots.assign(top, C25Slot{nullptr, 0});
        variants.clear();
        variants.reserve(list.size());
        std::vector<uint32_t> first(top, 0), count(top, 0);
        // Group the variants of each address contiguously.
        for (uint32_t a = 0; a < top; a++) {
            first[a] = (uint32_t)variants.size();
            for (const C25KitInsn& i : list)
                if (i.addr == a)
                    variants.push_back(C25Variant{{i.w0, i.w1}, i.nwords, i.keeps_words, i.run}), count[a]++;
        }
        for (uint32_t a = 0; a < top; a++)
            if (count[a]) slots[a] = C25Slot{&variants[first[a]], count[a]};
    }
    // Writes the first variant of every address into program memory (an image of
    // 65536 words, or the context's own program memory).
    void load(uint16_t* prog) const {
        std::vector<bool> done(slots.size(), false);
        for (const C25KitInsn& i : list) {
            if (done[i.addr]) continue;
            done[i.addr] = true;
            prog[i.addr] = i.w0;
            if (i.nwords > 1) prog[(uint16_t)(i.addr + 1)] = i.w1;
        }
    }
    bool step(C25State* ctx, uint16_t pc) const {
        return c25_dispatch(ctx, pc, slots.data(), (uint32_t)slots.size());
    }
};

// The program a kit-built step function dispatches over (one at a time, tests only).
inline const C25KitProgram*& c25_kit_active() {
    static const C25KitProgram* p = nullptr;
    return p;
}
inline bool c25_kit_step(C25State* ctx, uint16_t pc) { return c25_kit_active()->step(ctx, pc); }
