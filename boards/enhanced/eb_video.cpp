// The board's side of the video: the video ROMs at start, the per-frame hand-off of the
// board's video memories and registers to the frame build, and the render dump's load
// of one dumped frame back into the board memory.
#include "boards/enhanced/eb_video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_dsp.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sprite.h"
#include "boards/enhanced/eb_video_frame.h"
#include "platform/env.h"
#include "render/render.h"
#include "render/quad_draw.h"
#include "render/render_list.h"
#include "render/video_roms.h"

namespace {

constexpr size_t kSpriteRomBytes = 0x200000;

// Set by eb_render_dump_load and not cleared in this file; while it is true, eb_video_render asks
// the display-list gate with true and does not look at the slave DSP.
bool g_render_dump;
// Owned here: load_sprites frees the old block before each load and leaves null when a sprite ROM
// cannot be read.
uint8_t* g_sprite_mem;

// Reads one DSP RAM word as a signed 24-bit number. Shifting it to the top of 32 bits and back
// copies bit 23 downwards, so 0x800000 gives -8388608 and 0xFFFFFF gives -1.
int32_t dsp_word(uint32_t address) {
    const uint32_t w = eb_dsp_ram_read(address) & 0xFFFFFF;
    return (int32_t)(w << 8) >> 8;
}

// False means only that the memory could not be allocated. A missing or short ROM still returns
// true with g_sprite_mem null, so the game starts without sprites.
bool load_sprites(const char* folder, const EbGameDescriptor* d) {
    free(g_sprite_mem);
    // A size of zero still asks for one byte, so a null result can only mean failure.
    g_sprite_mem = (uint8_t*)malloc(d->sprite_memory_size ? d->sprite_memory_size : 1);
    if (!g_sprite_mem) return false;
    // The fill goes in before the ROMs, so the part of the memory that no ROM covers keeps
    // sprite_fill.
    memset(g_sprite_mem, d->sprite_fill, d->sprite_memory_size);
    for (int i = 0; i < d->sprite_rom_count; i++) {
        char path[1100];
        snprintf(path, sizeof path, "%s/%s", folder, d->sprite_roms[i] ? d->sprite_roms[i] : "");
        // An entry without a name opens nothing and counts as zero bytes read, which takes the
        // same path as a missing file.
        FILE* f = d->sprite_roms[i] ? fopen(path, "rb") : nullptr;
        // The start check keeps count x 2 MB inside sprite_memory_size.
        const size_t got = f ? fread(g_sprite_mem + (size_t)i * kSpriteRomBytes, 1, kSpriteRomBytes, f) : 0;
        if (f) fclose(f);
        if (got != kSpriteRomBytes) {
            printf("[VIDEO] cannot read %s -- no sprites\n", path);
            fflush(stdout);
            free(g_sprite_mem);
            g_sprite_mem = nullptr;
            return true;
        }
    }
    return true;
}

// Joins big-endian byte pairs whatever the host's byte order: 0x12, 0x34 becomes 0x1234. src must
// hold 2 * count bytes.
void be16_words(const uint8_t* src, uint16_t* out, size_t count) {
    for (size_t i = 0; i < count; i++) out[i] = (uint16_t)(src[2 * i] << 8 | src[2 * i + 1]);
}

}  // namespace

bool eb_dump_read(const char* dir, const char* name, int frame, void* buf, size_t len) {
    char path[1100];
    snprintf(path, sizeof path, "%s/%s_f%d.bin", dir, name, frame);
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("[VIDEO] cannot open %s\n", path);
        return false;
    }
    // On a short file the bytes that were read are already in buf when false is returned.
    const size_t got = fread(buf, 1, len, f);
    fclose(f);
    if (got != len) {
        printf("[VIDEO] short read %s (%zu of %zu)\n", path, got, len);
        return false;
    }
    return true;
}

// Needs eb_desc. The layout is handed on as a pointer into the descriptor, which must therefore
// outlive the video. Textures and point data are required for success, sprite ROMs are not.
bool eb_video_load_roms(const char* folder) {
    const EbGameDescriptor* d = eb_desc;
    if (!d) return false;
    eb_video_set_rom_layout(&d->video_layout);
    if (!render_load_texture_roms(folder, d->texture_roms, d->texmap_rom_low, d->texmap_rom_high)) return false;
    if (!load_sprites(folder, d)) return false;
    // The size must be zero when there is no buffer, or the pair would describe memory that does
    // not exist.
    eb_spr_set_rom(g_sprite_mem, g_sprite_mem ? d->sprite_memory_size : 0, d->sprite_list_option);
    uint32_t count = 0;
    const int32_t* points = eb_dsp_point_rom(&count);
    eb_video_set_point_data(points, count);
    return points != nullptr;
}

