/*
 * Checks the PCM chip emulation at three levels: its register and key interface, single voices
 * stepped one frame at a time, and whole scenes rendered in blocks. Keyed tests follow one path:
 * pcm_init binds the wave memory, set_voice writes the registers, a full-mask write to 0x202
 * starts the voices, and pcm_voice_step or pcm_mix produces the sound. Others put state straight
 * into the voices and so skip the key pass. The step function, pinned by hand-computed tables, is
 * also the reference for the block renderer, which has to match it in output, final voice state
 * and the shared noise register.
 */
#include "sound/pcm_chip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/sound_pcm/lcg_wave.h"

namespace {

// Wave memory whose bytes tell addresses apart, also across banks.
std::vector<uint8_t> pattern_wave(uint32_t size) {
    std::vector<uint8_t> w(size);
    // Each bank shifts the pattern by 3, so one offset reads differently in another bank: 0x00010
    // gives 0x10, 0x20010 gives 0x10 + 6 = 0x16. The mask keeps the top bit clear, so the linear
    // samples are zero or positive. The pattern repeats every 128 addresses within a bank.
    for (uint32_t a = 0; a < size; a++) w[a] = (uint8_t)((a + 3 * (a >> 16)) & 0x7F);
    return w;
}

// The sample expected from a wave byte with mu-law off: the byte becomes the high half, so 0x7F
// gives 32512 and 0x80 gives -32768.
int16_t linear(uint8_t b) { return (int16_t)(uint16_t)(b << 8); }

// Eight fields per voice and 32 voices, so reg(31, 7) = 0xFF is the last voice register.
uint32_t reg(uint32_t voice, uint32_t field) { return voice * 8 + field; }

// Loads the eight registers of voice k in address order, which differs from the parameter order:
// volumes first, loop last. VEXA_KEY_ON in flags is only a request here; the voice starts when the
// caller writes 0x202 with a full mask, so several voices can be set up and then started together.
void set_voice(VexaChip* c, uint32_t k, uint16_t flags, uint16_t bank, uint16_t start,
               uint16_t end, uint16_t loop, uint16_t freq, uint16_t vf, uint16_t vr) {
    pcm_write(c, reg(k, 0), vf, 0xFFFF);
    pcm_write(c, reg(k, 1), vr, 0xFFFF);
    pcm_write(c, reg(k, 2), freq, 0xFFFF);
    pcm_write(c, reg(k, 3), flags, 0xFFFF);
    pcm_write(c, reg(k, 4), bank, 0xFFFF);
    pcm_write(c, reg(k, 5), start, 0xFFFF);
    pcm_write(c, reg(k, 6), end, 0xFFFF);
    pcm_write(c, reg(k, 7), loop, 0xFFFF);
}

TEST(PcmChip, MuLawTableRows) {
    VexaChip c;
    pcm_init(&c, nullptr, 0);
    struct Row { int index; int16_t value; } rows[] = {
        {0, 0},        {15, 480},       {16, 512},  {24, 1024}, {48, 4096},
        {100, 17408},  {127, 31232},    {128, -32}, {255, -31264},
    };
    for (const Row& r : rows) EXPECT_EQ(c.mulaw[r.index], r.value) << "entry " << r.index;
    for (int i = 0; i < 128; i++) {
        // The upper half is the negated lower half moved down by 32: entry 255 is -31232 - 32 =
        // -31264, and entry 128 is -32 rather than a second 0.
        EXPECT_EQ(c.mulaw[128 + i], -c.mulaw[i] - 32) << i;
        if (i) {
            EXPECT_GT(c.mulaw[i], c.mulaw[i - 1]) << i;
        }
    }
}

TEST(PcmChip, InitAndResetState) {
    std::vector<uint8_t> w(16, 1);
    VexaChip c;
    // Fill the chip with junk first, so a field that pcm_init leaves alone cannot pass by
    // happening to be zero.
    std::memset(&c, 0x5A, sizeof c);
    pcm_init(&c, w.data(), 16);
    EXPECT_EQ(c.noise, 0x1234);
    EXPECT_EQ(c.control, 0);
    EXPECT_EQ(c.wave, w.data());
    EXPECT_EQ(c.wave_size, 16u);
    EXPECT_EQ(c.voices[31].flags, 0);
    EXPECT_EQ(c.voices[31].mark, 0);
    pcm_write(&c, 0x200, 0xBEEF, 0xFFFF);
    c.voices[3].flags = 0x8000;
    c.voices[3].mark = 1;
    c.noise = 7;
    // Reset returns voices, control and noise to their starting values but keeps the mu-law table
    // and the wave binding, so no second pcm_init is needed before playing again.
    pcm_reset(&c);
    EXPECT_EQ(c.control, 0);
    EXPECT_EQ(c.noise, 0x1234);
    EXPECT_EQ(c.voices[3].flags, 0);
    EXPECT_EQ(c.voices[3].mark, 0);
    EXPECT_EQ(c.mulaw[255], -31264);
    EXPECT_EQ(c.wave, w.data());
}

TEST(PcmChip, RegisterWindow) {
    VexaChip c;
    pcm_init(&c, nullptr, 0);
    // Every voice register reads back what was written, in the documented order.
    for (uint32_t r = 0; r < 0x100; r++) pcm_write(&c, r, (uint16_t)(0x1000 + r), 0xFFFF);
    // Voice 2 begins at register 2 * 8 = 0x10, so its field n must hold 0x1010 + n.
    EXPECT_EQ(c.voices[2].vol_front, 0x1010);
    EXPECT_EQ(c.voices[2].vol_rear, 0x1011);
    EXPECT_EQ(c.voices[2].frequency, 0x1012);
    EXPECT_EQ(c.voices[2].flags, 0x1013);
    EXPECT_EQ(c.voices[2].bank, 0x1014);
    EXPECT_EQ(c.voices[2].start, 0x1015);
    EXPECT_EQ(c.voices[2].end, 0x1016);
    EXPECT_EQ(c.voices[31].loop, 0x10FF);
    for (uint32_t r = 0; r < 0x100; r++) EXPECT_EQ(pcm_read(&c, r), 0x1000 + r) << r;

    struct Masked { uint16_t old_v, value, mask, expect; } masked[] = {
        {0xABCD, 0x1234, 0xFF00, 0x12CD},
        {0xABCD, 0x1234, 0x00FF, 0xAB34},
        {0xABCD, 0x1234, 0x0000, 0xABCD},
        {0xABCD, 0x1234, 0xFFFF, 0x1234},
    };
    for (const Masked& m : masked) {
        // The mask selects the bits taken from the new value and the rest stay: 0xABCD written
        // with 0x1234 under 0xFF00 gives 0x12CD. The full-mask write before it makes each row
        // independent of the last. Control at 0x200 has to merge in the same way as a voice
        // register.
        pcm_write(&c, reg(5, 6), m.old_v, 0xFFFF);
        pcm_write(&c, reg(5, 6), m.value, m.mask);
        EXPECT_EQ(pcm_read(&c, reg(5, 6)), m.expect);
        pcm_write(&c, 0x200, m.old_v, 0xFFFF);
        pcm_write(&c, 0x200, m.value, m.mask);
        EXPECT_EQ(pcm_read(&c, 0x200), m.expect);
    }
    // Registers outside the window read 0 and ignore writes.
    for (uint32_t r : {0x100u, 0x1FFu, 0x201u, 0x202u, 0x203u, 0x300u, 0xFFFFu}) {
        // 0x202 is in the list for its read side: a full-mask write there runs the key pass, as
        // KeyPass shows, yet it reads back 0.
        pcm_write(&c, r, 0x5555, 0xFFFF);
        EXPECT_EQ(pcm_read(&c, r), 0) << std::hex << r;
    }
}

// Runs the key pass on one voice per case. Key on sets VEXA_BUSY and drops VEXA_LOOPED and its own
// request bit; key off clears VEXA_BUSY and its request. With both set the voice is started first,
// so its position is loaded and its bit returned, and then stopped, which leaves flags 0. A voice
// without a request keeps its flags, the bits 0x1400 included.
TEST(PcmChip, KeyPass) {
    struct Case {
        const char* name;
        uint16_t flags, expect_flags;
        bool started;
    } cases[] = {
        {"key on", VEXA_KEY_ON | VEXA_LOOPED | VEXA_LOOP, VEXA_BUSY | VEXA_LOOP, true},
        {"key off", VEXA_BUSY | VEXA_KEY_OFF | VEXA_LOOP, VEXA_LOOP, false},
        {"both in one pass", VEXA_KEY_ON | VEXA_KEY_OFF, 0, true},
        {"no request", VEXA_BUSY | VEXA_LOOPED | 0x1400, VEXA_BUSY | VEXA_LOOPED | 0x1400, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        VexaChip c;
        pcm_init(&c, nullptr, 0);
        VexaVoice& v = c.voices[7];
        v.flags = t.flags;
        v.bank = 0x12;
        v.start = 0x3456;
        // Marker values from here on, so the checks below can tell a field that was loaded from
        // one left alone.
        v.position = 0x999;
        v.fraction = 0x1234;
        v.sample = 5;
        v.prev_sample = 6;
        std::memset(v.cur_vol, 9, 4);
        // A narrower mask on the key register does nothing.
        EXPECT_EQ(pcm_write(&c, 0x202, 0, 0x00FF), 0u);
        EXPECT_EQ(v.flags, t.flags);
        // The written value plays no part, only the mask does. The result has one bit per started
        // voice, here 1 << 7.
        uint32_t mask = pcm_write(&c, 0x202, 0xDEAD, 0xFFFF);
        EXPECT_EQ(mask, t.started ? 1u << 7 : 0u);
        EXPECT_EQ(v.flags, t.expect_flags);
        bool touched = t.flags & (VEXA_KEY_ON | VEXA_KEY_OFF);
        // Both requests leave the phase at 0xFFFF, so the first frame after a key on carries past
        // 0x10000 with any nonzero frequency and fetches at once.
        EXPECT_EQ(v.fraction, touched ? 0xFFFFu : 0x1234u);
        if (t.started) {
            // The start address is bank << 16 | start: 0x12 and 0x3456 give 0x123456.
            EXPECT_EQ(v.position, 0x123456u);
            EXPECT_EQ(v.sample, 0);
            EXPECT_EQ(v.prev_sample, 0);
            for (int i = 0; i < 4; i++) EXPECT_EQ(v.cur_vol[i], 0);
        } else {
            EXPECT_EQ(v.position, 0x999u);
        }
    }
}

// Playback through wave memory: the samples fetched, frame by frame, with a frequency
// that fetches every frame and no interpolation, so each frame outputs the fetched sample.
TEST(PcmChip, PlaybackModes) {
    const int Z = -1;  // a sample of 0 (end of a one-shot)
    // A forward loop plays its end address before it jumps, while a one-shot stops on reaching it:
    // start 0x10 and end 0x12 sound 0x10 and 0x11, then 0. Only the low 16 bits are compared with
    // end, so the one-shot from 0xFFFE plays 0x10000 and stops at 0x10001. A plain loop keeps the
    // current bank (0x20012 to 0x20003), a long loop takes it from start. Ping-pong turns without
    // repeating the turning sample and leaves VEXA_LOOPED clear.
    struct Case {
        const char* name;
        uint16_t flags, bank, start, end, loop;
        uint32_t wave_size;
        std::vector<int> addresses;  // expected fetch addresses
        uint16_t flags_set, flags_clear;
    } cases[] = {
        {"forward loop", VEXA_LOOP, 0, 0x10, 0x13, 0x11, 0x40000,
         {0x10, 0x11, 0x12, 0x13, 0x11, 0x12, 0x13, 0x11}, VEXA_BUSY | VEXA_LOOPED, 0},
        {"loop stays in its bank", VEXA_LOOP, 2, 0x10, 0x12, 0x03, 0x40000,
         {0x20010, 0x20011, 0x20012, 0x20003, 0x20004}, VEXA_LOOPED, 0},
        {"long loop takes the start as bank", VEXA_LOOP | VEXA_LONG_LOOP, 0, 2, 4, 3, 0x40000,
         {2, 3, 4, 0x20003, 0x20004}, VEXA_LOOPED, 0},
        {"ping-pong", VEXA_LOOP | VEXA_REVERSE, 0, 0x10, 0x13, 0x11, 0x40000,
         {0x10, 0x11, 0x12, 0x13, 0x12, 0x11, 0x12, 0x13, 0x12, 0x11}, VEXA_BUSY, VEXA_LOOPED},
        {"one-shot forward", 0, 0, 0x10, 0x12, 0, 0x40000, {0x10, 0x11, Z}, VEXA_KEY_OFF,
         VEXA_BUSY},
        {"one-shot reverse", VEXA_REVERSE, 0, 0x12, 0x10, 0, 0x40000, {0x12, 0x11, Z},
         VEXA_KEY_OFF, VEXA_BUSY},
        {"one-shot runs across a bank", 0, 0, 0xFFFE, 0x0001, 0, 0x40000,
         {0xFFFE, 0xFFFF, 0x10000, Z}, VEXA_KEY_OFF, VEXA_BUSY},
        {"past the wave size reads 0", VEXA_LOOP, 0, 0x1E, 0x21, 0x1E, 0x20,
         {0x1E, 0x1F, Z, Z, 0x1E}, VEXA_BUSY, 0},
    };
    std::vector<uint8_t> wave = pattern_wave(0x40000);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        VexaChip c;
        pcm_init(&c, wave.data(), t.wave_size);
        // Key on sets the phase to 0xFFFF, and adding a frequency of 0xFFFF carries in each of
        // these few frames while the phase drops by one (0xFFFE, 0xFFFD, ...). That gives exactly
        // one fetch per frame.
        set_voice(&c, 0, t.flags | VEXA_NO_INTERP | VEXA_KEY_ON, t.bank, t.start, t.end,
                  t.loop, 0xFFFF, 0xFFFF, 0);
        pcm_write(&c, 0x202, 0, 0xFFFF);
        for (size_t i = 0; i < t.addresses.size(); i++) {
            int32_t acc[4] = {0, 0, 0, 0};
            pcm_voice_step(&c, &c.voices[0], acc);
            int a = t.addresses[i];
            // An address at or past wave_size must read 0 even though the vector still holds data
            // there, as in the 0x20 case.
            int16_t expect = (a == Z || (uint32_t)a >= t.wave_size) ? 0 : linear(wave[a]);
            // Check the voice's sample and not acc: the current volumes start at 0 after a key on
            // and are still ramping, so acc holds a scaled value.
            EXPECT_EQ(c.voices[0].sample, expect) << "frame " << i;
        }
        EXPECT_EQ(c.voices[0].flags & t.flags_set, t.flags_set);
        EXPECT_EQ(c.voices[0].flags & t.flags_clear, 0);
    }
}

TEST(PcmChip, EndedVoiceStaysSilentAndStill) {
    std::vector<uint8_t> wave = pattern_wave(0x100);
    VexaChip c;
    pcm_init(&c, wave.data(), 0x100);
    set_voice(&c, 0, VEXA_KEY_ON | VEXA_NO_INTERP, 0, 0x10, 0x11, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    pcm_write(&c, 0x202, 0, 0xFFFF);
    int32_t acc[4] = {0, 0, 0, 0};
    // Frame 1 plays 0x10; frame 2 meets the end at 0x11 and clears VEXA_BUSY.
    for (int i = 0; i < 2; i++) pcm_voice_step(&c, &c.voices[0], acc);
    EXPECT_EQ(c.voices[0].flags & VEXA_BUSY, 0);
    VexaVoice before = c.voices[0];
    std::memset(acc, 0, sizeof acc);
    for (int i = 0; i < 10; i++) pcm_voice_step(&c, &c.voices[0], acc);
    EXPECT_EQ(0, std::memcmp(&before, &c.voices[0], sizeof before));
    for (int k = 0; k < 4; k++) EXPECT_EQ(acc[k], 0);
    EXPECT_EQ(c.voices[0].position & 0xFFFF, 0x11u);  // the position stays at the end
}

TEST(PcmChip, NoiseSequence) {
    VexaChip c;
    pcm_init(&c, nullptr, 0);
    // Start equals end and there is no wave memory, yet the voice plays on, because noise takes
    // its samples from c.noise and does not test the end address.
    set_voice(&c, 4, VEXA_KEY_ON | VEXA_NOISE | VEXA_NO_INTERP, 0, 0x100, 0x100, 0, 0xFFFF,
              0, 0);
    pcm_write(&c, 0x202, 0, 0xFFFF);
    // Each value is the previous one shifted right by one bit, XORed with 0xFFF6 when the bit
    // shifted out was 1. From 0x1234 comes 0x091A, then 0x048D; that is odd, so 0x0246 ^ 0xFFF6 =
    // 0xFDB0 follows.
    const uint16_t expect[] = {0x091A, 0x048D, 0xFDB0, 0x7ED8, 0x3F6C, 0x1FB6, 0x0FDB, 0xF81B};
    for (uint16_t e : expect) {
        int32_t acc[4] = {0, 0, 0, 0};
        pcm_voice_step(&c, &c.voices[4], acc);
        EXPECT_EQ((uint16_t)c.voices[4].sample, e);
        EXPECT_EQ(c.noise, e);
    }
    EXPECT_EQ(c.voices[4].position, 0x100u);  // noise does not move the position
    EXPECT_NE(c.voices[4].flags & VEXA_BUSY, 0);
}

// The current volumes step by one each time the phase passes a multiple of 0x8000.
TEST(PcmChip, RampTiming) {
    // With 0x4000 the phase runs 0xFFFF, 0x3FFF, 0x7FFF, 0xBFFF, 0xFFFF, 0x3FFF, 0x7FFF. It passes
    // 0x10000 in frames 1 and 5, which fetch, and 0x8000 in frame 3, so six frames give two
    // fetches and three volume steps. With 0xFFFF a frame passes two multiples of 0x8000, but the
    // volume still moves by only one per frame.
    struct Case { uint16_t freq; int frames; int expect_vol; int expect_fetches; } cases[] = {
        {0x8000, 10, 10, 5},
        {0x4000, 6, 3, 2},
        {0xFFFF, 10, 10, 10},
        {0x0000, 10, 0, 0},
    };
    std::vector<uint8_t> wave(0x1000, 0x40);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.freq);
        VexaChip c;
        pcm_init(&c, wave.data(), (uint32_t)wave.size());
        set_voice(&c, 0, VEXA_KEY_ON | VEXA_LOOP, 0, 0, 0xFFF, 0, t.freq, 0xFFFF, 0xFFFF);
        pcm_write(&c, 0x202, 0, 0xFFFF);
        int32_t acc[4] = {0, 0, 0, 0};
        for (int i = 0; i < t.frames; i++) pcm_voice_step(&c, &c.voices[0], acc);
        for (int k = 0; k < 4; k++) EXPECT_EQ(c.voices[0].cur_vol[k], t.expect_vol);
        // The position already points at the next byte to fetch, so from a start of 0 it equals
        // the number of fetches.
        EXPECT_EQ(c.voices[0].position, (uint32_t)t.expect_fetches);
        if (t.freq == 0) {
            for (int k = 0; k < 4; k++) EXPECT_EQ(acc[k], 0);  // held at 0: silent
        }
    }
    // Each volume follows its own target up and down, one step per ramp.
    VexaChip c;
    pcm_init(&c, wave.data(), (uint32_t)wave.size());
    set_voice(&c, 0, VEXA_KEY_ON | VEXA_LOOP, 0, 0, 0xFFF, 0, 0xFFFF, 0x0305, 0x0102);
    pcm_write(&c, 0x202, 0, 0xFFFF);
    int32_t acc[4];
    for (int i = 0; i < 4; i++) pcm_voice_step(&c, &c.voices[0], acc);
    // The targets are 3, 5, 1 and 2, left channel in the high byte of each register. After four
    // steps the second volume has only reached 4, while the others have met their targets and
    // hold.
    const uint8_t up[4] = {3, 4, 1, 2};
    for (int k = 0; k < 4; k++) EXPECT_EQ(c.voices[0].cur_vol[k], up[k]) << k;
    // A new target acts on a playing voice without another key pass, and the levels walk down from
    // 3 and 4 instead of jumping to 0.
    pcm_write(&c, reg(0, 0), 0x0000, 0xFFFF);
    pcm_voice_step(&c, &c.voices[0], acc);
    EXPECT_EQ(c.voices[0].cur_vol[0], 2);
    EXPECT_EQ(c.voices[0].cur_vol[1], 3);
}

