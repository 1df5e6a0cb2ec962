/*
 * Keeps the players of a session in step by comparing how many input frames were sent here with
 * how many arrived from the slowest peer. A GO message resets the frame counters, each session
 * tick then sends one input frame, and arriving frames advance the record of their slot. The
 * resulting lead decides whether the game may run, either tested once per frame or waited for in a
 * loop. Datagrams can also pass through a simulated lossy line, and hosting runs the server in
 * this process and joins it over loopback. All of it works on the shared client record
 * g_net_client.
 */
#include "net/net_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lan_discovery.h"
#include "net/lan_server.h"
#include "net/net_client_internal.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace {

NetClient& g = g_net_client;
void (*g_sleep)(uint32_t) = nullptr;

void sleep_ms(uint32_t ms) {
    if (g_sleep) g_sleep(ms);
    else clock_sleep_ns((uint64_t)ms * 1000000ull);
}

void send_input(const uint8_t* payload, size_t len) {
    net_send(g.protocol_version, MSG_INPUT, 0, g.token, payload, len);
}

// A peer that has sent nothing prints as -1, since its 0xFFFFFFFF marker is cast to int.
void stall_report(int lead) {
    printf("[NET] stall timeout (lead %d, sent %u, from peers:", lead, g.frames_sent);
    for (int i = 0; i < g.roster_count; i++) {
        int slot = g.roster[i].slot;
        if (slot == g.my_slot || slot > 15) continue;
        printf(" %d:%d", slot, (int)g.last_frame[slot]);
    }
    printf("): running on\n");
}

// "Nothing yet" is kept apart from frame 0xFFFFFFFF by the seen mask, so that frame is
// taken once and nothing after it can be mistaken for it.
bool no_frame_yet(int slot) {
    return g.last_frame[slot] == 0xFFFFFFFFu && !(g.seen_mask & (1u << slot));
}

// Marks the stall's start; true once it has lasted timeout_ms (reported once when
// debugging).
bool stall_expired(int lead, uint32_t now, uint32_t timeout_ms) {
    // Zero means "no stall", so a clock reading of 0 is stored as 1. The unsigned difference below
    // stays right when the clock wraps.
    if (g.stall_since == 0) g.stall_since = now ? now : 1;
    uint32_t held = now - g.stall_since;
    if (held < timeout_ms) return false;
    // The 20 ms window stops the report from repeating. stall_since stays set after the timeout,
    // so later calls return true at once until the lead is back within its limit.
    if (net_debug_enabled() && held < timeout_ms + 20) stall_report(lead);
    return true;
}

// A linear congruential generator; its low bits repeat quickly, hence the shift. The same SIM_SEED
// gives the same sequence of draws.
uint32_t draw() {
    g.sim_seed = g.sim_seed * 1103515245u + 12345u;
    return g.sim_seed >> 8;
}

void read_sim() {
    // Replaces the -1 "not read" mark first, so a missing switch or a failed allocation leaves the
    // simulation off and is not tried again.
    g.sim_loss = 0;
    g.sim_stall_ms = 0;
    g.sim_burst = 1;
    g.sim_delay_ms = g.sim_jitter_ms = 0;
    char name[96];
    const char* v = env_text(env_name(name, sizeof name, net_env_prefix(), "SIM"));
    if (!v || !v[0]) return;
    int loss = 0, stall = 0, burst = 1, delay = 0, jitter = 0;
    // Values left out keep their defaults: "5,200" means 5% loss, 200 ms stalls, burst 1 and no
    // delay.
    if (sscanf(v, "%d,%d,%d,%d,%d", &loss, &stall, &burst, &delay, &jitter) < 1) loss = 0;
    if (burst < 1) burst = 1;
    const bool timed = g.config.sim_delay != 0;
    const char* seed = env_text(env_name(name, sizeof name, net_env_prefix(), "SIM_SEED"));
    if (seed && seed[0]) g.sim_seed = (uint32_t)strtoul(seed, nullptr, 0);
    if (!g.sim_queue) g.sim_queue = (NetSimPacket*)calloc(kNetSimQueue, sizeof(NetSimPacket));
    // Must come before the settings below: any non-zero one makes net_sim_filter write into the
    // queue.
    if (!g.sim_queue) return;
    g.sim_loss = loss < 0 ? 0 : loss > 100 ? 100 : loss;
    g.sim_stall_ms = stall < 0 ? 0 : stall;
    g.sim_burst = burst;
    g.sim_delay_ms = timed && delay > 0 ? delay : 0;
    g.sim_jitter_ms = timed && jitter > 0 ? jitter : 0;
    g.sim_head = g.sim_count = 0;
    if (timed)
        printf("[NET] %s_SIM: loss %d%%, stalls of %d ms (~1 per 2 s), burst %d, delay %d+0..%d ms\n",
               net_env_prefix(), g.sim_loss, g.sim_stall_ms, g.sim_burst, g.sim_delay_ms, g.sim_jitter_ms);
    else
        printf("[NET] %s_SIM: loss %d%%, stalls of %d ms (~1 per 2 s), burst %d\n", net_env_prefix(), g.sim_loss,
               g.sim_stall_ms, g.sim_burst);
}

