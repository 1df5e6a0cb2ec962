// The MIPS board's Vexa chip and audio output: the sub-CPU window, the key pass with its
// speech mark, the three-group mix against the common chip's accumulators, the catch-up,
// the push to a fake queue and the WAV dump, the diagnostics, and the real queue device
// under SDL's disk driver. The profile is this binary's own, edited per test before the
// module takes its defaults.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_vexa.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/platform/temp_dir.h"
#include "tests/sound_pcm/lcg_wave.h"

constinit MbGameProfile g_profile = tm_profile;
constinit const MbGameProfile& mb_profile = g_profile;
const MbDispatchTable* mb_program_table() { return nullptr; }

namespace {

constexpr uint32_t W = 0x280000;  // the sub-CPU window

uint64_t g_time;
uint64_t fake_time() { return g_time; }

struct FakeQueue {
    uint32_t queued_bytes;
    std::vector<int16_t> got;
} g_q;
uint32_t fake_queued(uint32_t) { return g_q.queued_bytes; }
bool fake_queue(uint32_t, const void* data, uint32_t bytes) {
    const int16_t* s = (const int16_t*)data;
    g_q.got.insert(g_q.got.end(), s, s + bytes / 2);
    return true;
}

std::map<std::string, std::string> g_settings;
const char* fake_setting(const char* key) {
    auto it = g_settings.find(key);
    return it == g_settings.end() ? nullptr : it->second.c_str();
}

const char* kSwitches[] = {"TM_MUSIC_VOL", "TM_FX_VOL", "TM_VOICE_VOL", "TM_MUSIC_VOICES", "TM_WAV",
                           "TM_VOXSTAT",   "TM_VOXLOG", "VEXA_KEYLOG", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"};

// 16 MB, so every bank plays samples.
const std::vector<uint8_t>& wave16() {
    static const std::vector<uint8_t> w = lcg_wave(0x1000000, 7);
    return w;
}

uint32_t reg_addr(uint32_t voice, uint32_t r) { return W + (voice * 8 + r) * 2; }

struct MipsVexa : testing::Test {
    const std::vector<uint8_t>& wave = wave16();
    void SetUp() override {
        for (const char* s : kSwitches) unsetenv(s);
        g_profile = tm_profile;
        g_time = 0;
        g_q = FakeQueue{};
        g_settings.clear();
        mb_vexa_test_reset();
        mb_vexa_time_source(fake_time);
        mb_vexa_init(wave.data(), (uint32_t)wave.size());
    }
    void TearDown() override {
        mb_vexa_test_reset();
        for (const char* s : kSwitches) unsetenv(s);
    }
    void use_fake_queue(uint32_t dev = 1) {
        MbAudioQueue q = {fake_queued, fake_queue, dev};
        mb_audio_use_queue(&q);
    }
    // A looping voice, keyed through the window.
    void key(uint32_t voice, uint16_t bank, uint16_t extra_flags = 0) {
        mb_vexa_window_write16(reg_addr(voice, 0), 0xC0A0);
        mb_vexa_window_write16(reg_addr(voice, 1), 0x6080);
        mb_vexa_window_write16(reg_addr(voice, 2), 0x3800 + voice * 0x40);
        mb_vexa_window_write16(reg_addr(voice, 4), bank);
        mb_vexa_window_write16(reg_addr(voice, 5), 0x0100);
        mb_vexa_window_write16(reg_addr(voice, 6), 0x2000);
        mb_vexa_window_write16(reg_addr(voice, 7), 0x0200);
        mb_vexa_window_write16(reg_addr(voice, 3), VEXA_KEY_ON | VEXA_LOOP | extra_flags);
        mb_vexa_window_write16(W + 0x202 * 2, 0);
    }
    // The common chip's sum of the voices on a copy of the chip, frames x 4 accumulators.
    std::vector<int32_t> reference(uint32_t frames) {
        VexaChip copy = *mb_vexa_chip();
        std::vector<int32_t> acc(frames * 4, 0);
        int32_t* groups[1] = {acc.data()};
        pcm_render_groups(&copy, nullptr, groups, frames);
        return acc;
    }
    std::vector<int16_t> mix(uint32_t frames) {
        std::vector<int16_t> out(frames * 4);
        mb_vexa_mix(mb_vexa_chip(), out.data(), frames);
        return out;
    }
};

TEST_F(MipsVexa, WindowBytesAndWords) {
    mb_vexa_window_write16(reg_addr(3, 0), 0x1234);
    mb_vexa_window_write8(reg_addr(3, 0), 0xAB);      // even: the high byte
    EXPECT_EQ(mb_vexa_window_read16(reg_addr(3, 0)), 0xAB34);
    mb_vexa_window_write8(reg_addr(3, 0) + 1, 0xCD);  // odd: the low byte
    EXPECT_EQ(mb_vexa_window_read16(reg_addr(3, 0)), 0xABCD);
    EXPECT_EQ(mb_vexa_window_read8(reg_addr(3, 0)), 0xAB);
    EXPECT_EQ(mb_vexa_window_read8(reg_addr(3, 0) + 1), 0xCD);
    EXPECT_EQ(mb_vexa_chip()->voices[3].vol_front, 0xABCD);
    mb_vexa_window_write16(W + 0x200 * 2, 0x5A5A);
    EXPECT_EQ(mb_vexa_window_read16(W + 0x200 * 2), 0x5A5A);
    mb_vexa_window_write16(W + 0x201 * 2, 0x1111);
    EXPECT_EQ(mb_vexa_window_read16(W + 0x201 * 2), 0);
    EXPECT_EQ(mb_vexa_window_read16(0x287FFE), 0);
}

TEST_F(MipsVexa, OnlyAWordWriteOfTheKeyRegisterKeys) {
    setenv("VEXA_KEYLOG", "1", 1);
    VexaVoice& v = mb_vexa_chip()->voices[2];
    mb_vexa_window_write16(reg_addr(2, 0), 0xFFFF);
    mb_vexa_window_write16(reg_addr(2, 2), 0x4000);
    mb_vexa_window_write16(reg_addr(2, 4), 0x0112);
    mb_vexa_window_write16(reg_addr(2, 5), 0x0100);
    mb_vexa_window_write16(reg_addr(2, 6), 0x0200);
    mb_vexa_window_write16(reg_addr(2, 7), 0x0150);
    mb_vexa_window_write16(reg_addr(2, 3), VEXA_KEY_ON | VEXA_LOOPED | VEXA_LOOP);
    testing::internal::CaptureStderr();
    mb_vexa_window_write8(W + 0x202 * 2, 0xFF);
    mb_vexa_window_write8(W + 0x202 * 2 + 1, 0xFF);
    mb_vexa_write(mb_vexa_chip(), 0x202, 0xFFFF, 0x00FF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v.flags, VEXA_KEY_ON | VEXA_LOOPED | VEXA_LOOP);

    testing::internal::CaptureStderr();
    mb_vexa_window_write16(W + 0x202 * 2, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[KEYON] f0 v02 12:0100-0200 loop 0150 fl 8002 vol FFFF 0000 freq 4000\n");
    EXPECT_EQ(v.flags, VEXA_BUSY | VEXA_LOOP);
    EXPECT_EQ(v.position, 0x1120100u);
    EXPECT_EQ(v.fraction, 0xFFFFu);

    // Key-on and key-off in one pass: the line shows the keyed flags, the voice ends idle.
    mb_vexa_window_write16(reg_addr(2, 3), VEXA_KEY_ON | VEXA_KEY_OFF);
    testing::internal::CaptureStderr();
    mb_vexa_window_write16(W + 0x202 * 2, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[KEYON] f0 v02 12:0100-0200 loop 0150 fl A000 vol FFFF 0000 freq 4000\n");
    EXPECT_EQ(v.flags, 0);
}

TEST_F(MipsVexa, AllVolumesAtHundredIsTheCommonMix) {
    for (uint32_t k : {0u, 7u, 16u, 31u}) key(k, (uint16_t)k);
    std::vector<int16_t> want(600 * 4);
    VexaChip copy = *mb_vexa_chip();
    pcm_mix(&copy, want.data(), 600);
    EXPECT_EQ(mix(600), want);
}

// Which group a voice lands in: its volume set to 0 silences it, another group's does not.
TEST_F(MipsVexa, VoicesFollowTheirGroupsVolume) {
    struct Case {
        const char* profile;  // "bw2" or "hexfall"
        uint32_t voice;
        uint16_t bank;
        const char* own;    // the switch that must silence it
        const char* other;  // a switch that must not
    } cases[] = {
        {"bw2", 3, 0x00, "TM_MUSIC_VOL", "TM_FX_VOL"},
        {"bw2", 16, 0x00, "TM_FX_VOL", "TM_MUSIC_VOL"},  // not in 0xFFFF, not speech
        {"bw2", 31, 0xDC, "TM_VOICE_VOL", "TM_MUSIC_VOL"},
        {"hexfall", 5, 0xDC, "TM_VOICE_VOL", "TM_MUSIC_VOL"},  // the bank, not the mask
        {"hexfall", 5, 0x1FF, "TM_VOICE_VOL", "TM_MUSIC_VOL"},  // low byte of the bank
        {"hexfall", 5, 0xDA, "TM_MUSIC_VOL", "TM_VOICE_VOL"},
        {"hexfall", 31, 0x00, "TM_FX_VOL", "TM_VOICE_VOL"},
    };
    for (const Case& c : cases) {
        for (int silence = 0; silence < 2; silence++) {
            SCOPED_TRACE(testing::Message() << c.profile << " voice " << c.voice << " bank " << c.bank
                                            << (silence ? " own" : " other"));
            SetUp();
            if (std::strcmp(c.profile, "hexfall") == 0) {
                g_profile.speech_voice_mask = 0;
                g_profile.speech_bank_lo = 0xDB;
                g_profile.speech_bank_hi = 0xFF;
            }
            setenv(silence ? c.own : c.other, "0", 1);
            mb_audio_push(nullptr, 0);
            key(c.voice, c.bank);
            std::vector<int32_t> acc = reference(300);
            std::vector<int16_t> out = mix(300);
            size_t loud = 0;
            for (size_t i = 0; i < out.size(); i++) {
                loud += out[i] != 0;
                if (!silence) {
                    ASSERT_EQ(out[i], (int16_t)(uint16_t)(acc[i] >> 3)) << i;
                }
            }
            if (silence)
                EXPECT_EQ(loud, 0u);
            else
                EXPECT_GT(loud, 600u);
        }
    }
}

TEST_F(MipsVexa, MusicVolumeZeroSilencesMusicOnly) {
    setenv("TM_MUSIC_VOL", "0", 1);
    mb_audio_push(nullptr, 0);
    key(16, 0x01);
    std::vector<int32_t> effects_alone = reference(400);
    key(4, 0x02);
    std::vector<int16_t> out = mix(400);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], (int16_t)(uint16_t)(effects_alone[i] >> 3)) << i;
}

// Volumes from the environment are not clamped: products past 32 bits, negative gains.
TEST_F(MipsVexa, LargeVolumesMixInSixtyFourBits) {
    struct Case {
        const char* text;
        int64_t vol;
    } cases[] = {{"2000000000", 2000000000}, {"-250", -250}, {"150", 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        setenv("TM_FX_VOL", c.text, 1);
        mb_audio_push(nullptr, 0);
        key(20, 0x03);
        std::vector<int32_t> acc = reference(300);
        std::vector<int16_t> out = mix(300);
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], (int16_t)(uint16_t)(((int64_t)acc[i] * c.vol / 100) >> 3)) << i;
    }
}

TEST_F(MipsVexa, VolumeTextOutsideThirtyTwoBitsKeepsTheSetting) {
    mb_audio_settings_source(fake_setting);
    g_settings["effects_volume"] = "40";
    setenv("TM_FX_VOL", "3000000000", 1);
    setenv("TM_MUSIC_VOL", "loud", 1);
    testing::internal::CaptureStderr();
    mb_audio_push(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TM] TM_MUSIC_VOL=loud is no 32-bit number: the volume stays 100%\n"
              "[TM] TM_FX_VOL=3000000000 is no 32-bit number: the volume stays 40%\n");
    key(20, 0x03);
    std::vector<int32_t> acc = reference(200);
    std::vector<int16_t> out = mix(200);
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(out[i], (int16_t)(uint16_t)(((int64_t)acc[i] * 40 / 100) >> 3)) << i;
}

