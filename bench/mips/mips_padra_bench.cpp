// The 3D command processor's hot paths: one FIFO word, and a 57-word polygon packet that
// becomes a render entry.
#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace
