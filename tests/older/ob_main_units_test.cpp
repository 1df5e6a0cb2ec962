// The program main's arithmetic: the sound conversion to the shared output's rate, the
// widescreen columns of a render size, and the software picture's upload plan.
#include <gtest/gtest.h>

#include <vector>

#include "boards/older/audio_convert.h"
#include "boards/older/host/ob_host.h"
#include "boards/older/older_main.h"

namespace {

TEST(ObAudioConvert, FullPullsGive1423Then1424AndEmptyPullsNothing) {
    ObAudioConvert st{};
    std::vector<int16_t> in(2 * kObAudioMaxIn), out(4 * kObAudioMaxOut, 77);
    for (int i = 0; i < kObAudioMaxIn; i++) in[2 * i] = (int16_t)(i * 10), in[2 * i + 1] = (int16_t)(-i * 10);
    EXPECT_EQ(ob_audio_convert(&st, in.data(), 801, out.data()), 1423);
    EXPECT_NEAR(st.carry, 0.99999, 1e-4);
    EXPECT_EQ(ob_audio_convert(&st, in.data(), 0, out.data()), 0);
    EXPECT_NEAR(st.carry, 0.99999, 1e-4);  // kept
    EXPECT_EQ(ob_audio_convert(&st, in.data(), 801, out.data()), 1424);
    // Output frame 0 sits on the previous pull's last frame; rear channels silent.
    EXPECT_EQ(out[0], 8000);
    EXPECT_EQ(out[1], -8000);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    // Frame i at source position i * 801 / 1424: between source t - 1 and t.
    int i = 700;
    double p = (double)i * 801 / 1424;
    int t = (int)p;
    EXPECT_EQ(out[4 * i], (int16_t)(int)((t - 1) * 10 + 10 * (p - t)));
    // Never more than the fixed buffer.
    ObAudioConvert big{};
    std::vector<int16_t> many(2 * 2000);
    EXPECT_EQ(ob_audio_convert(&big, many.data(), 2000, out.data()), kObAudioMaxOut);
}

TEST(ObWide, ColumnsOfARenderSize) {
    struct Case {
        int w, h;
        bool wide, gl;
        int columns;
    } cases[] = {
        {1920, 1080, true, true, 83}, {640, 480, true, true, 0},   {1000, 1000, true, true, 0},
        {1920, 1080, false, true, 0}, {1920, 1080, true, false, 0}, {0, 480, true, true, 0},
        {2560, 1080, true, true, 193},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ob_wide_columns(c.w, c.h, c.wide, c.gl), c.columns) << c.w << "x" << c.h;
}

TEST(ObUpload, PlanOfTheSoftwarePicture) {
    ObUploadPlan p = ob_upload_plan(0, 1000, 960);  // automatic: x3 by x2, linear
    EXPECT_EQ(p.sx, 3);
    EXPECT_EQ(p.sy, 2);
    EXPECT_FALSE(p.nearest);
    p = ob_upload_plan(1, 1000, 960);  // LV_SCALE=nearest: direct, nearest
    EXPECT_EQ(p.sx, 1);
    EXPECT_TRUE(p.nearest);
    p = ob_upload_plan(2, 992, 960);
    EXPECT_FALSE(p.nearest);
    p = ob_upload_plan(0, 992, 960);  // an exact fit
    EXPECT_EQ(p.sx, 2);
    EXPECT_TRUE(p.nearest);
    p = ob_upload_plan(0, 8000, 6000);
    EXPECT_EQ(p.sx, 8);
    EXPECT_EQ(p.sy, 8);
    p = ob_upload_plan(0, 496, 480);
    EXPECT_EQ(p.sx, 1);
    EXPECT_TRUE(p.nearest);
}

}  // namespace
