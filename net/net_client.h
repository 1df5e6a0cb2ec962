// The player's side of network play: one client per process that joins one server over a
// non-blocking UDP socket, keeps the lobby roster, ready and start requests, rooms and a
// ring of chat lines, pings the server and gives up with a short failure text. Main
// thread only; times are milliseconds of the project clock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/net_api.h"  // NetState
#include "net/net_wire.h"

// ---- Configuration and address ----
void net_configure(const NetConfig* config);  // null installs net_default_config
const NetConfig* net_config();
bool net_set_server(const char* text);
const char* net_server_name();
bool net_resolve_server(const char* text);
void net_set_player_name(const char* name);
const char* net_player_name();

// ---- Connection ----
bool net_connect();
bool net_open();
void net_disconnect();
void net_fail(const char* text);
void net_status_text(char* buf, size_t size);
NetState net_state();
bool net_is_online();
bool net_in_session();
int net_my_slot();
int net_ping_ms();
const char* net_failure_text();
void net_set_failure_text(const char* text);

// ---- Roster, ready and start ----
int net_roster_count();
bool net_roster_entry(int index, char* name, size_t size, int* ready, int* is_me);
int net_roster_slot(int index);
int net_my_ready();
bool net_all_ready();
void net_set_ready(int flag);
void net_request_start();
// Run-time autostart count (0 = off), clearing its timer; otherwise read once from the
// "<prefix>_AUTOSTART" switch.
void net_set_autostart(int count);

// ---- Rooms (public server only) ----
int net_room_count();
bool net_room_entry(int index, int* id, int* running, int* players, int* mine, char* name,
                    size_t size);
int net_room_capacity(int index);
bool net_room_compatible(int index);
void net_join_room(int number);
void net_create_room(const char* name);
void net_close_room(int number);
bool net_is_joining_room();

// ---- Chat ----
bool net_send_chat(const char* text);
bool net_send_chat_text(const char* text);
int net_chat_count();
unsigned net_chat_serial();
bool net_chat_line(int index, char* buf, size_t size);
void net_chat_clear();
void net_chat_add(const char* text, int64_t time, bool is_history);
void net_chat_notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Wire ----
void net_send(int version, uint8_t type, uint16_t value, uint16_t token, const uint8_t* payload,
              size_t length);
void net_send_header(int version, uint8_t type, uint16_t value, uint16_t token);
void net_send_hello(int version);
void net_receive_packet(const uint8_t* d, size_t len, uint32_t now);
void net_handle_message(int version, uint8_t type, uint16_t value, uint16_t token,
                        const uint8_t* payload, size_t length);
void net_update_roster(const uint8_t* payload, size_t length, size_t offset);

// Whether "<prefix>_DEBUG" asks for the debug lines (read once).
bool net_debug_enabled();

// ---- Per frame ----
void net_client_tick();
// Whether the LAN server of this process runs (the status line says "Hosting: ").
void net_client_set_hosting(bool on);

// ---- Test aids ----
// Back to the start-of-process record (socket closed, switches to be read again).
void net_client_reset();
// Puts the client into a state without a socket (sends are dropped), for driving the
// message handler directly; hello_value is the join reply value that counts.
void net_client_force_state(NetState state, int my_slot, uint16_t hello_value);
// Wall-clock seconds for chat stamps; null restores time().
void net_client_set_wall_clock(int64_t (*now)());
