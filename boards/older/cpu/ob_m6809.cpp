// 6809 core: step, interrupt entry, reset, the 135 instruction handlers and their table.
// Handlers are built from a few templates over the addressing mode, so each one is a
// straight-line function with its mode computed in place; operands come from the
// translated instruction block, data through the state's bus callbacks.
#include "boards/older/cpu/ob_m6809.h"

#include <cstdio>

// Forced inlining lets the MODE and OPL template arguments fold to constants inside each handler,
// so no addressing-mode test is left at run time.
#define M6809_INLINE static inline __attribute__((always_inline))

namespace {

typedef ObM6809State S;

M6809_INLINE uint8_t rd(S* s, uint16_t a) { return s->read(s->user, a); }
M6809_INLINE void wr(S* s, uint16_t a, uint8_t v) { s->write(s->user, a, v); }
// Reads the high byte first, as big-endian memory holds it. The local variable fixes the order of
// the two bus reads, which matters when the callback has side effects. The second address wraps
// from 0xFFFF to 0x0000.
M6809_INLINE uint16_t rd16(S* s, uint16_t a) {
    uint16_t hi = rd(s, a);
    return (uint16_t)(hi << 8 | rd(s, (uint16_t)(a + 1)));
}
M6809_INLINE void wr16(S* s, uint16_t a, uint16_t v) {
    wr(s, a, (uint8_t)(v >> 8));
    wr(s, (uint16_t)(a + 1), (uint8_t)v);
}
// S points at the last byte pushed, so it moves down before the write; pull8 mirrors this by
// reading before it moves up.
M6809_INLINE void push8(S* s, uint8_t v) {
    s->s--;
    wr(s, s->s, v);
}
// Low byte first, so the high byte ends at the lower address and the word lies big-endian. With S
// = 0x0100, pushing 0x1234 puts 0x34 at 0x00FF and 0x12 at 0x00FE.
M6809_INLINE void push16(S* s, uint16_t v) {
    push8(s, (uint8_t)v);
    push8(s, (uint8_t)(v >> 8));
}
M6809_INLINE uint8_t pull8(S* s) {
    uint8_t v = rd(s, s->s);
    s->s++;
    return v;
}
// The high byte goes into a local first because C++ does not fix the order in which the two sides
// of an OR are evaluated.
M6809_INLINE uint16_t pull16(S* s) {
    uint16_t hi = pull8(s);
    return (uint16_t)(hi << 8 | pull8(s));
}
// D is not stored; it is composed from A (high) and B (low) on demand, so a write to either
// accumulator shows up in D at once.
M6809_INLINE uint16_t get_d(const S* s) { return (uint16_t)(s->a << 8 | s->b); }
M6809_INLINE void set_d(S* s, uint16_t v) {
    s->a = (uint8_t)(v >> 8);
    s->b = (uint8_t)v;
}
// Handlers and interrupt entry finish here, which keeps the running total and the returned count
// equal.
M6809_INLINE int done(S* s, int n) {
    s->cycles += (uint64_t)n;
    return n;
}
M6809_INLINE uint16_t word(const uint8_t* b) { return (uint16_t)(b[0] << 8 | b[1]); }

// ---- Flags ----
constexpr uint8_t kNZV = OB_M6809_N | OB_M6809_Z | OB_M6809_V;
constexpr uint8_t kNZVC = kNZV | OB_M6809_C;

M6809_INLINE uint8_t nz8(uint8_t v) { return (uint8_t)((v & 0x80 ? OB_M6809_N : 0) | (v ? 0 : OB_M6809_Z)); }
M6809_INLINE uint8_t nz16(uint16_t v) { return (uint8_t)((v & 0x8000 ? OB_M6809_N : 0) | (v ? 0 : OB_M6809_Z)); }
// Replaces the CCR bits named by mask and leaves the rest. Bits is not masked, so callers must
// keep it within mask or they would set flags they don't own.
M6809_INLINE void flags(S* s, uint8_t mask, uint8_t bits) { s->ccr = (uint8_t)((s->ccr & ~mask) | bits); }

// LD, ST, TST, AND, OR, BIT.
M6809_INLINE uint8_t logic8(S* s, uint8_t v) {
    // V is in the mask but never in the nz8 result, so it is cleared; C and H keep their values.
    flags(s, kNZV, nz8(v));
    return v;
}
M6809_INLINE uint16_t logic16(S* s, uint16_t v) {
    flags(s, kNZV, nz16(v));
    return v;
}
// Carry must be 0 or 1. Example: 0x7F + 0x01 gives 0x80 with N, V and H set and C clear.
M6809_INLINE uint8_t add8(S* s, uint8_t a, uint8_t m, int carry) {
    unsigned r = a + m + carry;
    uint8_t res = (uint8_t)r;
    uint8_t f = nz8(res);
    // Signed overflow: both operands have the same sign and the result has the other one.
    if (~(a ^ m) & (a ^ res) & 0x80) f |= OB_M6809_V;
    if (r > 0xFF) f |= OB_M6809_C;
    // XOR of operands and result leaves the carry that entered each bit, so bit 4 shows the carry
    // out of the low nibble.
    if ((a ^ m ^ res) & 0x10) f |= OB_M6809_H;
    flags(s, kNZVC | OB_M6809_H, f);
    return res;
}
// C means borrow here, and H is left alone. The compare handlers call this for its flags and drop
// the result. Example: 0x80 - 0x01 gives 0x7F with V set and C clear.
M6809_INLINE uint8_t sub8(S* s, uint8_t a, uint8_t m) {
    uint8_t res = (uint8_t)(a - m);
    uint8_t f = nz8(res);
    if ((a ^ m) & (a ^ res) & 0x80) f |= OB_M6809_V;
    if (m > a) f |= OB_M6809_C;
    flags(s, kNZVC, f);
    return res;
}
// Same rules as add8 one word wide, except that H is not touched.
M6809_INLINE uint16_t add16(S* s, uint16_t a, uint16_t m) {
    uint32_t r = (uint32_t)a + m;
    uint16_t res = (uint16_t)r;
    uint8_t f = nz16(res);
    if (~(a ^ m) & (a ^ res) & 0x8000) f |= OB_M6809_V;
    if (r > 0xFFFF) f |= OB_M6809_C;
    flags(s, kNZVC, f);
    return res;
}
M6809_INLINE uint16_t sub16(S* s, uint16_t a, uint16_t m) {
    uint16_t res = (uint16_t)(a - m);
    uint8_t f = nz16(res);
    if ((a ^ m) & (a ^ res) & 0x8000) f |= OB_M6809_V;
    if (m > a) f |= OB_M6809_C;
    flags(s, kNZVC, f);
    return res;
}

// Read-modify-write operations on one byte.
M6809_INLINE uint8_t op_neg(S* s, uint8_t v) {
    uint8_t r = (uint8_t)(0 - v);
    // C is the borrow of 0 - v, so it is set for every value but zero. V is set only for 0x80,
    // which negates to itself.
    flags(s, kNZVC, (uint8_t)(nz8(r) | (v == 0x80 ? OB_M6809_V : 0) | (v ? OB_M6809_C : 0)));
    return r;
}
M6809_INLINE uint8_t op_com(S* s, uint8_t v) {
    uint8_t r = (uint8_t)~v;
    // C is set whatever the operand is, and V is cleared by being in the mask.
    flags(s, kNZVC, (uint8_t)(nz8(r) | OB_M6809_C));
    return r;
}
// Takes and ignores an operand so that it fits the same RMW and INH macros as the other
// operations.
M6809_INLINE uint8_t op_clr(S* s, uint8_t) {
    flags(s, kNZVC, OB_M6809_Z);
    return 0;
}
// C is not in the mask, so a loop counter can change between the steps of a multi-byte addition
// without losing the carry. The same holds for op_dec.
M6809_INLINE uint8_t op_inc(S* s, uint8_t v) {
    uint8_t r = (uint8_t)(v + 1);
    flags(s, kNZV, (uint8_t)(nz8(r) | (v == 0x7F ? OB_M6809_V : 0)));
    return r;
}
M6809_INLINE uint8_t op_dec(S* s, uint8_t v) {
    uint8_t r = (uint8_t)(v - 1);
    flags(s, kNZV, (uint8_t)(nz8(r) | (v == 0x80 ? OB_M6809_V : 0)));
    return r;
}
M6809_INLINE uint8_t op_asl(S* s, uint8_t v) {
    uint8_t r = (uint8_t)(v << 1);
    // V is bit 7 XOR bit 6, that is, whether the shift changes the sign. 0x40 becomes 0x80 with V
    // set and C clear; 0xC0 becomes 0x80 with V clear and C set.
    flags(s, kNZVC, (uint8_t)(nz8(r) | (((v >> 7) ^ (v >> 6)) & 1 ? OB_M6809_V : 0) | (v & 0x80 ? OB_M6809_C : 0)));
    return r;
}
M6809_INLINE uint8_t op_rol(S* s, uint8_t v) {
    // OB_M6809_C is bit 0, so the masked CCR is itself the bit to shift in. It has to be read
    // before flags() replaces C with the outgoing bit 7.
    uint8_t r = (uint8_t)(v << 1 | (s->ccr & OB_M6809_C));
    flags(s, kNZVC, (uint8_t)(nz8(r) | (((v >> 7) ^ (v >> 6)) & 1 ? OB_M6809_V : 0) | (v & 0x80 ? OB_M6809_C : 0)));
    return r;
}
M6809_INLINE uint8_t op_asr(S* s, uint8_t v) {
    // Bit 7 is copied back to keep the sign: 0x81 becomes 0xC0 with C set. V is outside the mask
    // of all three right shifts and survives them.
    uint8_t r = (uint8_t)((v >> 1) | (v & 0x80));
    flags(s, OB_M6809_N | OB_M6809_Z | OB_M6809_C, (uint8_t)(nz8(r) | (v & 1 ? OB_M6809_C : 0)));
    return r;
}
M6809_INLINE uint8_t op_lsr(S* s, uint8_t v) {
    uint8_t r = (uint8_t)(v >> 1);
    flags(s, OB_M6809_N | OB_M6809_Z | OB_M6809_C, (uint8_t)(nz8(r) | (v & 1 ? OB_M6809_C : 0)));
    return r;
}
M6809_INLINE uint8_t op_ror(S* s, uint8_t v) {
    // The old carry enters at bit 7 and must be picked up before flags() stores the outgoing bit
    // 0.
    uint8_t r = (uint8_t)((v >> 1) | (s->ccr & OB_M6809_C ? 0x80 : 0));
    flags(s, OB_M6809_N | OB_M6809_Z | OB_M6809_C, (uint8_t)(nz8(r) | (v & 1 ? OB_M6809_C : 0)));
    return r;
}
M6809_INLINE uint8_t op_tst(S* s, uint8_t v) {
    flags(s, kNZV, nz8(v));
    return v;
}

// ---- Addressing ----
enum Mode { IMM, DIR, IDX, EXT };

// Takes the whole post-byte: the negative case sets the register-select bits along with the sign,
// the positive case masks them off. Low bits 0x1F give 0xFFFF (-1), 0x10 gives 0xFFF0 (-16).
M6809_INLINE uint16_t sext5(uint8_t v) { return (uint16_t)(v & 0x10 ? (v | 0xFFE0) : (v & 0x1F)); }

// Indexed effective address; pc moves past the whole instruction first, registers are
// updated here, the extra cycles go to extra.
template <int OPL>
M6809_INLINE uint16_t ea_idx(S* s, const uint8_t* b, int& extra) {
    // OPL is the number of opcode bytes, 1 or 2 with a prefix, so the post-byte follows directly.
    uint8_t p = b[OPL];
    // This must come before the switch: the PC-relative cases count from the end of the
    // instruction, and jsr_idx pushes this pc as its return address.
    s->pc = (uint16_t)(s->pc + OPL + 1 + ob_m6809_postbyte_offset_len(p));
    uint16_t* r;
    switch ((p >> 5) & 3) {
    case 0: r = &s->x; break;
    case 1: r = &s->y; break;
    case 2: r = &s->u; break;
    default: r = &s->s; break;
    }
    // Bit 7 clear means a 5-bit offset within the post-byte. Bit 4 is the offset's sign here, not
    // the indirect flag, hence the early return.
    if (!(p & 0x80)) {
        extra = 1;
        return (uint16_t)(*r + sext5(p));
    }
    uint16_t a;
    int x;
    switch (p & 0x0F) {
    // Post-increment hands out the old address; the pre-decrement cases below change the register
    // first and hand out the new one.
    case 0x0: a = *r; *r = (uint16_t)(*r + 1); x = 2; break;
    case 0x1: a = *r; *r = (uint16_t)(*r + 2); x = 3; break;
    case 0x2: *r = (uint16_t)(*r - 1); a = *r; x = 2; break;
    case 0x3: *r = (uint16_t)(*r - 2); a = *r; x = 3; break;
    case 0x4: a = *r; x = 0; break;
    // The accumulator offsets are signed: B = 0xFF addresses one byte below the register.
    case 0x5: a = (uint16_t)(*r + (int8_t)s->b); x = 1; break;
    case 0x6: a = (uint16_t)(*r + (int8_t)s->a); x = 1; break;
    case 0x8: a = (uint16_t)(*r + (int8_t)b[OPL + 1]); x = 1; break;
    // A 16-bit offset needs no sign extension because the sum wraps at 65536: adding 0xFFFE is the
    // same as subtracting 2.
    case 0x9: a = (uint16_t)(*r + word(b + OPL + 1)); x = 4; break;
    case 0xB: a = (uint16_t)(*r + get_d(s)); x = 4; break;
    case 0xC: a = (uint16_t)(s->pc + (int8_t)b[OPL + 1]); x = 1; break;
    case 0xD: a = (uint16_t)(s->pc + word(b + OPL + 1)); x = 5; break;
    // The address comes from the block and the selected register is unused. Post-byte 0x9F also
    // has the indirect bit, which makes 2 + 3 = 5 extra cycles.
    case 0xF: a = word(b + OPL + 1); x = 2; break;
    default:  // 7, 10, 14: R itself, no cost, remembered
        // Returning from here also skips the indirect step, so post-byte 0x97 still yields the
        // plain register and leaves 0x197 in bad_postbyte.
        s->bad_postbyte = 0x100 + p;
        extra = 0;
        return *r;
    }
    // Bit 4 asks for one more level: the address computed so far holds the big-endian pointer to
    // the operand. Post-byte 0x94 costs 0 + 3 extra cycles.
    if (p & 0x10) {
        a = rd16(s, a);
        x += 3;
    }
    extra = x;
    return a;
}

// For DIR, EXT and IDX only; IMM would fall into the indexed branch, so the operand readers handle
// it first. Extra is written only for IDX, which is why callers start it at 0.
template <int MODE, int OPL>
M6809_INLINE uint16_t ea(S* s, const uint8_t* b, int& extra) {
    if constexpr (MODE == DIR) {
        s->pc = (uint16_t)(s->pc + OPL + 1);
        // DP supplies the high byte: DP = 0x01 with operand 0x20 addresses 0x0120.
        return (uint16_t)(s->dp << 8 | b[OPL]);
    } else if constexpr (MODE == EXT) {
        s->pc = (uint16_t)(s->pc + OPL + 2);
        return word(b + OPL);
    } else {
        return ea_idx<OPL>(s, b, extra);
    }
}
// Immediate operands come from the instruction block and cause no bus read; the other modes make
// their data read through the callback.
template <int MODE, int OPL>
M6809_INLINE uint8_t operand8(S* s, const uint8_t* b, int& extra) {
    if constexpr (MODE == IMM) {
        s->pc = (uint16_t)(s->pc + OPL + 1);
        return b[OPL];
    } else {
        return rd(s, ea<MODE, OPL>(s, b, extra));
    }
}
template <int MODE, int OPL>
M6809_INLINE uint16_t operand16(S* s, const uint8_t* b, int& extra) {
    if constexpr (MODE == IMM) {
        s->pc = (uint16_t)(s->pc + OPL + 2);
        return word(b + OPL);
    } else {
        return rd16(s, ea<MODE, OPL>(s, b, extra));
    }
}

// ---- Register transfers ----
uint16_t reg_get(const S* s, int code) {
    // Codes follow the nibbles of the EXG/TFR operand byte. An 8-bit register is widened with 0xFF
    // above it, so transferring A = 0x12 to X gives 0xFF12. Codes without a register read as
    // 0xFFFF.
    switch (code) {
    case 0: return get_d(s);
    case 1: return s->x;
    case 2: return s->y;
    case 3: return s->u;
    case 4: return s->s;
    case 5: return s->pc;
    case 8: return (uint16_t)(0xFF00 | s->a);
    case 9: return (uint16_t)(0xFF00 | s->b);
    case 10: return (uint16_t)(0xFF00 | s->ccr);
    case 11: return (uint16_t)(0xFF00 | s->dp);
    default: return 0xFFFF;
    }
}
// 8-bit destinations keep the low byte, and codes without a register drop the value. Code 5 acts
// as a jump, which works because the callers have already advanced pc.
void reg_set(S* s, int code, uint16_t v) {
    switch (code) {
    case 0: set_d(s, v); break;
    case 1: s->x = v; break;
    case 2: s->y = v; break;
    case 3: s->u = v; break;
    case 4: s->s = v; break;
    case 5: s->pc = v; break;
    case 8: s->a = (uint8_t)v; break;
    case 9: s->b = (uint8_t)v; break;
    case 10: s->ccr = (uint8_t)v; break;
    case 11: s->dp = (uint8_t)v; break;
    default: break;
    }
}

// Branch conditions.
enum Cond { ALWAYS, HI, LS, CC, CS, NE, EQ, PL, MI };
// Sub8 and sub16 leave a borrow in C, so after a compare HI means unsigned greater and LS unsigned
// lower or same. The final return is reached only for a value outside Cond.
template <int C>
M6809_INLINE bool cond(const S* s) {
    uint8_t f = s->ccr;
    if constexpr (C == ALWAYS) return true;
    if constexpr (C == HI) return !(f & (OB_M6809_C | OB_M6809_Z));
    if constexpr (C == LS) return (f & (OB_M6809_C | OB_M6809_Z)) != 0;
    if constexpr (C == CC) return !(f & OB_M6809_C);
    if constexpr (C == CS) return (f & OB_M6809_C) != 0;
    if constexpr (C == NE) return !(f & OB_M6809_Z);
    if constexpr (C == EQ) return (f & OB_M6809_Z) != 0;
    if constexpr (C == PL) return !(f & OB_M6809_N);
    if constexpr (C == MI) return (f & OB_M6809_N) != 0;
    return false;
}
template <int C>
M6809_INLINE int short_branch(S* s, const uint8_t* b) {
    s->pc = (uint16_t)(s->pc + 2);
    // The signed offset counts from the next instruction, so 0xFE (-2) branches to the branch
    // itself. Taken or not, the cost is 3.
    if (cond<C>(s)) s->pc = (uint16_t)(s->pc + (int8_t)b[1]);
    return done(s, 3);
}
// These opcodes have a prefix byte, so the offset starts at b[2] and the length is 4. The 5 and 6
// cycles must agree with cycles and cycles_alt in the table.
template <int C>
M6809_INLINE int long_branch(S* s, const uint8_t* b) {
    s->pc = (uint16_t)(s->pc + 4);
    if (!cond<C>(s)) return done(s, 5);
    s->pc = (uint16_t)(s->pc + word(b + 2));
    return done(s, 6);
}

// Interrupt and forced entry: the entire state, or PC and CCR only.
void push_entire(S* s) {
    // Stacks 12 bytes in the order that rti pulls back in reverse. Callers set E beforehand,
    // because the stacked CCR is what tells rti how much to restore.
    push16(s, s->pc);
    push16(s, s->u);
    push16(s, s->y);
    push16(s, s->x);
    push8(s, s->dp);
    push8(s, s->b);
    push8(s, s->a);
    push8(s, s->ccr);
}

}  // namespace

// ---- Handlers ----
#define H(name) int ob_m6809_op_##name(ObM6809State* s, const uint8_t* b)

// 8-bit operand into an accumulator operation.
#define RD8(name, MODE, OPL, CYC, STMT)               \
    H(name) {                                         \
        int e = 0;                                    \
        uint8_t m = operand8<MODE, OPL>(s, b, e);     \
        STMT;                                         \
        return done(s, CYC + e);                      \
    }
// STMT sees the operand as m and runs after the address is computed, so in LDX ,X++ the loaded
// word replaces the incremented X.
#define RD16(name, MODE, OPL, CYC, STMT)              \
    H(name) {                                         \
        int e = 0;                                    \
        uint16_t m = operand16<MODE, OPL>(s, b, e);   \
        STMT;                                         \
        return done(s, CYC + e);                      \
    }
// REG is evaluated after ea(), so a store that also steps its own register, such as STX ,X++ in
// the 16-bit form, writes the updated value.
#define ST8(name, MODE, CYC, REG)                     \
    H(name) {                                         \
        int e = 0;                                    \
        uint16_t a = ea<MODE, 1>(s, b, e);            \
        wr(s, a, logic8(s, REG));                     \
        return done(s, CYC + e);                      \
    }
#define ST16(name, MODE, OPL, CYC, REG)               \
    H(name) {                                         \
        int e = 0;                                    \
        uint16_t a = ea<MODE, OPL>(s, b, e);          \
        wr16(s, a, logic16(s, REG));                  \
        return done(s, CYC + e);                      \
    }
