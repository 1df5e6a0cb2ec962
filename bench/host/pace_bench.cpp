// How late pace_wait_until wakes on the real clock: 600 timer-paced game frames of
// 16.693 ms (SDL's delay with the 1.5 ms margin, then the spin), with the mean and the
// largest overshoot past each deadline and the frames more than 200 us late as counters.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdint>

#include "host/pacing.h"
#include "platform/clock.h"

namespace {

void sdl_delay(void*, uint32_t ms) { SDL_Delay(ms); }

void BM_PaceWaitOvershoot(benchmark::State& state) {
    const PaceOps ops = {nullptr, nullptr, sdl_delay, nullptr, nullptr, nullptr};
    double mean_us = 0, max_us = 0, over = 0;
    for (auto _ : state) {
        uint64_t deadline = clock_now_ns();
        uint64_t sum = 0, worst = 0;
        int late_frames = 0;
        for (int i = 0; i < 600; i++) {
            deadline += kGameFrameNs;
            pace_wait_until(&ops, deadline);
            uint64_t late = clock_now_ns() - deadline;
            sum += late;
            if (late > worst) worst = late;
            if (late > 200000) late_frames++;
        }
        mean_us = (double)sum / 600 / 1000.0;
        max_us = (double)worst / 1000.0;
        over = late_frames;
    }
    state.counters["overshoot_mean_us"] = mean_us;
    state.counters["overshoot_max_us"] = max_us;
    state.counters["frames_over_200us"] = over;
}
BENCHMARK(BM_PaceWaitOvershoot)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