// The signed difference orders times across the 32-bit wrap: of 0xFFFFFFF0 and 5, the later is 5.
// Both must lie within 2^31 ms of each other.
uint32_t later(uint32_t a, uint32_t b) { return (int32_t)(b - a) > 0 ? b : a; }

}  // namespace

// ---- Messages ----

void net_session_handle_go(uint16_t value, const uint8_t* p, size_t len) {
    uint8_t ack[2];
    net_wire_u16(ack, value);
    // Acknowledged before the duplicate test, so a repeated GO is answered again but does not
    // restart the running session.
    net_send(g.protocol_version, MSG_GO_ACK, 0, g.token, ack, 2);
    uint32_t id = net_get32(p);
    if (g.state == NET_SESSION && id == g.session_id) return;
    NetRosterEntry e[NET_MAX_ROSTER];
    // Parsed into a local array so that a malformed roster leaves the current one untouched.
    // Offset 4 skips the session id.
    int n = net_parse_roster(p, len, 4, e);
    if (n < 0) return;
    memcpy(g.roster, e, sizeof(NetRosterEntry) * (size_t)n);
    g.roster_count = n;
    bool listed = false;
    for (int i = 0; i < n; i++) listed |= e[i].slot == g.my_slot;
    if (!listed) {
        net_fail("not in the GO roster");
        return;
    }
    g.session_id = id;
    g.frames_sent = 0;
    g.input_sent = false;
    g.ready_pending = false;
    g.start_pending = false;
    for (uint32_t& f : g.last_frame) f = 0xFFFFFFFFu;
    g.seen_mask = 0;
    g.stall_since = 0;
    if (g.state != NET_SESSION) net_client_set_state(NET_SESSION);
    // Called after the counters and the state are set, so the callback already sees the new
    // session.
    if (g.config.on_go) g.config.on_go(g.my_slot, n);
    printf("[NET] GO: session %08X, slot %d, %d players\n", g.session_id, g.my_slot, n);
}

void net_session_handle_input(const uint8_t* p, size_t len) {
    // The 9 bytes are session id (4), frame number (4) and slot (1). A frame from another session
    // is dropped here.
    if (len != (size_t)g.config.frame_size + 9u || net_get32(p) != g.session_id) return;
    int slot = p[8];
    if (slot > 15 || slot == g.my_slot) return;
    uint32_t frame = net_get32(p + 4);
    // Accepts only rising frame numbers, which discards resent and overtaken frames. After 5,
    // frame 7 is taken and a late 6 is refused.
    if (!no_frame_yet(slot) && frame <= g.last_frame[slot]) return;
    g.last_frame[slot] = frame;
    g.seen_mask |= 1u << slot;
    if (g.config.deliver_input) g.config.deliver_input(slot, p + 9, frame);
    g.frames_rx++;
}

