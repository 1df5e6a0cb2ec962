// The test game's ROM files: the four byte lanes of its program ROM, and the zip set
// they come in.
#pragma once
#include "core/rom_set.h"
#include "games/testgame/testgame_layout.h"

inline constexpr RomFileSpec kTgRomFiles[] = {
    {"tg_prg0.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg1.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg2.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg3.bin", kTgLaneBytes, nullptr, nullptr, 0},
};
inline constexpr int kTgRomFileCount = 4;
inline constexpr const char* kTgZipNames[] = {"testgame.zip"};
