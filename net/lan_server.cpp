/*
 * Hosts a lobby and relays race input between up to 16 members over one UDP socket. netd_tick
 * drives it: receive reads datagrams in batches, handle sorts each by sender address into member
 * or stranger, and checks then applies the timeouts and session limits and repeats unacknowledged
 * GO messages. A hello gets a stranger a slot, members report ready, and any of them can start the
 * race once all are ready. Input frames are then passed on until the session ends and the members
 * are back in the lobby. The state is static, so a process hosts one server at a time.
 */
#include "net/lan_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

#include "platform/clock.h"

namespace {

constexpr int kSlots = 16;
constexpr int kRecvPerTick = 64;       // handled per source and tick
constexpr int kDrainPerTick = 16384;   // reads per tick, so one flooding source cannot
                                       // fill the socket buffer and crowd out the others
constexpr uint32_t kMemberTimeoutMs = 5000;
constexpr uint32_t kGoResendMs = 500;
// 15 minutes for a whole race, and below it 90 seconds without an accepted input frame.
constexpr uint32_t kSessionLimitMs = 900000;
constexpr uint32_t kNoTrafficMs = 90000;
constexpr int kRunMax = 16;  // relays held per recipient before they go out

struct NetdSlot {
    int in_use;
    int ready;
    int go_acked;
    int legacy_peer;
    NetAddress address;
    char name[NET_NAME_MAX + 1];
    uint32_t last_heard;
    uint32_t go_sent;
    // 0 means that no GO has been sent in this session; netd_send_go then assigns a number, which
    // the acknowledgement must repeat.
    uint16_t go_token;
    uint16_t token;  // the member's own header token, handed out in its join reply
    uint32_t chat_window_start;
    int chat_count;
};

struct NetdServer {
    int socket = -1;
    NetConfig config;
    int capacity;
    NetdSlot slots[kSlots];
    int running;
    uint32_t session_id;
    uint32_t id_state;
    uint32_t session_started, last_traffic;
    char host_name[NET_NAME_MAX + 1] = "HOST";
    uint16_t go_token_counter = 1;
    uint16_t port;
};

NetdServer s;
// When set, a race ends once fewer than two members are left; otherwise the last one may race on
// alone. Starting or stopping the server does not change it.
bool g_ends_when_alone;

// Relays wait per recipient until the datagrams read in one batch are handled, then leave
// together in one system call. Any other message sends them first, so every member gets
// its datagrams in the order the server made them. The address is kept with the queue: a
// slot may be freed and taken again before the queue goes out.
struct RelayQueue {
    NetAddress to;
    size_t seg_len;
    int count;
    uint8_t data[kRunMax * NET_MAX_DATAGRAM];
};
RelayQueue relay_q[kSlots];
bool relay_pending;

uint8_t rx_data[NET_BATCH_MAX][NET_MAX_DATAGRAM];
NetRecvSlot rx_slots[NET_BATCH_MAX];

void flush_relays() {
    if (!relay_pending) return;
    relay_pending = false;
    NetSendRun runs[kSlots];
    int n = 0;
    for (RelayQueue& q : relay_q) {
        if (!q.count) continue;
        // The run points into the queue itself. Setting the count to 0 does not touch the bytes,
        // so they stay valid for the send below; nothing may be queued in between.
        runs[n++] = NetSendRun{&q.to, q.data, q.seg_len, q.count};
        q.count = 0;
    }
    if (s.socket >= 0) net_udp_send_runs(s.socket, runs, n);
}

// Room for one more relay of len bytes to the member in slot i.
uint8_t* relay_slot(int i, size_t len) {
    RelayQueue& q = relay_q[i];
    // The datagrams of a run share one length, so a different length, or a 17th datagram, sends
    // the queues first. That empties the queues of all recipients, not only this one.
    if (q.count && (q.seg_len != len || q.count == kRunMax)) flush_relays();
    if (!q.count) {
        q.to = s.slots[i].address;
        q.seg_len = len;
    }
    relay_pending = true;
    // The datagram already counts as queued, so the caller must fill all len bytes before anything
    // can flush. With len 100 and two waiting, the new one starts at byte 200.
    return q.data + (size_t)q.count++ * len;
}


// Seeds and tokens come from the system's random source; the clock is only a fallback
// should that source fail.
uint32_t os_random32() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != (ssize_t)sizeof v)
        v = (uint32_t)clock_now_ns() * 0x9E3779B1u ^ (uint32_t)(clock_now_ns() >> 32);
    return v;
}

