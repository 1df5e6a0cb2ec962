// The cabinet link controller chip: eight 16-bit registers, a 4096-word receive area in
// the board's link RAM, packets of up to 256 nine-bit words, an interrupt line, and two
// FIFOs that the board's transport empties and fills. An instance record bound to its
// RAM and interrupt callback by linkx_reset; no board state of its own.
#pragma once
#include <cstdint>

constexpr int kLinkxMaxWords = 256;
constexpr int kLinkxFifo = 64;  // holds at most 63

// Word 0 the count n (0-256), words 1..n the 9-bit data.
struct LinkxPacket {
    uint16_t w[kLinkxMaxWords + 1];
};

struct LinkxStats {
    uint32_t transmitted;  // packets queued for transmission
    uint32_t delivered;    // packets written into the receive area
    uint32_t interrupts;   // interrupts the board took
    uint32_t rx_drops;     // receive FIFO overflows
    uint32_t tx_drops;     // transmit FIFO overflows
};

// Mode bits.
constexpr unsigned kLinkxFullStatus = 1;   // full status and cause register
constexpr unsigned kLinkxPreIncrement = 2; // receive pointer moves before each word
constexpr unsigned kLinkxWordRam = 4;      // RAM holds 16-bit host-order words

struct LinkxChip {
    uint16_t regs[8];
    unsigned mode;
    uint8_t received, tx_pending, tx_done, irq_pending, status_read, status_received;
    uint8_t* ram;  // the receive area is words 0x1000-0x1FFF
    bool (*irq_callback)(void* ctx);
    void* irq_ctx;
    LinkxPacket rx_fifo[kLinkxFifo], tx_fifo[kLinkxFifo];
    uint32_t rx_write, rx_read, tx_write, tx_read;
    LinkxStats stats;
};

// Clears registers, mode, latches, FIFO indexes and counters; binds the RAM (at least
// 8192 words) and the callback, which returns true when the board took the interrupt.
void linkx_reset(LinkxChip* c, uint8_t* ram, bool (*irq_callback)(void* ctx), void* ctx);
void linkx_set_mode(LinkxChip* c, unsigned flags);
uint16_t linkx_read(LinkxChip* c, int reg);
void linkx_write(LinkxChip* c, int reg, uint16_t value);
// One delivery and interrupt step, once per round of the board's slice.
void linkx_step(LinkxChip* c);
void linkx_irq_ack(LinkxChip* c);
bool linkx_irq_pending(const LinkxChip* c);
void linkx_irq_clear(LinkxChip* c);
bool linkx_tx_pop(LinkxChip* c, LinkxPacket* out);
// Appends (n clamped to 256); a full FIFO drops its oldest packet.
void linkx_rx_push(LinkxChip* c, const LinkxPacket* p);
void linkx_get_stats(const LinkxChip* c, LinkxStats* out);
bool linkx_tx_busy(const LinkxChip* c);
// Writes a packet (n clamped to 256) into the receive area at register 6.
void linkx_rx_deliver(LinkxChip* c, const LinkxPacket* p);
