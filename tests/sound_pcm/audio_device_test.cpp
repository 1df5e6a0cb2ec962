// Both outputs on a real SDL device: the disk driver writes whatever the callback hands
// it to a file. Each test runs in a process of its own (CTest), so SDL starts fresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/audio_mix.h"
#include "sound/audio_out.h"
#include "sound/pcm_chip.h"
#include "tests/platform/temp_dir.h"

namespace {

// Fills the 4 MiB wave image with a square wave of period 64: bit 5 of the index picks 32 bytes of
// 0xA0, then 32 of 0x60. The two values lie equally far from 0x80.
std::vector<uint8_t> square_wave() {
    std::vector<uint8_t> w(0x400000);
    for (size_t i = 0; i < w.size(); i++) w[i] = (i & 32) ? 0x60 : 0xA0;
    return w;
}

// Has to run before the device is opened, because SDL reads both variables while it starts its
// audio driver.
void use_disk_device(const TempDir& d) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (d / "device.raw").c_str(), 1);
}

struct Heard { size_t samples = 0, non_zero = 0; };

// Counts single 16-bit values, so one stereo frame adds two. A missing file gives zero for both
// counts, which the callers' lower bounds then turn into a failure.
Heard listen(const std::string& path) {
    Heard h;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return h;
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 2, 4096, f)) > 0) {
        h.samples += n;
        for (size_t i = 0; i < n; i++) h.non_zero += buf[i] != 0;
    }
    std::fclose(f);
    return h;
}

// The write to 0x202 comes last, after the voice's own registers and its key-on bit are in place.
void key_looping_voice(void (*write)(uint32_t, uint16_t)) {
    write(0, 0xFFFF);
    write(2, 0x4000);
    write(6, 0xFFFF);
    write(3, VEXA_KEY_ON | VEXA_LOOP);
    write(0x202, 0);
}

// Opens the device, loads the four wave files, plays one looping voice and counts what reached the
// disk file. A null gain leaves the variable unset, so the default applies. A failed open or load
// returns zero counts, while open_line is filled either way.
Heard run_base(const char* gain, std::string* open_line) {
    TempDir d;
    use_disk_device(d);
    if (gain) setenv("ZV_OUTPUT_GAIN", gain, 1);
    std::vector<uint8_t> w = square_wave();
    const char* names[4] = {"wave0.bin", "wave1.bin", "wave2.bin", "wave3.bin"};
    for (int i = 0; i < 4; i++) {
        FILE* f = std::fopen((d / names[i]).c_str(), "wb");
        std::fwrite(w.data() + i * 0x100000, 1, 0x100000, f);
        std::fclose(f);
    }
    testing::internal::CaptureStdout();
    bool open = audio_open();
    *open_line = testing::internal::GetCapturedStdout();
    if (!open) return Heard{};
    if (audio_load_wave_roms(d.path.c_str()) != 1) return Heard{};
    key_looping_voice(audio_pcm_write);
    // About 0.6 s of game time, paced near real time so the device drains the ring.
    for (int i = 0; i < 600; i++) {
        // A slice is about 89 chip frames, so 600 slices make some 53,400 frames, or 0.63 s. That
        // is near 60,000 samples at 48000 Hz stereo, three times the 20000 the tests ask for.
        audio_mix_slice();
        usleep(1000);
    }
    usleep(100000);
    audio_close();
    return listen(d / "device.raw");
}

TEST(AudioDevice, BaseOutputPlaysThroughTheCallback) {
    std::string line;
    Heard h = run_base(nullptr, &line);
    ASSERT_EQ(line, "[AUDIO] output 48000 Hz stereo, 512-sample buffer, gain x6.00\n");
    EXPECT_GT(h.samples, 20000u);
    EXPECT_GT(h.non_zero, 5000u);
}

