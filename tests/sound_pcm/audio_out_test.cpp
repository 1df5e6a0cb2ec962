// The base output through its public calls, without an audio device. Each test runs in
// a process of its own (CTest), so the module state starts fresh.
#include "sound/audio_out.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/audio_ring.h"
#include "sound/pcm_chip.h"
#include "tests/sound_pcm/lcg_wave.h"
#include "tests/platform/temp_dir.h"

namespace {

std::vector<uint8_t> wave_image() { return lcg_wave(0x400000, 7); }

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not the
// test that called it.
void write_file(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data, 1, n, f), n);
    std::fclose(f);
}

// With skip = -1 all four files are written in full. Otherwise file number skip is left out when
// short_size is 0, or cut to short_size bytes: {1, 4096} gives a wave1.bin of 4096 bytes beside
// three files of 1 MiB.
void write_roms(const TempDir& d, const std::vector<uint8_t>& w, int skip = -1,
                size_t short_size = 0) {
    const char* names[4] = {"wave0.bin", "wave1.bin", "wave2.bin", "wave3.bin"};
    for (int i = 0; i < 4; i++) {
        if (i == skip && !short_size) continue;
        write_file(d / names[i], w.data() + i * 0x100000, i == skip ? short_size : 0x100000);
    }
}

// A file that cannot be opened gives an empty vector, so the size checks in the tests fail before
// any bytes are compared.
std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Register writes of a small scene, given to both the output and a reference chip.
struct RegWrite { uint32_t reg; uint16_t value; };
// Registers come in blocks of eight per voice: 0 to 7 set up a looping voice 0, and 8 to 15 a
// mu-law voice 1 without the loop bit. The write to 0x202 must stay last, after both key-on bits.
const RegWrite kScene[] = {
    {0, 0xFFFF}, {1, 0x8080}, {2, 0x7000}, {3, VEXA_KEY_ON | VEXA_LOOP}, {4, 1}, {5, 0x0100},
    {6, 0x9000}, {7, 0x0200},
    {8 + 0, 0x80FF}, {8 + 2, 0xC000}, {8 + 3, VEXA_KEY_ON | VEXA_MULAW}, {8 + 4, 3},
    {8 + 5, 0x0000}, {8 + 6, 0x3000},
    {0x202, 0},
};

TEST(AudioOut, MissingOrShortRomIsSilent) {
    struct Case { int skip; size_t short_size; } cases[] = {{3, 0}, {1, 4096}};
    for (const Case& t : cases) {
        TempDir d;
        write_roms(d, wave_image(), t.skip, t.short_size);
        testing::internal::CaptureStdout();
        EXPECT_EQ(audio_load_wave_roms(d.path.c_str()), 0);
        std::string name = d / (t.skip == 3 ? "wave3.bin" : "wave1.bin");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[AUDIO] cannot read " + name + " -- silent\n");
        // After a failed load the register window is dead: the write is dropped and the read gives
        // 0, where a loaded chip would give the value back.
        audio_pcm_write(0x200, 0x1234);
        EXPECT_EQ(audio_pcm_read(0x200), 0);
        audio_mix_slice();  // renders nothing and does not crash
    }
}

