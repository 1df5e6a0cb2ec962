// The input is a peer's link payload: unpacking never reads past it. Then the input read
// as packets (a count byte, then two bytes per word) goes through pack and unpack and
// must come back word for word, for the messages that fit.
#include <cstdint>
#include <cstring>

#include "boards/older/link_glue.h"
#include "boards/older/older_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ob_link_reset_for_tests();
    ob_link_standby();
    ob_link_set_online(0);
    size_t n = size < kObLinkPayloadBytes ? size : kObLinkPayloadBytes;
    uint8_t* peer = new uint8_t[n ? n : 1];  // exact size, so a read past it is caught
    if (n) memcpy(peer, data, n);
    ob_link_unpack_payload(peer, n);
    delete[] peer;

    ob_link_reset_for_tests();
    ob_link_standby();
    ob_link_set_online(0);
    static LinkxPacket sent[kObLinkQueue];
    int count = 0;
    size_t at = 0;
    while (at < size && count < kObLinkQueue) {
        LinkxPacket& p = sent[count];
        unsigned words = data[at++];
        p.w[0] = (uint16_t)words;
        for (unsigned j = 0; j < words; j++, at += 2)
            p.w[1 + j] = at + 1 < size ? (uint16_t)((data[at] << 8 | data[at + 1]) & 0x1FF) : 0;
        ob_link_queue(&p);
        count++;
    }
    uint8_t buf[kObLinkPayloadBytes];
    memset(buf, 0xA5, sizeof buf);
    size_t used = ob_link_pack_payload(buf, sizeof buf, kObLinkPayloadMessages);
    if (used < 1 || used > sizeof buf || buf[0] > kObLinkPayloadMessages) __builtin_trap();
    if (ob_link_state()->pkt_drop != (uint32_t)(count - buf[0])) __builtin_trap();
    memset(buf + used, 0, sizeof buf - used);
    int messages = buf[0];
    if (!ob_link_unpack_payload(buf, sizeof buf)) __builtin_trap();
    const LinkxChip& c = ob_link_state()->chip;
    for (int m = 0; m < messages; m++) {
        const LinkxPacket& got = c.rx_fifo[(c.rx_read + m) % kLinkxFifo];
        unsigned words = sent[m].w[0] > 255 ? 255 : sent[m].w[0];
        if (got.w[0] != words) __builtin_trap();
        if (memcmp(got.w + 1, sent[m].w + 1, words * 2)) __builtin_trap();
    }
    return 0;
}
