// On-chip peripherals and the chunked runner of the two H8 CPUs. Everything lives in the
// CPU and peripheral records, so any number of boards run side by side.
#include "boards/mips/mb_h8_periph.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "boards/mips/mb_h8_chip.h"

namespace {

// Brings timers, serial channels, A/D converter and interrupt requests up to the CPU's state
// count, and runs the translated program in chunks between their events. A register access first
// replays the time since the last one, so registers hold current values and a new setting takes
// effect from now on. The reg array, indexed by the low address byte, is the shared state: the
// catch-up code sets flag bits there and the interrupt code reads them as pending sources. Times
// are absolute CPU states, with -1 for an idle unit. mb_h8_run ties this together: catch up, take
// an interrupt, find the next event, run or sleep until then.
constexpr int32_t kMaxChunk = 4096;
constexpr int kMaxSteps = 4096;  // serial events per channel and catch-up
constexpr int32_t kExtBitDefault = 147;

bool is3002(const MbH8Periph* p) { return p->model == MB_H8_3002; }
// The sum is cut to 8 bits because reg is indexed by the low address byte; ch must be 0 or 1.
uint8_t& sreg(MbH8Periph* p, int ch, uint8_t off) { return p->reg[(uint8_t)(p->sci[ch].base + off)]; }

const MbH8PortDef* ports(const MbH8Periph* p, int* n) {
    if (is3002(p)) {
        *n = (int)(sizeof MB_PORTS_3002 / sizeof MB_PORTS_3002[0]);
        return MB_PORTS_3002;
    }
    *n = (int)(sizeof MB_PORTS_3334 / sizeof MB_PORTS_3334[0]);
    return MB_PORTS_3334;
}
// The port whose direction (*is_ddr) or data register is at low byte a; null when none.
const MbH8PortDef* port_at(const MbH8Periph* p, uint8_t a, bool* is_ddr) {
    int n;
    const MbH8PortDef* t = ports(p, &n);
    for (int i = 0; i < n; i++) {
        // A ddr of 0 marks an input-only port, so it must not match a low byte of 0.
        if (t[i].ddr && t[i].ddr == a) { *is_ddr = true; return &t[i]; }
        if (t[i].dr == a) { *is_ddr = false; return &t[i]; }
    }
    return nullptr;
}
// Hands over both latch and direction, because a change of either one alters what the pins drive.
// Bits whose direction is 0 are inputs, and their latch value is not on the pin.
void port_out(MbH8Periph* p, const MbH8PortDef* d) {
    if (p->cb.port_write) p->cb.port_write(p->user, d->port, p->reg[d->dr], p->ddr[d->port]);
}

// ---- timers ----
struct CounterCfg {
    bool running;
    // Highest value before the counter wraps to 0: 0xFFFF or 0xFF.
    uint32_t top;
    // CPU states per count; meaningful only while running is true.
    int64_t prescale;
    bool rounded;  // 8-bit timers count at (t + p/2) / p
    uint32_t cmp[2];
    int clear;  // compare that clears the counter (0 A, 1 B) or -1
    // Points into the peripheral's reg array, so a flag set through it is at once visible to
    // register reads and to sources().
    uint8_t* flags;
    uint8_t bit[3];  // flag bits of match A, match B, overflow (also their enable bits)
    // Enable bits sit at the same positions as their flags, so one mask from bit[] tests both.
    uint8_t enables;
    int vec[3];
};
int counter_count(const MbH8Periph* p) { return is3002(p) ? 5 : 3; }
uint16_t word_at(const MbH8Periph* p, uint8_t a) { return (uint16_t)(p->reg[a] << 8 | p->reg[(uint8_t)(a + 1)]); }

// Reduces three kinds of timer to one description, so that the counting code needs no case per
// chip. On the H8/3002, i is the ITU channel 0-4; on the H8/3334, 0 is the free-running timer and
// 1-2 are the 8-bit timers. It is rebuilt from the registers at each use, so it must be read
// before a write changes them.
void counter_cfg(MbH8Periph* p, int i, CounterCfg* c) {
    *c = CounterCfg{};
    if (is3002(p)) {
        uint8_t b = MB_ITU_BASE[i], tcr = p->reg[b + MB_ITU_TCR], tpsc = tcr & 7, cclr = tcr >> 5 & 3;
        // TPSC values from 4 up select an external clock, which is not counted here, so such a
        // channel stands still.
        c->running = (p->reg[MB_ITU_TSTR] >> i & 1) && tpsc < 4;
        c->prescale = (int64_t)1 << tpsc;
        c->top = 0xFFFF;
        c->cmp[0] = word_at(p, (uint8_t)(b + MB_ITU_GRA));
        c->cmp[1] = word_at(p, (uint8_t)(b + MB_ITU_GRB));
        c->clear = cclr == 1 ? 0 : cclr == 2 ? 1 : -1;
        c->flags = &p->reg[b + MB_ITU_TSR];
        c->bit[0] = 1, c->bit[1] = 2, c->bit[2] = 4;
        c->enables = p->reg[b + MB_ITU_TIER];
        for (int k = 0; k < 3; k++) c->vec[k] = MB_H8_3002_IMIA0 + 4 * i + k;
        return;
    }
    if (i == 0) {
        uint8_t cks = p->reg[MB_FRT_TCR] & 3;
        c->running = cks < 3;
        // Gives 2, 8 and 32 for CKS 0, 1 and 2.
        c->prescale = (int64_t)2 << (2 * cks);
        c->top = 0xFFFF;
        c->cmp[0] = p->frt_ocr[0];
        c->cmp[1] = p->frt_ocr[1];
        c->clear = p->reg[MB_FRT_TCSR] & 1 ? 0 : -1;
        c->flags = &p->reg[MB_FRT_TCSR];
        c->bit[0] = 8, c->bit[1] = 4, c->bit[2] = 2;
        c->enables = p->reg[MB_FRT_TIER];
        c->vec[0] = MB_H8_3334_OCIA, c->vec[1] = MB_H8_3334_OCIB, c->vec[2] = MB_H8_3334_FOVI;
        return;
    }
    int n = i - 1;
    uint8_t b = MB_TMR_BASE[n], tcr = p->reg[b + MB_TMR_TCR], cks = tcr & 7, cclr = tcr >> 3 & 3;
    bool alt = p->reg[MB_3334_STCR] >> n & 1;
    static constexpr int64_t kNormal[4] = {0, 8, 64, 1024}, kAlt[4] = {0, 2, 32, 256};
    c->running = cks >= 1 && cks <= 3;
    c->prescale = c->running ? (alt ? kAlt : kNormal)[cks] : 1;
    c->rounded = true;
    c->top = 0xFF;
    c->cmp[0] = p->reg[b + MB_TMR_TCORA];
    c->cmp[1] = p->reg[b + MB_TMR_TCORB];
    c->clear = cclr == 1 ? 0 : cclr == 2 ? 1 : -1;
    c->flags = &p->reg[b + MB_TMR_TCSR];
    c->bit[0] = 0x40, c->bit[1] = 0x80, c->bit[2] = 0x20;
    c->enables = tcr;
    for (int k = 0; k < 3; k++) c->vec[k] = MB_H8_3334_CMI0A + 3 * n + k;
}
// Counts edges since state 0, not since the timer started. With prescale 8 the plain form has
// edges at 8, 16, 24, the rounded one at 4, 12, 20.
int64_t edges_at(const CounterCfg& c, int64_t t) { return c.rounded ? (t + c.prescale / 2) / c.prescale : t / c.prescale; }
// Edges from value v until the next compare match or the return to 0.
int64_t edges_to_event(const CounterCfg& c, uint32_t v) {
    // A clearing compare value lasts one full count before the return to 0, so a compare of 99
    // gives a period of 100 counts.
    bool clearing = c.clear >= 0 && v == c.cmp[c.clear];
    // With no clear due, the wrap takes top - v + 1 edges: from 0xFFF0 with top 0xFFFF that is 16.
    // A compare value above v can only shorten this.
    int64_t s = clearing ? 1 : (int64_t)c.top - v + 1;
    for (int k = 0; k < 2; k++)
        if (c.cmp[k] > v && (int64_t)(c.cmp[k] - v) < s) s = c.cmp[k] - v;
    return s;
}
// Jumps from event to event instead of counting single edges, so a long interval costs only as
// many turns as it has matches and wraps. Flags are set whether or not their interrupt is enabled,
// as a program may poll them.
void counter_catch_up(MbH8Periph* p, int i, int64_t last, int64_t now) {
    CounterCfg c;
    counter_cfg(p, i, &c);
    if (!c.running) return;
    // Taking the difference of two absolute edge counts keeps the prescaler phase when an interval
    // is split. With prescale 8, states 5 to 11 give one edge and 11 to 17 another, the same two
    // as 5 to 17 in one step.
    int64_t edges = edges_at(c, now) - edges_at(c, last);
    uint32_t v = p->counter[i].value;
    while (edges > 0) {
        bool clearing = c.clear >= 0 && v == c.cmp[c.clear];
        int64_t to_zero = clearing ? 1 : (int64_t)c.top - v + 1;
        int64_t s = edges_to_event(c, v);
        if (s > edges) {
            v += (uint32_t)edges;
            break;
        }
        edges -= s;
        if (s == to_zero) {
            // A return to 0 caused by a compare match is no overflow; only running past top sets
            // that flag.
            if (!clearing) *c.flags |= c.bit[2];
            v = 0;
        } else {
            v += (uint32_t)s;
        }
        // Tested after the step, so a compare value of 0 matches on the return to 0 as well.
        for (int k = 0; k < 2; k++)
            if (v == c.cmp[k]) *c.flags |= c.bit[k];
    }
    p->counter[i].value = (uint16_t)v;
}
// Absolute state of the next match or wrap, or -1 when stopped. It starts from p->time, the moment
// for which the stored counter value holds, and inverts edges_at: with prescale 8, edge 3 falls at
// 24, or at 20 when rounded.
int64_t counter_next(MbH8Periph* p, int i) {
    CounterCfg c;
    counter_cfg(p, i, &c);
    if (!c.running) return -1;
    int64_t e = edges_at(c, p->time) + edges_to_event(c, p->counter[i].value);
    return c.rounded ? e * c.prescale - c.prescale / 2 : e * c.prescale;
}
// Counter, compare and flag registers; false for other addresses.
bool timer_read(MbH8Periph* p, uint8_t a, uint8_t* out) {
    if (is3002(p)) {
        for (int i = 0; i < 5; i++) {
            // The subtraction wraps in 8 bits, so an address below the base becomes a large offset
            // and matches nothing.
            uint8_t d = (uint8_t)(a - MB_ITU_BASE[i]);
            if (d == MB_ITU_TCNT || d == MB_ITU_TCNT + 1) {
                *out = (uint8_t)(p->counter[i].value >> (d == MB_ITU_TCNT ? 8 : 0));
                return true;
            }
        }
        return false;
    }
    if (a == MB_FRT_FRCH || a == MB_FRT_FRCL) {
        *out = (uint8_t)(p->counter[0].value >> (a == MB_FRT_FRCH ? 8 : 0));
        return true;
    }
    if (a == MB_FRT_OCRH || a == MB_FRT_OCRL) {
        *out = (uint8_t)(p->frt_ocr[p->reg[MB_FRT_TOCR] & MB_FRT_OCRS ? 1 : 0] >> (a == MB_FRT_OCRH ? 8 : 0));
        return true;
    }
    for (int n = 0; n < 2; n++)
        if (a == MB_TMR_BASE[n] + MB_TMR_TCNT) {
            *out = (uint8_t)p->counter[1 + n].value;
            return true;
        }
    return false;
}
void set_byte(uint16_t* w, bool high, uint8_t v) { *w = high ? (uint16_t)((*w & 0xFF) | v << 8) : (uint16_t)((*w & 0xFF00) | v); }
bool timer_write(MbH8Periph* p, uint8_t a, uint8_t v) {
    // Bits in mask are flags that a write can clear with 0 but never set; the others are stored as
    // written. For mask 0xFE, old value 0x0A and written 0x03 the result is 0x03: bit 3 is
    // cleared, bit 1 stays and bit 0 is stored.
    auto flags = [&](uint8_t mask) { p->reg[a] = (uint8_t)((p->reg[a] & v & mask) | (v & ~mask)); };
    if (is3002(p)) {
        for (int i = 0; i < 5; i++) {
            uint8_t d = (uint8_t)(a - MB_ITU_BASE[i]);
            if (d == MB_ITU_TCNT || d == MB_ITU_TCNT + 1) {
                // Replaces half of the live counter directly. This relies on mb_h8_periph_write
                // having caught up first; otherwise the elapsed edges would later be added to the
                // new value.
                set_byte(&p->counter[i].value, d == MB_ITU_TCNT, v);
                return true;
            }
            if (d == MB_ITU_TSR) {
                flags(0x07);
                return true;
            }
        }
        return false;
    }
    if (a == MB_FRT_FRCH || a == MB_FRT_FRCL) {
        set_byte(&p->counter[0].value, a == MB_FRT_FRCH, v);
        return true;
    }
    if (a == MB_FRT_OCRH || a == MB_FRT_OCRL) {
        set_byte(&p->frt_ocr[p->reg[MB_FRT_TOCR] & MB_FRT_OCRS ? 1 : 0], a == MB_FRT_OCRH, v);
        return true;
    }
    if (a == MB_FRT_TCSR) {
        flags(0xFE);
        return true;
    }
    for (int n = 0; n < 2; n++) {
        if (a == MB_TMR_BASE[n] + MB_TMR_TCNT) {
            p->counter[1 + n].value = v;
            return true;
        }
        if (a == MB_TMR_BASE[n] + MB_TMR_TCSR) {
            flags(0xE0);
            return true;
        }
    }
    return false;
}
// Must run after reg has been zeroed, since it puts the compare registers at their maximum there.
// A compare value left at 0 would match on each wrap.
void timers_reset(MbH8Periph* p) {
    memset(p->counter, 0, sizeof p->counter);
    if (is3002(p)) {
        for (uint8_t b : MB_ITU_BASE)
            for (int k = MB_ITU_GRA; k < MB_ITU_GRB + 2; k++) p->reg[b + k] = 0xFF;
        return;
    }
    p->frt_ocr[0] = p->frt_ocr[1] = 0xFFFF;
    for (uint8_t b : MB_TMR_BASE) p->reg[b + MB_TMR_TCORA] = p->reg[b + MB_TMR_TCORB] = 0xFF;
}

// ---- serial channels ----
int sci_at(const MbH8Periph* p, uint8_t a, uint8_t* off) {
    for (int ch = 0; ch < 2; ch++) {
        uint8_t d = (uint8_t)(a - p->sci[ch].base);
        if (d <= MB_SCI_RDR) { *off = d; return ch; }
    }
    return -1;
}
// CPU states per bit. SMR 0 with BRR 15 gives 32 * 1 * 16 = 512; synchronous mode with CKS 1 and
// the same BRR gives 4 * 4 * 16 = 256. With CKE1 set the clock comes from outside, so BRR has no
// say and ext_bit_states is used, or the default when that is 0.
int32_t bit_states(MbH8Periph* p, int ch) {
    uint8_t smr = sreg(p, ch, MB_SCI_SMR), scr = sreg(p, ch, MB_SCI_SCR);
    if (scr & MB_SCR_CKE1) return p->sci[ch].ext_bit_states ? p->sci[ch].ext_bit_states : kExtBitDefault;
    int32_t scale = 1 << (2 * (smr & MB_SMR_CKS));
    int32_t n = (int32_t)sreg(p, ch, MB_SCI_BRR) + 1;
    return (smr & MB_SMR_SYNC ? 4 : 32) * scale * n;
}
// Fixes the whole frame's times at its start, so later changes to SMR or BRR do not affect it.
// With bit 512 and t 1000 the start rounds up to 1024, the next multiple of 512 / 16. Ten bits
// later the frame ends at 6144, and the byte counts as sent at 5888, the middle of the stop bit.
void start_tx(MbH8Periph* p, int ch, int64_t t) {
    MbH8Sci& s = p->sci[ch];
    uint8_t smr = sreg(p, ch, MB_SCI_SMR);
    int64_t bit = bit_states(p, ch);
    int64_t start = t, frame = 8, stop = 0;
    if (!(smr & MB_SMR_SYNC)) {
        int64_t unit = bit / 16 > 0 ? bit / 16 : 1;
        start = (t + unit - 1) / unit * unit;
        stop = smr & MB_SMR_STOP ? 2 : 1;
        // The 9 is a start bit, seven data bits and one stop bit; the eighth data bit, parity and
        // a second stop bit are added as SMR asks.
        frame = 9 + (smr & MB_SMR_CHR ? 0 : 1) + (smr & MB_SMR_PE ? 1 : 0) + (stop - 1);
    }
    s.tx_byte = sreg(p, ch, MB_SCI_TDR);
    s.tx_end = start + frame * bit;
    s.tx_sent_at = stop ? s.tx_end - stop * bit + bit / 2 : s.tx_end;
    sreg(p, ch, MB_SCI_SSR) &= (uint8_t)~MB_SSR_TEND;
}
void rx_deliver(MbH8Periph* p, int ch, uint8_t b) {
    uint8_t& ssr = sreg(p, ch, MB_SCI_SSR);
    if (ssr & MB_SSR_RDRF) ssr |= MB_SSR_ORER;
    sreg(p, ch, MB_SCI_RDR) = b;
    ssr |= MB_SSR_RDRF;
}
// Queued bytes go before the poll callback, so the callback is asked only when the queue is empty.
// Returns -1 when there is no byte.
int rx_pop(MbH8Periph* p, int ch) {
    MbSciRxQueue& q = p->sci[ch].rxq;
    if (q.count) {
        uint8_t b = q.data[q.read++];
        q.count--;
        return b;
    }
    return p->cb.sci_rx_poll ? p->cb.sci_rx_poll(p->user, ch) : -1;
}
// Handles due events in time order, not by kind, because one can depend on another's result. An
// event left over when the step limit is reached keeps its time and is handled by a later
// catch-up.
void sci_catch_up(MbH8Periph* p, int ch, int64_t now) {
    MbH8Sci& s = p->sci[ch];
    bool sync = sreg(p, ch, MB_SCI_SMR) & MB_SMR_SYNC;
    for (int step = 0; step < kMaxSteps; step++) {
        // The earliest due event: 0 sent, 1 end, 2 synchronous receive, 3 queued arrival.
        int kind = -1;
        int64_t t = now + 1;
        // In synchronous mode sent and end share one time. The strict comparisons let the first
        // candidate win a tie, so the byte is handed over before the end is processed.
        if (s.tx_sent_at >= 0 && s.tx_sent_at < t) { t = s.tx_sent_at; kind = 0; }
        if (s.tx_end >= 0 && s.tx_end < t) { t = s.tx_end; kind = 1; }
        if (s.rx_end >= 0 && s.rx_end < t) { t = s.rx_end; kind = 2; }
        // Only asynchronous bytes come in by arrival time. In synchronous mode a queued byte waits
        // until the receive clock has run, which rx_end marks.
        if (!sync && s.rxq.count && s.rxq.arrival[s.rxq.read] < t) { t = s.rxq.arrival[s.rxq.read]; kind = 3; }
        if (kind < 0) break;
        if (kind == 0) {
            s.tx_sent_at = -1;
            if (p->cb.sci_tx) p->cb.sci_tx(p->user, ch, s.tx_byte, t);
        } else if (kind == 1) {
            s.tx_end = -1;
            sreg(p, ch, MB_SCI_SSR) |= MB_SSR_TDRE | MB_SSR_TEND;
            if (s.tx_waiting) {
                s.tx_waiting = 0;
                start_tx(p, ch, t);
            }
        } else if (kind == 2) {
            s.rx_end = -1;
            int b = rx_pop(p, ch);
            if (b >= 0) rx_deliver(p, ch, (uint8_t)b);
        } else {
            int b = rx_pop(p, ch);
            // A byte arriving while RE is clear is still taken off the queue and is lost, as it
            // would be on a real line.
            if (sreg(p, ch, MB_SCI_SCR) & MB_SCR_RE) rx_deliver(p, ch, (uint8_t)b);
        }
    }
    // Asynchronous bytes offered by the peer outside the queue.
    if (!sync && !s.rxq.count && p->cb.sci_rx_poll && (sreg(p, ch, MB_SCI_SCR) & MB_SCR_RE)) {
        int b = p->cb.sci_rx_poll(p->user, ch);
        if (b >= 0) rx_deliver(p, ch, (uint8_t)b);
    }
}

// ---- A/D converter ----
int32_t ad_states(const MbH8Periph* p) { return p->reg[MB_AD_ADCSR] & MB_ADCSR_CKS ? MB_AD_STATES_FAST : MB_AD_STATES_SLOW; }
// Stores the 10-bit result left-justified: 0x2AB becomes 0xAA and 0xC0. Channels 4-7 share the
// four result registers with 0-3, so channel 5 lands where channel 1 does. Without a callback the
// result is 0.
void ad_store(MbH8Periph* p, int ch) {
    uint16_t v = p->cb.ad_read ? (uint16_t)(p->cb.ad_read(p->user, ch) & 0x3FF) : 0;
    int r = MB_AD_ADDRA + 2 * (ch & 3);
    p->reg[r] = (uint8_t)(v >> 2);
    p->reg[r + 1] = (uint8_t)(v << 6);
}
void ad_catch_up(MbH8Periph* p, int64_t now) {
    for (int step = 0; step < kMaxSteps && p->ad_end >= 0 && p->ad_end <= now; step++) {
        uint8_t cs = p->reg[MB_AD_ADCSR];
        int ch = cs & MB_ADCSR_CH;
        if (cs & MB_ADCSR_SCAN)
            for (int c = ch & 4; c <= ch; c++) ad_store(p, c);
        else
            ad_store(p, ch);
        p->reg[MB_AD_ADCSR] |= MB_ADCSR_ADF;
        if (cs & MB_ADCSR_SCAN) {
            // Counts from the previous end, not from now, so a late catch-up does not shift the
            // scan's rhythm.
            p->ad_end += ad_states(p);
        } else {
            p->ad_end = -1;
            p->reg[MB_AD_ADCSR] &= (uint8_t)~MB_ADCSR_ADST;
        }
    }
}

// ---- interrupt controller ----
uint8_t sense_reg(const MbH8Periph* p) { return p->reg[is3002(p) ? MB_3002_ISCR : MB_3334_ISCR]; }
uint8_t enable_reg(const MbH8Periph* p) { return p->reg[is3002(p) ? MB_3002_IER : MB_3334_IER]; }
int pin_count(const MbH8Periph* p) { return is3002(p) ? MB_3002_IRQ_PINS : MB_3334_IRQ_PINS; }
int first_irq_vector(const MbH8Periph* p) { return is3002(p) ? MB_H8_3002_IRQ0 : MB_H8_3334_IRQ0; }
// The H8/3002 program can read its requests in ISR, and reads come straight from reg, so each
// change of irq_request needs this copy. The H8/3334 has no such register here.
void mirror_isr(MbH8Periph* p) {
    if (is3002(p)) p->reg[MB_3002_ISR] = p->irq_request;
}
void level_requests(MbH8Periph* p) {
    // A 0 in the sense register means level. With ISCR 0x01 on the H8/3002 this gives 0x3E: those
    // five requests follow their pins, while pin 0 keeps its latched edge.
    uint8_t level_pins = (uint8_t)(~sense_reg(p) & ((1u << pin_count(p)) - 1));
    p->irq_request = (uint8_t)((p->irq_request & ~level_pins) | (p->irq_level & level_pins));
    mirror_isr(p);
}

// Pending sources in vector order into v (at most 32).
int sources(MbH8Periph* p, int* v) {
    int n = 0;
    uint8_t pins = p->irq_request & enable_reg(p);
    for (int i = 0; i < pin_count(p); i++)
        if (pins >> i & 1) v[n++] = first_irq_vector(p) + i;
    for (int i = 0; i < counter_count(p); i++) {
        CounterCfg c;
        counter_cfg(p, i, &c);
        for (int k = 0; k < 3; k++)
            if ((*c.flags & c.bit[k]) && (c.enables & c.bit[k])) v[n++] = c.vec[k];
    }
    int eri0 = is3002(p) ? MB_H8_3002_ERI0 : MB_H8_3334_ERI0;
    for (int ch = 0; ch < 2; ch++) {
        uint8_t ssr = sreg(p, ch, MB_SCI_SSR), scr = sreg(p, ch, MB_SCI_SCR);
        int b = eri0 + 4 * ch;
        if ((scr & MB_SCR_RIE) && (ssr & (MB_SSR_ORER | MB_SSR_FER | MB_SSR_PER))) v[n++] = b;
        if ((scr & MB_SCR_RIE) && (ssr & MB_SSR_RDRF)) v[n++] = b + 1;
        if ((scr & MB_SCR_TIE) && (ssr & MB_SSR_TDRE)) v[n++] = b + 2;
        if ((scr & MB_SCR_TEIE) && (ssr & MB_SSR_TEND)) v[n++] = b + 3;
    }
    uint8_t ad = p->reg[MB_AD_ADCSR];
    if ((ad & MB_ADCSR_ADF) && (ad & MB_ADCSR_ADIE)) v[n++] = is3002(p) ? MB_H8_3002_ADI : MB_H8_3334_ADI;
    return n;
}
bool priority1(const MbH8Periph* p, int vector) {
    int b = mb_h8_3002_ipr_bit(vector);
    // 0 is a real position, bit 0 of IPRA, so only negative values mean none. Vector 53 gives 8 |
    // 3, which is bit 3 of IPRB.
    if (b < 0) return false;
    return p->reg[b & 8 ? MB_3002_IPRB : MB_3002_IPRA] >> (b & 7) & 1;
}

}  // namespace

