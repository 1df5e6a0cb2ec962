// M740 core: reset, interrupt and forced entry, the 89 instruction handlers and their
// table. Handlers take their operands from the translated instruction bytes; every data
// access, including the 740 family's extra reads, goes through the bus callbacks,
// because some of those reads have effects on the I/O MCU's registers.
#include "boards/older/cpu/ob_m740.h"

#include <cstdio>

#define M740_INLINE static inline __attribute__((always_inline))

namespace {

typedef ObM740State S;

M740_INLINE uint8_t rd(S* s, uint16_t a) { return s->read(s->user, a); }
M740_INLINE void wr(S* s, uint16_t a, uint8_t v) { s->write(s->user, a, v); }
M740_INLINE void push(S* s, uint8_t v) {
    wr(s, (uint16_t)(0x100 + s->s), v);
    s->s--;
}
M740_INLINE uint8_t pull(S* s) {
    s->s++;
    return rd(s, (uint16_t)(0x100 + s->s));
}
M740_INLINE void set_flag(S* s, uint8_t f, bool on) { s->p = (uint8_t)(on ? (s->p | f) : (s->p & ~f)); }
M740_INLINE uint8_t nz(S* s, uint8_t v) {
    s->p = (uint8_t)((s->p & ~(OB_M740_N | OB_M740_Z)) | (v & 0x80) | (v ? 0 : OB_M740_Z));
    return v;
}

// Common instruction end: the next instruction starts at pc; an interrupt accepted here
// is entered by the next step, with pc still at that instruction.
M740_INLINE void end(S* s, int cycles) {
    s->cycles += (uint64_t)cycles;
    s->fetch_pc = s->pc;
    if (s->irq_pending && !(s->p & OB_M740_I) && !s->irq_inhibit)
        s->irq_accepted = 1;
    else
        s->pc = (uint16_t)(s->pc + 1);
}

// ---- Addressing ----
enum Mode { IMM, ZP, ZPX, ABS, ABSX, INDX, INDY };

// The extra zero-page read of the indexed zero-page modes lands on the low byte of the
// operand byte's own address.
M740_INLINE void zp_extra_read(S* s) { rd(s, (uint8_t)s->pc); }

template <int MODE>
M740_INLINE uint16_t ea(S* s, const uint8_t* b) {
    if constexpr (MODE == ZP) {
        s->pc++;
        return b[1];
    } else if constexpr (MODE == ZPX) {
        zp_extra_read(s);
        s->pc++;
        return (uint8_t)(b[1] + s->x);
    } else if constexpr (MODE == ABS) {
        s->pc = (uint16_t)(s->pc + 2);
        return (uint16_t)(b[1] | b[2] << 8);
    } else if constexpr (MODE == ABSX) {
        s->pc = (uint16_t)(s->pc + 2);
        return (uint16_t)((b[1] | b[2] << 8) + s->x);
    } else if constexpr (MODE == INDX) {
        zp_extra_read(s);
        s->pc++;
        uint8_t z = (uint8_t)(b[1] + s->x);
        uint8_t lo = rd(s, z);
        return (uint16_t)(lo | rd(s, (uint8_t)(z + 1)) << 8);
    } else {  // INDY
        s->pc++;
        uint8_t lo = rd(s, b[1]);
        uint16_t base = (uint16_t)(lo | rd(s, (uint8_t)(b[1] + 1)) << 8);
        return (uint16_t)(base + s->y);
    }
}
template <int MODE>
M740_INLINE uint8_t operand(S* s, const uint8_t* b) {
    if constexpr (MODE == IMM) {
        s->pc++;
        return b[1];
    } else {
        return rd(s, ea<MODE>(s, b));
    }
}
constexpr int base_cycles(int mode) {
    return mode == IMM ? 2 : mode == ZP ? 3 : mode == ZPX ? 4 : mode == ABS ? 4 : mode == ABSX ? 5 : 6;
}

// ---- ALU ----
enum Op { ORA, AND, EOR, ADC, SBC, LDA, CMP };

M740_INLINE uint8_t adc(S* s, uint8_t a, uint8_t m) {
    unsigned c = s->p & OB_M740_C;
    unsigned bin = a + m + c;
    if (!(s->p & OB_M740_D)) {
        uint8_t r = (uint8_t)bin;
        set_flag(s, OB_M740_C, bin > 0xFF);
        set_flag(s, OB_M740_V, (~(a ^ m) & (a ^ r) & 0x80) != 0);
        return nz(s, r);
    }
    int low = (a & 15) + (m & 15) + (int)c;
    if (low > 9) low += 6;
    int high = (a >> 4) + (m >> 4) + (low > 15);
    set_flag(s, OB_M740_Z, (bin & 0xFF) == 0);
    set_flag(s, OB_M740_N, (high & 8) != 0);
    set_flag(s, OB_M740_V, (~(a ^ m) & (a ^ (high << 4)) & 0x80) != 0);
    set_flag(s, OB_M740_C, high > 9);
    if (high > 9) high += 6;
    return (uint8_t)((low & 15) | high << 4);
}
M740_INLINE uint8_t sbc(S* s, uint8_t a, uint8_t m) {
    int borrow = (s->p & OB_M740_C) ? 0 : 1;
    int bin = a - m - borrow;
    uint8_t r = (uint8_t)bin;
    set_flag(s, OB_M740_C, bin >= 0);
    set_flag(s, OB_M740_V, ((a ^ m) & (a ^ r) & 0x80) != 0);
    nz(s, r);
    if (!(s->p & OB_M740_D)) return r;
    int low = (a & 15) - (m & 15) - borrow;
    bool low_neg = low < 0;
    if (low_neg) low -= 6;
    int high = (a >> 4) - (m >> 4) - (low_neg ? 1 : 0);
    if (high < 0) high -= 6;
    return (uint8_t)((low & 15) | (high & 15) << 4);
}
M740_INLINE void compare(S* s, uint8_t reg, uint8_t m) {
    set_flag(s, OB_M740_C, reg >= m);
    nz(s, (uint8_t)(reg - m));
}
template <int OP>
M740_INLINE uint8_t alu(S* s, uint8_t acc, uint8_t m) {
    if constexpr (OP == ORA) return nz(s, acc | m);
    if constexpr (OP == AND) return nz(s, acc & m);
    if constexpr (OP == EOR) return nz(s, acc ^ m);
    if constexpr (OP == ADC) return adc(s, acc, m);
    if constexpr (OP == SBC) return sbc(s, acc, m);
    return 0;
}

// Accumulator operations, or with T on the same on the zero-page byte at X.
template <int OP, int MODE>
M740_INLINE void rd_op(S* s, const uint8_t* b) {
    uint8_t v = operand<MODE>(s, b);
    int n = base_cycles(MODE);
    if (!s->t_mode) {
        if constexpr (OP == LDA)
            s->a = nz(s, v);
        else if constexpr (OP == CMP)
            compare(s, s->a, v);
        else
            s->a = alu<OP>(s, s->a, v);
    } else if constexpr (OP == LDA) {
        rd(s, s->x);
        wr(s, s->x, nz(s, v));
        n += 2;
    } else if constexpr (OP == CMP) {
        compare(s, rd(s, s->x), v);
        n += 1;
    } else {
        uint8_t m = rd(s, s->x);
        rd(s, s->x);
        wr(s, s->x, alu<OP>(s, m, v));
        n += 3;
    }
    end(s, n);
}

// Stores read their target once first.
template <int MODE>
M740_INLINE void store(S* s, const uint8_t* b, uint8_t v, int n) {
    uint16_t a;
    if constexpr (MODE == ABSX) {
        s->pc = (uint16_t)(s->pc + 2);
        uint16_t base = (uint16_t)(b[1] | b[2] << 8);
        a = (uint16_t)(base + s->x);
        rd(s, (uint16_t)((base & 0xFF00) | (a & 0xFF)));
    } else {
        a = ea<MODE>(s, b);
    }
    rd(s, a);
    wr(s, a, v);
    end(s, n);
}

// Read-modify-write: two reads, one write.
enum Rmw { ASL, LSR, INC, DEC };
template <int OP>
M740_INLINE uint8_t rmw_op(S* s, uint8_t v) {
    if constexpr (OP == ASL) {
        set_flag(s, OB_M740_C, (v & 0x80) != 0);
        return nz(s, (uint8_t)(v << 1));
    } else if constexpr (OP == LSR) {
        set_flag(s, OB_M740_C, (v & 1) != 0);
        return nz(s, (uint8_t)(v >> 1));
    } else if constexpr (OP == INC) {
        return nz(s, (uint8_t)(v + 1));
    } else {
        return nz(s, (uint8_t)(v - 1));
    }
}
template <int OP, int MODE>
M740_INLINE void rmw(S* s, const uint8_t* b, int n) {
    uint16_t a = ea<MODE>(s, b);
    uint8_t v = rd(s, a);
    rd(s, a);
    wr(s, a, rmw_op<OP>(s, v));
    end(s, n);
}
M740_INLINE void bit_zp(S* s, const uint8_t* b, uint8_t set, uint8_t clear) {
    uint16_t a = ea<ZP>(s, b);
    uint8_t v = rd(s, a);
    rd(s, a);
    wr(s, a, (uint8_t)((v | set) & ~clear));
    end(s, 5);
}

M740_INLINE void branch(S* s, const uint8_t* b, bool taken) {
    s->pc++;
    if (!taken) {
        end(s, 2);
        return;
    }
    uint16_t target = (uint16_t)(s->pc + (int8_t)b[1]);
    rd(s, s->pc);
    rd(s, (uint16_t)((s->pc & 0xFF00) | (target & 0xFF)));
    s->pc = target;
    end(s, 4);
}
M740_INLINE void implied(S* s, int n) { end(s, n); }

}  // namespace

