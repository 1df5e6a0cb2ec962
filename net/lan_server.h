// The LAN server that any player can host inside the game process: one lobby of up to 16
// members on a non-blocking UDP socket, session start when everyone is ready, input
// and chat relay, and the session's end by idleness or age. Ticked by the network
// service on the main thread.
#pragma once
#include <cstdint>

#include "net/net_wire.h"
#include "platform/net_socket.h"

// Refused (false) without a configuration or with a frame size outside 1..1024, and when
// the port cannot be bound (no address reuse: a busy port stays busy). True at once when
// already running.
bool netd_start(uint16_t port, const NetConfig* config);
void netd_stop();
bool netd_is_running();
void netd_set_host_name(const char* name);
// On: a running session ends when a single player is left in it (a link of two cabinets
// cannot go on alone). Off (the default): it goes on until everyone has left.
void netd_set_ends_when_alone(bool on);
void netd_tick();

void netd_send_join_reply(const NetAddress* to, bool v1, int slot, int reason, uint16_t value);
void netd_broadcast_roster();
void netd_send_go(int slot);

// ---- Test and benchmark aids ----
uint16_t netd_port();
// Waits up to timeout_ms for a datagram on the server's socket (false on time-out or when
// not running), for drivers that tick the server when there is work.
bool netd_wait(int timeout_ms);
