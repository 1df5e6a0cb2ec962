// M37702 executor: 256-entry tables of handlers on the opcode, one for operand bytes
// from the translation (fetch_ptr) and one for operands from the bus. Group-1 operations
// and the read-modify-write groups are templates over the operation and the addressing
// mode, so each table entry is a straight-line handler with its mode computed in place.
#include "sound/m37702_exec.h"

#include <array>

#include "sound/m37702_internal.h"

// Inlining is forced so that the cursor, which the helpers take by reference, can stay in
// registers through a handler. With real calls its address would escape and fp would be reloaded
// and stored around each helper.
#define M377_INLINE inline __attribute__((always_inline))

namespace {

// Used as template arguments, so the mode is settled at compile time. kImm and kAcc name no memory
// address: ea() returns 0 for them, and the operation bodies deal with them before asking for an
// address.
enum Mode {
    kImm, kDir, kDirX, kDirY, kSr, kDirInd, kDirXInd, kDirIndY, kSrIndY,
    kDirLong, kDirLongY, kAbs, kAbsX, kAbsY, kLong, kLongX, kAcc,
};

// One instruction's operand cursor: the translation's bytes (kept in a register for the
// whole instruction) or null, when the operands come from the bus at PG:PC.
struct Cx {
    M377State* s;
    const uint8_t* fp;
};

M377_INLINE bool m8(const M377State* s) { return (s->PS & M377_M) != 0; }
M377_INLINE bool x8(const M377State* s) { return (s->PS & M377_X) != 0; }
// Returns a reference so callers can read and then update the selected accumulator in place.
// b_select has to keep its value between the two steps of an instruction that do so.
M377_INLINE uint16_t& acc(M377State* s) { return s->b_select ? s->B : s->A; }

M377_INLINE uint8_t rd(Cx& c, uint32_t a) { return m377i_read(c.s, a); }
M377_INLINE void wr(Cx& c, uint32_t a, uint8_t v) { m377i_write(c.s, a, v); }

// PC advances on both paths, so it stays in step with fp while operands are read; PC-relative and
// return addresses rely on that. The pointer path makes no bus read, so it adds the byte's one
// cycle itself.
M377_INLINE uint8_t fetch8(Cx& c) {
    uint8_t b;
    if (c.fp) {
        b = *c.fp++;
        c.s->cycles++;
    } else {
        b = rd(c, (uint32_t)c.s->PG << 16 | c.s->PC);
    }
    c.s->PC++;
    return b;
}
// The low byte is taken in its own statement because the two fetches have side effects and C++
// does not order the operands of |. Operand bytes 0x34, 0x12 give 0x1234.
M377_INLINE uint16_t fetch16(Cx& c) {
    uint16_t lo = fetch8(c);
    return (uint16_t)(lo | fetch8(c) << 8);
}
M377_INLINE uint32_t fetch24(Cx& c) {
    uint32_t lo = fetch16(c);
    return lo | (uint32_t)fetch8(c) << 16;
}
// The second address is masked to 24 bits, so a word at 0xFFFFFF takes its high byte from 0. The
// bank is not held: a word at 0x01FFFF takes its high byte from 0x020000.
M377_INLINE uint16_t rd16(Cx& c, uint32_t a) {
    uint16_t lo = rd(c, a);
    return (uint16_t)(lo | rd(c, (a + 1) & 0xFFFFFF) << 8);
}
M377_INLINE uint16_t rd_w(Cx& c, uint32_t a, bool narrow) { return narrow ? rd(c, a) : rd16(c, a); }
// Low byte first, then the high one, with the same 24-bit wrap as rd16. A narrow write drops the
// upper byte of v, so callers may pass a value whose upper half is meaningless.
M377_INLINE void wr_w(Cx& c, uint32_t a, uint16_t v, bool narrow) {
    wr(c, a, (uint8_t)v);
    if (!narrow) wr(c, (a + 1) & 0xFFFFFF, (uint8_t)(v >> 8));
}
// S names the next free byte: store first, then step down. pull8 mirrors this by stepping up
// before it reads. The address has no bank part, so the stack lies in bank 0.
M377_INLINE void push8(Cx& c, uint8_t v) {
    wr(c, c.s->S, v);
    c.s->S--;
}
// High byte first, so the word lies low byte first in memory and pull16 can take the low byte
// first. With S = 0x01FF, pushing 0x1234 puts 0x12 at 0x01FF and 0x34 at 0x01FE, and leaves S =
// 0x01FD.
M377_INLINE void push16(Cx& c, uint16_t v) {
    push8(c, (uint8_t)(v >> 8));
    push8(c, (uint8_t)v);
}
M377_INLINE void push_w(Cx& c, uint16_t v, bool narrow) {
    if (narrow)
        push8(c, (uint8_t)v);
    else
        push16(c, v);
}
M377_INLINE uint8_t pull8(Cx& c) {
    c.s->S++;
    return rd(c, c.s->S);
}
M377_INLINE uint16_t pull16(Cx& c) {
    uint16_t lo = pull8(c);
    return (uint16_t)(lo | pull8(c) << 8);
}
// N and Z of a byte, as PS bits.
constexpr std::array<uint8_t, 256> kNZ8 = [] {
    std::array<uint8_t, 256> t{};
    // The entries are bytes, so the M377_N and M377_Z bits must lie in the low byte of PS; a flag
    // higher up would be cut off by the cast.
    for (int v = 0; v < 256; v++) t[v] = (uint8_t)((v == 0 ? M377_Z : 0) | (v & 0x80 ? M377_N : 0));
    return t;
}();
// Bits of v above the chosen width are ignored, so callers may pass an unmasked result. PS is
// built in a local and stored once, with its other bits kept.
M377_INLINE void set_nz(M377State* s, uint32_t v, bool narrow) {
    uint16_t ps = (uint16_t)(s->PS & ~(M377_N | M377_Z));
    if (narrow) {
        ps |= kNZ8[v & 0xFF];
    } else {
        if (!(v & 0xFFFF)) ps |= M377_Z;
        if (v & 0x8000) ps |= M377_N;
    }
    s->PS = ps;
}
M377_INLINE void set_flag(M377State* s, uint16_t f, bool on) { s->PS = (uint16_t)(on ? (s->PS | f) : (s->PS & ~f)); }
// A result at M width into a register: only the low byte with M set.
M377_INLINE void put_m(M377State* s, uint16_t& reg, uint16_t v) {
    reg = m8(s) ? (uint16_t)((reg & 0xFF00) | (v & 0xFF)) : v;
}
// A load of an index register: the high byte is 0 with X set.
M377_INLINE void put_x(M377State* s, uint16_t& reg, uint16_t v) { reg = x8(s) ? (uint16_t)(v & 0xFF) : v; }
// M decides how many operand bytes are consumed, not just the value's width. Reading M before it
// has its final value for the instruction would leave PC and the cursor one byte off for all that
// follows.
M377_INLINE uint16_t imm_m(Cx& c) { return m8(c.s) ? fetch8(c) : fetch16(c); }
M377_INLINE uint16_t imm_x(Cx& c) { return x8(c.s) ? fetch8(c) : fetch16(c); }

// The sum is cut to 16 bits, so direct addresses wrap inside bank 0 and do not carry into bank 1:
// DPR 0xFFF0 with operand 0x20 and index 0 gives 0x0010.
M377_INLINE uint32_t dir_addr(Cx& c, uint16_t index) {
    return (uint32_t)(uint16_t)(c.s->DPR + fetch8(c) + index);
}
M377_INLINE uint32_t sr_addr(Cx& c) { return (uint16_t)(c.s->S + (int8_t)fetch8(c)); }
// Unlike dir_addr, an index may carry into the next bank here: bank 0x01, base 0xFFF0 and index
// 0x20 give 0x020010. The sum wraps only at 24 bits.
M377_INLINE uint32_t bank_add(uint8_t bank, uint32_t base, uint16_t index) {
    return (((uint32_t)bank << 16) + base + index) & 0xFFFFFF;
}

// The pointer is read from bank 0, but the data it names lies in bank DT.
M377_INLINE uint32_t ea_dir_indirect(Cx& c) {
    uint16_t p = rd16(c, dir_addr(c, 0));
    return (uint32_t)c.s->DT << 16 | p;
}
// X is added before the pointer is read, so it selects one pointer from a table in the direct
// page. In ea_dir_indirect_y, Y is added afterwards, to the address the pointer holds.
M377_INLINE uint32_t ea_dir_x_indirect(Cx& c) {
    uint16_t p = rd16(c, dir_addr(c, c.s->X));
    return (uint32_t)c.s->DT << 16 | p;
}
M377_INLINE uint32_t ea_dir_indirect_y(Cx& c) {
    uint16_t p = rd16(c, dir_addr(c, 0));
    return bank_add(c.s->DT, p, c.s->Y);
}
M377_INLINE uint32_t ea_sr_indirect_y(Cx& c) {
    uint16_t p = rd16(c, sr_addr(c));
    return bank_add(c.s->DT, p, c.s->Y);
}
// The pointer is three bytes long and carries its own bank, so DT plays no part. Bytes 0x34, 0x12,
// 0x05 at the direct address give 0x051234.
M377_INLINE uint32_t ea_dir_long_indirect(Cx& c) {
    uint32_t a = dir_addr(c, 0);
    uint32_t lo = rd16(c, a);
    return lo | (uint32_t)rd(c, (a + 2) & 0xFFFFFF) << 16;
}

// Consumes the mode's operand bytes, so call it once per instruction, and before fetching operands
// that follow the address, such as a mask or an immediate. Each instantiation keeps just its own
// branch; the final return serves the modes without an address.
template <int MODE>
M377_INLINE uint32_t ea(Cx& c) {
    M377State* s = c.s;
    if constexpr (MODE == kDir) return dir_addr(c, 0);
    if constexpr (MODE == kDirX) return dir_addr(c, s->X);
    if constexpr (MODE == kDirY) return dir_addr(c, s->Y);
    if constexpr (MODE == kSr) return sr_addr(c);
    if constexpr (MODE == kDirInd) return ea_dir_indirect(c);
    if constexpr (MODE == kDirXInd) return ea_dir_x_indirect(c);
    if constexpr (MODE == kDirIndY) return ea_dir_indirect_y(c);
    if constexpr (MODE == kSrIndY) return ea_sr_indirect_y(c);
    if constexpr (MODE == kDirLong) return ea_dir_long_indirect(c);
    // Y is added to the full 24-bit pointer, so the sum can carry into the bank byte.
    if constexpr (MODE == kDirLongY) {
        uint32_t a = ea_dir_long_indirect(c);
        return (a + s->Y) & 0xFFFFFF;
    }
    if constexpr (MODE == kAbs) {
        uint16_t a = fetch16(c);
        return (uint32_t)s->DT << 16 | a;
    }
    if constexpr (MODE == kAbsX) {
        uint16_t a = fetch16(c);
        return bank_add(s->DT, a, s->X);
    }
    if constexpr (MODE == kAbsY) {
        uint16_t a = fetch16(c);
        return bank_add(s->DT, a, s->Y);
    }
    if constexpr (MODE == kLong) return fetch24(c);
    if constexpr (MODE == kLongX) {
        uint32_t a = fetch24(c);
        return (a + s->X) & 0xFFFFFF;
    }
    return 0;
}

// ---- ALU ----
M377_INLINE void adc(M377State* s, uint16_t operand) {
    bool narrow = m8(s);
    uint32_t mask = narrow ? 0xFF : 0xFFFF, sign = narrow ? 0x80 : 0x8000;
    uint16_t& r = acc(s);
    uint32_t a = r & mask, o = operand & mask, c = s->PS & M377_C, res;
    // Decimal mode adds one 4-bit digit at a time, passing the carry along. With M set, 0x19 +
    // 0x28 and carry 0: 9 + 8 = 17 exceeds 9, so the digit is (17 + 6) & 0xF = 7 with carry 1;
    // then 1 + 2 + 1 = 4, giving 0x47.
    if (s->PS & M377_D) {
        res = 0;
        int digits = narrow ? 2 : 4;
        for (int i = 0; i < digits; i++) {
            uint32_t t = (a >> (4 * i) & 0xF) + (o >> (4 * i) & 0xF) + c;
            c = t > 9;
            res |= ((c ? t + 6 : t) & 0xF) << (4 * i);
        }
    } else {
        uint32_t sum = a + o + c;
        c = sum > mask;
        res = sum & mask;
    }
    set_flag(s, M377_C, c != 0);
    // Signed overflow: both inputs have the same sign and the result has the other. For bytes,
    // 0x50 + 0x50 = 0xA0 sets V. In decimal mode the test uses the adjusted result.
    set_flag(s, M377_V, (~(a ^ o) & (a ^ res) & sign) != 0);
    put_m(s, r, (uint16_t)res);
    set_nz(s, res, narrow);
}
M377_INLINE void sbc(M377State* s, uint16_t operand) {
    bool narrow = m8(s);
    uint32_t mask = narrow ? 0xFF : 0xFFFF, sign = narrow ? 0x80 : 0x8000;
    uint16_t& r = acc(s);
    // Subtraction is done as addition of the complement plus carry, so C set means no borrow,
    // going in and coming out. For bytes, 5 - 3 with C set is 0x05 + 0xFC + 1 = 0x102: result
    // 0x02, C set. As o is already inverted, the overflow test is the same as in adc.
    uint32_t a = r & mask, o = ~operand & mask;
    uint32_t sum = a + o + (s->PS & M377_C), res = sum & mask;
    set_flag(s, M377_C, sum > mask);
    set_flag(s, M377_V, (~(a ^ o) & (a ^ res) & sign) != 0);
    put_m(s, r, (uint16_t)res);
    set_nz(s, res, narrow);
}
// Sets C, Z and N as for a subtraction but stores no result; V is left alone. C means reg >=
// operand, unsigned. For bytes, 0x10 against 0x20 clears C, and the difference 0xF0 sets N.
M377_INLINE void compare(M377State* s, uint16_t reg, uint16_t operand, bool narrow) {
    uint32_t mask = narrow ? 0xFF : 0xFFFF;
    set_flag(s, M377_C, (reg & mask) >= (operand & mask));
    set_nz(s, (uint32_t)(reg - operand) & mask, narrow);
}
// Kinds: 0 shifts left, 1 shifts right, 2 rotates left and 3 rotates right through carry. The old
// carry is loaded into c first because the rotates insert it before c is replaced by the bit
// shifted out. For a byte 0x81 with C set, kind 2 gives 0x03 and kind 3 gives 0xC0; both leave C
// set.
M377_INLINE uint16_t shift(M377State* s, uint16_t v, int kind, bool narrow) {
    uint32_t mask = narrow ? 0xFF : 0xFFFF, sign = narrow ? 0x80 : 0x8000;
    uint32_t x = v & mask, c = s->PS & M377_C, r;
    switch (kind) {
    case 0: r = (x << 1) & mask; c = (x & sign) != 0; break;
    case 1: r = x >> 1; c = x & 1; break;
    case 2: r = ((x << 1) | c) & mask; c = (x & sign) != 0; break;
    default: r = (x >> 1) | (c ? sign : 0); c = x & 1; break;
    }
    set_flag(s, M377_C, c != 0);
    set_nz(s, r, narrow);
    return (uint16_t)r;
}

// addr must already be worked out by the caller, because the mask follows the address bytes in the
// instruction and is fetched here. The mask and the memory access both have M width.
M377_INLINE void set_clear_bits(Cx& c, uint32_t addr, int set) {
    M377State* s = c.s;
    bool narrow = m8(s);
    uint16_t mask = imm_m(c);
    uint16_t v = rd_w(c, addr, narrow);
    set_flag(s, M377_Z, (v & mask) == 0);
    wr_w(c, addr, set ? (uint16_t)(v | mask) : (uint16_t)(v & ~mask), narrow);
}

// Selects the mode from the low five bits of the second opcode byte. The modes here must match
// operand_form in op_page89 and the length cases in m377_insn_length. Other values return 0
// without fetching, so the cursor does not move.
M377_INLINE uint16_t read_operand(Cx& c, uint8_t second) {
    bool narrow = m8(c.s);
    switch (second & 0x1F) {
    case 0x01: return rd_w(c, ea<kDirXInd>(c), narrow);
    case 0x03: return rd_w(c, ea<kSr>(c), narrow);
    case 0x05: return rd_w(c, ea<kDir>(c), narrow);
    case 0x09: return imm_m(c);
    case 0x0D: return rd_w(c, ea<kAbs>(c), narrow);
    case 0x11: return rd_w(c, ea<kDirIndY>(c), narrow);
    case 0x12: return rd_w(c, ea<kDirInd>(c), narrow);
    case 0x15: return rd_w(c, ea<kDirX>(c), narrow);
    case 0x19: return rd_w(c, ea<kAbsY>(c), narrow);
    case 0x1D: return rd_w(c, ea<kAbsX>(c), narrow);
    default: return 0;
    }
}

// ---- Handlers ----
// H<body, FP> is a body's table entry. FP: the operand bytes come from fetch_ptr (set;
// read into the cursor and stored back at the end), else from the bus; each table is
// built for one of the two, so a fetch has no test of its source.
typedef void (*Body)(Cx&);

template <Body BODY, bool FP>
int H(M377State* s) {
    Cx c{s, FP ? s->fetch_ptr : nullptr};
    // Tells the compiler that the pointer is set, which lets it drop the test in fetch8. It is
    // also a hard precondition: calling a handler from the pointer table with a null fetch_ptr is
    // undefined behaviour. m377_execute picks the table accordingly.
    if (FP && !c.fp) __builtin_unreachable();
    BODY(c);
    // The cursor's own copy wins: a change made to s->fetch_ptr while BODY runs is overwritten
    // here. After a jump or taken branch the pointer still stands just past the operands while PC
    // has moved, so it must be derived anew before it serves the next fetch.
    if (FP) s->fetch_ptr = c.fp;
    return 1;
}

// Returns 0 without touching the state, where H returns 1. m377_execute passes this on, so its
// caller can tell that the opcode was not carried out.
int op_none(M377State*) { return 0; }

enum G1 { kOra, kAnd, kEor, kAdc, kSta, kLda, kCmp, kSbc };

// Loads, logic, arithmetic, compare and store share this one body. The operand is read at M width
// before the register is touched. N and Z come from the register after put_m, so with M set the
// untouched high byte of the accumulator has no effect on them.
template <int OP, int MODE>
M377_INLINE void op_g1(Cx& c) {
    M377State* s = c.s;
    if constexpr (OP == kSta) {
        uint32_t a = ea<MODE>(c);
        wr_w(c, a, acc(s), m8(s));
    } else {
        uint16_t v;
        if constexpr (MODE == kImm)
            v = imm_m(c);
        else
            v = rd_w(c, ea<MODE>(c), m8(s));
        uint16_t& r = acc(s);
        bool narrow = m8(s);
        if constexpr (OP == kOra) { put_m(s, r, r | v); set_nz(s, r, narrow); }
        if constexpr (OP == kAnd) { put_m(s, r, r & v); set_nz(s, r, narrow); }
        if constexpr (OP == kEor) { put_m(s, r, r ^ v); set_nz(s, r, narrow); }
        if constexpr (OP == kLda) { put_m(s, r, v); set_nz(s, r, narrow); }
        if constexpr (OP == kAdc) adc(s, v);
        if constexpr (OP == kSbc) sbc(s, v);
        if constexpr (OP == kCmp) compare(s, r, v, narrow);
    }
}

// Shifts (kind 0-3), DEC (4), INC (5) on the accumulator or memory at M width.
template <int KIND, int MODE>
M377_INLINE void op_rmw(Cx& c) {
    M377State* s = c.s;
    bool narrow = m8(s);
    // DEC and INC change N and Z but not C, unlike the shifts. The step is done in 16 bits and cut
    // by the caller: a byte 0x00 decremented gives 0xFFFF, and only 0xFF is stored, with N set.
    auto apply = [&](uint16_t v) -> uint16_t {
        if constexpr (KIND < 4) {
            return shift(s, v, KIND, narrow);
        } else {
            uint16_t r = (uint16_t)(KIND == 4 ? v - 1 : v + 1);
            set_nz(s, r, narrow);
            return r;
        }
    };
    if constexpr (MODE == kAcc) {
        uint16_t& r = acc(s);
        put_m(s, r, apply(r));
    } else {
        // The address is worked out once and used for both the read and the write, since a second
        // ea() would consume further operand bytes.
        uint32_t a = ea<MODE>(c);
        uint16_t v = rd_w(c, a, narrow);
        wr_w(c, a, apply(v), narrow);
    }
}

// Index loads, stores and compares at X width. REG 0 = X, 1 = Y.
template <int REG>
M377_INLINE uint16_t& xreg(M377State* s) { return REG == 0 ? s->X : s->Y; }
template <int REG, int MODE>
M377_INLINE void op_ldxy(Cx& c) {
    M377State* s = c.s;
    uint16_t v = MODE == kImm ? imm_x(c) : rd_w(c, ea<MODE>(c), x8(s));
    put_x(s, xreg<REG>(s), v);
    set_nz(s, v, x8(s));
}
// A store changes no flags; with X set it writes one byte.
template <int REG, int MODE>
M377_INLINE void op_stxy(Cx& c) {
    M377State* s = c.s;
    uint32_t a = ea<MODE>(c);
    wr_w(c, a, xreg<REG>(s), x8(s));
}
template <int REG, int MODE>
M377_INLINE void op_cpxy(Cx& c) {
    M377State* s = c.s;
    uint16_t v = MODE == kImm ? imm_x(c) : rd_w(c, ea<MODE>(c), x8(s));
    compare(s, xreg<REG>(s), v, x8(s));
}
// INX/INY/DEX/DEY: the step is 16 bits; N and Z at X width.
template <int REG, int DELTA>
M377_INLINE void op_stepxy(Cx& c) {
    M377State* s = c.s;
    uint16_t& r = xreg<REG>(s);
    r = (uint16_t)(r + DELTA);
    set_nz(s, r, x8(s));
}

// The width of a transfer follows its destination: TAX and TAY go by X, TXA and TYA by M. With M
// set and X clear, the accumulator's hidden high byte is therefore copied into the index register
// too.
M377_INLINE void op_tax(Cx& c) { M377State* s = c.s; put_x(s, s->X, acc(s)); set_nz(s, s->X, x8(s)); }
M377_INLINE void op_tay(Cx& c) { M377State* s = c.s; put_x(s, s->Y, acc(s)); set_nz(s, s->Y, x8(s)); }
// With M set, put_m replaces only the low byte, so the accumulator's high byte survives the
// transfer.
M377_INLINE void op_txa(Cx& c) { M377State* s = c.s; uint16_t& r = acc(s); put_m(s, r, s->X); set_nz(s, r, m8(s)); }
M377_INLINE void op_tya(Cx& c) { M377State* s = c.s; uint16_t& r = acc(s); put_m(s, r, s->Y); set_nz(s, r, m8(s)); }
M377_INLINE void op_txy(Cx& c) { M377State* s = c.s; s->Y = s->X; set_nz(s, s->Y, x8(s)); }
M377_INLINE void op_tyx(Cx& c) { M377State* s = c.s; s->X = s->Y; set_nz(s, s->X, x8(s)); }
M377_INLINE void op_txs(Cx& c) { c.s->S = c.s->X; }
M377_INLINE void op_tsx(Cx& c) { M377State* s = c.s; put_x(s, s->X, s->S); set_nz(s, s->X, x8(s)); }
M377_INLINE void op_tas(Cx& c) { c.s->S = c.s->A; }
// The transfers between A and S or DPR move 16 bits whatever M says, so N and Z are also taken
// from 16 bits.
M377_INLINE void op_tsa(Cx& c) { M377State* s = c.s; s->A = s->S; set_nz(s, s->A, false); }
M377_INLINE void op_tad(Cx& c) { M377State* s = c.s; s->DPR = s->A; set_nz(s, s->DPR, false); }
M377_INLINE void op_tda(Cx& c) { M377State* s = c.s; s->A = s->DPR; set_nz(s, s->A, false); }

M377_INLINE void op_pha(Cx& c) { push_w(c, acc(c.s), m8(c.s)); }
// Must pull as many bytes as op_pha pushed, so M has to be the same at both ends; otherwise S ends
// up one byte off.
M377_INLINE void op_pla(Cx& c) {
    M377State* s = c.s;
    uint16_t v = m8(s) ? pull8(c) : pull16(c);
    uint16_t& r = acc(s);
    put_m(s, r, v);
    set_nz(s, r, m8(s));
}
M377_INLINE void op_phx(Cx& c) { push_w(c, c.s->X, x8(c.s)); }
M377_INLINE void op_phy(Cx& c) { push_w(c, c.s->Y, x8(c.s)); }
M377_INLINE void op_plx(Cx& c) {
    M377State* s = c.s;
    uint16_t v = x8(s) ? pull8(c) : pull16(c);
    put_x(s, s->X, v);
    set_nz(s, v, x8(s));
}
M377_INLINE void op_ply(Cx& c) {
    M377State* s = c.s;
    uint16_t v = x8(s) ? pull8(c) : pull16(c);
    put_x(s, s->Y, v);
    set_nz(s, v, x8(s));
}
M377_INLINE void op_php(Cx& c) { push16(c, c.s->PS); }
// Replaces the whole PS, M and X included, so the widths of immediates, memory operands and pushes
// may differ from the next instruction on.
M377_INLINE void op_plp(Cx& c) { uint16_t v = pull16(c); c.s->PS = v; }
M377_INLINE void op_phd(Cx& c) { push16(c, c.s->DPR); }
M377_INLINE void op_pld(Cx& c) { M377State* s = c.s; uint16_t v = pull16(c); s->DPR = v; set_nz(s, s->DPR, false); }
M377_INLINE void op_phg(Cx& c) { push8(c, c.s->PG); }
M377_INLINE void op_pht(Cx& c) { push8(c, c.s->DT); }
M377_INLINE void op_plt(Cx& c) { M377State* s = c.s; uint8_t v = pull8(c); s->DT = v; set_nz(s, s->DT, true); }
M377_INLINE void op_pea(Cx& c) { push16(c, fetch16(c)); }
M377_INLINE void op_pei(Cx& c) { uint32_t a = dir_addr(c, 0); push16(c, rd16(c, a)); }
// The displacement counts from the end of the instruction, so PC is read after fetch16 has moved
// it past the operand.
M377_INLINE void op_per(Cx& c) { uint16_t d = fetch16(c); push16(c, (uint16_t)(c.s->PC + d)); }
// Each set bit of the mask pushes one register, from bit 0 upwards. PS goes last, so it ends on
// top of the stack where op_pul can take it first. A mask of 0 pushes nothing.
M377_INLINE void op_psh(Cx& c) {
    M377State* s = c.s;
    uint8_t m = fetch8(c);
    if (m & 0x01) push_w(c, s->A, m8(s));
    if (m & 0x02) push_w(c, s->B, m8(s));
    if (m & 0x04) push_w(c, s->X, x8(s));
    if (m & 0x08) push_w(c, s->Y, x8(s));
    if (m & 0x10) push16(c, s->DPR);
    if (m & 0x20) push8(c, s->DT);
    if (m & 0x40) push8(c, s->PG);
    if (m & 0x80) push16(c, s->PS);
}
M377_INLINE void op_pul(Cx& c) {
    M377State* s = c.s;
    uint8_t m = fetch8(c);
    // PS comes first because it restores M and X, which decide how many bytes the later pulls
    // take. Its widths are those in force when op_psh pushed the registers. The rest follows in
    // the reverse of the push order.
    if (m & 0x80) { uint16_t v = pull16(c); s->PS = v; }
    // Bit 0x40, which makes op_psh push PG, pulls nothing here, so a mask handed to both would
    // leave that byte on the stack.
    if (m & 0x20) { uint8_t v = pull8(c); s->DT = v; }
    if (m & 0x10) { uint16_t v = pull16(c); s->DPR = v; }
    if (m & 0x08) { uint16_t v = x8(s) ? pull8(c) : pull16(c); put_x(s, s->Y, v); }
    if (m & 0x04) { uint16_t v = x8(s) ? pull8(c) : pull16(c); put_x(s, s->X, v); }
    if (m & 0x02) { uint16_t v = m8(s) ? pull8(c) : pull16(c); put_m(s, s->B, v); }
    if (m & 0x01) { uint16_t v = m8(s) ? pull8(c) : pull16(c); put_m(s, s->A, v); }
}

template <uint16_t FLAG, bool ON>
M377_INLINE void op_flag(Cx& c) { set_flag(c.s, FLAG, ON); }
// The mask is widened before it is inverted, so the high byte of PS is kept. CLP and SEP can
// change M and X, and with them the length of later instructions.
M377_INLINE void op_clp(Cx& c) { uint8_t v = fetch8(c); c.s->PS = (uint16_t)(c.s->PS & ~(uint16_t)v); }
M377_INLINE void op_sep(Cx& c) { uint8_t v = fetch8(c); c.s->PS = (uint16_t)(c.s->PS | v); }

// The displacement is fetched even when the branch is not taken, so PC moves past it, and it
// counts from there: for a branch at 0x1000, PC is 0x1002 after the fetch and a displacement of
// 0xFE leads back to 0x1000. Taking the branch costs two more cycles.
template <uint16_t FLAG, bool SET>
M377_INLINE void op_branch(Cx& c) {
    int8_t d = (int8_t)fetch8(c);
    if (((c.s->PS & FLAG) != 0) == SET) {
        c.s->PC = (uint16_t)(c.s->PC + d);
        c.s->cycles += 2;
    }
}
M377_INLINE void op_bra(Cx& c) {
    int8_t d = (int8_t)fetch8(c);
    c.s->PC = (uint16_t)(c.s->PC + d);
    c.s->cycles += 2;
}
M377_INLINE void op_brl(Cx& c) { uint16_t d = fetch16(c); c.s->PC = (uint16_t)(c.s->PC + d); }

// The operands lie in the order address, mask, displacement, and are all fetched before the memory
// read. SET branches when all mask bits are set, the other form when all are clear. With mask 0x81
// and memory 0x80, neither branches; with mask 0, both do.
template <bool SET, int MODE>
M377_INLINE void op_bbx(Cx& c) {
    uint32_t a = ea<MODE>(c);
    bool narrow = m8(c.s);
    uint16_t mask = imm_m(c);
    int8_t d = (int8_t)fetch8(c);
    uint16_t v = rd_w(c, a, narrow) & mask;
    if (SET ? v == mask : v == 0) {
        c.s->PC = (uint16_t)(c.s->PC + d);
        c.s->cycles += 2;
    }
}
template <int SET, int MODE>
M377_INLINE void op_seb_clb(Cx& c) { set_clear_bits(c, ea<MODE>(c), SET); }
// The address bytes precede the immediate, so ea() has to run first. No flags change.
template <int MODE>
M377_INLINE void op_ldm(Cx& c) {
    uint32_t a = ea<MODE>(c);
    uint16_t v = imm_m(c);
    wr_w(c, a, v, m8(c.s));
}
// Moves one byte per execution. The first operand byte is the destination bank, which stays in DT;
// the second is the source bank. STEP is 1 or -1, so the block is walked upwards or downwards.
template <int STEP>
M377_INLINE void op_move(Cx& c) {
    M377State* s = c.s;
    uint8_t dst = fetch8(c), src = fetch8(c);
    s->DT = dst;
    uint8_t b = rd(c, (uint32_t)src << 16 | s->X);
    wr(c, (uint32_t)dst << 16 | s->Y, b);
    // With X set the indexes wrap within their low byte: 0xFF stepped by 1 becomes 0x00 and the
    // high byte is kept.
    if (x8(s)) {
        s->X = (uint16_t)((s->X & 0xFF00) | ((s->X + STEP) & 0xFF));
        s->Y = (uint16_t)((s->Y & 0xFF00) | ((s->Y + STEP) & 0xFF));
    } else {
        s->X = (uint16_t)(s->X + STEP);
        s->Y = (uint16_t)(s->Y + STEP);
    }
    // A holds the count less one, as 16 bits whatever M says. Until it was 0 before the decrement,
    // PC goes back over the three instruction bytes so that the same move runs again. A = 2 moves
    // three bytes and ends at 0xFFFF.
    uint16_t before = s->A;
    s->A = (uint16_t)(s->A - 1);
    if (before != 0) c.s->PC = (uint16_t)(c.s->PC - 3);
}

M377_INLINE void op_jmp_abs(Cx& c) { c.s->PC = fetch16(c); }
M377_INLINE void op_jmp_long(Cx& c) {
    uint32_t l = fetch24(c);
    c.s->PC = (uint16_t)l;
    c.s->PG = (uint8_t)(l >> 16);
}
// The pointer is read from bank 0, whereas op_jmp_indx reads its table from the program bank, with
// the index wrapping inside that bank. PG is unchanged in both.
M377_INLINE void op_jmp_ind(Cx& c) {
    uint16_t a = fetch16(c);
    uint16_t t = rd16(c, a);
    c.s->PC = t;
}
M377_INLINE void op_jmp_indx(Cx& c) {
    uint16_t a = fetch16(c);
    uint16_t t = rd16(c, (uint32_t)c.s->PG << 16 | (uint16_t)(a + c.s->X));
    c.s->PC = t;
}
M377_INLINE void op_jmp_long_ind(Cx& c) {
    uint32_t a = fetch16(c);
    uint16_t pc = rd16(c, a);
    uint8_t pg = (uint8_t)rd(c, a + 2);
    c.s->PG = pg;
    c.s->PC = pc;
}
// The return address is that of the next instruction, because PC has already passed the operand.
// op_rts loads it as pulled, so the two must be changed together.
M377_INLINE void op_jsr_abs(Cx& c) {
    uint16_t a = fetch16(c);
    push16(c, c.s->PC);
    c.s->PC = a;
}
M377_INLINE void op_jsr_indx(Cx& c) {
    uint16_t a = fetch16(c);
    // The target is read before the push, so the return address cannot overwrite the pointer if
    // the stack happens to overlap the table.
    uint16_t t = rd16(c, (uint32_t)c.s->PG << 16 | (uint16_t)(a + c.s->X));
    push16(c, c.s->PC);
    c.s->PC = t;
}
M377_INLINE void op_jsr_long(Cx& c) {
    uint32_t l = fetch24(c);
    // The bank goes first and the offset second, so op_rtl pulls them the other way round. Both
    // are saved before PG and PC are replaced.
    push8(c, c.s->PG);
    push16(c, c.s->PC);
    c.s->PG = (uint8_t)(l >> 16);
    c.s->PC = (uint16_t)l;
}
M377_INLINE void op_rts(Cx& c) { uint16_t t = pull16(c); c.s->PC = t; }
M377_INLINE void op_rtl(Cx& c) {
    uint16_t t = pull16(c);
    c.s->PC = t;
    uint8_t pg = pull8(c);
    c.s->PG = pg;
}
// Expects PS on top of the stack, then PC, then PG, so whatever builds an interrupt frame must
// push PG, PC and PS in that order.
M377_INLINE void op_rti(Cx& c) {
    uint16_t ps = pull16(c);
    c.s->PS = ps;
    uint16_t t = pull16(c);
    c.s->PC = t;
    uint8_t pg = pull8(c);
    c.s->PG = pg;
}
M377_INLINE void op_wait(Cx& c) { c.s->wait = 1; }
M377_INLINE void op_nop(Cx&) {}
// Takes one operand byte and ignores it; m377_insn_length counts that byte as well.
M377_INLINE void op_nop2(Cx& c) { fetch8(c); }

// Decodes the second byte that follows opcode 0x89: multiply, divide and a few single operations.
// Its top three bits select multiply or divide, its low five bits the addressing mode.
M377_INLINE void op_page89(Cx& c) {
    M377State* s = c.s;
    uint8_t b = fetch8(c);
    uint8_t low = b & 0x1F;
    bool operand_form = low == 0x01 || low == 0x03 || low == 0x05 || low == 0x09 || low == 0x0D ||
                        low == 0x11 || low == 0x12 || low == 0x15 || low == 0x19 || low == 0x1D;
    if (operand_form && (b & 0xE0) == 0x00) {  // MPY
        uint16_t o = read_operand(c, b);
        uint32_t p;
        // The product is twice the operand width: its low half goes to A, its high half to B. For
        // bytes, 0x12 * 0x34 = 0x03A8 leaves 0xA8 in A's low byte and 0x03 in B's, and the high
        // bytes are kept. N is the top bit of the whole product.
        if (m8(s)) {
            p = (uint32_t)(s->A & 0xFF) * (o & 0xFF);
            s->A = (uint16_t)((s->A & 0xFF00) | (p & 0xFF));
            s->B = (uint16_t)((s->B & 0xFF00) | (p >> 8 & 0xFF));
            set_flag(s, M377_N, (p & 0x8000) != 0);
        } else {
            p = (uint32_t)s->A * o;
            s->A = (uint16_t)p;
            s->B = (uint16_t)(p >> 16);
            set_flag(s, M377_N, (p & 0x80000000u) != 0);
        }
        set_flag(s, M377_Z, p == 0);
        set_flag(s, M377_C, false);
        return;
    }
    if (operand_form && (b & 0xE0) == 0x20) {  // DIV
        uint16_t o = read_operand(c, b);
        bool narrow = m8(s);
        // The dividend is B:A, twice the operand width. With M set, B = 0x01 and A = 0x00 form
        // 0x0100.
        uint32_t dividend = narrow ? (uint32_t)(s->B & 0xFF) << 8 | (s->A & 0xFF) : (uint32_t)s->B << 16 | s->A;
        uint32_t divisor = narrow ? (o & 0xFFu) : o;
        uint32_t limit = narrow ? 0xFF : 0xFFFF;
        // Testing for zero first keeps the division from running with a zero divisor. A quotient
        // too wide for A is treated alike: for bytes, 0x0100 / 0x01 = 0x100 exceeds 0xFF. A, B, N
        // and Z then keep their old values.
        if (divisor == 0 || dividend / divisor > limit) {
            set_flag(s, M377_V, true);
            set_flag(s, M377_C, false);
            return;
        }
        uint32_t q = dividend / divisor, r = dividend % divisor;
        // The quotient goes to A and the remainder to B. put_m keeps both high bytes when M is
        // set.
        put_m(s, s->A, (uint16_t)q);
        put_m(s, s->B, (uint16_t)r);
        set_flag(s, M377_V, false);
        set_flag(s, M377_N, (q & (narrow ? 0x80u : 0x8000u)) != 0);
        // A dividend smaller than the divisor is the same condition as a zero quotient.
        set_flag(s, M377_Z, dividend < divisor);
        set_flag(s, M377_C, false);
        return;
    }
    if (b == 0x28) {  // XAB
        uint16_t t = s->A;
        s->A = s->B;
        s->B = t;
        set_nz(s, s->A, m8(s));
        return;
    }
    if (b == 0x49) {  // RLA
        uint16_t n = imm_m(c);
        if (m8(s)) {
            // A full turn changes nothing, so the count is taken modulo the width: 9 rotates a
            // byte by 1. 0x81 rotated by 1 gives 0x03. Unlike the shifts, this does not pass
            // through carry and leaves the flags alone.
            unsigned k = n & 7;
            uint8_t lo = (uint8_t)s->A;
            lo = (uint8_t)(k ? (lo << k | lo >> (8 - k)) : lo);
            s->A = (uint16_t)((s->A & 0xFF00) | lo);
        } else {
            unsigned k = n & 15;
            s->A = (uint16_t)(k ? (s->A << k | s->A >> (16 - k)) : s->A);
        }
        return;
    }
    if (b == 0xC2) {  // LDT
        uint8_t v = fetch8(c);
        s->DT = v;
        return;
    }
    // An unknown second byte stops the processor. The code 0x200 + b keeps these apart from
    // one-byte opcodes, and PC - 2 is the address of the 0x89, as two bytes have been fetched. H
    // still returns 1 here, so callers must look at halted as well.
    s->halted = 1;
    s->fault_opcode = (uint16_t)(0x200 + b);
    s->fault_addr = (uint32_t)s->PG << 16 | (uint16_t)(c.s->PC - 2);
}

// Expects t and FP in the enclosing scope. base must have its low five bits clear, since the
// addressing mode is merged into them with |.
#define G1_ROW(base, OP)                          \
    t[(base) | 0x01] = H<op_g1<OP, kDirXInd>, FP>;       \
    t[(base) | 0x03] = H<op_g1<OP, kSr>, FP>;            \
    t[(base) | 0x05] = H<op_g1<OP, kDir>, FP>;           \
    t[(base) | 0x07] = H<op_g1<OP, kDirLong>, FP>;       \
    t[(base) | 0x09] = H<op_g1<OP, kImm>, FP>;           \
    t[(base) | 0x0D] = H<op_g1<OP, kAbs>, FP>;           \
    t[(base) | 0x0F] = H<op_g1<OP, kLong>, FP>;          \
    t[(base) | 0x11] = H<op_g1<OP, kDirIndY>, FP>;       \
    t[(base) | 0x12] = H<op_g1<OP, kDirInd>, FP>;        \
    t[(base) | 0x13] = H<op_g1<OP, kSrIndY>, FP>;        \
    t[(base) | 0x15] = H<op_g1<OP, kDirX>, FP>;          \
    t[(base) | 0x17] = H<op_g1<OP, kDirLongY>, FP>;      \
    t[(base) | 0x19] = H<op_g1<OP, kAbsY>, FP>;          \
    t[(base) | 0x1D] = H<op_g1<OP, kAbsX>, FP>;          \
    t[(base) | 0x1F] = H<op_g1<OP, kLongX>, FP>;

// The opcodes are passed one by one because the accumulator forms of DEC and INC do not follow the
// pattern of the shifts. Expects t and FP in scope, like G1_ROW.
#define RMW_ROW(acc_op, dir_op, abs_op, dirx_op, absx_op, KIND) \
    t[acc_op] = H<op_rmw<KIND, kAcc>, FP>;                             \
    t[dir_op] = H<op_rmw<KIND, kDir>, FP>;                             \
    t[abs_op] = H<op_rmw<KIND, kAbs>, FP>;                             \
    t[dirx_op] = H<op_rmw<KIND, kDirX>, FP>;                           \
    t[absx_op] = H<op_rmw<KIND, kAbsX>, FP>;

// The order of assignment matters: a later entry replaces an earlier one. op_none goes in first,
// so an opcode without an entry below reports 0 instead of calling a null pointer.
template <bool FP>
constexpr std::array<M377OpFn, 256> make_table() {
    std::array<M377OpFn, 256> t{};
    for (auto& e : t) e = op_none;
    // The rows also fill 0x89 with a store to an immediate, which has no meaning; the op_page89
    // entry has to come after them to replace it.
    G1_ROW(0x00, kOra) G1_ROW(0x20, kAnd) G1_ROW(0x40, kEor) G1_ROW(0x60, kAdc)
    G1_ROW(0x80, kSta) G1_ROW(0xA0, kLda) G1_ROW(0xC0, kCmp) G1_ROW(0xE0, kSbc)
    t[0x89] = H<op_page89, FP>;
    // G1_ROW has just filled these three, so they must be reset after the rows. make_len_table
    // marks the same opcodes as having no length.
    t[0x12] = op_none;
    t[0x32] = op_none;
    t[0xD2] = op_none;
    RMW_ROW(0x0A, 0x06, 0x0E, 0x16, 0x1E, 0)
    RMW_ROW(0x4A, 0x46, 0x4E, 0x56, 0x5E, 1)
    RMW_ROW(0x2A, 0x26, 0x2E, 0x36, 0x3E, 2)
    RMW_ROW(0x6A, 0x66, 0x6E, 0x76, 0x7E, 3)
    RMW_ROW(0x1A, 0xC6, 0xCE, 0xD6, 0xDE, 4)
    RMW_ROW(0x3A, 0xE6, 0xEE, 0xF6, 0xFE, 5)
    t[0xA2] = H<op_ldxy<0, kImm>, FP>; t[0xA6] = H<op_ldxy<0, kDir>, FP>; t[0xB6] = H<op_ldxy<0, kDirY>, FP>;
    t[0xAE] = H<op_ldxy<0, kAbs>, FP>; t[0xBE] = H<op_ldxy<0, kAbsY>, FP>;
    t[0xA0] = H<op_ldxy<1, kImm>, FP>; t[0xA4] = H<op_ldxy<1, kDir>, FP>; t[0xB4] = H<op_ldxy<1, kDirX>, FP>;
    t[0xAC] = H<op_ldxy<1, kAbs>, FP>; t[0xBC] = H<op_ldxy<1, kAbsX>, FP>;
    t[0x86] = H<op_stxy<0, kDir>, FP>; t[0x96] = H<op_stxy<0, kDirY>, FP>; t[0x8E] = H<op_stxy<0, kAbs>, FP>;
    t[0x84] = H<op_stxy<1, kDir>, FP>; t[0x94] = H<op_stxy<1, kDirX>, FP>; t[0x8C] = H<op_stxy<1, kAbs>, FP>;
    t[0xE0] = H<op_cpxy<0, kImm>, FP>; t[0xE4] = H<op_cpxy<0, kDir>, FP>; t[0xEC] = H<op_cpxy<0, kAbs>, FP>;
    t[0xC0] = H<op_cpxy<1, kImm>, FP>; t[0xC4] = H<op_cpxy<1, kDir>, FP>; t[0xCC] = H<op_cpxy<1, kAbs>, FP>;
    t[0xE8] = H<op_stepxy<0, 1>, FP>; t[0xC8] = H<op_stepxy<1, 1>, FP>;
    t[0xCA] = H<op_stepxy<0, -1>, FP>; t[0x88] = H<op_stepxy<1, -1>, FP>;
    t[0xAA] = H<op_tax, FP>; t[0xA8] = H<op_tay, FP>; t[0x8A] = H<op_txa, FP>; t[0x98] = H<op_tya, FP>;
    t[0x9B] = H<op_txy, FP>; t[0xBB] = H<op_tyx, FP>; t[0x9A] = H<op_txs, FP>; t[0xBA] = H<op_tsx, FP>;
    t[0x1B] = H<op_tas, FP>; t[0x3B] = H<op_tsa, FP>; t[0x5B] = H<op_tad, FP>; t[0x7B] = H<op_tda, FP>;
    t[0x48] = H<op_pha, FP>; t[0x68] = H<op_pla, FP>; t[0xDA] = H<op_phx, FP>; t[0xFA] = H<op_plx, FP>;
    t[0x5A] = H<op_phy, FP>; t[0x7A] = H<op_ply, FP>; t[0x08] = H<op_php, FP>; t[0x28] = H<op_plp, FP>;
    t[0x0B] = H<op_phd, FP>; t[0x2B] = H<op_pld, FP>; t[0x4B] = H<op_phg, FP>; t[0x8B] = H<op_pht, FP>; t[0xAB] = H<op_plt, FP>;
    t[0xF4] = H<op_pea, FP>; t[0xD4] = H<op_pei, FP>; t[0x62] = H<op_per, FP>; t[0xEB] = H<op_psh, FP>; t[0xFB] = H<op_pul, FP>;
    t[0x18] = H<op_flag<M377_C, false>, FP>; t[0x38] = H<op_flag<M377_C, true>, FP>;
    t[0x58] = H<op_flag<M377_I, false>, FP>; t[0x78] = H<op_flag<M377_I, true>, FP>;
    t[0xB8] = H<op_flag<M377_V, false>, FP>;
    t[0xD8] = H<op_flag<M377_M, false>, FP>; t[0xF8] = H<op_flag<M377_M, true>, FP>;
    t[0xC2] = H<op_clp, FP>; t[0xE2] = H<op_sep, FP>;
    t[0x10] = H<op_branch<M377_N, false>, FP>; t[0x30] = H<op_branch<M377_N, true>, FP>;
    t[0x50] = H<op_branch<M377_V, false>, FP>; t[0x70] = H<op_branch<M377_V, true>, FP>;
    t[0x90] = H<op_branch<M377_C, false>, FP>; t[0xB0] = H<op_branch<M377_C, true>, FP>;
    t[0xD0] = H<op_branch<M377_Z, false>, FP>; t[0xF0] = H<op_branch<M377_Z, true>, FP>;
    t[0x80] = H<op_bra, FP>; t[0x82] = H<op_brl, FP>;
    t[0x24] = H<op_bbx<true, kDir>, FP>; t[0x2C] = H<op_bbx<true, kAbs>, FP>;
    t[0x34] = H<op_bbx<false, kDir>, FP>; t[0x3C] = H<op_bbx<false, kAbs>, FP>;
    t[0x04] = H<op_seb_clb<1, kDir>, FP>; t[0x0C] = H<op_seb_clb<1, kAbs>, FP>;
    t[0x14] = H<op_seb_clb<0, kDir>, FP>; t[0x1C] = H<op_seb_clb<0, kAbs>, FP>;
    t[0x64] = H<op_ldm<kDir>, FP>; t[0x74] = H<op_ldm<kDirX>, FP>; t[0x9C] = H<op_ldm<kAbs>, FP>; t[0x9E] = H<op_ldm<kAbsX>, FP>;
    t[0x54] = H<op_move<1>, FP>; t[0x44] = H<op_move<-1>, FP>;
    t[0x4C] = H<op_jmp_abs, FP>; t[0x5C] = H<op_jmp_long, FP>; t[0x6C] = H<op_jmp_ind, FP>;
    t[0x7C] = H<op_jmp_indx, FP>; t[0xDC] = H<op_jmp_long_ind, FP>;
    t[0x20] = H<op_jsr_abs, FP>; t[0xFC] = H<op_jsr_indx, FP>; t[0x22] = H<op_jsr_long, FP>;
    t[0x60] = H<op_rts, FP>; t[0x6B] = H<op_rtl, FP>; t[0x40] = H<op_rti, FP>;
    t[0xCB] = H<op_wait, FP>; t[0xDB] = H<op_wait, FP>; t[0xEA] = H<op_nop, FP>; t[0x02] = H<op_nop2, FP>;
    t[0x00] = op_none; t[0x42] = op_none;
    return t;
}

}  // namespace

