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
#include "bench/m68k_pair/pair_routines.h"

const GameDescriptor* game_desc = nullptr;

namespace {

constexpr uint32_t kBuf = 0x10000000;     // CRC buffer (64 KB); copy source (32 KB)
constexpr uint32_t kDst = 0x10010000;     // copy destination (32 KB)
constexpr uint32_t kStack = 0x1001FFF0;
constexpr uint32_t kHostRet = 0x00FFFFF0;  // return address of the host's call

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
    if (!kit_build_tables(&s_tables, {{pair::m68k_fn_003000, 0x3000, {0x3000, 0x3006, 0x300C}},
                                      {pair::m68k_fn_004000, 0x4000, {0x4000, 0x4006}}}))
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
            call(pair::m68k_fn_003000, 0x3000);
        }
        result = ~kit_d(&s_cpu, 0);
    } else {
        for (long p = 0; p < passes; p++) {
            kit_set_a(&s_cpu, 0, kBuf);
            kit_set_a(&s_cpu, 1, kDst);
            kit_set_d(&s_cpu, 0, (kit_d(&s_cpu, 0) & 0xFFFF0000u) | 8191);
            call(pair::m68k_fn_004000, 0x4000);
        }
        result = m68k_read(kDst + 32764, 4);
    }
    const uint8_t out[4] = {(uint8_t)(result >> 24), (uint8_t)(result >> 16), (uint8_t)(result >> 8), (uint8_t)result};
    fwrite(out, 1, 4, stdout);
    return 0;
}
