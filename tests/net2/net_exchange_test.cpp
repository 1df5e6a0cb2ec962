// Three client processes (the client is one record per process) exchange 10000 input
// frames each through the LAN server of the parent process, on loopback inside a
// private network namespace; every frame of every peer must arrive, in order.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "net/lan_server.h"
#include "net/net_client.h"
#include "net/net_session.h"
#include "platform/clock.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

namespace {

constexpr uint32_t kFrames = 10000;
constexpr int kClients = 3;

uint32_t g_next[16];
bool g_gap;
uint32_t g_received;

int poll_input(uint8_t* b) {
    if (net_frames_sent() >= kFrames) return 0;
    uint32_t f = net_frames_sent();
    memcpy(b, &f, 4);
    b[4] = (uint8_t)net_my_slot();
    memset(b + 5, 0xA5, 3);
    return 1;
}

void deliver(int slot, const uint8_t* d, uint32_t frame) {
    uint32_t f;
    memcpy(&f, d, 4);
    if (f != frame || d[4] != slot || frame != g_next[slot]) g_gap = true;
    g_next[slot] = frame + 1;
    g_received++;
}

NetConfig config() {
    NetConfig c = net_test_config("xe", 1, 4, 8, "XNET");
    c.poll_input = poll_input;
    c.deliver_input = deliver;
    return c;
}

uint64_t ms() { return clock_now_ns() / 1000000ull; }

// 0: all frames in order; 1: a gap; 2: no session; 3: not all frames within the time.
int client_main() {
    NetConfig c = config();
    net_configure(&c);
    net_set_server("127.0.0.1:27750");
    if (!net_connect()) return 2;
    uint64_t t0 = ms();
    bool ready = false;
    while (net_state() != NET_SESSION) {
        net_poll();
        if (net_state() == NET_LOBBY && !ready) {
            net_set_ready(1);
            ready = true;
        }
        if (net_roster_count() == kClients && net_all_ready() && net_my_slot() == 0) net_request_start();
        if (ms() - t0 > 20000) return 2;
        usleep(1000);
    }
    uint32_t want = kFrames * (kClients - 1);
    uint64_t done_at = 0;
    while (ms() - t0 < 60000) {
        net_wait_for_peers(4, 2000);
        net_poll();
        if (g_received >= want && net_frames_sent() >= kFrames) {
            // Stay a moment so the last frames reach the slower peers' resend path too.
            if (!done_at) done_at = ms();
            if (ms() - done_at > 1000) break;
        }
        usleep(200);
    }
    fprintf(stderr, "client slot %d: received %u of %u, sent %u, gap %d\n", net_my_slot(), g_received,
            want, net_frames_sent(), g_gap);
    if (g_gap) return 1;
    return g_received == want ? 0 : 3;
}

TEST(NetExchange, ThreeProcessesTenThousandFrames) {
    NET_TEST_NETNS();
    NetConfig c = config();
    ASSERT_TRUE(netd_start(27750, &c));
    pid_t pids[kClients];
    for (int i = 0; i < kClients; i++) {
        pids[i] = fork();
        if (pids[i] == 0) {
            netd_stop();
            _exit(client_main());
        }
    }
    int left = kClients;
    int status[kClients] = {};
    bool done[kClients] = {};
    uint64_t t0 = ms();
    while (left > 0 && ms() - t0 < 90000) {
        netd_tick();
        for (int i = 0; i < kClients; i++) {
            if (done[i]) continue;
            int st;
            if (waitpid(pids[i], &st, WNOHANG) == pids[i]) {
                done[i] = true;
                status[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 100;
                left--;
            }
        }
        usleep(100);
    }
    for (int i = 0; i < kClients; i++)
        if (!done[i]) {
            kill(pids[i], SIGKILL);
            waitpid(pids[i], nullptr, 0);
            status[i] = 101;
        }
    netd_stop();
    for (int i = 0; i < kClients; i++) EXPECT_EQ(status[i], 0) << "client " << i;
}

}  // namespace
