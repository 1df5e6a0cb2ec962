// The GPU renderer on llvmpipe under a virtual display, against the software picture of the
// same snapshot: the golden scenes within the comparison limits, widescreen margins for
// full-width viewports and text lines, scale 2's read-back, and the size changes' lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/mips/host/mb_gpu.h"
#include "boards/mips/mb_frame_hook.h"
#include "boards/mips/mb_render.h"
#include "render/gl_context.h"
#include "tests/mips/mips_3d_fixture.h"
#include "tests/mips/mips_3d_scenes.h"

namespace {

constexpr int kPx = MB_PIC_W * MB_PIC_H;

struct Diff {
    double mean;        // per channel, over the picture
    long over16;        // pixels with a channel more than 16 apart
    int max;            // the largest channel difference
    long interior;      // pixels of the eroded mask that differ at all
};

int channel_diff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh = 0; sh <= 16; sh += 8) d = std::max(d, abs((int)(a >> sh & 0xFF) - (int)(b >> sh & 0xFF)));
    return d;
}

// ids: a picture whose colours tell the polygons apart; a pixel is interior when its eight
// neighbours have its id.
Diff compare(const uint32_t* soft, const uint32_t* gpu, const std::vector<uint32_t>& ids) {
    Diff d{};
    long long sum = 0;
    for (int i = 0; i < kPx; i++) {
        for (int sh = 0; sh <= 16; sh += 8) sum += abs((int)(soft[i] >> sh & 0xFF) - (int)(gpu[i] >> sh & 0xFF));
        const int c = channel_diff(soft[i], gpu[i]);
        d.max = std::max(d.max, c);
        if (c > 16) d.over16++;
        const int x = i % MB_PIC_W, y = i / MB_PIC_W;
        if (c == 0 || x == 0 || y == 0 || x == MB_PIC_W - 1 || y == MB_PIC_H - 1) continue;
        bool interior = true;
        for (int dy = -1; dy <= 1 && interior; dy++)
            for (int dx = -1; dx <= 1 && interior; dx++) interior = ids[i + dy * MB_PIC_W + dx] == ids[i];
        if (interior) d.interior++;
    }
    d.mean = (double)sum / (3.0 * kPx);
    return d;
}

struct MbGpuGl : Tm3dTest {
    static inline MbFrameSnapshot* snap = nullptr;
    static inline MbGpu* gpu = nullptr;
    std::vector<uint32_t> soft = std::vector<uint32_t>(kPx), out = std::vector<uint32_t>(kPx);

    static void SetUpTestSuite() {
        Tm3dTest::SetUpTestSuite();
        ASSERT_TRUE(gl_open_hidden("mips gpu test", 64, 64));
        snap = (MbFrameSnapshot*)calloc(1, sizeof(MbFrameSnapshot));
    }
    void SetUp() override {
        Tm3dTest::SetUp();
        if (!gpu) {
            gpu = mb_gpu_new();
            ASSERT_EQ(mb_gpu_start(gpu), 1);
        }
        mb_gpu_set_scale_of(gpu, 1);
        mb_gpu_set_wide_of(gpu, 0);
    }
    // The scene as the render thread hands it over: its head and the render results.
    void snapshot_of(Tm3dScene& s) {
        memset(snap, 0, sizeof *snap);
        memcpy(snap->gorin_regs, res->gorin_regs, 64);
        memcpy(snap->gamma, s.gamma, sizeof snap->gamma);
        memcpy(snap->palette, s.palette.data(), sizeof snap->palette);
        memcpy(snap->ram3d_c, s.ram3d.data(), sizeof snap->ram3d_c);
        snap->settings.depth = mb_depth_enabled();
        snap->settings.depth_tolerance = mb_depth_tolerance();
        snap->sw = mb_render_switches();
        snap->gorin = res->gorin;
        snap->poly_count = res->record_count;
        memcpy(snap->polys, res->records, sizeof(MbPolyRecord) * (size_t)res->record_count);
        memcpy(snap->poly_order, res->order, sizeof(uint32_t) * (size_t)res->record_count);
        memcpy(snap->text_words, res->text_words, sizeof snap->text_words);
        memcpy(snap->fog_table, res->fog_table, sizeof snap->fog_table);
        memcpy(snap->line_table, res->line_table, sizeof snap->line_table);
    }
    // The software picture, the GPU's of the same snapshot, and the polygons' ids (the
    // software seam test colours each polygon by its key).
    std::vector<uint32_t> draw_both(const TmGoldenScene& sc) {
        Tm3dScene s;
        sc.make(s);
        render(s);
        if (sc.after_render) sc.after_render(res);
        compose(s);
        soft = *pic;
        snapshot_of(s);
        mb_gpu_draw(gpu, snap);
        mb_gpu_picture(gpu, out.data());
        MbRenderSwitches sw = mb_render_switches();
        sw.seamtest = 1;
        mb_composite_use_switches(sw);
        compose(s);
        reread_switches();
        return *pic;
    }
};