// Clears the whole record, callbacks included, so those must be set afterwards. Register reset
// values are not loaded here; mb_h8_periph_reset does that.
void mb_h8_periph_init(MbH8Periph* p, MbH8Model model, MbH8Cpu* cpu, void* user) {
    memset(p, 0, sizeof *p);
    p->model = model;
    p->cpu = cpu;
    p->user = user;
    const uint8_t* base = model == MB_H8_3002 ? MB_SCI_BASE_3002 : MB_SCI_BASE_3334;
    for (int ch = 0; ch < 2; ch++) {
        p->sci[ch].base = base[ch];
        // 0 is a valid state count, so idle has to be -1.
        p->sci[ch].tx_end = p->sci[ch].tx_sent_at = p->sci[ch].rx_end = -1;
    }
    p->ad_end = -1;
}

void mb_h8_periph_reset(MbH8Periph* p) {
    memset(p->reg, 0, sizeof p->reg);
    memset(p->ddr, 0, sizeof p->ddr);
    for (int ch = 0; ch < 2; ch++) {
        MbH8Sci& s = p->sci[ch];
        // Bit length of the external clock is a setting from outside the chip, so it is carried
        // over the clearing of the channel; queued receive bytes are dropped.
        int32_t ext = s.ext_bit_states;
        memset(&s, 0, sizeof s);
        s.base = (is3002(p) ? MB_SCI_BASE_3002 : MB_SCI_BASE_3334)[ch];
        s.ext_bit_states = ext;
        s.tx_end = s.tx_sent_at = s.rx_end = -1;
        sreg(p, ch, MB_SCI_BRR) = 0xFF;
        sreg(p, ch, MB_SCI_TDR) = 0xFF;
        sreg(p, ch, MB_SCI_SSR) = MB_SSR_RESET;
    }
    p->ad_end = -1;
    timers_reset(p);
    p->irq_request = 0;
    p->reg[is3002(p) ? MB_3002_SYSCR : MB_3334_SYSCR] = is3002(p) ? MB_3002_SYSCR_RESET : MB_3334_SYSCR_RESET;
    p->time = p->cpu ? p->cpu->states : 0;
    int n;
    const MbH8PortDef* t = ports(p, &n);
    // Directions are now 0, so this tells the board that the chip has stopped driving its port
    // pins.
    for (int i = 0; i < n; i++) port_out(p, &t[i]);
}

// Both ranges lie within the last 256 bytes of the address space, which is why the low address
// byte alone can identify a register.
bool mb_h8_is_periph_addr(const MbH8Periph* p, uint32_t addr) {
    if (is3002(p)) return (addr & 0xFFFFFF) >= 0xFFFF1C;
    return (addr & 0xFFFF) >= 0xFF80;
}

// Must run before a register or setting changes, as the elapsed time is replayed with the current
// settings. p->time moves last because the counters need the old value; callbacks called from here
// must therefore not re-enter it for the same record.
void mb_h8_periph_catch_up(MbH8Periph* p) {
    int64_t now = p->cpu->states;
    if (now <= p->time) return;
    for (int i = 0; i < counter_count(p); i++) counter_catch_up(p, i, p->time, now);
    for (int ch = 0; ch < 2; ch++) sci_catch_up(p, ch, now);
    ad_catch_up(p, now);
    p->time = now;
}

uint8_t mb_h8_periph_read(MbH8Periph* p, uint32_t addr) {
    mb_h8_periph_catch_up(p);
    uint8_t a = (uint8_t)addr;
    bool is_ddr;
    if (const MbH8PortDef* d = port_at(p, a, &is_ddr)) {
        // Direction registers read as 0xFF; the real direction is kept in p->ddr.
        if (is_ddr) return 0xFF;
        uint8_t ddr = p->ddr[d->port];
        // Output bits read back the latch, input bits the pins. For H8/3002 port 6 with direction
        // 0x0F and latch 0x05 this is 0x85, and the callback supplies the bits in 0x70; without a
        // callback they read as 1.
        uint8_t v = (uint8_t)((p->reg[d->dr] & ddr) | d->fixed_ones);
        uint8_t in = (uint8_t)~(ddr | d->fixed_ones);
        if (in) v |= (uint8_t)((p->cb.port_read ? p->cb.port_read(p->user, d->port) : 0xFF) & in);
        return v;
    }
    uint8_t t;
    if (timer_read(p, a, &t)) return t;
    return p->reg[a];
}

