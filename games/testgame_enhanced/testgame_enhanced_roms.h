// The enhanced test game's ROM set: one file of every kind the enhanced board reads, and
// the guest addresses its program uses.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/rom_set.h"

constexpr uint32_t kTeProgramBytes = 0x100000;  // four lanes of 256 KB
constexpr uint32_t kTeLaneBytes = kTeProgramBytes / 4;

inline constexpr RomFileSpec kTeRomFiles[] = {
    {"te_prg0.bin", kTeLaneBytes, nullptr, nullptr, 0},
    {"te_prg1.bin", kTeLaneBytes, nullptr, nullptr, 0},
    {"te_prg2.bin", kTeLaneBytes, nullptr, nullptr, 0},
    {"te_prg3.bin", kTeLaneBytes, nullptr, nullptr, 0},
    {"te_point0_l.bin", 0x80000, nullptr, nullptr, 0},
    {"te_point0_m.bin", 0x80000, nullptr, nullptr, 0},
    {"te_point0_h.bin", 0x80000, nullptr, nullptr, 0},
    {"te_snd.bin", 0x80000, nullptr, nullptr, 0},
    {"te_wave0.bin", 0x40000, nullptr, nullptr, 0},
    {"te_tex0.bin", 0x200000, nullptr, nullptr, 0},
    {"te_texmap_l.bin", 0x200000, nullptr, nullptr, 0},
    {"te_texmap_h.bin", 0x80000, nullptr, nullptr, 0},
    {"te_spr0.bin", 0x200000, nullptr, nullptr, 0},
};
constexpr int kTeRomCount = (int)(sizeof kTeRomFiles / sizeof kTeRomFiles[0]);
constexpr const char* kTeSpriteRom = "te_spr0.bin";

// Guest addresses.
constexpr uint32_t kTeStack = 0xE3FFF0;
constexpr uint32_t kTeReset = 0x1000;
constexpr uint32_t kTeVblank = 0x1100;
constexpr uint32_t kTeVblankLevel = 5;
constexpr uint32_t kTeTrapSwitch = 0x000100;  // ROM word: non-zero makes the main loop trap
constexpr uint32_t kTeVblankFlag = 0xE00100;
constexpr uint32_t kTeVblankCount = 0xE00104;
constexpr uint32_t kTePassCount = 0xE00108;
constexpr uint32_t kTeEepromPasses = 0x460010;  // EEPROM word 8
constexpr uint32_t kTeDspWord = 0xC00040;
constexpr uint32_t kTePointWordIndex = 5;  // point ROM word the DSP program copies
constexpr uint32_t kTePointWord = 0x123456;
constexpr uint32_t kTeVideoControl = 0x800000;
constexpr uint32_t kTePalette = 0x828000;
// The cabinet link: the attach hook's cabinet number, then what the link routine and its
// source-2 handler keep (packets sent; the last one in, its sender, the count in and the
// count of packets out of sequence).
constexpr uint32_t kTeLinkVector = 0x1300;
constexpr uint32_t kTeLinkLevel = 4;
constexpr uint32_t kTeLinkCabinet = 0xE00110;  // word
constexpr uint32_t kTeLinkSent = 0xE00114;     // long
constexpr uint32_t kTeLinkLastIn = 0xE00118;   // word
constexpr uint32_t kTeLinkFrom = 0xE0011A;     // word
constexpr uint32_t kTeLinkInCount = 0xE0011C;  // long
constexpr uint32_t kTeLinkOrderErrors = 0xE00120;  // long

// The 1 MB program image: reset vectors, the level-5 autovector and the trap switch
// (the code itself is translated).
inline void te_program_image(uint8_t* img, bool trapping) {
    memset(img, 0, kTeProgramBytes);
    auto put32 = [img](uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; i++) img[a + (uint32_t)i] = (uint8_t)(v >> (24 - 8 * i));
    };
    put32(0, kTeStack);
    put32(4, kTeReset);
    put32(0x60 + 4 * kTeVblankLevel, kTeVblank);
    put32(0x60 + 4 * kTeLinkLevel, kTeLinkVector);
    img[kTeTrapSwitch + 1] = trapping ? 1 : 0;
}
