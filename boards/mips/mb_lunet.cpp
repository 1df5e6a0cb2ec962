// The Lunet link chip and the link transport. The chip collects the frames the game
// transmits from link RAM into a transmit queue and delivers received frames one at a
// time into its receive ring; the transport carries them in a fixed 1024-byte payload a
// frame, in which every frame is repeated until 64 newer ones (or 1015 bytes of them)
// have followed, so a lost datagram loses no frame and nothing is acknowledged.
#include "boards/mips/mb_lunet.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_net.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "net/lan_discovery.h"
#include "net/lan_server.h"
#include "net/net_client.h"
#include "net/net_session.h"
#include "net/net_wire.h"
#include "platform/env.h"

namespace {

// Register writes feed a small chip model, and the net core's hooks carry its frames to the
// partner and back. A transmit command queues frames, filling a payload moves them into the send
// history, and a received payload puts its new records into the receive queue. The per-slice
// advance then ends transmits and copies one queued frame into link RAM. Chip state and transport
// state are two shared objects without locks, so all calls belong on one thread. The session start
// hook arms the chip and the end hook disarms it; in between, the queues are live.
constexpr uint32_t kLinkRamBase = 0x6200000;
constexpr uint32_t kLinkRamWords = 8192;
constexpr uint32_t kRingWord = 0x1000;  // the receive ring: words 0x1000-0x1FFF
constexpr uint16_t kEnd = 0x100;        // bit 8: the last word of a frame
constexpr int kPayloadRecordsEnd = 1016;  // records live in bytes 1..1015
// Limit at which old received frames start to be dropped, half of what the ring could hold, so a
// game that stops reading does not later work through a long backlog.
constexpr int kRxQueueSoft = 4096;
constexpr uint16_t ST_RX = 0x0002, ST_TX_DONE = 0x0004;

struct MbLunetState {
    // By use here: 0 holds the status bits, 1 masks them, 3 takes the transmit command, the low
    // byte of 5 is the transmit word count, 6 is the last ring index written and 7 is the transmit
    // read position in words.
    uint16_t regs[8];
    // While false, a register write is only stored, apart from the two special values of register
    // 1.
    bool armed;
    bool forced;
    bool transmitting;
    uint64_t done_time;
    uint32_t word_time;  // 0 until computed
    // The frame being collected. It outlives a single transmit, because a frame may be sent in
    // several pieces and ends only at a word with bit 8 set.
    uint16_t builder[MB_LINK_FRAME_MAX];
    int builder_count;
    // Linear, unlike the receive queue: frames start at index 0 and whatever remains is moved down
    // after each payload is filled.
    uint16_t txq[MB_LINK_QUEUE_WORDS];
    int txq_count;
    // The receive queue is a ring of words.
    uint16_t rxq[MB_LINK_QUEUE_WORDS];
    int rxq_head;
    int rxq_count;
};

struct HistoryEntry {
    uint16_t seq;
    uint16_t len;
    uint16_t words[MB_LINK_FRAME_MAX];
};

struct Transport {
    HistoryEntry history[MB_LINK_HISTORY];
    uint16_t next_seq;
    // Tells a fresh history from a used one. A reset leaves old entries in place, so no entry may
    // be read beyond this count.
    unsigned long stored;  // entries ever stored
    uint16_t last_rx_seq;
    bool any_rx;
    int partner_state;
    MbLinkStats stats;
    bool link_up;
    int side;
};

MbLunetState g_chip;
Transport g_tp;

// The log level is cached with the environment generation it was read under, so a changed
// environment is noticed without parsing the switch on each call.
struct Switches {
    unsigned generation;
    bool read;
    int log_level;
};
Switches g_sw;

bool g_started;
NetConfig g_config;
// The network configuration holds a pointer to this buffer, so it has to live as long as the
// configuration does.
char g_net_prefix[32];

// Zero without a CPU. The receiving side takes a zero frame number as unknown and leaves it out of
// the age figures.
uint32_t frame_no() { return mb_cur ? mb_cur->frame : 0; }

void read_log_level() {
    char name[64];
    const char* v = env_text(mb_switch_name(name, sizeof name, "LINKLOG"));
    if (!v) {
        g_sw.log_level = 0;
        return;
    }
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    // Text that is not a number still turns logging on, at level 1; 2 and above all give level 2.
    g_sw.log_level = (end == v || n < 2) ? 1 : 2;
}

int log_level() {
    if (!g_sw.read || g_sw.generation != env_generation()) {
        g_sw.read = true;
        g_sw.generation = env_generation();
        read_log_level();
    }
    return g_sw.log_level;
}

// Instructions one word takes on the wire, at 11 bit times a word. With a clock of 100000000 and
// the default 2000000 baud this is 100000000 * 11 / 2000000 = 550. The result is kept in the chip
// state, so a later change of the switch has no effect until that state is reset. It is at least
// 1, because 0 means not computed.
uint32_t word_time() {
    if (g_chip.word_time) return g_chip.word_time;
    char name[64];
    long baud = env_decimal(mb_switch_name(name, sizeof name, "LINK_BAUD"), 0);
    if (baud <= 1000) baud = 2000000;
    uint64_t t = (uint64_t)mb_profile.cpu_clock_hz * 11u / (uint64_t)baud;
    g_chip.word_time = t ? (uint32_t)t : 1u;
    return g_chip.word_time;
}

uint8_t* link_ram() { return mb_window_ptr(kLinkRamBase, kLinkRamWords * 2); }

void empty_queues() {
    g_chip.transmitting = false;
    g_chip.builder_count = 0;
    g_chip.txq_count = 0;
    g_chip.rxq_head = 0;
    g_chip.rxq_count = 0;
}

// A status bit raises the line only while its bit in register 1 is clear. The forced level comes
// first and works even when the chip is unarmed.
void update_line() {
    int level = 0;
    if (g_chip.forced)
        level = 1;
    else if (g_chip.armed && (g_chip.regs[0] & ~g_chip.regs[1] & (ST_RX | ST_TX_DONE)))
        level = 1;
    if (mb_cur) mb_irq_set_line(MB_IRQ_LUNET, level);
}

// ---- Transmit ----

void transmit() {
    const uint8_t* ram = link_ram();
    int n = g_chip.regs[5] & 0xFF;
    for (int i = 0; i < n; i++) {
        // Masking wraps the read position inside the 8192 words, so a transmit may run over the
        // end of link RAM: from 8190, four words come from 8190, 8191, 0 and 1.
        uint32_t at = ((uint32_t)g_chip.regs[7] + (uint32_t)i) & (kLinkRamWords - 1);
        uint16_t w = ram ? (uint16_t)(ram[2 * at] << 8 | ram[2 * at + 1]) : 0;
        w &= 0x1FF;
        // Words beyond the longest frame are dropped while the scan goes on, so the frame still
        // ends at its own mark and the next one starts cleanly.
        if (g_chip.builder_count < MB_LINK_FRAME_MAX) g_chip.builder[g_chip.builder_count++] = w;
        if (!(w & kEnd)) continue;
        int len = g_chip.builder_count;
        if (g_chip.txq_count + len <= MB_LINK_QUEUE_WORDS) {
            // The builder's last word is the end mark even when words were dropped.
            g_chip.builder[len - 1] |= kEnd;
            memcpy(&g_chip.txq[g_chip.txq_count], g_chip.builder, (size_t)len * 2);
            g_chip.txq_count += len;
        } else {
            g_tp.stats.tx_dropped++;
            if (log_level())
                fprintf(stderr, "[LINK] f%u transmit queue full: a frame of %d words dropped\n", frame_no(), len);
        }
        g_chip.builder_count = 0;
    }
    g_chip.regs[7] = (uint16_t)(g_chip.regs[7] + n);
    // The data is already taken, but completion is reported only after the time the words need on
    // the wire. A count of zero still takes one word time, so the done status always comes later
    // than the command.
    g_chip.transmitting = true;
    uint64_t words = n > 0 ? (uint64_t)n : 1u;
    g_chip.done_time = (mb_cur ? mb_instructions_now() : 0) + words * word_time();
}

// ---- Receive queue ----

inline uint16_t rxq_at(int i) { return g_chip.rxq[(g_chip.rxq_head + i) & (MB_LINK_QUEUE_WORDS - 1)]; }

// Words of the first frame (through its first end-marked word); the whole queue when
// none is marked.
int rxq_first_frame_len(bool* complete) {
    // The mask in rxq_at relies on the queue size being a power of two.
    for (int i = 0; i < g_chip.rxq_count; i++)
        if (rxq_at(i) & kEnd) {
            *complete = true;
            return i + 1;
        }
    *complete = false;
    return g_chip.rxq_count;
}

void rxq_drop(int n) {
    g_chip.rxq_head = (g_chip.rxq_head + n) & (MB_LINK_QUEUE_WORDS - 1);
    g_chip.rxq_count -= n;
}

// Room for len words: old whole frames go first.
void rxq_make_room(int len) {
    int dropped = 0;
    // Whole frames are dropped so that the head stays on a frame start. With 3900 words queued and
    // 300 arriving, 4200 is over 4096; dropping an oldest frame of 150 leaves 3750 + 300 = 4050,
    // which fits.
    while (g_chip.rxq_count > 0 && (g_chip.rxq_count + len > MB_LINK_QUEUE_WORDS ||
                                    g_chip.rxq_count + len > kRxQueueSoft)) {
        bool complete;
        rxq_drop(rxq_first_frame_len(&complete));
        dropped++;
    }
    if (!dropped) return;
    g_tp.stats.rx_dropped += (unsigned long)dropped;
    if (log_level()) fprintf(stderr, "[LINK] f%u receive queue behind: %d old frame(s) dropped\n", frame_no(), dropped);
}

// The payload carries only the low 8 bits of each word, so the end mark is put back here on the
// last one. A length of at least 1 is required, otherwise the mark would land on the word before;
// the caller checks this.
void rxq_push_bytes(const uint8_t* data, int len) {
    rxq_make_room(len);
    int at = (g_chip.rxq_head + g_chip.rxq_count) & (MB_LINK_QUEUE_WORDS - 1);
    for (int i = 0; i < len; i++) {
        g_chip.rxq[at] = data[i];
        at = (at + 1) & (MB_LINK_QUEUE_WORDS - 1);
    }
    int last = (at - 1) & (MB_LINK_QUEUE_WORDS - 1);
    g_chip.rxq[last] |= kEnd;
    g_chip.rxq_count += len;
}

void deliver() {
    bool complete;
    int len = rxq_first_frame_len(&complete);
    if (!complete) {
        // No end mark is left in the queue, so nothing in it can become a frame; it is emptied
        // rather than holding up later ones.
        rxq_drop(len);
        return;
    }
    uint8_t* ram = link_ram();
    uint16_t idx = g_chip.regs[6];
    for (int i = 0; i < len; i++) {
        // The index moves before the store, so register 6 ends up on the last word written. It
        // wraps within the ring: after 0xFFF comes 0, which is link RAM word 0x1000.
        idx = (uint16_t)((idx + 1) & 0xFFF);
        uint16_t w = rxq_at(i);
        if (ram) {
            ram[2 * (kRingWord + idx)] = (uint8_t)(w >> 8);
            ram[2 * (kRingWord + idx) + 1] = (uint8_t)w;
        }
    }
    g_chip.regs[6] = idx;
    rxq_drop(len);
    // Raised only after the words and register 6 are in place, so a game that reacts to the status
    // finds the complete frame.
    g_chip.regs[0] |= ST_RX;
    update_line();
}

// ---- Transport ----

void reset_transport() {
    // Side and link flag are left to the session hooks. With any_rx false, the first record of the
    // new session is accepted whatever its number.
    g_tp.next_seq = 0;
    g_tp.stored = 0;
    g_tp.last_rx_seq = 0;
    g_tp.any_rx = false;
    g_tp.partner_state = -1;
    g_tp.stats = MbLinkStats{};
}

// Stores one complete frame of the transmit queue into the send history.
void store_frame(const uint16_t* words, int len) {
    if (g_tp.stored) {
        // Only the frame just before is compared: A, A, B, A is stored as A, B, A. The unsigned
        // 16-bit index stays right across the wrap, since 64 divides 65536.
        const HistoryEntry& last = g_tp.history[(uint16_t)(g_tp.next_seq - 1) & (MB_LINK_HISTORY - 1)];
        if (last.len == len && memcmp(last.words, words, (size_t)len * 2) == 0) {
            g_tp.stats.resends++;
            return;
        }
    }
    if (len > MB_LINK_RECORD_MAX) {
        // It could never be sent and would hold back every frame after it.
        g_tp.stats.oversize++;
        if (log_level() || g_tp.stats.oversize == 1)
            fprintf(stderr, "[LINK] f%u a frame of %d words fits no payload record (at most %d): not sent\n", frame_no(),
                   len, MB_LINK_RECORD_MAX);
        return;
    }
    HistoryEntry& e = g_tp.history[g_tp.next_seq & (MB_LINK_HISTORY - 1)];
    e.seq = g_tp.next_seq;
    e.len = (uint16_t)len;
    memcpy(e.words, words, (size_t)len * 2);
    g_tp.next_seq++;
    g_tp.stored++;
    g_tp.stats.frames_out++;
}

// Moves every finished frame into the history. The first scan finds the last end mark, so words
// after it are never taken for a frame and stay queued.
void take_transmit_queue() {
    int last_end = -1;
    for (int i = g_chip.txq_count - 1; i >= 0; i--)
        if (g_chip.txq[i] & kEnd) {
            last_end = i;
            break;
        }
    if (last_end < 0) return;
    int start = 0;
    for (int i = 0; i <= last_end; i++)
        if (g_chip.txq[i] & kEnd) {
            store_frame(&g_chip.txq[start], i + 1 - start);
            start = i + 1;
        }
    int rest = g_chip.txq_count - start;
    if (rest > 0) memmove(g_chip.txq, &g_chip.txq[start], (size_t)rest * 2);
    g_chip.txq_count = rest;
}

inline void put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// "B2" in the family's first game: the first and last letters of the switch prefix.
void payload_marker(char out[2]) {
    const char* p = mb_profile.switch_prefix && mb_profile.switch_prefix[0] ? mb_profile.switch_prefix : "BW2";
    size_t n = strlen(p);
    out[0] = (char)toupper((unsigned char)p[0]);
    out[1] = (char)toupper((unsigned char)p[n - 1]);
}

const char* side_label(int slot) { return slot == 0 ? "Left/Red" : "Right/Blue"; }

void show(const char* text, int frames) {
    mb_link_host_message(text, frames);
}

void fill_config() {
    const char* p = mb_profile.switch_prefix && mb_profile.switch_prefix[0] ? mb_profile.switch_prefix : "BW2";
    env_name(g_net_prefix, sizeof g_net_prefix, p, "NET");
    char marker[2];
    payload_marker(marker);
    // The tag is the payload marker in lower case, so both follow the profile's switch prefix: BW2
    // gives B2 in the payload and b2 here.
    NetConfig c{};
    c.game_tag[0] = (char)tolower((unsigned char)marker[0]);
    c.game_tag[1] = (char)tolower((unsigned char)marker[1]);
    c.version = 1;
    c.capacity = 2;
    c.frame_size = MB_LINK_PAYLOAD_BYTES;
    c.env_prefix = g_net_prefix;
    c.session_noun = "game";
    c.legacy = 0;
    c.on_go = mb_link_hook_session_start;
    c.on_session_end = mb_link_hook_session_end;
    c.poll_input = mb_link_hook_fill;
    c.deliver_input = mb_link_hook_receive;
    c.show_message = mb_link_hook_message;
    c.slot_name = mb_link_hook_slot_name;
    // Applied last, so the options work on a fully filled configuration and their changes are not
    // overwritten.
    mb_net_apply_options(&c);
    g_config = c;
}

}  // namespace

