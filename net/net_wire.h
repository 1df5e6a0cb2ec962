// Wire format of network play: the game's network identity, the two header versions,
// message numbers, payload builders and the checks each side makes before it reads a
// message. Every integer is written and read byte by byte, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t NET_PORT = 27750;
constexpr size_t NET_MAX_PAYLOAD = 1097;
constexpr size_t NET_HEADER_V1 = 10;
constexpr size_t NET_HEADER_V2 = 16;
constexpr size_t NET_MAX_DATAGRAM = NET_HEADER_V2 + NET_MAX_PAYLOAD;  // 1113
constexpr size_t NET_DISCOVERY_BUFFER = 512;
constexpr size_t NET_HELLO_V2_SIZE = 128;
constexpr int NET_MAX_ROSTER = 16;
constexpr int NET_MAX_ROOMS = 32;
constexpr int NET_NAME_MAX = 16;       // player name on the wire
constexpr int NET_ROOM_NAME_WIRE = 24; // room name in a hello
constexpr int NET_CHAT_MAX = 96;       // chat text bytes
constexpr int NET_MAX_FRAME_SIZE = 1024;

// The game's network identity and the client callbacks. Any callback may be null.
struct NetConfig {
    char game_tag[4];  // two characters and two zero bytes
    uint16_t version;
    uint8_t capacity;
    uint16_t frame_size;
    const char* env_prefix;  // null = "ENG_NET"
    const char* session_noun;
    int legacy;
    void (*on_go)(int my_slot, int players);
    void (*on_session_end)();
    int (*poll_input)(uint8_t* buffer);
    void (*deliver_input)(int slot, const uint8_t* data, uint32_t frame);
    void (*show_message)(const char* text, int frames);
    // The cabinet label of a slot, for chat lines; null or "" for none.
    const char* (*slot_name)(int slot);
    // Read "<prefix>_HELLO_ROOM" at every connect for the room the hello asks for.
    int hello_room_switch;
    // "<prefix>_SIM" also takes a fixed delay and a jitter (its fourth and fifth numbers).
    int sim_delay;
    // The join line names the room (the reply carries none: the list's, else the one asked for).
    int join_line_room;
};
extern const NetConfig net_default_config;

enum NetMsgType {
    MSG_HELLO = 1,
    MSG_JOIN_REPLY = 2,
    MSG_ROSTER = 3,
    MSG_READY = 4,
    MSG_START = 5,
    MSG_GO = 6,
    MSG_LEAVE = 7,
    MSG_INPUT = 8,
    MSG_PING = 9,
    MSG_PING_REPLY = 10,
    MSG_GO_ACK = 11,
    MSG_DISCOVER = 12,
    MSG_DISCOVER_REPLY = 13,
    MSG_CHAT = 14,
    MSG_ROOM_LIST_REQ = 15,
    MSG_ROOM_LIST = 16,
    MSG_RENAME = 17,
    MSG_CLOSE_ROOM = 18,
    MSG_CHAT_HISTORY = 19,
};

enum JoinReason {
    JOIN_OK = 0,
    JOIN_ROOM_FULL = 1,
    JOIN_RUNNING = 2,
    JOIN_NO_ROOM = 3,
    JOIN_VERSION = 4,
    JOIN_ADDRESS_LIMIT = 5,
    JOIN_SERVER_FULL = 6,
    JOIN_REFUSED = 7,
    JOIN_NOT_MEMBER = 8,
};

struct NetHeader {
    int version;  // 1 or 2
    uint8_t type;
    uint16_t value;
    uint16_t length;
    char tag[2];            // version 2 only
    uint16_t game_version;  // version 2 only
    uint16_t token;         // version 2 only
};

struct NetRosterEntry {
    uint8_t slot;
    uint8_t ready;
    char name[NET_NAME_MAX + 1];
};

struct NetRoomEntry {
    uint16_t id;
    uint16_t game_version;
    uint8_t running;
    uint8_t players;
    uint8_t capacity;
    uint8_t mine;
    char name[32];
};

// A validated datagram: header fields and the payload inside the datagram.
struct NetWireMsg {
    int version;
    uint8_t type;
    uint16_t value;
    uint16_t token;         // 0 for version 1
    uint16_t game_version;  // the header's version field (version 2), else 0
    const uint8_t* payload;
    size_t length;
};

// ---- Little-endian access ----
inline void net_put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
inline void net_put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}
inline uint16_t net_get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t net_get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Printable: neither below 0x20 nor 0x7F (0x80-0xFF pass). Copies the printable bytes of
// src[0..n) (n = -1: up to its zero) into out, at most max of them, and ends out with a
// zero (out holds max + 1). Returns the number kept.
bool net_is_printable(uint8_t c);
size_t net_printable(const void* src, long n, char* out, size_t max);
// Length of t[0..n) without a UTF-8 sequence cut at its end and without trailing blanks:
// chat text as either side sends it.
size_t net_chat_trim_end(const char* t, size_t n);
// A player name as sent: printable, at most 16, "?" when nothing is left. Returns length.
size_t net_wire_name(const char* name, char out[NET_NAME_MAX + 1]);

