// M37702 executor: one 256-entry table of handlers on the opcode. Group-1 operations
// and the read-modify-write groups are templates over the operation and the addressing
// mode, so each table entry is a straight-line handler with its mode computed in place.
#include "sound/m37702_exec.h"

#include <array>

#include "sound/m37702_internal.h"

#define M377_INLINE inline __attribute__((always_inline))

namespace {

enum Mode {
    kImm, kDir, kDirX, kDirY, kSr, kDirInd, kDirXInd, kDirIndY, kSrIndY,
    kDirLong, kDirLongY, kAbs, kAbsX, kAbsY, kLong, kLongX, kAcc,
};

M377_INLINE bool m8(const M377State* s) { return (s->PS & M377_M) != 0; }
M377_INLINE bool x8(const M377State* s) { return (s->PS & M377_X) != 0; }
M377_INLINE uint16_t& acc(M377State* s) { return s->b_select ? s->B : s->A; }

M377_INLINE uint8_t fetch8(M377State* s) {
    uint8_t b;
    if (s->fetch_ptr) {
        b = *s->fetch_ptr++;
        s->cycles++;
    } else {
        b = m377i_read(s, (uint32_t)s->PG << 16 | s->PC);
    }
    s->PC++;
    return b;
}
M377_INLINE uint16_t fetch16(M377State* s) {
    uint16_t lo = fetch8(s);
    return (uint16_t)(lo | fetch8(s) << 8);
}
M377_INLINE uint32_t fetch24(M377State* s) {
    uint32_t lo = fetch16(s);
    return lo | (uint32_t)fetch8(s) << 16;
}
M377_INLINE uint16_t rd(M377State* s, uint32_t a) { return m377i_read(s, a); }
M377_INLINE uint16_t rd16(M377State* s, uint32_t a) {
    uint16_t lo = m377i_read(s, a);
    return (uint16_t)(lo | m377i_read(s, (a + 1) & 0xFFFFFF) << 8);
}
M377_INLINE uint16_t rd_w(M377State* s, uint32_t a, bool narrow) { return narrow ? rd(s, a) : rd16(s, a); }
M377_INLINE void wr_w(M377State* s, uint32_t a, uint16_t v, bool narrow) {
    m377i_write(s, a, (uint8_t)v);
    if (!narrow) m377i_write(s, (a + 1) & 0xFFFFFF, (uint8_t)(v >> 8));
}
M377_INLINE void push8(M377State* s, uint8_t v) {
    m377i_write(s, s->S, v);
    s->S--;
}
M377_INLINE void push16(M377State* s, uint16_t v) {
    push8(s, (uint8_t)(v >> 8));
    push8(s, (uint8_t)v);
}
M377_INLINE void push_w(M377State* s, uint16_t v, bool narrow) {
    if (narrow)
        push8(s, (uint8_t)v);
    else
        push16(s, v);
}
M377_INLINE uint8_t pull8(M377State* s) {
    s->S++;
    return m377i_read(s, s->S);
}
M377_INLINE uint16_t pull16(M377State* s) {
    uint16_t lo = pull8(s);
    return (uint16_t)(lo | pull8(s) << 8);
}
M377_INLINE void set_nz(M377State* s, uint32_t v, bool narrow) {
    uint16_t ps = (uint16_t)(s->PS & ~(M377_N | M377_Z));
    if (narrow) {
        if (!(v & 0xFF)) ps |= M377_Z;
        if (v & 0x80) ps |= M377_N;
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
M377_INLINE uint16_t imm_m(M377State* s) { return m8(s) ? fetch8(s) : fetch16(s); }
M377_INLINE uint16_t imm_x(M377State* s) { return x8(s) ? fetch8(s) : fetch16(s); }

M377_INLINE uint32_t dir_addr(M377State* s, uint16_t index) {
    return (uint32_t)(uint16_t)(s->DPR + fetch8(s) + index);
}
M377_INLINE uint32_t sr_addr(M377State* s) { return (uint16_t)(s->S + (int8_t)fetch8(s)); }
M377_INLINE uint32_t bank_add(uint8_t bank, uint32_t base, uint16_t index) {
    return (((uint32_t)bank << 16) + base + index) & 0xFFFFFF;
}

template <int MODE>
M377_INLINE uint32_t ea(M377State* s) {
    if constexpr (MODE == kDir) return dir_addr(s, 0);
    if constexpr (MODE == kDirX) return dir_addr(s, s->X);
    if constexpr (MODE == kDirY) return dir_addr(s, s->Y);
    if constexpr (MODE == kSr) return sr_addr(s);
    if constexpr (MODE == kDirInd) return m377_ea_dir_indirect(s);
    if constexpr (MODE == kDirXInd) return m377_ea_dir_x_indirect(s);
    if constexpr (MODE == kDirIndY) return m377_ea_dir_indirect_y(s);
    if constexpr (MODE == kSrIndY) return m377_ea_sr_indirect_y(s);
    if constexpr (MODE == kDirLong) return m377_ea_dir_long_indirect(s);
    if constexpr (MODE == kDirLongY) return (m377_ea_dir_long_indirect(s) + s->Y) & 0xFFFFFF;
    if constexpr (MODE == kAbs) return (uint32_t)s->DT << 16 | fetch16(s);
    if constexpr (MODE == kAbsX) return bank_add(s->DT, fetch16(s), s->X);
    if constexpr (MODE == kAbsY) return bank_add(s->DT, fetch16(s), s->Y);
    if constexpr (MODE == kLong) return fetch24(s);
    if constexpr (MODE == kLongX) return (fetch24(s) + s->X) & 0xFFFFFF;
    return 0;
}

// ---- ALU ----
M377_INLINE void adc(M377State* s, uint16_t operand) {
    bool narrow = m8(s);
    uint32_t mask = narrow ? 0xFF : 0xFFFF, sign = narrow ? 0x80 : 0x8000;
    uint16_t& r = acc(s);
    uint32_t a = r & mask, o = operand & mask, c = s->PS & M377_C, res;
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
    set_flag(s, M377_V, (~(a ^ o) & (a ^ res) & sign) != 0);
    put_m(s, r, (uint16_t)res);
    set_nz(s, res, narrow);
}
M377_INLINE void sbc(M377State* s, uint16_t operand) {
    bool narrow = m8(s);
    uint32_t mask = narrow ? 0xFF : 0xFFFF, sign = narrow ? 0x80 : 0x8000;
    uint16_t& r = acc(s);
    uint32_t a = r & mask, o = ~operand & mask;
    uint32_t sum = a + o + (s->PS & M377_C), res = sum & mask;
    set_flag(s, M377_C, sum > mask);
    set_flag(s, M377_V, (~(a ^ o) & (a ^ res) & sign) != 0);
    put_m(s, r, (uint16_t)res);
    set_nz(s, res, narrow);
}
M377_INLINE void compare(M377State* s, uint16_t reg, uint16_t operand, bool narrow) {
    uint32_t mask = narrow ? 0xFF : 0xFFFF;
    set_flag(s, M377_C, (reg & mask) >= (operand & mask));
    set_nz(s, (uint32_t)(reg - operand) & mask, narrow);
}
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

// ---- Handlers ----
typedef M377OpFn OpFn;

int op_none(M377State*) { return 0; }

enum G1 { kOra, kAnd, kEor, kAdc, kSta, kLda, kCmp, kSbc };

template <int OP, int MODE>
int op_g1(M377State* s) {
    if constexpr (OP == kSta) {
        uint32_t a = ea<MODE>(s);
        wr_w(s, a, acc(s), m8(s));
        return 1;
    } else {
        uint16_t v;
        if constexpr (MODE == kImm)
            v = imm_m(s);
        else
            v = rd_w(s, ea<MODE>(s), m8(s));
        uint16_t& r = acc(s);
        bool narrow = m8(s);
        if constexpr (OP == kOra) { put_m(s, r, r | v); set_nz(s, r, narrow); }
        if constexpr (OP == kAnd) { put_m(s, r, r & v); set_nz(s, r, narrow); }
        if constexpr (OP == kEor) { put_m(s, r, r ^ v); set_nz(s, r, narrow); }
        if constexpr (OP == kLda) { put_m(s, r, v); set_nz(s, r, narrow); }
        if constexpr (OP == kAdc) adc(s, v);
        if constexpr (OP == kSbc) sbc(s, v);
        if constexpr (OP == kCmp) compare(s, r, v, narrow);
        return 1;
    }
}

// Shifts (kind 0-3), DEC (4), INC (5) on the accumulator or memory at M width.
template <int KIND, int MODE>
int op_rmw(M377State* s) {
    bool narrow = m8(s);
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
        uint32_t a = ea<MODE>(s);
        uint16_t v = rd_w(s, a, narrow);
        wr_w(s, a, apply(v), narrow);
    }
    return 1;
}

// Index loads, stores and compares at X width. REG 0 = X, 1 = Y.
template <int REG>
M377_INLINE uint16_t& xreg(M377State* s) { return REG == 0 ? s->X : s->Y; }
template <int REG, int MODE>
int op_ldxy(M377State* s) {
    uint16_t v = MODE == kImm ? imm_x(s) : rd_w(s, ea<MODE>(s), x8(s));
    put_x(s, xreg<REG>(s), v);
    set_nz(s, v, x8(s));
    return 1;
}
template <int REG, int MODE>
int op_stxy(M377State* s) {
    uint32_t a = ea<MODE>(s);
    wr_w(s, a, xreg<REG>(s), x8(s));
    return 1;
}
template <int REG, int MODE>
int op_cpxy(M377State* s) {
    uint16_t v = MODE == kImm ? imm_x(s) : rd_w(s, ea<MODE>(s), x8(s));
    compare(s, xreg<REG>(s), v, x8(s));
    return 1;
}
// INX/INY/DEX/DEY: the step is 16 bits; N and Z at X width.
template <int REG, int DELTA>
int op_stepxy(M377State* s) {
    uint16_t& r = xreg<REG>(s);
    r = (uint16_t)(r + DELTA);
    set_nz(s, r, x8(s));
    return 1;
}

int op_tax(M377State* s) { put_x(s, s->X, acc(s)); set_nz(s, s->X, x8(s)); return 1; }
int op_tay(M377State* s) { put_x(s, s->Y, acc(s)); set_nz(s, s->Y, x8(s)); return 1; }
int op_txa(M377State* s) { uint16_t& r = acc(s); put_m(s, r, s->X); set_nz(s, r, m8(s)); return 1; }
int op_tya(M377State* s) { uint16_t& r = acc(s); put_m(s, r, s->Y); set_nz(s, r, m8(s)); return 1; }
int op_txy(M377State* s) { s->Y = s->X; set_nz(s, s->Y, x8(s)); return 1; }
int op_tyx(M377State* s) { s->X = s->Y; set_nz(s, s->X, x8(s)); return 1; }
int op_txs(M377State* s) { s->S = s->X; return 1; }
int op_tsx(M377State* s) { put_x(s, s->X, s->S); set_nz(s, s->X, x8(s)); return 1; }
int op_tas(M377State* s) { s->S = s->A; return 1; }
int op_tsa(M377State* s) { s->A = s->S; set_nz(s, s->A, false); return 1; }
int op_tad(M377State* s) { s->DPR = s->A; set_nz(s, s->DPR, false); return 1; }
int op_tda(M377State* s) { s->A = s->DPR; set_nz(s, s->A, false); return 1; }

int op_pha(M377State* s) { push_w(s, acc(s), m8(s)); return 1; }
int op_pla(M377State* s) {
    uint16_t v = m8(s) ? pull8(s) : pull16(s);
    uint16_t& r = acc(s);
    put_m(s, r, v);
    set_nz(s, r, m8(s));
    return 1;
}
int op_phx(M377State* s) { push_w(s, s->X, x8(s)); return 1; }
int op_phy(M377State* s) { push_w(s, s->Y, x8(s)); return 1; }
int op_plx(M377State* s) { uint16_t v = x8(s) ? pull8(s) : pull16(s); put_x(s, s->X, v); set_nz(s, v, x8(s)); return 1; }
int op_ply(M377State* s) { uint16_t v = x8(s) ? pull8(s) : pull16(s); put_x(s, s->Y, v); set_nz(s, v, x8(s)); return 1; }
int op_php(M377State* s) { push16(s, s->PS); return 1; }
int op_plp(M377State* s) { s->PS = pull16(s); return 1; }
int op_phd(M377State* s) { push16(s, s->DPR); return 1; }
int op_pld(M377State* s) { s->DPR = pull16(s); set_nz(s, s->DPR, false); return 1; }
int op_phg(M377State* s) { push8(s, s->PG); return 1; }
int op_pht(M377State* s) { push8(s, s->DT); return 1; }
int op_plt(M377State* s) { s->DT = pull8(s); set_nz(s, s->DT, true); return 1; }
int op_pea(M377State* s) { push16(s, fetch16(s)); return 1; }
int op_pei(M377State* s) { uint32_t a = dir_addr(s, 0); push16(s, rd16(s, a)); return 1; }
int op_per(M377State* s) { uint16_t d = fetch16(s); push16(s, (uint16_t)(s->PC + d)); return 1; }
int op_psh(M377State* s) {
    uint8_t m = fetch8(s);
    if (m & 0x01) push_w(s, s->A, m8(s));
    if (m & 0x02) push_w(s, s->B, m8(s));
    if (m & 0x04) push_w(s, s->X, x8(s));
    if (m & 0x08) push_w(s, s->Y, x8(s));
    if (m & 0x10) push16(s, s->DPR);
    if (m & 0x20) push8(s, s->DT);
    if (m & 0x40) push8(s, s->PG);
    if (m & 0x80) push16(s, s->PS);
    return 1;
}
int op_pul(M377State* s) {
    uint8_t m = fetch8(s);
    if (m & 0x80) s->PS = pull16(s);
    if (m & 0x20) s->DT = pull8(s);
    if (m & 0x10) s->DPR = pull16(s);
    if (m & 0x08) put_x(s, s->Y, x8(s) ? pull8(s) : pull16(s));
    if (m & 0x04) put_x(s, s->X, x8(s) ? pull8(s) : pull16(s));
    if (m & 0x02) put_m(s, s->B, m8(s) ? pull8(s) : pull16(s));
    if (m & 0x01) put_m(s, s->A, m8(s) ? pull8(s) : pull16(s));
    return 1;
}

template <uint16_t FLAG, bool ON>
int op_flag(M377State* s) { set_flag(s, FLAG, ON); return 1; }
int op_clp(M377State* s) { s->PS = (uint16_t)(s->PS & ~(uint16_t)fetch8(s)); return 1; }
int op_sep(M377State* s) { s->PS = (uint16_t)(s->PS | fetch8(s)); return 1; }

template <uint16_t FLAG, bool SET>
int op_branch(M377State* s) {
    int8_t d = (int8_t)fetch8(s);
    if (((s->PS & FLAG) != 0) == SET) {
        s->PC = (uint16_t)(s->PC + d);
        s->cycles += 2;
    }
    return 1;
}
int op_bra(M377State* s) {
    int8_t d = (int8_t)fetch8(s);
    s->PC = (uint16_t)(s->PC + d);
    s->cycles += 2;
    return 1;
}
int op_brl(M377State* s) { uint16_t d = fetch16(s); s->PC = (uint16_t)(s->PC + d); return 1; }

template <bool SET, int MODE>
int op_bbx(M377State* s) {
    uint32_t a = ea<MODE>(s);
    bool narrow = m8(s);
    uint16_t mask = imm_m(s);
    int8_t d = (int8_t)fetch8(s);
    uint16_t v = rd_w(s, a, narrow) & mask;
    if (SET ? v == mask : v == 0) {
        s->PC = (uint16_t)(s->PC + d);
        s->cycles += 2;
    }
    return 1;
}
template <int SET, int MODE>
int op_seb_clb(M377State* s) { m377_set_clear_bits(s, ea<MODE>(s), SET); return 1; }
template <int MODE>
int op_ldm(M377State* s) {
    uint32_t a = ea<MODE>(s);
    wr_w(s, a, imm_m(s), m8(s));
    return 1;
}
template <int STEP>
int op_move(M377State* s) {
    uint8_t dst = fetch8(s), src = fetch8(s);
    s->DT = dst;
    uint8_t b = m377i_read(s, (uint32_t)src << 16 | s->X);
    m377i_write(s, (uint32_t)dst << 16 | s->Y, b);
    if (x8(s)) {
        s->X = (uint16_t)((s->X & 0xFF00) | ((s->X + STEP) & 0xFF));
        s->Y = (uint16_t)((s->Y & 0xFF00) | ((s->Y + STEP) & 0xFF));
    } else {
        s->X = (uint16_t)(s->X + STEP);
        s->Y = (uint16_t)(s->Y + STEP);
    }
    uint16_t before = s->A;
    s->A = (uint16_t)(s->A - 1);
    if (before != 0) s->PC = (uint16_t)(s->PC - 3);
    return 1;
}

int op_jmp_abs(M377State* s) { s->PC = fetch16(s); return 1; }
int op_jmp_long(M377State* s) { uint32_t l = fetch24(s); s->PC = (uint16_t)l; s->PG = (uint8_t)(l >> 16); return 1; }
int op_jmp_ind(M377State* s) { s->PC = rd16(s, fetch16(s)); return 1; }
int op_jmp_indx(M377State* s) {
    uint16_t a = fetch16(s);
    s->PC = rd16(s, (uint32_t)s->PG << 16 | (uint16_t)(a + s->X));
    return 1;
}
int op_jmp_long_ind(M377State* s) {
    uint32_t a = fetch16(s);
    uint16_t pc = rd16(s, a);
    s->PG = (uint8_t)rd(s, a + 2);
    s->PC = pc;
    return 1;
}
int op_jsr_abs(M377State* s) { uint16_t a = fetch16(s); push16(s, s->PC); s->PC = a; return 1; }
int op_jsr_indx(M377State* s) {
    uint16_t a = fetch16(s);
    uint16_t t = rd16(s, (uint32_t)s->PG << 16 | (uint16_t)(a + s->X));
    push16(s, s->PC);
    s->PC = t;
    return 1;
}
int op_jsr_long(M377State* s) {
    uint32_t l = fetch24(s);
    push8(s, s->PG);
    push16(s, s->PC);
    s->PG = (uint8_t)(l >> 16);
    s->PC = (uint16_t)l;
    return 1;
}
int op_rts(M377State* s) { s->PC = pull16(s); return 1; }
int op_rtl(M377State* s) { s->PC = pull16(s); s->PG = pull8(s); return 1; }
int op_rti(M377State* s) { s->PS = pull16(s); s->PC = pull16(s); s->PG = pull8(s); return 1; }
int op_wait(M377State* s) { s->wait = 1; return 1; }
int op_nop(M377State*) { return 1; }
int op_nop2(M377State* s) { fetch8(s); return 1; }

int op_page89(M377State* s) {
    uint8_t b = fetch8(s);
    uint8_t low = b & 0x1F;
    bool operand_form = low == 0x01 || low == 0x03 || low == 0x05 || low == 0x09 || low == 0x0D ||
                        low == 0x11 || low == 0x12 || low == 0x15 || low == 0x19 || low == 0x1D;
    if (operand_form && (b & 0xE0) == 0x00) {  // MPY
        uint16_t o = m377_read_operand(s, b);
        uint32_t p;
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
        return 1;
    }
    if (operand_form && (b & 0xE0) == 0x20) {  // DIV
        uint16_t o = m377_read_operand(s, b);
        bool narrow = m8(s);
        uint32_t dividend = narrow ? (uint32_t)(s->B & 0xFF) << 8 | (s->A & 0xFF) : (uint32_t)s->B << 16 | s->A;
        uint32_t divisor = narrow ? (o & 0xFFu) : o;
        uint32_t limit = narrow ? 0xFF : 0xFFFF;
        if (divisor == 0 || dividend / divisor > limit) {
            set_flag(s, M377_V, true);
            set_flag(s, M377_C, false);
            return 1;
        }
        uint32_t q = dividend / divisor, r = dividend % divisor;
        put_m(s, s->A, (uint16_t)q);
        put_m(s, s->B, (uint16_t)r);
        set_flag(s, M377_V, false);
        set_flag(s, M377_N, (q & (narrow ? 0x80u : 0x8000u)) != 0);
        set_flag(s, M377_Z, dividend < divisor);
        set_flag(s, M377_C, false);
        return 1;
    }
    if (b == 0x28) {  // XAB
        uint16_t t = s->A;
        s->A = s->B;
        s->B = t;
        set_nz(s, s->A, m8(s));
        return 1;
    }
    if (b == 0x49) {  // RLA
        uint16_t n = imm_m(s);
        if (m8(s)) {
            unsigned k = n & 7;
            uint8_t lo = (uint8_t)s->A;
            lo = (uint8_t)(k ? (lo << k | lo >> (8 - k)) : lo);
            s->A = (uint16_t)((s->A & 0xFF00) | lo);
        } else {
            unsigned k = n & 15;
            s->A = (uint16_t)(k ? (s->A << k | s->A >> (16 - k)) : s->A);
        }
        return 1;
    }
    if (b == 0xC2) {  // LDT
        s->DT = fetch8(s);
        return 1;
    }
    s->halted = 1;
    s->fault_opcode = (uint16_t)(0x200 + b);
    s->fault_addr = (uint32_t)s->PG << 16 | (uint16_t)(s->PC - 2);
    return 1;
}

#define G1_ROW(base, OP)                          \
    t[(base) | 0x01] = op_g1<OP, kDirXInd>;       \
    t[(base) | 0x03] = op_g1<OP, kSr>;            \
    t[(base) | 0x05] = op_g1<OP, kDir>;           \
    t[(base) | 0x07] = op_g1<OP, kDirLong>;       \
    t[(base) | 0x09] = op_g1<OP, kImm>;           \
    t[(base) | 0x0D] = op_g1<OP, kAbs>;           \
    t[(base) | 0x0F] = op_g1<OP, kLong>;          \
    t[(base) | 0x11] = op_g1<OP, kDirIndY>;       \
    t[(base) | 0x12] = op_g1<OP, kDirInd>;        \
    t[(base) | 0x13] = op_g1<OP, kSrIndY>;        \
    t[(base) | 0x15] = op_g1<OP, kDirX>;          \
    t[(base) | 0x17] = op_g1<OP, kDirLongY>;      \
    t[(base) | 0x19] = op_g1<OP, kAbsY>;          \
    t[(base) | 0x1D] = op_g1<OP, kAbsX>;          \
    t[(base) | 0x1F] = op_g1<OP, kLongX>;

#define RMW_ROW(acc_op, dir_op, abs_op, dirx_op, absx_op, KIND) \
    t[acc_op] = op_rmw<KIND, kAcc>;                             \
    t[dir_op] = op_rmw<KIND, kDir>;                             \
    t[abs_op] = op_rmw<KIND, kAbs>;                             \
    t[dirx_op] = op_rmw<KIND, kDirX>;                           \
    t[absx_op] = op_rmw<KIND, kAbsX>;

constexpr std::array<OpFn, 256> make_table() {
    std::array<OpFn, 256> t{};
    for (auto& e : t) e = op_none;
    G1_ROW(0x00, kOra) G1_ROW(0x20, kAnd) G1_ROW(0x40, kEor) G1_ROW(0x60, kAdc)
    G1_ROW(0x80, kSta) G1_ROW(0xA0, kLda) G1_ROW(0xC0, kCmp) G1_ROW(0xE0, kSbc)
    t[0x89] = op_page89;
    t[0x12] = op_none;
    t[0x32] = op_none;
    t[0xD2] = op_none;
    RMW_ROW(0x0A, 0x06, 0x0E, 0x16, 0x1E, 0)
    RMW_ROW(0x4A, 0x46, 0x4E, 0x56, 0x5E, 1)
    RMW_ROW(0x2A, 0x26, 0x2E, 0x36, 0x3E, 2)
    RMW_ROW(0x6A, 0x66, 0x6E, 0x76, 0x7E, 3)
    RMW_ROW(0x1A, 0xC6, 0xCE, 0xD6, 0xDE, 4)
    RMW_ROW(0x3A, 0xE6, 0xEE, 0xF6, 0xFE, 5)
    t[0xA2] = op_ldxy<0, kImm>; t[0xA6] = op_ldxy<0, kDir>; t[0xB6] = op_ldxy<0, kDirY>;
    t[0xAE] = op_ldxy<0, kAbs>; t[0xBE] = op_ldxy<0, kAbsY>;
    t[0xA0] = op_ldxy<1, kImm>; t[0xA4] = op_ldxy<1, kDir>; t[0xB4] = op_ldxy<1, kDirX>;
    t[0xAC] = op_ldxy<1, kAbs>; t[0xBC] = op_ldxy<1, kAbsX>;
    t[0x86] = op_stxy<0, kDir>; t[0x96] = op_stxy<0, kDirY>; t[0x8E] = op_stxy<0, kAbs>;
    t[0x84] = op_stxy<1, kDir>; t[0x94] = op_stxy<1, kDirX>; t[0x8C] = op_stxy<1, kAbs>;
    t[0xE0] = op_cpxy<0, kImm>; t[0xE4] = op_cpxy<0, kDir>; t[0xEC] = op_cpxy<0, kAbs>;
    t[0xC0] = op_cpxy<1, kImm>; t[0xC4] = op_cpxy<1, kDir>; t[0xCC] = op_cpxy<1, kAbs>;
    t[0xE8] = op_stepxy<0, 1>; t[0xC8] = op_stepxy<1, 1>;
    t[0xCA] = op_stepxy<0, -1>; t[0x88] = op_stepxy<1, -1>;
    t[0xAA] = op_tax; t[0xA8] = op_tay; t[0x8A] = op_txa; t[0x98] = op_tya;
    t[0x9B] = op_txy; t[0xBB] = op_tyx; t[0x9A] = op_txs; t[0xBA] = op_tsx;
    t[0x1B] = op_tas; t[0x3B] = op_tsa; t[0x5B] = op_tad; t[0x7B] = op_tda;
    t[0x48] = op_pha; t[0x68] = op_pla; t[0xDA] = op_phx; t[0xFA] = op_plx;
    t[0x5A] = op_phy; t[0x7A] = op_ply; t[0x08] = op_php; t[0x28] = op_plp;
    t[0x0B] = op_phd; t[0x2B] = op_pld; t[0x4B] = op_phg; t[0x8B] = op_pht; t[0xAB] = op_plt;
    t[0xF4] = op_pea; t[0xD4] = op_pei; t[0x62] = op_per; t[0xEB] = op_psh; t[0xFB] = op_pul;
    t[0x18] = op_flag<M377_C, false>; t[0x38] = op_flag<M377_C, true>;
    t[0x58] = op_flag<M377_I, false>; t[0x78] = op_flag<M377_I, true>;
    t[0xB8] = op_flag<M377_V, false>;
    t[0xD8] = op_flag<M377_M, false>; t[0xF8] = op_flag<M377_M, true>;
    t[0xC2] = op_clp; t[0xE2] = op_sep;
    t[0x10] = op_branch<M377_N, false>; t[0x30] = op_branch<M377_N, true>;
    t[0x50] = op_branch<M377_V, false>; t[0x70] = op_branch<M377_V, true>;
    t[0x90] = op_branch<M377_C, false>; t[0xB0] = op_branch<M377_C, true>;
    t[0xD0] = op_branch<M377_Z, false>; t[0xF0] = op_branch<M377_Z, true>;
    t[0x80] = op_bra; t[0x82] = op_brl;
    t[0x24] = op_bbx<true, kDir>; t[0x2C] = op_bbx<true, kAbs>;
    t[0x34] = op_bbx<false, kDir>; t[0x3C] = op_bbx<false, kAbs>;
    t[0x04] = op_seb_clb<1, kDir>; t[0x0C] = op_seb_clb<1, kAbs>;
    t[0x14] = op_seb_clb<0, kDir>; t[0x1C] = op_seb_clb<0, kAbs>;
    t[0x64] = op_ldm<kDir>; t[0x74] = op_ldm<kDirX>; t[0x9C] = op_ldm<kAbs>; t[0x9E] = op_ldm<kAbsX>;
    t[0x54] = op_move<1>; t[0x44] = op_move<-1>;
    t[0x4C] = op_jmp_abs; t[0x5C] = op_jmp_long; t[0x6C] = op_jmp_ind;
    t[0x7C] = op_jmp_indx; t[0xDC] = op_jmp_long_ind;
    t[0x20] = op_jsr_abs; t[0xFC] = op_jsr_indx; t[0x22] = op_jsr_long;
    t[0x60] = op_rts; t[0x6B] = op_rtl; t[0x40] = op_rti;
    t[0xCB] = op_wait; t[0xDB] = op_wait; t[0xEA] = op_nop; t[0x02] = op_nop2;
    t[0x00] = op_none; t[0x42] = op_none;
    return t;
}

}  // namespace

constinit const std::array<M377OpFn, 256> kM377Ops = make_table();

int m377_execute(M377State* s, uint8_t opcode) { return kM377Ops[opcode](s); }

uint8_t m377_fetch8(M377State* s) { return fetch8(s); }
uint16_t m377_fetch16(M377State* s) { return fetch16(s); }
uint32_t m377_fetch24(M377State* s) { return fetch24(s); }
uint16_t m377_fetch_imm_m(M377State* s) { return imm_m(s); }
uint16_t m377_fetch_imm_x(M377State* s) { return imm_x(s); }
uint16_t m377_read_mem(M377State* s, uint32_t addr) { return rd_w(s, addr & 0xFFFFFF, m8(s)); }
void m377_write_mem(M377State* s, uint32_t addr, uint16_t value) { wr_w(s, addr & 0xFFFFFF, value, m8(s)); }
uint16_t m377_read16(M377State* s, uint32_t addr) { return rd16(s, addr & 0xFFFFFF); }
uint16_t m377_pull16(M377State* s) { return pull16(s); }
void m377_set_nz(M377State* s, uint32_t value, bool wide) { set_nz(s, value, !wide); }
void m377_compare(M377State* s, uint16_t reg, uint16_t operand, bool wide) { compare(s, reg, operand, !wide); }
void m377_adc(M377State* s, uint16_t operand) { adc(s, operand); }
void m377_sbc(M377State* s, uint16_t operand) { sbc(s, operand); }

void m377_shift_mem(M377State* s, uint32_t addr, int kind) {
    bool narrow = m8(s);
    uint16_t v = rd_w(s, addr, narrow);
    wr_w(s, addr, shift(s, v, kind & 3, narrow), narrow);
}

void m377_set_clear_bits(M377State* s, uint32_t addr, int set) {
    bool narrow = m8(s);
    uint16_t mask = imm_m(s);
    uint16_t v = rd_w(s, addr, narrow);
    set_flag(s, M377_Z, (v & mask) == 0);
    wr_w(s, addr, set ? (uint16_t)(v | mask) : (uint16_t)(v & ~mask), narrow);
}

uint16_t m377_read_operand(M377State* s, uint8_t second) {
    bool narrow = m8(s);
    switch (second & 0x1F) {
    case 0x01: return rd_w(s, ea<kDirXInd>(s), narrow);
    case 0x03: return rd_w(s, ea<kSr>(s), narrow);
    case 0x05: return rd_w(s, ea<kDir>(s), narrow);
    case 0x09: return imm_m(s);
    case 0x0D: return rd_w(s, ea<kAbs>(s), narrow);
    case 0x11: return rd_w(s, ea<kDirIndY>(s), narrow);
    case 0x12: return rd_w(s, ea<kDirInd>(s), narrow);
    case 0x15: return rd_w(s, ea<kDirX>(s), narrow);
    case 0x19: return rd_w(s, ea<kAbsY>(s), narrow);
    case 0x1D: return rd_w(s, ea<kAbsX>(s), narrow);
    default: return 0;
    }
}

uint32_t m377_ea_abs_x(M377State* s) { return bank_add(s->DT, fetch16(s), s->X); }
uint32_t m377_ea_abs_y(M377State* s) { return bank_add(s->DT, fetch16(s), s->Y); }
uint32_t m377_ea_dir_indirect(M377State* s) {
    uint16_t p = rd16(s, dir_addr(s, 0));
    return (uint32_t)s->DT << 16 | p;
}
uint32_t m377_ea_dir_x_indirect(M377State* s) {
    uint16_t p = rd16(s, dir_addr(s, s->X));
    return (uint32_t)s->DT << 16 | p;
}
uint32_t m377_ea_dir_indirect_y(M377State* s) {
    uint16_t p = rd16(s, dir_addr(s, 0));
    return bank_add(s->DT, p, s->Y);
}
uint32_t m377_ea_sr_indirect_y(M377State* s) {
    uint16_t p = rd16(s, sr_addr(s));
    return bank_add(s->DT, p, s->Y);
}
uint32_t m377_ea_long_x(M377State* s) { return (fetch24(s) + s->X) & 0xFFFFFF; }
uint32_t m377_ea_dir_long_indirect(M377State* s) {
    uint32_t a = dir_addr(s, 0);
    uint32_t lo = rd16(s, a);
    return lo | (uint32_t)rd(s, (a + 2) & 0xFFFFFF) << 16;
}

// ---- Instruction lengths (decode table, kept apart from the handlers) ----
namespace {
enum LenKind : uint8_t { kLNone, kL0, kL1, kL2, kL3, kLM, kLX, kLDirM, kLAbsM, kLDirM1, kLAbsM1, kLPage };

constexpr std::array<uint8_t, 256> make_len_table() {
    std::array<uint8_t, 256> t{};
    const uint8_t g1[16][2] = {{0x01, kL1}, {0x03, kL1}, {0x05, kL1}, {0x07, kL1}, {0x09, kLM},
                               {0x0D, kL2}, {0x0F, kL3}, {0x11, kL1}, {0x12, kL1}, {0x13, kL1},
                               {0x15, kL1}, {0x17, kL1}, {0x19, kL2}, {0x1D, kL2}, {0x1F, kL3}, {0, 0}};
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
    case kLDirM1: return 3 + m;
    case kLAbsM1: return 4 + m;
    case kLPage: {
        uint8_t b = bytes[1], low = b & 0x1F;
        if (b == 0x28) return 2;
        if (b == 0x49) return 2 + m;
        if (b == 0xC2) return 3;
        if ((b & 0xE0) > 0x20) return 2;  // halts after the second byte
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
