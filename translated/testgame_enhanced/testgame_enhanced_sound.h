// The enhanced test game's sound program, laid out by the M37702 kit: the bytes of its
// 512 KB ROM (0xC000-0xFFFF, the vectors last) and the translation the driver runs.
//
// After reset it clears X, sets P4 to outputs, starts PCM voice 0 on a looping square
// wave at wave address 0 (32 samples, one fetch every two output frames: 1333.3 Hz at
// 85333.33 frames a second), gives the line-240 (code 16) and line-480 (code 20)
// interrupts level 3 and waits in the idle loop at 0xC128 / 0xC12A. The code-16 handler
// (once a frame) selects the low input byte on P4, reads P5 into mailbox byte 0xBD00 and
// steps the low output byte with the coin (bit 0, active low): 0 while released, 3 (lamp
// bit 0 and the recoil bit 1) for the first kTeSndHoldFrames frames of a press, then the
// recoil bit alone while it is held; it writes that to P5 and raises P4 bit 5 (the low
// output byte latches it, the high byte stays 0). The code-20 handler selects the high
// byte, reads P5 into mailbox byte 0xBD01 and rewrites voice 0's front volume.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/kit/m377_kit.h"

constexpr uint16_t kTeSndReset = 0xC000;
constexpr uint16_t kTeSndIdle = 0xC128;
constexpr uint16_t kTeSndLine240 = 0xC200;
constexpr uint16_t kTeSndLine480 = 0xC280;
constexpr uint16_t kTeSndHeld = 0xC240;      // code-16 handler: the recoil bit alone
constexpr uint16_t kTeSndReleased = 0xC24C;  // code-16 handler: coin up, all off (falls into the latch)
constexpr uint16_t kTeSndLatch = 0xC250;     // code-16 handler: latch A into the low byte
constexpr uint8_t kTeSndPressFrames = 0x92;  // direct-page byte: frames the coin is held
constexpr uint8_t kTeSndHoldFrames = 30;
constexpr uint32_t kTeSndRomBytes = 0x80000;
constexpr uint32_t kTeToneSamples = 32;   // one period of the square wave
constexpr uint16_t kTeToneFrequency = 0x8000;

inline void te_sound_program(m377kit::Asm& a) {
    using m377kit::pcm_word;
    a.org(kTeSndReset).mode(true, true).clp(0x10).mode(true, false);
    a.lda_imm(0xFF).sta_dir(0x0C);                 // P4 all outputs
    a.lda_imm(0x00).sta_dir(kTeSndPressFrames);
    pcm_word(a, 0, 0xFFFF);                        // voice 0: front volume
    pcm_word(a, 2, kTeToneFrequency);              // one fetch every two frames
    pcm_word(a, 4, 0x0000);                        // bank 0
    pcm_word(a, 5, 0x0000);                        // start
    pcm_word(a, 6, kTeToneSamples - 1);            // end
    pcm_word(a, 7, 0x0000);                        // loop
    pcm_word(a, 3, 0x4002);                        // key on, loop
    pcm_word(a, 0x202, 0x0000);                    // key pass
    a.lda_imm(0x03).sta_dir(0x7F).sta_dir(0x7D);   // lines 15 (code 16) and 13 (code 20): level 3
    a.op0(0x58);                                   // CLI
    a.jmp(kTeSndIdle);
    a.org(kTeSndIdle).lda_dir(0x90).beq(kTeSndIdle);
    a.org(kTeSndLine240);
    a.lda_imm(0x08).sta_dir(0x0A);                 // P4: low input byte
    a.lda_dir(0x0B).sta_abs(0xBD00);               // P5 -> mailbox
    a.imm_m(0x29, 0x01).bne(kTeSndReleased);       // AND #1: coin up
    a.lda_dir(kTeSndPressFrames).imm_m(0xC9, kTeSndHoldFrames).branch(0xB0, kTeSndHeld);  // CMP, BCS
    a.op1(0xE6, kTeSndPressFrames);                // INC: count the press
    a.lda_imm(0x03).bra(kTeSndLatch);
    a.org(kTeSndHeld).lda_imm(0x02).bra(kTeSndLatch);
    a.org(kTeSndReleased).lda_imm(0x00).sta_dir(kTeSndPressFrames);
    a.org(kTeSndLatch).sta_dir(0x0B);              // P5 latch
    a.lda_imm(0x28).sta_dir(0x0A);                 // bit 5 rises: the low output byte latches P5
    a.rti();
    a.org(kTeSndLine480);
    a.lda_imm(0x00).sta_dir(0x0A);                 // P4: high input byte, bits 5 and 6 fall
    a.lda_dir(0x0B).sta_abs(0xBD01);               // P5 -> mailbox
    pcm_word(a, 0, 0xFFFF);
    a.rti();
}

// The ROM image: the program's bytes at their addresses, the reset and interrupt vectors.
inline std::vector<uint8_t> te_sound_rom(const m377kit::Asm& a) {
    std::vector<uint8_t> rom(kTeSndRomBytes);
    a.load([&](uint32_t at, uint8_t b) {
        if (at < kTeSndRomBytes) rom[at] = b;
    });
    auto put = [&](uint32_t at, uint16_t v) {
        rom[at] = (uint8_t)v;
        rom[at + 1] = (uint8_t)(v >> 8);
    };
    put(0xFFFE, kTeSndReset);
    put(0xFFF0, kTeSndLine240);  // code 16
    put(0xFFF4, kTeSndLine480);  // code 20
    return rom;
}

// The wave ROM's square wave: 16 samples of +96, 16 of -96 (8-bit linear), repeated.
inline uint8_t te_wave_byte(uint32_t i) { return (i % kTeToneSamples) < kTeToneSamples / 2 ? 0x60 : 0xA0; }
