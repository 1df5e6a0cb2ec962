// The test game's ROM files: the four byte lanes of its program ROM, the three byte
// planes of its DSP point ROM, and the zip set they come in.
#pragma once
#include "core/rom_set.h"
#include "games/testgame/testgame_layout.h"

inline constexpr RomFileSpec kTgRomFiles[] = {
    {"tg_prg0.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg1.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg2.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg3.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_pt_lo.bin", kTgPointRomBytes, nullptr, nullptr, 0},
    {"tg_pt_mid.bin", kTgPointRomBytes, nullptr, nullptr, 0},
    {"tg_pt_hi.bin", kTgPointRomBytes, nullptr, nullptr, 0},
};
inline constexpr int kTgRomFileCount = 7;
inline constexpr int kTgFirstPointRom = 4;
inline constexpr const char* kTgZipNames[] = {"testgame.zip"};