// The read happens for every operation, CLR included although it ignores the value, so the bus
// sees one data read and then one write to the same address.
#define RMW(name, MODE, CYC, OP)                      \
    H(name) {                                         \
        int e = 0;                                    \
        uint16_t a = ea<MODE, 1>(s, b, e);            \
        uint8_t v = rd(s, a);                         \
        wr(s, a, OP(s, v));                           \
        return done(s, CYC + e);                      \
    }
// Kept apart from RMW because a test must not write the byte back.
#define TSTM(name, MODE, CYC)                         \
    H(name) {                                         \
        int e = 0;                                    \
        op_tst(s, rd(s, ea<MODE, 1>(s, b, e)));       \
        return done(s, CYC + e);                      \
    }
#define INH(name, CYC, STMT)        \
    H(name) {                       \
        s->pc = (uint16_t)(s->pc + 1); \
        STMT;                       \
        return done(s, CYC);        \
    }

// The carry argument is taken from CCR before add8 overwrites the flags, and being bit 0 it is
// already the 0 or 1 that add8 expects.
RD8(adca_imm, IMM, 1, 2, s->a = add8(s, s->a, m, s->ccr & OB_M6809_C))
RD8(adcb_imm, IMM, 1, 2, s->b = add8(s, s->b, m, s->ccr & OB_M6809_C))
RD8(adda_imm, IMM, 1, 2, s->a = add8(s, s->a, m, 0))
RD8(adda_dir, DIR, 1, 4, s->a = add8(s, s->a, m, 0))
RD8(adda_idx, IDX, 1, 4, s->a = add8(s, s->a, m, 0))
RD8(adda_ext, EXT, 1, 5, s->a = add8(s, s->a, m, 0))
RD8(addb_imm, IMM, 1, 2, s->b = add8(s, s->b, m, 0))
RD8(addb_dir, DIR, 1, 4, s->b = add8(s, s->b, m, 0))
RD8(addb_idx, IDX, 1, 4, s->b = add8(s, s->b, m, 0))
RD16(addd_imm, IMM, 1, 4, set_d(s, add16(s, get_d(s), m)))
RD16(addd_dir, DIR, 1, 6, set_d(s, add16(s, get_d(s), m)))
RD16(addd_idx, IDX, 1, 6, set_d(s, add16(s, get_d(s), m)))
RD16(addd_ext, EXT, 1, 7, set_d(s, add16(s, get_d(s), m)))
RD8(anda_imm, IMM, 1, 2, s->a = logic8(s, s->a & m))
RD8(anda_ext, EXT, 1, 5, s->a = logic8(s, s->a & m))
RD8(andb_imm, IMM, 1, 2, s->b = logic8(s, s->b & m))
RD8(andb_idx, IDX, 1, 4, s->b = logic8(s, s->b & m))
RD8(andcc_imm, IMM, 1, 3, s->ccr &= m)
RMW(asl_dir, DIR, 6, op_asl)
RD8(bita_imm, IMM, 1, 2, logic8(s, s->a & m))
RD8(bitb_imm, IMM, 1, 2, logic8(s, s->b & m))
RMW(clr_dir, DIR, 6, op_clr)
RMW(clr_idx, IDX, 6, op_clr)
RMW(clr_ext, EXT, 7, op_clr)
RD8(cmpa_imm, IMM, 1, 2, sub8(s, s->a, m))
RD8(cmpa_dir, DIR, 1, 4, sub8(s, s->a, m))
RD8(cmpa_idx, IDX, 1, 4, sub8(s, s->a, m))
RD8(cmpb_imm, IMM, 1, 2, sub8(s, s->b, m))
RD8(cmpb_dir, DIR, 1, 4, sub8(s, s->b, m))
RD16(cmpu_idx, IDX, 2, 7, sub16(s, s->u, m))
RD16(cmpx_imm, IMM, 1, 4, sub16(s, s->x, m))
RD16(cmpy_imm, IMM, 2, 5, sub16(s, s->y, m))
RMW(dec_dir, DIR, 6, op_dec)
RMW(dec_idx, IDX, 6, op_dec)
RMW(dec_ext, EXT, 7, op_dec)
RMW(inc_dir, DIR, 6, op_inc)
RMW(inc_idx, IDX, 6, op_inc)
RMW(inc_ext, EXT, 7, op_inc)