// Interpolated output lies between the two samples and rounds towards minus infinity.
TEST(PcmChip, InterpolationBounds) {
    // The result is prev + ((sample - prev) * fraction >> 16) with a flooring shift. From 0 to -1
    // at 0x8000 gives -0.5, hence -1. From -32768 to 32767 at 0xFFFF gives 65535 * 65535 >> 16 =
    // 65534, hence 32766; that product does not fit a signed 32-bit integer.
    struct Case { int16_t prev, sample; uint16_t fraction; int16_t expect; } cases[] = {
        {0, 4096, 0x8000, 2048},
        {0, -1, 0x8000, -1},
        {-32768, 32767, 0xFFFF, 32766},
        {32767, -32768, 0xFFFF, -32768},
        {100, 100, 0x1234, 100},
        {-100, 100, 0x0000, -100},
    };
    VexaChip c;
    pcm_init(&c, nullptr, 0);
    VexaVoice& v = c.voices[0];
    for (const Case& t : cases) {
        v = VexaVoice{};
        // VEXA_BUSY is set directly, because the key pass would clear both samples and the current
        // volumes.
        v.flags = VEXA_BUSY;
        v.prev_sample = t.prev;
        v.sample = t.sample;
        v.fraction = t.fraction;  // frequency 0: no fetch, no ramp
        std::memset(v.cur_vol, 255, 4);
        v.vol_front = v.vol_rear = 0xFFFF;
        int32_t acc[4] = {0, 0, 0, 0};
        pcm_voice_step(&c, &v, acc);
        // A volume of 255 scales by 255 / 256, so even the loudest voice comes out slightly lower:
        // 2048 becomes 2040.
        EXPECT_EQ(acc[0], (t.expect * 255) >> 8) << t.prev << " " << t.sample;
    }
    // Sweep: every output stays between its two samples.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1664525u + 1013904223u;
        int16_t a = (int16_t)(seed >> 16), b = (int16_t)seed;
        seed = seed * 1664525u + 1013904223u;
        v = VexaVoice{};
        v.flags = VEXA_BUSY;
        v.prev_sample = a;
        v.sample = b;
        v.fraction = seed >> 16;
        std::memset(v.cur_vol, 255, 4);
        v.vol_front = v.vol_rear = 0xFFFF;
        int32_t acc[4] = {0, 0, 0, 0};
        pcm_voice_step(&c, &v, acc);
        // The bounds get the same volume scaling as the output. Scaling keeps the order of values,
        // so an output between the two samples must also lie between the scaled bounds.
        int lo = ((a < b ? a : b) * 255) >> 8, hi = ((a < b ? b : a) * 255) >> 8;
        ASSERT_GE(acc[0], lo);
        ASSERT_LE(acc[0], hi);
    }
}

TEST(PcmChip, ChannelInversions) {
    struct Case { uint16_t flags; int sign[4]; } cases[] = {
        {0, {1, 1, 1, 1}},
        {VEXA_INV_FRONT_LEFT, {-1, 1, 1, 1}},
        {VEXA_INV_RIGHT, {1, -1, 1, -1}},
        {VEXA_INV_REAR_LEFT, {1, 1, -1, 1}},
        {VEXA_INV_FRONT_LEFT | VEXA_INV_RIGHT | VEXA_INV_REAR_LEFT, {-1, -1, -1, -1}},
    };
    VexaChip c;
    pcm_init(&c, nullptr, 0);
    for (const Case& t : cases) {
        // 0x4001 exposes the order of negation and shift: 16385 * 255 >> 8 is 16320, but -16385 *
        // 255 >> 8 is -16321, so negating after the shift would be off by one.
        for (int16_t s : {(int16_t)0x4001, (int16_t)-32768}) {
            VexaVoice& v = c.voices[9];
            v = VexaVoice{};
            v.flags = VEXA_BUSY | VEXA_NO_INTERP | t.flags;
            v.sample = s;
            v.vol_front = 0xFF80;
            v.vol_rear = 0x40FF;
            // The order is front left, front right, rear left, rear right, the same as in sign and
            // acc. These bytes repeat the targets set above, so the volumes have nowhere to ramp.
            const uint8_t vol[4] = {0xFF, 0x80, 0x40, 0xFF};
            std::memcpy(v.cur_vol, vol, 4);
            int32_t acc[4] = {0, 0, 0, 0};
            pcm_voice_step(&c, &v, acc);
            for (int k = 0; k < 4; k++) {
                // Negation first, then the arithmetic shift: -32768 negated is +32768.
                int32_t expect = (t.sign[k] * (int32_t)s * vol[k]) >> 8;
                EXPECT_EQ(acc[k], expect) << "flags " << t.flags << " ch " << k << " s " << s;
            }
        }
    }
}