// constinit makes the build fail if the table cannot be computed at compile time, so handlers can
// be looked up even while other static objects are still being initialised.
constinit const std::array<M377OpFn, 256> kM377Ops = make_table<true>();
constinit const std::array<M377OpFn, 256> kM377OpsBus = make_table<false>();

// Chooses on fetch_ptr for every call, which meets the pointer table's precondition. The opcode
// byte must already be consumed, with PC just past it, because handlers fetch only what follows.
int m377_execute(M377State* s, uint8_t opcode) { return (s->fetch_ptr ? kM377Ops : kM377OpsBus)[opcode](s); }

int m377_step(M377State* s) { return m377i_step(s); }

namespace {
// The outside helpers: one cursor around one step.
template <class F>
M377_INLINE auto with_cursor(M377State* s, F f) {
    Cx c{s, s->fetch_ptr};
    auto r = f(c);
    s->fetch_ptr = c.fp;
    return r;
}
}  // namespace

// These calls consume operand bytes: they advance PC and, when it is set, fetch_ptr. Call them in
// the order in which the bytes lie in the instruction.
uint8_t m377_fetch8(M377State* s) { return with_cursor(s, [](Cx& c) { return fetch8(c); }); }
uint16_t m377_fetch16(M377State* s) { return with_cursor(s, [](Cx& c) { return fetch16(c); }); }
uint32_t m377_fetch24(M377State* s) { return with_cursor(s, [](Cx& c) { return fetch24(c); }); }
uint16_t m377_fetch_imm_m(M377State* s) { return with_cursor(s, [](Cx& c) { return imm_m(c); }); }
uint16_t m377_fetch_imm_x(M377State* s) { return with_cursor(s, [](Cx& c) { return imm_x(c); }); }
// Reads a byte or a word depending on M; m377_read16 reads a word whatever M is. The address is
// cut to 24 bits first.
uint16_t m377_read_mem(M377State* s, uint32_t addr) {
    return with_cursor(s, [&](Cx& c) { return rd_w(c, addr & 0xFFFFFF, m8(s)); });
}
void m377_write_mem(M377State* s, uint32_t addr, uint16_t value) {
    with_cursor(s, [&](Cx& c) {
        wr_w(c, addr & 0xFFFFFF, value, m8(s));
        return 0;
    });
}
uint16_t m377_read16(M377State* s, uint32_t addr) {
    return with_cursor(s, [&](Cx& c) { return rd16(c, addr & 0xFFFFFF); });
}
uint16_t m377_pull16(M377State* s) { return with_cursor(s, [](Cx& c) { return pull16(c); }); }
// wide is the opposite of the narrow argument used inside, hence the inversion here and in
// m377_compare.
void m377_set_nz(M377State* s, uint32_t value, bool wide) { set_nz(s, value, !wide); }
void m377_compare(M377State* s, uint16_t reg, uint16_t operand, bool wide) { compare(s, reg, operand, !wide); }
void m377_adc(M377State* s, uint16_t operand) { adc(s, operand); }
void m377_sbc(M377State* s, uint16_t operand) { sbc(s, operand); }

