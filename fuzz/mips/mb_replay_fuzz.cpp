// The device-read replay file: parsing, then lookups through the bus's read paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MbCpu* cpu = [] {
        MbCpu* c = (MbCpu*)calloc(1, sizeof(MbCpu));
        MbBinding b = mb_board_binding();
        mb_cpu_init(c, nullptr, &b, mb_main_ram());
        mb_cur = c;
        mb_bus_reset_for_test();
        return c;
    }();
    (void)cpu;
    size_t n = mb_replay_parse((const char*)data, size);
    if (n > 1000000) abort();
    // Shared RAM, an unanswered device address, and the first entry's own address.
    for (uint32_t a : {0x4400000u, 0x5000000u, 0x440FFFCu, 0x7000000u}) mb_board_read(a, 4);
    for (int i = 0; i < 40; i++) mb_board_read(0x4400000u + 4u * (uint32_t)(i & 7), 2);
    return 0;
}