void mb_h8_periph_write(MbH8Periph* p, uint32_t addr, uint8_t v) {
    mb_h8_periph_catch_up(p);
    uint8_t a = (uint8_t)addr;
    bool is_ddr;
    if (const MbH8PortDef* d = port_at(p, a, &is_ddr)) {
        if (is_ddr)
            p->ddr[d->port] = v;
        else
            p->reg[a] = v;
        port_out(p, d);
        return;
    }
    uint8_t off;
    int ch = sci_at(p, a, &off);
    if (ch >= 0) {
        uint8_t& r = p->reg[a];
        if (off == MB_SCI_SSR) {
            uint8_t old = r;
            // Flags can only be cleared, by writing 0; TEND and MPB ignore the write, and bit 0 is
            // stored. Old 0xC4 with written 0x80 gives 0x84: RDRF is cleared and TDRE stays.
            r = (uint8_t)((old & v & MB_SSR_FLAGS) | (old & (MB_SSR_TEND | MB_SSR_MPB)) | (v & 0x01));
            // Clearing TDRE is the program's signal that TDR holds a new byte, so TDR has to be
            // written first.
            if ((old & MB_SSR_TDRE) && !(v & MB_SSR_TDRE) && (sreg(p, ch, MB_SCI_SCR) & MB_SCR_TE)) {
                if (p->sci[ch].tx_end < 0)
                    start_tx(p, ch, p->cpu->states);
                else
                    p->sci[ch].tx_waiting = 1;
            }
        } else if (off == MB_SCI_RDR) {
            return;  // read-only
        } else {
            r = v;
            if (off == MB_SCI_SCR && !(v & MB_SCR_RE)) p->sci[ch].rx_end = -1;
        }
        mb_h8_channel_update(p, ch);
        return;
    }
    if (timer_write(p, a, v)) return;
    if (a >= MB_AD_ADDRA && a < MB_AD_ADCSR) return;  // results are read-only
    if (a == MB_AD_ADCSR) {
        uint8_t old = p->reg[a];
        p->reg[a] = (uint8_t)((old & v & MB_ADCSR_ADF) | (v & ~MB_ADCSR_ADF));
        if (v & MB_ADCSR_ADST) {
            // Writing ADST again during a conversion does not restart it; writing it as 0 abandons
            // the conversion.
            if (p->ad_end < 0) p->ad_end = p->cpu->states + ad_states(p);
        } else {
            p->ad_end = -1;
        }
        return;
    }
    if (is3002(p) && a == MB_3002_ISR) {
        p->irq_request &= v;
        // A level request whose pin is still active comes straight back; only edge requests stay
        // cleared.
        level_requests(p);
        return;
    }
    p->reg[a] = v;
    if (a == (is3002(p) ? MB_3002_ISCR : MB_3334_ISCR)) level_requests(p);
}