uint16_t new_token() {
    for (;;) {
        uint16_t t = (uint16_t)os_random32();
        // 0 is left to version-1 members, which get no token.
        if (t) return t;
    }
}

void send_to(const NetAddress* to, bool v1, uint8_t type, uint16_t value, uint16_t token,
             const uint8_t* payload, size_t len) {
    if (s.socket < 0 || len > NET_MAX_PAYLOAD) return;
    flush_relays();
    uint8_t d[NET_MAX_DATAGRAM];
    size_t n = net_wire_datagram(d, &s.config, v1 ? 1 : 2, type, value, token, payload, len);
    if (n) net_udp_send(s.socket, to, d, n);
}

void send_member(int slot, uint8_t type, uint16_t value, const uint8_t* payload, size_t len) {
    const NetdSlot& m = s.slots[slot];
    send_to(&m.address, m.legacy_peer, type, value, m.token, payload, len);
}

int roster(NetRosterEntry* e) {
    int n = 0;
    for (int i = 0; i < kSlots; i++) {
        if (!s.slots[i].in_use) continue;
        // The list is packed, so each entry names its slot: with slots 0 and 3 taken, the two
        // entries carry 0 and 3. The caller's array needs room for kSlots entries.
        e[n].slot = (uint8_t)i;
        e[n].ready = (uint8_t)(s.slots[i].ready != 0);
        memcpy(e[n].name, s.slots[i].name, sizeof e[n].name);
        n++;
    }
    return n;
}

int members() {
    int n = 0;
    for (const NetdSlot& m : s.slots) n += m.in_use != 0;
    return n;
}

int find_member(const NetAddress* from) {
    for (int i = 0; i < kSlots; i++)
        if (s.slots[i].in_use && net_address_equal(&s.slots[i].address, from)) return i;
    return -1;
}

void name_from(char* out, const uint8_t* p, size_t len) {
    size_t n = p[0];
    // The first byte gives the name length, but the payload limits it: a length of 20 in a 6-byte
    // payload becomes 5. len must be at least 1, or len - 1 would wrap; both callers check that.
    if (n > len - 1) n = len - 1;
    if (n > NET_NAME_MAX) n = NET_NAME_MAX;
    net_printable(p + 1, (long)n, out, NET_NAME_MAX);
}

void send_discovery_reply(const NetAddress* to, bool v1) {
    uint8_t p[64];
    int n = members();
    size_t len;
    if (v1)
        len = net_wire_discover_reply_v1(p, (uint8_t)s.running, (uint8_t)n, s.host_name);
    else
        len = net_wire_discover_reply_v2(p, s.host_name, (uint16_t)n, 1,
                                         (uint16_t)(!s.running && n < s.capacity));
    send_to(to, v1, MSG_DISCOVER_REPLY, 0, 1, p, len);
}

// Printable bytes, at most 96, no cut UTF-8 sequence at the end, no blanks around.
size_t clean_chat(const uint8_t* p, size_t len, char* out) {
    size_t n = net_chat_trim_end(out, net_printable(p, (long)len, out, NET_CHAT_MAX));
    size_t b = 0;
    while (b < n && out[b] == ' ') b++;
    if (b) memmove(out, out + b, n - b);
    n -= b;
    out[n] = 0;
    return n;
}

