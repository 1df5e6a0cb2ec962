// The 3D pipeline's hot paths on the main thread: one FIFO word, a 57-word polygon packet
// that becomes a render entry, and the snapshot's palette conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "boards/mips/mb_frame.h"
#include "boards/mips/mb_padra.h"
#include "boards/mips/mb_rlist.h"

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

}  // namespace