// Watchdog registers share one word address, and the high byte is a key that picks the target:
// 0xA53F puts 0x3F into TCSR, 0x5A3F puts it into TCNT, and other keys are ignored. Other words
// are split into two byte writes, high byte first.
void mb_h8_periph_write16(MbH8Periph* p, uint32_t addr, uint16_t v) {
    if ((uint8_t)addr == MB_WDT_TCSR) {
        mb_h8_periph_catch_up(p);
        if (v >> 8 == MB_WDT_KEY_TCSR) p->reg[MB_WDT_TCSR] = (uint8_t)v;
        else if (v >> 8 == MB_WDT_KEY_TCNT) p->reg[MB_WDT_TCNT] = (uint8_t)v;
        return;
    }
    mb_h8_periph_write(p, addr, (uint8_t)(v >> 8));
    mb_h8_periph_write(p, addr + 1, (uint8_t)v);
}

// Starts the clock for one synchronous byte, 8 bit times, when the channel only receives, is idle
// and has no error flag. mb_h8_periph_write calls it after channel writes, so the write that
// clears RDRF also starts the next byte.
void mb_h8_channel_update(MbH8Periph* p, int ch) {
    MbH8Sci& s = p->sci[ch];
    uint8_t smr = sreg(p, ch, MB_SCI_SMR), scr = sreg(p, ch, MB_SCI_SCR), ssr = sreg(p, ch, MB_SCI_SSR);
    bool idle = s.tx_end < 0 && s.rx_end < 0;
    if ((smr & MB_SMR_SYNC) && (scr & MB_SCR_RE) && !(scr & MB_SCR_TE) && idle &&
        !(ssr & (MB_SSR_ORER | MB_SSR_FER | MB_SSR_PER)))
        s.rx_end = p->cpu->states + 8 * (int64_t)bit_states(p, ch);
}

