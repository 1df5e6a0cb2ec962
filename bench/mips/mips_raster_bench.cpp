// The software 3D picture on one core: triangle fill, the render of a full record list,
// a composition with the depth pre-pass, the in-between pairing, and fill rate per texel
// mode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/mips/mb_3d_roms.h"
#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_trifill.h"

namespace {

// Builds synthetic scenes and times the renderer's stages on them. A Frame owns the memory a
// picture is made from, and view() lends it to the renderer as an MbFrameInput. Scenes come either
// from render entries that use the model in build_roms, or from polygon records that
// perspective_records writes straight into the results. The renderer, the results and the depth
// switch are shared by the benchmarks, so each sets up what it depends on.
struct Frame {
    uint8_t gorin[64]{};
    uint8_t gamma[3][256];
    std::vector<uint32_t> palette = std::vector<uint32_t>(32768);
    std::vector<uint8_t> vpal = std::vector<uint8_t>(32768 * 4);
    std::vector<uint8_t> text = std::vector<uint8_t>(0x20000, 0xFF);
    std::vector<uint8_t> ram3d = std::vector<uint8_t>(0x40000, 0xFF);
    uint16_t pcz[256]{};
    std::vector<MbRenderEntry> entries;
    Frame() {
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 256; i++) gamma[c][i] = (uint8_t)i;
        for (int j = 0; j < 32768; j++) palette[j] = (uint32_t)j * 2654435761u & 0xFFFFFF;
        gorin[63] = 1;  // 3D layer on
    }
    // The result only points into this Frame, so it is good while the Frame lives and its vectors
    // are not resized. The depth settings are read at the call: mb_depth_set has to come before
    // view().
    MbFrameInput view() {
        MbFrameInput v{};
        v.gorin_regs = gorin;
        v.gamma = gamma;
        v.palette = palette.data();
        v.video.text_ram = text.data();
        v.video.palette = vpal.data();
        v.video.gorin = gorin;
        v.ram3d_c = ram3d.data();
        v.entries = entries.data();
        v.entry_count = (int32_t)entries.size();
        v.pcz_bank = pcz;
        v.depth = mb_depth_enabled();
        v.depth_tolerance = mb_depth_tolerance();
        v.gun_flash_pct = -1;
        return v;
    }
};

// Point ROM with model 0 = three quads side by side, and noisy texel tiles.
void build_roms() {
    // The ROM images are global to the renderer, so one build serves every benchmark.
    static bool done = false;
    if (done) return;
    done = true;
    std::vector<uint32_t> words(0x1000);
    words[0] = 0x100;
    uint32_t at = 0x100;
    for (int p = 0; p < 3; p++) {
        // Bit 16 is set only on the third quad, the last of the model. A quad takes 3 words here
        // and 3 for each of its 4 corners, 15 in all.
        words[at++] = 0u << 28 | 2u << 19 | (p == 2 ? 1u : 0u) << 16 | 4u << 8;
        words[at++] = 1u << 24;
        words[at++] = 0;
        const int32_t xs[4] = {-1, -1, 1, 1}, ys[4] = {1, -1, -1, 1};
        for (int k = 0; k < 4; k++) {
            uint32_t u = (uint32_t)(16 * p + (xs[k] > 0 ? 15 : 0)), v = ys[k] > 0 ? 0 : 15;
            // X shares its word with the high bits of u and v, so it is masked to 24 bits, or a
            // negative value would spill into them: -0x1000 is stored as 0xFFF000. Quad centres
            // are 3 units apart, so the third runs from 0x5000 to 0x7000.
            words[at++] = (u >> 8) << 28 | (v >> 8) << 24 | ((uint32_t)((xs[k] + 3 * p) * 0x1000) & 0xFFFFFF);
            words[at++] = (u & 0xFF) << 24 | ((uint32_t)(ys[k] * 0x1000) & 0xFFFFFF);
            words[at++] = (v & 0xFF) << 24;
        }
    }
    std::vector<uint8_t> hi(words.size() * 2), lo(words.size() * 2);
    for (size_t i = 0; i < words.size(); i++) {
        // Splits each word into two 16-bit halves, low byte first: 0x12345678 gives 34 12 in hi
        // and 78 56 in lo.
        hi[2 * i] = (uint8_t)(words[i] >> 16), hi[2 * i + 1] = (uint8_t)(words[i] >> 24);
        lo[2 * i] = (uint8_t)words[i], lo[2 * i + 1] = (uint8_t)(words[i] >> 8);
    }
    std::vector<uint8_t> tiles(1 << 20);
    for (size_t i = 0; i < tiles.size(); i++) tiles[i] = (uint8_t)(i * 2654435761u >> 13);
    std::vector<uint8_t> map_lo(0x20000);
    // Entry i holds the low 12 bits of i, low byte first, so 0x1234 is stored as 34 02 and the
    // numbers repeat every 4096 entries.
    for (size_t i = 0; i < map_lo.size() / 2; i++) map_lo[2 * i] = (uint8_t)i, map_lo[2 * i + 1] = (uint8_t)(i >> 8 & 0xF);
    Mb3dRomImages im{};
    im.pairs = 1;
    im.point[0] = hi.data(), im.point_len[0] = hi.size();
    im.point[1] = lo.data(), im.point_len[1] = lo.size();
    im.tile_lo = map_lo.data(), im.tile_lo_len = map_lo.size();
    im.texture[0] = tiles.data(), im.texture_len[0] = tiles.size();
    mb_3d_roms_build(im);
}

