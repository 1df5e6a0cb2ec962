// The enhanced picture's software layers: a full text map, 1024 sprite blocks built and
// rasterised, the mixer with four zone tables.
#include <benchmark/benchmark.h>

#include <vector>

#include <cstring>

#include "boards/enhanced/eb_compose.h"
#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_video_frame.h"
#include "render/render_list.h"
#include "tests/kit/scene_kit.h"
#include "boards/enhanced/eb_sprite.h"
#include "boards/enhanced/eb_text.h"
#include "games/testgame_enhanced/testgame_enhanced_video.h"

namespace {

// Stores v most significant byte first at a 32-bit word index, not a byte offset: put32(mem, 1,
// 0x03FE0000) writes 03 FE 00 00 to bytes 4 to 7.
void put32(uint8_t* mem, uint32_t word, uint32_t v) {
    for (int i = 0; i < 4; i++) mem[4 * word + (uint32_t)i] = (uint8_t)(v >> (24 - 8 * i));
}

// Every cell of the map holds one of 64 tiles of mixed pens (a few transparent), with
// translucency on and a fade for the layers.
void BM_TextRasterFullMap(benchmark::State& state) {
    std::vector<uint8_t> text(kEbTextCopyBytes), pal(0x18000), out(640 * 480 * 4);
    // A tile takes 128 bytes, so i >> 7 is its number. The product alone repeats every 256 bytes
    // and would give only two different tiles; adding the number makes them differ.
    for (int i = 0; i < 64 * 128; i++) text[i] = (uint8_t)(i * 37 + (i >> 7));
    for (int i = 0; i < 64 * 64; i++) {
        // A cell is two bytes. The first mixes the column's low four bits, the row's low two and a
        // bit set only in columns 0 to 15; the second is the column. Cell 69 (row 1, column 5)
        // becomes 0x55, 0x05.
        text[kEbTextMapOffset + 2 * i] = (uint8_t)((i & 0xF) << 4 | (i >> 6 & 3) | (i & 0x30 ? 0 : 4));
        text[kEbTextMapOffset + 2 * i + 1] = (uint8_t)(i & 63);
    }
    for (size_t i = 0; i < pal.size(); i++) pal[i] = (uint8_t)(i * 5);
    const uint16_t tmattr[8] = {860 + 5, 7, 0, 0, 0, 0, 0, 0};
    EbTextState st;
    // Done once outside the loop, so the rounds time the raster alone.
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
struct SpriteScene {
    // The scene owns all the memory that the sprite code is pointed at, so it has to outlive every
    // load, build and raster that uses it.
    std::vector<uint8_t> spr = std::vector<uint8_t>(0x30000), vics = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x18000), rom = std::vector<uint8_t>(2048 * kEbSprTileBytes);
    uint32_t ctl[32] = {};
    SpriteScene() {
        te_sprite_rom_image(rom.data(), rom.size());
        for (size_t i = 0; i < pal.size(); i++) pal[i] = (uint8_t)i;
        put32(spr.data(), 0, 0x00040000);
        // The number of the last list entry, not the count: the 1023 entries run from 0 to 1022.
        put32(spr.data(), 1, 1022u << 16);
        put32(spr.data(), 0x80, 0x80007FFF);
        put32(spr.data(), 0x81, 0x80007FFF);
        // Makes the six words of block i. The multipliers share no factor with 580 and 420, so
        // positions spread over the picture before they repeat, and the flags fall on multiples of
        // 3, 5 and 7 to mix the cases. Block 1 lies at x = 45 + 37 = 82, y = 42 + 53 = 95, which
        // gives w[0] = 0x0052005F.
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
            // An entry is split over two areas: four words from 0x1000 and two from 0x8000. The
            // last entry ends at words 0x1FFB and 0x87FD, inside the 0xC000 words of spr.
            for (uint32_t k = 0; k < 4; k++) put32(spr.data(), 0x1000 + 4 * (uint32_t)i + k, w[k]);
            for (uint32_t k = 0; k < 2; k++) put32(spr.data(), 0x8000 + 2 * (uint32_t)i + k, w[4 + k]);
        }
        // The shifts by 2 turn word indexes into byte offsets. 0x100 and 0x800 are the places
        // where the two parts of the vics entry are stored below, so both have to change together.
        ctl[16] = 1 << 4, ctl[18] = 0x100 << 2, ctl[22] = 0x800 << 2;
        words(1023, w);
        for (uint32_t k = 0; k < 4; k++) put32(vics.data(), 0x100 + k, w[k]);
        for (uint32_t k = 0; k < 2; k++) put32(vics.data(), 0x800 + k, w[4 + k]);
        eb_spr_set_rom(rom.data(), rom.size(), 0);
    }
    // Runs before the vectors are freed, so the sprite code is not left with a pointer into a ROM
    // that is gone.
    ~SpriteScene() { eb_spr_set_rom(nullptr, 0, 0); }
};

