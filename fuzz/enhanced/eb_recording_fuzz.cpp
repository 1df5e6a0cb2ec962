// The recording reader: any file given to --replay, then its lines applied frame by frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_recording.h"

// Writes the input to a file, opens it as a replay and applies frames 1 to 64, with the reader
// reset before and after so that each input starts from the same state.
const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char path[64] = {0};
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    if (!path[0]) snprintf(path, sizeof path, "/tmp/fuzz_eb_rec_%d.rec", (int)getpid());
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    eb_rec_reset_for_tests();
    if (eb_rec_replay_open(path, "FX") == 0) {
        for (uint32_t frame = 1; frame <= 64; frame++) eb_rec_replay_apply(frame);
    }
    eb_rec_reset_for_tests();
    unlink(path);
    return 0;
}