// Eight voices at full volume and amplitude fit the 16-bit output; a ninth wraps it.
TEST(PcmChip, SixteenBitWrap) {
    // One voice at -32768 and volume 255 adds -32640. Eight sum to -261120, and >> 3 gives -32640
    // again. Nine give -293760 >> 3 = -36720, which wraps to 28816. The output is not clamped, so
    // a saturating mixer would fail the rows with nine voices.
    struct Case { int voices; int16_t sample; int16_t expect; } cases[] = {
        {8, -32768, -32640},
        {9, -32768, (int16_t)(uint16_t)((9 * -32640) >> 3)},
        {8, 32512, (int16_t)((8 * 32385) >> 3)},
        {9, 32512, (int16_t)(uint16_t)((9 * 32385) >> 3)},
    };
    for (const Case& t : cases) {
        VexaChip c;
        pcm_init(&c, nullptr, 0);
        for (int k = 0; k < t.voices; k++) {
            VexaVoice& v = c.voices[k];
            v.flags = VEXA_BUSY | VEXA_NO_INTERP;
            v.sample = t.sample;
            v.vol_front = v.vol_rear = 0xFFFF;
            std::memset(v.cur_vol, 255, 4);
        }
        int16_t out[4];
        pcm_mix(&c, out, 1);
        for (int k = 0; k < 4; k++) EXPECT_EQ(out[k], t.expect) << t.voices << " ch " << k;
    }
    EXPECT_EQ((int16_t)(uint16_t)((9 * -32640) >> 3), 28816);
}

