/*
 * Carries cabinet link frames between the game's register and RAM accesses and the code that
 * transports them. Register writes make link_capture_tx copy a frame out of link RAM into the
 * transmit queue, which a session or the loopback empties. Frames coming back are staged per
 * cabinet by link_rx_stage and written into the receive area one at a time by link_deliver_rx.
 * Both directions end in a latched status flag and the link interrupt, which link_frame_tick
 * repeats until the game clears the flags through register 0.
 */
#include "net/link_port.h"

#include <cstdio>
#include <cstring>

#include "core/board_io.h"
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "net/link_frame.h"
#include "platform/env.h"

namespace {

constexpr uint32_t kRxBase = 0x1000;  // word index of the receive area
constexpr uint32_t kLivenessAddr = 0x10009104;
constexpr uint32_t kDefaultIdAddr = 0x10001060;

// Equal tx_read and tx_write mean an empty queue, so its four entries hold at most three frames.
// rx_mask has one bit for each slot of rx_slots that waits for delivery.
struct LinkState {
    bool tx_done, rx_pending, armed;
    uint16_t rx_pointer;
    LinkFrame tx_queue[4];
    int tx_read, tx_write;
    LinkFrame rx_slots[8];
    unsigned rx_mask;
    int last_delivered;
    int net_session;
    unsigned tx, kick, rx, irq, bad;
    int switches;  // -1 until read
    bool loopback, debug;
    int legacy;  // -1 until read
    int dump_bad;  // -1 until read
    uint16_t liveness;
    bool liveness_read;
    unsigned frames;
    unsigned rx_logged;  // cabinets whose first delivery was shown
};

LinkState s;

// The fields set to -1 cannot start at zero: that would read as a switch already looked up, or as
// slot 0 already served.
void init() {
    memset(&s, 0, sizeof s);
    s.last_delivered = -1;
    s.switches = -1;
    s.legacy = -1;
    s.dump_bad = -1;
}

struct Init {
    Init() { init(); }
} g_init;

uint8_t* regs() { return board_mem()->link_regs; }
uint8_t* ram() { return board_mem()->link_ram; }

uint16_t reg_word(int off) { return (uint16_t)(regs()[off] << 8 | regs()[off + 1]); }
void set_reg_word(int off, uint16_t v) {
    regs()[off] = (uint8_t)(v >> 8);
    regs()[off + 1] = (uint8_t)v;
}

// The mask keeps the index within the 8192 words of link RAM, so 0x2001 reads word 1.
uint16_t ram_word(uint32_t index) {
    index &= 0x1FFF;
    return (uint16_t)(ram()[index * 2] << 8 | ram()[index * 2 + 1]);
}
void set_ram_word(uint32_t index, uint16_t v) {
    index &= 0x1FFF;
    ram()[index * 2] = (uint8_t)(v >> 8);
    ram()[index * 2 + 1] = (uint8_t)v;
}

// Picks the transmit scheme: when true a frame is taken as register 6 disarms, otherwise when 3 is
// written to register 4.
bool armed_sends() { return game_desc && game_desc->link_tx_on_arm; }

void raise_counted() {
    board_raise_link_irq();
    s.irq++;
}

void read_switches() {
    if (s.switches >= 0) return;
    s.switches = 1;
    char name[48];
    s.loopback = env_flag(core_switch_name(name, sizeof name, "LINK_LOOPBACK"), ENV_STARTS_ONE);
    s.debug = env_flag(core_switch_name(name, sizeof name, "LINK_DEBUG"), ENV_STARTS_ONE);
}

// Prints only at the fifth and the two-hundredth refused frame, which keeps a steady fault from
// flooding the log.
void dump_bad() {
    if (s.dump_bad < 0) s.dump_bad = core_switch_text("LINK_DUMPBAD") != nullptr;
    if (!s.dump_bad || (s.bad != 5 && s.bad != 200)) return;
    printf("[LINKBAD] regs");
    for (int i = 0; i < 8; i++) printf(" %04X", reg_word(i * 2));
    printf("\n[LINKBAD] words");
    for (int i = 0; i < 64; i++) printf(" %04X", ram_word((uint32_t)i));
    printf("\n");
}

// Runs after link_write has stored the bytes, so reg_word already returns the new value.
void write_effects(uint32_t offset, uint16_t v) {
    switch (offset) {
    case 0:
        // Zeros acknowledge: writing 4 clears rx_pending and keeps tx_done, writing 0 clears both.
        if (!(v & 2)) s.rx_pending = false;
        if (!(v & 4)) s.tx_done = false;
        break;
    case 4:
        if (v == 0x0003 && !s.armed && !armed_sends()) {
            link_capture_tx(0);
            // Set even when link_capture_tx refused the frame, so the game still sees its send
            // completed.
            s.tx_done = true;
            set_reg_word(10, 0);
            raise_counted();
        }
        break;
    case 6:
        if (v & 1) {
            s.kick++;
            s.armed = true;
            break;
        }
        // Has to come before the next two lines, which clear the armed flag and the register 10
        // value tested here.
        if (armed_sends() && s.armed && reg_word(10) != 0) link_capture_tx(reg_word(14));
        s.armed = false;
        set_reg_word(10, 0);
        s.tx_done = true;
        raise_counted();
        break;
    case 12:
        s.rx_pointer = v & 0xFFF;
        break;
    default:
        break;
    }
}

}  // namespace

