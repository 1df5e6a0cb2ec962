// The cabinet link: one link controller chip on the board's link RAM, and the transport
// that moves its packets around the ring of cabinets once a video frame.
#include "boards/enhanced/eb_link.h"

#include <cstdio>
#include <cstring>

#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "core/m68k_runtime.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/net_socket.h"

namespace {

// Cabinet c binds this base plus c, so a ring of eight on the default base uses ports 27800 to
// 27807 on the loopback address.
constexpr uint16_t kDefaultPort = 27800;
// Larger than the biggest valid datagram, 10 header bytes plus 1024 of payload, so that an
// oversized one can show up as such in eb_link_receive and be dropped there.
constexpr int kRecvBytes = 1040;
constexpr int kLinkSource = 2;
constexpr uint8_t kMagic[4] = {'K', 'V', 'L', 'K'};

// The state that all functions here share. Outgoing packets go from the chip into out_ring, are
// encoded into own_history and sent from there; incoming datagrams wait in received[sender] and
// reach the chip only when their frame is taken.
EbLinkTransport g;

// Clears everything, the hook, the histories and the chip included, but carries the socket across
// the memset: a handle of 0 would pass the "socket >= 0" tests as an open one.
void transport_defaults() {
    const int fd = g.socket;
    memset(&g, 0, sizeof g);
    g.own = 0;
    g.count = 1;
    g.ring_mask = 1;
    g.base_port = kDefaultPort;
    g.lockstep = 1;
    g.socket = fd;
}

// Runs during static initialisation. The socket must read as closed before transport_defaults,
// which keeps whatever handle it finds.
struct Init {
    Init() {
        g.socket = -1;
        transport_defaults();
    }
} g_init;

// Rounded up to whole bytes: 8 words need 1, 9 need 2, and 0 need none.
uint32_t map_bytes(int n) { return (uint32_t)(n + 7) / 8; }

// Nine-bit words as a bit map of their ninth bits and a byte each, eight at a time.
void pack_words(const uint16_t* w, int n, uint8_t* map, uint8_t* low) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        uint8_t m = 0;
        // A word 0x1A5 at k = 2 stores 0xA5 in low and sets bit 2 of the map byte; bits above the
        // ninth are lost.
        for (int k = 0; k < 8; k++) {
            m |= (uint8_t)(((w[j + k] >> 8) & 1) << k);
            low[j + k] = (uint8_t)w[j + k];
        }
        map[j / 8] = m;
    }
    // The last one to seven words get a map byte of their own, whose unused high bits stay 0.
    if (j < n) {
        uint8_t m = 0;
        for (int k = 0; j + k < n; k++) {
            m |= (uint8_t)(((w[j + k] >> 8) & 1) << k);
            low[j + k] = (uint8_t)w[j + k];
        }
        map[j / 8] = m;
    }
}

void unpack_words(const uint8_t* map, const uint8_t* low, int n, uint16_t* w) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const unsigned m = map[j / 8];
        for (int k = 0; k < 8; k++) w[j + k] = (uint16_t)(low[j + k] | ((m >> k) & 1) << 8);
    }
    for (; j < n; j++) w[j] = (uint16_t)(low[j] | ((map[j / 8] >> (j % 8)) & 1) << 8);
}

// Low byte first whatever the host's byte order, as get32 expects: 0x12345678 is stored as 78 56
// 34 12.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool to_cabinet(int c, NetAddress* a) {
    return net_address_ipv4("127.0.0.1", (uint16_t)(g.base_port + c), a);
}

void send_datagram(int c, const uint8_t* data, size_t len) {
    NetAddress a;
    if (g.socket >= 0 && to_cabinet(c, &a)) net_udp_send(g.socket, &a, data, len);
}

// Header layout: the four magic bytes, kind 1, the sender's id, then the frame number in four
// bytes. The number comes from the slot and not from the current frame, so a resend is still filed
// under its own frame.
void send_slot(int c, const EbLinkSlot* s) {
    static uint8_t dg[kEbLinkDatagramHeader + kEbLinkFrameBytes];
    memcpy(dg, kMagic, 4);
    dg[4] = 1;
    dg[5] = (uint8_t)g.own;
    put32(dg + 6, s->frame);
    memcpy(dg + kEbLinkDatagramHeader, s->data, (size_t)s->length);
    send_datagram(c, dg, kEbLinkDatagramHeader + (size_t)s->length);
}

// Kind 2 is a bare header asking cabinet c for a stored frame; eb_link_receive on the other side
// answers it from own_history.
void send_request(int c, uint32_t frame) {
    uint8_t dg[kEbLinkDatagramHeader];
    memcpy(dg, kMagic, 4);
    dg[4] = 2;
    dg[5] = (uint8_t)g.own;
    put32(dg + 6, frame);
    send_datagram(c, dg, sizeof dg);
    g.n.requests++;
}

// A datagram counts only from the sender's own port on this host, and only from a
// cabinet of the ring other than this one.
bool peer_ok(int sender, const NetAddress* from) {
    if (sender > 7 || sender == g.own || !(g.ring_mask & (1u << sender))) return false;
    NetAddress want;
    return to_cabinet(sender, &want) && net_address_equal(&want, from);
}

bool slot_decodes(int pred, EbLinkSlot* s) {
    bool ok = s->length > 2 && s->data[0] == 1 && s->data[1] == pred;
    if (ok) {
        eb_link_decode(pred, s->data, (size_t)s->length);
    } else {
        g.n.bad++;
    }
    return ok;
}

double now_s() { return (double)clock_now_ns() / 1e9; }

// Blocks until the predecessor's frame f is in its slot. Each pass drains the socket, which also
// answers resend requests from other cabinets, so a waiting cabinet can still supply those that
// wait for it.
void lockstep_wait(int pred, uint32_t f) {
    const double t0 = now_s();
    // Frames 0 to 899 allow a minute, which leaves room for cabinets started at different times;
    // later frames allow five seconds.
    const double timeout = f <= 899 ? 60.0 : 5.0;
    double last_request = t0;
    EbLinkSlot* s = &g.received[pred][f & 0x7F];
    for (;;) {
        eb_link_recv_all();
        // Frames 128 apart share a slot (5 and 133 both use slot 5), so the number has to match as
        // well as the valid flag.
        if (s->valid && s->frame == f) break;
        const double t = now_s();
        // UDP may lose the frame or the request itself, so the request is repeated after each 20
        // ms without the frame.
        if (t - last_request > 0.02) {
            send_request(pred, f);
            last_request = t;
        }
        if (t - t0 > timeout) {
            printf("[%s] link: cabinet %d sent nothing for frame %u in %.0f s -- dropped from the ring\n", g.log_tag,
                   pred, f, timeout);
            fflush(stdout);
            // With its bit gone, eb_link_predecessor picks the next cabinet back from the
            // following frame on, and the ring continues without the silent one.
            g.ring_mask &= ~(1u << pred);
            return;
        }
        if (g.socket >= 0) net_socket_wait_readable(g.socket, 2);
    }
    const double waited = now_s() - t0;
    if (waited > 0.001) {
        g.n.waits++;
        g.n.wait_s += waited;
    }
    slot_decodes(pred, s);
    s->valid = 0;
}

void statistics(uint32_t f) {
    if (!g.debug || f % 60 != 0) return;
    LinkxStats c;
    linkx_get_stats(&g.chip, &c);
    const double avg = g.n.frames_encoded ? (double)g.n.payload_bytes / g.n.frames_encoded : 0.0;
    printf("[%s] link f%u cab %d ring %X pred %d | chip tx %u rx %u irq %u drop %u/%u | payload out avg %.0f max %u "
           "B, in %u frames, bad %u | sent %u resent %u req %u waits %u (%.2f s)\n",
           g.log_tag, f, g.own, g.ring_mask, eb_link_predecessor(), c.transmitted, c.delivered, c.interrupts,
           c.tx_drops, c.rx_drops, avg, g.n.max_frame, g.n.packets_in, g.n.bad, g.n.sent, g.n.resent, g.n.requests,
           g.n.waits, g.n.wait_s);
    fflush(stdout);
    if (eb_desc && eb_desc->link_stats) eb_desc->link_stats(f);
}

bool irq_callback(void*) { return eb_link_irq(); }

void usage(const char* tag, const char* spec) { printf("[%s] --link %s: expected ID/N[:PORT][:free]\n", tag, spec); }

}  // namespace

EbLinkTransport* eb_link_state() { return &g; }

void eb_link_reset_for_tests() {
    net_socket_close(g.socket);
    g.socket = -1;
    transport_defaults();
}

