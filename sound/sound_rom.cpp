// Sound ROM file reads shared by the base and enhanced sound boards.
#include "sound/sound_rom.h"

#include <cstdio>

long snd_rom_read(const char* folder, const char* name, uint8_t* buffer, size_t length, char* path,
                  size_t path_size) {
    int n = snprintf(path, path_size, "%s/%s", folder ? folder : "", name ? name : "");
    // snprintf returns the length the whole path needs, so n equal to path_size already means a
    // lost last character. The -1 keeps this apart from the 0 of a missing file.
    if (n < 0 || (size_t)n >= path_size) {
        printf("[SND] path too long (over %d characters): %s/%s\n", (int)path_size - 1, folder ? folder : "",
               name ? name : "");
        return -1;
    }
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    size_t got = fread(buffer, 1, length, f);
    fclose(f);
    return (long)got;
}
