// The fixed helpers every translated C25 program calls: the guard and dispatch fault
// reports, indirect addressing and the 0xCExx control group.
#include <cstdio>

#include "sound/c25_contract.h"

// Helpers that translated C25 code calls at run time, all working on the one C25State passed in.
// The two reporters, here and next, only write ctx->error, cut to its size, and leave every other
// field alone. c25_ar_modify hands back the data address for an indirect operand and then steps
// the address registers. c25_exec_misc runs one word of the 0xCE control group: it checks the
// board's accepted set if there is one, tries exec_misc_more for the added words and then falls
// back to the base set. Its false result goes with a filled error text.
void c25_xlat_missing(C25State* ctx, uint16_t pc) {
    std::snprintf(ctx->error, sizeof ctx->error, "TRANSLATED C25: %s at %04X",
                  "program memory holds no translated program here", pc);
}

void c25_xlat_no_translation(C25State* ctx, uint16_t pc) {
    std::snprintf(ctx->error, sizeof ctx->error, "TRANSLATED C25: %s at %04X",
                  "no translation for this address", pc);
}

// Mirrors the 16 bits, so bit 0 trades places with bit 15: 0x0008 becomes 0x1000. Applying it
// twice gives the input back, which the reverse-carry modes rely on.
static uint16_t reverse16(uint16_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 16; i++) r |= ((v >> i) & 1u) << (15 - i);
    return (uint16_t)r;
}

// Post-modify addressing: the result is the register's value before the step. Bits 4-6 of field
// pick the step, bit 3 asks for a new ARP and bits 0-2 give it. With ARP 1, AR1 0x0300 and field
// 0x2A, it returns 0x0300, leaves AR1 at 0x0301, sets ARB to 1 and ARP to 2.
uint16_t c25_ar_modify(C25State* ctx, uint32_t field) {
    const int arp = ctx->arp & 7;
    uint16_t& ar = ctx->ar[arp];
    // Must be copied before the switch, because ar is a reference to the live register.
    const uint16_t addr = ar;
    const uint32_t mode = (field >> 4) & 7;
    // Bit m enables step mode m, and a zero ar_modes selects the default set. A mode whose bit is
    // clear leaves the register alone, but the ARP change below still happens.
    const uint32_t modes = ctx->ar_modes ? ctx->ar_modes : 0x66u;  // 1, 2, 5, 6
    if (modes >> mode & 1) {
        switch (mode) {
        case 1: ar = (uint16_t)(ar - 1); break;
        case 2: ar = (uint16_t)(ar + 1); break;
        case 4: ar = reverse16((uint16_t)(reverse16(ar) - reverse16(ctx->ar[0]))); break;
        case 5: ar = (uint16_t)(ar - ctx->ar[0]); break;
        case 6: ar = (uint16_t)(ar + ctx->ar[0]); break;
        // Adds AR0 with the carry running from high bit to low, the order an FFT needs. With AR0 =
        // 8 and a start of 0, the register goes 8, 4, 12, 2. Mode 4 walks the same sequence
        // backwards.
        case 7: ar = reverse16((uint16_t)(reverse16(ar) + reverse16(ctx->ar[0]))); break;
        default: break;
        }
    }
    if (field & 8) {
        ctx->arb = arp;
        ctx->arp = (int32_t)(field & 7);
    }
    return addr;
}

// The group's words beyond the base board's set, for translations with an accepted set.
static bool exec_misc_more(C25State* ctx, uint32_t low) {
    switch (low) {
    case 0x05: ctx->cnf = 1; return true;  // CNFP
    case 0x0A:
    case 0x0B: ctx->pm = (int32_t)(low & 3); return true;  // SPM 2, 3
    case 0x0E:
    case 0x0F:                             // FORT
    case 0x20:
    case 0x21:                             // RTXM, STXM
    case 0x36:
    case 0x37:                             // RFSM, SFSM
    case 0x38:
    // These serial-port, transmit and hold settings have no modelled effect; they are accepted so
    // that a program that issues them can go on.
    case 0x39: return true;                // RHM, SHM
    case 0x16: c25_acc_sub(ctx, c25_p_shifted(ctx)); return true;  // SPAC
    case 0x1B:                                                     // ABS
        // 0x80000000 has no positive counterpart in 32 bits: OV is set, and the value saturates
        // only under OVM, else it stays as it is.
        if (ctx->acc == 0x80000000u) {
            ctx->ov = 1;
            if (ctx->ovm) ctx->acc = 0x7FFFFFFFu;
        } else if (ctx->acc & 0x80000000u) {
            ctx->acc = 0u - ctx->acc;
        }
        ctx->c = 0;
        return true;
    case 0x1C: c25_push(ctx, (uint16_t)ctx->acc); return true;  // PUSH
    case 0x1D: ctx->acc = c25_pop(ctx); return true;             // POP
    case 0x1E:                                                   // TRAP
        // Saves ctx->pc as it stands, so a later RET resumes there; the pc argument of
        // c25_exec_misc serves only the error text.
        c25_push(ctx, ctx->pc);
        ctx->pc = 30;
        return true;
    case 0x27: ctx->acc = ~ctx->acc; return true;  // CMPL
    case 0x30: ctx->c = 0; return true;            // RC
    case 0x31: ctx->c = 1; return true;            // SC
    case 0x32: ctx->tc = 0; return true;           // RTC
    case 0x33: ctx->tc = 1; return true;           // STC
    case 0x34: {                                   // ROL
        // The old value is kept because it still supplies the outgoing bit after acc is rewritten.
        // ACC 0x80000001 with C 0 becomes 0x00000002 with C 1.
        const uint32_t a = ctx->acc;
        ctx->acc = a << 1 | (uint32_t)(ctx->c & 1);
        ctx->c = (int32_t)(a >> 31);
        return true;
    }
    case 0x35: {  // ROR
        const uint32_t a = ctx->acc;
        ctx->acc = a >> 1 | (uint32_t)(ctx->c & 1) << 31;
        ctx->c = (int32_t)(a & 1);
        return true;
    }
    default: break;
    }
    if (low >= 0x50 && low <= 0x57) {  // CMPR 0-3
        // The registers compare as unsigned, so 0x8000 is greater than 1. Only the low two bits
        // select the test, so 0x54-0x57 repeat 0x50-0x53.
        const uint16_t a = ctx->ar[ctx->arp & 7], b = ctx->ar[0];
        switch (low & 3) {
        case 0: ctx->tc = a == b; break;
        case 1: ctx->tc = a < b; break;
        case 2: ctx->tc = a > b; break;
        default: ctx->tc = a != b; break;
        }
        return true;
    }
    return false;
}

