// LAN discovery: probes the broadcast address and the local host on the server port four
// times within four seconds from a socket of its own, lists up to eight servers that
// answer and can join the first one by itself. Polled once a frame while active.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/net_socket.h"

struct NetFoundServer {
    NetAddress address;
    char address_text[72];
    char host_name[17];
    uint8_t running;
    uint16_t players;
    uint16_t rooms;
};

constexpr int NET_MAX_FOUND = 8;

void net_discover_start();
void net_discover_poll();
bool net_discover_active();
void net_discover_set_autojoin(int flag);
int net_discover_count();
bool net_discover_entry(int index, char* text, size_t text_size, char* addr, size_t addr_size);
// Version-2 probe (and version-1 with legacy) to ipv4:27750 on the discovery socket.
void net_send_discovery_probe(const char* ipv4);

// Test aid: socket closed, list empty, auto-join off.
void net_discover_reset();
