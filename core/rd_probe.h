// One probe of check mode: the translated routine and its replacement run from the same
// state and compared. Also the machine-state hash of the fuzz phase's leak check.
#pragma once
#include <cstdint>

constexpr int32_t kRdProbeCap = 1048576;  // instruction cap of every probe but the real call

struct RdProbeResult {
    int difference;
    int unverifiable;
    int32_t lifted_count;   // instructions the lifted run took
    int32_t cost;           // the replacement's instructions plus its fixed cycles
    uint32_t continuation;  // 0: the lifted run left by RTS, else where it jumped
    int block_end;          // the replacement run's block-end flag
    char text[512];
};

// Probe of working entry index. real = 0 leaves the machine as it was; real = 1 leaves
// the lifted run's outcome (its memory, registers, shadow stack, I/O writes done once).
// The check-active flag must be on around it, as a checked call has it.
RdProbeResult rd_probe(int index, int real);

// 64-bit hash of guest RAM, the register file, the board I/O state, the budget and the
// shadow stack's depth and unwind state.
uint64_t rd_state_hash();
