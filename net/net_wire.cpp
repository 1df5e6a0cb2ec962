/*
 * Translates between the program's structures and the bytes of the network messages, in two header
 * versions. Builders write a payload into the caller's buffer and return its length, with 0 for
 * input they refuse; net_wire_datagram then puts the header in front. On receipt the magic, game
 * tag and length are checked first, and the payload parsers work on the part that remains. No
 * state is kept between calls. Builder and parser of a message share its byte layout, so both must
 * change together.
 */
#include "net/net_wire.h"

#include <cstring>

// Values are matched to NetConfig by position, so a field inserted or moved there shifts what
// follows.
const NetConfig net_default_config = {
    {'z', 'z', 0, 0}, 1, 2, 1, "ENG_NET", "game", 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
};

// Bytes from 0x80 up pass, which lets UTF-8 text through; control characters and DEL do not.
bool net_is_printable(uint8_t c) { return c >= 0x20 && c != 0x7F; }

// A negative n reads up to the terminator, otherwise n bytes are read and zeros among them are
// skipped. out needs max + 1 bytes. Unprintable bytes are left out, not replaced: "A", tab, "B"
// becomes "AB" and returns 2. A null source gives an empty text.
size_t net_printable(const void* src, long n, char* out, size_t max) {
    const uint8_t* s = (const uint8_t*)src;
    size_t k = 0;
    if (s) {
        for (long i = 0; (n < 0 ? s[i] != 0 : i < n) && k < max; i++)
            if (net_is_printable(s[i])) out[k++] = (char)s[i];
    }
    out[k] = 0;
    return k;
}

// Returns the length without a UTF-8 character cut off at the end and without trailing spaces; the
// text itself is not changed. For "ab" followed by E2 82, the lead byte E2 wants 3 bytes but only
// 2 are there, so 4 becomes 2.
size_t net_chat_trim_end(const char* t, size_t n) {
    long i = (long)n - 1;
    while (i >= 0 && (uint8_t)t[i] >= 0x80 && (uint8_t)t[i] <= 0xBF) i--;
    // i is -1 for an empty text or one made of continuation bytes alone; the length then stays as
    // it is.
    if (i >= 0) {
        uint8_t lead = (uint8_t)t[i];
        size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xC0 && n - (size_t)i < want) n = (size_t)i;
    }
    while (n > 0 && t[n - 1] == ' ') n--;
    return n;
}

size_t net_wire_name(const char* name, char out[NET_NAME_MAX + 1]) {
    size_t n = net_printable(name, -1, out, NET_NAME_MAX);
    // An empty name becomes "?", because net_wire_parse_hello refuses a name length of 0.
    if (n == 0) {
        out[0] = '?';
        out[1] = 0;
        n = 1;
    }
    return n;
}

size_t net_wire_put_header(uint8_t* out, const NetHeader* h) {
    // Version 1 has no room for tag, game version and token; those fields of h are ignored.
    if (h->version == 1) {
        memcpy(out, "ZVN1", 4);
        out[4] = h->type;
        out[5] = 0;
        net_put16(out + 6, h->value);
        net_put16(out + 8, h->length);
        return NET_HEADER_V1;
    }
    memcpy(out, "VLN2", 4);
    out[4] = h->type;
    out[5] = 0;
    net_put16(out + 6, h->value);
    net_put16(out + 8, h->length);
    out[10] = (uint8_t)h->tag[0];
    out[11] = (uint8_t)h->tag[1];
    net_put16(out + 12, h->game_version);
    net_put16(out + 14, h->token);
    return NET_HEADER_V2;
}

size_t net_wire_datagram(uint8_t* out, const NetConfig* cfg, int version, uint8_t type,
                         uint16_t value, uint16_t token, const uint8_t* payload, size_t len) {
    // Refuses instead of cutting, so the 16-bit length field always matches the payload. out must
    // have room for the header as well.
    if (len > NET_MAX_PAYLOAD || (len && !payload)) return 0;
    NetHeader h{};
    // Anything but 1 is sent as version 2.
    h.version = version == 1 ? 1 : 2;
    h.type = type;
    h.value = value;
    h.length = (uint16_t)len;
    h.tag[0] = cfg->game_tag[0];
    h.tag[1] = cfg->game_tag[1];
    h.game_version = cfg->version;
    h.token = token;
    size_t hl = net_wire_put_header(out, &h);
    if (len) memcpy(out + hl, payload, len);
    return hl + len;
}

// ---- Builders ----

size_t net_wire_hello_v1(uint8_t* out, const char* name, int room) {
    char n[NET_NAME_MAX + 1];
    size_t nl = net_wire_name(name, n);
    out[0] = (uint8_t)nl;
    memcpy(out + 1, n, nl);
    size_t len = nl + 1;
    // A room outside 1 to 254 is left out, and the shorter length tells the receiver that none was
    // asked for. "Bob" with room 3 gives 5 bytes, without a room 4.
    if (room >= 1 && room <= 254) out[len++] = (uint8_t)room;
    return len;
}

size_t net_wire_hello_v2(uint8_t* out, const char* name, int mode, uint8_t capacity,
                         uint16_t frame_size, const char* room_name) {
    // The message has a fixed size, so the unused tail is zeroed rather than sent with old buffer
    // contents. The fields after the name have no fixed offset; they move with its length.
    memset(out, 0, NET_HELLO_V2_SIZE);
    char n[NET_NAME_MAX + 1];
    size_t nl = net_wire_name(name, n);
    out[0] = (uint8_t)nl;
    memcpy(out + 1, n, nl);
    out[nl + 1] = (uint8_t)mode;
    out[nl + 2] = capacity;
    net_put16(out + nl + 3, frame_size);
    char r[NET_ROOM_NAME_WIRE + 1];
    // The room name is sent with mode 2 only; otherwise its length is 0 and r is never read.
    size_t rl = mode == 2 ? net_printable(room_name, -1, r, NET_ROOM_NAME_WIRE) : 0;
    out[nl + 5] = (uint8_t)rl;
    memcpy(out + nl + 6, r, rl);
    return NET_HELLO_V2_SIZE;
}

// Writes a count byte, then slot, ready flag, name length and name for each entry; one entry "Bob"
// takes 1 + 3 + 3 = 7 bytes. An empty roster still returns 1, so 0 clearly means failure. A roster
// that does not fit is refused whole.
size_t net_wire_roster_block(uint8_t* out, size_t cap, const NetRosterEntry* e, int count) {
    if (count < 0 || count > NET_MAX_ROSTER || cap < 1) return 0;
    size_t k = 0;
    out[k++] = (uint8_t)count;
    for (int i = 0; i < count; i++) {
        size_t nl = strnlen(e[i].name, NET_NAME_MAX);
        if (k + 3 + nl > cap) return 0;
        out[k++] = e[i].slot;
        out[k++] = e[i].ready;
        out[k++] = (uint8_t)nl;
        memcpy(out + k, e[i].name, nl);
        k += nl;
    }
    return k;
}

size_t net_wire_join_reply(uint8_t* out, int version, uint8_t slot, uint8_t running,
                           uint32_t session, uint8_t reason, uint8_t limit, uint16_t frame_size,
                           const NetRosterEntry* e, int count) {
    out[0] = slot;
    out[1] = running;
    net_put32(out + 2, session);
    size_t k = 6;
    if (version != 1) {
        out[6] = reason;
        out[7] = limit;
        net_put16(out + 8, frame_size);
        k = 10;
    }
    // With slot 255 the roster is sent empty, whatever count says. The block starts at byte 6 in
    // version 1 and at 10 otherwise, which the parser reports as roster_offset.
    size_t r = net_wire_roster_block(out + k, NET_MAX_PAYLOAD - k, e, slot == 255 ? 0 : count);
    return r ? k + r : 0;
}

size_t net_wire_roster(uint8_t* out, uint8_t running, uint32_t session, const NetRosterEntry* e,
                       int count) {
    out[0] = running;
    net_put32(out + 1, session);
    size_t r = net_wire_roster_block(out + 5, NET_MAX_PAYLOAD - 5, e, count);
    return r ? 5 + r : 0;
}

size_t net_wire_go(uint8_t* out, uint32_t session, const NetRosterEntry* e, int count) {
    net_put32(out, session);
    size_t r = net_wire_roster_block(out + 4, NET_MAX_PAYLOAD - 4, e, count);
    return r ? 4 + r : 0;
}

size_t net_wire_input(uint8_t* out, uint32_t session, uint32_t frame, uint8_t slot,
                      const uint8_t* data, size_t frame_size) {
    // The 9 bytes in front of the data are the ones net_session_handle_input adds to frame_size
    // when it checks the length.
    if (frame_size + 9 > NET_MAX_PAYLOAD) return 0;
    net_put32(out, session);
    net_put32(out + 4, frame);
    out[8] = slot;
    if (frame_size) memcpy(out + 9, data, frame_size);
    return frame_size + 9;
}

