#include "net/output_server.h"

#include <cstdio>
#include <cstring>

#include "platform/net_socket.h"

void output_server_set_name(const char* zip_name, char out[32]) {
    snprintf(out, 32, "%s", zip_name && zip_name[0] ? zip_name : "kvra");
    char* dot = strrchr(out, '.');
    if (dot) *dot = 0;
}

void output_server_init(OutputServer* s, const char* zip_name) {
    s->listen_fd = -1;
    for (int& c : s->clients) c = -1;
    output_server_set_name(zip_name, s->set_name);
    s->previous = 0;
}

// 127.0.0.0/8 only: anything else can be reached from another machine.
static bool loopback_address(const char* a) {
    unsigned b0, b1, b2, b3;
    char tail;
    return sscanf(a, "%u.%u.%u.%u%c", &b0, &b1, &b2, &b3, &tail) == 4 && b0 == 127;
}

bool output_server_open(OutputServer* s, const char* address, long port) {
    if (port <= 0) return false;
    if (!address || !address[0]) address = "127.0.0.1";
    int fd = port <= 65535 ? net_tcp_listen(address, (uint16_t)port, OUTPUT_SERVER_BACKLOG) : -1;
    if (fd < 0) {
        printf("[OUT] output port %s:%ld not available (another emulator running?): outputs are not published\n",
               address, port);
        fflush(stdout);
        return false;
    }
    s->listen_fd = fd;
    if (!loopback_address(address))
        printf("[OUT] warning: outputs bound to %s: any host that reaches it can read the outputs\n", address);
    printf("[OUT] outputs on tcp %s:%ld (MAME network-output protocol, set '%s')\n", address, port, s->set_name);
    fflush(stdout);
    return true;
}

static void drop(OutputServer* s, int i) {
    net_socket_close(s->clients[i]);
    s->clients[i] = -1;
}

void output_server_accept(OutputServer* s) {
    if (s->listen_fd < 0) return;
    for (;;) {
        int fd = net_tcp_accept(s->listen_fd);
        if (fd < 0) return;
        int slot = -1;
        for (int i = 0; i < OUTPUT_SERVER_CLIENTS && slot < 0; i++)
            if (s->clients[i] < 0) slot = i;
        if (slot < 0) {
            net_socket_close(fd);
            continue;
        }
        char hello[64];
        int n = snprintf(hello, sizeof hello, "mame_start = %s\r", s->set_name);
        if (!net_tcp_send(fd, hello, (size_t)n)) {
            net_socket_close(fd);
            continue;
        }
        s->clients[slot] = fd;
    }
}

void output_server_broadcast(OutputServer* s, const char* line, size_t len) {
    for (int i = 0; i < OUTPUT_SERVER_CLIENTS; i++)
        if (s->clients[i] >= 0 && !net_tcp_send(s->clients[i], line, len)) drop(s, i);
}

uint16_t output_server_send_changes(OutputServer* s, uint16_t word, uint32_t frame, bool debug) {
    const uint16_t changed = word ^ s->previous;
    for (int bit = 0; bit < 16; bit++) {
        if (!(changed >> bit & 1)) continue;
        char line[32];
        int n = snprintf(line, sizeof line, "mcuout%d = %d\r", bit, word >> bit & 1);
        if (debug) printf("[OUT] f%u %s\n", frame, line);
        output_server_broadcast(s, line, (size_t)n);
    }
    if (debug && changed) fflush(stdout);
    s->previous = word;
    return changed & word;
}

int output_server_client_count(const OutputServer* s) {
    int n = 0;
    for (int c : s->clients) n += c >= 0;
    return n;
}

void output_server_close(OutputServer* s, const char* stop_line) {
    if (stop_line) output_server_broadcast(s, stop_line, strlen(stop_line));
    for (int i = 0; i < OUTPUT_SERVER_CLIENTS; i++)
        if (s->clients[i] >= 0) drop(s, i);
    net_socket_close(s->listen_fd);
    s->listen_fd = -1;
}