// ---- Datagrams ----
// Header (10 or 16 bytes) into out; tag and version from cfg. Returns the header size.
size_t net_wire_put_header(uint8_t* out, const NetHeader* h);
// Header and payload as one datagram into out (NET_MAX_DATAGRAM bytes). Returns the
// datagram length, 0 when the payload is longer than NET_MAX_PAYLOAD.
size_t net_wire_datagram(uint8_t* out, const NetConfig* cfg, int version, uint8_t type,
                         uint16_t value, uint16_t token, const uint8_t* payload, size_t len);

// ---- Payload builders: each returns the payload length, 0 when it would not fit ----
// Payload buffers are NET_MAX_PAYLOAD bytes.
size_t net_wire_hello_v1(uint8_t* out, const char* name, int room);
// mode: 0 any lobby, 1 join the room in the header token, 2 create a room.
size_t net_wire_hello_v2(uint8_t* out, const char* name, int mode, uint8_t capacity,
                         uint16_t frame_size, const char* room_name);
size_t net_wire_roster_block(uint8_t* out, size_t cap, const NetRosterEntry* e, int count);
// slot 255 = refusal (an empty roster is sent whatever e holds).
size_t net_wire_join_reply(uint8_t* out, int version, uint8_t slot, uint8_t running,
                           uint32_t session, uint8_t reason, uint8_t limit, uint16_t frame_size,
                           const NetRosterEntry* e, int count);
size_t net_wire_roster(uint8_t* out, uint8_t running, uint32_t session, const NetRosterEntry* e,
                       int count);
size_t net_wire_go(uint8_t* out, uint32_t session, const NetRosterEntry* e, int count);
size_t net_wire_input(uint8_t* out, uint32_t session, uint32_t frame, uint8_t slot,
                      const uint8_t* data, size_t frame_size);
size_t net_wire_u32(uint8_t* out, uint32_t v);  // ping and ping reply
size_t net_wire_u16(uint8_t* out, uint16_t v);  // GO acknowledgement
size_t net_wire_byte(uint8_t* out, uint8_t v);  // ready flag, version-1 room close
size_t net_wire_discover_reply_v2(uint8_t* out, const char* host, uint16_t players,
                                  uint16_t rooms, uint16_t open);
size_t net_wire_discover_reply_v1(uint8_t* out, uint8_t running, uint8_t players,
                                  const char* host);
// Client to server: the text as given (1..96 bytes; 0 when empty or longer).
size_t net_wire_chat(uint8_t* out, const char* text, size_t len);
size_t net_wire_chat_relay(uint8_t* out, uint8_t slot, const char* text, size_t len);
size_t net_wire_room_list(uint8_t* out, int version, const NetRoomEntry* e, int count);
size_t net_wire_rename(uint8_t* out, const char* name);
size_t net_wire_chat_history(uint8_t* out, uint32_t age, const char* name, const char* text);

// ---- Checks and parsers ----
// The client's check of a datagram from its server.
bool net_wire_parse_client(const NetConfig* cfg, const uint8_t* d, size_t len, NetWireMsg* m);
// The LAN server's check (game_version tells the caller whether the version differs).
bool net_wire_parse_server(const NetConfig* cfg, const uint8_t* d, size_t len, NetWireMsg* m);

struct NetDiscoverReply {
    int version;
    char host_name[NET_NAME_MAX + 1];  // printable bytes only
    uint16_t players;
    uint16_t rooms;
    uint8_t running;
};
bool net_wire_parse_discovery(const NetConfig* cfg, const uint8_t* d, size_t len,
                              NetDiscoverReply* r);

// Roster block at payload[offset]: entries stored (slots above 15 skipped, names
// filtered and cut to 16), or -1 when malformed.
int net_parse_roster(const uint8_t* payload, size_t len, size_t offset, NetRosterEntry* out);

struct NetJoinReply {
    uint8_t slot;  // 255 = refused
    uint8_t running;
    uint32_t session;
    uint8_t reason;      // version 2
    uint8_t limit;       // version 2
    uint16_t frame_size; // version 2
    size_t roster_offset;
};
bool net_wire_parse_join_reply(int version, const uint8_t* p, size_t len, NetJoinReply* r);
// Entries read (at most 32 and the count byte; stops at the first that does not fit).
int net_wire_parse_room_list(int version, const uint8_t* p, size_t len, NetRoomEntry* out);

struct NetHello {
    char name[NET_NAME_MAX + 1];
    int mode;  // 0 any, 1 join (room in the header token or the v1 byte), 2 create
    int room;  // version 1: the room byte, 0 when none
    uint8_t capacity;
    uint16_t frame_size;
    char room_name[NET_ROOM_NAME_WIRE + 1];
};
// The server's reading of a hello; false for a malformed one.
bool net_wire_parse_hello(int version, const uint8_t* p, size_t len, NetHello* h);
