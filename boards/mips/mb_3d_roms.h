// The 3D ROMs: the point ROM (model polygon lists), the texel area of the four texture
// tile files, the tile map and its per-tile attributes. Built once at start on the main
// thread, from the ROM folder or (tests) from file images in memory; read-only after.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t MB_POINT_WORDS = 0x800000;        // plus MB_POINT_SPARE zero words
constexpr uint32_t MB_POINT_SPARE = 256;
constexpr uint32_t MB_POINT_PAIR_WORDS = 0x200000;   // one high/low file pair
constexpr uint32_t MB_TEXEL_BYTES = 32u << 20;
constexpr uint32_t MB_TILE_ENTRIES = 2u << 20;
constexpr size_t MB_POINT_FILE_BYTES = 4u << 20;
constexpr size_t MB_TILE_LO_BYTES = 4u << 20, MB_TILE_HI_BYTES = 2u << 20;
constexpr size_t MB_TEXTURE_FILE_BYTES = 8u << 20;

// File images; a null or short image reads as zeros past its end.
struct Mb3dRomImages {
    uint32_t pairs;  // point-ROM pairs, 1..4
    const uint8_t* point[8];  // high then low file of each pair
    size_t point_len[8];
    const uint8_t* tile_lo;  // 2M little-endian u16
    size_t tile_lo_len;
    const uint8_t* tile_hi;  // two 4-bit values a byte, high nibble first
    size_t tile_hi_len;
    const uint8_t* texture[4];
    size_t texture_len[4];
};

// Reads the profile's 3D ROM rows from folder and builds the images; the loaded flag is
// set only when every file was read whole. Missing files are logged, nothing else.
void mb_3d_load_roms(const char* folder);
// Builds the images from memory and sets the loaded flag; 0 when out of memory.
int mb_3d_roms_build(const Mb3dRomImages& images);
// Clears the loaded flag (the images stay allocated).
void mb_3d_roms_unload();
// "%s/%s" into dst; 1 only when exactly size bytes were read.
int mb_3d_read_rom_file(const char* folder, const char* name, uint8_t* dst, size_t size);

struct Mb3dRoms {
    const uint32_t* point;     // MB_POINT_WORDS + MB_POINT_SPARE
    const uint8_t* texels;     // MB_TEXEL_BYTES
    const uint32_t* tile_map;  // byte offsets of tiles
    const uint8_t* attributes; // bit 0 flip rows, bit 1 flip columns, bit 2 swap
    const uint32_t* tile_words; // tile_map OR attributes, for one read a pixel (offsets are multiples of 256)
    int loaded;
};
// The images; every pointer is null before the first build.
const Mb3dRoms& mb_3d_roms();
// For the GPU path: texels is null unless the ROMs all loaded.
void mb_3d_rom_ptrs(const uint8_t** texels, const uint32_t** tile_map, const uint8_t** attributes);