// ---- Chip ----

bool mb_lunet_read(uint32_t reg, int, uint32_t* value) {
    *value = g_chip.regs[reg & 7];
    return true;
}

bool mb_lunet_write(uint32_t reg, int, uint32_t value) {
    reg &= 7;
    uint16_t v = (uint16_t)value;
    g_chip.regs[reg] = v;
    // These two values switch the forced line off (0x000F) and on (0xFFFB); any other mask leaves
    // it as it was. This comes before the armed test because it also applies without a link.
    if (reg == 1 && (v == 0x000F || v == 0xFFFB)) {
        g_chip.forced = v == 0xFFFB;
        update_line();
    }
    if (!g_chip.armed) return true;
    if (reg == 3) {
        // Any write to the command register acknowledges the previous transmit. A 2 then starts a
        // new one, unless one is still running, in which case it is ignored.
        g_chip.regs[0] &= (uint16_t)~ST_TX_DONE;
        if (v == 2 && !g_chip.transmitting) transmit();
    }
    update_line();
    return true;
}

// The next frame waits until the game clears the receive bit by writing register 0, so a frame in
// the ring is announced on its own and not merged with its follower. Each call delivers at most
// one.
void mb_lunet_advance() {
    if (!g_chip.armed) return;
    if (g_chip.transmitting && mb_cur && mb_instructions_now() >= g_chip.done_time) {
        g_chip.transmitting = false;
        g_chip.regs[5] &= 0xFF00;
        g_chip.regs[0] |= ST_TX_DONE;
        update_line();
    }
    if (g_chip.rxq_count > 0 && !(g_chip.regs[0] & ST_RX)) deliver();
}