// Only the low two bits of kind count, so the DEC and INC kinds of op_rmw cannot be reached from
// here: 4 would act as 0.
void m377_shift_mem(M377State* s, uint32_t addr, int kind) {
    with_cursor(s, [&](Cx& c) {
        bool narrow = m8(s);
        uint16_t v = rd_w(c, addr, narrow);
        wr_w(c, addr, shift(s, v, kind & 3, narrow), narrow);
        return 0;
    });
}

// The caller supplies the address, but the mask is still fetched from the instruction, so the
// address bytes must have been consumed before this call.
void m377_set_clear_bits(M377State* s, uint32_t addr, int set) {
    with_cursor(s, [&](Cx& c) {
        set_clear_bits(c, addr, set);
        return 0;
    });
}

uint16_t m377_read_operand(M377State* s, uint8_t second) {
    return with_cursor(s, [&](Cx& c) { return read_operand(c, second); });
}

// The address helpers take their operand bytes from the instruction, so a second call for the same
// instruction would read the bytes after them.
uint32_t m377_ea_abs_x(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kAbsX>(c); }); }
uint32_t m377_ea_abs_y(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kAbsY>(c); }); }
uint32_t m377_ea_dir_indirect(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kDirInd>(c); }); }
uint32_t m377_ea_dir_x_indirect(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kDirXInd>(c); }); }
uint32_t m377_ea_dir_indirect_y(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kDirIndY>(c); }); }
uint32_t m377_ea_sr_indirect_y(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kSrIndY>(c); }); }
uint32_t m377_ea_long_x(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kLongX>(c); }); }
uint32_t m377_ea_dir_long_indirect(M377State* s) { return with_cursor(s, [](Cx& c) { return ea<kDirLong>(c); }); }

