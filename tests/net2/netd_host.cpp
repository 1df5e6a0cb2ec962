// The LAN server on a stepped clock, driven over stdin by the Python fake-client suite:
// "tick" runs one server tick, "adv N" moves the clock N ms, "quit" ends. Each command
// is answered with "ok" after the server's own lines. Arguments: port, capacity,
// frame size, and 1 when a running session ends with a single player left.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lan_server.h"
#include "platform/clock.h"

namespace {
uint64_t g_ns = 1000000000ull;
uint64_t stepped(void*) { return g_ns; }
}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    clock_set_source(stepped, nullptr);
    int port = argc > 1 ? atoi(argv[1]) : 27750;
    NetConfig cfg = {{'z', 'v', 0, 0}, 3, (uint8_t)(argc > 2 ? atoi(argv[2]) : 4),
                     (uint16_t)(argc > 3 ? atoi(argv[3]) : 8), "ENG_NET", "race", 1,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    netd_set_ends_when_alone(argc > 4 && atoi(argv[4]) != 0);
    if (!netd_start((uint16_t)port, &cfg)) {
        printf("start failed\n");
        return 1;
    }
    printf("ready\n");
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "tick", 4) == 0) netd_tick();
        else if (strncmp(line, "adv ", 4) == 0) g_ns += strtoull(line + 4, nullptr, 10) * 1000000ull;
        else if (strncmp(line, "quit", 4) == 0) break;
        printf("ok\n");
    }
    netd_stop();
    return 0;
}