MbRenderer* renderer() {
    static MbRenderer* r = mb_renderer_new();
    return r;
}
MbRasterResults* results() {
    static MbRasterResults* r = mb_raster_results_new();
    return r;
}

// n perspective-textured triangles (n / 2 quads, each tilted in depth) covering the
// screen about `overdraw` times.
void perspective_records(MbRasterResults* res, int n, double overdraw, int cmode) {
    // For 4000 triangles and an overdraw of 2, each of the 2000 quads gets 307.2 pixels, a side of
    // about 17.5. The side must stay below 479, or the modulus that places the quad has no valid
    // range.
    const double area = 640.0 * 480 * overdraw / (n / 2);
    const float side = (float)std::sqrt(area);
    res->record_count = 0;
    uint32_t seed = 1;
    // Starts from the same seed on each call, so runs draw the same scene.
    auto rnd = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < n / 2; i++) {
        MbPolyRecord& q = res->records[i];
        q = MbPolyRecord{};
        q.nverts = 4;
        q.vp_x = 320, q.vp_y = 240;
        q.cmode = cmode;
        q.colour = (int32_t)(rnd() & 0x7F00);
        q.translucent = 1;
        q.layer = 2;
        q.fog = 1;
        q.entry = i;
        q.zkey = rnd() & 0x1FFFFF;
        float x0 = (float)(rnd() % (unsigned)(640 - side)), y0 = (float)(rnd() % (unsigned)(480 - side));
        const float xy[4][2] = {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
        const float z[4] = {2, 2, 3, 3};
        for (int k = 0; k < 4; k++) {
            // Depth is 2 along the top edge and 3 along the bottom. The corners hold 1/z and the
            // attributes times 1/z, which are linear across the screen and can be divided back per
            // pixel: a u of 255 is stored as 127.5 at the top and 85 at the bottom.
            float qq = 1 / z[k];
            float* v = q.verts[k];
            v[0] = xy[k][0], v[1] = xy[k][1], v[2] = qq;
            v[3] = (float)(k == 1 || k == 2 ? 255 : 0) * qq;
            v[4] = (float)(k >= 2 ? 255 : 0) * qq;
            v[5] = 60 * qq;
        }
        res->order[i] = (uint32_t)i;
        res->record_count++;
    }
}

void BM_PerspectiveTriangles4000(benchmark::State& state) {
    build_roms();
    Frame f;
    MbRasterResults* res = results();
    // Comes before perspective_records because a render writes its own records into the same
    // results and would replace the handmade ones.
    mb_raster_render(renderer(), f.view(), res->out(), 0);
    perspective_records(res, 4000, 2.0, 0);
    mb_depth_set(0);
    std::vector<uint32_t> pic(MB_PIXELS);
    for (auto _ : state) mb_composite(renderer(), f.view(), res->out(), pic.data());
    benchmark::DoNotOptimize(pic[1000]);
    // Restores the shared switch, which later calls of view() read.
    mb_depth_set(1);
}
BENCHMARK(BM_PerspectiveTriangles4000)->Unit(benchmark::kMillisecond);