void net_session_tick(uint32_t now) {
    if (!g.input_off) {
        uint8_t buf[NET_MAX_FRAME_SIZE];
        size_t fs = g.config.frame_size;
        // When poll_input returns false nothing is sent and the frame number stays, so numbers run
        // without gaps. The built message is kept in last_input for net_wait_for_peers to resend.
        if (fs >= 1 && fs <= NET_MAX_FRAME_SIZE && g.config.poll_input && g.config.poll_input(buf)) {
            size_t n = net_wire_input(g.last_input, g.session_id, g.frames_sent, (uint8_t)g.my_slot, buf, fs);
            g.last_input_len = n;
            send_input(g.last_input, n);
            g.frames_sent++;
            g.frames_tx++;
            g.input_sent = true;
        }
    }
    net_ping_due(now);
}

// ---- Lead and stalls ----

int net_frame_lead() {
    if (g.state != NET_SESSION || g.roster_count == 0) return 0;
    bool any = false;
    uint64_t least = 0;
    for (int i = 0; i < g.roster_count; i++) {
        int slot = g.roster[i].slot;
        if (slot > 15 || slot == g.my_slot) continue;
        // Counts the frames up to the peer's newest, 0 for a silent peer; 64 bits keep 0xFFFFFFFF
        // + 1 from wrapping. With 10 frames sent and a slowest peer at frame 6, the lead is 10 - 7
        // = 3. It is negative when all peers are ahead.
        uint64_t next = no_frame_yet(slot) ? 0 : (uint64_t)g.last_frame[slot] + 1;
        if (!any || next < least) least = next;
        any = true;
    }
    if (!any) return 0;
    int64_t lead = (int64_t)g.frames_sent - (int64_t)least;
    if (lead > 2147483647) lead = 2147483647;
    if (lead < -2147483647) lead = -2147483647;
    return (int)lead;
}

bool net_check_stall(int max_lead, uint32_t timeout_ms) {
    int lead = net_frame_lead();
    if (lead <= max_lead) {
        g.stall_since = 0;
        return true;
    }
    if (stall_expired(lead, clock_now_ms(), timeout_ms)) return true;
    g.stall_count++;
    return false;
}

uint32_t net_wait_for_peers(int max_lead, uint32_t timeout_ms) {
    uint32_t t0 = clock_now_ms();
    uint32_t last_resend = t0;
    for (;;) {
        int lead = net_frame_lead();
        uint32_t now = clock_now_ms();
        if (lead <= max_lead) {
            g.stall_since = 0;
            return now - t0;
        }
        if (stall_expired(lead, now, timeout_ms)) return now - t0;
        g.stall_count++;
        // Receives without producing input; a new frame here would raise the very lead being
        // waited on.
        net_poll_idle();
        now = clock_now_ms();
        // The newest input may have been lost, leaving the peers waiting as well, so it goes out
        // again every 20 ms. Receivers drop the duplicate by its frame number.
        if (now - last_resend >= 20 && g.state == NET_SESSION && g.input_sent) {
            send_input(g.last_input, g.last_input_len);
            last_resend = now;
        }
        sleep_ms(1);
    }
}

unsigned net_auto_lead() {
    if (g.ping_ms < 0) return 2;
    unsigned ping = (unsigned)g.ping_ms;
    // Ping in frames at 60 per second, rounded up, plus 2: 50 ms gives 3 + 2 = 5, 51 ms gives 4 +
    // 2 = 6.
    return (ping * 60u + 999u) / 1000u + 2u;
}

unsigned net_stall_count() { return g.stall_count; }

// ---- Service ----

void net_poll() {
    if (!g.configured) net_configure(nullptr);
    if (!g.switches_read) {
        g.switches_read = true;
        (void)net_debug_enabled();  // reads DEBUG and AUTOSTART
    }
    netd_tick();
    net_discover_poll();
    if (g.state != NET_OFFLINE) net_client_tick();
}

void net_poll_idle() {
    // Restoring the old value rather than false keeps input off when the caller had already
    // switched it off.
    bool was = g.input_off;
    g.input_off = true;
    net_poll();
    g.input_off = was;
}

// ---- Loss and stall simulation ----

void net_sim_clear() {
    g.sim_head = g.sim_count = 0;
    g.sim_drop_run = 0;
}