// ---- Instruction lengths (decode table, kept apart from the handlers) ----
namespace {
// The names give the bytes after the opcode: a fixed number, an M or X immediate, or a direct or
// absolute address with an M immediate, where a final 1 adds a displacement byte. kLNone must stay
// 0, because entries not filled in below are zero.
enum LenKind : uint8_t { kLNone, kL0, kL1, kL2, kL3, kLM, kLX, kLDirM, kLAbsM, kLDirM1, kLAbsM1, kLPage };

// Must agree with make_table and with what each handler fetches; a change to a handler's operands
// needs the matching change here. Later assignments replace earlier ones, as they do there.
constexpr std::array<uint8_t, 256> make_len_table() {
    std::array<uint8_t, 256> t{};
    const uint8_t g1[16][2] = {{0x01, kL1}, {0x03, kL1}, {0x05, kL1}, {0x07, kL1}, {0x09, kLM},
                               {0x0D, kL2}, {0x0F, kL3}, {0x11, kL1}, {0x12, kL1}, {0x13, kL1},
                               {0x15, kL1}, {0x17, kL1}, {0x19, kL2}, {0x1D, kL2}, {0x1F, kL3}, {0, 0}};
    // The pair with opcode 0 ends the inner loop. The same pattern repeats every 0x20 opcodes,
    // which includes slots that the lines below override, such as 0x89 and 0x12.
    for (int base = 0; base < 0x100; base += 0x20)
        for (int k = 0; g1[k][0]; k++) t[base | g1[k][0]] = g1[k][1];
    const uint8_t one[] = {0x0A, 0x2A, 0x4A, 0x6A, 0x1A, 0x3A, 0xE8, 0xC8, 0xCA, 0x88, 0xAA, 0xA8, 0x8A, 0x98,
                           0x9B, 0xBB, 0x9A, 0xBA, 0x1B, 0x3B, 0x5B, 0x7B, 0x48, 0x68, 0xDA, 0xFA, 0x5A, 0x7A,
                           0x08, 0x28, 0x0B, 0x2B, 0x4B, 0x8B, 0xAB, 0x18, 0x38, 0x58, 0x78, 0xB8, 0xD8, 0xF8,
                           0x60, 0x6B, 0x40, 0xCB, 0xDB, 0xEA};
    for (uint8_t op : one) t[op] = kL0;
    const uint8_t dir[] = {0x06, 0x16, 0x26, 0x36, 0x46, 0x56, 0x66, 0x76, 0xC6, 0xD6, 0xE6, 0xF6, 0xA6, 0xB6,
                           0xA4, 0xB4, 0x86, 0x96, 0x84, 0x94, 0xE4, 0xC4, 0xD4, 0xEB, 0xFB, 0xC2, 0xE2, 0x10,
                           0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x80, 0x02};
    for (uint8_t op : dir) t[op] = kL1;
    const uint8_t abs[] = {0x0E, 0x1E, 0x2E, 0x3E, 0x4E, 0x5E, 0x6E, 0x7E, 0xCE, 0xDE, 0xEE, 0xFE, 0xAE, 0xBE,
                           0xAC, 0xBC, 0x8E, 0x8C, 0xEC, 0xCC, 0xF4, 0x62, 0x82, 0x54, 0x44, 0x4C, 0x6C, 0x7C,
                           0xDC, 0x20, 0xFC};
    for (uint8_t op : abs) t[op] = kL2;
    t[0x5C] = kL3;
    t[0x22] = kL3;
    t[0xA2] = kLX; t[0xA0] = kLX; t[0xE0] = kLX; t[0xC0] = kLX;
    t[0x24] = kLDirM1; t[0x34] = kLDirM1; t[0x2C] = kLAbsM1; t[0x3C] = kLAbsM1;
    t[0x04] = kLDirM; t[0x14] = kLDirM; t[0x64] = kLDirM; t[0x74] = kLDirM;
    t[0x0C] = kLAbsM; t[0x1C] = kLAbsM; t[0x9C] = kLAbsM; t[0x9E] = kLAbsM;
    t[0x89] = kLPage;
    t[0x00] = kLNone; t[0x12] = kLNone; t[0x32] = kLNone; t[0xD2] = kLNone; t[0x42] = kLNone;
    return t;
}
constexpr std::array<uint8_t, 256> kLen = make_len_table();
}  // namespace