// States until something can change, from 1 to kMaxChunk. An overdue event gives 1, so the runner
// always moves forward. tx_sent_at sets no bound: its callback receives the exact time even when
// it is called later.
int32_t mb_h8_periph_next_event(MbH8Periph* p) {
    int64_t now = p->cpu->states, best = kMaxChunk;
    auto due = [&](int64_t t) {
        if (t >= 0 && t - now < best) best = t - now;
    };
    for (int ch = 0; ch < 2; ch++) {
        const MbH8Sci& s = p->sci[ch];
        due(s.tx_end);
        due(s.rx_end);
        if (s.rxq.count && !(p->reg[s.base + MB_SCI_SMR] & MB_SMR_SYNC)) due(s.rxq.arrival[s.rxq.read]);
    }
    due(p->ad_end);
    for (int i = 0; i < counter_count(p); i++) due(counter_next(p, i));
    return best < 1 ? 1 : (int32_t)best;
}

int mb_h8_irq_pending(MbH8Periph* p, bool* prio1) {
    *prio1 = false;
    uint8_t ccr = p->cpu->ccr;
    bool i = ccr & MB_H8_CCR_I, ui = ccr & MB_H8_CCR_UI;
    bool ue = !is3002(p) || (p->reg[MB_3002_SYSCR] & MB_3002_SYSCR_UE);
    if (i && ue) return -1;
    int v[40];
    int n = sources(p, v), best0 = -1;
    for (int k = 0; k < n; k++) {
        bool hi = is3002(p) && priority1(p, v[k]);
        if (hi) {
            if (i && ui) continue;
            *prio1 = true;
            return v[k];
        }
        // A priority-0 source is only remembered, since a later one may have priority 1: with 24
        // at priority 0 and 52 at priority 1, 52 wins.
        if (!i && best0 < 0) best0 = v[k];
    }
    return best0;
}

