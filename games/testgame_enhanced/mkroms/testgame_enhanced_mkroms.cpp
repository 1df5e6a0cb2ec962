// Writes the enhanced test game's ROM folder: the program image in its four byte lanes, the
// point ROM (word 5 = 0x123456), the sound program ROM, the wave ROM's square wave, the
// sprite ROM with its known tile patterns and a zero-filled file of every other kind.
// "testgame_enhanced_mkroms DIR [--trap]"; --trap
// makes the main loop trap once a frame.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "games/base/rom_writer.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"
#include "translated/testgame_enhanced/testgame_enhanced_sound.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIR [--trap]\n", argv[0]);
        return 1;
    }
    const char* dir = argv[1];
    const bool trapping = argc > 2 && strcmp(argv[2], "--trap") == 0;
    mkdir(dir, 0755);
    std::vector<uint8_t> img(kTeProgramBytes), lane(kTeLaneBytes);
    te_program_image(img.data(), trapping);
    for (int l = 0; l < 4; l++) {
        for (uint32_t i = 0; i < kTeLaneBytes; i++) lane[i] = img[i * 4 + (uint32_t)l];
        if (!write_rom(dir, kTeRomFiles[l].name, lane)) return 1;
    }
    for (int r = 4; r < kTeRomCount; r++) {
        std::vector<uint8_t> data(kTeRomFiles[r].size);
        if (r >= 4 && r <= 6) data[kTePointWordIndex] = (uint8_t)(kTePointWord >> (8 * (r - 4)));
        if (r == 7) {
            m377kit::Asm a;
            te_sound_program(a);
            data = te_sound_rom(a);
        }
        if (r == 8)
            for (uint32_t i = 0; i < data.size(); i++) data[i] = te_wave_byte(i);
        if (strcmp(kTeRomFiles[r].name, kTeSpriteRom) == 0) te_sprite_rom_image(data.data(), data.size());
        if (!write_rom(dir, kTeRomFiles[r].name, data)) return 1;
    }
    return 0;
}
