// The sound-command sweep, shared by the board families.
#include "core/sound_sweep.h"

#include <cstdio>

namespace {

// Stores the high byte first, as the sound CPU reads words. A word that would cross the end of the
// RAM is dropped.
void put16(const SoundSweepLayout* l, uint32_t off, uint16_t v) {
    if (off + 2 > l->ram_bytes) return;
    l->ram[off] = (uint8_t)(v >> 8);
    l->ram[off + 1] = (uint8_t)v;
}

// Xorshift generator. A state of 0 would stay 0 for good, which is why step seeds it before the
// first draw.
uint64_t draw(SoundSweep* s) {
    uint64_t x = s->rng;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s->rng = x;
    return x;
}

void step(SoundSweep* s, const SoundSweepLayout* l, uint32_t i, uint32_t frame) {
    const uint32_t slots = (uint32_t)(s->last_slot - s->first_slot + 1);
    if (s->pattern <= 4) {
        // The previous slot is cleared first, so the ordered modes hold one command at a time.
        if (s->current >= 0) put16(l, l->slots_at + 2u * (uint32_t)s->current, 0);
        // Each value is sent twice, once per command form. With the defaults that is 256 steps a
        // slot and 8192 steps for 32 slots.
        const uint32_t span = ((uint32_t)s->top + 1) * 2, total = slots * span;
        if (i < total) {
            static const uint16_t kFill[] = {0, 0x0000, 0x4000, 0x8000, 0xFFFF};
            // Pattern 0 leaves the parameter words alone.
            if (s->pattern >= 1)
                for (uint32_t k = 0; k < 64; k++) put16(l, l->params_at + 2 * k, kFill[s->pattern]);
            uint32_t slot = (uint32_t)s->first_slot + i / span, r = i % span;
            s->current = (int32_t)slot;
            // The low bit of r picks the form and the rest is the value: r = 4 gives 0x4002, r = 5
            // gives 0xC002.
            put16(l, l->slots_at + 2 * slot, (uint16_t)(((r & 1) ? 0xC000 : 0x4000) | r / 2));
        } else if (i == total) {
            printf("[SNDSWEEP] done at frame %u\n", frame);
            s->current = -1;
        } else {
            s->current = -1;
        }
        return;
    }
    // The seed depends on the pattern alone, so a run with the same settings repeats the same
    // writes.
    if (s->rng == 0) s->rng = (uint64_t)s->pattern * 0x9E3779B97F4A7C15ull;
    for (int n = 0; n < 4; n++) {
        uint64_t d1 = draw(s), d2 = draw(s), d3 = draw(s), d4 = draw(s);
        uint32_t slot = (uint32_t)s->first_slot + (uint32_t)(d1 >> 16) % slots;
        uint16_t w = 0;
        // Two random bits decide: three times in four a command is written, otherwise the slot is
        // cleared.
        if (d2 & (3ull << 16))
            w = (uint16_t)(((d3 >> 16) & 1 ? 0xC000 : 0x4000) | (uint32_t)(d4 >> 16) % ((uint32_t)s->top + 1));
        put16(l, l->slots_at + 2 * slot, w);
    }
    for (uint32_t k = 0; k < 64; k++) {
        uint64_t d = draw(s);
        if ((d >> 16) & 1) put16(l, l->params_at + 2 * k, (uint16_t)((d >> 17) & 0xFFFF));
    }
}

}  // namespace

void sound_sweep_parse(const char* text, SoundSweep* s) {
    *s = SoundSweep{true, 6, 0, 0, 31, 127, 1000, -1, 0};
    // Fields the text does not reach keep their defaults. %i also lets the top value be given in
    // hex.
    sscanf(text, "%d:%d:%d:%d:%i:%d", &s->step, &s->pattern, &s->first_slot, &s->last_slot, &s->top,
           &s->first_frame);
    if (s->step < 1) s->step = 1;
}

bool sound_sweep_fits(const SoundSweep* s, int32_t max_slot) {
    return s->first_slot >= 0 && s->first_slot <= s->last_slot && s->last_slot <= max_slot && s->top >= 0 &&
           s->top <= 0x3FFF;
}

void sound_sweep_frame(SoundSweep* s, const SoundSweepLayout* layout, uint32_t frame) {
    if (!s->enabled) return;
    // Compared in 64 bits, so a negative first frame counts as already passed.
    if ((int64_t)frame < s->first_frame) return;
    uint32_t since = frame - (uint32_t)s->first_frame;
    if (since % (uint32_t)s->step != 0) return;
    step(s, layout, since / (uint32_t)s->step, frame);
}
