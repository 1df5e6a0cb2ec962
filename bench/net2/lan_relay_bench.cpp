// LAN server relay: 16 clients send one 1024-byte input frame each at 60 frames a second
// through the server on loopback; relay latency percentiles and the server thread's CPU.
// The argument says how the server thread drives the server:
//   0: ticks every 200 us (a sleep loop);
//   1: ticks when its socket has a datagram (and at least every 5 ms for its timers);
//   2: ticks once per 16.7 ms frame, as the program's network service does.
#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/lan_server.h"
#include "platform/net_socket.h"
#include "tests/net/netns.h"

namespace {

constexpr int kClients = 16;
constexpr uint16_t kFrame = 1024;
constexpr uint64_t kFrameNs = 16666667ull;

NetConfig config() {
    NetConfig c = {{'b', 'n', 0, 0}, 1, 16, kFrame, "BNET", "race", 0,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    return c;
}

uint64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}
uint64_t thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}
// The deadline is absolute, so the time a tick takes does not push later ticks back. A deadline
// already past returns at once.
void sleep_until_ns(uint64_t t) {
    timespec ts{(time_t)(t / 1000000000ull), (long)(t % 1000000000ull)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

struct Client {
    int fd = -1;
    uint16_t token = 0;
    int slot = -1;
};

// Polls for up to 2 seconds and drops every datagram that does not parse or has another type, so a
// message dropped here cannot be waited for later. On success buf, len and m describe the accepted
// datagram.
bool wait_for(Client& c, uint8_t type, uint8_t* buf, int* len, NetWireMsg* m,
              const NetConfig& cfg) {
    uint64_t end = now_ns() + 2000000000ull;
    while (now_ns() < end) {
        NetAddress from;
        int r = net_udp_recv(c.fd, buf, NET_MAX_DATAGRAM, &from);
        if (r > 0 && net_wire_parse_client(&cfg, buf, (size_t)r, m) && m->type == type) {
            *len = r;
            return true;
        }
        if (r < 0) usleep(100);
    }
    return false;
}

// The token goes out as the client holds it: 0 in the hello, then the one from the join reply. The
// send result is not checked, so a lost handshake message shows up as a timeout in wait_for.
void send(Client& c, const NetAddress& to, const NetConfig& cfg, uint8_t type, uint16_t value,
          const uint8_t* p, size_t n) {
    uint8_t d[NET_MAX_DATAGRAM];
    size_t len = net_wire_datagram(d, &cfg, 2, type, value, c.token, p, n);
    net_udp_send(c.fd, &to, d, len);
}

// The thread CPU clock counts only the calling thread, so this thread must read it itself and
// publish the total after each tick. Relaxed order is enough because neither atomic guards other
// data.
void server_loop(int mode, const std::atomic<bool>& run, std::atomic<uint64_t>& cpu) {
    uint64_t c0 = thread_cpu_ns();
    uint64_t next = now_ns();
    while (run.load(std::memory_order_relaxed)) {
        // The 5 ms limit also bounds how long a cleared run flag can go unnoticed while no
        // datagrams arrive.
        if (mode == 1) netd_wait(5);
        netd_tick();
        cpu.store(thread_cpu_ns() - c0, std::memory_order_relaxed);
        if (mode == 0) usleep(200);
        if (mode == 2) {
            next += kFrameNs;
            sleep_until_ns(next);
        }
    }
}

void BM_LanRelay16x60(benchmark::State& state) {
    net_test_private_netns();  // best effort: loopback either way
    NetConfig cfg = config();
    if (!netd_start(0, &cfg)) {
        state.SkipWithError("server did not start");
        return;
    }
    NetAddress srv;
    net_address_ipv4("127.0.0.1", netd_port(), &srv);
    std::atomic<bool> run{true};
    std::atomic<uint64_t> server_cpu{0};
    int mode = (int)state.range(0);
    // The thread holds references to run and server_cpu, which live on this stack, so it must be
    // joined before the function returns.
    std::thread server(server_loop, mode, std::cref(run), std::ref(server_cpu));
    Client cl[kClients];
    uint8_t buf[NET_MAX_DATAGRAM];
    uint8_t p[NET_MAX_PAYLOAD];
    NetWireMsg m;
    int len = 0;
    bool ok = true;
    for (int i = 0; i < kClients && ok; i++) {
        cl[i].fd = net_udp_open(4, false);
        size_t n = net_wire_hello_v2(p, "B", 0, 16, kFrame, "");
        send(cl[i], srv, cfg, MSG_HELLO, 1, p, n);
        // A first payload byte of 255 counts as a refusal; any other value is the client's slot,
        // which its input frames carry.
        ok = wait_for(cl[i], MSG_JOIN_REPLY, buf, &len, &m, cfg) && m.payload[0] != 255;
        if (ok) {
            cl[i].slot = m.payload[0];
            cl[i].token = m.token;
            uint8_t one = 1;
            send(cl[i], srv, cfg, MSG_READY, 0, &one, 1);
        }
    }
    // In mode 2 the server handles messages only once per 16.7 ms, so 60 ms leaves room for three
    // ticks to take in the ready messages before the start is sent.
    usleep(mode == 2 ? 60000 : 20000);
    for (Client& c : cl) {  // drain rosters
        NetAddress from;
        while (net_udp_recv(c.fd, buf, sizeof buf, &from) != NET_RECV_NONE) {}
    }
    uint32_t session = 0;
    if (ok) {
        send(cl[0], srv, cfg, MSG_START, 0, nullptr, 0);
        for (Client& c : cl) {
            ok = ok && wait_for(c, MSG_GO, buf, &len, &m, cfg);
            if (!ok) break;
            session = net_get32(m.payload);
            uint8_t ack[2];
            // The acknowledgement echoes the value from this client's own go message.
            net_wire_u16(ack, m.value);
            send(c, srv, cfg, MSG_GO_ACK, 0, ack, 2);
        }
    }
    if (!ok) {
        // There is no return here: the server thread is running, and destroying a joinable
        // std::thread ends the process. The loop below breaks at once and the cleanup still runs.
        state.SkipWithError("clients did not get into a session");
    }
    std::vector<double> lat;
    // 300 frames of 16 * 15 relays give 72000 samples, well under 1048576, so the vector does not
    // reallocate while measuring.
    lat.reserve(1 << 20);
    static uint8_t rx[NET_BATCH_MAX][NET_MAX_DATAGRAM];
    NetRecvSlot slots[NET_BATCH_MAX];
    // Slot k must keep pointing at row k, because the receive loop reads slot k's bytes from
    // rx[k].
    for (int i = 0; i < NET_BATCH_MAX; i++) slots[i] = NetRecvSlot{rx[i], sizeof rx[i], 0, {}};
    pollfd pf[kClients];
    for (int i = 0; i < kClients; i++) pf[i] = pollfd{cl[i].fd, POLLIN, 0};
    // The baselines are taken after the handshake, so joining does not count towards the CPU
    // share.
    uint64_t frames = 0, cpu_start = server_cpu.load(), t_start = now_ns();
    uint8_t data[kFrame] = {};
    for (auto _ : state) {
        if (!ok) break;
        uint64_t frame_start = now_ns();
        for (Client& c : cl) {
            uint64_t t = now_ns();
            // The send time travels in the first 8 bytes of the frame. Sender and receiver share
            // one monotonic clock, so the difference is the latency.
            memcpy(data, &t, 8);
            size_t n = net_wire_input(p, session, (uint32_t)frames, (uint8_t)c.slot, data, kFrame);
            send(c, srv, cfg, MSG_INPUT, 0, p, n);
        }
        // Collect the relays of this frame until the next one is due: wait on all client
        // sockets at once and read each in batches, so that the clients' own reading
        // adds little to the figures.
        uint64_t due = frame_start + kFrameNs;
        for (uint64_t t = now_ns(); t < due; t = now_ns()) {
            // The wait stays below one 16.7 ms frame, so the seconds field can be 0.
            timespec wait{0, (long)(due - t)};
            if (ppoll(pf, kClients, &wait, nullptr) <= 0) continue;
            for (int i = 0; i < kClients; i++) {
                if (!(pf[i].revents & POLLIN)) continue;
                int n;
                while ((n = net_udp_recv_many(cl[i].fd, slots, NET_BATCH_MAX)) > 0) {
                    // One arrival time serves the whole batch, taken after the read.
                    uint64_t at = now_ns();
                    for (int k = 0; k < n; k++) {
                        const uint8_t* d = rx[k];
                        // Only full-size input relays count: header, 9 bytes of input fields, then
                        // the 1024-byte frame that starts with the send time. A relay read during
                        // a later frame still gets its true latency.
                        if (slots[k].result == (int)(NET_HEADER_V2 + kFrame + 9) &&
                            d[4] == MSG_INPUT) {
                            uint64_t sent;
                            memcpy(&sent, d + NET_HEADER_V2 + 9, 8);
                            lat.push_back((double)(at - sent) / 1000.0);
                        }
                    }
                }
            }
        }
        frames++;
    }
    uint64_t wall = now_ns() - t_start;
    uint64_t cpu = server_cpu.load() - cpu_start;
    run = false;
    // The join comes before netd_stop so that no tick can run while the server is being shut down.
    server.join();
    netd_stop();
    for (Client& c : cl) net_socket_close(c.fd);
    if (!lat.empty()) {
        std::sort(lat.begin(), lat.end());
        state.counters["relay_p50_us"] = lat[lat.size() / 2];
        // With 72000 samples this is index 71280; the division rounds down, so the index stays
        // inside a non-empty vector.
        state.counters["relay_p99_us"] = lat[lat.size() * 99 / 100];
        state.counters["relays"] = (double)lat.size();
        // Each input should reach the 15 other clients, so relays below this figure were lost or
        // came after the last frame's deadline.
        state.counters["expected"] = (double)(frames * kClients * (kClients - 1));
    }
    // 100 means the server thread kept one core fully busy.
    state.counters["server_cpu_pct"] = wall ? 100.0 * (double)cpu / (double)wall : 0;
}
// Each iteration lasts a whole frame, so 300 of them take about 5 seconds per drive mode.
BENCHMARK(BM_LanRelay16x60)
    ->ArgName("drive")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace
