// The enhanced board's address map under any sequence of guest accesses: 8 bytes per
// access (kind and size, 24-bit address, 32-bit value), over every window.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_memory.h"

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {
const EbBoardHooks kHooks = {"FZ", nullptr, nullptr, nullptr};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        // The once-per-page reports go nowhere.
        freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)once;
    eb_board_reset_for_tests();
    eb_board_set_hooks(&kHooks);
    eb_board_init(".");
    eb_m68k_bind(nullptr);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint8_t* p = data + i;
        static const int kSizes[4] = {1, 2, 4, 3};
        int sz = kSizes[p[0] & 3];
        uint32_t addr = (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        if (p[0] & 0x80) addr |= 0xFF000000u;
        uint32_t value = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 8 | p[7];
        if (p[0] & 4)
            eb_mem_write(addr, sz, value);
        else
            (void)eb_mem_read(addr, sz);
        if ((p[0] & 0x18) == 0x18) eb_irqc_raise((p[0] >> 5) & 3);
        (void)eb_irqc_level();
    }
    return 0;
}