// Length in bytes, opcode included, or 0 when the table has none. Bit 1 of mx stands for M and bit
// 0 for X; a set bit means a one-byte immediate. With mx = 2, opcode 0xA9 is 2 bytes long and 0xA2
// is 3. bytes[1] is read only for opcode 0x89.
int m377_insn_length(const uint8_t* bytes, int mx) {
    int m = (mx & 2) ? 1 : 2, x = (mx & 1) ? 1 : 2;
    switch (kLen[bytes[0]]) {
    case kL0: return 1;
    case kL1: return 2;
    case kL2: return 3;
    case kL3: return 4;
    case kLM: return 1 + m;
    case kLX: return 1 + x;
    case kLDirM: return 2 + m;
    case kLAbsM: return 3 + m;
    // Opcode, direct address and displacement make three bytes, plus the mask at M width; the
    // absolute form has one more address byte.
    case kLDirM1: return 3 + m;
    case kLAbsM1: return 4 + m;
    case kLPage: {
        uint8_t b = bytes[1], low = b & 0x1F;
        if (b == 0x28) return 2;
        // This and the 0xC2 test must stay ahead of the check on the top three bits, which would
        // otherwise return 2 for both and leave out their operands.
        if (b == 0x49) return 2 + m;
        if (b == 0xC2) return 3;
        if ((b & 0xE0) > 0x20) return 2;  // halts after the second byte
        // Multiply and divide share these sizes: opcode, second byte, then one or two address
        // bytes or an M-width immediate. The default matches the halting path of op_page89, which
        // fetches nothing after the second byte.
        switch (low) {
        case 0x01: case 0x03: case 0x05: case 0x11: case 0x12: case 0x15: return 3;
        case 0x09: return 2 + m;
        case 0x0D: case 0x19: case 0x1D: return 4;
        default: return 2;
        }
    }
    default: return 0;
    }
}