bool chat_allowed(NetdSlot& m, uint32_t now) {
    // A window opens with the first message at least 2 seconds after the last one opened, and lets
    // five through. Refused messages count too but do not lengthen it: of six messages in the
    // first second the sixth is dropped, and one sent at 2 seconds passes.
    if (now - m.chat_window_start >= 2000) {
        m.chat_window_start = now;
        m.chat_count = 1;
        return true;
    }
    m.chat_count++;
    return m.chat_count <= 5;
}

void start_session(uint32_t now) {
    s.running = 1;
    s.last_traffic = now;
    s.session_started = now;
    uint32_t x = s.id_state;
    // Xorshift steps: a nonzero state never becomes 0, while a state of 0 would stay 0 and loop
    // for ever. netd_start therefore never seeds it with 0, and a session id of 0 remains free to
    // mean no session.
    do {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    } while (x == 0);
    s.id_state = x;
    s.session_id = x;
    printf("[NETD] race start: session %08X, %d player(s)\n", s.session_id, members());
    for (int i = 0; i < kSlots; i++) {
        if (!s.slots[i].in_use) continue;
        // Makes netd_send_go assign a new number, so a late acknowledgement from the previous race
        // does not count for this one.
        s.slots[i].go_token = 0;
        s.slots[i].go_acked = 0;
        netd_send_go(i);
    }
    netd_broadcast_roster();
}

void end_session(const char* reason) {
    printf("[NETD] session over (%s); back to lobby\n", reason);
    s.running = 0;
    s.session_id = 0;
    for (NetdSlot& m : s.slots) {
        m.ready = 0;
        m.go_acked = 0;
        m.go_token = 0;
    }
    // The end has no message of its own: members learn of it from this roster, which carries
    // running 0 and session 0.
    netd_broadcast_roster();
}

// Relays an input frame: the same bytes to members of the sender's header version with
// each one's own token stamped in; anew for the others.
void relay_input(int from, const uint8_t* d, size_t len, const NetWireMsg& m) {
    for (int i = 0; i < kSlots; i++) {
        const NetdSlot& r = s.slots[i];
        if (i == from || !r.in_use) continue;
        if ((r.legacy_peer != 0) == (m.version == 1)) {
            uint8_t* out = relay_slot(i, len);
            memcpy(out, d, len);
            // The copied datagram still has the sender's token at offset 14 of the version-2
            // header; the recipient gets its own there.
            if (m.version == 2) net_put16(out + 14, r.token);
        } else {
            uint8_t other[NET_MAX_DATAGRAM];
            size_t n = net_wire_datagram(other, &s.config, r.legacy_peer ? 1 : 2, MSG_INPUT, 0,
                                         r.token, m.payload, m.length);
            if (n) memcpy(relay_slot(i, n), other, n);
        }
    }
}

