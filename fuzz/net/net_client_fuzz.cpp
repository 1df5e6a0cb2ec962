// The client's whole receive path (check, handler, roster, rooms, chat and history) on
// arbitrary datagrams, in a state chosen by the first byte. No socket is open, so
// nothing is sent and a rejoin stops at "no server set".
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/net_client.h"

static int64_t fixed_wall() { return 1700000000; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    net_client_reset();
    net_client_set_wall_clock(fixed_wall);
    NetConfig c = net_default_config;
    c.game_tag[0] = 'z';
    c.game_tag[1] = 'v';
    c.legacy = data[0] & 1;
    net_configure(&c);
    NetState st = (data[0] & 2) ? NET_LOBBY : NET_CONNECTING;
    net_client_force_state(st, (data[0] >> 2) & 15, 5);
    net_receive_packet(data + 1, size - 1, 1000);
    if (net_roster_count() < 0 || net_roster_count() > 16) abort();
    if (net_room_count() < 0 || net_room_count() > 32) abort();
    if (net_chat_count() < 0 || net_chat_count() > 64) abort();
    char line[256];
    for (int i = 0; i < net_chat_count(); i++) {
        if (!net_chat_line(i, line, sizeof line) || strlen(line) > 130) abort();
        for (const char* p = line; *p; p++)
            if ((uint8_t)*p < 0x20 || (uint8_t)*p == 0x7F) abort();
    }
    for (int i = 0; i < net_roster_count(); i++) {
        if (net_roster_slot(i) < 0 || net_roster_slot(i) > 15) abort();
        if (!net_roster_entry(i, line, sizeof line, nullptr, nullptr) || strlen(line) > 16) abort();
    }
    return 0;
}
