// The Tesmo: a sample is fetched only when a voice advances a whole sample; otherwise a
// step costs one interpolation per voice.
#include "boards/older/tesmo.h"

#include <cstdlib>
#include <cstring>

namespace {

// Models the chip as registers plus voices. A write to a voice's mode register starts it with its
// addresses latched, or stops it; ob_tesmo_mix then advances the playing voices one step and sums
// them, reading pitch and volume live from the registers. Timer writes go out through the owner's
// callbacks, and the owner calls ob_tesmo_timer_fire when the period ends. ob_tesmo_init must come
// first, as compressed samples need its table.
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }
bool is_mode(uint32_t a) { return a < 0x180 && (a & 0x0F) == 5; }

}  // namespace

void ob_tesmo_init(ObTesmo* c) {
    memset(c->regs, 0, sizeof c->regs);
    memset(c->voice, 0, sizeof c->voice);
    for (int i = 0; i < 256; i++) {
        const int s = (int8_t)i;
        const int m = abs(s >> 3), e = i & 7;
        // Byte 0x2B has m 5 and e 3, so it expands to 320 + 1024 = 1344.
        int v = e == 0 ? m * 16 : (m << (e + 3)) + ((0x80 << e) & 0xFF00);
        if (s < 0) v = -v;
        c->decode[i] = (int16_t)v;
    }
}

uint8_t ob_tesmo_read(const ObTesmo* c, uint32_t address) {
    const uint32_t a = address & 0x1FF;
    if (is_mode(a)) return (uint8_t)((c->regs[a] & 0x3F) | (c->voice[a >> 4].playing ? 0x40 : 0));
    if (a == 0x1F8) return (uint8_t)(c->regs[a] + 1);
    return c->regs[a];
}

void ob_tesmo_write(ObTesmo* c, uint32_t address, uint8_t value) {
    const uint32_t a = address & 0x1FF;
    c->regs[a] = value;
    if (is_mode(a)) {
        ObTesmoVoice& v = c->voice[a >> 4];
        const uint8_t* r = &c->regs[a & 0x1F0];
        // Bit 7 starts a voice; bit 6 alone restarts one that is playing, and otherwise the voice
        // stops. Clearing the record drops the old position and samples.
        if ((value & 0x80) || ((value & 0x40) && v.playing)) {
            v = ObTesmoVoice{};
            v.playing = 1;
            v.bank = r[4];
            v.mode = value;
            v.start = be16(r + 6);
            v.end = be16(r + 8);
            v.loop = be16(r + 10);
        } else {
            v.playing = 0;
        }
    } else if (a == 0x1FA) {
        c->irq(c->user, 0);
        // Acknowledging arms the next period while the timer is enabled: 99 in the register gives
        // 200 ticks.
        if (c->regs[0x1FE] & 1) c->timer(c->user, c->regs[0x1F8] * 2 + 2);
    } else if (a == 0x1FE) {
        if (value & 1) {
            c->timer(c->user, -2);
        } else {
            c->irq(c->user, 0);
            c->timer(c->user, -1);
        }
    }
}

void ob_tesmo_timer_fire(ObTesmo* c) { c->irq(c->user, 1); }

void ob_tesmo_mix(ObTesmo* c, int32_t* out_a, int32_t* out_b) {
    int32_t a = 0, b = 0;
    for (int i = 0; i < kObTesmoVoices; i++) {
        ObTesmoVoice& v = c->voice[i];
        const uint8_t* r = &c->regs[i * 16];
        const int32_t freq = be16(r + 2);
        if (!v.playing || freq == 0) continue;
        // A pitch of 0x8000 is one sample per step; 0xC000 adds 0x18000, so one sample passes and
        // half of one stays in the fraction.
        v.fraction += freq * 2;
        const int32_t advance = (v.fraction >> 16) & 0x7FFF;
        v.fraction &= 0xFFFF;
        v.position += advance;
        if (v.position >= v.end - v.start) {
            if (v.mode & 0x10) {
                v.position = v.loop - v.start;
            } else {
                v.playing = 0;
                continue;
            }
        }
        if (advance != 0) {
            const int32_t w = c->read_sample(c->user, (uint32_t)(v.bank * 65536 + v.start + v.position));
            v.previous = v.current;
            if (v.mode & 0x08)
                v.current = c->decode[(w >> 8) & 0xFF] >> 4;
            else
                v.current = (int16_t)(uint16_t)(w & 0xFFF0) >> 4;
            v.delta = v.current - v.previous;
        }
        // Runs from previous to current, so the output trails the newest sample by one.
        const int32_t value = ((v.delta * v.fraction) >> 16) + v.previous;
        const int32_t ga = ((r[1] << 5) & 0x1FE0) / 24, gb = ((r[0] << 5) & 0x1FE0) / 24;
        a += (ga * value) >> 9;
        b += (gb * value) >> 9;
    }
    *out_a = a < -4096 ? -4096 : a > 4096 ? 4096 : a;
    *out_b = b < -4096 ? -4096 : b > 4096 ? 4096 : b;
}