TEST_F(MbGpuGl, GoldenScenesMatchTheSoftwarePictureWithinTheLimits) {
    for (const TmGoldenScene& sc : tm_golden_scenes()) {
        const std::vector<uint32_t> ids = draw_both(sc);
        const Diff d = compare(soft.data(), out.data(), ids);
        if (const char* dir = getenv("MB_GPU_SHOTS")) {  // pictures to look at
            mb_write_ppm((std::string(dir) + "/" + sc.name + "_soft.ppm").c_str(), soft.data(), 640, 480);
            mb_write_ppm((std::string(dir) + "/" + sc.name + "_gpu.ppm").c_str(), out.data(), 640, 480);
        }
        if (sc.constant_q) {
            EXPECT_EQ(d.interior, 0) << sc.name;
            EXPECT_LE(d.max, 16) << sc.name;
        } else {
            EXPECT_LE(d.mean, 0.5) << sc.name;
            EXPECT_LE(d.over16, kPx / 200) << sc.name;
        }
        // Each scene draws something beyond its background.
        EXPECT_GT(std::count_if(out.begin(), out.end(), [&](uint32_t p) { return p != out[0]; }), 1000) << sc.name;
    }
    mb_depth_set(1);
}

TEST_F(MbGpuGl, ScaleTwoReadsTheCentreOfEachBlockAndLogsItsSize) {
    const TmGoldenScene& sc = tm_golden_scenes()[1];  // texels, stencil: fine detail
    draw_both(sc);
    const std::vector<uint32_t> at1 = out;
    testing::internal::CaptureStdout();
    mb_gpu_set_scale_of(gpu, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[GPU] internal resolution 1280 x 960\n");
    int w = 0, h = 0;
    mb_gpu_size(gpu, &w, &h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);
    mb_gpu_draw(gpu, snap);
    mb_gpu_picture(gpu, out.data());
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    EXPECT_EQ(mb_gpu_rgb(gpu, rgb.data(), rgb.size() - 1), 0);  // short buffer
    ASSERT_EQ(mb_gpu_rgb(gpu, rgb.data(), rgb.size()), 1280);
    long other_subpixels_differ = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const unsigned char* p = &rgb[((size_t)(2 * y + 1) * w + 2 * x + 1) * 3];
            ASSERT_EQ(out[y * 640 + x], (uint32_t)p[0] << 16 | p[1] << 8 | p[2]) << x << "," << y;
            const unsigned char* q = &rgb[((size_t)(2 * y) * w + 2 * x) * 3];
            other_subpixels_differ += memcmp(p, q, 3) != 0;
        }
    // The sampled sub-pixels sit on the board pixels' centres: the picture at scale 1.
    EXPECT_EQ(out, at1);
    EXPECT_GT(other_subpixels_differ, 100);  // the finer picture is really drawn
    testing::internal::CaptureStdout();
    mb_gpu_set_scale_of(gpu, 9);  // clamped to 4
    mb_gpu_set_scale_of(gpu, 0);  // 1
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[GPU] internal resolution 2560 x 1920\n[GPU] internal resolution 640 x 480\n");
}

// A record of two triangles covering x0..x1 board pixels (as screen positions of a
// 640-wide viewport when vp_x is 320) across rows 100..200, in one palette colour.
MbPolyRecord wide_quad(float x0, float x1, int vp_x) {
    MbPolyRecord r{};
    const float xy[4][2] = {{x0, 100}, {x1, 100}, {x1, 200}, {x0, 200}};
    for (int k = 0; k < 4; k++) {
        float* v = r.verts[k];
        v[0] = xy[k][0] - (320 - vp_x), v[1] = xy[k][1], v[2] = 0.25f;
        v[3] = v[4] = 0, v[5] = 0.25f * 63;
    }
    r.nverts = 4;
    r.vp_x = vp_x, r.vp_y = 240;
    r.colour = 0x0700;
    r.layer = 2;
    return r;
}

