// CPU time of one frame of 4000 quads through the quad drawer and batcher (atlas lookups,
// mapping, clip, fog and batching; the GL driver's own work included up to submission)
// and the draw calls it takes. Starts itself under xvfb-run unless a display is set up.
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "render/atlas.h"
#include "render/frame_draw.h"
#include "render/gl_context.h"
#include "render/quad_draw.h"
#include "render/render_target.h"
#include "render/video_roms.h"
#include "render/widescreen.h"
#include "tests/host/xvfb_reexec.h"

const GameDescriptor* game_desc = nullptr;

namespace {

std::vector<RenderQuad> g_quads;

int bench_fog(const RenderQuad* q, FogSample* f) {
    if (q->id % 3) return 0;
    f->r = 120;
    f->g = 130;
    f->b = 160;
    f->factor = 160;
    return 1;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(b.data(), 1, b.size(), f) == b.size();
    if (f) fclose(f);
    return ok;
}

bool setup() {
    static bool done = false, ok = false;
    if (done) return ok;
    done = true;
    setenv("ENG_ATLAS_DIM", "2048", 0);
    if (!gl_open_hidden("bench", 640, 480)) return false;
    int tw = 0, th = 0;
    gl_target_begin(gl_headless_window(), 640, 480, &tw, &th);
    // Texture memory: 64 tiles of varied texels mapped over bank 0.
    char tmpl[] = "/tmp/bench_r2_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    const std::string dir = tmpl;
    std::vector<uint8_t> lane(2u << 20), map(2u << 20), attr(512u << 10);
    for (size_t i = 0; i < 64 * 256; i++) lane[i] = (uint8_t)(i * 7 + (i >> 8) * 13);
    for (uint32_t j = 0; j < 65536; j++) {
        map[2 * j] = (uint8_t)(j % 64);
        map[2 * j + 1] = 0;
    }
    const char* lanes[8] = {"t0.bin", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!write_file(dir + "/t0.bin", lane) || !write_file(dir + "/map.bin", map) || !write_file(dir + "/attr.bin", attr))
        return false;
    if (!render_load_texture_roms(dir.c_str(), lanes, "map.bin", "attr.bin")) return false;
    std::vector<uint8_t> pal(3 * 32768);
    for (size_t i = 0; i < pal.size(); i++) pal[i] = (uint8_t)(i * 31 + 5);
    render_palette_update(pal.data(), 32768);
    atlas_opaque = 1;
    atlas_reset();
    // 4000 quads: 48 distinct textures of 32 x 32 texels in 4 palette banks, a fifth flat.
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    g_quads.resize(4000);
    for (int k = 0; k < 4000; k++) {
        RenderQuad& q = g_quads[k];
        render_quad_init(&q);
        const int x = rnd(600), y = rnd(440), s = 8 + rnd(40);
        const int tex = rnd(48), u0 = (tex % 8) * 32, v0 = (tex / 8) * 32;
        const int xs[4] = {x, x + s, x + s, x}, ys[4] = {y, y, y + s, y + s};
        const int us[4] = {u0, u0 + 31, u0 + 31, u0}, vs[4] = {v0, v0, v0 + 31, v0 + 31};
        for (int i = 0; i < 4; i++) q.vtx[i] = RenderVertex{xs[i] * 16, ys[i] * 16, 100 + rnd(50), us[i], vs[i], 48 + rnd(40), 1};
        q.nvtx = 4;
        q.u_min = (uint16_t)u0;
        q.u_max = (uint16_t)(u0 + 31);
        q.v_min = (uint16_t)v0;
        q.v_max = (uint16_t)(v0 + 31);
        q.colour = (uint32_t)(rnd(4) + 1) << 8;
        q.tex_format = 1;
        q.id = k;
        if (k % 5 == 0) {
            q.colour_mode = 2;
            q.cz = (uint32_t)rnd(0x7FFF);
        }
    }
    ok = true;
    return ok;
}

double thread_cpu_s();
double g_loop_s = 0;

void draw_frame(const QuadDrawParams& p) {
    GlFunctions& f = gl_funcs;
    f.glViewport(0, 0, 640, 480);
    f.glMatrixMode(GL_PROJECTION);
    f.glLoadIdentity();
    f.glOrtho(0, 640, 480, 0, -1, 1);
    f.glMatrixMode(GL_MODELVIEW);
    f.glLoadIdentity();
    f.glClear(GL_COLOR_BUFFER_BIT);
    gl_batch_begin();
    const double t0 = thread_cpu_s();
    for (const RenderQuad& q : g_quads) render_draw_quad(&q, &p);
    g_loop_s += thread_cpu_s() - t0;
    gl_batch_end();
}

double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// range(0): alpha marks; range(1): 0 a mixed frame (fog on a third, a fifth flat), 1 a
// frame of unfogged textured quads only.
void BM_Frame4000(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("no GL");
        return;
    }
    render_wide_set_span(0, 640);
    QuadDrawParams p{};
    p.use_bri = 1;
    p.fog = 1;
    p.fog_lit = 1;
    p.alpha_marks = state.range(0);
    p.texel_centre = 1;
    p.fog_cb = state.range(1) ? nullptr : bench_fog;
    for (RenderQuad& q : g_quads) q.colour_mode = (!state.range(1) && q.id % 5 == 0) ? 2 : 0;
    draw_frame(p);  // bakes every texture once
    gl_funcs.glFinish();
    const int calls0 = render_draw_calls;
    g_loop_s = 0;
    long frames = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_s();
        draw_frame(p);
        state.SetIterationTime(thread_cpu_s() - t0);
        gl_funcs.glFinish();
        frames++;
    }
    state.counters["draws_per_frame"] = frames ? (double)(render_draw_calls - calls0) / (double)frames : 0;
    state.counters["quads"] = 4000;
    // The drawer's own share: the quads up to the batch end (draws inside it included).
    state.counters["quad_loop_ms"] = frames ? g_loop_s * 1000.0 / (double)frames : 0;
}
// Reported time: CPU time of the drawing thread per frame (the driver's own threads left out).
BENCHMARK(BM_Frame4000)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"alpha_marks", "uniform"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    xvfb_reexec(argc, argv, "1024x768x24");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
