// The Tesmo 24-voice PCM chip as a plain record: 8-bit linear or compressed samples,
// looping, 16-bit pitch, two output volumes per voice, and a periodic timer. The owner
// supplies the sample fetch, the interrupt line and the timer, and steps the chip at
// 21,333 Hz.
#pragma once
#include <cstdint>

struct ObTesmoVoice {
    int32_t playing;
    int32_t fraction;  // 16 bits
    int32_t position;  // samples from start
    int32_t current;
    int32_t previous;
    int32_t delta;
    int32_t bank, mode, start, end, loop;  // latched at key-on
};

typedef int32_t (*ObTesmoReadFn)(void* user, uint32_t address);
typedef void (*ObTesmoIrqFn)(void* user, int level);
// A period in 21,333 Hz ticks, or -1 stop, -2 interrupt now unless an event is pending.
typedef void (*ObTesmoTimerFn)(void* user, int32_t code);

struct ObTesmo {
    uint8_t regs[512];
    ObTesmoVoice voice[24];
    int16_t decode[256];
    ObTesmoReadFn read_sample;
    void* user;
    ObTesmoIrqFn irq;
    ObTesmoTimerFn timer;
};

constexpr int kObTesmoVoices = 24;
constexpr int32_t kObTesmoRate = 21333;

void ob_tesmo_init(ObTesmo* c);  // keeps the callbacks and user
uint8_t ob_tesmo_read(const ObTesmo* c, uint32_t address);
void ob_tesmo_write(ObTesmo* c, uint32_t address, uint8_t value);
void ob_tesmo_timer_fire(ObTesmo* c);
void ob_tesmo_mix(ObTesmo* c, int32_t* out_a, int32_t* out_b);
