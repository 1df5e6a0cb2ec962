// What the game core, the board, the host and the menu call of network play. Every call
// runs on the main thread; the client polls its sockets from the frame.
#pragma once
#include <cstddef>

// The public lobby service's host. No such service runs: the name sits under the reserved
// ".invalid" domain, so it never resolves to a stranger's machine.
// (A macro too, for the settings table's initialiser.)
#define NET_PUBLIC_LOBBY_HOST "lobby.arcade.invalid"
constexpr const char kNetPublicLobbyHost[] = NET_PUBLIC_LOBBY_HOST;

enum NetState { NET_OFFLINE, NET_CONNECTING, NET_LOBBY, NET_SESSION };

// ---- Set-up and connection ----
// The game's configuration into the client, once (every entry below makes sure of it).
void net_api_configure();
void net_api_set_player_name(const char* name);
const char* net_api_player_name();
void net_api_set_server(const char* server);
bool net_api_resolve_server(const char* server);
const char* net_api_server_name();
bool net_api_connect();
void net_api_disconnect();
bool net_api_host_start();
void net_api_host_stop();
bool net_api_is_hosting();
void net_api_discover_set_autojoin(int on);
void net_api_discover_start();
bool net_api_discover_active();
int net_api_discover_count();
bool net_api_discover_entry(int index, char* text, size_t text_size, char* addr, size_t addr_size);

// ---- State and status ----
bool net_api_is_online();
bool net_api_in_session();
bool net_api_is_joining_room();
void net_api_status_text(char* buf, size_t size);

// ---- Lobby, rooms and chat ----
int net_api_roster_count();
bool net_api_roster_entry(int index, char* name, size_t name_size, int* ready, int* is_me);
void net_api_set_ready(int flag);
void net_api_request_start();
int net_api_room_count();
bool net_api_room_entry(int index, int* id, int* racing, int* players, int* mine, char* name,
                        size_t name_size);
void net_api_join_room(int id);
void net_api_create_room(const char* name);
void net_api_close_room(int id);
bool net_api_send_chat(const char* text);
int net_api_chat_count();
bool net_api_chat_line(int index, char* buf, size_t size);
unsigned net_api_chat_serial();

// ---- Per frame ----
void net_api_poll();       // after the 68K's vblank raise
void net_api_poll_idle();  // once per host frame while paused: no local input frame

// ---- Further entries of the lobby window and the quick-chat box ----
void net_api_chat_clear();
// The adapter's own calls, for the board's EEPROM save: the save brackets its write with
// these so that a session's cabinet number, free play and car never reach the file.
void net_api_settings_for_save();
void net_api_settings_after_save();