void member_message(int slot, const uint8_t* d, size_t len, const NetWireMsg& m, uint32_t now) {
    NetdSlot& me = s.slots[slot];
    // The header version is fixed when the member joins. Datagrams of the other version are
    // dropped before last_heard is set, so they do not keep the slot alive.
    if ((m.version == 1) != (me.legacy_peer != 0)) return;
    // A member's own token proves it is the member; hello and discovery carry none.
    if (m.version == 2 && m.type != MSG_HELLO && m.type != MSG_DISCOVER && m.token != me.token)
        return;
    me.last_heard = now;
    const uint8_t* p = m.payload;
    switch (m.type) {
    case MSG_HELLO:
        // A hello from a member is answered with the same slot and token and changes no
        // membership, so a client whose join reply got lost can simply repeat it.
        netd_send_join_reply(&me.address, me.legacy_peer, slot, JOIN_OK, m.value);
        break;
    case MSG_READY:
        if (m.length >= 1 && !s.running) {
            me.ready = p[0] != 0;
            netd_broadcast_roster();
        }
        break;
    case MSG_START: {
        if (s.running || members() < 2) break;
        for (const NetdSlot& o : s.slots)
            if (o.in_use && !o.ready) return;
        start_session(now);
        break;
    }
    case MSG_LEAVE:
        me.in_use = 0;
        netd_broadcast_roster();
        break;
    case MSG_INPUT:
        // With a frame size of 16 the payload must be exactly 25 bytes. It must also name the
        // running session and the sender's own slot, so late frames from an earlier race are
        // dropped. Only frames that pass refresh last_traffic; pings do not keep a race going.
        if (!s.running || m.length != (size_t)s.config.frame_size + 9u) break;
        if (net_get32(p) != s.session_id || p[8] != slot) break;
        s.last_traffic = now;
        relay_input(slot, d, len, m);
        break;
    case MSG_PING:
        if (m.length >= 4) send_member(slot, MSG_PING_REPLY, 0, p, 4);
        break;
    case MSG_GO_ACK:
        if (m.length >= 2 && me.go_token && net_get16(p) == me.go_token) me.go_acked = 1;
        break;
    case MSG_DISCOVER:
        send_discovery_reply(&me.address, me.legacy_peer);
        break;
    case MSG_CHAT: {
        if (m.length < 1) break;
        char text[NET_CHAT_MAX + 1];
        size_t n = clean_chat(p, m.length, text);
        // The empty check comes first, so a message of blanks does not use up one of the five
        // allowed.
        if (!n || !chat_allowed(me, now)) break;
        uint8_t out[NET_CHAT_MAX + 1];
        size_t ol = net_wire_chat_relay(out, (uint8_t)slot, text, n);
        for (int i = 0; i < kSlots; i++)
            if (s.slots[i].in_use) send_member(i, MSG_CHAT, 0, out, ol);
        break;
    }
    case MSG_RENAME:
        if (m.length < 1) break;
        name_from(me.name, p, m.length);
        netd_broadcast_roster();
        break;
    default:
        break;
    }
}

void stranger_message(const NetAddress* from, const NetWireMsg& m, uint32_t now) {
    bool v1 = m.version == 1;
    const uint8_t* p = m.payload;
    switch (m.type) {
    case MSG_HELLO: {
        if (m.length < 1) return;
        if (!v1) {
            // A version-2 hello has a length byte, n name bytes, and the frame size in the two
            // bytes at offset n + 3. A 4-letter name therefore needs 9 bytes, with the frame size
            // at offsets 7 and 8.
            size_t n = p[0];
            if (n > m.length - 1) n = m.length - 1;
            if (m.length < n + 5) {
                netd_send_join_reply(from, false, -1, JOIN_REFUSED, m.value);
                return;
            }
            if (net_get16(p + n + 3) != s.config.frame_size) {
                netd_send_join_reply(from, false, -1, JOIN_VERSION, m.value);
                return;
            }
        }
        if (s.running) {
            netd_send_join_reply(from, v1, -1, JOIN_RUNNING, m.value);
            return;
        }
        int slot = -1;
        for (int i = 0; i < s.capacity && slot < 0; i++)
            if (!s.slots[i].in_use) slot = i;
        if (slot < 0) {
            netd_send_join_reply(from, v1, -1, JOIN_ROOM_FULL, m.value);
            return;
        }
        NetdSlot& me = s.slots[slot];
        // Clears what an earlier member left in the slot, such as the ready flag and the GO state.
        memset(&me, 0, sizeof me);
        me.address = *from;
        me.in_use = 1;
        me.legacy_peer = v1;
        me.last_heard = now;
        me.token = v1 ? 0 : new_token();
        name_from(me.name, p, m.length);
        // Sent before the roster, which goes to the newcomer as well, so that its slot and token
        // are on their way first.
        netd_send_join_reply(from, v1, slot, JOIN_OK, m.value);
        netd_broadcast_roster();
        return;
    }
    case MSG_PING:
        // A member dropped by the timeout is a stranger from then on, and this answer to its next
        // ping tells it so.
        if (m.length >= 4) netd_send_join_reply(from, v1, -1, JOIN_NOT_MEMBER, 0);
        return;
    case MSG_DISCOVER:
        send_discovery_reply(from, v1);
        return;
    default:
        return;
    }
}

