// The test game's guest layout: where its program ROM keeps its vectors and its switch,
// and the work-RAM and board addresses its routines use. Shared by the translated
// program, the ROM generator and the tests.
#pragma once
#include <cstdint>

constexpr uint32_t kTgResetSp = 0x10020000;   // top of work RAM
constexpr uint32_t kTgResetPc = 0x00001000;   // the reset routine
constexpr uint32_t kTgVblankHandler = 0x00001100;
constexpr uint32_t kTgEepromRoutine = 0x00001200;
constexpr uint32_t kTgAutovector5 = 0x00000074;  // VBR 0 + 0x60 + 4 x 5
constexpr uint32_t kTgTrapSwitch = 0x00000100;  // ROM word: non-zero makes the main loop trap

constexpr uint32_t kTgVblankFlag = 0x10000100;   // byte set by the handler, cleared by the loop
constexpr uint32_t kTgVblankCount = 0x10000104;  // long: handler entries
constexpr uint32_t kTgEepromSwitches = 0x58000010;  // word: the switches word last read
constexpr uint32_t kTgEepromFrames = 0x58000020;    // long: main-loop passes

constexpr uint32_t kTgDspControl = 0x4000001A;     // system register 26: 1 runs the master DSP

constexpr uint32_t kTgProgramRomBytes = 0x200000;
constexpr uint32_t kTgPointRomBytes = 0x80000;   // one byte plane of the DSP point ROM
constexpr uint32_t kTgLaneBytes = kTgProgramRomBytes / 4;

// The 2 MB program image, before it is split into the four byte lanes.
inline void testgame_program_image(uint8_t* img, bool trapping) {
    for (uint32_t i = 0; i < kTgProgramRomBytes; i++) img[i] = 0;
    auto put32 = [img](uint32_t a, uint32_t v) {
        img[a] = (uint8_t)(v >> 24);
        img[a + 1] = (uint8_t)(v >> 16);
        img[a + 2] = (uint8_t)(v >> 8);
        img[a + 3] = (uint8_t)v;
    };
    put32(0, kTgResetSp);
    put32(4, kTgResetPc);
    put32(kTgAutovector5, kTgVblankHandler);
    img[kTgTrapSwitch + 1] = trapping ? 1 : 0;
}