bool c25_exec_misc(C25State* ctx, uint16_t word, uint16_t pc) {
    c25_sync(ctx);
    const uint32_t low = word & 0xFF;
    if (ctx->misc_accept) {
        // misc_accept is a 256-bit map indexed by the low byte: 0x27 is tested at bit 7 of entry
        // 1. A clear bit is a fault even for a word the base set below would run.
        if (!(ctx->misc_accept[low >> 5] >> (low & 31) & 1)) {
            std::snprintf(ctx->error, sizeof ctx->error, "%s %04X at %04X", "CE", low, pc);
            return false;
        }
        if (exec_misc_more(ctx, low)) return true;
    }
    if (low & 0x80) {  // NORM
        const uint32_t a = ctx->acc;
        // Normalised means that bits 31 and 30 differ; zero can never get there, so it ends at
        // once too. Otherwise one shift is made and the current AR counts it down. ACC 0x10000000
        // takes two shifts to 0x40000000, and the third NORM sets TC.
        if (a == 0 || ((a >> 31) ^ (a >> 30)) & 1) {
            ctx->tc = 1;
        } else {
            ctx->acc = a << 1;
            ctx->tc = 0;
            ctx->ar[ctx->arp & 7] = (uint16_t)(ctx->ar[ctx->arp & 7] - 1);
        }
        return true;
    }
    switch (low) {
    case 0x00: ctx->intm = 0; return true;  // EINT
    case 0x01: ctx->intm = 1; return true;  // DINT
    case 0x02: ctx->ovm = 0; return true;   // ROVM
    case 0x03: ctx->ovm = 1; return true;   // SOVM
    case 0x04: ctx->cnf = 0; return true;   // CNFD
    case 0x06: ctx->sxm = 0; return true;   // RSXM
    case 0x07: ctx->sxm = 1; return true;   // SSXM
    case 0x08:
    case 0x09: ctx->pm = word & 3; return true;  // SPM
    case 0x0C:
    case 0x0D: return true;
    case 0x14: ctx->acc = c25_p_shifted(ctx); return true;             // PAC
    case 0x15: c25_acc_add(ctx, c25_p_shifted(ctx)); return true;      // APAC
    case 0x18:                                                         // SFL
        ctx->c = (int32_t)(ctx->acc >> 31);
        ctx->acc <<= 1;
        return true;
    case 0x19:  // SFR
        ctx->c = (int32_t)(ctx->acc & 1);
        // SXM decides what enters at the top: 0x80000002 becomes 0xC0000001 with it and 0x40000001
        // without.
        ctx->acc = ctx->sxm ? (uint32_t)((int32_t)ctx->acc >> 1) : ctx->acc >> 1;
        return true;
    case 0x1F:  // IDLE
        // Interrupts are enabled along with the idle flag, since an interrupt is what ends the
        // wait. Without idle_enable the word does nothing.
        if (ctx->idle_enable) {
            ctx->intm = 0;
            ctx->idle = 1;
        }
        return true;
    case 0x23:  // NEG
        if (ctx->acc == 0x80000000u) {
            ctx->ov = 1;
            if (ctx->ovm) ctx->acc = 0x7FFFFFFFu;
        } else {
            ctx->acc = 0u - ctx->acc;
        }
        // Carry is set only when the result is zero, which means only for a zero input.
        ctx->c = ctx->acc == 0 ? 1 : 0;
        return true;
    case 0x24:  // CALA
        c25_push(ctx, ctx->pc);
        ctx->pc = (uint16_t)ctx->acc;
        return true;
    case 0x25: ctx->pc = (uint16_t)ctx->acc; return true;  // BACC
    case 0x26: ctx->pc = c25_pop(ctx); return true;        // RET
    case 0x50: ctx->tc = ctx->ar[ctx->arp & 7] == ctx->ar[0] ? 1 : 0; return true;  // CMPR 0
    case 0x51: ctx->tc = ctx->ar[ctx->arp & 7] < ctx->ar[0] ? 1 : 0; return true;   // CMPR 1
    default:
        std::snprintf(ctx->error, sizeof ctx->error, "%s %04X at %04X", "CE", ctx->misc_accept ? low : word, pc);
        return false;
    }
}