void mb_lunet_set_armed(bool on) {
    int level = log_level();
    if (g_chip.armed == on) return;
    g_chip.armed = on;
    // Both directions start empty. This has to precede the transmit below, whose frames it would
    // otherwise throw away.
    empty_queues();
    if (on) {
        if (level) fprintf(stderr, "[LINK] f%u Lunet %s\n", frame_no(), "ARMED (the link is up)");
        // A command written or restored while the chip was unarmed was only stored. If its word
        // count is still set, it is carried out now, so the game is not left waiting for a
        // completion.
        if (g_chip.regs[3] == 2 && (g_chip.regs[5] & 0xFF)) transmit();
    } else {
        g_chip.regs[0] &= (uint16_t)~(ST_RX | ST_TX_DONE);
        if (level) fprintf(stderr, "[LINK] f%u Lunet %s\n", frame_no(), "unarmed (plain registers)");
    }
    update_line();
}

bool mb_lunet_armed() { return g_chip.armed; }

void mb_lunet_poke(int reg, uint16_t value) {
    if (reg >= 0 && reg < 8) g_chip.regs[reg] = value;
}

uint16_t mb_lunet_register(int reg) { return g_chip.regs[reg & 7]; }
int mb_lunet_tx_queue_words() { return g_chip.txq_count; }
int mb_lunet_rx_queue_words() { return g_chip.rxq_count; }

