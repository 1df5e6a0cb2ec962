// The outputs' frame on the main thread with four clients connected (a thread drains
// them): a frame with nothing new, a typical one (a lamp and the recoil change) and one
// that resends every line. In a private network namespace when one can be made.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "boards/mips/mb_outputs.h"
#include "tests/net/netns.h"
#include "tests/net/tcp_client.h"

namespace {

constexpr int kPort = 27763;

struct Clients {
    int fd[4];
    std::atomic<bool> done{false};
    std::thread drain;
};

void connect_four(Clients* c) {
    for (int i = 0; i < 100 && !mb_outputs_listening(); i++) usleep(1000);
    for (int& fd : c->fd) fd = tcp_client_connect(kPort, 1000);
    c->drain = std::thread([c] {
        pollfd p[4];
        for (int i = 0; i < 4; i++) p[i] = {c->fd[i], POLLIN, 0};
        char buf[4096];
        while (!c->done)
            if (poll(p, 4, 10) > 0)
                for (pollfd& q : p)
                    if (q.revents & POLLIN) recv(q.fd, buf, sizeof buf, 0);
    });
}

void disconnect(Clients* c) {
    mb_outputs_stop();
    c->done = true;
    c->drain.join();
    for (int fd : c->fd) close(fd);
    mb_outputs_reset_for_test();
}

void run(benchmark::State& st, bool all) {
    net_test_private_netns();
    setenv("TM_OUT_PORT", "27763", 1);
    setenv("TM_OUT_LAMPS", "1", 1);
    mb_outputs_reset_for_test();
    MbOutputsInput in = {0, 0, 0, 0};
    mb_outputs_frame_from(&in);
    Clients c;
    connect_four(&c);
    uint32_t f = 0;
    const int kind = (int)st.range(0);
    for (auto _ : st) {
        f++;
        if (kind == 1) {  // lamp 7 and the recoil follow the frame
            in.lamps = (uint8_t)(f & 1);
            in.port = (uint8_t)(f & 1);
        }
        if (all) mb_outputs_set_lamps(1);
        mb_outputs_frame_from(&in);
        // At 60 frames a second the thread has time to send; here it is given a little.
        if ((f & 63) == 0) {
            st.PauseTiming();
            usleep(200);
            st.ResumeTiming();
        }
    }
    disconnect(&c);
}

void BM_OutputsFrame(benchmark::State& st) { run(st, false); }
void BM_OutputsFrameResendAll(benchmark::State& st) { run(st, true); }

}  // namespace

BENCHMARK(BM_OutputsFrame)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_OutputsFrameResendAll)->Arg(0)->Unit(benchmark::kNanosecond);