// The settings replace the profile's masks and the default volumes; the environment, read
// at the first push, replaces the settings.
TEST_F(MipsVexa, SettingsThenEnvironment) {
    mb_audio_settings_source(fake_setting);
    g_settings = {{"speech_voices", "1"}, {"music_voices", "0x80000000"}, {"music_volume", "250"},
                  {"voice_volume", "0"}, {"effects_volume", "60"}};
    setenv("TM_MUSIC_VOICES", "ff0000", 1);
    mb_audio_push(nullptr, 0);
    struct Case {
        uint32_t voice;
        int64_t vol;
    } cases[] = {
        {0, 0},     // speech by the setting's mask
        {16, 100},  // music by the switch's mask, 250 clamped
        {31, 60},   // effects: neither the profile's speech voice nor music any more
        {5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        for (VexaVoice& v : mb_vexa_chip()->voices) v.flags = 0;
        key(c.voice, 0x04);
        std::vector<int32_t> acc = reference(100);
        std::vector<int16_t> out = mix(100);
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], (int16_t)(uint16_t)((acc[i] * c.vol / 100) >> 3)) << i;
    }
}

TEST_F(MipsVexa, PushClampsAndDropsAboveAQuarterSecondQueued) {
    TempDir d;
    setenv("TM_WAV", (d / "out.wav").c_str(), 1);
    use_fake_queue();
    // (FL, FR, RL, RR) -> left = master x (FL + RL) / 100, right from FR + RR, saturated.
    const int16_t frames[] = {1000, -2000, 500, 0,      32767, -32768, 1, -1,
                              -32768, 32767, -200, 300, 20000, 20000, -20000, -20000};
    mb_audio_set_volume(50);
    g_q.queued_bytes = 88200;
    mb_audio_push(frames, 4);
    const std::vector<int16_t> first = {750, -1000, 16384, -16384, -16484, 16533, 0, 0};
    EXPECT_EQ(g_q.got, first);
    g_q.queued_bytes = 88201;
    mb_audio_set_volume(100);
    mb_audio_push(frames, 4);
    EXPECT_EQ(g_q.got, first);  // dropped for the device
    mb_wav_finish();
    std::string wav = read_file(d / "out.wav");
    ASSERT_EQ(wav.size(), 44u + 32u);
    uint32_t data_size;
    std::memcpy(&data_size, wav.data() + 40, 4);
    EXPECT_EQ(data_size, 32u);
    std::vector<int16_t> dumped((wav.size() - 44) / 2);
    std::memcpy(dumped.data(), wav.data() + 44, wav.size() - 44);
    const std::vector<int16_t> all = {750, -1000, 16384, -16384, -16484, 16533, 0, 0,
                                      1500, -2000, 32767, -32768, -32768, 32767, 0, 0};
    EXPECT_EQ(dumped, all);
}

