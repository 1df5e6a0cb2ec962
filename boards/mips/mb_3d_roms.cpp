/*
 * Turns the raw 3D ROM files into the word, texel and tile arrays that other code reads through
 * mb_3d_roms or mb_3d_rom_ptrs. mb_3d_load_roms collects the file images named by the profile and
 * passes them to mb_3d_roms_build, which allocates the arrays on first use, converts the data and
 * raises the loaded flag last. A row or file that fails skips the build and leaves the flag at 0.
 * The arrays are never freed, so a later build refills the same memory.
 */
#include "boards/mips/mb_3d_roms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_raster.h"

namespace {

Mb3dRoms g_roms;
uint32_t* g_point;
uint8_t* g_texels;
uint32_t* g_tile_map;
uint8_t* g_attributes;
uint32_t* g_tile_words;

// Only missing buffers are requested, so a call after a partial failure retries just those. g_roms
// receives the pointers once all five exist.
int allocate() {
    if (!g_point) g_point = (uint32_t*)calloc(MB_POINT_WORDS + MB_POINT_SPARE, 4);
    if (!g_texels) g_texels = (uint8_t*)calloc(MB_TEXEL_BYTES, 1);
    if (!g_tile_map) g_tile_map = (uint32_t*)calloc(MB_TILE_ENTRIES, 4);
    if (!g_attributes) g_attributes = (uint8_t*)calloc(MB_TILE_ENTRIES, 1);
    if (!g_tile_words) g_tile_words = (uint32_t*)calloc(MB_TILE_ENTRIES, 4);
    if (!g_point || !g_texels || !g_tile_map || !g_attributes || !g_tile_words) return 0;
    g_roms.point = g_point;
    g_roms.texels = g_texels;
    g_roms.tile_map = g_tile_map;
    g_roms.attributes = g_attributes;
    g_roms.tile_words = g_tile_words;
    return 1;
}

// i counts 16-bit units, not bytes, and both bytes must lie inside len: with len 3, i = 1 needs
// byte 3 and yields 0.
uint32_t le16(const uint8_t* p, size_t len, size_t i) {
    if (!p || 2 * i + 1 >= len) return 0;
    return (uint32_t)p[2 * i] | (uint32_t)p[2 * i + 1] << 8;
}

const MbRomFile* row_of(int32_t row) { return mb_profile_row(row); }

}  // namespace

int mb_3d_read_rom_file(const char* folder, const char* name, uint8_t* dst, size_t size) {
    return mb_rom_read_file_tagged("3D", folder, name, dst, size);
}

int mb_3d_roms_build(const Mb3dRomImages& im) {
    if (!allocate()) return 0;
    g_roms.loaded = 0;
    // With fewer than four pairs the loop below leaves the upper part unwritten, so an earlier
    // build's words must be cleared here.
    memset(g_point, 0, (MB_POINT_WORDS + MB_POINT_SPARE) * 4);
    uint32_t pairs = im.pairs > 4 ? 4 : im.pairs;
    for (uint32_t k = 0; k < pairs; k++) {
        const uint8_t *h = im.point[2 * k], *l = im.point[2 * k + 1];
        size_t hl = im.point_len[2 * k], ll = im.point_len[2 * k + 1];
        uint32_t* out = g_point + k * MB_POINT_PAIR_WORDS;
        // The high file supplies the upper half: units 0x1234 and 0x5678 become 0x12345678.
        for (uint32_t i = 0; i < MB_POINT_PAIR_WORDS; i++) out[i] = le16(h, hl, i) << 16 | le16(l, ll, i);
    }
    for (uint32_t i = 0; i < MB_TILE_ENTRIES; i++) {
        uint32_t n = 0;
        if (im.tile_hi && i / 2 < im.tile_hi_len) n = (i & 1) ? im.tile_hi[i / 2] & 0xF : im.tile_hi[i / 2] >> 4;
        // Bit 0 of the nibble extends the 16-bit tile number, and the shift turns it into a byte
        // offset of 256 per tile. With n = 3 and a low unit of 0x0002, the offset is 0x1000200 and
        // the attributes are 1.
        g_tile_map[i] = ((n & 1) << 16 | le16(im.tile_lo, im.tile_lo_len, i)) << 8;
        g_attributes[i] = (uint8_t)(n >> 1);
        g_tile_words[i] = g_tile_map[i] | g_attributes[i];
    }
    for (int t = 0; t < 4; t++) {
        uint8_t* out = g_texels + (size_t)t * MB_TEXTURE_FILE_BYTES;
        // Clamping keeps a long image out of the next texture's slot.
        size_t n = im.texture[t] ? (im.texture_len[t] < MB_TEXTURE_FILE_BYTES ? im.texture_len[t] : MB_TEXTURE_FILE_BYTES)
                                 : 0;
        if (n) memcpy(out, im.texture[t], n);
        memset(out + n, 0, MB_TEXTURE_FILE_BYTES - n);
    }
    g_roms.loaded = 1;
    fprintf(stderr, "[3D] point ROM, texture tiles and tile maps loaded (model table: 0 -> %06X, 1 -> %06X)\n",
            g_point[0], g_point[1]);
    return 1;
}

void mb_3d_roms_unload() { g_roms.loaded = 0; }

void mb_3d_load_roms(const char* folder) {
    g_roms.loaded = 0;
    const MbGameProfile& p = mb_profile;
    uint32_t pairs = p.point_rom_pairs > 4 ? 4 : p.point_rom_pairs;
    // Owns the bytes that im only points into, so it must live until the build returns.
    std::vector<std::vector<uint8_t>> files;
    Mb3dRomImages im{};
    im.pairs = pairs;
    bool ok = pairs > 0;
    auto read = [&](int32_t row, size_t size, const uint8_t** ptr, size_t* len) {
        const MbRomFile* r = row_of(row);
        if (!r) {
            ok = false;
            return;
        }
        files.emplace_back(size);
        // A failure only clears ok; the remaining rows are still tried.
        if (!mb_3d_read_rom_file(folder, r->name, files.back().data(), size)) ok = false;
        *ptr = files.back().data();
        *len = size;
    };
    files.reserve(16);
    for (uint32_t k = 0; k < 2 * pairs; k++) read(p.point_rom_files[k], MB_POINT_FILE_BYTES, &im.point[k], &im.point_len[k]);
    read(p.tile_map_files[0], MB_TILE_LO_BYTES, &im.tile_lo, &im.tile_lo_len);
    read(p.tile_map_files[1], MB_TILE_HI_BYTES, &im.tile_hi, &im.tile_hi_len);
    for (int t = 0; t < 4; t++) read(p.texture_rom_files[t], MB_TEXTURE_FILE_BYTES, &im.texture[t], &im.texture_len[t]);
    if (ok) mb_3d_roms_build(im);
}

// Start-up goes on without the 3D ROMs: the 3D layer then stays empty.
int mb_raster_load_roms(const char* rom_folder) {
    mb_3d_load_roms(rom_folder);
    return 1;
}

const Mb3dRoms& mb_3d_roms() { return g_roms; }

// Callers must test texels: the other two pointers are handed out even when the flag is down.
void mb_3d_rom_ptrs(const uint8_t** texels, const uint32_t** tile_map, const uint8_t** attributes) {
    *texels = g_roms.loaded ? g_texels : nullptr;
    *tile_map = g_tile_map;
    *attributes = g_attributes;
}