H(jmp_ext) {
    s->pc = word(b + 1);
    return done(s, 4);
}
H(jsr_idx) {
    int e = 0;
    // The target is computed before the push, so an S-relative address uses S as it was before the
    // return address went on the stack.
    uint16_t t = ea_idx<1>(s, b, e);
    push16(s, s->pc);
    s->pc = t;
    return done(s, 7 + e);
}
// The return address is the byte after this 3-byte instruction, so pc moves on before it is pushed
// and is then replaced.
H(jsr_ext) {
    s->pc = (uint16_t)(s->pc + 3);
    push16(s, s->pc);
    s->pc = word(b + 1);
    return done(s, 8);
}

// Loads set N and Z from the value and clear V through logic8 or logic16. Forms with OPL 2, such
// as LDS and LDY, have a prefixed opcode.
RD8(lda_imm, IMM, 1, 2, s->a = logic8(s, m))
RD8(lda_dir, DIR, 1, 4, s->a = logic8(s, m))
RD8(lda_idx, IDX, 1, 4, s->a = logic8(s, m))
RD8(lda_ext, EXT, 1, 5, s->a = logic8(s, m))
RD8(ldb_imm, IMM, 1, 2, s->b = logic8(s, m))
RD8(ldb_dir, DIR, 1, 4, s->b = logic8(s, m))
RD8(ldb_idx, IDX, 1, 4, s->b = logic8(s, m))
RD8(ldb_ext, EXT, 1, 5, s->b = logic8(s, m))
RD16(ldd_imm, IMM, 1, 3, set_d(s, logic16(s, m)))
RD16(ldd_dir, DIR, 1, 5, set_d(s, logic16(s, m)))
RD16(ldd_idx, IDX, 1, 5, set_d(s, logic16(s, m)))
RD16(ldd_ext, EXT, 1, 6, set_d(s, logic16(s, m)))
RD16(lds_imm, IMM, 2, 4, s->s = logic16(s, m))
RD16(ldu_imm, IMM, 1, 3, s->u = logic16(s, m))
RD16(ldu_dir, DIR, 1, 5, s->u = logic16(s, m))
RD16(ldu_idx, IDX, 1, 5, s->u = logic16(s, m))
RD16(ldx_imm, IMM, 1, 3, s->x = logic16(s, m))
RD16(ldx_dir, DIR, 1, 5, s->x = logic16(s, m))
RD16(ldx_idx, IDX, 1, 5, s->x = logic16(s, m))
RD16(ldx_ext, EXT, 1, 6, s->x = logic16(s, m))
RD16(ldy_imm, IMM, 2, 4, s->y = logic16(s, m))
RD16(ldy_dir, DIR, 2, 6, s->y = logic16(s, m))
RD16(ldy_idx, IDX, 2, 6, s->y = logic16(s, m))