TEST_F(MipsVexa, LongPushGoesInChunks) {
    use_fake_queue();
    std::vector<int16_t> frames(600 * 4);
    for (size_t i = 0; i < frames.size(); i++) frames[i] = (int16_t)(i % 1000);
    mb_audio_push(frames.data(), 600);
    ASSERT_EQ(g_q.got.size(), 1200u);
    EXPECT_EQ(g_q.got[1198], (int16_t)(frames[599 * 4] + frames[599 * 4 + 2]));
}

TEST_F(MipsVexa, EmptyDumpIsAHeaderWithSizesZero) {
    TempDir d;
    setenv("TM_WAV", (d / "empty.wav").c_str(), 1);
    mb_audio_push(nullptr, 0);
    mb_wav_finish();
    std::string wav = read_file(d / "empty.wav");
    ASSERT_EQ(wav.size(), 44u);
    uint32_t riff, data;
    std::memcpy(&riff, wav.data() + 4, 4);
    std::memcpy(&data, wav.data() + 40, 4);
    EXPECT_EQ(riff, 36u);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    uint32_t rate;
    std::memcpy(&rate, wav.data() + 24, 4);
    EXPECT_EQ(rate, 88200u);
}

TEST_F(MipsVexa, CatchUpRendersWhatIsDueInChunks) {
    use_fake_queue();
    key(1, 0x05);
    mb_vexa_catch_up();
    EXPECT_TRUE(g_q.got.empty());
    std::vector<int16_t> want4(1000 * 4);
    VexaChip copy = *mb_vexa_chip();
    mb_vexa_mix(&copy, want4.data(), 1000);
    g_time = 1920ull * 600 + 1919;  // 600 samples due
    mb_vexa_catch_up();
    EXPECT_EQ(g_q.got.size(), 600u * 2);
    mb_vexa_catch_up();
    EXPECT_EQ(g_q.got.size(), 600u * 2);
    g_time = 1920ull * 1000;
    mb_vexa_window_read16(W);  // every window access catches up first
    ASSERT_EQ(g_q.got.size(), 1000u * 2);
    for (size_t i = 0; i < 1000; i++) {
        ASSERT_EQ(g_q.got[i * 2], (int16_t)(want4[i * 4] + want4[i * 4 + 2])) << i;
        ASSERT_EQ(g_q.got[i * 2 + 1], (int16_t)(want4[i * 4 + 1] + want4[i * 4 + 3])) << i;
    }
}

