// The test game's ROM files: the four byte lanes of its program ROM, the three byte
// planes of its DSP point ROM, the sound CPU's internal and program ROMs, the four wave
// ROMs, and the zip set they come in.
#pragma once
#include "core/rom_set.h"
#include "games/testgame/testgame_layout.h"
#include "games/testgame/testgame_sound.h"

inline constexpr uint32_t kTgCgLaneBytes = 0x200000;
inline constexpr uint32_t kTgTexmapBytes = 0x200000;
inline constexpr uint32_t kTgTexmapAttrBytes = 0x80000;

// The texture its DSP square samples (texels 0..63 of bank 0): 16 tiles of a checker
// pattern, one shade range per tile.
inline void testgame_cg_roms(uint8_t* lane, uint8_t* map) {
    for (int t = 0; t < 16; t++)
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) {
                const bool edge = r == 0 || c == 0;
                const int check = ((r >> 2) ^ (c >> 2)) & 1;
                lane[(size_t)(t + 1) * 256 + r * 16 + c] = (uint8_t)(edge ? 255 : 16 + t * 14 + check * 7);
            }
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 4; u++) {
            const int j = v << 8 | u;  // bank 0, tile row v, tile column u
            map[2 * j] = (uint8_t)(1 + v * 4 + u);
            map[2 * j + 1] = 0;
        }
}
// Palette bank 1, which the square's colour word selects; a quarter of full range, as
// the square's vertex brightness lightens its texels four times.
inline void testgame_cg_colour(int i, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = (uint8_t)((i * 37) & 63);
    *g = (uint8_t)((i * 5 + 10) & 63);
    *b = (uint8_t)(63 - (i & 63));
}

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
    {"tg_cg0.bin", kTgCgLaneBytes, nullptr, nullptr, 0},
    {"tg_ccr_lo.bin", kTgTexmapBytes, nullptr, nullptr, 0},
    {"tg_ccr_hi.bin", kTgTexmapAttrBytes, nullptr, nullptr, 0},
};
inline constexpr int kTgRomFileCount = 16;
inline constexpr int kTgFirstPointRom = 4;
inline constexpr int kTgSoundInternalRom = 7;
inline constexpr int kTgSoundProgramRom = 8;
inline constexpr int kTgFirstWaveRom = 9;
inline constexpr int kTgFirstCgRom = 13;  // texture lane 0, texture map, map attributes
inline constexpr const char* kTgZipNames[] = {"testgame.zip"};