// ---- Transport ----

int mb_link_hook_fill(uint8_t* payload) {
    take_transmit_queue();
    memset(payload, 0, MB_LINK_PAYLOAD_BYTES);
    unsigned long avail = g_tp.stored < (unsigned long)MB_LINK_HISTORY ? g_tp.stored : MB_LINK_HISTORY;
    int total = 1, n = 0;
    // Counts from the newest frame back until the next would not fit. With three frames of 400
    // words the total goes 1, 405, 809, and the third would make 1213, over 1016, so two are sent.
    while ((unsigned long)n < avail) {
        const HistoryEntry& e = g_tp.history[(uint16_t)(g_tp.next_seq - 1 - n) & (MB_LINK_HISTORY - 1)];
        if (total + 4 + e.len > kPayloadRecordsEnd) break;
        total += 4 + e.len;
        n++;
    }
    payload[0] = (uint8_t)n;
    uint8_t* p = payload + 1;
    // Written oldest first: the receiver skips any number not above the last it took, so newest
    // first would make it discard the older frames it still lacks.
    for (int k = n - 1; k >= 0; k--) {
        const HistoryEntry& e = g_tp.history[(uint16_t)(g_tp.next_seq - 1 - k) & (MB_LINK_HISTORY - 1)];
        put16(p, e.seq);
        put16(p + 2, e.len);
        p += 4;
        for (int i = 0; i < e.len; i++) p[i] = (uint8_t)e.words[i];
        p += e.len;
    }
    char marker[2];
    payload_marker(marker);
    payload[1016] = (uint8_t)marker[0];
    payload[1017] = (uint8_t)marker[1];
    payload[1018] = mb_main_ram()[MB_LINK_STATE_BYTE];
    payload[1019] = 0;
    uint32_t f = frame_no();
    put16(payload + 1020, f >> 16);
    put16(payload + 1022, f & 0xFFFF);
    return 1;
}

