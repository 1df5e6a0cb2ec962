// The test game's sound: the timer-driven sound program (built with the M37702 kit, so
// its bytes and its translation come from one listing), the internal ROM image it lives
// in, and the wave ROM contents its second voice plays. Shared by the translated
// driver, the ROM generator and the tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/pcm_chip.h"
#include "tests/kit/m377_kit.h"

constexpr uint32_t kTgWaveRomBytes = 0x100000;
constexpr uint32_t kTgSoundProgramBytes = 0x20000;  // repeated four times to fill 512 KB
constexpr uint32_t kTgSoundInternalRomBytes = 0x4000;
constexpr uint16_t kTgSoundTimerA0Vector = 0xFFEE;

// The reset routine sets voice 1 up and then runs the kit's program from its start,
// whose key pass starts voice 0 (noise, volume following the timer count) and voice 1
// (a looped sine from wave memory) together.
constexpr uint16_t kTgSoundEntry = 0xC400;
constexpr uint32_t kTgSineSamples = 256;     // one period at wave address 0
constexpr uint16_t kTgSineFrequency = 0x8000;  // a sample every second chip frame
constexpr uint16_t kTgSineVolume = 0x4040;

inline void testgame_sound_listing(m377kit::Asm& a) {
    m377kit::testgame_sound_program(a);
    a.org(kTgSoundEntry).mode(true, true);
    m377kit::pcm_word(a, 8, kTgSineVolume);             // voice 1 front volume
    m377kit::pcm_word(a, 10, kTgSineFrequency);         // frequency
    m377kit::pcm_word(a, 12, 0);                        // bank 0
    m377kit::pcm_word(a, 13, 0);                        // start
    m377kit::pcm_word(a, 14, kTgSineSamples - 1);       // end
    m377kit::pcm_word(a, 15, 0);                        // loop back to the start
    m377kit::pcm_word(a, 11, VEXA_KEY_ON | VEXA_LOOP);  // key on, loop
    a.jmp(m377kit::kTgSoundReset);
}

inline std::vector<uint8_t> testgame_sound_internal_rom() {
    m377kit::Asm a;
    testgame_sound_listing(a);
    return m377kit::internal_rom_image(a, kTgSoundEntry,
                                       {{kTgSoundTimerA0Vector, m377kit::kTgSoundTimerHandler}});
}

// Wave ROM n (0-3): ROM 0 starts with one period of a full-scale sine in signed 8-bit
// samples; the rest is zero.
inline void testgame_wave_rom(int n, uint8_t* rom) {
    for (uint32_t i = 0; i < kTgWaveRomBytes; i++) rom[i] = 0;
    if (n != 0) return;
    for (uint32_t i = 0; i < kTgSineSamples; i++)
        rom[i] = (uint8_t)(int8_t)std::lround(127.0 * std::sin(2.0 * M_PI * i / kTgSineSamples));
}
