// The slice presenter's early return: every guest slice ends in mb_host_swap while the
// swap-paced path runs, and seven calls in eight (and every call with no tick due) must
// cost next to nothing.
#include <benchmark/benchmark.h>

#include "boards/mips/mb_host.h"

namespace {

void BM_HostSwapEarlyReturn(benchmark::State& state) {
    for (auto _ : state) {
        mb_host_swap();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HostSwapEarlyReturn);

}  // namespace