// ---- Handlers ----
#define H(name) void ob_m740_op_##name(ObM740State* s, const uint8_t* b)

H(ora_zp) { rd_op<ORA, ZP>(s, b); }
H(ora_imm) { rd_op<ORA, IMM>(s, b); }
H(ora_abs) { rd_op<ORA, ABS>(s, b); }
H(ora_zpx) { rd_op<ORA, ZPX>(s, b); }
H(and_zp) { rd_op<AND, ZP>(s, b); }
H(and_imm) { rd_op<AND, IMM>(s, b); }
H(and_abs) { rd_op<AND, ABS>(s, b); }
H(and_zpx) { rd_op<AND, ZPX>(s, b); }
H(eor_zp) { rd_op<EOR, ZP>(s, b); }
H(eor_imm) { rd_op<EOR, IMM>(s, b); }
H(eor_zpx) { rd_op<EOR, ZPX>(s, b); }
H(adc_zp) { rd_op<ADC, ZP>(s, b); }
H(adc_imm) { rd_op<ADC, IMM>(s, b); }
H(adc_indy) { rd_op<ADC, INDY>(s, b); }
H(sbc_zp) { rd_op<SBC, ZP>(s, b); }
H(sbc_imm) { rd_op<SBC, IMM>(s, b); }
H(sbc_absx) { rd_op<SBC, ABSX>(s, b); }
H(lda_imm) { rd_op<LDA, IMM>(s, b); }
H(lda_zp) { rd_op<LDA, ZP>(s, b); }
H(lda_zpx) { rd_op<LDA, ZPX>(s, b); }
H(lda_abs) { rd_op<LDA, ABS>(s, b); }
H(lda_absx) { rd_op<LDA, ABSX>(s, b); }
H(lda_indx) { rd_op<LDA, INDX>(s, b); }
H(cmp_imm) { rd_op<CMP, IMM>(s, b); }
H(cmp_abs) { rd_op<CMP, ABS>(s, b); }
H(cmp_zpx) { rd_op<CMP, ZPX>(s, b); }

H(ldx_imm) {
    s->x = nz(s, operand<IMM>(s, b));
    end(s, 2);
}
H(ldx_zp) {
    s->x = nz(s, operand<ZP>(s, b));
    end(s, 3);
}
H(ldy_imm) {
    s->y = nz(s, operand<IMM>(s, b));
    end(s, 2);
}
H(cpx_imm) {
    compare(s, s->x, operand<IMM>(s, b));
    end(s, 2);
}
H(cpy_imm) {
    compare(s, s->y, operand<IMM>(s, b));
    end(s, 2);
}

H(sta_zp) { store<ZP>(s, b, s->a, 4); }
H(sta_abs) { store<ABS>(s, b, s->a, 5); }
H(sta_zpx) { store<ZPX>(s, b, s->a, 5); }
H(sta_absx) { store<ABSX>(s, b, s->a, 6); }
H(sta_indx) { store<INDX>(s, b, s->a, 7); }
H(stx_zp) { store<ZP>(s, b, s->x, 4); }

H(asl_zp) { rmw<ASL, ZP>(s, b, 5); }
H(lsr_zp) { rmw<LSR, ZP>(s, b, 5); }
H(inc_zp) { rmw<INC, ZP>(s, b, 5); }
H(inc_abs) { rmw<INC, ABS>(s, b, 6); }
H(inc_zpx) { rmw<INC, ZPX>(s, b, 6); }
H(dec_zpx) { rmw<DEC, ZPX>(s, b, 6); }

H(seb1_zp) { bit_zp(s, b, 0x02, 0); }
H(seb2_zp) { bit_zp(s, b, 0x04, 0); }
H(seb3_zp) { bit_zp(s, b, 0x08, 0); }
H(seb4_zp) { bit_zp(s, b, 0x10, 0); }
H(seb5_zp) { bit_zp(s, b, 0x20, 0); }
H(clb1_zp) { bit_zp(s, b, 0, 0x02); }
H(clb2_zp) { bit_zp(s, b, 0, 0x04); }
H(clb3_zp) { bit_zp(s, b, 0, 0x08); }
H(clb4_zp) { bit_zp(s, b, 0, 0x10); }
H(clb5_zp) { bit_zp(s, b, 0, 0x20); }
H(seb0_a) { s->a |= 0x01; implied(s, 2); }
H(clb0_a) { s->a &= (uint8_t)~0x01; implied(s, 2); }

H(ldm_zp) {
    s->pc = (uint16_t)(s->pc + 2);
    wr(s, b[2], b[1]);
    end(s, 4);
}

H(asl_a) {
    set_flag(s, OB_M740_C, (s->a & 0x80) != 0);
    s->a = nz(s, (uint8_t)(s->a << 1));
    implied(s, 2);
}
H(lsr_a) {
    set_flag(s, OB_M740_C, (s->a & 1) != 0);
    s->a = nz(s, (uint8_t)(s->a >> 1));
    implied(s, 2);
}
H(inc_a) { s->a = nz(s, (uint8_t)(s->a + 1)); implied(s, 2); }
H(inx) { s->x = nz(s, (uint8_t)(s->x + 1)); implied(s, 2); }
H(dex) { s->x = nz(s, (uint8_t)(s->x - 1)); implied(s, 2); }
H(dey) { s->y = nz(s, (uint8_t)(s->y - 1)); implied(s, 2); }
H(tax) { s->x = nz(s, s->a); implied(s, 2); }
H(tay) { s->y = nz(s, s->a); implied(s, 2); }
H(txa) { s->a = nz(s, s->x); implied(s, 2); }
H(tya) { s->a = nz(s, s->y); implied(s, 2); }
H(txs) { s->s = s->x; implied(s, 2); }
H(clc) { s->p &= (uint8_t)~OB_M740_C; implied(s, 2); }
H(sec) { s->p |= OB_M740_C; implied(s, 2); }
H(cli) { s->p &= (uint8_t)~OB_M740_I; implied(s, 2); }
H(sei) { s->p |= OB_M740_I; implied(s, 2); }
H(cld) { s->p &= (uint8_t)~OB_M740_D; implied(s, 2); }
H(sed) { s->p |= OB_M740_D; implied(s, 2); }
H(set) {
    s->p |= OB_M740_T;
    s->t_mode = 1;
    implied(s, 2);
}
H(clt) {
    s->p &= (uint8_t)~OB_M740_T;
    s->t_mode = 0;
    implied(s, 2);
}

