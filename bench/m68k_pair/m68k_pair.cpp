// The native side of the qemu-m68k comparison (run.sh): the CRC-32 bit loop and the
// block copy of crc.s and copy.s in the kit's translated form, on the base board's
// memory and the Release runtime. Usage: m68k_pair crc|copy PASSES. Writes the same
// four bytes to stdout as the guest programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "tests/kit/m68k_kit.h"

const GameDescriptor* game_desc = nullptr;

namespace {

constexpr uint32_t kBuf = 0x10000000;     // CRC buffer (64 KB); copy source (32 KB)
constexpr uint32_t kDst = 0x10010000;     // copy destination (32 KB)
constexpr uint32_t kStack = 0x1001FFF0;
constexpr uint32_t kHostRet = 0x00FFFFF0;  // return address of the host's call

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

// crc: A0 buffer, D1 byte count, D0 running CRC, D3 polynomial.
KIT_FN(m68k_fn_003000, 0x3000, 0x3014)
// Labels (KIT_AT) at the entry and the branch targets only, as a translator that
// knows them emits; the other instructions are KIT_NEXT.
KIT_AT(0x3000) move_b_postinc(kit_cpu, 0, 2);                  // MOVE.B (A0)+,D2
KIT_NEXT(0x3002) eor_b(kit_cpu, 0, 2);                         // EOR.B D2,D0
KIT_NEXT(0x3004) kit_moveq(kit_cpu, 4, 7);                     // MOVEQ #7,D4
KIT_AT(0x3006) lsr_l_1(kit_cpu, 0);                            // LSR.L #1,D0
KIT_NEXT(0x3008) if (!kit_flag(kit_cpu, M68K_FLAG_C)) KIT_GOTO(0x300C)  // BCC.S $300C
KIT_NEXT(0x300A) kit_eor_l(kit_cpu, 0, 3);                     // EOR.L D3,D0
KIT_AT(0x300C) if (kit_dbra(kit_cpu, 4)) KIT_GOTO_BACK(0x3006)  // DBRA D4,$3006
KIT_NEXT(0x3010) kit_sub_l_imm(kit_cpu, 1, 1);                 // SUBQ.L #1,D1
KIT_NEXT(0x3012) if (kit_ne(kit_cpu)) KIT_GOTO_BACK(0x3000)    // BNE.S $3000
KIT_NEXT(0x3014) KIT_RTS(0x3014)
KIT_FN_END(0x3016)

// copy: A0 source, A1 destination, D0 longwords - 1.
KIT_FN(m68k_fn_004000, 0x4000, 0x4006)
KIT_AT(0x4000) move_l_postinc2(kit_cpu, 0, 1);                 // MOVE.L (A0)+,(A1)+
KIT_NEXT(0x4002) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x4000)  // DBRA D0,$4000
KIT_NEXT(0x4006) KIT_RTS(0x4006)
KIT_FN_END(0x4008)

M68kCpu s_cpu;
KitTables s_tables;

void refill() { m68k_cur->clock.budget = 1 << 20; }

// One guest call from the host, as a JSR to fn would make it.
void call(M68kFn fn, uint32_t entry) {
    const int frame = kit_host_call_frame(&s_cpu, kHostRet);
    fn(entry);
    (void)m68k_call_returned(frame);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "crc") != 0 && strcmp(argv[1], "copy") != 0)) {
        fprintf(stderr, "usage: m68k_pair crc|copy PASSES\n");
        return 2;
    }
    const bool crc = strcmp(argv[1], "crc") == 0;
    const long passes = strtol(argv[2], nullptr, 10);
    if (passes < 1) {
        fprintf(stderr, "PASSES must be at least 1\n");
        return 2;
    }
    if (!kit_build_tables(&s_tables, {{m68k_fn_003000, 0x3000, {0x3000, 0x3006, 0x300C}},
                                      {m68k_fn_004000, 0x4000, {0x4000}}}))
        return 1;
    M68kBinding bind{};
    bind.read = m68k_read;
    bind.write = m68k_write;
    bind.slice = refill;
    m68k_cpu_init(&s_cpu, &s_tables.table, &bind);
    m68k_cur = &s_cpu;
    refill();
    kit_set_a7(&s_cpu, kStack);
    uint8_t* ram = board_mem()->work_ram;
    for (uint32_t i = 0; i < (crc ? 65536u : 32768u); i++) ram[i] = (uint8_t)(3 + 7 * i);

    uint32_t result;
    if (crc) {
        for (long p = 0; p < passes; p++) {
            kit_set_a(&s_cpu, 0, kBuf);
            kit_set_d(&s_cpu, 1, 65536);
            kit_set_d(&s_cpu, 0, 0xFFFFFFFFu);
            kit_set_d(&s_cpu, 3, 0xEDB88320u);
            call(m68k_fn_003000, 0x3000);
        }
        result = ~kit_d(&s_cpu, 0);
    } else {
        for (long p = 0; p < passes; p++) {
            kit_set_a(&s_cpu, 0, kBuf);
            kit_set_a(&s_cpu, 1, kDst);
            kit_set_d(&s_cpu, 0, (kit_d(&s_cpu, 0) & 0xFFFF0000u) | 8191);
            call(m68k_fn_004000, 0x4000);
        }
        result = m68k_read(kDst + 32764, 4);
    }
    const uint8_t out[4] = {(uint8_t)(result >> 24), (uint8_t)(result >> 16), (uint8_t)(result >> 8), (uint8_t)result};
    fwrite(out, 1, 4, stdout);
    return 0;
}