void net_sim_filter(const uint8_t* d, size_t len, uint32_t now) {
    if (g.sim_loss < 0) read_sim();
    if (g.sim_loss == 0 && g.sim_stall_ms == 0 && g.sim_delay_ms == 0 && g.sim_jitter_ms == 0) {
        net_receive_packet(d, len, now);
        return;
    }
    if (g.sim_loss > 0) {
        if (g.sim_drop_run > 0) {
            g.sim_drop_run--;
            return;
        }
        if (draw() % 100u < (uint32_t)g.sim_loss) {
            // This datagram counts as the first of the burst: with burst 3 the next two are
            // dropped without a draw.
            g.sim_drop_run = g.sim_burst - 1;
            return;
        }
    }
    if (g.sim_stall_ms > 0 && (int32_t)(now - g.sim_stall_until) >= 0 && now != g.sim_last_arrival) {
        uint32_t gap = now - g.sim_last_arrival;
        // The chance grows with the time since the last arrival, so stalls come about once per
        // 2000 ms whatever the packet rate: a 20 ms gap gives 20 in 2000. The cap stops a long
        // silence from forcing one.
        if (draw() % 2000u < (gap < 100 ? gap : 100u)) {
            uint32_t half = (uint32_t)g.sim_stall_ms / 2;
            // Lasts from half to the full setting, 100 to 200 ms for 200.
            g.sim_stall_until = now + half + draw() % (half + 1);
        }
    }
    g.sim_last_arrival = now;
    if (g.sim_count >= kNetSimQueue || len > NET_MAX_DATAGRAM) return;
    uint32_t due = later(now, g.sim_stall_until);
    uint32_t jitter = g.sim_jitter_ms > 0 ? draw() % ((uint32_t)g.sim_jitter_ms + 1) : 0;
    if (g.sim_delay_ms > 0 || g.sim_jitter_ms > 0) due = later(due, now + (uint32_t)g.sim_delay_ms + jitter);
    // Held datagrams leave in arrival order: a short jitter waits for a long one before it.
    if (g.sim_count > 0) due = later(due, g.sim_newest_due);
    NetSimPacket& q = g.sim_queue[(g.sim_head + g.sim_count) % kNetSimQueue];
    q.release = due;
    q.len = (uint16_t)len;
    memcpy(q.data, d, len);
    g.sim_count++;
    g.sim_newest_due = due;
}

void net_sim_release(uint32_t now) {
    while (g.sim_count > 0 && g.socket >= 0) {
        NetSimPacket& q = g.sim_queue[g.sim_head];
        if ((int32_t)(now - q.release) < 0) break;
        // The entry is removed before it is handled, so a handler that ends in net_sim_clear
        // leaves head and count consistent. The socket is tested again each round because handling
        // may close it.
        g.sim_head = (g.sim_head + 1) % kNetSimQueue;
        g.sim_count--;
        if (q.len >= 10) net_receive_packet(q.data, q.len, now);
    }
}

// ---- Hosting ----

bool net_host_start() {
    if (!g.configured) net_configure(nullptr);
    if (netd_is_running()) return true;
    // An existing connection is dropped first, as the client is about to join its own server.
    if (g.state != NET_OFFLINE) net_disconnect();
    if (!netd_start(NET_PORT, &g.config)) {
        char text[64];
        snprintf(text, sizeof text, "cannot host: port %d is busy", NET_PORT);
        net_set_failure_text(text);
        printf("[NETD] %s\n", text);
        return false;
    }
    netd_set_host_name(g.player_name);
    net_client_set_hosting(true);
    if (!net_resolve_server("127.0.0.1")) {
        net_host_stop();
        return false;
    }
    return net_connect();
}

void net_host_stop() {
    net_disconnect();
    netd_stop();
    net_client_set_hosting(false);
}

bool net_is_hosting() { return netd_is_running(); }

uint32_t net_session_id() { return g.session_id; }
uint32_t net_frames_sent() { return g.frames_sent; }
void net_session_set_sleep(void (*fn)(uint32_t)) { g_sleep = fn; }