bool eb_link_parse_spec(const char* spec, EbLinkSpec* out) {
    *out = EbLinkSpec{0, 1, 0, true, false};
    if (!spec) return false;
    int id = 0, n = 0, port = 0;
    // The number of fields read tells the form: "3" gives 1, "1/4" gives 2 and "1/4:28000" gives
    // 3. The word after the colon in "1/4:free" is no number, so that gives 2 as well.
    const int got = sscanf(spec, "%d/%d:%d", &id, &n, &port);
    if (got < 1 || id < 0 || id > 7) return false;
    out->own = id;
    out->lockstep = strstr(spec, ":free") == nullptr;
    // An ID alone leaves count at 1 and transport false: the chip runs, but no socket is opened.
    if (got == 1) return true;
    if (n < 1 || n > 8 || id >= n) return false;
    // base + own must stay a port.
    if (got == 3 && (port < 1 || port > 65528)) return false;
    out->count = n;
    out->port = got == 3 ? port : 0;
    out->transport = true;
    return true;
}

bool eb_link_setup(const char* spec, const char* tag) {
    if (!tag) tag = "EB";
    snprintf(g.log_tag, sizeof g.log_tag, "%s", tag);
    if (!eb_desc || !eb_desc->link_attach) {
        printf("[%s] %s has no cabinet link\n", tag, eb_desc && eb_desc->title ? eb_desc->title : "this game");
        return false;
    }
    char var[64];
    env_name(var, sizeof var, tag, "LINKDBG");
    g.debug = env_flag(var, ENV_STARTS_ONE);
    EbLinkSpec s;
    if (!eb_link_parse_spec(spec, &s)) {
        usage(tag, spec ? spec : "");
        return false;
    }
    g.own = s.own;
    g.count = s.count;
    g.lockstep = s.lockstep ? 1 : 0;
    if (s.port) g.base_port = (uint16_t)s.port;
    // Four cabinets give 0xF. Without N only the own bit is set, so there is no predecessor until
    // the mask is widened through eb_link_set_ring_mask.
    g.ring_mask = s.transport ? (1u << s.count) - 1 : 1u << s.own;
    linkx_reset(&g.chip, eb_board_mem()->link_ram, irq_callback, nullptr);
    eb_desc->link_attach(g.own);
    g.active = 1;
    if (s.count < 2) {
        printf("[%s] link: cabinet %d of %d%s%s\n", tag, g.own, 1, "", " (no built-in transport)");
        fflush(stdout);
        return true;
    }
    const int port = g.base_port + g.own;
    g.socket = net_udp_open_bound("127.0.0.1", (uint16_t)port, false);
    if (g.socket < 0) {
        printf("[%s] link: cannot bind 127.0.0.1:%d\n", g.log_tag, port);
        g.active = 0;
        return false;
    }
    printf("[%s] link: cabinet %d of %d%s%s\n", tag, g.own, g.count, g.lockstep ? ", local lockstep" : ", local free-running",
           "");
    fflush(stdout);
    return true;
}

bool eb_link_active() { return g.active != 0; }
uint16_t eb_link_reg_read(int reg) { return linkx_read(&g.chip, reg & 7); }
void eb_link_reg_write(int reg, uint16_t value) { linkx_write(&g.chip, reg & 7, value); }
void eb_link_irq_ack() { linkx_irq_ack(&g.chip); }

// Reached from the chip through irq_callback. False reports that the board has the link source
// disabled, and then nothing is raised.
bool eb_link_irq() {
    if (!(eb_irqc_enable_mask() & (1u << kLinkSource))) return false;
    eb_irqc_raise(kLinkSource);
    return true;
}

// Steps the chip up to four times. A step that leaves no link interrupt pending ends the slice;
// otherwise the 68K gets the chance to take it at once, and the chip steps again within the same
// slice.
void eb_link_slice() {
    for (int round = 0; round < 4; round++) {
        const bool board_pending = eb_irqc_pending_mask() & (1u << kLinkSource);
        if (linkx_irq_pending(&g.chip) && !board_pending) linkx_irq_clear(&g.chip);
        linkx_step(&g.chip);
        eb_link_drain_tx();
        if (!(eb_irqc_pending_mask() & (1u << kLinkSource))) return;
        if (m68k_cur) m68k_service_irqs(eb_irqc_level);
        // Still pending means that the 68K did not take the interrupt, so another round has to
        // wait for a later slice.
        if (eb_irqc_pending_mask() & (1u << kLinkSource)) return;
    }
}

