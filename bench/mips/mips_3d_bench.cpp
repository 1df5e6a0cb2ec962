// The 3D pipeline's hot paths on the main thread: one FIFO word, a 57-word polygon packet
// that becomes a render entry, the snapshot's palette conversion, and a whole submit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_frame.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_padra.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_rlist.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_video.h"

namespace {

void BM_PadraFifoWord(benchmark::State& state) {
    mb_padra_reset_for_test();
    const uint16_t words[4] = {0x4101, 0x0003, 0x4701, 0x1234};  // register loads
    unsigned i = 0;
    for (auto _ : state) {
        mb_padra_fifo_write(words[i++ & 3]);
    }
    benchmark::DoNotOptimize(mb_padra_state().reg[7]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PadraFifoWord);

void BM_PadraPolygonPacket(benchmark::State& state) {
    mb_padra_reset_for_test();
    mb_rlist_reset_for_test();
    std::vector<uint16_t> packet = {0x4F38, 0};
    for (int k = 0; k < 55; k++) packet.push_back((uint16_t)(k * 7 + 1));
    for (auto _ : state) {
        for (uint16_t w : packet) mb_padra_fifo_write(w);
        if (mb_rlist_filling().count == MB_RLIST_MAX) mb_rlist_swap();
    }
    benchmark::DoNotOptimize(mb_rlist_filling().count);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PadraPolygonPacket);

template <void (*Convert)(const uint8_t*, uint32_t*)>
void BM_FramePalette(benchmark::State& state) {
    std::vector<uint8_t> w(0x30000);
    for (size_t i = 0; i < w.size(); i++) w[i] = (uint8_t)(i * 131 >> 3);
    std::vector<uint32_t> out(MB_PALETTE_ENTRIES);
    for (auto _ : state) {
        Convert(w.data(), out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FramePalette<mb_frame_palette_convert>)->Name("BM_FramePalette");
BENCHMARK(BM_FramePalette<mb_frame_palette_convert_scalar>)->Name("BM_FramePaletteScalar");

// One submit of a full render list (10000 entries) with the video state, the render
// thread idle (a render that does nothing, awaited outside the timing).
void BM_FrameSubmit10000(benchmark::State& state) {
    MbCpu* cpu = (MbCpu*)calloc(1, sizeof(MbCpu));
    MbBinding b = mb_board_binding();
    mb_cpu_init(cpu, nullptr, &b, mb_main_ram());
    mb_cur = cpu;
    mb_bus_reset_for_test();
    mb_video_reset();
    mb_padra_reset_for_test();
    mb_rlist_reset_for_test();
    mb_frame_reset_for_test();
    static const MbRenderOps idle = {[](MbFrameSnapshot*) {}, [](const MbFrameSnapshot*, uint32_t*) {}, nullptr, nullptr};
    mb_render_set_ops(&idle);
    auto fill = [] {
        while (mb_rlist_add_entry(MB_ENTRY_MODEL)) {}
    };
    for (int warm = 0; warm < 2; warm++) {  // both buffers touched once
        fill();
        mb_frame_snapshot_submit();
    }
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        (void)mb_frame_latest_wait();
        state.ResumeTiming();
        mb_frame_snapshot_submit();
    }
    benchmark::DoNotOptimize(mb_frame_latest_wait().snapshot->entry_count);
    mb_frame_reset_for_test();
    mb_cur = nullptr;
    free(cpu);
}
BENCHMARK(BM_FrameSubmit10000)->Unit(benchmark::kMicrosecond);

}  // namespace
