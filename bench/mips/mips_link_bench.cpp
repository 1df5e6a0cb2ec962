// One frame of the link's transport: a 32-word frame transmitted by the chip, the
// outgoing payload filled (it repeats the recent frames), the partner's payload taken
// and its new frame delivered into the receive ring. No heap allocation in the loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/alloc_count.h"
#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_lunet.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_runtime.h"

namespace {

constexpr int kWords = 32, kRecords = 20;

void BM_MbLinkPayloadFillAndReceive(benchmark::State& state) {
    MbCpu* cpu = (MbCpu*)calloc(1, sizeof(MbCpu));
    MbBinding b = mb_board_binding();
    mb_cpu_init(cpu, nullptr, &b, mb_main_ram());
    mb_cur = cpu;
    mb_lunet_reset_for_test();
    mb_link_hook_session_start(0, 2);
    for (int i = 0; i < kWords; i++)
        mb_board_write(0x6200000 + 2 * i, 2, (uint32_t)(i * 7) | (i == kWords - 1 ? 0x100u : 0u));
    // The partner's payload: its 20 latest frames of 32 words.
    uint8_t in[MB_LINK_PAYLOAD_BYTES] = {};
    in[0] = kRecords;
    for (int r = 0; r < kRecords; r++) {
        uint8_t* p = in + 1 + r * (4 + kWords);
        p[3] = kWords;
        for (int i = 0; i < kWords; i++) p[4 + i] = (uint8_t)(r + i);
    }
    in[1016] = 'T';
    in[1017] = 'M';
    uint8_t out[MB_LINK_PAYLOAD_BYTES];
    uint16_t seq = 0;
    uint32_t frame = 1;
    long before = bench_allocs();
    for (auto _ : state) {
        cpu->frame = frame++;
        mb_board_write(0x6200000, 2, frame & 0xFF);  // each frame differs from the one before
        mb_board_write(0x6400000 + 14, 2, 0);        // reg 7: from word 0
        mb_board_write(0x6400000 + 10, 2, kWords);   // reg 5
        mb_board_write(0x6400000 + 6, 2, 2);         // reg 3: transmit
        cpu->insn_total += 40000;
        mb_lunet_advance();
        benchmark::DoNotOptimize(mb_link_hook_fill(out));
        seq++;
        for (int r = 0; r < kRecords; r++) {
            uint8_t* p = in + 1 + r * (4 + kWords);
            uint16_t s = (uint16_t)(seq + r);
            p[0] = (uint8_t)(s >> 8);
            p[1] = (uint8_t)s;
        }
        mb_link_hook_receive(1, in, 0);
        mb_lunet_advance();                    // the new frame into the ring
        mb_board_write(0x6400000, 2, 0);       // the game's acknowledge
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["allocs"] = (double)(bench_allocs() - before);
    state.SetItemsProcessed(state.iterations());
    mb_lunet_reset_for_test();
    mb_cur = nullptr;
    free(cpu);
}
BENCHMARK(BM_MbLinkPayloadFillAndReceive);

}  // namespace