H(pha) {
    push(s, s->a);
    implied(s, 3);
}
H(pla) {
    s->a = nz(s, pull(s));
    implied(s, 4);
}

H(bpl) { branch(s, b, !(s->p & OB_M740_N)); }
H(bmi) { branch(s, b, (s->p & OB_M740_N) != 0); }
H(bcc) { branch(s, b, !(s->p & OB_M740_C)); }
H(bcs) { branch(s, b, (s->p & OB_M740_C) != 0); }
H(bne) { branch(s, b, !(s->p & OB_M740_Z)); }
H(beq) { branch(s, b, (s->p & OB_M740_Z) != 0); }
H(bra) { branch(s, b, true); }

H(jmp_abs) {
    s->pc = (uint16_t)(b[1] | b[2] << 8);
    end(s, 3);
}
H(jmp_ind) {
    uint8_t lo = rd(s, b[1]);
    s->pc = (uint16_t)(lo | rd(s, (uint8_t)(b[1] + 1)) << 8);
    end(s, 4);
}
H(jsr_abs) {
    uint16_t last = (uint16_t)(s->pc + 1);  // address of the instruction's last byte
    push(s, (uint8_t)(last >> 8));
    push(s, (uint8_t)last);
    s->pc = (uint16_t)(b[1] | b[2] << 8);
    end(s, 6);
}
H(rts) {
    uint16_t lo = pull(s);
    uint16_t v = (uint16_t)(lo | pull(s) << 8);
    s->pc = (uint16_t)(v + 1);
    end(s, 6);
}
H(rti) {
    s->p = (uint8_t)(pull(s) | OB_M740_B);
    s->t_mode = (s->p & OB_M740_T) != 0;
    uint16_t lo = pull(s);
    s->pc = (uint16_t)(lo | pull(s) << 8);
    end(s, 6);
}

// ---- Opcode table ----
#define OP(opc, mode, len, off, on, name, at) {opc, OB_M740_##mode, len, off, on, ob_m740_op_##name, #name, at}

