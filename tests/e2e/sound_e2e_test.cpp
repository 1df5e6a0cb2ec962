// The test game's sound end to end: the sound CPU runs its timer-driven program for a
// whole run, the chip output is dumped to a WAV, and a window run plays it through SDL's
// audio callback (captured by SDL's disk driver under Xvfb).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tests/e2e/run_program.h"

namespace {
const std::string kTestGame = ENG_TESTGAME_BIN;
const std::string kTestGameDir = ENG_TESTGAME_DIR;

// 600 frames are 9600 slices of 85333333 / 958496 chip frames each, rounded down.
constexpr uint32_t kFrames600 = 854672;
// The sine voice: 256 samples, one every second chip frame.
constexpr double kSinePeriodChip = 512.0;
constexpr double kSinePeriod48k = 512.0 * 48000.0 / (85333333.0 / 1000.0);

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

uint32_t le32(const std::string& s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint16_t le16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

// The left samples of interleaved 16-bit stereo frames.
std::vector<int16_t> left_channel(const std::string& pcm) {
    std::vector<int16_t> out(pcm.size() / 4);
    for (size_t i = 0; i < out.size(); i++) out[i] = (int16_t)le16(pcm, i * 4);
    return out;
}

double rms(const std::vector<int16_t>& x, size_t from, size_t n) {
    double s = 0;
    for (size_t i = from; i < from + n; i++) s += (double)x[i] * x[i];
    return std::sqrt(s / (double)n);
}

// A quantile over blocks of the amplitude of the component at the given period (in
// frames): short blocks keep a slowly drifting resampler ratio coherent within each.
double tone_level(const std::vector<int16_t>& x, size_t from, double period, size_t block, double quantile = 0.5) {
    std::vector<double> levels;
    for (size_t b = from; b + block <= x.size(); b += block) {
        double c = 0, s = 0;
        for (size_t i = 0; i < block; i++) {
            double ph = 2.0 * M_PI * (double)i / period;
            c += x[b + i] * std::cos(ph);
            s += x[b + i] * std::sin(ph);
        }
        levels.push_back(2.0 * std::sqrt(c * c + s * s) / (double)block);
    }
    if (levels.empty()) return 0;
    const size_t k = std::min(levels.size() - 1, (size_t)(quantile * (double)levels.size()));
    std::nth_element(levels.begin(), levels.begin() + (long)k, levels.end());
    return levels[k];
}

// stdout of a shell command ("" when it cannot run).
std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool have_tool(const char* name) {
    return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The number after "label" in sox's stat report, or -1.
double sox_stat(const std::string& report, const std::string& label) {
    size_t at = report.find(label);
    if (at == std::string::npos) return -1;
    at = report.find(':', at);
    return at == std::string::npos ? -1 : std::atof(report.c_str() + at + 1);
}

TEST(TestGameSound, WindowlessRunKeepsTheSoundProgramRunningAndDumpsItsOutput) {
    ProgramFolder pf(kTestGame, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
    ProgramRun r = pf.run({"--frames", "600"}, {{"TG_AUDIODUMP", "sound.wav"}, {"TG_SNDLOG", "1"}});
    ASSERT_EQ(r.status, 0) << r.log;
    for (const char* line : {
             "[AUDIO] dumping to sound.wav\n",
             "[SND] translated sound program (",
             "[SND] syscon 0x18 <- 1 (was 0) after 0 cycles, pc=000000 irqs=0\n",
             "[SND] sound CPU out of reset (#1), PC=C400\n",
             "[AUDIO] wrote 854672 samples (10.0 s)\n",
             "[TG] stop at frame 600, 0 traps\n",
         })
        EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
    // Neither a halt nor a guard fault, and no second release.
    EXPECT_FALSE(has(r.log, "sound halted")) << r.log;
    EXPECT_FALSE(has(r.log, "[SND] cannot")) << r.log;
    EXPECT_FALSE(has(r.log, "out of reset (#2)")) << r.log;

    std::string wav = pf.read_file("sound.wav");
    ASSERT_EQ(wav.size(), 44u + 4u * kFrames600);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), 36u + 4u * kFrames600);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(wav, 20), 1);
    EXPECT_EQ(le16(wav, 22), 2);
    EXPECT_EQ(le32(wav, 24), 85333u);
    EXPECT_EQ(le32(wav, 28), 341332u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), 4u * kFrames600);