// Accepting an interrupt uses up an edge request only. A level request lasts as long as its pin,
// and peripheral flags stay until the program clears them.
void mb_h8_irq_ack(MbH8Periph* p, int vector) {
    int pin = vector - first_irq_vector(p);
    if (pin < 0 || pin >= pin_count(p)) return;
    if (sense_reg(p) >> pin & 1) {
        p->irq_request &= (uint8_t)~(1u << pin);
        mirror_isr(p);
    }
}

// A nonzero level means the request is active. In edge mode only the change from 0 to 1 latches a
// request, and going back to 0 leaves it latched.
void mb_h8_set_irq_pin(MbH8Periph* p, int pin, int level) {
    if (pin < 0 || pin >= pin_count(p)) return;
    uint8_t bit = (uint8_t)(1u << pin);
    bool was = p->irq_level & bit;
    p->irq_level = level ? p->irq_level | bit : p->irq_level & ~bit;
    if (sense_reg(p) & bit) {
        if (level && !was) p->irq_request |= bit;
        mirror_isr(p);
    } else {
        level_requests(p);
    }
}

void mb_h8_adtrg_pin(MbH8Periph* p, int level) {
    // Completes a conversion that has already ended, so that ad_end is -1 and the new trigger is
    // accepted.
    mb_h8_periph_catch_up(p);
    bool falling = p->adtrg && !level;
    p->adtrg = level ? 1 : 0;
    if (falling && (p->reg[MB_AD_ADCR] & MB_ADCR_TRGE) && p->ad_end < 0) {
        p->reg[MB_AD_ADCSR] |= MB_ADCSR_ADST;
        p->ad_end = p->cpu->states + ad_states(p);
    }
}

// Bytes should be pushed in order of arrival, because only the front of the queue is checked
// against the time. A byte that finds 256 waiting is dropped.
void mb_h8_sci_rx_push(MbH8Periph* p, int ch, uint8_t byte, int64_t arrival) {
    if (ch < 0 || ch > 1) return;
    MbSciRxQueue& q = p->sci[ch].rxq;
    if (q.count >= 256) return;
    // The index wraps at 256: read 250 with count 10 writes slot 4.
    uint8_t w = (uint8_t)(q.read + q.count);
    q.data[w] = byte;
    q.arrival[w] = arrival;
    q.count++;
}

