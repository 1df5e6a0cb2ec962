// The older board's picture: software compose of a busy frame (256 sprites over 16384
// quads), one triangle fill, and the frame's sound conversion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "boards/older/audio_convert.h"
#include "boards/older/ob_video.h"

namespace {

uint16_t pal_a[0x8000], pal_b[0x8000], sram[0x10000], sregs[4], venable = 0x40;

// 16384 small visible quads.
std::vector<ObPolyQuad> busy_quads() {
    std::vector<ObPolyQuad> qs(kObMaxQuads);
    for (int i = 0; i < kObMaxQuads; i++) {
        int x = (i * 37) % 480 - 240, y = (i * 53) % 460 - 230, z = (i * 97) % 0x7000;
        qs[i] = {{x, x, x + 12, x + 12}, {y, y + 10, y + 10, y}, {z, z, z, z}, (uint16_t)(i & 0x2FF)};
    }
    return qs;
}

// 256 sprites of 2 x 2 tiles at 48 x 48 across the screen, over the quads.
void busy_frame() {
    uint8_t* rom = ob_video_sprite_rom();
    for (int i = 0; i < 256 * 16; i++) rom[i] = (uint8_t)(i % 7 == 0 ? 255 : i);
    sregs[0] = (uint16_t)(-32 & 0x1FF);
    uint16_t* c = sram + 0x1200;
    c[0] = 0, c[1] = 495, c[2] = 0, c[3] = 479;
    uint16_t* me = sram + 0x2000;
    me[0] = 0, me[1] = 0x22;
    for (int t = 0; t < 4; t++) sram[0x4000 + t] = (uint16_t)(1 + t);
    for (int n = 0; n < 256; n++) {
        uint16_t* b = sram + n * 8;
        b[0] = 0, b[1] = 0;
        b[2] = (uint16_t)((n % 16) * 30), b[3] = (uint16_t)((n / 16) * 29);
        b[4] = 48, b[5] = 48;
        b[6] = (uint16_t)((n & 15) | ((n & 3) << 4));
        sram[0x1000 + n] = (uint16_t)(n | (n == 255 ? 0x100 : 0));
    }
    ob_video_bind(pal_a, pal_b, sram, sregs, &venable);
    ob_video_set_software(true);
    for (const ObPolyQuad& q : busy_quads()) ob_video_on_polygon(&q);
    ob_video_on_frame_end();
}

void BM_ObVideoComposeSoftware(benchmark::State& state) {
    busy_frame();
    for (auto _ : state) ob_video_compose(kObComposeSoftware);
}
BENCHMARK(BM_ObVideoComposeSoftware)->Unit(benchmark::kMillisecond);

// The polygon side of the same frame: 16384 quads through the sink into the buffers.
void BM_ObVideoPolygons16384(benchmark::State& state) {
    busy_frame();
    const std::vector<ObPolyQuad> qs = busy_quads();
    for (auto _ : state) {
        for (const ObPolyQuad& q : qs) ob_video_on_polygon(&q);
        ob_video_on_frame_end();
    }
}
BENCHMARK(BM_ObVideoPolygons16384)->Unit(benchmark::kMillisecond);

// The whole software frame, as the board runs it: 16384 quads through the sink (software
// polygons on), the frame end, then the compose with its 256 sprites.
void BM_ObVideoFrameSoftware(benchmark::State& state) {
    busy_frame();
    const std::vector<ObPolyQuad> qs = busy_quads();
    for (auto _ : state) {
        for (const ObPolyQuad& q : qs) ob_video_on_polygon(&q);
        ob_video_on_frame_end();
        ob_video_compose(kObComposeSoftware);
    }
}
BENCHMARK(BM_ObVideoFrameSoftware)->Unit(benchmark::kMillisecond);

void BM_ObTriangleFill(benchmark::State& state) {
    ob_video_set_software(true);
    const double big[6] = {10.5, 5.25, 480.0, 100.75, 60.0, 470.5};
    for (auto _ : state) {
        ob_video_fill_triangle(big, 0x3F11, (int32_t)(state.iterations() & 0x3FFF));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObTriangleFill)->Unit(benchmark::kMicrosecond);

void BM_ObSoundConversion(benchmark::State& state) {
    ObAudioConvert st{};
    std::vector<int16_t> in(2 * kObAudioMaxIn), out(4 * kObAudioMaxOut);
    for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(ob_audio_convert(&st, in.data(), kObAudioMaxIn, out.data()));
}
BENCHMARK(BM_ObSoundConversion)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "boards/older/ob_gl_layer.h"

namespace {

// The GL picture's CPU side of the busy frame: texels and palette bytes, without and with
// 300 extra columns a side.
void BM_ObVideoGlFrame(benchmark::State& state) {
    busy_frame();
    ob_video_set_wide_backdrop((int)state.range(0));
    ob_video_compose(kObComposeSoftware);
    for (auto _ : state) ob_video_gl_frame(true);
    ob_video_set_wide_backdrop(0);
}
BENCHMARK(BM_ObVideoGlFrame)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

#include "boards/older/host/ob_host.h"
#include "render/gl_functions.h"

namespace {

// The software picture into a 1920 x 1080 target in a hidden context (needs a display,
// such as xvfb-run's): the pre-scale, the texture upload and its quad, to the finish.
void BM_ObPictureSoftware1080(benchmark::State& state) {
    static const bool gl = ob_gl_headless_init(1920, 1080);
    if (!gl) {
        state.SkipWithError("no GL");
        return;
    }
    busy_frame();
    ob_video_compose(kObComposeSoftware);
    ob_gl_picture_off();
    for (auto _ : state) {
        ob_picture_present(1920, 1080);
        gl_funcs.glFinish();
    }
}
BENCHMARK(BM_ObPictureSoftware1080)->Unit(benchmark::kMillisecond);

}  // namespace