H(leas_idx) {
    int e = 0;
    // Loads the address itself without reading memory there, apart from the pointer of an indirect
    // form. LEAS and LEAU change no flags, unlike LEAX and LEAY.
    s->s = ea_idx<1>(s, b, e);
    return done(s, 4 + e);
}
H(leau_idx) {
    int e = 0;
    s->u = ea_idx<1>(s, b, e);
    return done(s, 4 + e);
}
H(leax_idx) {
    int e = 0;
    // The returned address overwrites any step made by ea_idx, so LEAX ,X+ leaves X as it was,
    // while LEAX ,-X lowers it by one.
    s->x = ea_idx<1>(s, b, e);
    // Only Z changes, which lets X serve as a loop counter that is tested with BNE.
    flags(s, OB_M6809_Z, s->x ? 0 : OB_M6809_Z);
    return done(s, 4 + e);
}
H(leay_idx) {
    int e = 0;
    s->y = ea_idx<1>(s, b, e);
    flags(s, OB_M6809_Z, s->y ? 0 : OB_M6809_Z);
    return done(s, 4 + e);
}
RMW(neg_dir, DIR, 6, op_neg)

RD8(ora_imm, IMM, 1, 2, s->a = logic8(s, s->a | m))
RD8(ora_dir, DIR, 1, 4, s->a = logic8(s, s->a | m))
RD8(ora_idx, IDX, 1, 4, s->a = logic8(s, s->a | m))
RD8(ora_ext, EXT, 1, 5, s->a = logic8(s, s->a | m))
RD8(orb_imm, IMM, 1, 2, s->b = logic8(s, s->b | m))
RD8(orb_dir, DIR, 1, 4, s->b = logic8(s, s->b | m))

ST8(sta_dir, DIR, 4, s->a)
ST8(sta_idx, IDX, 4, s->a)
ST8(sta_ext, EXT, 5, s->a)
ST8(stb_dir, DIR, 4, s->b)
ST8(stb_idx, IDX, 4, s->b)
ST16(std_dir, DIR, 1, 5, get_d(s))
ST16(std_idx, IDX, 1, 5, get_d(s))
ST16(std_ext, EXT, 1, 6, get_d(s))
ST16(stu_idx, IDX, 1, 5, s->u)
ST16(stx_dir, DIR, 1, 5, s->x)
ST16(stx_idx, IDX, 1, 5, s->x)
ST16(sty_dir, DIR, 2, 6, s->y)

RD8(suba_imm, IMM, 1, 2, s->a = sub8(s, s->a, m))
RD8(suba_dir, DIR, 1, 4, s->a = sub8(s, s->a, m))
RD8(suba_idx, IDX, 1, 4, s->a = sub8(s, s->a, m))
RD8(subb_imm, IMM, 1, 2, s->b = sub8(s, s->b, m))
RD8(subb_dir, DIR, 1, 4, s->b = sub8(s, s->b, m))
RD8(subb_idx, IDX, 1, 4, s->b = sub8(s, s->b, m))
RD8(subb_ext, EXT, 1, 5, s->b = sub8(s, s->b, m))
RD16(subd_dir, DIR, 1, 6, set_d(s, sub16(s, get_d(s), m)))
RD16(subd_idx, IDX, 1, 6, set_d(s, sub16(s, get_d(s), m)))
TSTM(tst_dir, DIR, 6)
TSTM(tst_idx, IDX, 6)
TSTM(tst_ext, EXT, 7)

INH(nega, 2, s->a = op_neg(s, s->a))
INH(coma, 2, s->a = op_com(s, s->a))
INH(lsra, 2, s->a = op_lsr(s, s->a))
INH(asra, 2, s->a = op_asr(s, s->a))
INH(asla, 2, s->a = op_asl(s, s->a))
INH(rola, 2, s->a = op_rol(s, s->a))
INH(inca, 2, s->a = op_inc(s, s->a))
INH(tsta, 2, op_tst(s, s->a))
INH(clra, 2, s->a = op_clr(s, s->a))
INH(negb, 2, s->b = op_neg(s, s->b))
INH(comb, 2, s->b = op_com(s, s->b))
INH(rorb, 2, s->b = op_ror(s, s->b))
INH(aslb, 2, s->b = op_asl(s, s->b))
INH(decb, 2, s->b = op_dec(s, s->b))
INH(tstb, 2, op_tst(s, s->b))
INH(clrb, 2, s->b = op_clr(s, s->b))

