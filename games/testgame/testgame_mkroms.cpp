// Writes the test game's ROM folder: the program image split into its four byte lanes,
// the DSP point ROM planes (zeros: the DSP program keeps its data in program memory),
// the sound CPU's internal ROM with the sound program, its external program ROM (zeros:
// the program runs from internal ROM), the four wave ROMs, and the texture lane, texture
// map and map attributes (zeros) that its DSP square samples.
// "testgame_mkroms DIR [--trap]"; --trap makes the main loop trap once a frame.
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include "games/base/rom_writer.h"
#include "games/testgame/testgame_roms.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIR [--trap]\n", argv[0]);
        return 1;
    }
    const char* dir = argv[1];
    bool trapping = argc > 2 && strcmp(argv[2], "--trap") == 0;
    mkdir(dir, 0755);
    std::vector<uint8_t> img(kTgProgramRomBytes);
    testgame_program_image(img.data(), trapping);
    std::vector<uint8_t> lane(kTgLaneBytes);
    for (int l = 0; l < 4; l++) {
        for (uint32_t i = 0; i < kTgLaneBytes; i++) lane[i] = img[i * 4 + (uint32_t)l];
        if (!write_rom(dir, kTgRomFiles[l].name, lane)) return 1;
    }
    const std::vector<uint8_t> plane(kTgPointRomBytes);
    for (int p = 0; p < 3; p++)
        if (!write_rom(dir, kTgRomFiles[kTgFirstPointRom + p].name, plane)) return 1;
    if (!write_rom(dir, kTgRomFiles[kTgSoundInternalRom].name, testgame_sound_internal_rom())) return 1;
    if (!write_rom(dir, kTgRomFiles[kTgSoundProgramRom].name, std::vector<uint8_t>(kTgSoundProgramBytes)))
        return 1;
    std::vector<uint8_t> wave(kTgWaveRomBytes);
    for (int w = 0; w < 4; w++) {
        testgame_wave_rom(w, wave.data());
        if (!write_rom(dir, kTgRomFiles[kTgFirstWaveRom + w].name, wave)) return 1;
    }
    std::vector<uint8_t> cg(kTgCgLaneBytes), map(kTgTexmapBytes);
    testgame_cg_roms(cg.data(), map.data());
    if (!write_rom(dir, kTgRomFiles[kTgFirstCgRom].name, cg)) return 1;
    if (!write_rom(dir, kTgRomFiles[kTgFirstCgRom + 1].name, map)) return 1;
    if (!write_rom(dir, kTgRomFiles[kTgFirstCgRom + 2].name, std::vector<uint8_t>(kTgTexmapAttrBytes))) return 1;
    return 0;
}