// A fixed scene of voices in every mode, with two noise voices whose draws interleave.
void build_scene(VexaChip* c, const std::vector<uint8_t>& wave) {
    pcm_init(c, wave.data(), (uint32_t)wave.size());
    pcm_reset(c);
    set_voice(c, 0, VEXA_KEY_ON | VEXA_LOOP, 0, 0x0000, 0x0FFF, 0x0100, 0x6000, 0xFF80, 0x2020);
    set_voice(c, 1, VEXA_KEY_ON | VEXA_LOOP | VEXA_REVERSE | VEXA_MULAW, 1, 0x0200, 0x0800,
              0x0300, 0xA000, 0x80FF, 0x4000);
    // This voice and voice 20 both draw from the one c.noise, so the order in which voices are
    // processed within a frame shows in the output.
    set_voice(c, 2, VEXA_KEY_ON | VEXA_NOISE, 0, 0, 0, 0, 0x3000, 0x4040, 0x4040);
    // The one-shot that ends within the golden run: 0x2000 bytes at 0x9000 / 0x10000 bytes per
    // frame take about 14564 frames, fewer than 20000.
    set_voice(c, 5, VEXA_KEY_ON, 2, 0x1000, 0x3000, 0, 0x9000, 0xC0C0, 0);
    // Plays downwards, so end lies below start. Its 0x1800 bytes at a quarter byte per frame need
    // about 24576 frames, so it is still busy when the golden run stops.
    set_voice(c, 9, VEXA_KEY_ON | VEXA_REVERSE | VEXA_INV_RIGHT, 0, 0x2000, 0x0800, 0, 0x4000,
              0x7F7F, 0x7F7F);
    // Plays from 0x00003 up to 0x0400, then the long loop takes start as the bank and moves to
    // 0x30010, in the last bank of the scene wave.
    set_voice(c, 13, VEXA_KEY_ON | VEXA_LOOP | VEXA_LONG_LOOP | VEXA_NO_INTERP |
                         VEXA_INV_FRONT_LEFT, 0, 3, 0x0400, 0x0010, 0xFFFF, 0xFFFF, 0xFF00);
    set_voice(c, 20, VEXA_KEY_ON | VEXA_NOISE | VEXA_INV_REAR_LEFT, 0, 0, 0, 0, 0xC000,
              0x2040, 0x6080);
    set_voice(c, 31, VEXA_KEY_ON | VEXA_LOOP | VEXA_MULAW | VEXA_NO_INTERP, 3, 0x8000, 0x8400,
              0x8000, 0x1234, 0x9090, 0x9090);
    // One write starts all the voices set up above in the same key pass.
    pcm_write(c, 0x202, 0xFFFF, 0xFFFF);
}

