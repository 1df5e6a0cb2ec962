// The enhanced picture's software layers: a full text map, 1024 sprite blocks built and
// rasterised, the mixer with four zone tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_sprite.h"
#include "boards/enhanced/eb_text.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"

namespace {

void put32(uint8_t* mem, uint32_t word, uint32_t v) {
    for (int i = 0; i < 4; i++) mem[4 * word + (uint32_t)i] = (uint8_t)(v >> (24 - 8 * i));
}

// Every cell of the map holds one of 64 tiles of mixed pens (a few transparent), with
// translucency on and a fade for the layers.
void BM_TextRasterFullMap(benchmark::State& state) {
    std::vector<uint8_t> text(kEbTextCopyBytes), pal(0x18000), out(640 * 480 * 4);
    for (int i = 0; i < 64 * 128; i++) text[i] = (uint8_t)(i * 37 + (i >> 7));
    for (int i = 0; i < 64 * 64; i++) {
        text[kEbTextMapOffset + 2 * i] = (uint8_t)((i & 0xF) << 4 | (i >> 6 & 3) | (i & 0x30 ? 0 : 4));
        text[kEbTextMapOffset + 2 * i + 1] = (uint8_t)(i & 63);
    }
    for (size_t i = 0; i < pal.size(); i++) pal[i] = (uint8_t)(i * 5);
    const uint16_t tmattr[8] = {860 + 5, 7, 0, 0, 0, 0, 0, 0};
    EbTextState st;
    eb_text_init(&st, text.data(), pal.data(), tmattr);
    EbMixerState mix{};
    mix.text_level = 0x40;
    mix.text_pen = 3;
    mix.text_range_low = 0x20, mix.text_range_high = 0x2F;
    mix.flags = 2, mix.fade_amount = 0x30;
    for (auto _ : state) {
        eb_text_raster(&st, &mix, out.data(), 0);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TextRasterFullMap)->Unit(benchmark::kMillisecond);

// 1023 list entries and one vics entry, each 2 x 2 tiles of 32 pixels.
void BM_Sprites1024Blocks(benchmark::State& state) {
    std::vector<uint8_t> spr(0x30000), vics(0x10000), pal(0x18000), rom(2048 * kEbSprTileBytes);
    std::vector<uint8_t> pixels(640 * 480 * 4);
    te_sprite_rom_image(rom.data(), rom.size());
    for (size_t i = 0; i < pal.size(); i++) pal[i] = (uint8_t)i;
    put32(spr.data(), 0, 0x00040000);
    put32(spr.data(), 1, 1022u << 16);
    put32(spr.data(), 0x80, 0x80007FFF);
    put32(spr.data(), 0x81, 0x80007FFF);
    auto words = [](int i, uint32_t w[6]) {
        const uint32_t x = 45 + (uint32_t)(i * 37) % 580, y = 42 + (uint32_t)(i * 53) % 420;
        w[0] = x << 16 | y;
        w[1] = 32u << 16 | 32;
        w[2] = 0x00FF0022 | (i % 3 == 0 ? 0x80u : 0);
        w[3] = (uint32_t)(i % 2000) << 16 | (i % 5 == 0 ? 0x4000u : 0);
        w[4] = (uint32_t)(i * 7919) & 0xFFFFFF;
        w[5] = (uint32_t)(i % 4) << 16 | (i % 7 == 0 ? 0x40u : 0);
    };
    uint32_t w[6];
    for (int i = 0; i < 1023; i++) {
        words(i, w);
        for (uint32_t k = 0; k < 4; k++) put32(spr.data(), 0x1000 + 4 * (uint32_t)i + k, w[k]);
        for (uint32_t k = 0; k < 2; k++) put32(spr.data(), 0x8000 + 2 * (uint32_t)i + k, w[4 + k]);
    }
    uint32_t ctl[32] = {};
    ctl[16] = 1 << 4, ctl[18] = 0x100 << 2, ctl[22] = 0x800 << 2;
    words(1023, w);
    for (uint32_t k = 0; k < 4; k++) put32(vics.data(), 0x100 + k, w[k]);
    for (uint32_t k = 0; k < 2; k++) put32(vics.data(), 0x800 + k, w[4 + k]);
    eb_spr_set_rom(rom.data(), rom.size(), 0);
    EbMixerState mix{};
    mix.fog_colour[2] = 0x80;
    EbSpriteState st;
    static EbSpriteBlock blocks[1024];
    int n = 0;
    for (auto _ : state) {
        eb_spr_load(&st, spr.data(), spr.size(), vics.data(), vics.size(), ctl, pal.data());
        n = eb_spr_build_blocks(&st, &mix, blocks, 1024);
        for (int i = 0; i < n; i++) eb_spr_raster_block(&st, &mix, &blocks[i], pixels.data(), 1);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["blocks"] = n;
    eb_spr_set_rom(nullptr, 0, 0);
}
BENCHMARK(BM_Sprites1024Blocks)->Unit(benchmark::kMillisecond);

void BM_MixUpdate(benchmark::State& state) {
    static uint8_t mix[0x400];
    static uint16_t banks[4][256];
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 256; i++) banks[k][i] = (uint16_t)(i * (20 + 7 * k));
    const uint16_t* czram[4] = {banks[0], banks[1], banks[2], banks[3]};
    const uint16_t czattr[8] = {0x10, 0x80F0, 0, 0, 0x4644, 0, 0xE4, 0};
    mix[0x100] = 1;
    for (auto _ : state) {
        eb_mix_update(mix, czattr, czram);
        benchmark::DoNotOptimize(eb_mix_live());
    }
}
BENCHMARK(BM_MixUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
