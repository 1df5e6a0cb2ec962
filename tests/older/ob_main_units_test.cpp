// The program main's arithmetic: the sound conversion to the shared output's rate, the
// widescreen columns of a render size, and the software picture's upload plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boards/older/audio_convert.h"
#include "boards/older/frame_scheduler.h"
#include "boards/older/sound_board.h"
#include "host/pacing.h"
#include "sound/audio_ring.h"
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

// Ten minutes of frames: the board's sound (48 kHz frames at its own 59.94 Hz) through the
// conversion and the shared output's fill-tracking resampler, drained by a fake 48 kHz card
// in 1024-frame callbacks, while a fake clock steps at the host's 59.906 Hz period.
TEST(ObAudioConvert, TenMinutesAtTheHostPeriodKeepTheRingInItsBand) {
    auto mix = std::make_unique<AudioMixOut>();
    audio_mix_init(mix.get());
    ObAudioConvert st{};
    const double board_per_frame = kObTicksPerFrame / 6.0 * 48000.0 / kObSndClock;  // 800.80
    std::vector<int16_t> in(2 * kObAudioMaxIn), conv(4 * kObAudioMaxOut);
    std::vector<uint8_t> card(4096);
    constexpr int kFrames = 36000, kWarmUp = 3600, kWindow = 600;  // 10 min, 1 min, 10 s
    double due = 0, phase = 0;
    uint64_t now_ns = 0, drained = 0;
    uint32_t underruns = 0, resets = 0;
    long fill_lo = 1 << 30, fill_hi = 0;
    uint64_t chip_in = 0, stored = 0;
    double worst_ratio = 0;
    for (int f = 0; f < kFrames; f++) {
        due += board_per_frame;
        int n = (int)due;
        due -= n;
        ASSERT_LE(n, kObAudioMaxIn);
        for (int i = 0; i < n; i++, phase += 0.0575)  // 440 Hz
            in[2 * i] = in[2 * i + 1] = (int16_t)(3000 * std::sin(phase));
        int count = ob_audio_convert(&st, in.data(), n, conv.data());
        uint32_t w0 = mix->ring.write.load();
        audio_mix_push_at(mix.get(), conv.data(), count, (uint32_t)(now_ns / 1000000));
        now_ns += kGameFrameNs;
        for (uint64_t want = now_ns * 48 / 1000000; drained + 1024 <= want; drained += 1024)
            audio_mix_callback(mix.get(), card.data(), (int)card.size());
        if (f == kWarmUp) underruns = mix->underruns, resets = mix->latency_resets;
        if (f < kWarmUp) continue;
        long fill = (long)(mix->ring.write.load() - mix->ring.read.load());
        fill_lo = std::min(fill_lo, fill), fill_hi = std::max(fill_hi, fill);
        chip_in += (uint64_t)count;
        stored += mix->ring.write.load() - w0;
        if ((f - kWarmUp + 1) % kWindow == 0) {
            // Output frames per chip frame against the nominal 48000 / 85333.33.
            double ratio = (double)stored / chip_in * 1.7777777708333333;
            worst_ratio = std::max(worst_ratio, std::fabs(ratio - 1));
            chip_in = stored = 0;
        }
    }
    EXPECT_EQ(mix->underruns, underruns);
    EXPECT_EQ(mix->latency_resets, resets);
    const long cushion = mix->cushion.load();
    EXPECT_EQ(cushion, 2880);  // never grown: no underrun even in the warm-up
    // Settled a little below the cushion (the fill error drives the 0.057 % drift) with a
    // callback's swing around it.
    EXPECT_GE(fill_lo, cushion / 2);
    EXPECT_LE(fill_hi, cushion * 5 / 4);
    EXPECT_LT(worst_ratio, 0.001);
    printf("ring fill %ld..%ld, worst 10 s ratio off nominal %.4f %%\n", fill_lo, fill_hi, 100 * worst_ratio);
}

// The options after the ROM folder, as the program main reads them.
TEST(ObOptions, Table) {
    struct Case {
        std::vector<const char*> args;
        int status;
        bool window, fullscreen;
        int scale;
        long frames;
        int glgate;
        const char* glgate_dir;
        int pic_w, pic_h;
    } cases[] = {
        {{"--window", "2"}, 0, true, false, 2, -1, 0, nullptr, 496, 480},
        {{"--window", "--fullscreen"}, 0, true, true, 0, -1, 0, nullptr, 496, 480},
        {{"--fullscreen"}, 0, true, true, 0, -1, 0, nullptr, 496, 480},
        {{"--window", "0"}, 2, true, false, 0, -1, 0, nullptr, 496, 480},  // "0" is no scale
        {{"--window", "3", "--frames", "9"}, 0, true, false, 3, 9, 0, nullptr, 496, 480},
        {{"--glgate", "5", "gate"}, 0, false, false, 0, -1, 5, "gate", 496, 480},
        {{"--glgate", "5", "--frames", "7"}, 0, false, false, 0, 7, 5, nullptr, 496, 480},
        {{"--glshots", "d", "30", "640x360"}, 0, false, false, 0, -1, 0, nullptr, 640, 360},
        {{"--gldraw", "16x8192"}, 0, false, false, 0, -1, 0, nullptr, 16, 8192},
        {{"--gldraw", "15x480"}, 2, false, false, 0, -1, 0, nullptr, 496, 480},
        {{"--glgate", "0"}, 2, false, false, 0, -1, 0, nullptr, 496, 480},
        {{"--shots", "d", "-1"}, 2, false, false, 0, -1, 0, nullptr, 496, 480},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"prog", "roms"};
        for (const char* a : c.args) words.push_back(a);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ObRunOptions o{};
        o.frame_limit = -1;
        o.pic_w = 496, o.pic_h = 480;
        testing::internal::CaptureStderr();
        int st = ob_parse_options((int)words.size(), argv.data(), &o, "TO");
        std::string err = testing::internal::GetCapturedStderr();
        std::string what = words[2] + (words.size() > 3 ? " " + words[3] : "");
        EXPECT_EQ(st, c.status) << what;
        EXPECT_EQ(err.empty(), c.status == 0) << what << ": " << err;
        if (st) continue;
        EXPECT_EQ(o.window, c.window) << what;
        EXPECT_EQ(o.fullscreen, c.fullscreen) << what;
        EXPECT_EQ(o.window_scale, c.scale) << what;
        EXPECT_EQ(o.frame_limit, c.frames) << what;
        EXPECT_EQ(o.glgate_every, c.glgate) << what;
        EXPECT_STREQ(o.glgate_dir, c.glgate_dir) << what;
        EXPECT_EQ(o.pic_w, c.pic_w) << what;
        EXPECT_EQ(o.pic_h, c.pic_h) << what;
    }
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