TEST(AudioDevice, NegativeGainIsSilent) {
    std::string line;
    Heard h = run_base("-3", &line);
    ASSERT_EQ(line, "[AUDIO] output 48000 Hz stereo, 512-sample buffer, gain x0.00\n");
    // The sample count shows that the device kept running, so the zeros below come from the gain
    // and not from a stream that failed to start.
    EXPECT_GT(h.samples, 20000u);
    EXPECT_EQ(h.non_zero, 0u);
}

TEST(AudioDevice, BufferSizeSwitchIsClamped) {
    TempDir d;
    use_disk_device(d);
    setenv("ZV_AUDIO_SAMPLES", "70000", 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(audio_open());
    std::string out = testing::internal::GetCapturedStdout();
    audio_close();
    EXPECT_EQ(out,
              "[AUDIO] ZV_AUDIO_SAMPLES=70000 out of range 64..8192, using 8192\n"
              "[AUDIO] output 48000 Hz stereo, 8192-sample buffer, gain x6.00\n");
}

TEST(AudioDevice, GainThatIsNotANumberKeepsTheDefault) {
    TempDir d;
    use_disk_device(d);
    setenv("ZV_OUTPUT_GAIN", "loud", 1);
    // 1e999 overflows a double, and the expected output treats it like text: the default gain
    // stays.
    setenv("ENG_OUTPUT_GAIN", "1e999", 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(audio_open());
    audio_close();
    ASSERT_EQ(audio_out_open(), 1);
    audio_out_close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AUDIO] ZV_OUTPUT_GAIN=loud is not a number, gain stays x6.00\n"
              "[AUDIO] output 48000 Hz stereo, 512-sample buffer, gain x6.00\n"
              "[AUDIO] ENG_OUTPUT_GAIN=1e999 is not a number, gain stays x6.00\n"
              "[AUDIO] output 48000 Hz stereo, 1024-sample buffer, gain x6.00\n");
}

TEST(AudioDevice, NoDeviceIsOneLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(audio_open());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[AUDIO] ", 0), 0u);
    // The first newline must be the last character, which rules out a second line. Empty output
    // would pass here, since both sides become npos, but it fails the prefix check above.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    audio_mix_slice();  // the game runs on silent
    audio_close();
}

TEST(AudioDevice, MixOutputPlaysThroughTheCallback) {
    TempDir d;
    use_disk_device(d);
    setenv("ENG_AUDIO_MAXMS", "1000", 1);
    std::vector<uint8_t> w = square_wave();
    VexaChip chip;
    pcm_init(&chip, w.data(), (uint32_t)w.size());
    pcm_reset(&chip);
    // Rear pair only, routed to both outputs by the matrix.
    pcm_write(&chip, 1, 0xFFFF, 0xFFFF);
    pcm_write(&chip, 2, 0x4000, 0xFFFF);
    pcm_write(&chip, 6, 0xFFFF, 0xFFFF);
    pcm_write(&chip, 3, VEXA_KEY_ON | VEXA_LOOP, 0xFFFF);
    pcm_write(&chip, 0x202, 0, 0xFFFF);
    // Four weights for left, then four for right: left takes channel 2 and right takes channel 3.
    const float m[8] = {0, 0, 1, 0, 0, 0, 0, 1};
    audio_out_set_mix(m);
    testing::internal::CaptureStdout();
    // The result is checked after the capture ends, so that a failure message is not swallowed
    // with the captured text.
    int open = audio_out_open();
    std::string line = testing::internal::GetCapturedStdout();
    ASSERT_EQ(open, 1);
    EXPECT_EQ(line, "[AUDIO] output 48000 Hz stereo, 1024-sample buffer, gain x6.00\n");
    int16_t frames[512 * 4];
    for (int i = 0; i < 100; i++) {  // 100 x 512 chip frames = 0.6 s
        pcm_mix(&chip, frames, 512);
        audio_out_push(frames, 512);
        usleep(6000);
    }
    usleep(100000);
    audio_out_close();
    Heard h = listen(d / "device.raw");
    EXPECT_GT(h.samples, 20000u);
    EXPECT_GT(h.non_zero, 5000u);
}

}  // namespace