// Four banks of data from a fixed seed. The golden hash depends on both the size and the seed.
std::vector<uint8_t> scene_wave() { return lcg_wave(0x40000, 1); }

TEST(PcmChip, SceneGoldenHash) {
    std::vector<uint8_t> wave = scene_wave();
    VexaChip c;
    build_scene(&c, wave);
    std::vector<int16_t> out(20000 * 4);
    // Odd block sizes so block edges fall everywhere.
    uint32_t done = 0, sizes[] = {1, 255, 256, 257, 1000, 7};
    for (int i = 0; done < 20000; i++) {
        uint32_t n = sizes[i % 6];
        // The last block is cut to fit: the six sizes add up to 1776, eleven rounds make 19536
        // frames, then come 1, 255 and only 208 of the next 256.
        if (n > 20000 - done) n = 20000 - done;
        pcm_mix(&c, out.data() + done * 4, n);
        done += n;
    }
    uint64_t h = 1469598103934665603ull;
    for (int16_t s : out) {
        // The cast stops a negative sample from setting the upper bits of h. XOR followed by a
        // multiply makes the hash depend on the order of the samples as well as their values.
        h ^= (uint16_t)s;
        h *= 1099511628211ull;
    }
    // The final flags and positions go in too, so a voice that ends up in the wrong place is
    // caught even if its output was the same.
    for (const VexaVoice& v : c.voices) {
        h ^= v.flags | (uint64_t)v.position << 16;
        h *= 1099511628211ull;
    }
    // A change to the scene, the wave, the block total or the hash steps changes this number; on a
    // mismatch the new hash is printed in hex.
    EXPECT_EQ(h, 0x0e3ac43717a0b528ull) << std::hex << h;
    // The scene is audible and has ended its one-shot voice by now.
    EXPECT_EQ(c.voices[5].flags & VEXA_BUSY, 0);
}

// The block renderer equals stepping the voices frame by frame, and sorting voices into
// groups only splits the sums.
TEST(PcmChip, BlockRenderMatchesFrameOrder) {
    std::vector<uint8_t> wave = scene_wave();
    VexaChip a, b, g;
    build_scene(&a, wave);
    build_scene(&b, wave);
    build_scene(&g, wave);
    const uint32_t N = 3000;
    std::vector<int16_t> fast(N * 4);
    // Three chips start from the same scene: a is rendered as one block, g in three groups, and b
    // is stepped as the reference.
    pcm_mix(&a, fast.data(), N);
    std::vector<int32_t> groups[3] = {std::vector<int32_t>(N * 4), std::vector<int32_t>(N * 4),
                                      std::vector<int32_t>(N * 4)};
    int32_t* gp[3] = {groups[0].data(), groups[1].data(), groups[2].data()};
    uint8_t group_of[32];
    for (int k = 0; k < 32; k++) group_of[k] = (uint8_t)(k % 3);
    pcm_render_groups(&g, group_of, gp, N);
    for (uint32_t f = 0; f < N; f++) {
        int32_t acc[4] = {0, 0, 0, 0};
        // Each voice steps once per frame in index order. This fixes which noise voice gets which
        // draw, and the block renderer has to reproduce it.
        for (VexaVoice& v : b.voices) pcm_voice_step(&b, &v, acc);
        for (int k = 0; k < 4; k++) {
            ASSERT_EQ(fast[f * 4 + k], (int16_t)(uint16_t)(acc[k] >> 3)) << f << " " << k;
            // The groups hold raw sums before the >> 3, so they are compared with acc itself.
            // Shifting each group first would lose low bits and the sum could differ.
            int32_t sum = gp[0][f * 4 + k] + gp[1][f * 4 + k] + gp[2][f * 4 + k];
            ASSERT_EQ(sum, acc[k]) << f << " " << k;
        }
    }
    // Equal output is not enough: state that differs here would only be heard in a later block.
    EXPECT_EQ(0, std::memcmp(a.voices, b.voices, sizeof a.voices));
    EXPECT_EQ(0, std::memcmp(g.voices, b.voices, sizeof g.voices));
    EXPECT_EQ(a.noise, b.noise);
    EXPECT_EQ(g.noise, b.noise);
}

}  // namespace