void handle(const uint8_t* d, int r, const NetAddress& from, int* handled, uint32_t now) {
    int slot = find_member(&from);
    // Counted before parsing, so malformed datagrams use up the allowance as well. Strangers share
    // the one counter at index kSlots. From the 65th datagram in a tick a source is ignored,
    // though its datagrams are still taken off the socket.
    if (++handled[slot < 0 ? kSlots : slot] > kRecvPerTick) return;
    NetWireMsg m;
    if (!net_wire_parse_server(&s.config, d, (size_t)r, &m)) return;
    if (m.version == 2 && m.game_version != s.config.version) {
        // Another game version: discovery as usual, a hello refused, the rest dropped.
        if (m.type == MSG_HELLO) netd_send_join_reply(&from, false, -1, JOIN_VERSION, m.value);
        else if (m.type == MSG_DISCOVER) send_discovery_reply(&from, false);
        return;
    }
    if (slot >= 0) member_message(slot, d, (size_t)r, m, now);
    else stranger_message(&from, m, now);
}

void receive(uint32_t now) {
    int handled[kSlots + 1] = {};  // per member, and all strangers together
    for (int reads = 0; reads < kDrainPerTick && s.socket >= 0;) {
        int want = kDrainPerTick - reads < NET_BATCH_MAX ? kDrainPerTick - reads : NET_BATCH_MAX;
        int n = net_udp_recv_many(s.socket, rx_slots, want);
        if (n < 0) break;
        reads += n;
        for (int k = 0; k < n; k++)
            if (rx_slots[k].result >= 0)
                handle(rx_data[k], rx_slots[k].result, rx_slots[k].from, handled, now);
        flush_relays();
        if (n < want) break;  // the socket ran dry
    }
}

void checks(uint32_t now) {
    for (int i = 0; i < kSlots; i++) {
        NetdSlot& m = s.slots[i];
        if (!m.in_use || now - m.last_heard <= kMemberTimeoutMs) continue;
        printf("[NETD] timeout slot %d '%s'\n", i, m.name);
        m.in_use = 0;
        netd_broadcast_roster();
    }
    if (!s.running) return;
    // The timeouts above come first, so members() no longer counts those just dropped. Each return
    // ends the session for one reason and skips the GO repeats below.
    if (members() == 0) return end_session("everyone left");
    if (g_ends_when_alone && members() < 2) return end_session("a player left");
    if (now - s.session_started > kSessionLimitMs) return end_session("time limit");
    if (now - s.last_traffic > kNoTrafficMs) return end_session("no traffic");
    for (int i = 0; i < kSlots; i++) {
        const NetdSlot& m = s.slots[i];
        if (m.in_use && !m.go_acked && now - m.go_sent >= kGoResendMs) netd_send_go(i);
    }
}

// The members hear that the session is over when its host goes away.
void exit_hook() {
    if (s.socket >= 0 && s.running) end_session("the host quit");
}

}  // namespace

bool netd_start(uint16_t port, const NetConfig* config) {
    // Already hosting counts as success; the port and config passed in are then ignored.
    if (s.socket >= 0) return true;
    if (!config || config->frame_size == 0 || config->frame_size > NET_MAX_FRAME_SIZE) return false;
    s.config = *config;
    int cap = config->capacity;
    // Clamped to 2 to 16: 1 becomes 2, 40 becomes 16. New members only get slots below this
    // number.
    s.capacity = cap < 2 ? 2 : cap > kSlots ? kSlots : cap;
    s.socket = net_udp_open_bound("0.0.0.0", port, false);
    if (s.socket < 0) return false;
    s.port = net_socket_port(s.socket);
    for (int i = 0; i < NET_BATCH_MAX; i++)
        rx_slots[i] = NetRecvSlot{rx_data[i], sizeof rx_data[i], 0, {}};
    for (RelayQueue& q : relay_q) q.count = 0;
    relay_pending = false;
    memset(s.slots, 0, sizeof s.slots);
    s.running = 0;
    s.session_id = 0;
    uint32_t seed = os_random32();
    s.id_state = seed ? seed : 0x9E3779B9u;
    // A handler given to atexit cannot be taken back, so hosting again must not register another.
    // exit_hook does nothing when no race is running.
    static bool exit_hook_registered = false;
    if (!exit_hook_registered) {
        exit_hook_registered = true;
        atexit(exit_hook);
    }
    printf("[NETD] hosting on UDP port %d (%.2s, %d players)\n", port, s.config.game_tag, s.capacity);
    return true;
}

