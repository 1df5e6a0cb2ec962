// The link controller chip: registers, transmit source addressing, delivery pointer
// modes, the mode-0 interrupt handshake, full-mode causes and the FIFO limits.
#include "net/linkx_chip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the link chip through its registers and queues, one short script per fresh Chip, which
// supplies the RAM and the interrupt callback. To send, a script writes the source address to
// register 7 and then the count to register 5, and takes the packet with linkx_tx_pop. To receive,
// linkx_rx_push queues a packet and linkx_step delivers it at the pointer in register 6, while
// linkx_rx_deliver skips the queue. The callback's answer decides whether a raised interrupt
// becomes pending.
struct Chip {
    LinkxChip c;
    uint8_t ram[0x4000] = {};
    bool accept = true;
    int calls = 0;
    Chip(unsigned mode = 0) {
        // The chip is handed pointers to this object and its ram, so a Chip must stay where it was
        // built and not be copied.
        linkx_reset(&c, ram, [](void* ctx) {
            Chip* self = (Chip*)ctx;
            self->calls++;
            return self->accept;
        }, this);
        if (mode) linkx_set_mode(&c, mode);
    }
    // The receive area starts at word 0x1000, byte 0x2000. Bit 0 of the even byte is bit 8 of the
    // word, so bytes 01 23 read as 0x123. The index must stay below 0x1000, whose last word ends
    // the 0x4000-byte ram.
    uint16_t rx_word(uint32_t i) const {  // byte-pair layout
        uint32_t b = (0x1000 + i) * 2;
        return (uint16_t)(((ram[b] & 1) << 8) | ram[b + 1]);
    }
};

LinkxPacket packet(std::vector<uint16_t> words) {
    LinkxPacket p{};
    p.w[0] = (uint16_t)words.size();
    for (size_t i = 0; i < words.size(); i++) p.w[i + 1] = words[i];
    return p;
}

// The chip's edge cases, each a small script over a fresh chip.
struct EdgeCase {
    const char* what;
    // A plain function pointer, so the scripts cannot capture anything. A failed ASSERT leaves
    // only its own script.
    void (*run)(Chip& k);
};