H(bra) { return short_branch<ALWAYS>(s, b); }
H(bhi) { return short_branch<HI>(s, b); }
H(bls) { return short_branch<LS>(s, b); }
H(bcc) { return short_branch<CC>(s, b); }
H(bcs) { return short_branch<CS>(s, b); }
H(bne) { return short_branch<NE>(s, b); }
H(beq) { return short_branch<EQ>(s, b); }
H(bpl) { return short_branch<PL>(s, b); }
H(bmi) { return short_branch<MI>(s, b); }
H(lbne) { return long_branch<NE>(s, b); }
H(lbpl) { return long_branch<PL>(s, b); }

// Both the target and the return address are relative to the advanced pc, so the target is worked
// out before pc is replaced.
H(bsr) {
    s->pc = (uint16_t)(s->pc + 2);
    uint16_t t = (uint16_t)(s->pc + (int8_t)b[1]);
    push16(s, s->pc);
    s->pc = t;
    return done(s, 7);
}
H(rts) {
    s->pc = pull16(s);
    return done(s, 5);
}
H(rti) {
    s->ccr = pull8(s);
    int n = 6;
    if (s->ccr & OB_M6809_E) {
        s->a = pull8(s);
        s->b = pull8(s);
        s->dp = pull8(s);
        s->x = pull16(s);
        s->y = pull16(s);
        s->u = pull16(s);
        n = 15;
    }
    s->pc = pull16(s);
    return done(s, n);
}
H(exg) {
    s->pc = (uint16_t)(s->pc + 2);
    int r1 = b[1] >> 4, r2 = b[1] & 15;
    // Both values are read before either is written, otherwise the second register would get its
    // own value back.
    uint16_t v1 = reg_get(s, r1), v2 = reg_get(s, r2);
    reg_set(s, r1, v2);
    reg_set(s, r2, v1);
    return done(s, 8);
}
H(tfr) {
    s->pc = (uint16_t)(s->pc + 2);
    // The source is the high nibble and the destination the low one: 0x8B copies A (8) to DP (11).
    reg_set(s, b[1] & 15, reg_get(s, b[1] >> 4));
    return done(s, 6);
}
// ABX adds B as unsigned, unlike the B-offset indexed mode, and leaves the flags alone: X = 0x1000
// and B = 0xFF give 0x10FF. MUL below takes C from bit 7 of the product, which set_d has just
// placed in B.
INH(abx, 3, s->x = (uint16_t)(s->x + s->b))
INH(mul, 11,
    set_d(s, (uint16_t)(s->a * s->b));
    flags(s, OB_M6809_Z | OB_M6809_C, (uint8_t)((get_d(s) ? 0 : OB_M6809_Z) | (s->b & 0x80 ? OB_M6809_C : 0))))
H(pshs) {
    s->pc = (uint16_t)(s->pc + 2);
    uint8_t m = b[1];
    int n = 0;
    // The order from bit 7 down to bit 0 is the one push_entire uses. A pushed pc already points
    // past this instruction. Each byte costs one cycle: mask 0x36 stacks Y, X, B and A, 6 bytes,
    // for 5 + 6 = 11 cycles.
    if (m & 0x80) { push16(s, s->pc); n += 2; }
    if (m & 0x40) { push16(s, s->u); n += 2; }
    if (m & 0x20) { push16(s, s->y); n += 2; }
    if (m & 0x10) { push16(s, s->x); n += 2; }
    if (m & 0x08) { push8(s, s->dp); n++; }
    if (m & 0x04) { push8(s, s->b); n++; }
    if (m & 0x02) { push8(s, s->a); n++; }
    if (m & 0x01) { push8(s, s->ccr); n++; }
    return done(s, 5 + n);
}
H(puls) {
    s->pc = (uint16_t)(s->pc + 2);
    uint8_t m = b[1];
    int n = 0;
    // The tests run in the reverse order of pshs, so the same mask restores what it saved.
    if (m & 0x01) { s->ccr = pull8(s); n++; }
    if (m & 0x02) { s->a = pull8(s); n++; }
    if (m & 0x04) { s->b = pull8(s); n++; }
    if (m & 0x08) { s->dp = pull8(s); n++; }
    if (m & 0x10) { s->x = pull16(s); n += 2; }
    if (m & 0x20) { s->y = pull16(s); n += 2; }
    if (m & 0x40) { s->u = pull16(s); n += 2; }
    // Comes last because pc was stacked first. Pulling it makes the instruction a return: mask
    // 0x80 alone takes 7 cycles.
    if (m & 0x80) { s->pc = pull16(s); n += 2; }
    return done(s, 5 + n);
}

// ---- Opcode table ----
#define OP(opc, mode, len, cyc, alt, var, name) {opc, OB_M6809_##mode, len, cyc, alt, var, ob_m6809_op_##name, #name}
// For rows with a constant cost: cycles_alt repeats cycles and variable is 0. X below marks
// indexed rows as variable, as their post-byte adds cycles.
#define F(opc, mode, len, cyc, name) OP(opc, mode, len, cyc, cyc, 0, name)
#define X(opc, len, cyc, name) OP(opc, IDX, len, cyc, cyc, 1, name)