// ---- the runner ----

void mb_h8_cpu_init(MbH8Cpu* cpu, MbH8Model model, MbH8Read8 r8, MbH8Read16 r16, MbH8Write8 w8,
                    MbH8Write16 w16, void* user) {
    // Leaves PC and stack pointer at 0, so the caller has to set the start address before running.
    memset(cpu, 0, sizeof *cpu);
    cpu->advanced = model == MB_H8_3002;
    cpu->addr_mask = cpu->advanced ? 0xFFFFFFu : 0xFFFFu;
    cpu->read8 = r8;
    cpu->read16 = r16;
    cpu->write8 = w8;
    cpu->write16 = w16;
    cpu->user = user;
}

const char* mb_h8_cpu_name(const MbH8Cpu* cpu) { return cpu->advanced ? "sub-CPU" : "I/O board"; }

void mb_h8_untranslated_stop(MbH8Cpu* cpu) {
    int* lines = cpu->stop_lines ? cpu->stop_lines : &cpu->own_stop_lines;
    if (*lines < MB_H8_STOP_LINES) {
        ++*lines;
        // The log: the MIPS programs send only stderr to their log file.
        fprintf(stderr, "[H8] %s: UNTRANSLATED code at %06X -- the CPU stops here\n", mb_h8_cpu_name(cpu),
                (unsigned)cpu->pc);
    }
    // With both bits set mb_h8_irq_pending finds nothing to take, so no interrupt wakes the CPU
    // again.
    cpu->ccr |= MB_H8_CCR_I | MB_H8_CCR_UI;
    cpu->asleep = 1;
}

static void take_interrupt(MbH8Cpu* c, int v, bool prio1) {
    if (c->advanced) {
        uint32_t sp = (c->er[7] - 4) & c->addr_mask & ~1u;
        c->er[7] = sp;
        // CCR shares the first word with the top PC byte: CCR 0x80 and PC 0x012345 are pushed as
        // 0x8001 and 0x2345.
        c->write16(c->user, sp, (uint16_t)(c->ccr << 8 | (c->pc >> 16 & 0xFF)));
        c->write16(c->user, (sp + 2) & c->addr_mask, (uint16_t)c->pc);
    } else {
        uint16_t sp = (uint16_t)(c->er[7] - 2);
        c->write16(c->user, sp & ~1u, (uint16_t)c->pc);
        sp = (uint16_t)(sp - 2);
        // Multiplying by 257 puts CCR in both halves of the word: 0x80 becomes 0x8080.
        c->write16(c->user, sp & ~1u, (uint16_t)(c->ccr * 257));
        mb_h8_set_r(c, 7, sp);
    }
    // Comes after the push, so the saved CCR still has the old mask and returning restores it.
    c->ccr |= MB_H8_CCR_I;
    if (prio1) c->ccr |= MB_H8_CCR_UI;
    int cost;
    if (c->advanced) {
        // Vectors are 4 bytes here, with the top byte ignored, so vector 24 is read at 0x60. The
        // other chip uses 2 bytes, which puts vector 16 at 0x20.
        uint16_t hi = c->read16(c->user, (uint32_t)v * 4), lo = c->read16(c->user, (uint32_t)v * 4 + 2);
        c->pc = (uint32_t)(hi & 0xFF) << 16 | lo;
        cost = 14;
    } else {
        c->pc = c->read16(c->user, (uint32_t)v * 2);
        cost = 12;
    }
    c->asleep = 0;
    mb_h8_charge(c, cost);
    if (v >= 0 && v < MB_H8_VECTORS) c->irq_taken[v]++;
}

// Runs until states reaches target; the last instruction may carry it a little past. Interrupts
// are looked at only between chunks, so a chunk must not reach beyond the next event.
void mb_h8_run(MbH8Cpu* cpu, MbH8Periph* p, int64_t target, MbH8Program program) {
    while (cpu->states < target) {
        mb_h8_periph_catch_up(p);
        bool prio1;
        int v = mb_h8_irq_pending(p, &prio1);
        if (v >= 0) {
            mb_h8_irq_ack(p, v);
            take_interrupt(cpu, v, prio1);
            if (cpu->states >= target) break;
        }
        int64_t c = mb_h8_periph_next_event(p);
        if (c > target - cpu->states) c = target - cpu->states;
        if (cpu->asleep) {
            // Nothing can change before the next event, so sleep is skipped in one step.
            cpu->states += c;
            continue;
        }
        cpu->budget = (int32_t)c;
        program(cpu);
    }
    // Leaves the peripherals level with the CPU, including the time of the last chunk.
    mb_h8_periph_catch_up(p);
}

int mb_h8_state_line(const MbH8Cpu* cpu, char* buf, int size) {
    int n = snprintf(buf, (size_t)size, "[H8] %s: PC %06X CCR %02X%s, %lld states; interrupts:", mb_h8_cpu_name(cpu),
                     (unsigned)cpu->pc, cpu->ccr, cpu->asleep ? " (sleeping)" : "", (long long)cpu->states);
    for (int v = 0; v < MB_H8_VECTORS && n < size; v++)
        if (cpu->irq_taken[v]) n += snprintf(buf + n, (size_t)(size - n), " %d:%lu", v, (unsigned long)cpu->irq_taken[v]);
    // snprintf returns the length it wanted, which can exceed the buffer, so the result is cut to
    // what was really stored.
    return n < size ? n : size - 1;
}
