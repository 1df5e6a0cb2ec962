/*
 * Emulates a link controller through register accesses, a periodic step and an interrupt
 * acknowledge. Writing register 5 copies words from RAM into the transmit FIFO for linkx_tx_pop;
 * linkx_rx_push fills the receive FIFO, from which linkx_step moves one packet at a time into the
 * receive area. The latches received, tx_pending and tx_done decide when an interrupt is due,
 * under one of two schemes chosen by the mode. linkx_reset clears the mode, so linkx_set_mode has
 * to follow it.
 */
#include "net/linkx_chip.h"

#include <cstring>

namespace {

constexpr uint32_t kRxArea = 0x1000;  // first word of the receive area

uint16_t word_get(const LinkxChip* c, uint32_t index) {
    if (c->mode & kLinkxWordRam) {
        uint16_t w;
        memcpy(&w, c->ram + index * 2, 2);
        return w & 0x1FF;
    }
    // High byte first, and only its lowest bit counts: bytes 03 2A read as 0x12A.
    return (uint16_t)(((c->ram[index * 2] & 1) << 8) | c->ram[index * 2 + 1]);
}

void word_put(LinkxChip* c, uint32_t index, uint16_t v) {
    v &= 0x1FF;
    if (c->mode & kLinkxWordRam) {
        memcpy(c->ram + index * 2, &v, 2);
        return;
    }
    c->ram[index * 2] = (uint8_t)(v >> 8);
    c->ram[index * 2 + 1] = (uint8_t)v;
}

int clamp_count(uint16_t n) { return n > kLinkxMaxWords ? kLinkxMaxWords : n; }

// If the board does not take the interrupt, nothing changes and a later step tries again. Clearing
// status_read lets linkx_irq_ack tell whether register 0 was read during this interrupt.
void raise(LinkxChip* c) {
    if (!c->irq_callback || !c->irq_callback(c->irq_ctx)) return;
    c->stats.interrupts++;
    c->irq_pending = 1;
    c->status_read = 0;
}

void transmit(LinkxChip* c, uint16_t v) {
    // A count with a zero low byte sends nothing, 0x100 included, and neither does a write while a
    // send is pending.
    if ((v & 0xFF) == 0 || c->tx_pending) return;
    const int n = (v & 0x1FF) > kLinkxMaxWords ? kLinkxMaxWords : (v & 0x1FF);
    // Register 7 gives the source, so it must be written before register 5. Bit 12 selects the
    // receive area, where the index wraps at 4096 words.
    const uint16_t s = c->regs[7];
    LinkxPacket* p = &c->tx_fifo[c->tx_write];
    p->w[0] = (uint16_t)n;
    for (int k = 0; k < n; k++) {
        uint32_t index = (s & 0x1000) ? kRxArea + ((s + k) & 0xFFF) : (uint32_t)(s & 0xFFF) + k;
        p->w[k + 1] = word_get(c, index);
    }
    c->tx_write = (c->tx_write + 1) % kLinkxFifo;
    if (c->tx_write == c->tx_read) {
        c->tx_read = (c->tx_read + 1) % kLinkxFifo;
        c->stats.tx_drops++;
    }
    c->stats.transmitted++;
    c->tx_pending = 1;
}

bool rx_take(LinkxChip* c) {
    if (c->rx_read == c->rx_write) return false;
    linkx_rx_deliver(c, &c->rx_fifo[c->rx_read]);
    c->rx_read = (c->rx_read + 1) % kLinkxFifo;
    return true;
}

}  // namespace

void linkx_reset(LinkxChip* c, uint8_t* ram, bool (*irq_callback)(void* ctx), void* ctx) {
    memset(c->regs, 0, sizeof c->regs);
    c->mode = 0;
    c->received = c->tx_pending = c->tx_done = c->irq_pending = c->status_read = c->status_received = 0;
    c->ram = ram;
    c->irq_callback = irq_callback;
    c->irq_ctx = ctx;
    c->rx_write = c->rx_read = c->tx_write = c->tx_read = 0;
    c->stats = LinkxStats{};
}

void linkx_set_mode(LinkxChip* c, unsigned flags) {
    c->mode = flags;
    // All four bits set keep both interrupt causes masked until the game clears bit 1 or 2.
    if (flags & kLinkxFullStatus) c->regs[1] = 15;
}

uint16_t linkx_read(LinkxChip* c, int reg) {
    reg &= 7;
    switch (reg) {
    case 0: {
        // Reading has a side effect: linkx_irq_ack uses this snapshot to decide which latches to
        // clear.
        c->status_read = 1;
        c->status_received = c->received;
        if (!(c->mode & kLinkxFullStatus)) return (uint16_t)(4 | (c->received << 1));
        return (uint16_t)((c->regs[0] & ~6u) | (c->received << 1) | ((c->tx_pending ? 0 : 1) << 2));
    }
    case 5:
        return c->tx_pending ? c->regs[5] : 0;
    default:
        return c->regs[reg];
    }
}