// Lengths and cycles repeat what the handlers hard-code, so change both together. The row count
// must match kObM6809OpCount: too many rows do not compile, while too few leave zeroed rows that
// build_index would file over opcode 0x00.
const ObM6809OpInfo kObM6809Ops[kObM6809OpCount] = {
    F(0x89, IMM8, 2, 2, adca_imm), F(0xC9, IMM8, 2, 2, adcb_imm),
    F(0x8B, IMM8, 2, 2, adda_imm), F(0x9B, DIR, 2, 4, adda_dir), X(0xAB, 2, 4, adda_idx), F(0xBB, EXT, 3, 5, adda_ext),
    F(0xCB, IMM8, 2, 2, addb_imm), F(0xDB, DIR, 2, 4, addb_dir), X(0xEB, 2, 4, addb_idx),
    F(0xC3, IMM16, 3, 4, addd_imm), F(0xD3, DIR, 2, 6, addd_dir), X(0xE3, 2, 6, addd_idx), F(0xF3, EXT, 3, 7, addd_ext),
    F(0x84, IMM8, 2, 2, anda_imm), F(0xB4, EXT, 3, 5, anda_ext),
    F(0xC4, IMM8, 2, 2, andb_imm), X(0xE4, 2, 4, andb_idx),
    F(0x1C, IMM8, 2, 3, andcc_imm), F(0x08, DIR, 2, 6, asl_dir),
    F(0x85, IMM8, 2, 2, bita_imm), F(0xC5, IMM8, 2, 2, bitb_imm),
    F(0x0F, DIR, 2, 6, clr_dir), X(0x6F, 2, 6, clr_idx), F(0x7F, EXT, 3, 7, clr_ext),
    F(0x81, IMM8, 2, 2, cmpa_imm), F(0x91, DIR, 2, 4, cmpa_dir), X(0xA1, 2, 4, cmpa_idx),
    F(0xC1, IMM8, 2, 2, cmpb_imm), F(0xD1, DIR, 2, 4, cmpb_dir),
    X(0x11A3, 3, 7, cmpu_idx), F(0x8C, IMM16, 3, 4, cmpx_imm), F(0x108C, IMM16, 4, 5, cmpy_imm),
    F(0x0A, DIR, 2, 6, dec_dir), X(0x6A, 2, 6, dec_idx), F(0x7A, EXT, 3, 7, dec_ext),
    F(0x0C, DIR, 2, 6, inc_dir), X(0x6C, 2, 6, inc_idx), F(0x7C, EXT, 3, 7, inc_ext),
    F(0x7E, EXT, 3, 4, jmp_ext), X(0xAD, 2, 7, jsr_idx), F(0xBD, EXT, 3, 8, jsr_ext),
    F(0x86, IMM8, 2, 2, lda_imm), F(0x96, DIR, 2, 4, lda_dir), X(0xA6, 2, 4, lda_idx), F(0xB6, EXT, 3, 5, lda_ext),
    F(0xC6, IMM8, 2, 2, ldb_imm), F(0xD6, DIR, 2, 4, ldb_dir), X(0xE6, 2, 4, ldb_idx), F(0xF6, EXT, 3, 5, ldb_ext),
    F(0xCC, IMM16, 3, 3, ldd_imm), F(0xDC, DIR, 2, 5, ldd_dir), X(0xEC, 2, 5, ldd_idx), F(0xFC, EXT, 3, 6, ldd_ext),
    F(0x10CE, IMM16, 4, 4, lds_imm),
    F(0xCE, IMM16, 3, 3, ldu_imm), F(0xDE, DIR, 2, 5, ldu_dir), X(0xEE, 2, 5, ldu_idx),
    F(0x8E, IMM16, 3, 3, ldx_imm), F(0x9E, DIR, 2, 5, ldx_dir), X(0xAE, 2, 5, ldx_idx), F(0xBE, EXT, 3, 6, ldx_ext),
    F(0x108E, IMM16, 4, 4, ldy_imm), F(0x109E, DIR, 3, 6, ldy_dir), X(0x10AE, 3, 6, ldy_idx),
    X(0x32, 2, 4, leas_idx), X(0x33, 2, 4, leau_idx), X(0x30, 2, 4, leax_idx), X(0x31, 2, 4, leay_idx),
    F(0x00, DIR, 2, 6, neg_dir),
    F(0x8A, IMM8, 2, 2, ora_imm), F(0x9A, DIR, 2, 4, ora_dir), X(0xAA, 2, 4, ora_idx), F(0xBA, EXT, 3, 5, ora_ext),
    F(0xCA, IMM8, 2, 2, orb_imm), F(0xDA, DIR, 2, 4, orb_dir),
    F(0x97, DIR, 2, 4, sta_dir), X(0xA7, 2, 4, sta_idx), F(0xB7, EXT, 3, 5, sta_ext),
    F(0xD7, DIR, 2, 4, stb_dir), X(0xE7, 2, 4, stb_idx),
    F(0xDD, DIR, 2, 5, std_dir), X(0xED, 2, 5, std_idx), F(0xFD, EXT, 3, 6, std_ext),
    X(0xEF, 2, 5, stu_idx), F(0x9F, DIR, 2, 5, stx_dir), X(0xAF, 2, 5, stx_idx), F(0x109F, DIR, 3, 6, sty_dir),
    F(0x80, IMM8, 2, 2, suba_imm), F(0x90, DIR, 2, 4, suba_dir), X(0xA0, 2, 4, suba_idx),
    F(0xC0, IMM8, 2, 2, subb_imm), F(0xD0, DIR, 2, 4, subb_dir), X(0xE0, 2, 4, subb_idx), F(0xF0, EXT, 3, 5, subb_ext),
    F(0x93, DIR, 2, 6, subd_dir), X(0xA3, 2, 6, subd_idx),
    F(0x0D, DIR, 2, 6, tst_dir), X(0x6D, 2, 6, tst_idx), F(0x7D, EXT, 3, 7, tst_ext),
    F(0x40, INH, 1, 2, nega), F(0x43, INH, 1, 2, coma), F(0x44, INH, 1, 2, lsra), F(0x47, INH, 1, 2, asra),
    F(0x48, INH, 1, 2, asla), F(0x49, INH, 1, 2, rola), F(0x4C, INH, 1, 2, inca), F(0x4D, INH, 1, 2, tsta),
    F(0x4F, INH, 1, 2, clra), F(0x50, INH, 1, 2, negb), F(0x53, INH, 1, 2, comb), F(0x56, INH, 1, 2, rorb),
    F(0x58, INH, 1, 2, aslb), F(0x5A, INH, 1, 2, decb), F(0x5D, INH, 1, 2, tstb), F(0x5F, INH, 1, 2, clrb),
    F(0x20, REL8, 2, 3, bra), F(0x22, REL8, 2, 3, bhi), F(0x23, REL8, 2, 3, bls), F(0x24, REL8, 2, 3, bcc),
    F(0x25, REL8, 2, 3, bcs), F(0x26, REL8, 2, 3, bne), F(0x27, REL8, 2, 3, beq), F(0x2A, REL8, 2, 3, bpl),
    F(0x2B, REL8, 2, 3, bmi),
    OP(0x1026, REL16, 4, 5, 6, 1, lbne), OP(0x102A, REL16, 4, 5, 6, 1, lbpl),
    F(0x8D, REL8, 2, 7, bsr), F(0x39, INH, 1, 5, rts), OP(0x3B, INH, 1, 6, 15, 1, rti),
    F(0x1E, REG, 2, 8, exg), F(0x1F, REG, 2, 6, tfr), F(0x3A, INH, 1, 3, abx), F(0x3D, INH, 1, 11, mul),
    OP(0x34, REG, 2, 5, 5, 1, pshs), OP(0x35, REG, 2, 5, 5, 1, puls),
};

#undef OP
#undef F
#undef X