void BM_ComposeDepthOn(benchmark::State& state) {
    build_roms();
    Frame f;
    f.gorin[63] = 5;  // text layer too
    std::fill(f.text.begin(), f.text.begin() + 0x1E000, 0x12);
    MbRasterResults* res = results();
    mb_raster_render(renderer(), f.view(), res->out(), 0);
    perspective_records(res, 4000, 2.0, 0);
    mb_depth_set(1);
    std::vector<uint32_t> pic(MB_PIXELS);
    for (auto _ : state) mb_composite(renderer(), f.view(), res->out(), pic.data());
    benchmark::DoNotOptimize(pic[1000]);
}
BENCHMARK(BM_ComposeDepthOn)->Unit(benchmark::kMillisecond);

// Places entry i on a grid 100 wide: entry 1234 gets x = (34 - 50) * 2000 = -32000 and y = (12 -
// 50) * 1500 = -57000. The matrix has equal diagonal terms and no others, so the model is not
// rotated. Adding i to the z gives each entry its own depth.
MbRenderEntry model_entry(int i) {
    MbRenderEntry e{};
    e.kind = MB_ENTRY_MODEL;
    e.vp_x = 320, e.vp_y = 240;
    e.focal = 320;
    e.scale = 1;
    e.model = 0;
    e.matrix[0] = e.matrix[4] = e.matrix[8] = 0x4000;
    e.vector[0] = (i % 100 - 50) * 2000;
    e.vector[1] = (i / 100 - 50) * 1500;
    e.vector[2] = 20 * 16384 + i;
    e.prio = (int16_t)(i & 7);
    return e;
}

void BM_RenderFrame30000Records(benchmark::State& state) {
    build_roms();
    Frame f;
    for (int i = 0; i < MB_RLIST_MAX; i++) f.entries.push_back(model_entry(i));
    MbRasterResults* res = results();
    for (auto _ : state) mb_raster_render(renderer(), f.view(), res->out(), 1);
    // Three quads per entry should fill the list exactly; fewer would mean that the timing covers
    // less work than the name says.
    if (res->record_count != MB_POLY_MAX) state.SkipWithError("not 30000 records");
    state.counters["records"] = res->record_count;
}
BENCHMARK(BM_RenderFrame30000Records)->Unit(benchmark::kMillisecond);

void BM_Midframe10000Entries(benchmark::State& state) {
    Frame prev, cur;
    prev.gorin[63] = cur.gorin[63] = 0;  // the pairing alone: no 3D walk, no text
    for (int i = 0; i < MB_RLIST_MAX; i++) {
        MbRenderEntry e = model_entry(i);
        // Pairing needs keys that differ within a frame but agree between the two; the mask leaves
        // indices below 32768 unchanged.
        e.model = (int16_t)(i & 0x7FFF);  // distinct keys
        prev.entries.push_back(e);
        e.vector[0] += 30;
        e.matrix[1] = 500;
        cur.entries.push_back(e);
    }
    // Starts null and is kept between iterations and calls, so mb_midframe can reuse what it put
    // there.
    static MbMidframe* slot = nullptr;
    for (auto _ : state) mb_midframe(renderer(), &slot, prev.view(), cur.view(), 0.5, 1);
    benchmark::DoNotOptimize(slot->entries[5].vector[0]);
}
BENCHMARK(BM_Midframe10000Entries)->Unit(benchmark::kMicrosecond);

// One full-screen quad per texel mode: pixels per second.
void BM_FillRate(benchmark::State& state) {
    build_roms();
    Frame f;
    MbRasterResults* res = results();
    mb_raster_render(renderer(), f.view(), res->out(), 0);
    // An overdraw of 0.5 gives a side of about 392, which the random placement can handle; the
    // corners are then moved to the screen's edges, keeping their depth and texture values.
    perspective_records(res, 2, 0.5, (int)state.range(0));
    MbPolyRecord& q = res->records[0];
    const float xy[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    for (int k = 0; k < 4; k++) q.verts[k][0] = xy[k][0], q.verts[k][1] = xy[k][1];
    // With no records the composition below prepares the context without drawing the quad, whose
    // data stays in records[0] for the timed loop.
    res->record_count = 0;
    MbRenderer* r = renderer();
    std::vector<uint32_t> pic(MB_PIXELS);
    mb_composite(r, f.view(), res->out(), pic.data());  // sets up the frame context
    // Set after mb_composite, which sets up this context, so that the fill is timed without depth.
    r->fc.depth_on = 0;
    for (auto _ : state) mb_raster_fan(r, q);
    benchmark::DoNotOptimize(pic[1000]);
    state.SetItemsProcessed(state.iterations() * MB_PIXELS);
}
BENCHMARK(BM_FillRate)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