void linkx_write(LinkxChip* c, int reg, uint16_t value) {
    reg &= 7;
    c->regs[reg] = value;
    if (reg == 0 && !(value & 2)) c->received = 0;
    if (reg == 1 && (c->mode & kLinkxFullStatus)) c->regs[1] = value & 0xF;
    if (reg == 5) transmit(c, value);
}

void linkx_rx_deliver(LinkxChip* c, const LinkxPacket* pk) {
    const int n = clamp_count(pk->w[0]);
    uint32_t p = c->regs[6] & 0xFFF;
    // From pointer 0x010, three words land in 0x011-0x013 with pre-increment and in 0x010-0x012
    // without; the pointer ends at 0x013 either way.
    if (c->mode & kLinkxPreIncrement) {
        for (int j = 0; j < n; j++) {
            p = (p + 1) & 0xFFF;
            word_put(c, kRxArea + p, pk->w[j + 1]);
        }
    } else {
        for (int j = 0; j < n; j++) word_put(c, kRxArea + ((p + j) & 0xFFF), pk->w[j + 1]);
        p = (p + n) & 0xFFF;
    }
    c->regs[6] = (uint16_t)((c->regs[6] & 0xF000) | p);
    c->received = 1;
    c->stats.delivered++;
}

void linkx_step(LinkxChip* c) {
    if (c->mode & kLinkxFullStatus) {
        c->tx_pending = c->tx_done = 0;
        if (!c->received) rx_take(c);
        const uint16_t ctl = c->regs[1];
        uint16_t cause = 0;
        // A set bit in register 1 masks its cause. With a packet received, 0 there gives cause 6
        // and 4 gives cause 2.
        if (c->received && !(ctl & 2)) cause = (uint16_t)(2 | ((ctl & 4) ? 0 : 4));
        else if (!(ctl & 4)) cause = 4;
        if (!cause || !c->irq_callback || !c->irq_callback(c->irq_ctx)) return;
        c->stats.interrupts++;
        // Taken causes mask themselves until the game clears their bits again.
        c->regs[1] |= cause;
        return;
    }
    if (c->tx_pending) {
        c->tx_pending = 0;
        c->tx_done = 1;
        if (!c->irq_pending) raise(c);
    } else if (c->received) {
        if (!c->irq_pending) raise(c);
    } else {
        if (c->irq_pending) return;
        if (c->tx_done) {
            raise(c);
            return;
        }
        // Reached only with no latch set and no interrupt pending, so packets reach the game one
        // by one.
        if (rx_take(c)) raise(c);
    }
}

void linkx_irq_ack(LinkxChip* c) {
    if (!c->irq_pending) return;
    c->irq_pending = 0;
    // A handler that never read register 0 gets both latches cleared. One that read it and saw no
    // packet loses only tx_done. One that saw a packet must clear received itself through register
    // 0, and a tx_done still set then raises another interrupt.
    if (!c->status_read) {
        c->tx_done = 0;
        c->received = 0;
    } else if (!c->status_received) {
        c->tx_done = 0;
    }
}

bool linkx_irq_pending(const LinkxChip* c) { return c->irq_pending != 0; }
// Leaves received and tx_done alone, so with either set the next step can raise the interrupt
// again.
void linkx_irq_clear(LinkxChip* c) { c->irq_pending = 0; }
bool linkx_tx_busy(const LinkxChip* c) { return c->tx_pending != 0; }
void linkx_get_stats(const LinkxChip* c, LinkxStats* out) { *out = c->stats; }

bool linkx_tx_pop(LinkxChip* c, LinkxPacket* out) {
    if (c->tx_read == c->tx_write) return false;
    *out = c->tx_fifo[c->tx_read];
    c->tx_read = (c->tx_read + 1) % kLinkxFifo;
    return true;
}

void linkx_rx_push(LinkxChip* c, const LinkxPacket* p) {
    LinkxPacket* d = &c->rx_fifo[c->rx_write];
    const int n = clamp_count(p->w[0]);
    d->w[0] = (uint16_t)n;
    memcpy(d->w + 1, p->w + 1, (size_t)n * 2);
    c->rx_write = (c->rx_write + 1) % kLinkxFifo;
    if (c->rx_write == c->rx_read) {
        c->rx_read = (c->rx_read + 1) % kLinkxFifo;
        c->stats.rx_drops++;
    }
}