namespace {
// Direct lookup by opcode: page 1, then the 0x10 and 0x11 pages.
struct OpIndex {
    // Null where the table has no row.
    const ObM6809OpInfo* page[3][256];
};
OpIndex build_index() {
    OpIndex ix{};
    for (const ObM6809OpInfo& r : kObM6809Ops) {
        // Maps the prefix to a page: 0x108E goes to page 1, 0x11A3 to page 2, and unprefixed
        // opcodes to page 0.
        int pg = r.opcode > 0xFF ? (r.opcode >> 8) - 0x0F : 0;
        ix.page[pg][r.opcode & 0xFF] = &r;
    }
    return ix;
}
// Built on the first call and kept; the entries point into the static table and so stay valid for
// the whole run.
const OpIndex& op_index() {
    static const OpIndex ix = build_index();
    return ix;
}
}  // namespace

const ObM6809OpInfo* ob_m6809_op_find(const uint8_t* bytes) {
    const OpIndex& ix = op_index();
    // The second byte is read only after a prefix, so one readable byte is enough for other
    // opcodes.
    if (bytes[0] == 0x10 || bytes[0] == 0x11) return ix.page[bytes[0] - 0x0F][bytes[1]];
    return ix.page[0][bytes[0]];
}

// ea_idx advances pc by this count, so it must agree with the offset bytes that each case there
// reads.
int ob_m6809_postbyte_offset_len(uint8_t p) {
    if (!(p & 0x80)) return 0;
    switch (p & 0x0F) {
    case 0x8: case 0xC: return 1;
    case 0x9: case 0xD: case 0xF: return 2;
    default: return 0;
    }
}

int ob_m6809_insn_length(const uint8_t* bytes) {
    const ObM6809OpInfo* r = ob_m6809_op_find(bytes);
    if (!r) return 0;
    if (r->mode != OB_M6809_IDX) return r->length;
    // The post-byte sits after one or two opcode bytes and must be readable for indexed opcodes.
    // Example: 0x10AE with post-byte 0xA9 is 3 + 2 = 5 bytes long.
    int opl = r->opcode > 0xFF ? 2 : 1;
    return r->length + ob_m6809_postbyte_offset_len(bytes[opl]);
}

// ---- Core ----
int ob_m6809_stop(ObM6809State* s, const char* reason) {
    // The dispatcher calls this before a handler has moved pc, so the printed and stored address
    // is that of the instruction that could not run. The returned 0 passes through as its cycle
    // count.
    fprintf(stderr, OB_M6809_STOP_FORMAT, reason, s->pc, s->bank);
    s->stopped = 1;
    s->stopped_pc = s->pc;
    return 0;
}

void ob_m6809_reset(ObM6809State* s) {
    // Only sets the two masks; the other CCR bits keep their values.
    s->ccr |= OB_M6809_I | OB_M6809_F;
    s->dp = 0;
    s->sync_wait = 0;
    s->firq_line = 0;
    s->irq_line = 0;
    s->nmi_pending = 0;
    s->cwai_stacked = 0;
    s->pending_entry = -1;
    // Goes through the read callback, so the bus and its memory must be set up before a reset.
    s->pc = rd16(s, 0xFFFE);
}

namespace {
// Overwrites pc with the vector's contents, so the caller must have stacked the old pc already,
// either just now or during the earlier wait.
int take_interrupt(S* s, uint16_t vector, int cycles) {
    s->cwai_stacked = 0;
    s->pc = rd16(s, vector);
    return done(s, cycles);
}
}  // namespace

int ob_m6809_step(ObM6809State* s) {
    if (s->stopped) return 0;
    // One test on the common path: no input asserted, no wait.
    if (!s->irq_inhibit && (s->firq_line | s->irq_line | s->nmi_pending | s->sync_wait | s->cwai_stacked)) {
        // An asserted line ends the sync wait even when its mask bit is set; execution then simply
        // goes on with the next instruction.
        if (s->firq_line || s->irq_line) s->sync_wait = 0;
        // NMI is tested first and no mask bit holds it back. Clearing the latch makes one edge
        // give one entry.
        if (s->nmi_pending) {
            s->sync_wait = 0;
            s->nmi_pending = 0;
            if (!s->cwai_stacked) {
                // E goes in before the push so that the stacked CCR tells rti to restore
                // everything. The masks are set only afterwards, so the stacked copy holds their
                // old state.
                s->ccr |= OB_M6809_E;
                push_entire(s);
            }
            s->ccr |= OB_M6809_I | OB_M6809_F;
            return take_interrupt(s, 0xFFFC, 19);
        }
        if (s->firq_line && !(s->ccr & OB_M6809_F)) {
            int n = 7;
            if (!s->cwai_stacked) {
                // E is cleared so that rti pulls only CCR and pc, the 3 bytes stacked here. If the
                // entire state was stacked while waiting, this is skipped and the entry costs 7
                // cycles instead of 10.
                s->ccr &= (uint8_t)~OB_M6809_E;
                push16(s, s->pc);
                push8(s, s->ccr);
                n = 10;
            }
            s->ccr |= OB_M6809_I | OB_M6809_F;
            return take_interrupt(s, 0xFFF6, n);
        }
        if (s->irq_line && !(s->ccr & OB_M6809_I)) {
            int n = 7;
            if (!s->cwai_stacked) {
                s->ccr |= OB_M6809_E;
                push_entire(s);
                n = 19;
            }
            s->ccr |= OB_M6809_I;
            return take_interrupt(s, 0xFFF8, n);
        }
        // Still waiting: time moves on by one cycle, and neither the hook nor an instruction runs.
        if (s->sync_wait || s->cwai_stacked) return done(s, 1);
    }
    // Runs before pending_entry is tested, so an entry or a skip that the hook requests takes
    // effect in this same step.
    if (s->hook) s->hook(s->user, s);
    if (s->pending_entry == -1) return ob_snd_prog_dispatch(s);
    // A one-time skip: pc stays where it is and no cycles are counted.
    if (s->pending_entry == -3) {
        s->pending_entry = -1;
        return 0;
    }
    // Stacks and masks like a FIRQ, but ignores the F mask and takes pc from the request instead
    // of a vector. The request is reset to -1 so that it fires once.
    if (s->pending_entry >= 0 && s->pending_entry <= 0xFFFF) {
        s->ccr &= (uint8_t)~OB_M6809_E;
        push16(s, s->pc);
        push8(s, s->ccr);
        s->ccr |= OB_M6809_I | OB_M6809_F;
        s->pc = (uint16_t)s->pending_entry;
        s->pending_entry = -1;
        return done(s, 10);
    }
    // Other values of pending_entry are left in place and do not hold up execution.
    return ob_snd_prog_dispatch(s);
}