TEST(AudioOut, OverlongFolderIsRefused) {
    std::string folder(2000, 'a');
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_load_wave_roms(folder.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[AUDIO] cannot read ", 0), 0u);
    // The folder alone has 2000 characters, so an output below 1100 shows that the path is cut in
    // the message.
    EXPECT_LT(out.size(), 1100u);
}

TEST(AudioOut, RegisterWindowAfterLoad) {
    TempDir d;
    write_roms(d, wave_image());
    ASSERT_EQ(audio_load_wave_roms(d.path.c_str()), 1);
    audio_pcm_write(0x200, 0xBEEF);
    EXPECT_EQ(audio_pcm_read(0x200), 0xBEEF);
    // Register 5 of voice 3, since a voice's block starts at eight times its number: 8 * 3 + 5 =
    // 29.
    audio_pcm_write(8 * 3 + 5, 0x1111);
    EXPECT_EQ(audio_pcm_read(8 * 3 + 5), 0x1111);
    audio_pcm_write(8 * 3 + 3, VEXA_KEY_ON);
    audio_pcm_write(0x202, 0);
    // After the key-on and the write to 0x202, register 3 reads back as the busy flag and not as
    // the value written to it.
    EXPECT_EQ(audio_pcm_read(8 * 3 + 3), VEXA_BUSY);
    EXPECT_EQ(audio_pcm_read(0x202), 0);
    EXPECT_EQ(audio_pcm_read(0x150), 0);
}

// Without a device the dump holds every chip frame of the run, at 85333 frames a second.
TEST(AudioOut, DumpWithoutDevice) {
    TempDir d;
    std::vector<uint8_t> wave = wave_image();
    write_roms(d, wave);
    std::string path = d / "dump.wav";
    // Must be set before the load, because loading the ROMs is what opens the dump and prints its
    // line.
    setenv("ZV_AUDIODUMP", path.c_str(), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(audio_load_wave_roms(d.path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AUDIO] dumping to " + path + "\n");
    std::vector<uint8_t> head = read_all(path);
    // The header is already on disk while the dump is still open, with a frame count of 0. Closing
    // rewrites it with the real count.
    ASSERT_EQ(head.size(), 44u);
    uint8_t h0[44];
    audio_wav_header_bytes(h0, 0, 85333);
    EXPECT_EQ(0, std::memcmp(head.data(), h0, 44));

    // The reference chip gets the same wave image and the same register writes, so its output is
    // the expected content of the dump.
    VexaChip ref;
    pcm_init(&ref, wave.data(), 0x400000);
    pcm_reset(&ref);
    for (const RegWrite& w : kScene) {
        audio_pcm_write(w.reg, w.value);
        pcm_write(&ref, w.reg, w.value, 0xFFFF);
    }
    const int slices = 1000;
    std::vector<int16_t> expect;
    // A second slice accumulator, started at 0 like the module's own. The two yield the same frame
    // counts as long as nothing else has mixed a slice in this process.
    uint64_t due = 0;
    for (int i = 0; i < slices; i++) {
        audio_mix_slice();
        uint32_t n = audio_frames_due(&due);
        std::vector<int16_t> chunk(n * 4);
        pcm_mix(&ref, chunk.data(), n);
        for (uint32_t f = 0; f < n; f++) {
            // The dump holds the chip's first two channels of four, as rendered, without the
            // output gain.
            expect.push_back(chunk[f * 4]);
            expect.push_back(chunk[f * 4 + 1]);
        }
    }
    uint32_t frames = (uint32_t)(expect.size() / 2);
    // A slice has 89 or 90 frames, on average about 89.03, so 1000 slices come to roughly 89,028.
    EXPECT_GE(frames, 89u * slices);
    EXPECT_LE(frames, 90u * slices);
    testing::internal::CaptureStdout();
    audio_close();
    char line[128];
    std::snprintf(line, sizeof line, "[AUDIO] wrote %u samples (%.1f s)\n", frames,
                  frames / 85333.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);

    std::vector<uint8_t> file = read_all(path);
    ASSERT_EQ(file.size(), 44u + 4u * frames);
    uint8_t h[44];
    audio_wav_header_bytes(h, frames, 85333);
    EXPECT_EQ(0, std::memcmp(file.data(), h, 44));
    EXPECT_EQ(0, std::memcmp(file.data() + 44, expect.data(), 4u * frames));
    // Two silent streams would also compare equal, so at least one sample has to be non-zero.
    bool audible = false;
    for (int16_t s : expect) audible |= s != 0;
    EXPECT_TRUE(audible);

    // An outside check of the header, skipped where sox is not installed. The three calls print
    // the rate, the samples per channel and the channel count, one to a line.
    if (std::system("command -v sox >/dev/null 2>&1") == 0) {
        std::string cmd = "sox --i -r '" + path + "' && sox --i -s '" + path +
                          "' && sox --i -c '" + path + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char out[256] = {0};
        size_t n = std::fread(out, 1, sizeof out - 1, p);
        pclose(p);
        EXPECT_EQ(std::string(out, n), "85333\n" + std::to_string(frames) + "\n2\n");
    }
}

// The dump stops with one line and a valid header once a WAV can describe no more.
TEST(AudioOut, DumpStopsAtItsLimit) {
    TempDir d;
    std::string path = d / "small.wav";
    AudioDump dump{};
    // Set before the open, which must leave it alone: the dump below stops at this limit.
    dump.max_frames = 1000;
    ASSERT_TRUE(audio_dump_open(&dump, path.c_str(), 85333));
    std::vector<int16_t> frames(300 * 4);
    // Channel 0 of frame f holds 4 * f, so a sample tells which frame of the block it came from.
    for (size_t i = 0; i < frames.size(); i++) frames[i] = (int16_t)i;
    testing::internal::CaptureStdout();
    // Three blocks make 900 frames, still under 1000. The fourth finds room for 100 of its 300,
    // stores those, prints the line and closes the file.
    for (int i = 0; i < 3; i++) audio_dump_append(&dump, frames.data(), 300, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(dump.file, nullptr);
    testing::internal::CaptureStdout();
    audio_dump_append(&dump, frames.data(), 300, 4);
    audio_dump_append(&dump, frames.data(), 300, 4);  // already stopped: nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[AUDIO] dump stopped at 1000 samples (0.0 s): a WAV file holds no more\n");
    EXPECT_EQ(dump.file, nullptr);
    // The count outlives the closed file, so finishing after a stop still reports what was
    // written.
    EXPECT_EQ(audio_dump_finish(&dump), 1000u);
    std::vector<uint8_t> file = read_all(path);
    ASSERT_EQ(file.size(), 44u + 4000u);
    uint8_t h[44];
    audio_wav_header_bytes(h, 1000, 85333);
    EXPECT_EQ(0, std::memcmp(file.data(), h, 44));
    // Frame 100 of the fourth append is frame 1000 - 900 = 100 of the block.
    int16_t l;
    std::memcpy(&l, file.data() + 44 + 999 * 4, 2);
    // Index 999 is the last frame stored: 900 from the first three blocks plus index 99 of the
    // fourth, whose value is 99 * 4 = 396.
    EXPECT_EQ(l, frames[99 * 4]);
}

TEST(AudioOut, DumpThatCannotBeCreated) {
    AudioDump dump{};
    EXPECT_FALSE(audio_dump_open(&dump, "/nonexistent-dir/x.wav", 85333));
    EXPECT_EQ(dump.file, nullptr);
    // The null frame pointer is harmless because the missing file ends the call before any frame
    // is read.
    audio_dump_append(&dump, nullptr, 10, 4);  // no file: nothing
    EXPECT_EQ(audio_dump_finish(&dump), 0u);
}

TEST(AudioOut, WavHeaderToFile) {
    TempDir d;
    std::string path = d / "h.wav";
    FILE* f = std::fopen(path.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    // Ten bytes move the file position away from the start. The header has to go back and
    // overwrite them, or the file would end up 54 bytes long instead of 44.
    std::fwrite("0123456789", 1, 10, f);
    EXPECT_TRUE(audio_wav_write_header(f, 5));
    std::fclose(f);
    std::vector<uint8_t> file = read_all(path);
    ASSERT_EQ(file.size(), 44u);
    uint8_t h[44];
    audio_wav_header_bytes(h, 5, 85333);
    EXPECT_EQ(0, std::memcmp(file.data(), h, 44));
    EXPECT_FALSE(audio_wav_write_header(nullptr, 5));
}

TEST(AudioOut, BufferSizeClamp) {
    // Both limits are themselves valid. 1000 passes unchanged, so the size need not be a power of
    // two. The last field tells whether a correction line is expected.
    struct Case { long requested; int expect; bool line; } cases[] = {
        {512, 512, false}, {64, 64, false}, {8192, 8192, false}, {100000, 8192, true},
        {70000, 8192, true}, {0, 64, true}, {-5, 64, true}, {1000, 1000, false},
    };
    for (const Case& t : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(audio_device_samples("ZV_AUDIO_SAMPLES", t.requested), t.expect);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(!out.empty(), t.line) << t.requested;
        if (t.line) {
            EXPECT_EQ(out, "[AUDIO] ZV_AUDIO_SAMPLES=" + std::to_string(t.requested) +
                               " out of range 64..8192, using " + std::to_string(t.expect) +
                               "\n");
        }
    }
}

}  // namespace
