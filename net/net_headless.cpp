// Offline network client: keeps the name and server text, never connects. Stands in until
// the lobby client is built.
#include <cstdio>
#include <cstring>
#include "net/net_api.h"
#include "net/net_headless.h"

namespace {
// Holds 23 characters and the terminator; longer names are cut. "PLAYER" stays until a non-null
// name is set.
char g_name[24] = "PLAYER";
char g_server[128];
// Text of the latest refusal, written by resolve, connect and host start. It stays until the next
// refusal replaces it, because net_headless_reset clears only the counters.
char g_failure[128];
NetHeadlessCounts g_counts;

// snprintf cuts the text to size - 1 characters and terminates it, so the buffers stay valid
// strings. A null source empties the destination.
void copy_text(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    snprintf(dst, size, "%s", src ? src : "");
}
}  // namespace

const NetHeadlessCounts* net_headless_counts() { return &g_counts; }
void net_headless_reset() { g_counts = NetHeadlessCounts{}; }

// Null keeps the current name, whereas a null server text empties g_server.
void net_api_set_player_name(const char* name) {
    if (name) copy_text(g_name, sizeof g_name, name);
}
const char* net_api_player_name() { return g_name; }
void net_api_set_server(const char* server) { copy_text(g_server, sizeof g_server, server); }
bool net_api_resolve_server(const char* server) {
    // The 80-character limit keeps the closing quote inside the buffer: 20 + 80 + 1 characters of
    // 128.
    snprintf(g_failure, sizeof g_failure, "bad server address '%.80s'", server ? server : "");
    return false;
}
const char* net_api_server_name() { return ""; }
bool net_api_connect() {
    // Counted before the refusal, so a test can see that a connection was attempted.
    g_counts.connects++;
    copy_text(g_failure, sizeof g_failure, "online play not available");
    return false;
}
void net_api_disconnect() {}
bool net_api_host_start() {
    copy_text(g_failure, sizeof g_failure, "online play not available");
    return false;
}
void net_api_host_stop() {}
bool net_api_is_hosting() { return false; }
void net_api_discover_set_autojoin(int) {}
void net_api_discover_start() {}
bool net_api_discover_active() { return false; }
int net_api_discover_count() { return 0; }
bool net_api_discover_entry(int, char*, size_t, char*, size_t) { return false; }

bool net_api_is_online() { return false; }
bool net_api_in_session() { return false; }
bool net_api_is_joining_room() { return false; }
void net_api_status_text(char* buf, size_t size) {
    if (!buf || size == 0) return;
    // Once an attempt has been refused, its reason stays in the status line; before that it is a
    // bare "Offline".
    if (g_failure[0])
        snprintf(buf, size, "Offline (%s)", g_failure);
    else
        snprintf(buf, size, "Offline");
}

int net_api_roster_count() { return 0; }
bool net_api_roster_entry(int, char*, size_t, int*, int*) { return false; }
void net_api_set_ready(int) {}
void net_api_request_start() {}
int net_api_room_count() { return 0; }
bool net_api_room_entry(int, int*, int*, int*, int*, char*, size_t) { return false; }
void net_api_join_room(int) {}
void net_api_create_room(const char*) {}
void net_api_close_room(int) {}
bool net_api_send_chat(const char*) { return false; }
int net_api_chat_count() { return 0; }
bool net_api_chat_line(int, char*, size_t) { return false; }
unsigned net_api_chat_serial() { return 0; }

void net_api_poll() { g_counts.polls++; }
void net_api_poll_idle() { g_counts.idle_polls++; }
