// Each part is read whole into a scratch buffer before it reaches board memory, so a
// short file never leaves a half-written block behind.
#include "render/render_dump.h"

#include <cstdio>
#include <cstring>

#include "core/m68k_memory.h"
#include "render/render.h"

bool render_dump_read(const char* folder, const char* part, int frame, uint8_t* buf, size_t len) {
    char path[1024];
    int n = std::snprintf(path, sizeof path, "%s/%s_f%d.bin", folder ? folder : "", part, frame);
    // snprintf returns the length it needed, so a result of 1024 or more means the path was cut
    // short and could name a different file.
    if (n <= 0 || (size_t)n >= sizeof path) {
        printf("[SCENE] no %s/%s_f%d.bin (path too long)\n", folder ? folder : "", part, frame);
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        printf("[SCENE] no %s\n", path);
        return false;
    }
    size_t got = std::fread(buf, 1, len, f);
    // Probes one byte past len, and only after a full read, to tell an oversized file from an
    // exact one.
    bool longer = got == len && std::fgetc(f) != EOF;
    std::fclose(f);
    return got == len && !longer;
}

// Parts load in turn, so a failure leaves the earlier ones already replaced in board memory.
bool render_dump_load(const char* folder, int frame) {
    // Shared by every part, so no part's length may exceed kDumpPolyBytes.
    static uint8_t scratch[kDumpPolyBytes];
    BoardMemory* m = board_mem();
    if (!render_dump_read(folder, "poly", frame, scratch, kDumpPolyBytes)) return false;
    for (uint32_t i = 0; i < kPolyWords; i++) {
        const uint8_t* w = scratch + 4 * i;
        // Each word is big-endian with its first byte ignored, leaving 24 bits.
        uint32_t v = (uint32_t)w[1] << 16 | (uint32_t)w[2] << 8 | w[3];
        // Extends the sign from bit 23: bytes FF FF FE give 0xFFFFFE, shifted up 0xFFFFFE00, then
        // back down to -2.
        m->poly[i] = (int32_t)(v << 8) >> 8;
    }
    struct Part {
        const char* name;
        uint8_t* dst;
        size_t len;
    };
    const Part parts[] = {{"pal", m->palette, kPaletteBytes},
                          {"mixer", m->mixer, kMixerBytes},
                          {"czram", m->czram, kCzramBytes},
                          {"cg", m->char_ram, kCharRamBytes},
                          {"tattr", m->text_attr, kTextAttrBytes}};
    for (const Part& p : parts) {
        if (!render_dump_read(folder, p.name, frame, scratch, p.len)) return false;
        std::memcpy(p.dst, scratch, p.len);
    }
    return true;
}