namespace {

// Random voices over full-scale wave memory, re-keyed between blocks: the block renderer
// and the frame-by-frame step agree on every frame and on the final state.
TEST(PcmChip, RandomScenesMatchFrameOrder) {
    std::vector<uint8_t> wave(0x20000);
    uint32_t seed = 2024;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // Drop the low bits, which repeat with short periods in a sequence modulo 2^32; the
        // callers use small remainders and single bits.
        return seed >> 8;
    };
    for (auto& b : wave) b = (next() & 1) ? 0x80 : 0x7F;  // extremes: steps of 65535
    for (int scene = 0; scene < 12; scene++) {
        VexaChip a, b;
        // Every third scene declares only 0x18000 of the 0x20000 bytes, so the upper half of bank
        // 1 must read 0.
        uint32_t size = scene % 3 == 2 ? 0x18000 : (uint32_t)wave.size();  // some reads past
        pcm_init(&a, wave.data(), size);
        const uint16_t modes[] = {0, VEXA_LOOP, VEXA_LOOP | VEXA_REVERSE, VEXA_REVERSE,
                                  VEXA_LOOP | VEXA_LONG_LOOP, VEXA_NOISE};
        for (int round = 0; round < 6; round++) {
            for (uint32_t k = 0; k < 32; k++) {
                // About a third of the voices get new registers in a round. The others play on, so
                // later rounds mix fresh voices with old ones.
                if (next() % 3) continue;
                uint16_t flags = modes[next() % 6] | (uint16_t)(next() & 0x038C) | VEXA_KEY_ON;
                // Both requests together start and stop the voice in one key pass, so it goes into
                // the block idle but with its position reloaded.
                if (next() % 4 == 0) flags |= VEXA_KEY_OFF;
                uint16_t regs[8] = {(uint16_t)next(), (uint16_t)next(), (uint16_t)next(), flags,
                                    (uint16_t)(next() % 2), (uint16_t)next(), (uint16_t)next(),
                                    (uint16_t)next()};
                // The end lies at most 63 bytes past the start, so a forward voice can reach its
                // loop or stop within the block.
                if (next() % 2) regs[6] = (uint16_t)(regs[5] + next() % 64);  // short sample
                // A long loop uses start as its bank, and the wave has only banks 0 and 1.
                if (flags & VEXA_LONG_LOOP) regs[5] &= 1;
                for (uint32_t r = 0; r < 8; r++) pcm_write(&a, k * 8 + r, regs[r], 0xFFFF);
            }
            pcm_write(&a, 0x202, 0, 0xFFFF);
            // Copied after the key pass, so b needs no register writes of its own, and copied
            // again in each round.
            b = a;  // same state going in
            uint32_t n = 64 + next() % 700;
            std::vector<int16_t> fast(n * 4);
            pcm_mix(&a, fast.data(), n);
            for (uint32_t f = 0; f < n; f++) {
                int32_t acc[4] = {0, 0, 0, 0};
                for (VexaVoice& v : b.voices) pcm_voice_step(&b, &v, acc);
                for (int c = 0; c < 4; c++)
                    ASSERT_EQ(fast[f * 4 + c], (int16_t)(uint16_t)(acc[c] >> 3))
                        << "scene " << scene << " round " << round << " frame " << f;
            }
            ASSERT_EQ(0, std::memcmp(a.voices, b.voices, sizeof a.voices))
                << "scene " << scene << " round " << round;
            ASSERT_EQ(a.noise, b.noise);
        }
    }
}

}  // namespace

namespace {

// Settled voices whose fetch meets the loop or end address exactly on a phase wrap.
TEST(PcmChip, BoundaryOnExactPhaseWrap) {
    std::vector<uint8_t> wave(0x10000);
    // Neighbouring bytes differ by 37 modulo 256, so a fetch that is one address off changes the
    // sample.
    for (size_t i = 0; i < wave.size(); i++) wave[i] = (uint8_t)(i * 37 + 11);
    const uint16_t modes[] = {0, VEXA_LOOP, VEXA_LOOP | VEXA_REVERSE, VEXA_REVERSE,
                              VEXA_LOOP | VEXA_REVERSE | VEXA_BACKWARD};
    for (uint16_t mode : modes) {
        for (uint16_t freq : {0x8000, 0x4000, 0x2000, 0x1000, 0xFFFF}) {
            // From phase 0, a frequency of 0x8000 lands on exactly 0x10000 in the second frame,
            // while 0x7FFF reaches only 0xFFFF in the first and carries later. Both sides of the
            // comparison are covered.
            for (uint16_t frac : {0x0000, 0x4000, 0x7FFF}) {
                VexaChip a;
                pcm_init(&a, wave.data(), (uint32_t)wave.size());
                VexaVoice& v = a.voices[0];
                v.flags = VEXA_BUSY | mode;
                v.frequency = freq;
                v.fraction = frac;
                v.start = 0x100;
                v.loop = 0x120;
                v.end = 0x140;
                bool down = (mode & VEXA_BACKWARD) || mode == VEXA_REVERSE;
                // Three bytes before the boundary in the direction of travel: 0x120 going down,
                // 0x140 going up. Even at 0x1000, with 16 frames per fetch, 200 frames are enough
                // to cross it.
                v.position = down ? 0x123 : 0x13D;
                // A one-shot in reverse stops at end, not at loop, so end has to lie below the
                // position.
                if (mode == VEXA_REVERSE) v.end = 0x120;
                v.vol_front = 0xC040;
                v.vol_rear = 0x2080;
                // Equal to the targets in vol_front and vol_rear, so no ramp is pending in any
                // frame.
                const uint8_t vol[4] = {0xC0, 0x40, 0x20, 0x80};
                std::memcpy(v.cur_vol, vol, 4);
                VexaChip b = a;
                const uint32_t n = 200;
                std::vector<int16_t> fast(n * 4);
                pcm_mix(&a, fast.data(), n);
                for (uint32_t f = 0; f < n; f++) {
                    int32_t acc[4] = {0, 0, 0, 0};
                    pcm_voice_step(&b, &b.voices[0], acc);
                    for (int c = 0; c < 4; c++)
                        ASSERT_EQ(fast[f * 4 + c], (int16_t)(uint16_t)(acc[c] >> 3))
                            << "mode " << mode << " freq " << freq << " frac " << frac
                            << " frame " << f;
                }
                ASSERT_EQ(0, std::memcmp(&a.voices[0], &b.voices[0], sizeof(VexaVoice)));
            }
        }
    }
}

}  // namespace

