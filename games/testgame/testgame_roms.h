// The test game's ROM files: the four byte lanes of its program ROM, the three byte
// planes of its DSP point ROM, the sound CPU's internal and program ROMs, the four wave
// ROMs, and the zip set they come in.
#pragma once
#include "core/rom_set.h"
#include "games/testgame/testgame_layout.h"
#include "games/testgame/testgame_sound.h"

inline constexpr RomFileSpec kTgRomFiles[] = {
    {"tg_prg0.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg1.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg2.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_prg3.bin", kTgLaneBytes, nullptr, nullptr, 0},
    {"tg_pt_lo.bin", kTgPointRomBytes, nullptr, nullptr, 0},
    {"tg_pt_mid.bin", kTgPointRomBytes, nullptr, nullptr, 0},
    {"tg_pt_hi.bin", kTgPointRomBytes, nullptr, nullptr, 0},
    {"solka.bin", kTgSoundInternalRomBytes, nullptr, nullptr, 0},
    {"tg_snd.bin", kTgSoundProgramBytes, nullptr, nullptr, 0},
    {"tg_wave0.bin", kTgWaveRomBytes, nullptr, nullptr, 0},
    {"tg_wave1.bin", kTgWaveRomBytes, nullptr, nullptr, 0},
    {"tg_wave2.bin", kTgWaveRomBytes, nullptr, nullptr, 0},
    {"tg_wave3.bin", kTgWaveRomBytes, nullptr, nullptr, 0},
};
inline constexpr int kTgRomFileCount = 13;
inline constexpr int kTgFirstPointRom = 4;
inline constexpr int kTgSoundInternalRom = 7;
inline constexpr int kTgSoundProgramRom = 8;
inline constexpr int kTgFirstWaveRom = 9;
inline constexpr const char* kTgZipNames[] = {"testgame.zip"};
