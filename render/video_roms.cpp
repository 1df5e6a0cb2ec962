// Video ROM loading and the texture map (board-free; the base board's loader is in
// base_video_roms.cpp).
#include "render/video_roms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/render.h"
#include "render/scene_walk.h"

// Reads the texture tiles, the texture map with its attributes and the gamma tables from files
// into process-wide buffers, then resolves texels through them. A loader returns false at the
// first file that is absent or has an unaccepted size, and what it had read by then stays in the
// buffers. render_texmap_prepare rewrites the map in place once it is loaded, and render_texel
// checks the prepared flag to know which form it is reading. The loaded flag is only stored here;
// callers decide when to set it.
int atlas_opaque = 0;

namespace {
uint8_t* g_tex = nullptr;
uint8_t* g_map = nullptr;
uint8_t g_gamma[3][256];
bool g_prepared = false;
bool g_loaded = false;

// snprintf returns the length the full path would need, so a result of size or more means
// truncation and is refused rather than opening a different name.
bool make_path(char* out, size_t size, const char* folder, const char* name) {
    int n = std::snprintf(out, size, "%s/%s", folder ? folder : "", name ? name : "");
    return n > 0 && (size_t)n < size;
}

// Reads up to cap bytes of folder/name, whose path is left in path; *extra tells whether
// the file goes on beyond them.
bool read_file(const char* folder, const char* name, char (&path)[1024], uint8_t* buf, size_t cap, size_t* got,
               bool* extra) {
    if (!make_path(path, sizeof path, folder, name)) {
        printf("  Cannot open: %s/%s\n", folder ? folder : "", name ? name : "");
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        printf("  Cannot open: %s\n", path);
        return false;
    }
    *got = std::fread(buf, 1, cap, f);
    *extra = *got == cap && std::fgetc(f) != EOF;
    std::fclose(f);
    return true;
}
}  // namespace

bool render_read_rom(const char* folder, const char* name, uint8_t* buf, size_t len) {
    char path[1024];
    size_t got = 0;
    bool extra = false;
    if (!read_file(folder, name, path, buf, len, &got, &extra)) return false;
    // Both a short and an overlong file fail. The true size of an overlong one is not measured, so
    // it is reported as len + 1.
    if (got != len || extra) {
        printf("  Short read: %s (%zu/%zu)\n", path, extra ? len + 1 : got, len);
        return false;
    }
    return true;
}

bool render_read_rom_2mb(const char* folder, const char* name, uint8_t* buf) {
    char path[1024];
    size_t got = 0;
    bool extra = false;
    if (!read_file(folder, name, path, buf, kTexmapEntryBytes, &got, &extra)) return false;
    // Clears the tail so a smaller map leaves zero entries. Any non-empty multiple of 512 KB
    // passes: a 1 MB file fills entries 0 to 0x7FFFF and the rest read as tile 0.
    std::memset(buf + got, 0, kTexmapEntryBytes - got);
    if (got == 0 || got % (512u << 10) != 0) {
        printf("  Short read: %s (%zu/%zu)\n", path, got, kTexmapEntryBytes);
        return false;
    }
    return true;
}

bool render_load_texture_roms(const char* folder, const char* const names[8], const char* map_name,
                              const char* attr_name) {
    // Allocated once and reused by later loads, so pointers handed out by the getters stay valid.
    if (!g_tex) g_tex = (uint8_t*)std::calloc(1, kTextureBytes);
    if (!g_map) g_map = (uint8_t*)std::calloc(1, kTexmapBytes);
    if (!g_tex || !g_map) {
        printf("[GL] no memory for the texture ROMs\n");
        return false;
    }
    for (int i = 0; i < 8; i++) {
        if (!names || !names[i]) continue;
        // Each lane holds 8192 tiles of 256 bytes, so names[3] starts at tile 0x6000.
        if (!render_read_rom(folder, names[i], g_tex + (size_t)i * kTextureLaneBytes, kTextureLaneBytes))
            return false;
    }
    // A game that names no map (the test game) keeps a zero map, as unnamed lanes stay zero.
    if (map_name && !render_read_rom_2mb(folder, map_name, g_map)) return false;
    return !attr_name || render_read_rom(folder, attr_name, g_map + kTexmapEntryBytes, kTexmapAttrBytes);
}