TEST_F(MipsVexa, HexfallRateIsAlso88200) {
    g_profile.vexa_states_per_sample = 2304;
    use_fake_queue();
    g_time = 203212800;  // one emulated second of hexfall's main CPU
    mb_vexa_catch_up();
    EXPECT_EQ(g_q.got.size(), 88200u * 2);
}

TEST_F(MipsVexa, VoiceLogEverySecond) {
    setenv("TM_VOXLOG", "1", 1);
    key(6, 0x0107);
    key(9, 0x0001);
    mb_vexa_window_write16(reg_addr(9, 3), VEXA_KEY_OFF);
    mb_vexa_window_write16(W + 0x202 * 2, 0);
    g_time = 1920ull * 88200 * 2 - 1;
    testing::internal::CaptureStderr();
    mb_vexa_catch_up();
    std::string out = testing::internal::GetCapturedStderr();
    const VexaVoice& v = mb_vexa_chip()->voices[6];
    char want[160];
    snprintf(want, sizeof want,
             "[VOX] t1 v06 bank 0107 start 0100 end 2000 loop 0200 flg %04X frq 3980 vol C0A0 6080 cur %d %d\n",
             v.flags, 0xC0, 0xA0);
    EXPECT_EQ(out, want);
}

TEST_F(MipsVexa, VoiceStatisticsEvery20000Chunks) {
    setenv("TM_VOXSTAT", "1", 1);
    key(0, 0x01);
    key(3, 0x02);
    // Voice 3 plays one run of 2560 samples (10 chunks), voice 0 plays throughout.
    g_time = 1920ull * 2560;
    mb_vexa_catch_up();
    mb_vexa_window_write16(reg_addr(3, 3), VEXA_KEY_OFF);
    mb_vexa_window_write16(W + 0x202 * 2, 0);
    testing::internal::CaptureStderr();
    g_time = 1920ull * 256 * 20000;
    mb_vexa_catch_up();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[VOXSTAT] after 58 s: v0 busy 58.0s runs 0 max 0.00s; v3 busy 0.0s runs 1 max 0.03s;\n");
}

