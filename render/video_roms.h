// The video ROMs: 16 MB of texture tiles, the 2.5 MB texture map with its attribute
// nibbles, the three gamma tables, and the point memory the object decode reads.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kTextureBytes = 16u << 20;
constexpr size_t kTextureLaneBytes = 2u << 20;
constexpr size_t kTexmapBytes = (2u << 20) + (512u << 10);
constexpr size_t kTexmapEntryBytes = 2u << 20;
constexpr size_t kTexmapAttrBytes = 512u << 10;

// bool render_load_video_roms(const char* folder) is declared in render/render.h.
bool render_video_roms_loaded();
bool render_load_texture_roms(const char* folder, const char* const names[8], const char* map_name,
                              const char* attr_name);
bool render_read_rom(const char* folder, const char* name, uint8_t* buf, size_t len);
bool render_read_rom_2mb(const char* folder, const char* name, uint8_t* buf);
void render_texmap_prepare();
bool render_texmap_prepared();
// The three gamma tables from folder/names[c]; a null name gives a straight ramp.
bool render_load_gamma_roms(const char* folder, const char* const names[3]);
void render_video_roms_set_loaded(bool loaded);
// The base board's object decode reads the DSP's point RAM through this.
int32_t render_pointrom_read_cb(uint32_t addr);

const uint8_t* render_texture_memory();  // null until allocated
const uint8_t* render_texture_map();     // null until allocated
const uint8_t* render_gamma(int channel);  // 256 entries: 0 red, 1 green, 2 blue
// The texel of a bank at (u, v) through the map, its attributes and the tile memory.
uint8_t render_texel(int bank, int u, int v);

// The atlas switch that bakes every palette colour opaque.
extern int atlas_opaque;

// Test aid: drop the loaded state (allocations stay).
void render_video_roms_reset_for_tests();