const ObM740OpInfo kObM740Ops[kObM740OpCount] = {
    OP(0x05, ZP, 2, 3, 6, ora_zp, 0), OP(0x06, ZP, 2, 5, 5, asl_zp, 0), OP(0x09, IMM, 2, 2, 5, ora_imm, 0),
    OP(0x0A, IMP, 1, 2, 2, asl_a, 0), OP(0x0B, IMP, 1, 2, 2, seb0_a, 0), OP(0x0D, ABS, 3, 4, 7, ora_abs, 0x873D),
    OP(0x10, REL, 2, 2, 4, bpl, 0), OP(0x12, IMP, 1, 2, 2, clt, 0), OP(0x15, ZPX, 2, 4, 7, ora_zpx, 0x8362),
    OP(0x18, IMP, 1, 2, 2, clc, 0), OP(0x1B, IMP, 1, 2, 2, clb0_a, 0), OP(0x20, ABS, 3, 6, 6, jsr_abs, 0),
    OP(0x25, ZP, 2, 3, 6, and_zp, 0), OP(0x29, IMM, 2, 2, 5, and_imm, 0), OP(0x2D, ABS, 3, 4, 7, and_abs, 0x8234),
    OP(0x2F, ZP, 2, 5, 5, seb1_zp, 0x8483), OP(0x30, REL, 2, 2, 4, bmi, 0x8304), OP(0x32, IMP, 1, 2, 2, set, 0),
    OP(0x35, ZPX, 2, 4, 7, and_zpx, 0), OP(0x38, IMP, 1, 2, 2, sec, 0), OP(0x3A, IMP, 1, 2, 2, inc_a, 0),
    OP(0x3C, IMMZP, 3, 4, 4, ldm_zp, 0), OP(0x3F, ZP, 2, 5, 5, clb1_zp, 0x848C), OP(0x40, IMP, 1, 6, 6, rti, 0),
    OP(0x45, ZP, 2, 3, 6, eor_zp, 0x83A8), OP(0x46, ZP, 2, 5, 5, lsr_zp, 0), OP(0x48, IMP, 1, 3, 3, pha, 0),
    OP(0x49, IMM, 2, 2, 5, eor_imm, 0), OP(0x4A, IMP, 1, 2, 2, lsr_a, 0), OP(0x4C, ABS, 3, 3, 3, jmp_abs, 0),
    OP(0x4F, ZP, 2, 5, 5, seb2_zp, 0x82D7), OP(0x55, ZPX, 2, 4, 7, eor_zpx, 0x838C), OP(0x58, IMP, 1, 2, 2, cli, 0),
    OP(0x5F, ZP, 2, 5, 5, clb2_zp, 0x82D1), OP(0x60, IMP, 1, 6, 6, rts, 0), OP(0x65, ZP, 2, 3, 6, adc_zp, 0x8331),
    OP(0x68, IMP, 1, 4, 4, pla, 0), OP(0x69, IMM, 2, 2, 5, adc_imm, 0), OP(0x6F, ZP, 2, 5, 5, seb3_zp, 0x84D8),
    OP(0x71, INDY, 2, 6, 9, adc_indy, 0), OP(0x78, IMP, 1, 2, 2, sei, 0), OP(0x7F, ZP, 2, 5, 5, clb3_zp, 0x8253),
    OP(0x80, REL, 2, 4, 4, bra, 0), OP(0x81, INDX, 2, 7, 7, sta_indx, 0), OP(0x85, ZP, 2, 4, 4, sta_zp, 0),
    OP(0x86, ZP, 2, 4, 4, stx_zp, 0), OP(0x88, IMP, 1, 2, 2, dey, 0), OP(0x8A, IMP, 1, 2, 2, txa, 0),
    OP(0x8D, ABS, 3, 5, 5, sta_abs, 0), OP(0x8F, ZP, 2, 5, 5, seb4_zp, 0), OP(0x90, REL, 2, 2, 4, bcc, 0),
    OP(0x95, ZPX, 2, 5, 5, sta_zpx, 0), OP(0x98, IMP, 1, 2, 2, tya, 0), OP(0x9A, IMP, 1, 2, 2, txs, 0),
    OP(0x9D, ABSX, 3, 6, 6, sta_absx, 0), OP(0x9F, ZP, 2, 5, 5, clb4_zp, 0), OP(0xA0, IMM, 2, 2, 2, ldy_imm, 0),
    OP(0xA1, INDX, 2, 6, 8, lda_indx, 0x865F), OP(0xA2, IMM, 2, 2, 2, ldx_imm, 0), OP(0xA5, ZP, 2, 3, 5, lda_zp, 0),
    OP(0xA6, ZP, 2, 3, 3, ldx_zp, 0), OP(0xA8, IMP, 1, 2, 2, tay, 0), OP(0xA9, IMM, 2, 2, 4, lda_imm, 0),
    OP(0xAA, IMP, 1, 2, 2, tax, 0), OP(0xAD, ABS, 3, 4, 6, lda_abs, 0), OP(0xAF, ZP, 2, 5, 5, seb5_zp, 0),
    OP(0xB0, REL, 2, 2, 4, bcs, 0), OP(0xB2, IND, 2, 4, 4, jmp_ind, 0x8631), OP(0xB5, ZPX, 2, 4, 6, lda_zpx, 0),
    OP(0xBD, ABSX, 3, 5, 7, lda_absx, 0), OP(0xBF, ZP, 2, 5, 5, clb5_zp, 0), OP(0xC0, IMM, 2, 2, 2, cpy_imm, 0),
    OP(0xC9, IMM, 2, 2, 3, cmp_imm, 0), OP(0xCA, IMP, 1, 2, 2, dex, 0), OP(0xCD, ABS, 3, 4, 5, cmp_abs, 0),
    OP(0xD0, REL, 2, 2, 4, bne, 0), OP(0xD5, ZPX, 2, 4, 5, cmp_zpx, 0), OP(0xD6, ZPX, 2, 6, 6, dec_zpx, 0),
    OP(0xD8, IMP, 1, 2, 2, cld, 0), OP(0xE0, IMM, 2, 2, 2, cpx_imm, 0), OP(0xE5, ZP, 2, 3, 6, sbc_zp, 0),
    OP(0xE6, ZP, 2, 5, 5, inc_zp, 0), OP(0xE8, IMP, 1, 2, 2, inx, 0), OP(0xE9, IMM, 2, 2, 5, sbc_imm, 0),
    OP(0xEE, ABS, 3, 6, 6, inc_abs, 0), OP(0xF0, REL, 2, 2, 4, beq, 0), OP(0xF6, ZPX, 2, 6, 6, inc_zpx, 0),
    OP(0xF8, IMP, 1, 2, 2, sed, 0), OP(0xFD, ABSX, 3, 5, 8, sbc_absx, 0x844A),
};
#undef OP