// The large memories are passed as pointers into the live board memory, so later board writes show
// through them; only czattr, tmattr and vicsctl are copied.
void eb_video_frame_from_board(EbVideoFrame* f) {
    EbBoardMemory* m = eb_board_mem();
    *f = EbVideoFrame{};
    f->read_word = dsp_word;
    f->pal = m->pal;
    f->mix = m->mix;
    memcpy(f->czattr, m->czattr, sizeof f->czattr);
    for (int b = 0; b < 4; b++) f->czram[b] = m->czram[b];
    f->cgram = m->cgram;
    // The text map lies directly behind the character data in the board's cgram block.
    f->text = m->cgram + kEbCgramBytes;
    memcpy(f->tmattr, m->tmattr, sizeof f->tmattr);
    f->spr = m->spr;
    f->spr_size = kEbSprBytes;
    f->vics = m->vics;
    f->vics_size = kEbVicsBytes;
    memcpy(f->vicsctl, m->vicsctl, sizeof f->vicsctl);
    f->spot = m->spot;
    // Needs bit 0 of spot_control and at least one of the top two bits of video_control: 1 with
    // 0x4000 enables it, 1 with 0x3FFF does not.
    f->spot_enable = (m->spot_control & 1) && (m->video_control & 0xC000) ? 1 : 0;
}

void eb_video_render() {
    EbVideoFrame f;
    eb_video_frame_from_board(&f);
    f.list_valid = render_dsp_frame_gate(g_render_dump ? true : eb_dsp_slave_on()) ? 1 : 0;
    eb_video_build_frame(&f);
}

bool eb_render_dump_load(const char* dir, int frame) {
    g_render_dump = true;
    char var[64];
    env_name(var, sizeof var, eb_desc && eb_desc->tag ? eb_desc->tag : "EB", "RENDER_NOLIST");
    // Unless the variable is set that way, the display-list gate is armed once before any file is
    // read.
    if (!env_flag(var, ENV_STARTS_ONE)) render_dsp_frame_arm_once();
    EbBoardMemory* m = eb_board_mem();
    // Static because an image of the whole DSP RAM is too large to put on the stack.
    static uint8_t raw[kEbDspRamWords * 4];
    if (!eb_dump_read(dir, "polyraw", frame, raw, sizeof raw)) return false;
    for (uint32_t i = 0; i < kEbDspRamWords; i++)
        m->dsp_ram[i] = (uint32_t)raw[4 * i] << 24 | raw[4 * i + 1] << 16 | raw[4 * i + 2] << 8 | raw[4 * i + 3];
    struct Block {
        const char* name;
        uint8_t* to;
        size_t len;
    } blocks[] = {
        {"pal", m->pal, kEbPalBytes},     {"mix", m->mix, kEbMixBytes},   {"cgram", m->cgram, kEbCgramBytes},
        {"text", m->cgram + kEbCgramBytes, kEbTextBytes}, {"spr", m->spr, kEbSprBytes}, {"vics", m->vics, kEbVicsBytes},
    };
    // These blocks are byte images and go straight into board memory without swapping. A failure
    // here or later leaves the earlier blocks already replaced.
    for (const Block& b : blocks) {
        if (!eb_dump_read(dir, b.name, frame, b.to, b.len)) return false;
    }
    // Staging buffer for the 16-bit and 32-bit blocks; its size is set by the largest, the 2048
    // spot words.
    uint8_t words[4096];
    if (!eb_dump_read(dir, "czattr", frame, words, 16)) return false;
    be16_words(words, m->czattr, 8);
    if (!eb_dump_read(dir, "tmattr", frame, words, 16)) return false;
    be16_words(words, m->tmattr, 8);
    for (int b = 0; b < 4; b++) {
        char name[16];
        snprintf(name, sizeof name, "czram%d", b);
        if (!eb_dump_read(dir, name, frame, words, 512)) return false;
        be16_words(words, m->czram[b], 256);
    }
    // The one optional file: without it the load goes on and spot memory stays as it was.
    if (eb_dump_read(dir, "spot", frame, words, 4096)) {
        be16_words(words, m->spot, 2048);
        if (eb_desc && eb_desc->spot_enable) {
            // These two values satisfy the test in eb_video_frame_from_board, so the dumped spot
            // table takes effect.
            m->spot_control = 1;
            m->video_control = 0xC000;
        }
    }
    if (!eb_dump_read(dir, "vicsctl", frame, words, 128)) return false;
    for (int i = 0; i < 32; i++)
        m->vicsctl[i] = (uint32_t)words[4 * i] << 24 | words[4 * i + 1] << 16 | words[4 * i + 2] << 8 | words[4 * i + 3];
    return true;
}

// The renderer's timing switch and counters, for the frame-time report.
void eb_video_timing_on() { render_timing = 1; }

void eb_video_counters(EbRenderCounters* out) {
    out->bake_s = render_bake_seconds;
    out->clip_s = render_clip_seconds;
    out->gl_s = render_gl_seconds;
    out->draws = render_draw_calls;
    out->binds = render_texture_binds;
    out->resets = atlas_stats.resets;
}