void eb_link_drain_tx() {
    LinkxPacket p;
    while (linkx_tx_pop(&g.chip, &p)) {
        g.out_ring[g.out_write] = p;
        g.out_write = (g.out_write + 1) % 64;
        // Equal indexes mean an empty ring, so a full one gives up its oldest packet; at most 63
        // are held.
        if (g.out_write == g.out_read) g.out_read = (g.out_read + 1) % 64;
    }
}

// Writes a 1, the own id and the packet count, then for each packet its word count, bit map and
// low bytes. What does not fit stays in out_ring for the next frame: a 255-word packet takes 1 +
// 32 + 255 = 288 bytes, so 1024 bytes hold three of them (867 with the header).
size_t eb_link_encode(uint8_t* buf, size_t cap) {
    size_t p = 3;
    int count = 0;
    while (g.out_read != g.out_write && count < 255) {
        const LinkxPacket* k = &g.out_ring[g.out_read];
        const int n = k->w[0] > 255 ? 255 : k->w[0];
        const uint32_t m = map_bytes(n);
        if (p + 1 + m + n > cap) break;
        if (k->w[0] > 255) g.n.cut++;
        buf[p] = (uint8_t)n;
        pack_words(k->w + 1, n, buf + p + 1, buf + p + 1 + m);
        p += 1 + m + n;
        g.out_read = (g.out_read + 1) % 64;
        count++;
    }
    if (cap >= 3) {
        buf[0] = 1;
        buf[1] = (uint8_t)g.own;
        buf[2] = (uint8_t)count;
    }
    g.n.payload_bytes += p;
    g.n.frames_encoded++;
    if (p > g.n.max_frame) g.n.max_frame = (uint32_t)p;
    return p;
}

// Checks the bounds before reading each packet, but packets ahead of a bad one are already in the
// chip when it returns false. Data from a cabinet other than the predecessor is walked the same
// way and not pushed.
bool eb_link_decode(int sender, const uint8_t* buf, size_t len) {
    const int pred = eb_link_predecessor();
    if (len < 3) {
        g.n.bad++;
        return false;
    }
    size_t p = 3;
    for (int i = 0; i < buf[2]; i++) {
        if (p >= len) {
            g.n.bad++;
            return false;
        }
        const int n = buf[p];
        const uint32_t m = map_bytes(n);
        if (p + 1 + m + n > len) {
            g.n.bad++;
            return false;
        }
        if (sender == pred) {
            static LinkxPacket k;
            k.w[0] = (uint16_t)n;
            unpack_words(buf + p + 1, buf + p + 1 + m, n, k.w + 1);
            linkx_rx_push(&g.chip, &k);
            g.n.packets_in++;
        }
        p += 1 + m + n;
    }
    return true;
}

void eb_link_receive(const uint8_t* buf, int r, const NetAddress* from) {
    // A short or foreign datagram is skipped.
    if (r < kEbLinkDatagramHeader || memcmp(buf, kMagic, 4) != 0) return;
    const int sender = buf[5];
    const uint32_t frame = get32(buf + 6);
    if (!peer_ok(sender, from)) {
        g.n.bad++;
        return;
    }
    if (buf[4] == 1) {
        const int len = r - kEbLinkDatagramHeader;
        if (len > kEbLinkFrameBytes) return;
        // A repeated or late frame just overwrites its slot; the frame number decides later
        // whether it is used.
        EbLinkSlot* s = &g.received[sender][frame & 0x7F];
        memcpy(s->data, buf + kEbLinkDatagramHeader, (size_t)len);
        s->length = len;
        s->frame = frame;
        s->valid = 1;
    } else if (buf[4] == 2) {
        const EbLinkSlot* s = &g.own_history[frame & 0x7F];
        // A request for a frame that has left the 128-slot history finds another number here and
        // gets no answer.
        if (s->valid && s->frame == frame) {
            send_slot(sender, s);
            g.n.resent++;
        }
    }
}

void eb_link_recv_all() {
    if (g.socket < 0) return;
    static uint8_t buf[kRecvBytes];
    for (;;) {
        NetAddress from;
        const int r = net_udp_recv(g.socket, buf, sizeof buf, &from);
        if (r == NET_RECV_NONE || r == NET_RECV_ERROR) return;
        if (r >= 0) eb_link_receive(buf, r, &from);  // a lost one is skipped; the drain goes on
    }
}