const ObM740OpInfo* ob_m740_op_find(uint8_t opcode) {
    static const ObM740OpInfo* const* index = [] {
        static const ObM740OpInfo* t[256] = {};
        for (const ObM740OpInfo& r : kObM740Ops) t[r.opcode] = &r;
        return t;
    }();
    return index[opcode];
}

// ---- Core ----
void ob_m740_reset(ObM740State* s) {
    s->p = 0x36;
    s->a = 0;
    s->x = 0x80;
    s->y = 0;
    s->s = 0xFF;
    s->t_mode = 0;
    s->irq_accepted = 0;
    s->irq_pending = 0;
    s->stopped = 0;
    s->irq_vector = 0xFFFC;
    s->forced_entry = -1;
    rd(s, 0x1FF);
    s->s--;
    rd(s, (uint16_t)(0x100 + s->s));
    s->s--;
    rd(s, (uint16_t)(0x100 + s->s));
    s->s--;
    uint16_t lo = rd(s, 0xFFFE);
    s->pc = (uint16_t)(lo | rd(s, 0xFFFF) << 8);
    end(s, 6);
}

void ob_m740_stop(ObM740State* s, const char* reason) {
    if (!s->stopped) fprintf(stderr, OB_M740_STOP_FORMAT, s->fetch_pc, reason);
    s->stopped = 1;
    s->stop_pc = s->fetch_pc;
}

namespace {
// Pushes the return address (the instruction at fetch_pc) and p with B clear, sets I.
void enter(S* s, uint16_t target) {
    s->pc = s->fetch_pc;
    push(s, (uint8_t)(s->pc >> 8));
    push(s, (uint8_t)s->pc);
    push(s, (uint8_t)(s->p & ~OB_M740_B));
    s->p |= OB_M740_I;
    s->fetch_pc = target;
    s->pc = (uint16_t)(target + 1);
    s->cycles += 7;
}
}  // namespace

int32_t ob_m740_pre_step(ObM740State* s) {
    uint64_t start = s->cycles;
    if (s->pre_step) s->pre_step(s->user, s);
    if (s->forced_entry == -3) {
        s->forced_entry = -1;
        return (int32_t)(s->cycles - start);
    }
    if (s->forced_entry >= 0 && s->forced_entry <= 0xFFFF) {
        uint16_t target = (uint16_t)s->forced_entry;
        s->forced_entry = -1;
        enter(s, target);
        return (int32_t)(s->cycles - start);
    }
    return -1;
}

void ob_m740_irq_entry(ObM740State* s) {
    // The instruction end that accepted it left pc at the next instruction.
    push(s, (uint8_t)(s->pc >> 8));
    push(s, (uint8_t)s->pc);
    push(s, (uint8_t)(s->p & ~OB_M740_B));
    uint16_t lo = rd(s, s->irq_vector);
    uint16_t v = (uint16_t)(lo | rd(s, (uint16_t)(s->irq_vector + 1)) << 8);
    s->p |= OB_M740_I;
    s->irq_accepted = 0;
    s->fetch_pc = v;
    s->pc = (uint16_t)(v + 1);
    s->cycles += 7;
}
