// The client record, shared by the lobby client and the session exchange of this folder.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/net_client.h"
#include "platform/net_socket.h"

constexpr int kNetSimQueue = 256;
constexpr int kChatLines = 64;
constexpr int kChatLineMax = 130;
struct NetSimPacket {
    uint32_t release;
    uint16_t len;
    uint8_t data[NET_MAX_DATAGRAM];
};

struct Script {
    bool read;
    bool has_say, said_lobby, said_session;
    char say[128];
    bool has_room, room_done;
    char room[64];
    bool has_rename, rename_done;
    char rename[24];
};

struct NetClient {
    NetConfig config;
    bool configured;
    NetState state;
    uint32_t state_since;
    int socket;
    char server_text[128];
    NetAddress server_address;
    bool needs_resolve;
    char failure_text[64];
    char player_name[24];
    int protocol_version;
    uint16_t token;
    uint16_t sequence;
    uint16_t hello_value;
    uint32_t connect_started, last_hello_sent, last_heard, last_ping;
    int my_slot;
    int ping_ms;
    NetRosterEntry roster[NET_MAX_ROSTER];
    int roster_count;
    unsigned roster_updates;
    NetRoomEntry rooms[NET_MAX_ROOMS];
    int room_count;
    uint32_t last_room_request;
    int room_request;
    char room_name[32];
    bool room_change;
    bool room_fallback;  // a refused room change rejoins a free lobby
    bool ready_pending;
    int ready_value;
    uint16_t ready_sequence;
    uint32_t last_ready_sent;
    bool start_pending;
    uint16_t start_sequence;
    uint32_t last_start_sent;
    int autostart_threshold;  // -1 until read
    bool autostart_armed;
    uint32_t autostart_since;
    int debug;  // -1 until read
    char chat[kChatLines][kChatLineMax + 1];
    int chat_first, chat_count;
    unsigned chat_serial;
    Script script;
    uint32_t online_since;
    uint32_t session_id;
    unsigned tick_count;
    unsigned frames_tx, frames_rx, stall_count;
    bool hosting;
    // Session exchange
    uint32_t frames_sent;
    uint32_t last_frame[NET_MAX_ROSTER];
    uint8_t last_input[NET_MAX_FRAME_SIZE + 9];
    size_t last_input_len;
    bool input_sent;
    bool input_off;
    uint32_t stall_since;
    // Loss and stall simulation
    int sim_loss;  // -1 until read
    int sim_stall_ms;
    int sim_burst;
    int sim_delay_ms, sim_jitter_ms;  // only with the config's sim_delay
    uint32_t sim_seed;
    int sim_drop_run;
    uint32_t sim_stall_until, sim_last_arrival;
    NetSimPacket* sim_queue;  // 256 entries once switched on
    int sim_head, sim_count;
    uint32_t sim_newest_due;  // of the last one queued: nothing overtakes it
    bool switches_read;  // the service's first poll
    uint32_t seen_mask;  // slots with a frame received this session
    bool exit_hook_registered;
};

extern NetClient g_net_client;

// Session messages and the client's session tick (net_session.cpp).
void net_session_handle_go(uint16_t value, const uint8_t* p, size_t len);
void net_session_handle_input(const uint8_t* p, size_t len);
void net_session_tick(uint32_t now);
// The receive filter for datagrams from the server, and the release of held ones.
void net_sim_filter(const uint8_t* d, size_t len, uint32_t now);
void net_sim_release(uint32_t now);
void net_sim_clear();
// Client internals the session needs.
void net_client_set_state(NetState s);
// The switch prefix of the game's configuration ("ENG_NET" when it names none).
const char* net_env_prefix();
// Sends a ping when the last one is a second old.
void net_ping_due(uint32_t now);
