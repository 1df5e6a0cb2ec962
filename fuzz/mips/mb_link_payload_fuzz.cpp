// The link transport on payloads from the network: any bytes, cut into 1024-byte
// payloads from the partner, each taken and its frames delivered into the receive ring;
// the queues stay within their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_lunet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    mb_lunet_reset_for_test();
    const int side = data[0] & 1;
    mb_link_hook_session_start(side, 2);
    uint8_t payload[MB_LINK_PAYLOAD_BYTES];
    for (size_t at = 1; at < size; at += MB_LINK_PAYLOAD_BYTES) {
        size_t n = size - at < MB_LINK_PAYLOAD_BYTES ? size - at : MB_LINK_PAYLOAD_BYTES;
        memset(payload, 0, sizeof payload);
        memcpy(payload, data + at, n);
        mb_link_hook_receive(1 - side, payload, 0);
        if (mb_lunet_rx_queue_words() > MB_LINK_QUEUE_WORDS) abort();
        for (int k = 0; k < 16 && mb_lunet_rx_queue_words() > 0; k++) {
            mb_lunet_advance();
            uint32_t unused;
            mb_lunet_write(0, 2, 0);  // the game's acknowledge
            mb_lunet_read(6, 2, &unused);
            if (mb_lunet_register(6) > 0xFFF) abort();
        }
        mb_link_hook_fill(payload);
    }
    mb_link_hook_session_end();
    return 0;
}