TEST_F(MipsVexa, NoDeviceLogsWhy) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    testing::internal::CaptureStderr();
    mb_audio_open();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("[TM] no audio: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// The real queue device: SDL's disk driver writes what it takes from the queue to a file.
TEST_F(MipsVexa, QueueDeviceOutputHoldsThePushedSamples) {
    // The device plays silence whenever its queue runs dry (before the first chunk, or
    // between chunks on a slow run): without the zero samples both streams are the same.
    auto sound_of = [](const std::string& bytes) {
        std::vector<int16_t> r;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            int16_t x;
            std::memcpy(&x, bytes.data() + i, 2);
            if (x) r.push_back(x);
        }
        return r;
    };
    // What the chip gives, through the fake queue first.
    use_fake_queue();
    key(2, 0x06);
    g_time = 1920ull * 4096;
    mb_vexa_catch_up();
    ASSERT_EQ(g_q.got.size(), 4096u * 2);
    std::vector<int16_t> pushed =
        sound_of(std::string((const char*)g_q.got.data(), g_q.got.size() * 2));
    ASSERT_GT(pushed.size(), 7000u);

    SetUp();
    TempDir d;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (d / "device.raw").c_str(), 1);
    testing::internal::CaptureStderr();
    mb_audio_open();
    ASSERT_EQ(testing::internal::GetCapturedStderr().find("no audio"), std::string::npos);
    key(2, 0x06);
    g_time = 1920ull * 4096;
    mb_vexa_catch_up();
    // About 50 ms of sound: wait until the file holds it (the driver writes in blocks),
    // then closing completes the file.
    for (int i = 0; i < 300 && sound_of(read_file(d / "device.raw")).size() < pushed.size() - 2048; i++)
        usleep(10000);
    usleep(50000);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(sound_of(read_file(d / "device.raw")), pushed);
}

// The board's sound links the chip, the device and the dump on their own: no object of
// the base board's libraries (core, its sound glue) comes in with them.
TEST(MipsVexaLink, NoBaseBoardObject) {
    std::string map = read_file(VEXA_LINK_MAP, "");
    ASSERT_NE(map.find("libeng_pcm_chip.a(pcm_chip.cpp.o)"), std::string::npos);
    ASSERT_NE(map.find("libeng_audio_device.a(audio_device.cpp.o)"), std::string::npos);
    size_t members = map.find("Archive member included");
    ASSERT_NE(members, std::string::npos);
    for (const char* lib : {"libeng_core.a(", "libeng_sound.a(", "libeng_host.a("})
        EXPECT_EQ(map.find(lib, members), std::string::npos) << lib;
}

}  // namespace
