// The fixed helpers every translated C25 program calls: the guard and dispatch fault
// reports, indirect addressing and the 0xCExx control group.
#include <cstdio>

#include "sound/c25_contract.h"

void c25_xlat_missing(C25State* ctx, uint16_t pc) {
    std::snprintf(ctx->error, sizeof ctx->error, "TRANSLATED C25: %s at %04X",
                  "program memory holds no translated program here", pc);
}

void c25_xlat_no_translation(C25State* ctx, uint16_t pc) {
    std::snprintf(ctx->error, sizeof ctx->error, "TRANSLATED C25: %s at %04X",
                  "no translation for this address", pc);
}

uint16_t c25_ar_modify(C25State* ctx, uint32_t field) {
    const int arp = ctx->arp & 7;
    uint16_t& ar = ctx->ar[arp];
    const uint16_t addr = ar;
    switch ((field >> 4) & 7) {
    case 1: ar = (uint16_t)(ar - 1); break;
    case 2: ar = (uint16_t)(ar + 1); break;
    case 5: ar = (uint16_t)(ar - ctx->ar[0]); break;
    case 6: ar = (uint16_t)(ar + ctx->ar[0]); break;
    default: break;
    }
    if (field & 8) {
        ctx->arb = arp;
        ctx->arp = (int32_t)(field & 7);
    }
    return addr;
}

bool c25_exec_misc(C25State* ctx, uint16_t word, uint16_t pc) {
    const uint32_t low = word & 0xFF;
    if (low & 0x80) {  // NORM
        const uint32_t a = ctx->acc;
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
        ctx->acc = ctx->sxm ? (uint32_t)((int32_t)ctx->acc >> 1) : ctx->acc >> 1;
        return true;
    case 0x1F:  // IDLE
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
        std::snprintf(ctx->error, sizeof ctx->error, "%s %04X at %04X", "CE", word, pc);
        return false;
    }
}
