// Writes the test game's ROM folder: the program image split into its four byte lanes.
// "testgame_mkroms DIR [--trap]"; --trap makes the main loop trap once a frame.
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>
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
        char path[1024];
        snprintf(path, sizeof path, "%s/%s", dir, kTgRomFiles[l].name);
        FILE* f = fopen(path, "wb");
        if (!f || fwrite(lane.data(), 1, lane.size(), f) != lane.size()) {
            fprintf(stderr, "cannot write %s\n", path);
            if (f) fclose(f);
            return 1;
        }
        fclose(f);
    }
    return 0;
}
