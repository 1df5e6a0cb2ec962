/*
 * Searches the local network for servers over a UDP socket and keeps the answers in one static
 * structure. net_discover_start opens the socket, empties the list and sends the first probes.
 * net_discover_poll then has to be called repeatedly, because it receives the replies, repeats the
 * probes, ends the search and tries the automatic join. The list stays readable after the search
 * has ended, until the next successful start or a reset.
 */
#include "net/lan_discovery.h"

#include <cstdio>
#include <cstring>

#include "net/net_client.h"
#include "net/net_wire.h"
#include "platform/clock.h"

namespace {

constexpr int kRecvPerPoll = 16;
constexpr uint32_t kProbeEvery = 1000;
constexpr uint32_t kSearchTime = 4000;

struct LanDiscovery {
    int socket = -1;
    NetFoundServer found[NET_MAX_FOUND];
    int found_count = 0;
    uint32_t started = 0, last_probe = 0;
    bool autojoin = false;
};

LanDiscovery d;


void probe_both() {
    net_send_discovery_probe("255.255.255.255");
    net_send_discovery_probe("127.0.0.1");
}

void take_reply(const NetAddress& from, const NetDiscoverReply& r) {
    // One entry per address: a version-2 reply overwrites an existing entry, a version-1 reply can
    // only create one.
    int i = 0;
    while (i < d.found_count && !net_address_equal(&d.found[i].address, &from)) i++;
    if (i < d.found_count) {
        if (r.version == 1) return;  // the version-2 data wins
    } else {
        if (d.found_count >= NET_MAX_FOUND) return;
        i = d.found_count++;
    }
    NetFoundServer& e = d.found[i];
    e.address = from;
    net_address_text(&from, e.address_text, sizeof e.address_text);
    memcpy(e.host_name, r.host_name, sizeof e.host_name);
    e.running = r.running;
    e.players = r.players;
    e.rooms = r.rooms;
    if (net_debug_enabled())
        printf("[NET] found %s '%s' %d player(s)\n", e.address_text, e.host_name, e.players);
}

void try_autojoin() {
    if (!d.autojoin || d.found_count == 0 || net_state() != NET_OFFLINE || d.found[0].running) return;
    // Cleared before connecting, so one request leads to at most one attempt, even if that attempt
    // fails.
    d.autojoin = false;
    char text[72];
    memcpy(text, d.found[0].address_text, sizeof text);
    if (net_resolve_server(text)) net_connect();
}

}  // namespace

void net_send_discovery_probe(const char* ipv4) {
    NetAddress to;
    if (d.socket < 0 || !net_address_ipv4(ipv4, NET_PORT, &to)) return;
    const NetConfig* cfg = net_config();
    uint8_t dg[NET_HEADER_V2];
    // A refused probe (no broadcast route) is no reason to stop searching.
    size_t n = net_wire_datagram(dg, cfg, 2, MSG_DISCOVER, 0, 0, nullptr, 0);
    net_udp_send(d.socket, &to, dg, n);
    if (cfg->legacy) {
        n = net_wire_datagram(dg, cfg, 1, MSG_DISCOVER, 0, 0, nullptr, 0);
        net_udp_send(d.socket, &to, dg, n);
    }
}

void net_discover_start() {
    net_socket_close(d.socket);
    d.socket = net_udp_open(4, true);
    if (d.socket < 0) {
        net_set_failure_text("socket failed");
        return;
    }
    d.found_count = 0;
    d.started = clock_now_ms();
    probe_both();
    d.last_probe = d.started;
}

void net_discover_poll() {
    if (d.socket < 0) return;
    const NetConfig* cfg = net_config();
    uint8_t buf[NET_DISCOVERY_BUFFER];
    // At most 16 reads per call, so a burst of replies cannot hold up the frame.
    for (int i = 0; i < kRecvPerPoll; i++) {
        NetAddress from;
        int n = net_udp_recv(d.socket, buf, sizeof buf, &from);
        if (n == NET_RECV_NONE || n == NET_RECV_ERROR) break;
        if (n < 0) continue;
        NetDiscoverReply r;
        if (net_wire_parse_discovery(cfg, buf, (size_t)n, &r)) take_reply(from, r);
    }
    uint32_t now = clock_now_ms();
    // The unsigned differences stay right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x100 is 512. Polled every frame, this sends at about 1, 2 and 3 seconds, after the probes
    // from the start.
    if (now - d.last_probe >= kProbeEvery && now - d.started < kSearchTime) {
        probe_both();
        d.last_probe = now;
    }
    if (now - d.started >= kSearchTime) {
        net_socket_close(d.socket);
        d.socket = -1;
    }
    // Also runs in the call that closes the socket, which is the last chance in this search: later
    // calls return at the top.
    try_autojoin();
}

bool net_discover_active() { return d.socket >= 0; }
void net_discover_set_autojoin(int flag) { d.autojoin = flag != 0; }
int net_discover_count() { return d.found_count; }

bool net_discover_entry(int index, char* text, size_t text_size, char* addr, size_t addr_size) {
    if (index < 0 || index >= d.found_count) return false;
    const NetFoundServer& e = d.found[index];
    if (text && text_size)
        snprintf(text, text_size, "%s  %s  %d player(s)%s", e.host_name, e.address_text, e.players,
                 e.running ? "  [race running]" : "");
    if (addr && addr_size) snprintf(addr, addr_size, "%s", e.address_text);
    return true;
}

void net_discover_reset() {
    // The socket is closed first, because the assignment overwrites its number with -1.
    net_socket_close(d.socket);
    d = LanDiscovery{};
}