uint8_t link_own_cabinet() {
    uint32_t addr = game_desc && game_desc->link_id_addr ? game_desc->link_id_addr : kDefaultIdAddr;
    return (uint8_t)m68k_read(addr, 1);
}

// A length above 38 falls back to 38 because capture and delivery index LinkFrame data by this
// value.
int link_frame_len() {
    uint32_t l = game_desc ? game_desc->link_frame_len : 0;
    return l == 0 || l > (uint32_t)kLinkFrameMax ? kLinkFrameMax : (int)l;
}

uint32_t link_read(uint32_t offset, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size && i < 4; i++) {
        uint32_t o = offset + (uint32_t)i;
        uint8_t b = o < kLinkRegBytes ? regs()[o] : 0;
        // The latches appear in the low byte of register 0: bit 2 for transmit done, bit 1 for a
        // received frame.
        if (o == 1) b |= (uint8_t)((s.tx_done ? 4 : 0) | (s.rx_pending ? 2 : 0));
        v = v << 8 | b;
    }
    return v;
}

void link_write(uint32_t offset, int size, uint32_t value) {
    if (size < 1 || size > 4) return;
    for (int i = 0; i < size; i++) {
        uint32_t o = offset + (uint32_t)i;
        if (o < kLinkRegBytes) regs()[o] = (uint8_t)(value >> ((size - 1 - i) * 8));
    }
    // Writes of one or four bytes only store; they neither send nor acknowledge anything.
    if (size == 2 && !(offset & 1) && offset < kLinkRegBytes) write_effects(offset, (uint16_t)value);
}

// The word behind the frame must hold the length plus 2, so 40 for 38 bytes; otherwise the frame
// counts as bad and nothing is queued.
void link_capture_tx(uint32_t o) {
    int L = link_frame_len();
    if (ram_word(o + (uint32_t)L) != (uint16_t)(L + 2)) {
        s.bad++;
        dump_bad();
        return;
    }
    LinkFrame& f = s.tx_queue[s.tx_write];
    memset(&f, 0, sizeof f);
    for (int i = 0; i < L; i++) f.data[i] = (uint8_t)ram_word(o + (uint32_t)i);
    f.cabinet = f.data[1] & 0x0F;
    s.tx_write = (s.tx_write + 1) & 3;
    // A full queue loses its oldest frame.
    if (s.tx_write == s.tx_read) s.tx_read = (s.tx_read + 1) & 3;
    s.tx++;
    if (s.debug && s.tx == 1) {
        printf("[LINK] first TX packet, id %d:", f.cabinet);
        for (int i = 0; i < L; i++) printf(" %02X", f.data[i]);
        printf("\n");
    }
}

bool link_tx_pop(LinkFrame* out) {
    if (s.tx_read == s.tx_write) return false;
    if (out) *out = s.tx_queue[s.tx_read];
    s.tx_read = (s.tx_read + 1) & 3;
    return true;
}

// Returns the newest frame and discards the older ones. Adding 3 modulo 4 steps back one entry, so
// write index 0 gives entry 3. With a null out it just empties the queue.
bool link_tx_pop_latest(LinkFrame* out) {
    if (s.tx_read == s.tx_write) return false;
    if (out) *out = s.tx_queue[(s.tx_write + 3) & 3];
    s.tx_read = s.tx_write;
    return true;
}

// A newer frame from the same cabinet replaces one still waiting, so a slow reader gets current
// data.
void link_rx_stage(const LinkFrame* f) {
    int slot = f->cabinet & 7;
    s.rx_slots[slot] = *f;
    s.rx_mask |= 1u << slot;
}