const EdgeCase kEdges[] = {
    {"mode 0 status 4, then 6 after a delivery",
     [](Chip& k) {
         EXPECT_EQ(linkx_read(&k.c, 0), 4);
         LinkxPacket p = packet({1});
         linkx_rx_deliver(&k.c, &p);
         EXPECT_EQ(linkx_read(&k.c, 0), 6);
         linkx_write(&k.c, 0, 0);  // bit 1 clear: received cleared
         EXPECT_EQ(linkx_read(&k.c, 0), 4);
     }},
    {"transmit from byte-pair RAM",
     [](Chip& k) {
         const uint8_t b[] = {0x01, 0x23, 0x00, 0x45, 0x01, 0xFF};
         memcpy(k.ram + 0x200, b, sizeof b);
         // The source counts words: 0x0100 is byte 0x200, where the data was put. It is set before
         // the count because writing the count starts the transmission.
         linkx_write(&k.c, 7, 0x0100);
         linkx_write(&k.c, 5, 0x0003);
         EXPECT_TRUE(linkx_tx_busy(&k.c));
         EXPECT_EQ(linkx_read(&k.c, 5), 3);
         LinkxPacket out;
         ASSERT_TRUE(linkx_tx_pop(&k.c, &out));
         EXPECT_EQ(out.w[0], 3);
         EXPECT_EQ(out.w[1], 0x123);
         EXPECT_EQ(out.w[2], 0x045);
         EXPECT_EQ(out.w[3], 0x1FF);
         EXPECT_EQ(linkx_read(&k.c, 7), 0x0100);
         // Taking the packet did not end the transmission; a linkx_step does that. Until then a
         // new count starts nothing, so the second pop finds the queue empty.
         linkx_write(&k.c, 5, 0x0002);  // still pending: ignored
         EXPECT_FALSE(linkx_tx_pop(&k.c, &out));
     }},
    {"transmit from the receive area wraps",
     [](Chip& k) {
         // Source 0x1FFE is offset 0xFFE in the receive area, and four words run through 0xFFE,
         // 0xFFF, 0 and 1. The XOR makes the expected bytes A4, A5, 5A and 5B, none of them the
         // zero of untouched RAM.
         for (uint32_t i : {0xFFEu, 0xFFFu, 0u, 1u}) k.ram[(0x1000 + i) * 2 + 1] = (uint8_t)(i & 0xFF) ^ 0x5A;
         linkx_write(&k.c, 7, 0x1FFE);
         linkx_write(&k.c, 5, 4);
         LinkxPacket out;
         ASSERT_TRUE(linkx_tx_pop(&k.c, &out));
         ASSERT_EQ(out.w[0], 4);
         EXPECT_EQ(out.w[1], 0xFE ^ 0x5A);
         EXPECT_EQ(out.w[2], 0xFF ^ 0x5A);
         EXPECT_EQ(out.w[3], 0x00 ^ 0x5A);
         EXPECT_EQ(out.w[4], 0x01 ^ 0x5A);
     }},
    {"counts: 0x100 sends nothing, 0x1FF sends 256",
     [](Chip& k) {
         LinkxPacket out;
         linkx_write(&k.c, 5, 0x100);
         EXPECT_FALSE(linkx_tx_busy(&k.c));
         // Accepted only because the count of 0x100 before it left nothing pending.
         linkx_write(&k.c, 5, 0x1FF);
         ASSERT_TRUE(linkx_tx_pop(&k.c, &out));
         EXPECT_EQ(out.w[0], 256);
     }},
    {"post-increment delivery wraps and keeps the high bits",
     [](Chip& k) {
         // The low 12 bits are the index and 0x2000 is carried along: words go to 0xFFE, 0xFFF and
         // 0, and the pointer ends one past the last, at 0x2001.
         linkx_write(&k.c, 6, 0x2FFE);
         LinkxPacket p = packet({0x101, 0x002, 0x1FF});
         linkx_rx_deliver(&k.c, &p);
         EXPECT_EQ(k.rx_word(0xFFE), 0x101);
         EXPECT_EQ(k.rx_word(0xFFF), 0x002);
         EXPECT_EQ(k.rx_word(0x000), 0x1FF);
         EXPECT_EQ(linkx_read(&k.c, 6), 0x2001);
     }},
    {"pre-increment delivery",
     [](Chip& k) {
         linkx_set_mode(&k.c, kLinkxPreIncrement);
         linkx_write(&k.c, 6, 0x2FFE);
         LinkxPacket p = packet({7, 8, 9});
         // The pointer moves before each store, so from the same start the first word lands at
         // 0xFFF and the pointer ends on the last word, not past it.
         linkx_rx_deliver(&k.c, &p);
         EXPECT_EQ(k.rx_word(0xFFF), 7);
         EXPECT_EQ(k.rx_word(0x000), 8);
         EXPECT_EQ(k.rx_word(0x001), 9);
         EXPECT_EQ(linkx_read(&k.c, 6), 0x2001);
     }},
    {"mode 0: one delivery per acknowledged interrupt",
     [](Chip& k) {
         LinkxPacket a = packet({1}), b = packet({2, 3});
         linkx_rx_push(&k.c, &a);
         linkx_rx_push(&k.c, &b);
         linkx_step(&k.c);
         EXPECT_TRUE(linkx_irq_pending(&k.c));
         // The pointer serves as the delivery counter: 1 after the one-word packet, and 3 once the
         // two-word packet has followed.
         EXPECT_EQ(linkx_read(&k.c, 6), 1);
         linkx_step(&k.c);
         linkx_step(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 6), 1) << "nothing more until the acknowledge";
         linkx_irq_ack(&k.c);  // no status read: received cleared too
         EXPECT_FALSE(linkx_irq_pending(&k.c));
         linkx_step(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 6), 3);
         LinkxStats s;
         linkx_get_stats(&k.c, &s);
         EXPECT_EQ(s.delivered, 2u);
         EXPECT_EQ(s.interrupts, 2u);
     }},
    {"mode 0: a read status showing a reception keeps it through the acknowledge",
     [](Chip& k) {
         LinkxPacket a = packet({1});
         linkx_rx_push(&k.c, &a);
         linkx_step(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 0), 6);
         linkx_irq_ack(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 0), 6);
         linkx_step(&k.c);  // still received: raised again
         EXPECT_TRUE(linkx_irq_pending(&k.c));
     }},
    {"mode 0: a finished transmission raises, and a refused raise is retried",
     [](Chip& k) {
         k.accept = false;
         linkx_write(&k.c, 5, 1);
         linkx_step(&k.c);
         EXPECT_FALSE(linkx_irq_pending(&k.c));
         EXPECT_EQ(k.calls, 1);
         k.accept = true;
         linkx_step(&k.c);  // tx_done still owed
         EXPECT_TRUE(linkx_irq_pending(&k.c));
         linkx_read(&k.c, 0);
         linkx_irq_ack(&k.c);  // status read, nothing received: tx_done cleared
         linkx_step(&k.c);
         EXPECT_FALSE(linkx_irq_pending(&k.c));
     }},
    {"full mode: status bit 2 is not tx_pending; causes in register 1",
     [](Chip& k) {
         linkx_set_mode(&k.c, kLinkxFullStatus);
         EXPECT_EQ(linkx_read(&k.c, 1), 15);
         // The low four bits are the mask, and zeros there let every cause through.
         linkx_write(&k.c, 1, 0xFFF0);
         EXPECT_EQ(linkx_read(&k.c, 1), 0);
         EXPECT_EQ(linkx_read(&k.c, 0) & 6, 4);
         linkx_write(&k.c, 5, 1);
         EXPECT_EQ(linkx_read(&k.c, 0) & 6, 0);
         LinkxPacket a = packet({5});
         linkx_rx_push(&k.c, &a);
         linkx_step(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 0) & 6, 6);
         EXPECT_EQ(linkx_read(&k.c, 1), 6);
         linkx_write(&k.c, 1, 6);  // both causes masked
         const int calls = k.calls;
         linkx_step(&k.c);
         EXPECT_EQ(k.calls, calls) << "nothing raised";
         // Register 1 reads back the mask together with the live causes. After a write of 4, a
         // read of 6 shows that the step added the reception's bit 1; after the write of 2 below,
         // it shows the transmitter's bit 2.
         linkx_write(&k.c, 1, 4);  // the transmitter's masked: the reception alone
         linkx_step(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 1), 6);
         linkx_write(&k.c, 1, 2);  // the reception's masked: the transmitter alone
         linkx_step(&k.c);
         EXPECT_EQ(linkx_read(&k.c, 1), 6);
     }},
    {"word RAM mode reads and writes whole host-order words",
     [](Chip& k) {
         linkx_set_mode(&k.c, kLinkxWordRam);
         uint16_t w = 0xFE12;  // only 9 bits count
         memcpy(k.ram + 0x10 * 2, &w, 2);
         linkx_write(&k.c, 7, 0x10);
         linkx_write(&k.c, 5, 1);
         LinkxPacket out;
         ASSERT_TRUE(linkx_tx_pop(&k.c, &out));
         EXPECT_EQ(out.w[1], 0x012);
         LinkxPacket p = packet({0x1AB});
         linkx_rx_deliver(&k.c, &p);
         // Read directly, since rx_word expects the byte-pair layout.
         memcpy(&w, k.ram + 0x1000 * 2, 2);
         EXPECT_EQ(w, 0x1AB);
     }},
    {"64 pushes keep the last 63 and count one drop; counts clamp to 256",
     [](Chip& k) {
         for (int i = 0; i < 64; i++) {
             LinkxPacket p = packet({(uint16_t)i});
             linkx_rx_push(&k.c, &p);
         }
         LinkxStats s;
         linkx_get_stats(&k.c, &s);
         EXPECT_EQ(s.rx_drops, 1u);
         linkx_step(&k.c);
         EXPECT_EQ(k.rx_word(0), 1) << "the oldest went";
         LinkxPacket big{};
         big.w[0] = 0xFFFF;
         // The step above moved the pointer to 1; without this reset the clamped packet would end
         // at 257.
         linkx_write(&k.c, 6, 0);
         linkx_rx_deliver(&k.c, &big);
         EXPECT_EQ(linkx_read(&k.c, 6), 256);
     }},
    {"64 transmissions keep the last 63",
     [](Chip& k) {
         for (int i = 0; i < 64; i++) {
             linkx_write(&k.c, 5, 1);
             // Ends the transmission, or the next count would be ignored as still pending. Nothing
             // is popped, so the queue fills at 63 and the last packet costs one drop, while
             // transmitted still counts all 64.
             linkx_step(&k.c);
         }
         LinkxStats s;
         linkx_get_stats(&k.c, &s);
         EXPECT_EQ(s.transmitted, 64u);
         EXPECT_EQ(s.tx_drops, 1u);
     }},
};

TEST(LinkxChip, EdgeCases) {
    for (const EdgeCase& e : kEdges) {
        SCOPED_TRACE(e.what);
        Chip k;
        e.run(k);
    }
}

}  // namespace