void mb_link_hook_receive(int slot, const uint8_t* d, uint32_t) {
    // Only the partner's slot: a third copy's payloads would mix into the ring.
    if (!g_tp.link_up || g_tp.side < 0 || slot != 1 - g_tp.side) return;
    uint32_t their = (uint32_t)d[1020] << 24 | (uint32_t)d[1021] << 16 | (uint32_t)d[1022] << 8 | d[1023];
    if (their) {
        int64_t age = (int64_t)frame_no() - (int64_t)their;
        // Own frame minus the sender's, for example 1000 - 997 = 3. It is negative when the
        // partner is ahead, so the first sample sets the maximum instead of being compared with 0.
        if (!g_tp.stats.age_count || age > g_tp.stats.age_max) g_tp.stats.age_max = age;
        g_tp.stats.age_count++;
        g_tp.stats.age_sum += age;
    }
    char marker[2];
    payload_marker(marker);
    // The marker decides only whether the state byte is believed; the records below are read
    // either way.
    if (d[1016] == (uint8_t)marker[0] && d[1017] == (uint8_t)marker[1]) g_tp.partner_state = d[1018];
    int n = d[0];
    int at = 1;
    for (int r = 0; r < n; r++) {
        if (at + 4 > kPayloadRecordsEnd) break;
        uint16_t seq = (uint16_t)(d[at] << 8 | d[at + 1]);
        int len = d[at + 2] << 8 | d[at + 3];
        // Each position follows from the length before it, so a bad length ends the walk. Records
        // already taken from this payload are kept.
        if (len < 1 || len > MB_LINK_FRAME_MAX || at + 4 + len > kPayloadRecordsEnd) break;
        // The signed 16-bit difference keeps the order across the wrap: 2 after 65534 gives 4 and
        // is new, while 65535 after 2 gives -3 and is a repeat.
        if (g_tp.any_rx && (int16_t)(uint16_t)(seq - g_tp.last_rx_seq) < 1) {
            g_tp.stats.repeats++;
        } else {
            rxq_push_bytes(d + at + 4, len);
            g_tp.stats.frames_in++;
            g_tp.last_rx_seq = seq;
            g_tp.any_rx = true;
        }
        at += 4 + len;
    }
}

void mb_link_hook_session_start(int slot, int players) {
    // The partner is found as 1 - side, which only works for slots 0 and 1.
    if (slot < 0 || slot > 1) {
        fprintf(stderr, "[%s] online: slot %d -- %s links two cabinets; staying alone\n", mb_tag(), slot, mb_profile.title);
        fflush(stderr);
        return;
    }
    // A new session straight after another: nothing of the old one's frames is kept.
    if (g_tp.link_up) empty_queues();
    // Side and clean counters come before arming, because arming may transmit at once.
    g_tp.side = slot;
    mb_link_set_session_side(slot);
    reset_transport();
    mb_link_linked_start_reset();
    g_tp.link_up = true;
    mb_lunet_set_armed(true);
    fprintf(stderr, "[%s] online: cabinet %s (slot %d of %d) -- the link is up\n", mb_tag(), side_label(slot), slot, players);
    fflush(stderr);
    mb_link_host_close_menu();
    show(slot == 0 ? "Linked: you are the LEFT / RED cabinet -- coin in and start first"
                   : "Linked: you are the RIGHT / BLUE cabinet -- wait for the left player to start",
         400);
}

void mb_link_hook_session_end() {
    // A copy that stayed alone (a third slot) had no link to take down.
    if (!g_tp.link_up) return;
    g_tp.link_up = false;
    // Disarming also empties the queues and clears both status bits, so no frame of this session
    // reaches the ring later. The counters stay for the message below and are cleared at the next
    // start.
    mb_lunet_set_armed(false);
    g_tp.side = -1;
    mb_link_set_session_side(-1);
    g_tp.partner_state = -1;
    fprintf(stderr, "[%s] online: session over (link frames out %lu, in %lu, repeats %lu)\n", mb_tag(), g_tp.stats.frames_out,
           g_tp.stats.frames_in, g_tp.stats.repeats);
    fflush(stderr);
    show("The link is down: playing alone", 300);
}

