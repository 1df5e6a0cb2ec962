// Scene walk, clip and sort of a generated 4000-quad frame (107 objects of 40 squares,
// spread around the eye so that some cross the near plane and some of the nearest are
// culled: 4018 quads reach the list), and the sort alone.
#include <benchmark/benchmark.h>

#include "core/game_descriptor.h"
#include "render/render_list.h"
#include "render/scene_walk.h"
#include "tests/kit/scene_kit.h"

using namespace scene_kit;

// Builds a point ROM and a display list in memory, then times the path from that list to sorted
// quads. The walk fetches list words through read_list, takes polygons from the point memory and
// hands its quads to render_list_emit, which fills the global render list. Comparing the runs with
// and without the sort shows what sorting costs on real scene data, while the last benchmark sorts
// random keys.
static const GameDescriptor kDesc = [] {
    GameDescriptor d{};
    d.set_name = "bench";
    d.switch_prefix = "ZV";
    return d;
}();
const GameDescriptor* game_desc = &kDesc;

namespace {

constexpr int kObjects = 107;

struct BigScene {
    DisplayList dl;
    PointRom rom{0x80000, 0x1000};
    BigScene() {
        for (int o = 0; o < kObjects; o++) {
            rom.begin_group();
            uint32_t g = rom.group_start;
            std::vector<uint32_t> groups;
            // Forty polygons make five groups. A full group is closed when i reaches 8, 16, 24 and
            // 32; the fifth is closed after the loop, and leaving that out would lose the last
            // eight polygons.
            for (int i = 0; i < 40; i++) {
                if (i && i % 8 == 0) {  // groups of 8 polygons (header below 256)
                    rom.end_group();
                    rom.pos++;
                    groups.push_back(g);
                    rom.begin_group();
                    g = rom.group_start;
                }
                PolyRecord r = square(20 + i);
                r.a = 0x20 | ((i & 3) << 8);
                // Pulls two opposite corners apart in depth, more for each square: 0 and 0 for the
                // first, -273 and 195 for the last.
                r.v[0].z = -(i * 7);
                r.v[2].z = i * 5;
                rom.polygon(r);
            }
            rom.end_group();
            rom.pos++;
            groups.push_back(g);
            rom.table(70 + o, groups);
        }
        dl.camera(Camera{});
        // Each object uses the table number its groups were stored under, 70 + o. Depth grows by
        // 25 an object, from 30 to 2680, while x runs from -300 to 240 and y from -200 to 200.
        for (int o = 0; o < kObjects; o++)
            dl.object(70 + o, identity(), (o % 10 - 5) * 60, (o / 10 - 5) * 40, 30 + o * 25);
        dl.end();
    }
};

const DisplayList* g_dl;
// The callback has no context argument, so the list comes from g_dl, which must be set before a
// walk. The mask keeps the index within 32768 words.
int32_t read_list(uint32_t a) { return g_dl->words[a & 0x7FFF]; }

void BM_WalkClipSort4000(benchmark::State& state) {
    static BigScene s;
    g_dl = &s.dl;
    render_set_point_memory(s.rom.words.data(), (uint32_t)s.rom.words.size(), nullptr);
    WalkParams p = {kDisplayListStart, true, nullptr, nullptr, nullptr, nullptr};
    int quads = 0;
    for (auto _ : state) {
        // Without the reset each pass would add its quads to those of the pass before.
        render_list_reset();
        render_walk_display_list(read_list, &p, render_list_emit, nullptr);
        RenderList* l = render_list();
        render_list_sort(l->quads, l->count, false);
        quads = l->count;
        benchmark::DoNotOptimize(l->quads);
    }
    state.counters["quads"] = quads;
}
BENCHMARK(BM_WalkClipSort4000)->Unit(benchmark::kMicrosecond);

// The walk, decode and clip alone, without the sort.
void BM_WalkClip4000(benchmark::State& state) {
    static BigScene s;
    g_dl = &s.dl;
    render_set_point_memory(s.rom.words.data(), (uint32_t)s.rom.words.size(), nullptr);
    WalkParams p = {kDisplayListStart, true, nullptr, nullptr, nullptr, nullptr};
    for (auto _ : state) {
        render_list_reset();
        render_walk_display_list(read_list, &p, render_list_emit, nullptr);
        benchmark::DoNotOptimize(render_list()->quads);
    }
}
BENCHMARK(BM_WalkClip4000)->Unit(benchmark::kMicrosecond);

void BM_Sort4000(benchmark::State& state) {
    RenderQuad q;
    render_quad_init(&q);
    render_list_reset();
    uint32_t x = 12345;
    for (int i = 0; i < 4000; i++) {
        x = x * 1103515245u + 12345u;
        // Drops the weak low bits of the generator and keeps a 24-bit key.
        q.zsort = (x >> 8) & 0xFFFFFF;
        render_list_append(&q);
    }
    RenderList* l = render_list();
    for (auto _ : state) {
        state.PauseTiming();
        // Gives each pass a different key order, with the clock stopped. The multiplier is odd, so
        // modulo 2^24 it maps different keys to different keys and no new ties appear.
        for (int i = 0; i < l->count; i++) l->quads[i].zsort = (l->quads[i].zsort * 2654435761u) & 0xFFFFFF;
        state.ResumeTiming();
        render_list_sort(l->quads, l->count, false);
    }
}
BENCHMARK(BM_Sort4000)->Unit(benchmark::kMicrosecond);

}  // namespace
