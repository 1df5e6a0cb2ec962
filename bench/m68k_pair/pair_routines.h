// The CRC-32 bit loop and the block copy of crc.s and copy.s in the kit's translated
// form (m68k_pair and its tests include it after tests/kit/m68k_kit.h, on the base
// board's memory). crc: m68k_fn_003000, A0 buffer, D1 byte count, D0 running CRC, D3
// polynomial. copy: m68k_fn_004000, A0 source, A1 destination, D0 longwords - 1. Their
// tables: {0x3000, 0x3006, 0x300C} and {0x4000, 0x4006}.
#pragma once
#include <climits>
#include <cstring>

#include "tests/kit/m68k_kit.h"

namespace pair {

// The few instructions the two loops need, with the 68K's condition codes. They run
// inside routines: the parameter is named kit_cpu for KIT_READ and KIT_WRITE.
inline __attribute__((always_inline)) void move_b_postinc(KitCpu& kit_cpu, int an, int dn) {  // MOVE.B (An)+,Dn
    KitCpu& c = kit_cpu;
    const uint32_t a = kit_a(c, an);
    const uint32_t b = KIT_READ(a, 1);
    kit_set_a(c, an, a + 1);
    kit_set_d(c, dn, (kit_d(c, dn) & ~0xFFu) | b);
    kit_set_nz_result(c, (int8_t)b, 0, 0);
}
inline __attribute__((always_inline)) void eor_b(KitCpu& c, int dst, int src) {  // EOR.B Dsrc,Ddst
    const uint32_t d = kit_d(c, dst);
    const uint32_t r = (d ^ kit_d(c, src)) & 0xFF;
    kit_set_d(c, dst, (d & ~0xFFu) | r);
    kit_set_nz_result(c, (int8_t)r, 0, 0);
}
inline __attribute__((always_inline)) void lsr_l_1(KitCpu& c, int dn) {  // LSR.L #1,Dn
    const uint32_t d = kit_d(c, dn);
    const uint32_t r = d >> 1;
    kit_set_d(c, dn, r);
    kit_set_flag(c, M68K_FLAG_X, (int)(d & 1));
    kit_set_nz_result(c, (int32_t)r, 0, (int)(d & 1));
}
inline __attribute__((always_inline)) void move_l_postinc2(KitCpu& kit_cpu, int as, int ad) {  // MOVE.L (As)+,(Ad)+
    KitCpu& c = kit_cpu;
    const uint32_t s = kit_a(c, as), d = kit_a(c, ad);
    const uint32_t v = KIT_READ(s, 4);
    kit_set_a(c, as, s + 4);
    KIT_WRITE(d, 4, v);
    kit_set_a(c, ad, d + 4);
    kit_set_nz_result(c, (int32_t)v, 0, 0);
}

// crc
KIT_FN(m68k_fn_003000, 0x3000, 0x3014)
// Labels (KIT_AT) at the entry and the branch targets only, as a translator that
// knows them emits; the other instructions are KIT_NEXT.
KIT_AT(0x3000) move_b_postinc(kit_cpu, 0, 2);                  // MOVE.B (A0)+,D2
KIT_NEXT(0x3002) eor_b(kit_cpu, 0, 2);                         // EOR.B D2,D0
KIT_NEXT(0x3004) kit_moveq(kit_cpu, 4, 7);                     // MOVEQ #7,D4
KIT_AT(0x3006) lsr_l_1(kit_cpu, 0);                            // LSR.L #1,D0
// The BCC goes either way by data: over its one register instruction as a choice.
KIT_NEXT(0x3008) KIT_BRANCH_OVER(!kit_flag(kit_cpu, M68K_FLAG_C),  // BCC.S $300C
KIT_NEXT(0x300A) kit_eor_l(kit_cpu, 0, 3))                     // EOR.L D3,D0
KIT_AT(0x300C) if (kit_dbra(kit_cpu, 4)) KIT_GOTO_BACK(0x3006)  // DBRA D4,$3006
KIT_NEXT(0x3010) kit_sub_l_imm(kit_cpu, 1, 1);                 // SUBQ.L #1,D1
KIT_NEXT(0x3012) if (kit_ne(kit_cpu)) KIT_GOTO_BACK(0x3000)    // BNE.S $3000
KIT_NEXT(0x3014) KIT_RTS(0x3014)
KIT_FN_END(0x3016)

// copy: A0 source, A1 destination, D0 longwords - 1. The DBRA loop as a translator that
// versions it emits: while the iterations left read and write plain work RAM and the poll
// switch is off, a version with no per-access tests, left at the loop's end and where the
// block end would call the slice hook. Nothing in it calls out, so it keeps what it steps
// in locals of its own (the longword as it sits in memory: only the flags need it
// swapped) and hands them to the routine's cache when it leaves.
KIT_FN(m68k_fn_004000, 0x4000, 0x4006)
KIT_AT(0x4000) {
    const uint32_t a0 = kit_a(kit_cpu, 0), a1 = kit_a(kit_cpu, 1);
    uint32_t n = kit_d(kit_cpu, 0) & 0xFFFF;
    const uintptr_t src = kit_ram_span(kit_cpu, KIT_ENV_READ, a0, 4 * (n + 1));
    const uintptr_t dst = kit_ram_span(kit_cpu, KIT_ENV_WRITE, a1, 4 * (n + 1));
    if (src && dst && !KIT_BLOCK_DUE_AT(INT32_MAX)) {
        uintptr_t s = src + a0, d = dst + a1;  // host addresses
        int32_t budget = KIT_BUDGET;
        uint32_t raw;
        bool more;
        for (;;) {
            memcpy(&raw, (const void*)s, 4);                    // MOVE.L (A0)+,(A1)+
            memcpy((void*)d, &raw, 4);
            s += 4;
            d += 4;
            budget -= 1;                                        // DBRA D0,$4000
            more = n != 0;
            n = more ? n - 1 : 0xFFFF;
            if (__builtin_expect(!more || budget < 1, 0)) break;
            budget -= 1;
        }
        kit_set_a(kit_cpu, 0, (uint32_t)(s - src));
        kit_set_a(kit_cpu, 1, (uint32_t)(d - dst));
        kit_set_d(kit_cpu, 0, (kit_d(kit_cpu, 0) & 0xFFFF0000u) | n);
        kit_set_nz_result(kit_cpu, (int32_t)__builtin_bswap32(raw), 0, 0);
        KIT_BUDGET = budget;
        if (!more) KIT_GOTO(0x4006)
        KIT_GOTO_BACK(0x4000)
    }
}
                 move_l_postinc2(kit_cpu, 0, 1);                 // MOVE.L (A0)+,(A1)+
KIT_NEXT(0x4002) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x4000)  // DBRA D0,$4000
KIT_AT(0x4006)   KIT_RTS(0x4006)
KIT_FN_END(0x4008)

}  // namespace pair