size_t net_wire_u32(uint8_t* out, uint32_t v) { net_put32(out, v); return 4; }
size_t net_wire_u16(uint8_t* out, uint16_t v) { net_put16(out, v); return 2; }
size_t net_wire_byte(uint8_t* out, uint8_t v) { out[0] = v; return 1; }

// The three counts follow the name directly, so their offsets depend on its length. The receiver
// derives its running flag from open and rooms.
size_t net_wire_discover_reply_v2(uint8_t* out, const char* host, uint16_t players,
                                  uint16_t rooms, uint16_t open) {
    char h[NET_NAME_MAX + 1];
    size_t n = net_printable(host, -1, h, NET_NAME_MAX);
    out[0] = (uint8_t)n;
    memcpy(out + 1, h, n);
    net_put16(out + 1 + n, players);
    net_put16(out + 3 + n, rooms);
    net_put16(out + 5 + n, open);
    return n + 7;
}

size_t net_wire_discover_reply_v1(uint8_t* out, uint8_t running, uint8_t players,
                                  const char* host) {
    char h[NET_NAME_MAX + 1];
    size_t n = net_printable(host, -1, h, NET_NAME_MAX);
    out[0] = running;
    out[1] = players;
    out[2] = (uint8_t)n;
    memcpy(out + 3, h, n);
    return n + 3;
}

// Text that is too long is refused, not shortened, so the caller has to cut it beforehand.
size_t net_wire_chat(uint8_t* out, const char* text, size_t len) {
    if (!text || len == 0 || len > (size_t)NET_CHAT_MAX) return 0;
    memcpy(out, text, len);
    return len;
}

size_t net_wire_chat_relay(uint8_t* out, uint8_t slot, const char* text, size_t len) {
    if (!text || len == 0 || len > (size_t)NET_CHAT_MAX) return 0;
    out[0] = slot;
    memcpy(out + 1, text, len);
    return len + 1;
}

size_t net_wire_room_list(uint8_t* out, int version, const NetRoomEntry* e, int count) {
    if (count < 0 || count > 255) return 0;
    size_t k = 1;
    out[0] = (uint8_t)count;
    for (int i = 0; i < count; i++) {
        size_t nl = strnlen(e[i].name, sizeof e[i].name - 1);
        // Fixed bytes per entry, name length included: version 1 has a one-byte id and neither
        // game version nor capacity. The parser uses the same 5 and 9.
        size_t need = (version == 1 ? 5 : 9) + nl;
        if (k + need > NET_MAX_PAYLOAD) return 0;
        if (version == 1) {
            out[k++] = (uint8_t)e[i].id;
        } else {
            net_put16(out + k, e[i].id);
            net_put16(out + k + 2, e[i].game_version);
            k += 4;
        }
        out[k++] = e[i].running;
        out[k++] = e[i].players;
        if (version != 1) out[k++] = e[i].capacity;
        out[k++] = e[i].mine;
        out[k++] = (uint8_t)nl;
        memcpy(out + k, e[i].name, nl);
        k += nl;
    }
    return k;
}

size_t net_wire_rename(uint8_t* out, const char* name) {
    char n[NET_NAME_MAX + 1];
    size_t nl = net_wire_name(name, n);
    out[0] = (uint8_t)nl;
    memcpy(out + 1, n, nl);
    return nl + 1;
}

// The text carries no length of its own and runs to the end of the payload. An empty name is
// allowed, an empty text returns 0.
size_t net_wire_chat_history(uint8_t* out, uint32_t age, const char* name, const char* text) {
    char n[NET_NAME_MAX + 1];
    size_t nl = net_printable(name, -1, n, NET_NAME_MAX);
    char t[NET_CHAT_MAX + 1];
    size_t tl = net_printable(text, -1, t, NET_CHAT_MAX);
    if (tl == 0) return 0;
    net_put32(out, age);
    out[4] = (uint8_t)nl;
    memcpy(out + 5, n, nl);
    memcpy(out + 5 + nl, t, tl);
    return 5 + nl + tl;
}

// ---- Checks ----

static bool parse_v2(const uint8_t* d, size_t len, NetWireMsg* m) {
    // The length field must match exactly, so truncated datagrams and ones with extra bytes are
    // both refused. The size test comes first to keep the subtraction from wrapping.
    if (len < NET_HEADER_V2 || net_get16(d + 8) != len - NET_HEADER_V2) return false;
    m->version = 2;
    m->type = d[4];
    m->value = net_get16(d + 6);
    m->game_version = net_get16(d + 12);
    m->token = net_get16(d + 14);
    // Points into the datagram instead of copying, so m is valid only as long as d is.
    m->payload = d + NET_HEADER_V2;
    m->length = len - NET_HEADER_V2;
    return true;
}

