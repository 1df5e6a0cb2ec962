// The cabinet link: encode plus decode of a full 1024-byte frame, and the lockstep frame
// exchange of four processes on loopback (the p99 of one frame's exchange).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_main.h"
#include "platform/clock.h"

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

EbGameDescriptor g_desc = [] {
    EbGameDescriptor d{};
    d.title = "Link Bench";
    d.tag = "LB";
    d.link_attach = [](int) {};
    return d;
}();

// 8 records of 100 words (114 bytes each) and one of 93 (106): 1021 bytes with the header.
void fill_ring() {
    EbLinkTransport* t = eb_link_state();
    t->out_read = t->out_write = 0;
    for (int i = 0; i < 9; i++) {
        const int words = i < 8 ? 100 : 93;
        LinkxPacket& p = t->out_ring[t->out_write];
        p.w[0] = (uint16_t)words;
        for (int j = 0; j < words; j++) p.w[j + 1] = (uint16_t)((i * 31 + j * 7) & 0x1FF);
        t->out_write = (t->out_write + 1) % 64;
    }
}

void BM_LinkEncodeDecodeFullFrame(benchmark::State& state) {
    eb_desc = &g_desc;
    eb_link_reset_for_tests();
    EbLinkTransport* t = eb_link_state();
    uint8_t buf[kEbLinkFrameBytes];
    size_t len = 0;
    fill_ring();
    t->ring_mask = 0x7;
    for (auto _ : state) {
        // Encoding only moves the read index: the same nine packets serve every round.
        t->out_read = 0;
        t->own = 1;
        t->chip.rx_read = t->chip.rx_write = 0;
        len = eb_link_encode(buf, sizeof buf);
        t->own = 2;
        eb_link_decode(1, buf, len);
        benchmark::DoNotOptimize(t->chip.rx_write);
    }
    state.counters["frame_bytes"] = (double)len;
}
BENCHMARK(BM_LinkEncodeDecodeFullFrame);

// Cabinets 1-3 are children; cabinet 0 (this process) times each frame's exchange.
void BM_LinkLockstepFourProcesses(benchmark::State& state) {
    constexpr int kFrames = 3000;
    eb_desc = &g_desc;
    pid_t kids[3];
    for (int c = 1; c <= 3; c++) {
        pid_t pid = fork();
        if (pid == 0) {
            eb_link_reset_for_tests();
            char spec[32];
            snprintf(spec, sizeof spec, "%d/4:28200", c);
            freopen("/dev/null", "w", stdout);
            if (!eb_link_setup(spec, "LB")) _exit(1);
            for (uint32_t f = 1; f <= kFrames + 10; f++) eb_link_frame(f);
            _exit(0);
        }
        kids[c - 1] = pid;
    }
    eb_link_reset_for_tests();
    if (!eb_link_setup("0/4:28200", "LB")) {
        state.SkipWithError("cannot bind");
        return;
    }
    std::vector<double> us;
    us.reserve(kFrames);
    uint32_t f = 0;
    for (auto _ : state) {
        const uint64_t t0 = clock_now_ns();
        eb_link_frame(++f);
        us.push_back((double)(clock_now_ns() - t0) / 1000.0);
    }
    for (; f < kFrames + 10; ) eb_link_frame(++f);
    for (pid_t k : kids) waitpid(k, nullptr, 0);
    std::sort(us.begin(), us.end());
    // The first frames meet cabinets still starting; the steady state is what counts.
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
}
BENCHMARK(BM_LinkLockstepFourProcesses)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
