// The sound-command sweep of --sndsweep a:b:c:d:e:f, shared by the board families: every
// a frames from frame f it writes the next command word into a mailbox slot of the sound
// CPU's shared RAM (ordered modes 0-4, random modes above 4).
#pragma once
#include <cstdint>

struct SoundSweep {
    bool enabled;
    int32_t step, pattern, first_slot, last_slot, top, first_frame;
    int32_t current;  // -1: no slot current
    uint64_t rng;     // 0: not seeded
};

// Where a board's sweep writes: the shared RAM (big-endian words) with the byte offsets of
// slot 0 and of the 64 parameter words.
struct SoundSweepLayout {
    uint8_t* ram;
    uint32_t ram_bytes;
    uint32_t slots_at;
    uint32_t params_at;
};

// Enabled with the defaults 6:0:0:31:127:1000, then text read over them ("%d:%d:%d:%d:%i:%d");
// a period below 1 becomes 1.
void sound_sweep_parse(const char* text, SoundSweep* s);
// The slots first..last lie in 0..max_slot and the top value in 0..0x3FFF: outside, the
// sweep would divide by zero or write past the slots.
bool sound_sweep_fits(const SoundSweep* s, int32_t max_slot);
// The sweep's step for this frame, when one is due.
void sound_sweep_frame(SoundSweep* s, const SoundSweepLayout* layout, uint32_t frame);