void render_texmap_prepare() {
    if (!g_map) return;
    for (uint32_t j = 0; j < (1u << 20); j++) {
        // One attribute byte serves two entries, the even one in the high nibble.
        uint8_t a = g_map[kTexmapEntryBytes + (j >> 1)];
        uint8_t nib = (j & 1) ? (a & 0xF) : (a >> 4);
        // Entries with nibble bit 0 set keep their word. The others keep 14 bits and gain bit 15,
        // so 0xC123 becomes 0x8123; a second pass changes nothing.
        if (nib & 1) continue;
        uint16_t e = (uint16_t)(g_map[2 * j] | g_map[2 * j + 1] << 8);
        e = (uint16_t)((e & 0x3FFF) | 0x8000);
        g_map[2 * j] = (uint8_t)e;
        g_map[2 * j + 1] = (uint8_t)(e >> 8);
    }
    g_prepared = true;
}

bool render_texmap_prepared() { return g_prepared; }

bool render_load_gamma_roms(const char* folder, const char* const names[3]) {
    for (int c = 0; c < 3; c++) {
        if (!names[c]) {
            // No gamma ROM named: a straight ramp.
            for (int i = 0; i < 256; i++) g_gamma[c][i] = (uint8_t)i;
            continue;
        }
        char path[1024];
        if (!make_path(path, sizeof path, folder, names[c])) {
            printf("[GL] no %s/%s\n", folder ? folder : "", names[c]);
            return false;
        }
        FILE* f = std::fopen(path, "rb");
        size_t got = f ? std::fread(g_gamma[c], 1, 256, f) : 0;
        if (f) std::fclose(f);
        // Only the first 256 bytes count, so a longer file is accepted.
        if (got != 256) {
            printf("[GL] no %s\n", path);
            return false;
        }
    }
    return true;
}

void render_video_roms_set_loaded(bool loaded) { g_loaded = loaded; }

bool render_video_roms_loaded() { return g_loaded; }

const uint8_t* render_texture_memory() { return g_tex; }
const uint8_t* render_texture_map() { return g_map; }
const uint8_t* render_gamma(int c) { return (c >= 0 && c < 3) ? g_gamma[c] : nullptr; }

uint8_t render_texel(int bank, int u, int v) {
    if (!g_tex || !g_map) return 0;
    // Each map cell covers 16 x 16 texels and coordinates wrap at 4096. Bank 2, u 35, v 20 gives
    // column 2, row 1 and entry 0x20102.
    const uint32_t j = (uint32_t)(bank & 0xF) << 16 | (uint32_t)((v >> 4) & 0xFF) << 8 | ((u >> 4) & 0xFF);
    uint32_t tile = (uint32_t)(g_map[2 * j] | g_map[2 * j + 1] << 8);
    const uint8_t a = g_map[kTexmapEntryBytes + (j >> 1)];
    const uint8_t nib = (j & 1) ? (a & 0xF) : (a >> 4);
    // In an unprepared map, bit 0 puts the tile past the 65536 that fit in 16 MB, so the texel
    // reads as 0.
    if ((nib & 1) && !g_prepared) tile += 0x10000;
    if (tile >= 0x10000) return 0;
    int row = v & 15, col = u & 15;
    // The flips come before the swap, and the order matters: with bits 1 and 3 set, row 3, column
    // 5 becomes row 12, column 5, then row 5, column 12.
    if (nib & 2) row = 15 - row;
    if (nib & 4) col = 15 - col;
    if (nib & 8) {
        int t = row;
        row = col;
        col = t;
    }
    return g_tex[(size_t)tile * 256 + (size_t)row * 16 + col];
}

void render_video_roms_reset_for_tests() {
    g_loaded = false;
    g_prepared = false;
    atlas_opaque = 0;
    render_set_point_memory(nullptr, 0, nullptr);
}