namespace {

// Voices whose volumes are settled from the first frame, so the whole run goes through the
// block mixer: every mode, direction, interpolation, inversion and noise over random
// registers, phases and sample bytes, in odd chunk sizes, against the frame-by-frame step.
TEST(PcmChip, SettledVoicesMatchFrameOrder) {
    uint32_t seed = 77;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<uint8_t> wave(0x30000);
    const uint16_t modes[] = {0,
                              VEXA_LOOP,
                              VEXA_LOOP | VEXA_REVERSE,
                              VEXA_LOOP | VEXA_REVERSE | VEXA_BACKWARD,
                              VEXA_REVERSE,
                              VEXA_LOOP | VEXA_LONG_LOOP,
                              VEXA_NOISE,
                              VEXA_NOISE | VEXA_LOOP};
    const uint16_t freqs[] = {0xFFFF, 0x0001, 0x8000, 0x7FFF, 0x8001, 0x10000 - 0x600};
    for (int scene = 0; scene < 8; scene++) {
        // Uniform bytes, then extremes only (differences of 65535 with mu-law off).
        for (auto& b : wave) b = (uint8_t)(scene % 2 ? ((next() & 1) ? 0x80 : 0x7F) : next());
        VexaChip a;
        // Scenes 3 and 7 declare 0x28000 bytes, so the upper half of bank 2 must read 0.
        pcm_init(&a, wave.data(), scene % 4 == 3 ? 0x28000 : (uint32_t)wave.size());
        for (uint32_t k = 0; k < 32; k++) {
            VexaVoice& v = a.voices[k];
            v.flags = (uint16_t)(VEXA_BUSY | modes[next() % 8] | (next() & 0x038C));
            // Some scenes with one noise voice alone, the rest with several drawing in turn.
            if (scene % 4 == 1)
                v.flags = (uint16_t)((v.flags & ~VEXA_NOISE) | (k == 5 ? VEXA_NOISE : 0));
            // One voice in four takes a frequency from the edge list, such as 0x0001, which hardly
            // moves the phase, or 0x7FFF and 0x8001 around the ramp step.
            v.frequency = next() % 4 ? (uint16_t)next() : freqs[next() % 6];
            v.fraction = next() & 0xFFFF;
            v.bank = (uint16_t)(next() % 3);
            v.start = (uint16_t)next();
            v.loop = (uint16_t)next();
            // The end is at least 0x40 past the loop address and the position below is less than
            // 0x40 past it, so the voice begins inside its loop. All three wrap at 16 bits.
            v.end = (uint16_t)(v.loop + 0x40 + next() % 0x2000);
            if (v.flags & VEXA_LONG_LOOP) v.start &= 1;
            v.position = (uint32_t)v.bank << 16 | (uint16_t)(v.loop + next() % 0x40);
            v.sample = (int16_t)next();
            v.prev_sample = (int16_t)next();
            v.vol_front = (uint16_t)next();
            v.vol_rear = (uint16_t)next();
            // The current volumes start on their targets, high byte left and low byte right, and
            // the registers are not written again, so they stay settled.
            v.cur_vol[0] = (uint8_t)(v.vol_front >> 8);
            v.cur_vol[1] = (uint8_t)v.vol_front;
            v.cur_vol[2] = (uint8_t)(v.vol_rear >> 8);
            v.cur_vol[3] = (uint8_t)v.vol_rear;
        }
        VexaChip b = a;
        const uint32_t N = 2000;
        std::vector<int16_t> fast(N * 4);
        for (uint32_t done = 0; done < N;) {
            // Chunks of 1 to 300 frames for a, against one unbroken run for b: phase, position and
            // noise must carry over each chunk edge.
            uint32_t n = 1 + next() % 300;
            if (n > N - done) n = N - done;
            pcm_mix(&a, fast.data() + done * 4, n);
            done += n;
        }
        for (uint32_t f = 0; f < N; f++) {
            int32_t acc[4] = {0, 0, 0, 0};
            for (VexaVoice& v : b.voices) pcm_voice_step(&b, &v, acc);
            for (int c = 0; c < 4; c++)
                ASSERT_EQ(fast[f * 4 + c], (int16_t)(uint16_t)(acc[c] >> 3))
                    << "scene " << scene << " frame " << f << " channel " << c;
        }
        ASSERT_EQ(0, std::memcmp(a.voices, b.voices, sizeof a.voices)) << "scene " << scene;
        ASSERT_EQ(a.noise, b.noise);
    }
}

}  // namespace
