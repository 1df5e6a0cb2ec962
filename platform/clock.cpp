#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

// The audio and render threads read the clock too, so the source is swapped atomically.
static std::atomic<ClockSource> g_source{nullptr};
static std::atomic<void*> g_ctx{nullptr};

static uint64_t real_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t clock_now_ns() {
    ClockSource src = g_source.load(std::memory_order_acquire);
    if (src) return src(g_ctx.load(std::memory_order_relaxed));
    return real_now_ns();
}

void clock_set_source(ClockSource source, void* ctx) {
    g_ctx.store(ctx, std::memory_order_relaxed);
    g_source.store(source, std::memory_order_release);
}

void clock_sleep_ns(uint64_t ns) {
    if (ns == 0) return;
    uint64_t until = real_now_ns() + ns;
    timespec ts;
    ts.tv_sec = (time_t)(until / 1000000000ull);
    ts.tv_nsec = (long)(until % 1000000000ull);
    // Absolute deadline, so a signal does not stretch the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}
