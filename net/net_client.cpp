/*
 * Keeps a game's UDP link to a server: joining, lobby, rooms, chat, ready and start, and the
 * passage into and out of a session. One global record, g, holds the whole state without a lock,
 * so calls must not overlap. A connect resolves the address, opens the socket and sends a hello;
 * net_client_tick then reads datagrams, runs the timers and repeats what has had no answer. Parsed
 * messages reach net_handle_message, which acts on them by type and current state. Since UDP may
 * lose or repeat packets, requests carry sequence numbers and silence of more than ten seconds
 * ends the connection.
 */
#include "net/net_client.h"
#include "net/net_client_internal.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/net_socket.h"

NetClient g_net_client;

namespace {

// Bounds the datagrams read in one tick so that a burst cannot hold up the frame; what is left
// waits in the socket for the next tick.
constexpr int kRecvPerTick = 32;

NetClient& g = g_net_client;
// Replaces the system's wall clock when set. It lies outside the record, so net_client_reset
// leaves it in place.
int64_t (*g_wall)() = nullptr;

// Zeroes the record, then sets the fields whose start value is not zero. Two things survive: the
// exit hook flag, because atexit cannot be undone and a second registration would run the hook
// twice, and the sim_queue pointer, which memset would lose.
void init_record() {
    bool hook = g.exit_hook_registered;
    NetSimPacket* queue = g.sim_queue;
    memset(&g, 0, sizeof g);
    g.exit_hook_registered = hook;
    g.sim_queue = queue;
    g.sim_loss = -1;
    g.sim_burst = 1;
    g.sim_seed = 12345;
    for (uint32_t& f : g.last_frame) f = 0xFFFFFFFFu;
    g.config = net_default_config;
    g.state = NET_OFFLINE;
    g.socket = -1;
    strcpy(g.player_name, "PLAYER");
    g.protocol_version = 2;
    g.sequence = 1;
    g.my_slot = -1;
    g.ping_ms = -1;
    // Here and in debug, -1 means that the environment has not been read yet; read_switches
    // replaces it.
    g.autostart_threshold = -1;
    g.debug = -1;
}

// Fills the record before main. The order of static initialisers across files is not fixed, so
// settings made from another file's initialiser could be wiped by this one.
struct Init {
    Init() { init_record(); }
} g_init;

// Seconds since the epoch, used for chat stamps. Timeouts and resends use clock_now_ms instead, so
// a change of the system's date does not disturb them.
int64_t wall_now() { return g_wall ? g_wall() : (int64_t)time(nullptr); }

const char* noun() { return g.config.session_noun ? g.config.session_noun : "game"; }

// Copies src cut to size - 1 bytes (no format, so no truncation warnings either).
void copy_text(char* dst, size_t size, const char* src) {
    // A null src counts as empty and dst still gets its terminator. With a size of 24 at most 23
    // bytes are kept, and the cut may fall inside a multi-byte character. The two buffers must not
    // overlap, as memcpy is used.
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// Runs its body once, with debug leaving -1 as the marker. The variable names start with the
// configured prefix, so a first call before net_configure reads them under the default prefix and
// keeps that result.
void read_switches() {
    if (g.debug >= 0) return;
    char name[96];
    g.debug = env_flag(env_name(name, sizeof name, net_env_prefix(), "DEBUG"), ENV_STARTS_ONE) ? 1 : 0;
    // A count already given through net_set_autostart wins over the environment. The value is held
    // to 0..64: 100 gives 64, and -5 gives 0, which turns autostart off.
    if (g.autostart_threshold < 0) {
        long n = env_decimal(env_name(name, sizeof name, net_env_prefix(), "AUTOSTART"), 0);
        g.autostart_threshold = n < 0 ? 0 : n > 64 ? 64 : (int)n;
    }
}

bool debugging() {
    read_switches();
    return g.debug > 0;
}

const char* state_name(NetState s) {
    switch (s) {
    case NET_OFFLINE: return "OFFLINE";
    case NET_CONNECTING: return "CONNECTING";
    case NET_LOBBY: return "LOBBY";
    case NET_SESSION: return "SESSION";
    }
    return "?";
}

// Stamps state_since even when the state stays the same; run_script measures its wait in the lobby
// from that stamp. The log line comes first because it needs the old state.
void set_state(NetState s) {
    if (debugging()) printf("[NET] %s -> %s\n", state_name(g.state), state_name(s));
    g.state = s;
    g.state_since = clock_now_ms();
}

void close_socket() {
    net_socket_close(g.socket);
    // A socket of -1 stands for none: net_send, the exit hook and the receive loop test for it.
    g.socket = -1;
}

// Drops what belongs to one membership, including the pending ready and start, so that lobby_tick
// does not repeat them into the next room. A leave message must go out before this, as it needs
// the token.
void clear_membership() {
    g.start_pending = false;
    g.ready_pending = false;
    g.my_slot = -1;
    g.roster_count = 0;
    g.session_id = 0;
    g.token = 0;
}

// One counter serves hellos, ready and start. The result has 16 bits, so 65535 is followed by 0.
uint16_t next_sequence() { return g.sequence++; }

// Socket closed, membership gone, state offline; the game hears of a session's end.
void go_offline() {
    // The old state is kept because set_state overwrites it. The session-end callback runs last,
    // when socket, membership and state are already settled, so whatever it asks of the client
    // gets the offline answer.
    NetState was = g.state;
    close_socket();
    clear_membership();
    if (was != NET_OFFLINE) set_state(NET_OFFLINE);
    if (was == NET_SESSION && g.config.on_session_end) g.config.on_session_end();
}

void show(const char* text, int frames) {
    if (g.config.show_message) g.config.show_message(text, frames);
}

// The hello of the moment: while a first connect with the version-1 fallback has had no
// answer for 1.5 s, both versions go.
void send_hello(uint32_t now) {
    if (g.state == NET_CONNECTING && !g.room_change && g.config.legacy && g.protocol_version == 2) {
        net_send_hello(2);
        // Hellos go out about every 500 ms, so those near 0, 500 and 1000 ms are version 2 alone
        // and the one near 1500 ms is the first sent in both. The unsigned difference stays right
        // when the millisecond clock wraps.
        if (now - g.connect_started >= 1500) net_send_hello(1);
    } else {
        net_send_hello(g.protocol_version);
    }
    g.last_hello_sent = now;
}

// A leave gets no answer and has no resend timer, so a second copy covers the loss of the first.
// Call it while the socket is open and the token still set.
void leave_twice() {
    net_send_header(g.protocol_version, MSG_LEAVE, 0, g.token);
    net_send_header(g.protocol_version, MSG_LEAVE, 0, g.token);
}

// Runs at a normal process exit, so that quitting without net_disconnect still tells the server.
// After a disconnect the socket is -1 and nothing is sent.
void exit_hook() {
    if (g.socket >= 0 && (g.state == NET_LOBBY || g.state == NET_SESSION)) leave_twice();
}

bool frame_size_ok() { return g.config.frame_size >= 1 && g.config.frame_size <= NET_MAX_FRAME_SIZE; }

const char* refusal_text(int version, const NetJoinReply& r) {
    // A version 1 refusal is told apart by its running field alone; version 2 carries a reason
    // code.
    if (version == 1) return r.running == 1 ? "race in progress, try later" : "lobby full";
    switch (r.reason) {
    case JOIN_ROOM_FULL: return "room full";
    case JOIN_RUNNING: return "in progress, try later";
    case JOIN_NO_ROOM: return "no such room";
    case JOIN_VERSION: return "another version of the game";
    case JOIN_ADDRESS_LIMIT: return "too many players from your address";
    case JOIN_SERVER_FULL: return "server full";
    case JOIN_REFUSED: return "the server refused the request";
    default: return "refused";
    }
}

// The room of a join: the reply names none, so the list's own room (when the list belongs
// to this membership), else the one asked for, else 0 (the server's default room).
unsigned joined_room(bool list_current) {
    if (list_current)
        for (int i = 0; i < g.room_count; i++)
            if (g.rooms[i].mine) return (unsigned)g.rooms[i].id;
    // A request of -1, a new room, also gives 0 here, as its number is not known from the reply.
    return g.room_request > 0 ? (unsigned)g.room_request : 0u;
}

// Handles the answer to a hello. An accepted join enters the lobby; a refused first connect goes
// offline with the reason; a refused room change asks once more, for any free lobby.
void handle_join_connecting(int version, uint16_t value, uint16_t token, const uint8_t* p,
                            size_t len) {
    NetJoinReply r;
    // Resends of one attempt share a hello value, so a reply to any of them fits, while a late
    // reply to an earlier attempt is dropped.
    if (value != g.hello_value || !net_wire_parse_join_reply(version, p, len, &r)) return;
    if (r.slot == 255) {
        if (!g.room_change) {
            net_fail(refusal_text(version, r));
            return;
        }
        const char* word = "is full or gone";
        if (version == 1 ? r.running == 1 : r.reason == JOIN_RUNNING) word = "is busy";
        else if (version != 1 && r.reason == JOIN_VERSION) word = "runs another version";
        // With room_change cleared, a refusal of this second hello ends in net_fail rather than in
        // another fallback. The new hello value shuts out repeated refusals of the first request,
        // and room_fallback remembers that the room list still describes the room that was left.
        g.room_change = false;
        g.room_fallback = true;
        g.room_request = 0;
        g.hello_value = next_sequence();
        net_chat_notice("* that room %s: you are in a free lobby instead", word);
        uint32_t now = clock_now_ms();
        send_hello(now);
        return;
    }
    // Slot numbers run from 0 to 15, and 255 was handled above as a refusal; other values are
    // ignored.
    if (r.slot > 15) return;
    // Both sides must agree on the size of an input frame. Version 1 replies are not held to this
    // test.
    if (version != 1 && r.frame_size != g.config.frame_size) return;
    // A list held across a room change still marks the room being left.
    unsigned room = joined_room(!g.room_change && !g.room_fallback);
    // The version that answered first holds for the rest of the connection. If both hellos were
    // accepted, the second reply arrives in the lobby under the other version and
    // net_handle_message drops it.
    g.protocol_version = version;
    g.my_slot = r.slot;
    g.token = version == 1 ? 0 : token;
    g.room_change = false;
    g.room_fallback = false;
    // my_slot must be set by now, as the roster update looks for our own entry by it.
    net_update_roster(p, len, r.roster_offset);
    if (g.config.join_line_room)
        printf("[NET] joined %s as slot %d ('%s') in room %u%s\n", g.server_text, g.my_slot, g.player_name, room,
               version == 1 ? " [ZVN1]" : "");
    else
        printf("[NET] joined %s as slot %d ('%s')%s\n", g.server_text, g.my_slot, g.player_name,
               version == 1 ? " [ZVN1]" : "");
    set_state(NET_LOBBY);
}

void handle_dropped() {
    NetState was = g.state;
    printf("[NET] the server dropped us (%s): rejoining\n", was == NET_SESSION ? "mid race" : "in the lobby");
    // Going offline has to come before net_connect, which returns at once while a connection is
    // up. It also reports the end of a running session to the game.
    go_offline();
    char text[160];
    if (was == NET_SESSION)
        snprintf(text, sizeof text, "Online: connection to the server was lost mid %s - rejoining", noun());
    else
        snprintf(text, sizeof text, "Online: server restarted - rejoining");
    show(text, 240);
    net_connect();
}

void handle_chat(const uint8_t* p, size_t len) {
    // The payload is the sender's slot in one byte, then the text. The caller has checked for at
    // least two bytes, so there is one byte of text or more.
    uint8_t slot = p[0];
    const char* name = nullptr;
    for (int i = 0; i < g.roster_count; i++)
        if (g.roster[i].slot == slot) name = g.roster[i].name;
    char pname[8];
    if (!name) {
        // A sender missing from the roster, for example one whose entry has not arrived yet, is
        // shown by number: slot 3 becomes P3. The longest case, P255, fits the buffer.
        snprintf(pname, sizeof pname, "P%d", slot);
        name = pname;
    }
    size_t n = len - 1 < (size_t)NET_CHAT_MAX ? len - 1 : (size_t)NET_CHAT_MAX;
    char text[NET_CHAT_MAX + 1];
    net_printable(p + 1, (long)n, text, NET_CHAT_MAX);
    // The label comes from the game's own table, never from the wire byte as an index.
    char label[32] = "";
    if (g.config.slot_name && slot <= 15) {
        const char* s = g.config.slot_name(slot);
        if (s) net_printable(s, -1, label, sizeof label - 1);
    }
    char line[123];
    if (label[0])
        snprintf(line, sizeof line, "%s [%s]: %s", name, label, text);
    else
        snprintf(line, sizeof line, "%s: %s", name, text);
    net_chat_add(line, wall_now(), false);
    if (debugging()) printf("[NET] chat: %s\n", line);
}

void handle_room_list(int version, const uint8_t* p, size_t len) {
    // The list is parsed straight into g.rooms and replaces the previous one, so an index given to
    // net_room_entry holds only until the next list arrives.
    g.room_count = net_wire_parse_room_list(version, p, len, g.rooms);
    if (debugging()) {
        printf("[NET] rooms:");
        for (int i = 0; i < g.room_count; i++) {
            const NetRoomEntry& r = g.rooms[i];
            printf("  #%d '%s' %d/%d %s%s", r.id, r.name, r.players, r.capacity,
                   r.running ? "racing" : "lobby", r.mine ? " (mine)" : "");
        }
        printf("\n");
    }
}

void handle_history(const uint8_t* p, size_t len) {
    // The payload is a 4-byte age in seconds, a name length byte, the name, then the text. A
    // 3-byte name thus needs at least 5 + 3 + 1 = 9 bytes in all; the caller has checked that the
    // length byte is there.
    uint32_t age = net_get32(p);
    size_t n = p[4];
    if (len < 5 + n + 1) return;  // at least one text byte behind the name
    char name[NET_NAME_MAX + 1];
    net_printable(p + 5, (long)(n < NET_NAME_MAX ? n : NET_NAME_MAX), name, NET_NAME_MAX);
    if (!name[0]) strcpy(name, "?");
    char text[NET_CHAT_MAX + 1];
    net_printable(p + 5 + n, (long)(len - 5 - n), text, NET_CHAT_MAX);
    char line[123];
    snprintf(line, sizeof line, "%s: %s", name, text);
    // The age is taken off the local wall clock, so the server's clock need not agree with ours.
    // The history flag lets net_chat_add drop a line it already holds.
    net_chat_add(line, wall_now() - (int64_t)age, true);
    if (debugging()) printf("[NET] chat history (%u s ago): %s\n", age, line);
}

// Plays actions given in the environment: a chat line once in the lobby and once in a session, one
// room change and one rename. The variables are read on the first tick that is not offline.
void run_script(uint32_t now) {
    Script& s = g.script;
    if (!s.read) {
        s.read = true;
        char name[96];
        const char* v = env_text(env_name(name, sizeof name, net_env_prefix(), "SAY"));
        if (v && v[0]) { s.has_say = true; copy_text(s.say, sizeof s.say, v); }
        v = env_text(env_name(name, sizeof name, net_env_prefix(), "ROOM"));
        if (v && v[0]) { s.has_room = true; copy_text(s.room, sizeof s.room, v); }
        v = env_text(env_name(name, sizeof name, net_env_prefix(), "RENAME"));
        // An empty value counts here, unlike for the other two: net_set_player_name turns it into
        // the default name.
        if (v) { s.has_rename = true; copy_text(s.rename, sizeof s.rename, v); }
    }
    // While not online this follows the clock, so afterwards it holds the time of going online. A
    // move from lobby to session does not restart it, whereas state_since starts again at each
    // change of state.
    if (g.state != NET_LOBBY && g.state != NET_SESSION) g.online_since = now;
    if (s.has_say && now - g.online_since > 1500) {
        if (g.state == NET_LOBBY && !s.said_lobby) { s.said_lobby = true; net_send_chat(s.say); }
        else if (g.state == NET_SESSION && !s.said_session) { s.said_session = true; net_send_chat(s.say); }
    }
    if (g.state == NET_LOBBY && now - g.state_since > 1500) {
        if (s.has_room && !s.room_done) {
            s.room_done = true;
            // "new:Fun" creates a room named Fun, "new" one without a name, and "7" joins room 7.
            // Text without a number gives 0, which net_join_room ignores. Changing room leaves the
            // lobby, so a rename also asked for waits until 1.5 s into the next one.
            if (strncmp(s.room, "new", 3) == 0)
                net_create_room(s.room[3] == ':' ? s.room + 4 : "");
            else
                net_join_room(atoi(s.room));
        } else if (s.has_rename && !s.rename_done) {
            s.rename_done = true;
            net_set_player_name(s.rename);
        }
    }
}

// "new" or "new:<name>" asks for a new room, a number above 0 for that room; read at
// every connect.
void read_hello_room() {
    char name[96];
    const char* v = env_text(env_name(name, sizeof name, net_env_prefix(), "HELLO_ROOM"));
    if (!v) return;
    if (strncmp(v, "new", 3) == 0) {
        g.room_request = -1;
        copy_text(g.room_name, sizeof g.room_name, v[3] == ':' ? v + 4 : "");
        return;
    }
    // Text without a number, 0, a negative number or one above 65534 leaves the 0 set by net_open,
    // which asks for the server's default room.
    long n = strtol(v, nullptr, 10);
    if (n > 0 && n <= 65534) g.room_request = (int)n;
}

// Runs the lobby's timers: repeats of ready and start every 500 ms, the ping, a room list request
// every 2 s, the silence limit and the autostart. Repeats keep the sequence number of the first
// send, so they can be told from a new request.
void lobby_tick(uint32_t now) {
    if (g.ready_pending && now - g.last_ready_sent >= 500) {
        uint8_t b = (uint8_t)g.ready_value;
        net_send(g.protocol_version, MSG_READY, g.ready_sequence, g.token, &b, 1);
        g.last_ready_sent = now;
    }
    if (g.start_pending && now - g.last_start_sent >= 500) {
        net_send_header(g.protocol_version, MSG_START, g.start_sequence, g.token);
        g.last_start_sent = now;
    }
    net_ping_due(now);
    if (now - g.last_room_request >= 2000) {
        net_send_header(g.protocol_version, MSG_ROOM_LIST_REQ, 0, g.token);
        g.last_room_request = now;
    }
    if (now - g.last_heard > 10000) {
        net_fail("connection lost");
        // net_fail has closed the socket and cleared the roster, so the autostart below must not
        // run.
        return;
    }
    int n = g.autostart_threshold;
    if (n <= 0) return;
    // A start needs two players, so a threshold of 1 works as 2.
    int eff = n < 2 ? 2 : n;
    // When the roster falls below the threshold the wait is disarmed, and it starts from zero once
    // enough players are back.
    if (g.roster_count < eff) {
        g.autostart_armed = false;
        g.autostart_since = 0;
        return;
    }
    if (!g.autostart_armed) {
        g.autostart_armed = true;
        g.autostart_since = now;
        return;
    }
    // The roster must have stayed large enough for 2 s. A pending start is left to the resend
    // above, which keeps its sequence number.
    if (now - g.autostart_since < 2000 || g.start_pending) return;
    for (int i = 0; i < g.roster_count; i++)
        if (g.roster[i].slot == g.my_slot && !g.roster[i].ready && !g.ready_pending &&
            g.state == NET_LOBBY)
            net_set_ready(1);
    // Our own ready shows in the roster after the server has confirmed it, so the start usually
    // goes out some ticks after net_set_ready.
    if (net_all_ready()) net_request_start();
}

}  // namespace

// ---- Configuration and address ----

void net_configure(const NetConfig* config) {
    // The structure is copied, but the strings and callbacks it points to are not, so they must
    // outlive the client's use of them. Null selects the defaults.
    g.config = config ? *config : net_default_config;
    g.configured = true;
    if (g.config.frame_size > NET_MAX_FRAME_SIZE)
        printf("[NET] frame_size %u > %d: online play disabled\n", g.config.frame_size, NET_MAX_FRAME_SIZE);
}

const NetConfig* net_config() { return &g.config; }

// Stores the text without a lookup; net_open resolves it later. The old address is wiped at once,
// so the former server cannot be reached under the new name. Returns false for an empty text.
bool net_set_server(const char* text) {
    copy_text(g.server_text, sizeof g.server_text, text);
    memset(&g.server_address, 0, sizeof g.server_address);
    g.needs_resolve = g.server_text[0] != 0;
    return g.needs_resolve;
}

const char* net_server_name() { return g.server_text; }

static bool reserved_invalid(const char* host) {
    size_t n = strlen(host);
    if (n > 0 && host[n - 1] == '.') n--;  // the root label
    const char suffix[] = ".invalid";
    size_t k = sizeof suffix - 1;
    // Here k is 8, the length of ".invalid". A bare "invalid" has 7 letters and is compared
    // without the dot. Longer names must end in the suffix with its dot, so "lobby.arcade.invalid"
    // matches and "notinvalid" does not; case is ignored.
    if (n == k - 1) return strncasecmp(host, suffix + 1, k - 1) == 0;
    return n > k && strncasecmp(host + n - k, suffix, k) == 0;
}

// Looks the address up at once and leaves any current connection first, even when the lookup then
// fails.
bool net_resolve_server(const char* text) {
    if (!g.configured) net_configure(nullptr);
    g.needs_resolve = false;
    if (g.state != NET_OFFLINE) net_disconnect();
    char given[128];
    copy_text(given, sizeof given, text);
    char host[100];
    char port[8];
    const char* colon = strchr(given, ':');
    // Exactly one colon, not in first place, splits host from port: "myhost:7000" gives "myhost"
    // and "7000". Text with more colons, such as an IPv6 literal, is taken whole with the default
    // port.
    if (colon && colon != given && !strchr(colon + 1, ':')) {
        size_t hl = (size_t)(colon - given);
        if (hl > sizeof host - 1) hl = sizeof host - 1;
        memcpy(host, given, hl);
        host[hl] = 0;
        copy_text(port, sizeof port, colon + 1);
    } else {
        copy_text(host, sizeof host, given);
        snprintf(port, sizeof port, "%u", NET_PORT);
    }
    // Names under the reserved ".invalid" domain never resolve: no lookup is sent for them.
    if (!reserved_invalid(host) && net_resolve_ipv4(host, port, &g.server_address)) {
        copy_text(g.server_text, sizeof g.server_text, given);
        g.failure_text[0] = 0;
        return true;
    }
    // No address is kept, so a later connect can never reach the previous server.
    memset(&g.server_address, 0, sizeof g.server_address);
    copy_text(g.server_text, sizeof g.server_text, given);
    // The text stays marked for a lookup, so the next net_open tries again, for instance once the
    // network is back.
    g.needs_resolve = g.server_text[0] != 0;
    snprintf(g.failure_text, sizeof g.failure_text, "bad server address '%.40s'", given);
    if (debugging()) printf("[NET] %s\n", g.failure_text);
    return false;
}

void net_set_player_name(const char* name) {
    char old[24];
    copy_text(old, sizeof old, g.player_name);
    // A null or empty name becomes the default. Online, a changed name is sent once, without a
    // resend; while connecting, the next hello carries it.
    copy_text(g.player_name, sizeof g.player_name, name && name[0] ? name : "PLAYER");
    if ((g.state == NET_LOBBY || g.state == NET_SESSION) && g.socket >= 0 &&
        strcmp(old, g.player_name) != 0) {
        uint8_t p[NET_NAME_MAX + 1];
        size_t n = net_wire_rename(p, g.player_name);
        net_send(g.protocol_version, MSG_RENAME, 0, g.token, p, n);
    }
}

const char* net_player_name() { return g.player_name; }

// ---- Connection ----

bool net_connect() {
    if (!g.configured) net_configure(nullptr);
    if (!frame_size_ok()) {
        copy_text(g.failure_text, sizeof g.failure_text, "online play not available");
        return false;
    }
    if (!g.server_text[0]) {
        copy_text(g.failure_text, sizeof g.failure_text, "no server set");
        return false;
    }
    return net_open();
}

bool net_open() {
    if (!g.configured) net_configure(nullptr);
    // This comes before the state test on purpose of order: resolving disconnects first, so
    // net_set_server followed by net_connect moves an online client to the new server.
    if (g.needs_resolve) {
        char text[128];
        copy_text(text, sizeof text, g.server_text);
        if (!net_resolve_server(text)) return false;
    }
    if (g.state != NET_OFFLINE) return true;
    if (g.server_address.len == 0) {
        snprintf(g.failure_text, sizeof g.failure_text, "bad server address '%.40s'", g.server_text);
        return false;
    }
    g.failure_text[0] = 0;
    g.ping_ms = -1;
    // A connect starts with version 2 whatever the last server spoke; the fallback in send_hello
    // may add version 1.
    g.protocol_version = 2;
    g.token = 0;
    g.room_request = 0;
    g.room_name[0] = 0;
    g.room_change = false;
    g.room_fallback = false;
    g.room_count = 0;
    net_sim_clear();
    if (g.config.hello_room_switch) read_hello_room();
    g.socket = net_udp_open(net_address_family(&g.server_address), false);
    if (g.socket < 0) {
        copy_text(g.failure_text, sizeof g.failure_text, "socket failed");
        return false;
    }
    set_state(NET_CONNECTING);
    // Registered once per process, since atexit would run a second registration as well.
    if (!g.exit_hook_registered) {
        g.exit_hook_registered = true;
        atexit(exit_hook);
    }
    uint32_t now = clock_now_ms();
    g.connect_started = now;
    // Nothing has been heard yet; the stamp gives the server its full ten seconds before the
    // connect is given up.
    g.last_heard = now;
    g.hello_value = next_sequence();
    send_hello(now);
    return true;
}

void net_disconnect() {
    // The leave must precede go_offline, which closes the socket and clears the token. While still
    // connecting there is no membership to leave.
    if (g.socket >= 0 && net_is_online()) leave_twice();
    g.ping_ms = -1;
    g.room_count = 0;
    g.room_change = false;
    g.failure_text[0] = 0;
    go_offline();
}

// Ends the connection without a leave message. The reason is stored before go_offline, so a
// session-end callback can already read it, and the status text shows it until another connect or
// disconnect clears it.
void net_fail(const char* text) {
    if (debugging()) printf("[NET] fail: %s\n", text);
    copy_text(g.failure_text, sizeof g.failure_text, text);
    go_offline();
}

void net_status_text(char* buf, size_t size) {
    if (!buf || size == 0) return;
    switch (g.state) {
    case NET_OFFLINE:
        if (g.failure_text[0]) snprintf(buf, size, "Offline (%s)", g.failure_text);
        else snprintf(buf, size, "Offline");
        break;
    case NET_CONNECTING:
        snprintf(buf, size, "Connecting to %s ...", g.server_text);
        break;
    case NET_LOBBY:
        snprintf(buf, size, "%sLobby slot %d, %d player(s), ping %d ms%s%s", g.hosting ? "Hosting: " : "",
                 g.my_slot, g.roster_count, g.ping_ms, g.failure_text[0] ? " - " : "", g.failure_text);
        break;
    case NET_SESSION: {
        const char* n = noun();
        // Puts the noun's first letter in upper case: "race" shows as "Race armed". The cast is
        // needed because toupper is undefined for negative char values, and an empty noun must not
        // be read past its terminator.
        snprintf(buf, size, "%c%s armed (session %08X), slot %d", toupper((unsigned char)n[0]),
                 n[0] ? n + 1 : "", g.session_id, g.my_slot);
        break;
    }
    }
}

NetState net_state() { return g.state; }
bool net_is_online() { return g.state == NET_LOBBY || g.state == NET_SESSION; }
bool net_in_session() { return g.state == NET_SESSION; }
int net_my_slot() { return g.my_slot; }
int net_ping_ms() { return g.ping_ms; }
const char* net_failure_text() { return g.failure_text; }
void net_set_failure_text(const char* text) { copy_text(g.failure_text, sizeof g.failure_text, text); }

// ---- Roster, ready and start ----

int net_roster_count() { return g.roster_count; }

// The name is cut to the caller's buffer; ready and is_me may be null when not wanted. An index
// out of range leaves all outputs untouched.
bool net_roster_entry(int index, char* name, size_t size, int* ready, int* is_me) {
    if (index < 0 || index >= g.roster_count) return false;
    copy_text(name, size, g.roster[index].name);
    if (ready) *ready = g.roster[index].ready;
    if (is_me) *is_me = g.roster[index].slot == g.my_slot;
    return true;
}

int net_roster_slot(int index) {
    return index < 0 || index >= g.roster_count ? -1 : g.roster[index].slot;
}

// Reads the flag from the server's roster, so it trails net_set_ready until the next roster
// arrives.
int net_my_ready() {
    for (int i = 0; i < g.roster_count; i++)
        if (g.roster[i].slot == g.my_slot) return g.roster[i].ready;
    return 0;
}

bool net_all_ready() {
    if (g.roster_count < 2) return false;
    for (int i = 0; i < g.roster_count; i++)
        if (!g.roster[i].ready) return false;
    return true;
}

void net_set_ready(int flag) {
    if (g.state != NET_LOBBY) return;
    if (debugging()) printf("[NET] ready -> %d\n", flag);
    // A new number marks a new choice. lobby_tick repeats it until net_update_roster finds the
    // same flag in our own entry.
    g.ready_sequence = next_sequence();
    g.ready_value = flag != 0;
    g.ready_pending = true;
    uint8_t b = (uint8_t)g.ready_value;
    net_send(g.protocol_version, MSG_READY, g.ready_sequence, g.token, &b, 1);
    g.last_ready_sent = clock_now_ms();
}

void net_request_start() {
    if (g.state != NET_LOBBY) return;
    if (net_all_ready()) {
        g.failure_text[0] = 0;
        g.start_pending = true;
        g.start_sequence = next_sequence();
        net_send_header(g.protocol_version, MSG_START, g.start_sequence, g.token);
        g.last_start_sent = clock_now_ms();
        return;
    }
    // The reason is stored although the client stays online; the lobby's status line appends it.
    copy_text(g.failure_text, sizeof g.failure_text, "waiting: everyone must be Ready");
    if (debugging()) printf("[NET] start refused: not everyone is Ready (%d in roster)\n", g.roster_count);
}

void net_set_autostart(int count) {
    // Stored as 0 or more, so read_switches no longer sees -1 and does not replace it from the
    // environment.
    g.autostart_threshold = count < 0 ? 0 : count;
    g.autostart_armed = false;
    g.autostart_since = 0;
}

// ---- Rooms ----

int net_room_count() { return g.room_count; }

bool net_room_entry(int index, int* id, int* running, int* players, int* mine, char* name,
                    size_t size) {
    if (index < 0 || index >= g.room_count) return false;
    const NetRoomEntry& r = g.rooms[index];
    if (id) *id = r.id;
    if (running) *running = r.running;
    if (players) *players = r.players;
    if (mine) *mine = r.mine;
    copy_text(name, size, r.name);
    return true;
}

int net_room_capacity(int index) {
    return index < 0 || index >= g.room_count ? 0 : g.rooms[index].capacity;
}

bool net_room_compatible(int index) {
    if (index < 0 || index >= g.room_count) return false;
    // On a version 1 connection rooms are compared with 1, not with the game's configured version.
    return g.rooms[index].game_version == (g.protocol_version == 1 ? 1 : g.config.version);
}

// Changes room on the open socket by leaving and sending a new hello. A number of -1 asks for a
// new room, named by room_name.
void net_join_room(int number) {
    if (g.state != NET_LOBBY || g.socket < 0) return;
    if (!((number >= 1 && number <= 65534) || number == -1)) return;
    if (g.protocol_version == 1) {
        if (number > 255) return;
        // On a version 1 connection 255 stands for a new room, so rooms proper end at 254.
        if (number == 255) number = -1;
    }
    // The leaves need the token that clear_membership zeroes on the next line.
    leave_twice();
    clear_membership();
    g.room_request = number;
    g.room_change = true;
    g.hello_value = next_sequence();
    uint32_t now = clock_now_ms();
    // Gives the new join its own ten seconds, not what remained from the old room.
    g.last_heard = now;
    net_chat_clear();
    set_state(NET_CONNECTING);
    send_hello(now);  // a room change: the current version only
}

void net_create_room(const char* name) {
    // The name is stored first because the hello sent by net_join_room carries it.
    copy_text(g.room_name, sizeof g.room_name, name);
    if (g.state != NET_LOBBY || g.socket < 0) return;
    net_join_room(-1);
}

void net_close_room(int number) {
    if ((g.state != NET_LOBBY && g.state != NET_SESSION) || g.socket < 0) return;
    if (number < 1 || number > 65534) return;
    if (g.protocol_version == 1) {
        if (number > 254) return;
        uint8_t b = (uint8_t)number;
        net_send(1, MSG_CLOSE_ROOM, 0, 0, &b, 1);
    } else {
        // Version 2 puts the room number in the header's token field; version 1 sends it as a
        // one-byte payload.
        net_send_header(2, MSG_CLOSE_ROOM, 0, (uint16_t)number);
    }
    // The room list is due again on the next tick, whatever the clock reads.
    g.last_room_request = clock_now_ms() - 2000;
}

bool net_is_joining_room() { return g.room_change && g.state == NET_CONNECTING; }

// ---- Chat ----

bool net_send_chat(const char* text) {
    if (g.state != NET_LOBBY && g.state != NET_SESSION) return false;
    return net_send_chat_text(text);
}

// Makes no test of the state, unlike net_send_chat. True means that text was left after filtering
// and trimming, not that it was delivered. Nothing is added to the local chat here.
bool net_send_chat_text(const char* text) {
    char t[NET_CHAT_MAX + 1];
    size_t n = net_chat_trim_end(t, net_printable(text, -1, t, NET_CHAT_MAX));
    if (n == 0) return false;
    uint8_t p[NET_CHAT_MAX];
    size_t len = net_wire_chat(p, t, n);
    net_send(g.protocol_version, MSG_CHAT, 0, g.token, p, len);
    return true;
}

int net_chat_count() { return g.chat_count; }
unsigned net_chat_serial() { return g.chat_serial; }

bool net_chat_line(int index, char* buf, size_t size) {
    if (index < 0 || index >= g.chat_count) return false;
    // The chat is a ring: index 0 is the oldest line, at chat_first, and higher indexes wrap past
    // the end of the array.
    copy_text(buf, size, g.chat[(g.chat_first + index) % kChatLines]);
    return true;
}

// chat_serial is left alone, since it counts lines added rather than lines held.
void net_chat_clear() {
    g.chat_first = 0;
    g.chat_count = 0;
}

void net_chat_add(const char* text, int64_t when, bool is_history) {
    char line[kChatLineMax + 1];
    time_t t = (time_t)when;
    struct tm tm;
    if (localtime_r(&t, &tm)) {
        // Up to 72000 s, 20 hours, a clock time is shown; from 72001 s a history line shows its
        // date, as the hour alone could be taken for today's.
        if (is_history && wall_now() - when >= 72001) {
            char date[32];
            strftime(date, sizeof date, "%b %d", &tm);
            snprintf(line, sizeof line, "[%s] %s", date, text ? text : "");
        } else {
            snprintf(line, sizeof line, "[%02d:%02d] %s", tm.tm_hour, tm.tm_min, text ? text : "");
        }
    } else {
        copy_text(line, sizeof line, text);
    }
    // History may be sent again after a rejoin, so a line already held is skipped. The stamp is
    // part of the comparison. Live lines are not compared, so a player can say the same thing
    // twice.
    if (is_history) {
        for (int i = 0; i < g.chat_count; i++)
            if (strcmp(g.chat[(g.chat_first + i) % kChatLines], line) == 0) return;
    }
    // A full ring gives up its oldest line. With N lines and chat_first at 0, first becomes 1 and
    // count N - 1, so the new line goes to (1 + N - 1) % N = 0, the place just freed.
    if (g.chat_count == kChatLines) {
        g.chat_first = (g.chat_first + 1) % kChatLines;
        g.chat_count--;
    }
    copy_text(g.chat[(g.chat_first + g.chat_count) % kChatLines], kChatLineMax + 1, line);
    g.chat_count++;
    g.chat_serial++;
}

void net_chat_notice(const char* format, ...) {
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    net_chat_add(text, wall_now(), false);
}

// ---- Wire ----

void net_send(int version, uint8_t type, uint16_t value, uint16_t token, const uint8_t* payload,
              size_t length) {
    // Without a socket, or with a payload above the limit, the message is dropped silently, so
    // callers need no test of their own.
    if (g.socket < 0 || length > NET_MAX_PAYLOAD) return;
    uint8_t d[NET_MAX_DATAGRAM];
    size_t n = net_wire_datagram(d, &g.config, version, type, value, token, payload, length);
    // A refused send concerns this datagram only; the timers resend what matters.
    if (n) net_udp_send(g.socket, &g.server_address, d, n);
}

void net_send_header(int version, uint8_t type, uint16_t value, uint16_t token) {
    net_send(version, type, value, token, nullptr, 0);
}

void net_send_hello(int version) {
    uint8_t p[NET_MAX_PAYLOAD];
    if (version == 1) {
        size_t n = net_wire_hello_v1(p, g.player_name, g.room_request);
        net_send(1, MSG_HELLO, g.hello_value, 0, p, n);
        return;
    }
    // Mode 2 asks for a new room, 1 for a given one, 0 for the server's choice. The number travels
    // in the token field: request 7 gives mode 1 and 7, request -1 gives mode 2 and 0.
    int mode = g.room_request < 0 ? 2 : g.room_request > 0 ? 1 : 0;
    size_t n = net_wire_hello_v2(p, g.player_name, mode, g.config.capacity, g.config.frame_size,
                                 g.room_name);
    net_send(2, MSG_HELLO, g.hello_value, g.room_request >= 0 ? (uint16_t)g.room_request : 0, p, n);
}

void net_receive_packet(const uint8_t* d, size_t len, uint32_t now) {
    NetWireMsg m;
    if (!net_wire_parse_client(&g.config, d, len, &m)) return;
    // Set after a successful parse, so malformed packets do not put off the silence timeout.
    g.last_heard = now;
    net_handle_message(m.version, m.type, m.value, m.token, m.payload, m.length);
}

void net_handle_message(int version, uint8_t type, uint16_t value, uint16_t token,
                        const uint8_t* p, size_t len) {
    // Comes before the version test because the version is not settled while connecting: either
    // one may answer.
    if (type == MSG_JOIN_REPLY && g.state == NET_CONNECTING) {
        handle_join_connecting(version, value, token, p, len);
        return;
    }
    if (version != g.protocol_version) return;
    bool online = g.state == NET_LOBBY || g.state == NET_SESSION;
    switch (type) {
    case MSG_JOIN_REPLY:
        // A refusal while online means that the server no longer counts us as a member, so the
        // client joins again.
        if (online && len > 5 && p[0] == 255) handle_dropped();
        break;
    case MSG_ROSTER:
        if (len <= 4) break;
        // A first byte of 0 during a session says that it is over. The state changes before the
        // callback, so the game already sees the lobby, and the same roster is then taken over
        // below.
        if (g.state == NET_SESSION && p[0] == 0) {
            g.session_id = 0;
            set_state(NET_LOBBY);
            if (g.config.on_session_end) g.config.on_session_end();
            char text[160];
            snprintf(text, sizeof text, "Online: the %s is over - back in the lobby", noun());
            show(text, 300);
            net_chat_notice("* the %s session ended: back in the lobby", noun());
        }
        if (g.state == NET_LOBBY || g.state == NET_SESSION) net_update_roster(p, len, 5);
        break;
    case MSG_PING_REPLY:
        // The reply returns the time we sent, so both ends of the difference come from our clock:
        // sent at 5000 and answered at 5042 gives 42 ms.
        if (len >= 4) g.ping_ms = (int)(clock_now_ms() - net_get32(p));
        break;
    case MSG_CHAT:
        if (len >= 2 && online) handle_chat(p, len);
        break;
    case MSG_ROOM_LIST:
        if (len >= 1 && online) handle_room_list(version, p, len);
        break;
    case MSG_CHAT_HISTORY:
        if (len > 5 && online) handle_history(p, len);
        break;
    case MSG_GO:
        if (online && len > 4) net_session_handle_go(value, p, len);
        break;
    case MSG_INPUT:
        if (g.state == NET_SESSION) net_session_handle_input(p, len);
        break;
    default:
        break;
    }
}

void net_update_roster(const uint8_t* payload, size_t length, size_t offset) {
    // Parsed into a local array first, so a malformed roster leaves the current one as it was.
    NetRosterEntry e[NET_MAX_ROSTER];
    int n = net_parse_roster(payload, length, offset, e);
    if (n < 0) return;
    g.roster_updates++;
    memcpy(g.roster, e, sizeof(NetRosterEntry) * (size_t)n);
    g.roster_count = n;
    // Our own entry showing the wanted flag is the confirmation that stops the ready resend; an
    // older roster with the other flag lets it go on.
    for (int i = 0; i < n; i++)
        if (g.roster[i].slot == g.my_slot && g.roster[i].ready == g.ready_value) g.ready_pending = false;
    if (debugging()) {
        printf("[NET] roster %d:", n);
        for (int i = 0; i < n; i++) printf("  %d:%s%s", g.roster[i].slot, g.roster[i].name, g.roster[i].ready ? "*" : "");
        printf("\n");
    }
}

// ---- Per frame ----

const char* net_env_prefix() {
    return g.config.env_prefix && g.config.env_prefix[0] ? g.config.env_prefix : "ENG_NET";
}

// A ping a second, in the lobby and in a session alike.
void net_ping_due(uint32_t now) {
    if (now - g.last_ping < 1000) return;
    uint8_t p[4];
    net_wire_u32(p, now);
    net_send(g.protocol_version, MSG_PING, 0, g.token, p, 4);
    g.last_ping = now;
}

// Drives the client and must be called regularly, as receiving, resends and timeouts happen
// nowhere else here. Packets are read before the timers run, so a reply that has arrived counts
// before a timeout is judged.
void net_client_tick() {
    if (g.state == NET_OFFLINE) return;
    read_switches();
    uint32_t now = clock_now_ms();
    run_script(now);
    uint8_t buf[NET_MAX_DATAGRAM];
    // The socket is tested on each pass, since handling a message can close it.
    for (int i = 0; i < kRecvPerTick && g.socket >= 0; i++) {
        NetAddress from;
        int r = net_udp_recv(g.socket, buf, sizeof buf, &from);
        if (r == NET_RECV_NONE) break;
        if (r == NET_RECV_SKIP) continue;
        if (r < 0) {
            // In a session a receive error is passed over; if the server is really gone, the
            // silence limit below ends the session.
            if (g.state != NET_SESSION) net_fail("socket error");
            break;
        }
        // The socket can receive from anyone, so datagrams from an address other than the server's
        // are skipped.
        if (!net_address_equal(&from, &g.server_address)) continue;
        if (r >= (int)NET_HEADER_V1) net_sim_filter(buf, (size_t)r, now);
    }
    // Called on each tick that gets here, even when nothing new arrived, and before the state is
    // examined.
    net_sim_release(now);
    if (g.state == NET_CONNECTING) {
        // Repeats the hello under the same hello value, so an answer to an earlier copy is still
        // accepted.
        if (now - g.last_hello_sent >= 500) {
            send_hello(now);
        }
        if (now - g.last_heard > 10000) net_fail("no response from server");
    } else if (g.state == NET_LOBBY) {
        lobby_tick(now);
    } else if (g.state == NET_SESSION) {
        // A session whose server fell silent is over (its host quit or the line broke).
        if (now - g.last_heard > 10000) {
            net_fail("connection lost");
            return;
        }
        net_session_tick(now);
    }
    g.tick_count++;
    if (debugging() && g.tick_count % 60 == 0) {
        char stalled[32] = "";
        if (g.stall_count) snprintf(stalled, sizeof stalled, "  stalled %u", g.stall_count);
        printf("[NET] %s slot %d  frames tx %u rx %u  roster %u  ping %d ms%s\n", state_name(g.state),
               g.my_slot, g.frames_tx, g.frames_rx, g.roster_updates, g.ping_ms, stalled);
    }
}

void net_client_set_hosting(bool on) { g.hosting = on; }

void net_client_set_state(NetState s) { set_state(s); }

bool net_debug_enabled() { return debugging(); }

// Returns to the start values without a leave message or a session-end callback. The configuration
// falls back to the defaults as well, so the game's own must be given again.
void net_client_reset() {
    close_socket();
    init_record();
}

// Writes the fields directly: no log line, no state_since stamp and no socket, unlike
// net_client_set_state, which goes through set_state.
void net_client_force_state(NetState state, int my_slot, uint16_t hello_value) {
    g.state = state;
    g.my_slot = my_slot;
    g.hello_value = hello_value;
}

// Null brings back the system's clock.
void net_client_set_wall_clock(int64_t (*now)()) { g_wall = now; }