    std::vector<int16_t> left = left_channel(wav.substr(44));
    ASSERT_EQ(left.size(), kFrames600);
    // The noise voice's volume follows the timer count, a sawtooth of 256 interrupts (16 ms):
    // in every second of the run the loudest quarter of short windows stands well above
    // the quietest (a constant volume gives about 1.1), so the timer never stopped.
    const size_t second = 85333, window = 256;
    for (size_t s = 0; s + second <= left.size(); s += second) {
        std::vector<double> v;
        for (size_t w = s; w + window <= s + second; w += window) v.push_back(rms(left, w, window));
        std::sort(v.begin(), v.end());
        const size_t q = v.size() / 4;
        double lo = 0, hi = 0;
        for (size_t i = 0; i < q; i++) {
            lo += v[i];
            hi += v[v.size() - 1 - i];
        }
        EXPECT_GT(hi, 1.4 * lo) << "second " << s / second << ": " << lo / q << " .. " << hi / q;
    }
    // The sine voice out of wave ROM 0 (amplitude 127 x 256 x 0x40 / 256 / 8), and nothing
    // comparable at an unrelated period.
    double tone = tone_level(left, 0, kSinePeriodChip, 8192);
    double other = tone_level(left, 0, 300.0, 8192);
    EXPECT_GT(tone, 800) << tone;
    EXPECT_LT(other, tone / 5) << other;

    // sox reads the dump as written.
    if (!have_tool("sox")) GTEST_SKIP() << "sox is not installed";
    std::string f = "'";
    f += pf.path("sound.wav");
    f += "'";
    EXPECT_EQ(command_output("sox --i -s " + f + " 2>&1"), "854672\n");
    EXPECT_EQ(command_output("sox --i -r " + f + " 2>&1"), "85333\n");
    std::string stat = command_output("sox " + f + " -n stat 2>&1");
    EXPECT_GT(sox_stat(stat, "RMS     amplitude"), 0.01) << stat;
}

// Raises this process's scheduling priority (inherited by the programs it starts) for
// its lifetime where the system allows it; else the run keeps the normal one.
struct RaisedPriority {
    int old = 0;
    bool raised = false;
    explicit RaisedPriority(int nice_value) {
        errno = 0;
        old = getpriority(PRIO_PROCESS, 0);
        if (errno != 0 || nice_value >= old) return;
        raised = setpriority(PRIO_PROCESS, 0, nice_value) == 0;
        if (!raised) printf("priority stays %d: %s\n", old, strerror(errno));
    }
    ~RaisedPriority() {
        if (raised) setpriority(PRIO_PROCESS, 0, old);
    }
};

// The disk driver plays in real time and the game must keep up with it. A machine busy
// with other work starves the game and its X server of CPU (then half the output is
// underrun filler and the tone is lost), so the run gets a higher priority than that
// work; and a short stall can still spoil one run, so the run is made up to three times
// and the last one judged: a steady fault still fails every time. The screen is small, so
// the window opens at scale 1 (a software renderer scaling the picture up to a bigger
// window took three times the CPU of the rest of the run), and the software renderer
// keeps to two threads, which a busy machine schedules more readily than one a core.
TEST(TestGameSound, WindowRunPlaysThroughTheAudioCallback) {
    if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    ProgramFolder pf(kTestGame, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(kTestGameDir + "/extracted", "extracted"));
    RaisedPriority priority(-20);
    int status = -1;
    std::string log;
    std::vector<int16_t> left;
    size_t first = 0;
    double tone = 0, other = 0;
    for (int attempt = 1; attempt <= 3; attempt++) {
        status = pf.run_on_screen(800, 600, {},
                                  {{"SDL_AUDIODRIVER", "disk"},
                                   {"SDL_DISKAUDIOFILE", pf.path("disk.raw")},
                                   {"ENG_HOST_CLOSE_AT", "240"},
                                   {"LP_NUM_THREADS", "2"}},
                                  90);
        log = pf.read_file("testgame.log");
        // What the callback handed to the device: silence until the ring's cushion has
        // filled, then the game's sound at 48000 Hz with the output gain applied.
        left = left_channel(pf.read_file("disk.raw"));
        first = 0;
        while (first < left.size() && left[first] == 0) first++;
        // Judge the blocks that carried sound (a starved device plays zeros meanwhile).
        tone = tone_level(left, first, kSinePeriod48k, 4800, 0.9);
        other = tone_level(left, first, 200.0, 4800, 0.9);
        if (status == 0 && tone > 3000 && other < tone / 4) break;
        printf("attempt %d: status %d, tone %.0f, other %.0f\n", attempt, status, tone, other);
    }
    ASSERT_EQ(status, 0) << log;
    for (const char* line : {
             "[AUDIO] output 48000 Hz stereo, ",
             "[SND] sound CPU out of reset (#1), PC=C400\n",
             "[TG] window closed at frame 240\n",
         })
        EXPECT_TRUE(has(log, line)) << line << "\n" << log;
    EXPECT_FALSE(has(log, "sound halted")) << log;
    ASSERT_GT(left.size(), first + 48000) << "under a second of sound: " << left.size() << " frames";
    EXPECT_GT(rms(left, first, left.size() - first), 1000.0);
    EXPECT_GT(tone, 3000) << tone;
    EXPECT_LT(other, tone / 4) << other;
}

}  // namespace