TEST_F(MbGpuGl, OnlyFullWidthViewportsAndFullTextLinesReachTheWidescreenMargins) {
    Tm3dScene s;
    render(s);
    snapshot_of(s);
    snap->gorin.background = 0x102030;
    snap->gorin.layer_ctl = 5;
    snap->polys[0] = wide_quad(-200, 840, 320);   // full-width viewport
    snap->polys[1] = wide_quad(-200, 840, 300);   // 600 wide: clipped to it
    snap->polys[1].verts[0][1] = snap->polys[1].verts[1][1] = 300;
    snap->polys[1].verts[2][1] = snap->polys[1].verts[3][1] = 400;
    snap->poly_order[0] = 0, snap->poly_order[1] = 1;
    snap->poly_count = 2;
    // Row 20 fully covered by text (its most frequent word is 0x8123), row 40 partly.
    for (int x = 0; x < 640; x++) snap->text_words[20 * 640 + x] = 0x8123;
    snap->line_table[20] = (int16_t)0x8123;
    snap->text_words[40 * 640 + 5] = 0x8123;
    snap->line_table[40] = 0;
    testing::internal::CaptureStdout();
    mb_gpu_set_wide_of(gpu, 107);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[GPU] picture 854 x 480 board pixels (widescreen)\n");
    int w = 0, h = 0;
    mb_gpu_size(gpu, &w, &h);
    ASSERT_EQ(w, 854);
    mb_gpu_draw(gpu, snap);
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    ASSERT_EQ(mb_gpu_rgb(gpu, rgb.data(), rgb.size()), 854);
    auto at = [&](int bx, int by) {
        const unsigned char* p = &rgb[((size_t)by * w + bx + 107) * 3];
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    };
    const uint32_t bg = 0x102030;
    EXPECT_NE(at(-50, 150), bg);
    EXPECT_EQ(at(-50, 150), at(300, 150));
    EXPECT_EQ(at(690, 150), at(300, 150));
    EXPECT_EQ(at(-50, 350), bg);   // the narrower viewport stops at its edge
    EXPECT_EQ(at(15, 350), bg);
    EXPECT_NE(at(25, 350), bg);
    EXPECT_EQ(at(650, 350), bg);
    EXPECT_EQ(at(-100, 20), s.palette[0x0123]);
    EXPECT_EQ(at(740, 20), s.palette[0x0123]);
    EXPECT_EQ(at(-100, 40), bg);
    EXPECT_EQ(at(5, 40), s.palette[0x0123]);
    // The read-back's 640 columns are the centre of the wide picture.
    mb_gpu_picture(gpu, out.data());
    EXPECT_EQ(out[150 * 640 + 300], at(300, 150));
    testing::internal::CaptureStdout();
    mb_gpu_set_wide_of(gpu, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[GPU] picture 640 x 480 board pixels (4:3)\n");
}

TEST(MbGpuStart, WideSwitchSizesTheTargetAndGpuZeroKeepsTheSoftwarePicture) {
    ASSERT_TRUE(gl_open_hidden("mips gpu start", 64, 64));
    if (!mb_3d_roms().loaded) tm_build_3d_roms();
    setenv("TM_WIDE", "1.7778", 1);
    testing::internal::CaptureStdout();
    MbGpu* g = mb_gpu_new();
    EXPECT_EQ(mb_gpu_start(g), 1);
    std::string log = testing::internal::GetCapturedStdout();
    unsetenv("TM_WIDE");
    EXPECT_NE(log.find("), internal resolution 854 x 480\n"), std::string::npos) << log;
    EXPECT_EQ(log.rfind("[GPU] the picture is drawn on the GPU (", 0), 0u) << log;
    EXPECT_EQ(mb_gpu_wide_extra_of(g), 107);
    setenv("TM_GPU", "0", 1);
    testing::internal::CaptureStdout();
    MbGpu* off = mb_gpu_new();
    EXPECT_EQ(mb_gpu_start(off), 0);
    unsetenv("TM_GPU");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[GPU] off (TM_GPU=0): the software picture\n");
    std::vector<uint32_t> pic(kPx, 1);
    mb_gpu_picture(off, pic.data());
    EXPECT_EQ(std::count(pic.begin(), pic.end(), 0u), kPx);
    unsigned char rgb[16];
    EXPECT_EQ(mb_gpu_rgb(off, rgb, sizeof rgb), 0);
    mb_gpu_delete(off);
    mb_gpu_delete(g);
}

}  // namespace