void BM_Sprites1024Blocks(benchmark::State& state) {
    SpriteScene sc;
    std::vector<uint8_t>& spr = sc.spr;
    std::vector<uint8_t>& vics = sc.vics;
    std::vector<uint8_t>& pal = sc.pal;
    uint32_t* ctl = sc.ctl;
    std::vector<uint8_t> pixels(640 * 480 * 4);
    EbMixerState mix{};
    mix.fog_colour[2] = 0x80;
    EbSpriteState st;
    // Static to keep 1024 blocks off the stack.
    static EbSpriteBlock blocks[1024];
    int n = 0;
    for (auto _ : state) {
        // Load, build and raster are all repeated in each round, so the figure is the full cost of
        // the sprite layer and not of the drawing alone.
        eb_spr_load(&st, spr.data(), spr.size(), vics.data(), vics.size(), ctl, pal.data());
        n = eb_spr_build_blocks(&st, &mix, blocks, 1024);
        for (int i = 0; i < n; i++) eb_spr_raster_block(&st, &mix, &blocks[i], pixels.data(), 1);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Shows whether all 1024 entries became blocks; with fewer, the time would not compare with
    // other runs.
    state.counters["blocks"] = n;
}
BENCHMARK(BM_Sprites1024Blocks)->Unit(benchmark::kMillisecond);

void BM_MixUpdate(benchmark::State& state) {
    static uint8_t mix[0x400];
    static uint16_t banks[4][256];
    // Four ramps with steps of 20, 27, 34 and 41, so no two tables are alike. The largest value,
    // 255 * 41 = 10455, fits in 16 bits.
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

// One frame of 4096 quads (512 objects of 8 squares) and the 1024 sprite blocks above,
// the walk, the block build and the sort included.
struct FrameScene {
    // Declared first, so it is destroyed last, after the destructor below has withdrawn the point
    // data.
    SpriteScene sprites;
    scene_kit::DisplayList dl;
    scene_kit::PointRom rom;
    std::vector<uint8_t> mix = std::vector<uint8_t>(0x400), cgram = std::vector<uint8_t>(0x1E000),
                         text = std::vector<uint8_t>(0x2000);
    std::vector<uint16_t> cz = std::vector<uint16_t>(1024), spot = std::vector<uint16_t>(2048);
    EbVideoFrame f{};
    // read_word is a plain function pointer with no context argument, so read() finds the display
    // list through this static. It follows the latest scene built, so only one should be in use at
    // a time.
    static const scene_kit::DisplayList* list;
    // The mask drops the upper address bits: 0x8304 reads word 0x304.
    static int32_t read(uint32_t a) { return list->words[a & 0x7FFF]; }
    FrameScene() {
        eb_video_reset_for_tests();
        rom.begin_group();
        // Kept now because the table entry written below needs the address at which this group
        // starts.
        const uint32_t g = rom.group_start;
        for (int i = 0; i < 8; i++) rom.polygon(scene_kit::square(10 + 3 * i));
        rom.end_group();
        rom.pos++;
        // Entry 70 leads to the group of eight squares, and every object below names 70, so 512
        // objects give 512 * 8 = 4096 quads.
        rom.table(70, {g});
        dl.pos = 0x304;
        dl.camera(scene_kit::Camera{});
        // A grid of 32 columns and 16 rows, 20 apart: x runs from -320 to 300 and y from -160 to
        // 140. Each object has its own depth, 400 to 911, which gives the sort distinct distances
        // to order.
        for (int i = 0; i < 512; i++) dl.object(70, scene_kit::identity(), (i % 32) * 20 - 320, (i / 32) * 20 - 160, 400 + i);
        dl.end();
        // Points into this object, as the fields of f do into its buffers, so a scene must stay
        // where it was built and not be copied.
        list = &dl;
        // Passed only when the ROM is complete, since adding words could move the vector's
        // storage.
        eb_video_set_point_data(rom.words.data(), (uint32_t)rom.words.size());
        std::memset(cgram.data(), 0x5A, cgram.size());
        f.list_valid = 1;
        f.read_word = read;
        f.pal = sprites.pal.data();
        f.mix = mix.data();
        // One vector of 1024 entries serves as four banks of 256: bank 2 starts at entry 512.
        for (int k = 0; k < 4; k++) f.czram[k] = cz.data() + 256 * k;
        f.cgram = cgram.data();
        f.text = text.data();
        f.tmattr[0] = 860;
        f.spr = sprites.spr.data();
        f.spr_size = sprites.spr.size();
        f.vics = sprites.vics.data();
        f.vics_size = sprites.vics.size();
        std::memcpy(f.vicsctl, sprites.ctl, sizeof f.vicsctl);
        f.spot = spot.data();
    }
    ~FrameScene() { eb_video_set_point_data(nullptr, 0); }
};
const scene_kit::DisplayList* FrameScene::list = nullptr;

void BM_BuildFrame4096Quads1024Blocks(benchmark::State& state) {
    FrameScene sc;
    for (auto _ : state) eb_video_build_frame(&sc.f);
    // The counts are read once after the timing, from the last frame built.
    int nq = 0, nb = 0;
    eb_video_quads(&nq);
    eb_video_blocks(&nb);
    state.counters["quads"] = nq;
    state.counters["blocks"] = nb;
}
BENCHMARK(BM_BuildFrame4096Quads1024Blocks)->Unit(benchmark::kMillisecond);

// The compositor's text step: key, and on a change the raster, split and edge scan.
void BM_TextStepCacheHit(benchmark::State& state) {
    FrameScene sc;
    eb_video_build_frame(&sc.f);
    // This untimed call does the raster, so each timed one finds an unchanged key.
    eb_compose_text_prepare();
    for (auto _ : state) benchmark::DoNotOptimize(eb_compose_text_prepare());
}
BENCHMARK(BM_TextStepCacheHit)->Unit(benchmark::kMillisecond);

void BM_TextStepChanged(benchmark::State& state) {
    FrameScene sc;
    eb_video_build_frame(&sc.f);
    for (auto _ : state) {
        // The XOR swaps between two neighbouring levels, so the key differs from the previous
        // round's while the level never drifts and the work stays comparable.
        eb_mix_live()->text_level ^= 1;  // part of the key: a new raster every time
        benchmark::DoNotOptimize(eb_compose_text_prepare());
    }
}
BENCHMARK(BM_TextStepChanged)->Unit(benchmark::kMillisecond);
