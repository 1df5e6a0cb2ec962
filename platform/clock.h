// One monotonic nanosecond clock for pacing, perf figures and timeouts. Tests install
// a fake source; null restores the real one.
#pragma once
#include <cstdint>

typedef uint64_t (*ClockSource)(void* ctx);

uint64_t clock_now_ns();
// The same clock in whole milliseconds, wrapping at 32 bits (for timers compared by
// difference).
inline uint32_t clock_now_ms() { return (uint32_t)(clock_now_ns() / 1000000ull); }
void clock_set_source(ClockSource source, void* ctx);
// Sleeps on the real clock (never on a fake source).
void clock_sleep_ns(uint64_t ns);
