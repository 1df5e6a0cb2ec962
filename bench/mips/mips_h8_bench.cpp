// The H8 runner over one emulated second (14,745,600 states of the sub-CPU's clock):
// asleep with nothing due, and a program woken each millisecond by a timer and a byte.
#include <benchmark/benchmark.h>

#include "boards/mips/mb_h8_chip.h"
#include "tests/kit/h8_kit.h"

namespace {

// Both benchmarks drive mb_h8_run with sleeper as the program, giving it an absolute state count
// to reach, so each call carries on from where the last one stopped. A millisecond is rounded down
// from 14745.6 to 14745 states, so a thousand of them fall 600 short of kSecond.
constexpr int64_t kSecond = 14745600, kMs = kSecond / 1000;

// A small program as a switch on the PC: the main loop at 0x100 sleeps, and the handlers at 0x300
// and 0x400 clear their request flag before RTE, or the same interrupt would be taken again.
void sleeper(MbH8Cpu* c) {
    while (c->budget > 0 && !c->asleep) switch (c->pc) {
            case 0x100: h8kit::sleep(c, 2, 0x100); break;
            case 0x300: h8kit::store8(c, 0xFFFF67, 0xFE, 8, 0x304); break;  // clear IMFA
            case 0x304: h8kit::rte(c, 10); break;
            case 0x400: h8kit::load8(c, 8, 0xFFFFB5, 6, 0x404); break;    // RDR
            case 0x404: h8kit::store8(c, 0xFFFFB4, 0xBF, 8, 0x408); break;  // clear RDRF
            case 0x408: h8kit::rte(c, 10); break;
            default: mb_h8_untranslated_stop(c); return;
        }
}

void BM_H8RunSleeping(benchmark::State& st) {
    static h8kit::Board b;
    h8kit::init(&b, MB_H8_3002);
    b.cpu.pc = 0x100;
    b.cpu.asleep = 1;
    for (auto _ : st) {
        mb_h8_run(&b.cpu, &b.periph, b.cpu.states + kSecond, sleeper);
        benchmark::DoNotOptimize(b.cpu.states);
    }
}
BENCHMARK(BM_H8RunSleeping)->Unit(benchmark::kMicrosecond);

void BM_H8RunTimerAndSerial(benchmark::State& st) {
    static h8kit::Board b;
    h8kit::init(&b, MB_H8_3002);
    auto w = [&](uint8_t a, uint8_t v) { mb_h8_periph_write(&b.periph, 0xFFFF00u + a, v); };
    // Interrupts push their return state on this stack.
    b.cpu.er[7] = 0x10000;
    b.cpu.pc = 0x100;
    h8kit::vector(&b, MB_H8_3002_IMIA0, 0x300);
    h8kit::vector(&b, MB_H8_3002_ERI0 + 1, 0x400);
    w(0x64, 0x23);  // phi/8, clear on GRA
    // The compare value is 14745 / 8 - 1 = 1842, or 0x0732, written as 0x07 and 0x32.
    w(0x6A, (uint8_t)((kMs / 8 - 1) >> 8));
    w(0x6B, (uint8_t)(kMs / 8 - 1));
    w(0x66, 1);
    w(0x60, 1);
    w(MB_SCI_BASE_3002[0] + MB_SCI_SCR, MB_SCR_RE | MB_SCR_RIE);
    for (auto _ : st) {
        int64_t t0 = b.cpu.states;
        for (int ms = 0; ms < 1000; ms++) {
            // The byte arrives mid-millisecond, 7372 states in, away from the slice's ends.
            mb_h8_sci_rx_push(&b.periph, 0, (uint8_t)ms, t0 + ms * kMs + kMs / 2);
            mb_h8_run(&b.cpu, &b.periph, t0 + (ms + 1) * kMs, sleeper);
        }
        benchmark::DoNotOptimize(b.cpu.states);
    }
    st.counters["interrupts"] = (double)(b.cpu.irq_taken[MB_H8_3002_IMIA0] + b.cpu.irq_taken[MB_H8_3002_ERI0 + 1]);
}
BENCHMARK(BM_H8RunTimerAndSerial)->Unit(benchmark::kMillisecond);

}  // namespace