void mb_link_hook_message(const char* text, int frames) { show(text, frames); }

const NetConfig* mb_link_net_game() {
    // Refills the one shared configuration on each call, so an earlier pointer sees the new values
    // too.
    fill_config();
    return &g_config;
}

void mb_link_net_start() {
    if (!mb_profile.link_cabinets || g_started) return;
    (void)log_level();
    // Also builds the prefix that the switch names below are made from, so it must run before they
    // are read.
    fill_config();
    net_configure(&g_config);
    netd_set_ends_when_alone(true);  // when this copy hosts
    g_started = true;
    mb_online_set_extra_action(mb_link_start_local_pair, "Second player on this computer",
                               "two guns, one each (Controls > Gun device)");
    char name[64];
    const char* player = env_text(env_name(name, sizeof name, g_net_prefix, "NAME"));
    if (player && player[0]) net_set_player_name(player);
    const char* host = env_text(env_name(name, sizeof name, g_net_prefix, "HOST"));
    const char* discover = env_text(env_name(name, sizeof name, g_net_prefix, "DISCOVER"));
    const char* server = env_text(env_name(name, sizeof name, g_net_prefix, "SERVER"));
    // One way in at most, tried in this order: host, discover, server. A server that cannot be
    // resolved leaves the network side started but without a connection attempt.
    if (host && host[0] == '1') {
        net_host_start();
    } else if (discover && discover[0] == '1') {
        net_discover_set_autojoin(1);
        net_discover_start();
    } else if (server && server[0] && net_resolve_server(server)) {
        net_connect();
    }
}

bool mb_link_net_started() { return g_started; }
bool mb_link_online() { return g_tp.link_up; }

void mb_link_poll_idle() {
    if (g_started) net_poll_idle();
}

int mb_link_session_side() { return g_tp.side; }
int mb_link_partner_state() { return g_tp.partner_state; }
int mb_link_log_level() { return log_level(); }

const MbLinkStats* mb_link_stats() { return &g_tp.stats; }

// A zero count makes the next payload set the maximum afresh.
void mb_link_stats_clear_age() {
    g_tp.stats.age_count = 0;
    g_tp.stats.age_sum = 0;
    g_tp.stats.age_max = 0;
}


void mb_lunet_reset_for_test() {
    g_chip = MbLunetState{};
    g_tp.link_up = false;
    g_tp.side = -1;
    reset_transport();
    g_sw = Switches{};
    g_started = false;
}

namespace {
// The transport starts with no session.
struct TransportInit {
    // Static storage starts as zero, and side 0 would mean the left cabinet; -1 marks that there
    // is no session.
    TransportInit() {
        g_tp.side = -1;
        g_tp.partner_state = -1;
    }
} g_transport_init;
}  // namespace
