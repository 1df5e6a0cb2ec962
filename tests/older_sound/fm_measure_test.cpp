// Register scripts played by the sound board into its WAV capture, measured by
// measure_wav.py: the FM chip's pitch, decay and LFO period, and a Tesmo voice's pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "boards/older/sound_board.h"

namespace {

struct Capture {
    std::string path;
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000), voice = std::vector<uint8_t>(0x80000);
    uint8_t dpram[2048] = {};
    ObEventGrid grid{};
    explicit Capture(const char* name) : path(testing::TempDir() + name) {
        for (int i = 0; i < 64; i++) voice[i] = (uint8_t)(int8_t)std::lround(127 * std::sin(2 * M_PI * i / 64));
        const uint8_t* const v[4] = {voice.data(), voice.data(), voice.data(), voice.data()};
        setenv("ORV_SND_WAV", path.c_str(), 1);
        ob_snd_init(rom.data(), v, dpram, &grid);  // the CPU stays held: the script plays alone
        unsetenv("ORV_SND_WAV");
    }
    ~Capture() { remove(path.c_str()); }
    static void ym(uint8_t reg, uint8_t v) {
        ob_snd_cpu_write(&ob_snd, 0x4000, reg);
        ob_snd_cpu_write(&ob_snd, 0x4001, v);
    }
    void play(double seconds) {
        std::vector<int16_t> buf(2 * 4096);
        for (int64_t left = (int64_t)(seconds * 2048000); left > 0; left -= 34167) {
            ob_snd_run((int32_t)std::min<int64_t>(left, 34167));
            while (ob_snd_pull(buf.data(), 4096) > 0) {
            }
        }
        ob_snd_atexit();
    }
    double measure(const char* mode, int ch, double start, double end) const {
        std::string cmd = std::string("python3 ") + ENG_MEASURE_WAV + " " + mode + " " + path + " " +
                          std::to_string(ch) + " " + std::to_string(start) + " " + std::to_string(end);
        FILE* p = popen(cmd.c_str(), "r");
        double v = NAN;
        if (p) {
            if (fscanf(p, "%lf", &v) != 1) v = NAN;
            pclose(p);
        }
        return v;
    }
};

// One operator on channel 0: CON 7, KC 0x4A (A4), MUL 1, AR 31, KS 0, D1L 15.
void a4(uint8_t d1r) {
    const std::pair<uint8_t, uint8_t> script[] = {{0x20, 0xC7}, {0x28, 0x4A}, {0x40, 0x01}, {0x80, 0x1F},
                                                  {0xA0, d1r},  {0xE0, 0xF0}, {0x08, 0x08}};
    for (auto [r, v] : script) Capture::ym(r, v);
}

TEST(FmMeasure, PitchAndDecayOfA4) {
    Capture c("ob_fm_a4.wav");
    a4(11);
    c.play(1.5);
    EXPECT_NEAR(c.measure("freq", 0, 0.1, 1.0), 440.0, 440.0 * 0.005);
    EXPECT_NEAR(c.measure("freq", 1, 0.1, 1.0), 440.0, 440.0 * 0.005);
    // Effective rate 24: a 3/32 dB step every 64 ticks at 55930/3 ticks a second.
    EXPECT_NEAR(c.measure("decay", 0, 0.1, 1.4), 27.4, 27.4 * 0.1);
}

TEST(FmMeasure, LfoAmplitudePeriod) {
    Capture c("ob_fm_lfo.wav");
    a4(0);
    Capture::ym(0x38, 0x01);  // AMS 1
    Capture::ym(0xA0, 0x80);  // AMS-EN on M1
    Capture::ym(0x19, 0x7F);  // AMD
    Capture::ym(0x1B, 0x02);  // triangle
    Capture::ym(0x18, 0xC0);  // LFRQ: 2^30 / (16 << 12) = 16384 samples a period
    c.play(2.2);
    EXPECT_NEAR(c.measure("envperiod", 0, 0.1, 2.1), 16384 / 55930.4, 16384 / 55930.4 * 0.02);
}

TEST(FmMeasure, TesmoVoiceOnTheSine) {
    Capture c("ob_tesmo_sine.wav");
    const std::pair<uint16_t, uint8_t> script[] = {{0x5000, 0xFF}, {0x5001, 0xFF}, {0x5002, 0x80},
                                                   {0x5008, 0x00}, {0x5009, 0x40}, {0x5005, 0x90}};
    for (auto [a, v] : script) ob_snd_cpu_write(&ob_snd, a, v);
    c.play(1.0);
    EXPECT_NEAR(c.measure("freq", 0, 0.1, 0.9), 21333.0 / 64, 0.5);
}

}  // namespace
