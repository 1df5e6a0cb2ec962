// One libFuzzer entry per network parser, chosen at build time (NET_FUZZ_TARGET). Each
// checks the invariants its callers rely on: results inside the input, counts inside
// their tables, texts printable and cut.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/net_wire.h"

namespace {

// Hands each input to the one function NET_FUZZ_TARGET names, which calls its parser and aborts if
// an accepted result breaks a bound; a refused input simply returns. Where a parser also takes a
// version or an offset, the first byte supplies it and the rest is the message. The datagram and
// discovery checks share the fixed configuration built here.
NetConfig cfg() {
    NetConfig c = net_default_config;
    c.game_tag[0] = 'z';
    c.game_tag[1] = 'v';
    c.legacy = 1;
    return c;
}

void check_text(const char* s, size_t max) {
    size_t n = strlen(s);
    if (n > max) abort();
    for (size_t i = 0; i < n; i++)
        if (!net_is_printable((uint8_t)s[i])) abort();
}

[[maybe_unused]] void fuzz_datagram(const uint8_t* d, size_t n) {
    NetConfig c = cfg();
    NetWireMsg m;
    if (!net_wire_parse_client(&c, d, n, &m)) return;
    // The payload must end exactly where the datagram does: with n = 20 and a payload at d + 8,
    // length must be 12.
    if (m.payload < d || m.payload + m.length != d + n) abort();
    NetJoinReply jr;
    if (m.type == MSG_JOIN_REPLY && net_wire_parse_join_reply(m.version, m.payload, m.length, &jr)) {
        NetRosterEntry e[NET_MAX_ROSTER];
        int k = net_parse_roster(m.payload, m.length, jr.roster_offset, e);
        if (k > NET_MAX_ROSTER) abort();
    }
}

[[maybe_unused]] void fuzz_roster(const uint8_t* d, size_t n) {
    if (n < 1) return;
    // Gives 0 to 11, so the offset can lie past the end of a short roster, which the parser has to
    // survive.
    size_t offset = d[0] % 12;
    NetRosterEntry e[NET_MAX_ROSTER];
    int k = net_parse_roster(d + 1, n - 1, offset, e);
    // A result of -1 is allowed and skips the loop below.
    if (k < -1 || k > NET_MAX_ROSTER) abort();
    for (int i = 0; i < k; i++) {
        if (e[i].slot > 15 || e[i].ready > 1) abort();
        check_text(e[i].name, NET_NAME_MAX);
    }
}

[[maybe_unused]] void fuzz_rooms(const uint8_t* d, size_t n) {
    if (n < 1) return;
    NetRoomEntry r[NET_MAX_ROOMS];
    int k = net_wire_parse_room_list((d[0] & 1) + 1, d + 1, n - 1, r);
    if (k < 0 || k > NET_MAX_ROOMS) abort();
    for (int i = 0; i < k; i++) check_text(r[i].name, 31);
}

[[maybe_unused]] void fuzz_discovery(const uint8_t* d, size_t n) {
    NetConfig c = cfg();
    NetDiscoverReply r;
    if (n > NET_DISCOVERY_BUFFER) return;
    if (net_wire_parse_discovery(&c, d, n, &r)) check_text(r.host_name, NET_NAME_MAX);
}

[[maybe_unused]] void fuzz_hello(const uint8_t* d, size_t n) {
    if (n < 1) return;
    NetHello h;
    if (net_wire_parse_hello((d[0] & 1) + 1, d + 1, n - 1, &h)) {
        check_text(h.name, NET_NAME_MAX);
        check_text(h.room_name, NET_ROOM_NAME_WIRE);
        // An accepted hello must carry a player name, while the room name may be empty.
        if (!h.name[0]) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NET_FUZZ_TARGET(data, size);
    return 0;
}