void netd_stop() {
    if (s.socket < 0) return;
    // Done while the socket is still open, so that the final roster can go out to the members.
    if (s.running) end_session("hosting stopped");
    net_socket_close(s.socket);
    s.socket = -1;
    memset(s.slots, 0, sizeof s.slots);
    s.running = 0;
    s.session_id = 0;
    printf("[NETD] stopped\n");
}

bool netd_is_running() { return s.socket >= 0; }

void netd_set_ends_when_alone(bool on) { g_ends_when_alone = on; }

void netd_set_host_name(const char* name) {
    size_t n = name ? strnlen(name, NET_NAME_MAX) : 0;
    if (n == 0) {
        strcpy(s.host_name, "HOST");
        return;
    }
    memcpy(s.host_name, name, n);
    s.host_name[n] = 0;
}

void netd_tick() {
    if (s.socket < 0) return;
    uint32_t now = clock_now_ms();
    // Receiving comes before the checks, so that messages already waiting in the socket can
    // refresh last_heard before anyone is timed out.
    receive(now);
    if (s.socket >= 0) checks(now);
}

void netd_send_join_reply(const NetAddress* to, bool v1, int slot, int reason, uint16_t value) {
    NetRosterEntry e[kSlots] = {};
    // A negative slot means a refusal: the reply then carries no roster, slot 255 and token 1.
    int n = slot >= 0 ? roster(e) : 0;
    uint8_t p[NET_MAX_PAYLOAD];
    size_t len = net_wire_join_reply(p, v1 ? 1 : 2, slot >= 0 ? (uint8_t)slot : 255,
                                     (uint8_t)s.running, s.session_id, (uint8_t)reason,
                                     (uint8_t)s.capacity, s.config.frame_size, e, n);
    if (!len) return;
    uint16_t token = slot >= 0 ? s.slots[slot].token : 1;
    send_to(to, v1, MSG_JOIN_REPLY, value, token, p, len);
}

void netd_broadcast_roster() {
    NetRosterEntry e[kSlots];
    int n = roster(e);
    uint8_t p[NET_MAX_PAYLOAD];
    size_t len = net_wire_roster(p, (uint8_t)s.running, s.session_id, e, n);
    if (!len) return;
    for (int i = 0; i < kSlots; i++)
        if (s.slots[i].in_use) send_member(i, MSG_ROSTER, 0, p, len);
}

void netd_send_go(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    NetdSlot& m = s.slots[slot];
    if (m.go_token == 0) {
        // 0 is skipped because it means no number: after 65535 the counter wraps to 0, and the
        // next new GO takes 1. A repeated GO keeps its number, so an acknowledgement of any copy
        // counts.
        uint16_t t = s.go_token_counter ? s.go_token_counter : 1;
        m.go_token = t;
        s.go_token_counter = (uint16_t)(t + 1);
    }
    NetRosterEntry e[kSlots];
    int n = roster(e);
    uint8_t p[NET_MAX_PAYLOAD];
    size_t len = net_wire_go(p, s.session_id, e, n);
    if (len) send_member(slot, MSG_GO, m.go_token, p, len);
    m.go_sent = clock_now_ms();
}

uint16_t netd_port() { return s.port; }
// Takes nothing off the socket; netd_tick does the reading. False when the server is not running.
bool netd_wait(int timeout_ms) {
    return s.socket >= 0 && net_socket_wait_readable(s.socket, timeout_ms) > 0;
}