uint32_t eb_link_take_free(int pred) {
    eb_link_recv_all();
    EbLinkSlot* slots = g.received[pred];
    const uint32_t last = g.last_taken[pred];
    int newest = -1;
    // Only frames above the last one taken qualify, so a resend is not decoded twice. As
    // last_taken starts at 0, frame 0 is passed over, which keeps 0 free to mean "none".
    for (int i = 0; i < kEbLinkHistory; i++) {
        if (slots[i].valid && slots[i].frame > last && (newest < 0 || slots[i].frame > slots[newest].frame)) newest = i;
    }
    if (newest < 0) return 0;
    const uint32_t next = last + 1;
    EbLinkSlot* n = &slots[next & 0x7F];
    // With 10 taken last and 11 stored, a newest frame of 15 is 4 ahead and 11 is taken; if the
    // newest is 16, or 11 was lost, the newest is taken and the frames between are skipped.
    EbLinkSlot* take = (n->valid && n->frame == next && slots[newest].frame - next <= 4) ? n : &slots[newest];
    const uint32_t taken = take->frame;
    slot_decodes(pred, take);
    for (int i = 0; i < kEbLinkHistory; i++) {
        if (slots[i].valid && slots[i].frame <= taken) slots[i].valid = 0;
    }
    g.last_taken[pred] = taken;
    return taken;
}

void eb_link_frame(uint32_t f) {
    eb_link_drain_tx();
    if (g.hook) {
        g.hook(f);
    } else if (g.socket >= 0) {
        eb_link_drain_tx();
        // Stored before it is sent, so that a resend request arriving during the wait below can be
        // answered.
        EbLinkSlot* own = &g.own_history[f & 0x7F];
        own->length = (int32_t)eb_link_encode(own->data, kEbLinkFrameBytes);
        own->frame = f;
        own->valid = 1;
        // The whole ring gets the frame, not just the successor, so when a cabinet drops out the
        // new predecessor's frames are already arriving.
        for (int c = 0; c < 8; c++) {
            if (c != g.own && (g.ring_mask & (1u << c))) send_slot(c, own);
        }
        g.n.sent++;
        const int pred = eb_link_predecessor();
        if (pred >= 0) {
            // Waiting must come after the sending above: if each cabinet waited first, the whole
            // ring would stand still.
            if (g.lockstep) lockstep_wait(pred, f);
            else eb_link_take_free(pred);
        }
    }
    statistics(f);
}

void eb_link_set_transport(void (*hook)(uint32_t frame)) { g.hook = hook; }
int eb_link_cabinet_id() { return g.own; }

void eb_link_set_cabinet(int n) {
    if (n < 0 || n > 7) return;
    // The bit of the old id has to be cleared while g.own still holds it.
    g.ring_mask = (g.ring_mask & ~(1u << g.own)) | (1u << n);
    g.own = n;
    if (eb_desc && eb_desc->link_attach) eb_desc->link_attach(n);
}

uint32_t eb_link_ring_mask() { return g.ring_mask; }
// The own bit cannot be removed, and bits above the eight cabinets are dropped.
void eb_link_set_ring_mask(uint32_t mask) { g.ring_mask = (mask | (1u << g.own)) & 0xFF; }

// Searches downwards from the own id and wraps: cabinet 0 in ring 0xF tries 7, 6, 5 and 4, then
// finds 3.
int eb_link_predecessor() {
    for (int k = 1; k <= 7; k++) {
        const int c = (g.own - k + 8) & 7;
        if (g.ring_mask & (1u << c)) return c;
    }
    return -1;
}

size_t eb_link_build_frame(uint8_t* buf, size_t cap) {
    eb_link_drain_tx();
    return cap < 3 ? 0 : eb_link_encode(buf, cap);
}

// Takes a payload as eb_link_build_frame makes it, with no datagram header. It carries no frame
// number, so order and duplicates are the caller's concern.
bool eb_link_accept_frame(int sender, const uint8_t* buf, size_t len) {
    if (buf && len > 2 && buf[0] == 1 && buf[1] == sender) return eb_link_decode(sender, buf, len);
    g.n.bad++;
    return false;
}
