// The sprite chip under any spr, vics and vicsctl image and ROM size: load, build and
// raster. Input: ROM tiles (2 bytes), switches (1 byte), the 32 control registers
// (128 bytes), then 8-byte pokes (target, 24-bit word index, 32-bit value).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_sprite.h"

namespace {
// Builds a sprite scene from the input in static buffers, loads it, builds its blocks and rasters
// at most eight of them. The spr and vics images are cleared for each input, while the ROM and
// palette patterns are filled once. A block reaching outside the 640 by 480 frame traps before it
// is rastered.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
void put32(std::vector<uint8_t>& mem, uint32_t word, uint32_t v) {
    if ((size_t)word * 4 + 4 > mem.size()) return;
    for (int i = 0; i < 4; i++) mem[(size_t)word * 4 + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> rom(1024 * 1024);
    static std::vector<uint8_t> pal(0x18000);
    static std::vector<uint8_t> spr(0x30000), vics(0x10000), pixels(640 * 480 * 4);
    static EbSpriteBlock blocks[1024];
    static bool once = [] {
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + (i >> 10));
        for (size_t i = 0; i < pal.size(); i++) pal[i] = (uint8_t)i;
        return true;
    }();
    (void)once;
    // The fixed part takes 3 + 32 * 4 = 131 bytes; with fewer, the register loop would read past
    // the input.
    if (size < 131) return 0;
    // At most 1023 tiles, so the largest ROM size passed below, 1023 * 1024 + 999 = 1048551, fits
    // the 1048576-byte buffer.
    const uint32_t tiles = ((uint32_t)data[0] << 8 | data[1]) & 0x3FF;
    const uint8_t sw = data[2];
    uint32_t ctl[32];
    for (int k = 0; k < 32; k++) ctl[k] = be32(data + 3 + 4 * k);
    std::fill(spr.begin(), spr.end(), 0);
    std::fill(vics.begin(), vics.end(), 0);
    for (size_t i = 131; i + 8 <= size; i += 8) {
        const uint8_t* p = data + i;
        const uint32_t word = ((uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
        // The modulo wraps the index into its image: spr word 0xC001 becomes 1 and sets bytes 4 to
        // 7.
        put32(p[0] & 1 ? vics : spr, (p[0] & 1) ? word % 0x4000 : word % 0xC000, be32(p + 4));
    }
    // ROM sizes that are not whole tiles, images shorter than the windows.
    eb_spr_set_rom(rom.data(), (uint64_t)tiles * 1024 + (sw & 3) * 333, (sw >> 2) & 1);
    // The stated size only shrinks, never exceeding the vector: data[1] = 255 gives 196608 - 24735
    // = 171873 bytes.
    const uint64_t spr_size = (sw & 0x10) ? 0x30000 - (uint64_t)data[1] * 97 : 0x30000;
    const uint64_t vics_size = (sw & 0x20) ? (uint64_t)data[0] * 61 : 0x10000;
    EbSpriteState st;
    if (!eb_spr_load(&st, spr.data(), spr_size, (sw & 0x40) ? nullptr : vics.data(), vics_size, ctl, pal.data()))
        return 0;
    EbMixerState mix{};
    mix.flags = sw;
    mix.fade_amount = data[0];
    mix.sprite_alpha_palette = data[1];
    const int n = eb_spr_build_blocks(&st, &mix, blocks, 1024);
    for (int i = 0; i < n && i < 8; i++) {
        const EbSpriteBlock& b = blocks[i];
        // The pixel buffer holds exactly one frame, so x = 639 with width 2 has to stop here.
        if (b.x < 0 || b.y < 0 || b.width < 1 || b.height < 1 || b.x + b.width > 640 || b.y + b.height > 480) __builtin_trap();
        eb_spr_raster_block(&st, &mix, &b, pixels.data(), 1);
    }
    return 0;
}