void link_deliver_rx() {
    int slot = -1;
    for (int i = 1; i <= 8 && slot < 0; i++) {
        // Round robin from the slot after the last one served: with 2 served last and slots 1 and
        // 5 waiting, 5 goes first, then 1.
        int c = (s.last_delivered + i + 8) & 7;
        if (s.rx_mask & (1u << c)) slot = c;
    }
    if (slot < 0) return;
    s.rx_mask &= ~(1u << slot);
    s.last_delivered = slot;
    const LinkFrame& f = s.rx_slots[slot];
    int L = link_frame_len();
    uint8_t sum = 0;
    uint32_t p = s.rx_pointer;
    for (int i = 0; i < L; i++) {
        set_ram_word(kRxBase + ((p + (uint32_t)i) & 0xFFF), f.data[i]);
        sum = (uint8_t)(sum + f.data[i]);
    }
    // Two trailer words follow the data: the length plus 2, then 0x0100 combined with the 8-bit
    // sum of the data bytes.
    set_ram_word(kRxBase + ((p + (uint32_t)L) & 0xFFF), (uint16_t)(L + 2));
    set_ram_word(kRxBase + ((p + (uint32_t)L + 1) & 0xFFF), (uint16_t)(0x0100 | sum));
    if (s.debug && !(s.rx_logged & (1u << slot))) {
        // Read back from link RAM, so the line shows what the game itself will read.
        s.rx_logged |= 1u << slot;
        printf("[LINK] first RX frame, id %d:", slot);
        for (int i = 0; i < L; i++) printf(" %02X", (uint8_t)ram_word(kRxBase + ((p + (uint32_t)i) & 0xFFF)));
        printf("\n");
    }
    // Moves past data and trailer with wrap-around: from 0xFF0, a 38-byte frame leads to 0x018.
    s.rx_pointer = (uint16_t)((p + (uint32_t)L + 2) & 0xFFF);
    set_reg_word(12, s.rx_pointer);
    s.rx_pending = true;
    raise_counted();
    s.rx++;
}

// Holds back until the game has acknowledged the previous frame; link_frame_tick delivers without
// that check.
bool link_deliver_next() {
    if (link_net_legacy() || !s.rx_mask || s.rx_pending) return false;
    link_deliver_rx();
    return true;
}

// While on, link_frame_tick leaves the transmit queue to the session and loops nothing back.
void link_set_net_session(int on) { s.net_session = on != 0; }

bool link_net_legacy() {
    if (s.legacy < 0) {
        const char* v = core_switch_text("NET_LEGACY");
        s.legacy = v && strcmp(v, "1") == 0;
    }
    return s.legacy > 0;
}

void link_frame_tick() {
    read_switches();
    if (s.loopback && !s.net_session) {
        LinkFrame f;
        if (link_tx_pop(&f)) {
            // The echo is relabelled as the next cabinet's, so the game sees a peer and not
            // itself; own number 7 gives 0.
            uint8_t n = (uint8_t)((link_own_cabinet() + 1) & 7);
            f.cabinet = n;
            f.data[0] = 0;
            f.data[1] = n;
            link_rx_stage(&f);
        }
    }
    if (s.rx_mask) link_deliver_rx();
    // Goes straight to the board, so these repeats are not part of the irq counter.
    if (s.tx_done || s.rx_pending) board_raise_link_irq();
    if (s.debug) {
        uint16_t live = (uint16_t)m68k_read(kLivenessAddr, 2);
        if (!s.liveness_read || live != s.liveness) {
            s.liveness_read = true;
            s.liveness = live;
            printf("[LINK] peer liveness 0x1104 = %04X\n", live);
        }
        if (++s.frames % 60 == 0)
            printf("[LINK] tx %u  kick %u  rx %u  irq %u  bad %u\n", s.tx, s.kick, s.rx, s.irq, s.bad);
    }
}

void link_start() { link_frame_tick(); }

LinkCounters link_counters() {
    LinkCounters c;
    c.tx = s.tx;
    c.kick = s.kick;
    c.rx = s.rx;
    c.irq = s.irq;
    c.bad = s.bad;
    c.last_delivered = s.last_delivered;
    c.rx_mask = s.rx_mask;
    c.rx_pointer = s.rx_pointer;
    c.tx_done = s.tx_done;
    c.rx_pending = s.rx_pending;
    c.armed = s.armed;
    return c;
}

void link_reset() { init(); }
