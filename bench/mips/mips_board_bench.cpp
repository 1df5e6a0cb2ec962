// The MIPS board's hot paths: bus reads outside main RAM, the video advance with nothing
// due, the text layer and mix of one picture, and a whole headless run of the test game.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_frame_hook.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_video.h"

namespace {

MbCpu g_cpu;

void board() {
    MbBinding b = mb_board_binding();
    mb_cpu_init(&g_cpu, nullptr, &b, mb_main_ram());
    mb_cur = &g_cpu;
    mb_bus_reset_for_test();
    mb_set_instruction_limit(~0ull);
    mb_video_reset();
}

void BM_BusRead(benchmark::State& state) {
    board();
    const uint32_t addr = (uint32_t)state.range(0);
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += mb_bus_read(addr, 2);
        benchmark::DoNotOptimize(sum);
    }
}
// Shared RAM, text RAM, and port 1's data word.
BENCHMARK(BM_BusRead)->Arg(0xA4400100)->Arg(0xA6800100)->Arg(0xAC000014);

void BM_VideoAdvanceNothingDue(benchmark::State& state) {
    board();
    for (auto _ : state) mb_video_advance(1);
}
BENCHMARK(BM_VideoAdvanceNothingDue);

// The per-frame hook with every switch off: its own work and the frame snapshot's copy,
// the render thread idle (a render that does nothing).
void BM_FrameHookAllOff(benchmark::State& state) {
    board();
    mb_frame_hook_reset_for_test();
    mb_frame_reset_for_test();
    static const MbRenderOps idle = {nullptr, nullptr, nullptr, nullptr};
    mb_render_set_ops(&idle);
    uint32_t frame = 1;
    for (auto _ : state) mb_frame_hook(frame++);
    mb_frame_reset_for_test();
}
BENCHMARK(BM_FrameHookAllOff);

void BM_TextRenderAndMix(benchmark::State& state) {
    board();
    uint8_t* text = mb_text_ram();
    for (uint32_t i = 0; i < 0x1E000; i++) text[i] = (uint8_t)(i * 37 + (i >> 7));
    for (uint32_t i = 0; i < 4096; i++) {
        text[0x1E000 + 2 * i] = (uint8_t)((i * 7) >> 8 & 0xF3);
        text[0x1E000 + 2 * i + 1] = (uint8_t)(i * 7);
    }
    MbVideoState s{};
    mb_video_state_capture(&s);
    std::vector<uint16_t> pens(MB_PIC_W * MB_PIC_H);
    std::vector<uint8_t> ids(MB_PIC_W * MB_PIC_H);
    std::vector<uint32_t> pic(MB_PIC_W * MB_PIC_H);
    for (auto _ : state) {
        mb_tilko_text_render(&s, pens.data(), ids.data());
        mb_gorin_mix_layer(&s, pic.data(), pens.data(), ids.data(), MB_LAYER_TEXT);
        benchmark::DoNotOptimize(pic.data());
    }
}
BENCHMARK(BM_TextRenderAndMix)->Unit(benchmark::kMillisecond);

// 60 frames of 2,826,920.25 instructions.
// Both H8 CPUs of the test game asleep between their interrupts, brought on by a step of
// main instructions per call: mostly nothing due (the board events and the CPUs' own
// wake-ups come every few thousand instructions and are part of the figure).
void BM_H8RunToAsleep(benchmark::State& state) {
    board();
    mb_h8_reset_for_test();
    mb_h8_load_and_start(TM_ROMS);
    mb_subcpu_control_write(0x4C4000A, 2, 1);
    uint64_t t = 3000000, step = (uint64_t)state.range(0);
    mb_h8_run_to(t);  // past the clock read and the first answers
    for (auto _ : state) {
        mb_h8_run_to(t += step);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_H8RunToAsleep)->Arg(1)->Arg(100);

void BM_HeadlessRun60Frames(benchmark::State& state) {
    const std::string cmd = "TM_OUT_PORT=0 " + std::string(TM_EXE) + " reset 169615215 >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("the program failed");
    }
}
BENCHMARK(BM_HeadlessRun60Frames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