static bool parse_v1(const uint8_t* d, size_t len, NetWireMsg* m) {
    if (len < NET_HEADER_V1 || net_get16(d + 8) != len - NET_HEADER_V1) return false;
    m->version = 1;
    m->type = d[4];
    m->value = net_get16(d + 6);
    // The version 1 header has neither field; zero stands in for both.
    m->game_version = 0;
    m->token = 0;
    m->payload = d + NET_HEADER_V1;
    m->length = len - NET_HEADER_V1;
    return true;
}

// The magic selects the version. Version 2 must carry this game's tag, which keeps games on the
// same port apart; version 1 has no tag and passes only with cfg->legacy set. The size test
// precedes the tag bytes because a datagram of version 1 length ends before them.
static bool check(const NetConfig* cfg, const uint8_t* d, size_t len, NetWireMsg* m) {
    if (!d || len < NET_HEADER_V1) return false;
    if (memcmp(d, "VLN2", 4) == 0)
        return len >= NET_HEADER_V2 && d[10] == (uint8_t)cfg->game_tag[0] &&
               d[11] == (uint8_t)cfg->game_tag[1] && parse_v2(d, len, m);
    if (memcmp(d, "ZVN1", 4) == 0) return cfg->legacy && parse_v1(d, len, m);
    return false;
}

bool net_wire_parse_client(const NetConfig* cfg, const uint8_t* d, size_t len, NetWireMsg* m) {
    return check(cfg, d, len, m);
}

bool net_wire_parse_server(const NetConfig* cfg, const uint8_t* d, size_t len, NetWireMsg* m) {
    return check(cfg, d, len, m);
}

bool net_wire_parse_discovery(const NetConfig* cfg, const uint8_t* d, size_t len,
                              NetDiscoverReply* r) {
    if (!d || len < NET_HEADER_V1) return false;
    // Happens before the remaining checks, so r may be cleared even when the result is false.
    memset(r, 0, sizeof *r);
    if (memcmp(d, "VLN2", 4) == 0) {
        if (len < NET_HEADER_V2 || d[4] != MSG_DISCOVER_REPLY) return false;
        size_t pl = net_get16(d + 8);
        if (pl != len - NET_HEADER_V2 || pl == 0) return false;
        if (d[10] != (uint8_t)cfg->game_tag[0] || d[11] != (uint8_t)cfg->game_tag[1]) return false;
        const uint8_t* p = d + NET_HEADER_V2;
        size_t n = p[0];
        // One length byte, the name and three 16-bit counts: a 5-character name needs 12 bytes.
        if (pl < n + 7) return false;
        r->version = 2;
        // The stored name is cut to its buffer, while the counts are still found through the full
        // length n.
        net_printable(p + 1, (long)(n < NET_NAME_MAX ? n : NET_NAME_MAX), r->host_name, NET_NAME_MAX);
        r->players = net_get16(p + 1 + n);
        r->rooms = net_get16(p + 3 + n);
        uint16_t open = net_get16(p + 5 + n);
        // Version 2 sends no running flag: rooms exist but none is open means running. A server
        // without rooms does not count as running.
        r->running = open == 0 && r->rooms != 0;
        return true;
    }
    if (memcmp(d, "ZVN1", 4) == 0) {
        if (!cfg->legacy || len <= 9 || d[4] != MSG_DISCOVER_REPLY) return false;
        size_t pl = net_get16(d + 8);
        if (pl != len - NET_HEADER_V1 || pl <= 2) return false;
        const uint8_t* p = d + NET_HEADER_V1;
        size_t n = p[2];
        if (n > pl - 3) return false;
        r->version = 1;
        r->running = p[0];
        r->players = p[1];
        // Version 1 replies have no room count, so one is assumed.
        r->rooms = 1;
        net_printable(p + 3, (long)(n < NET_NAME_MAX ? n : NET_NAME_MAX), r->host_name, NET_NAME_MAX);
        return true;
    }
    return false;
}

// Returns the number of entries stored, or -1 when the block is malformed. out needs
// NET_MAX_ROSTER entries and may be partly written on failure, which is why net_session_handle_go
// parses into a local array.
int net_parse_roster(const uint8_t* payload, size_t len, size_t offset, NetRosterEntry* out) {
    if (!payload || offset >= len) return -1;
    size_t k = offset;
    int count = payload[k++];
    if (count > NET_MAX_ROSTER) return -1;
    int stored = 0;
    for (int i = 0; i < count; i++) {
        // k never passes len, so the unsigned difference cannot wrap.
        if (len - k < 3) return -1;
        uint8_t slot = payload[k];
        uint8_t ready = payload[k + 1];
        size_t nl = payload[k + 2];
        k += 3;
        if (len - k < nl) return -1;
        // Entries with a higher slot are skipped but their bytes are still stepped over, so the
        // result can be smaller than the count byte.
        if (slot <= 15) {
            NetRosterEntry* e = &out[stored++];
            e->slot = slot;
            e->ready = ready ? 1 : 0;
            net_printable(payload + k, (long)(nl < NET_NAME_MAX ? nl : NET_NAME_MAX), e->name,
                          NET_NAME_MAX);
            if (!e->name[0]) strcpy(e->name, "?");
        }
        k += nl;
    }
    return stored;
}

bool net_wire_parse_join_reply(int version, const uint8_t* p, size_t len, NetJoinReply* r) {
    size_t need = version == 1 ? 6 : 10;
    if (!p || len < need) return false;
    memset(r, 0, sizeof *r);
    r->slot = p[0];
    r->running = p[1];
    r->session = net_get32(p + 2);
    if (version != 1) {
        r->reason = p[6];
        r->limit = p[7];
        r->frame_size = net_get16(p + 8);
    }
    // Only the fixed part is checked here; the roster behind it is left to net_parse_roster,
    // starting at this offset.
    r->roster_offset = need;
    return true;
}

// Unlike the roster parser, a list that breaks off keeps the complete entries read so far, and
// rooms beyond NET_MAX_ROOMS are ignored.
int net_wire_parse_room_list(int version, const uint8_t* p, size_t len, NetRoomEntry* out) {
    if (!p || len < 1) return 0;
    int want = p[0] < NET_MAX_ROOMS ? p[0] : NET_MAX_ROOMS;
    size_t fixed = version == 1 ? 5 : 9;
    size_t k = 1;
    int got = 0;
    while (got < want) {
        if (len - k < fixed) break;
        const uint8_t* q = p + k;
        // The name length is the last of the fixed bytes, index 4 in version 1 and 8 otherwise.
        size_t nl = q[fixed - 1];
        if (len - k - fixed < nl) break;
        NetRoomEntry* e = &out[got++];
        if (version == 1) {
            e->id = q[0];
            // Version 1 does not send game version or capacity, so fixed values fill them.
            e->game_version = 1;
            e->running = q[1];
            e->players = q[2];
            e->capacity = 8;
            e->mine = q[3];
        } else {
            e->id = net_get16(q);
            e->game_version = net_get16(q + 2);
            e->running = q[4];
            e->players = q[5];
            e->capacity = q[6];
            e->mine = q[7];
        }
        net_printable(q + fixed, (long)(nl < 31 ? nl : 31), e->name, 31);
        k += fixed + nl;
    }
    return got;
}

bool net_wire_parse_hello(int version, const uint8_t* p, size_t len, NetHello* h) {
    if (!p || len < 1) return false;
    memset(h, 0, sizeof *h);
    size_t n = p[0];
    if (n < 1 || n > NET_NAME_MAX || len < n + 1) return false;
    net_printable(p + 1, (long)n, h->name, NET_NAME_MAX);
    if (!h->name[0]) strcpy(h->name, "?");
    if (version == 1) {
        // The total length shows whether a room byte follows the name: for "Bob", 5 bytes mean yes
        // and 4 mean no. Room 0 counts as none and leaves mode at 0.
        if (len == n + 2) {
            h->room = p[n + 1];
            h->mode = h->room ? 1 : 0;
        } else if (len != n + 1) {
            return false;
        }
        return true;
    }
    if (len != NET_HELLO_V2_SIZE) return false;
    h->mode = p[n + 1];
    h->capacity = p[n + 2];
    h->frame_size = net_get16(p + n + 3);
    size_t r = p[n + 5];
    // The room name must end within the message, whose fields shift with the player name's length.
    if (r > NET_ROOM_NAME_WIRE || n + 6 + r > len) return false;
    net_printable(p + n + 6, (long)r, h->room_name, NET_ROOM_NAME_WIRE);
    return true;
}
