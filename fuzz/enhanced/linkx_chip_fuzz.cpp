// Register writes and reads, FIFO pushes, steps and acknowledges in any order and mode.
#include <cstddef>
#include <cstdint>

#include "net/linkx_chip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t ram[0x4000];
    static LinkxChip chip;
    if (size < 1) return 0;
    linkx_reset(&chip, ram, [](void*) { return true; }, nullptr);
    // Modes 0 and 7 as the boards use them, and the rest.
    linkx_set_mode(&chip, data[0] & 0x80 ? 7 : data[0] & 7);
    LinkxPacket p{};
    for (size_t i = 1; i + 3 <= size; i += 3) {
        const uint16_t v = (uint16_t)(data[i + 1] | data[i + 2] << 8);
        switch (data[i] >> 4) {
        case 0: case 1: case 2: linkx_write(&chip, data[i] & 7, v); break;
        case 3: case 4: linkx_read(&chip, data[i] & 7); break;
        case 5: linkx_step(&chip); break;
        case 6: linkx_irq_ack(&chip); break;
        case 7: p.w[0] = v; linkx_rx_push(&chip, &p); break;
        case 8: p.w[0] = v; linkx_rx_deliver(&chip, &p); break;
        case 9: linkx_tx_pop(&chip, &p); break;
        case 10: linkx_irq_clear(&chip); break;
        default: p.w[1 + (v & 0xFF)] = v; break;
        }
    }
    return 0;
}
