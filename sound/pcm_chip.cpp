#include "sound/pcm_chip.h"
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>  // the 256-bit mixer, chosen at run time where the CPU has it
#endif

namespace {

void build_mulaw(int16_t* table) {
    int32_t j = 0;
    for (int i = 0; i < 128; i++) {
        table[i] = (int16_t)(j * 32);
        if (i < 16) j += 1;
        else if (i < 24) j += 2;
        else if (i < 48) j += 4;
        else if (i < 100) j += 8;
        else j += 16;
    }
    for (int i = 0; i < 128; i++)
        table[128 + i] = (int16_t)(uint16_t)(~(uint16_t)table[i] & 0xFFE0);
}

void clear_voices(VexaChip* chip) {
    std::memset(chip->voices, 0, sizeof chip->voices);
    chip->noise = 0x1234;
}

inline void fetch(const VexaChip* chip, uint16_t* noise, VexaVoice& v) {
    v.prev_sample = v.sample;
    uint16_t fl = v.flags;
    if (fl & VEXA_NOISE) {
        uint16_t n = *noise;
        n = (uint16_t)((n >> 1) ^ ((n & 1) ? 0xFFF6 : 0));
        *noise = n;
        v.sample = (int16_t)n;
        return;
    }
    uint32_t addr = v.position & 0xFFFFFF;
    uint8_t b = addr < chip->wave_size ? chip->wave[addr] : 0;
    v.sample = (fl & VEXA_MULAW) ? chip->mulaw[b] : (int16_t)(uint16_t)(b << 8);
    uint16_t lo = (uint16_t)v.position;
    if ((fl & (VEXA_LOOP | VEXA_REVERSE)) == (VEXA_LOOP | VEXA_REVERSE)) {
        if (fl & VEXA_BACKWARD) {
            if (lo == v.loop) {
                v.flags = fl & ~VEXA_BACKWARD;
                v.position += 1;
            } else {
                v.position -= 1;
            }
        } else if (lo == v.end) {
            v.flags = fl | VEXA_BACKWARD;
            v.position -= 1;
        } else {
            v.position += 1;
        }
    } else if (fl & VEXA_LOOP) {
        if (lo == v.end) {
            v.flags = fl | VEXA_LOOPED;
            v.position = (fl & VEXA_LONG_LOOP) ? (uint32_t)v.start * 65536u + v.loop
                                               : (v.position & 0xFF0000u) + v.loop;
        } else {
            v.position += 1;
        }
    } else if (lo == v.end) {
        v.sample = 0;
        v.flags = (uint16_t)((fl & ~VEXA_BUSY) | VEXA_KEY_OFF);
    } else {
        v.position += (fl & VEXA_REVERSE) ? 0xFFFFFFFFu : 1u;
    }
}

inline void ramp(VexaVoice& v) {
    const uint8_t target[4] = {(uint8_t)(v.vol_front >> 8), (uint8_t)v.vol_front,
                               (uint8_t)(v.vol_rear >> 8), (uint8_t)v.vol_rear};
    for (int i = 0; i < 4; i++) {
        if (v.cur_vol[i] < target[i]) v.cur_vol[i]++;
        else if (v.cur_vol[i] > target[i]) v.cur_vol[i]--;
    }
}

// One frame of a busy voice: the interpolated output sample.
inline int32_t tick(const VexaChip* chip, uint16_t* noise, VexaVoice& v) {
    uint32_t sum = v.fraction + v.frequency;
    if (sum & 0x10000) fetch(chip, noise, v);
    if ((v.fraction ^ sum) & 0x18000) ramp(v);
    uint32_t frac = sum & 0xFFFF;
    v.fraction = frac;
    if (v.flags & VEXA_NO_INTERP) return v.sample;
    int64_t d = (int64_t)v.sample - v.prev_sample;
    return (int16_t)(uint16_t)(v.prev_sample + (int32_t)((d * (int64_t)frac) >> 16));
}

inline void accumulate(const VexaVoice& v, int32_t s, int32_t* acc) {
    uint16_t fl = v.flags;
    int32_t r = (fl & VEXA_INV_RIGHT) ? -s : s;
    acc[0] += (((fl & VEXA_INV_FRONT_LEFT) ? -s : s) * (int32_t)v.cur_vol[0]) >> 8;
    acc[1] += (r * (int32_t)v.cur_vol[1]) >> 8;
    acc[2] += (((fl & VEXA_INV_REAR_LEFT) ? -s : s) * (int32_t)v.cur_vol[2]) >> 8;
    acc[3] += (r * (int32_t)v.cur_vol[3]) >> 8;
}

}  // namespace

void pcm_init(VexaChip* chip, const uint8_t* wave, uint32_t wave_size) {
    std::memset(chip, 0, sizeof *chip);
    chip->wave = wave;
    chip->wave_size = wave ? wave_size : 0;
    build_mulaw(chip->mulaw);
    clear_voices(chip);
}

void pcm_reset(VexaChip* chip) {
    clear_voices(chip);
    chip->control = 0;
}

uint16_t pcm_read(const VexaChip* chip, uint32_t reg) {
    if (reg < 0x100) {
        const VexaVoice& v = chip->voices[reg / 8];
        switch (reg % 8) {
            case 0: return v.vol_front;
            case 1: return v.vol_rear;
            case 2: return v.frequency;
            case 3: return v.flags;
            case 4: return v.bank;
            case 5: return v.start;
            case 6: return v.end;
            default: return v.loop;
        }
    }
    if (reg == VEXA_REG_CONTROL) return chip->control;
    return 0;
}

uint32_t pcm_write(VexaChip* chip, uint32_t reg, uint16_t value, uint16_t mask) {
    uint16_t* word = nullptr;
    if (reg < 0x100) {
        VexaVoice& v = chip->voices[reg / 8];
        uint16_t* regs[8] = {&v.vol_front, &v.vol_rear, &v.frequency, &v.flags,
                             &v.bank,      &v.start,    &v.end,       &v.loop};
        word = regs[reg % 8];
    } else if (reg == VEXA_REG_CONTROL) {
        word = &chip->control;
    } else if (reg == VEXA_REG_KEY && mask == 0xFFFF) {
        return pcm_key_pass(chip);
    }
    if (word) *word = (uint16_t)((value & mask) | (*word & ~mask));
    return 0;
}

bool pcm_voice_key_on(VexaVoice* v) {
    if (!(v->flags & VEXA_KEY_ON)) return false;
    v->position = (uint32_t)v->bank * 65536u + v->start;
    v->sample = 0;
    v->prev_sample = 0;
    v->fraction = 0xFFFF;
    std::memset(v->cur_vol, 0, sizeof v->cur_vol);
    v->flags = (uint16_t)((v->flags & ~(VEXA_KEY_ON | VEXA_LOOPED)) | VEXA_BUSY);
    return true;
}

void pcm_voice_key_off(VexaVoice* v) {
    if (!(v->flags & VEXA_KEY_OFF)) return;
    v->fraction = 0xFFFF;
    v->flags &= (uint16_t)~(VEXA_BUSY | VEXA_KEY_OFF);
}

uint32_t pcm_key_pass(VexaChip* chip) {
    uint32_t started = 0;
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        if (pcm_voice_key_on(&chip->voices[k])) started |= 1u << k;
        pcm_voice_key_off(&chip->voices[k]);
    }
    return started;
}

void pcm_voice_step(VexaChip* chip, VexaVoice* v, int32_t acc[4]) {
    if (!(v->flags & VEXA_BUSY)) return;
    int32_t s = tick(chip, &chip->noise, *v);
    accumulate(*v, s, acc);
}

namespace {

struct LinearTable {
    int16_t v[256];
    constexpr LinearTable() : v() {
        for (int b = 0; b < 256; b++) v[b] = (int16_t)(uint16_t)(b << 8);
    }
};
constexpr LinearTable kLinear;

// The noise generator is linear over bit vectors, and in up to eight steps the high byte
// only shifts down: the j-th next value of n is (n >> 8) << (8 - j) XOR the j-th next
// value of n's low byte, eight values from one table row.
struct NoiseSteps {
    uint16_t next[256][8];
    constexpr NoiseSteps() : next() {
        for (int b = 0; b < 256; b++) {
            uint16_t n = (uint16_t)b;
            for (int j = 0; j < 8; j++) {
                n = (uint16_t)((n >> 1) ^ ((n & 1) ? 0xFFF6 : 0));
                next[b][j] = n;
            }
        }
    }
};
constexpr NoiseSteps kNoiseSteps;

// The generator's next count values into seq (rounded up to a multiple of eight: seq has
// the room); returns the value after exactly count steps.
inline uint16_t noise_run(uint16_t noise, int16_t* seq, uint32_t count) {
    for (uint32_t k = 0; k < count; k += 8) {
        const uint16_t* row = kNoiseSteps.next[noise & 0xFF];
        const uint16_t high = (uint16_t)(noise >> 8);
#if defined(__SSE2__)
        __m128i v = _mm_mullo_epi16(_mm_set1_epi16((int16_t)high),
                                    _mm_setr_epi16(128, 64, 32, 16, 8, 4, 2, 1));
        v = _mm_xor_si128(v, _mm_loadu_si128((const __m128i*)row));
        _mm_storeu_si128((__m128i*)(seq + k), v);
#else
        for (int j = 0; j < 8; j++) seq[k + j] = (int16_t)(uint16_t)((high << (7 - j)) ^ row[j]);
#endif
        noise = (uint16_t)(high ^ row[7]);
    }
    return count ? (uint16_t)seq[count - 1] : noise;
}

bool volumes_settled(const VexaVoice& v) {
    return v.cur_vol[0] == (uint8_t)(v.vol_front >> 8) && v.cur_vol[1] == (uint8_t)v.vol_front &&
           v.cur_vol[2] == (uint8_t)(v.vol_rear >> 8) && v.cur_vol[3] == (uint8_t)v.vol_rear;
}

// A settled voice's four signed volumes (inversions folded in): ((-s) x vol) equals
// (s x -vol), so the per-term shift is unchanged.
struct Gains {
    int32_t g[4];
#if defined(__SSE2__)
    __m128i v;  // each gain in the high half of its lane, 0 below
#endif
};

Gains voice_gains(const VexaVoice& v) {
    const uint16_t fl = v.flags;
    Gains r;
    r.g[0] = (fl & VEXA_INV_FRONT_LEFT) ? -(int32_t)v.cur_vol[0] : v.cur_vol[0];
    r.g[1] = (fl & VEXA_INV_RIGHT) ? -(int32_t)v.cur_vol[1] : v.cur_vol[1];
    r.g[2] = (fl & VEXA_INV_REAR_LEFT) ? -(int32_t)v.cur_vol[2] : v.cur_vol[2];
    r.g[3] = (fl & VEXA_INV_RIGHT) ? -(int32_t)v.cur_vol[3] : v.cur_vol[3];
#if defined(__SSE2__)
    r.v = _mm_set_epi32((int32_t)((uint32_t)r.g[3] << 16), (int32_t)((uint32_t)r.g[2] << 16),
                        (int32_t)((uint32_t)r.g[1] << 16), (int32_t)((uint32_t)r.g[0] << 16));
#endif
    return r;
}

// Frames [i, n) one at a time; the per-frame form the vector loop below reproduces.
template <bool Interp>
inline uint32_t mix_frames(const int16_t* buf, uint32_t ph, uint32_t freq, const Gains& gains,
                           int32_t* a, uint32_t i, uint32_t n) {
    for (; i < n; i++, a += 4) {
        ph += freq;
        const int16_t* at = buf + (size_t)(ph >> 16);
        int64_t s0 = at[0], s1 = at[1];
        int32_t s = Interp ? (int16_t)(uint16_t)(s0 + (((s1 - s0) * (int64_t)(ph & 0xFFFF)) >> 16))
                           : (int32_t)s1;
        a[0] += (s * gains.g[0]) >> 8;
        a[1] += (s * gains.g[1]) >> 8;
        a[2] += (s * gains.g[2]) >> 8;
        a[3] += (s * gains.g[3]) >> 8;
    }
    return ph;
}

#if defined(__SSE2__)
inline __m128i load_pair(const int16_t* buf, uint32_t ph) {
    int32_t w;
    std::memcpy(&w, buf + (size_t)(ph >> 16), sizeof w);
    return _mm_cvtsi32_si128(w);
}

// One frame's four terms: the sample sits in the high half of its lane, the gains in the
// high halves of theirs, so the pairwise multiply-add gives exactly s x g per channel.
template <int Lane>
inline void add_terms(__m128i s, __m128i gains, int32_t* a) {
    __m128i b = _mm_shuffle_epi32(s, Lane * 0x55);
    __m128i p = _mm_srai_epi32(_mm_madd_epi16(b, gains), 8);
    __m128i* x = (__m128i*)a;
    _mm_storeu_si128(x, _mm_add_epi32(_mm_loadu_si128(x), p));
}
#endif

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define PCM_WIDE_MIX 1
// Two neighbouring frames' terms: lanes 0-3 hold frames 0, 2, 4, 6 of the eight and lanes
// 4-7 frames 1, 3, 5, 7, so one shuffle gives frame 2k in the low half, 2k + 1 above.
template <int Lane>
__attribute__((target("avx2"))) inline void add_terms_wide(__m256i s, __m256i gains,
                                                            int32_t* a) {
    __m256i b = _mm256_shuffle_epi32(s, Lane * 0x55);
    __m256i p = _mm256_srai_epi32(_mm256_madd_epi16(b, gains), 8);
    __m256i* x = (__m256i*)a;
    _mm256_storeu_si256(x, _mm256_add_epi32(_mm256_loadu_si256(x), p));
}

// Eight frames at a time where the CPU has 256-bit integer vectors: the arithmetic of the
// four-frame loop in mix_block. Returns the frames done (a multiple of eight) and leaves
// the phase after them in *phase.
template <bool Interp>
__attribute__((target("avx2"))) uint32_t mix_wide(const int16_t* buf, uint32_t* phase,
                                                  uint32_t freq, __m128i gains4, int32_t* a,
                                                  uint32_t n) {
    const __m256i gains = _mm256_broadcastsi128_si256(gains4);
    const __m256i step = _mm256_set1_epi16((int16_t)(uint16_t)(8 * freq));
    const __m256i diff = _mm256_set1_epi32(0x0001FFFF);
    const __m256i neg_low = _mm256_set1_epi32(0x0000FFFF);
    const __m256i one = _mm256_set1_epi16(1);
    uint32_t ph = *phase;
    int16_t f[8];
    for (uint32_t j = 0; j < 8; j++) f[j] = (int16_t)(uint16_t)(ph + (j + 1) * freq);
    __m256i phv = _mm256_setr_epi16(f[0], f[0], f[2], f[2], f[4], f[4], f[6], f[6],
                                    f[1], f[1], f[3], f[3], f[5], f[5], f[7], f[7]);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8, a += 32) {
        const uint32_t p0 = ph + freq, p1 = p0 + freq, p2 = p1 + freq, p3 = p2 + freq,
                       p4 = p3 + freq, p5 = p4 + freq, p6 = p5 + freq, p7 = p6 + freq;
        ph = p7;
        __m128i even = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(load_pair(buf, p0), load_pair(buf, p2)),
            _mm_unpacklo_epi32(load_pair(buf, p4), load_pair(buf, p6)));
        __m128i odd_frames = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(load_pair(buf, p1), load_pair(buf, p3)),
            _mm_unpacklo_epi32(load_pair(buf, p5), load_pair(buf, p7)));
        __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(even), odd_frames, 1);
        __m256i s = pair;
        if (Interp) {
            __m256i h = _mm256_srli_epi16(phv, 1);
            __m256i w = _mm256_sub_epi16(_mm256_xor_si256(h, neg_low), neg_low);
            __m256i dh = _mm256_madd_epi16(pair, w);
            __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(phv, one), one);
            __m256i d = _mm256_and_si256(_mm256_madd_epi16(pair, diff), odd);
            s = _mm256_add_epi32(_mm256_slli_epi32(pair, 16),
                                 _mm256_add_epi32(_mm256_add_epi32(dh, dh), d));
        }
        phv = _mm256_add_epi16(phv, step);
        add_terms_wide<0>(s, gains, a);
        add_terms_wide<1>(s, gains, a + 8);
        add_terms_wide<2>(s, gains, a + 16);
        add_terms_wide<3>(s, gains, a + 24);
    }
    *phase = ph;
    return i;
}
#endif

// n frames of a settled voice whose fetched samples are buf[2..]: buf[0] and buf[1] are
// the previous and current sample going in; after i frames the voice has fetched
// (frac + i x freq) >> 16 of them. Returns the phase after the block (not masked).
template <bool Interp>
inline uint32_t mix_block(const int16_t* buf, uint32_t frac, uint32_t freq, const Gains& gains,
                          int32_t* a, uint32_t n) {
    uint32_t ph = frac;
    uint32_t i = 0;
#if defined(PCM_WIDE_MIX)
    if (n >= 8 && __builtin_cpu_supports("avx2")) {
        i = mix_wide<Interp>(buf, &ph, freq, gains.v, a, n);
        a += 4 * i;
    }
#endif
#if defined(__SSE2__)
    // Four frames at a time. A frame's pair (s0, s1) is one 32-bit load from the 16-bit
    // samples. Only the low 16 bits of s0 + ((s1 - s0) x f >> 16) are kept, so the
    // product is needed mod 2^32 only, and s0 x 2^16 + (s1 - s0) x f holds the sample in
    // its high half. With h = f >> 1 (fits a signed half) the product is
    // 2 x (s1 x h - s0 x h) + (f odd ? s1 - s0 : 0), two multiply-adds of the pair. Each
    // lane keeps its frame's f in both halves (16-bit adds wrap it as the mask would).
    const uint16_t f4 = (uint16_t)(4 * freq);
    const __m128i step = _mm_set1_epi16((int16_t)f4);
    const __m128i diff = _mm_set1_epi32(0x0001FFFF);  // (-1, +1): s1 - s0
    const __m128i neg_low = _mm_set1_epi32(0x0000FFFF);
    const __m128i one = _mm_set1_epi16(1);
    const uint16_t f0 = (uint16_t)(ph + freq), f1 = (uint16_t)(f0 + freq),
                   f2 = (uint16_t)(f1 + freq), f3 = (uint16_t)(f2 + freq);
    __m128i phv = _mm_setr_epi16((int16_t)f0, (int16_t)f0, (int16_t)f1, (int16_t)f1,
                                 (int16_t)f2, (int16_t)f2, (int16_t)f3, (int16_t)f3);
    for (; i + 4 <= n; i += 4, a += 16) {
        const uint32_t p0 = ph + freq, p1 = p0 + freq, p2 = p1 + freq, p3 = p2 + freq;
        ph = p3;
        __m128i pair = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(load_pair(buf, p0), load_pair(buf, p1)),
            _mm_unpacklo_epi32(load_pair(buf, p2), load_pair(buf, p3)));
        __m128i s = pair;  // without interpolation: s1, already in the high half
        if (Interp) {
            __m128i h = _mm_srli_epi16(phv, 1);                                    // (h, h)
            __m128i w = _mm_sub_epi16(_mm_xor_si128(h, neg_low), neg_low);         // (-h, h)
            __m128i dh = _mm_madd_epi16(pair, w);
            __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(phv, one), one);
            __m128i d = _mm_and_si128(_mm_madd_epi16(pair, diff), odd);
            s = _mm_add_epi32(_mm_slli_epi32(pair, 16),
                              _mm_add_epi32(_mm_add_epi32(dh, dh), d));
        }
        phv = _mm_add_epi16(phv, step);
        add_terms<0>(s, gains.v, a);
        add_terms<1>(s, gains.v, a + 4);
        add_terms<2>(s, gains.v, a + 8);
        add_terms<3>(s, gains.v, a + 12);
    }
#endif
    return mix_frames<Interp>(buf, ph, freq, gains, a, i, n);
}

inline uint32_t mix_block(const int16_t* buf, uint32_t frac, uint32_t freq, bool interp,
                          const Gains& gains, int32_t* a, uint32_t n) {
    return interp ? mix_block<true>(buf, frac, freq, gains, a, n)
                  : mix_block<false>(buf, frac, freq, gains, a, n);
}

// Linear samples of the bytes src[0], src[1], ... (down: src[0], src[-1], ...) into dst,
// sixteen at a time while whole groups of sixteen remain, reading no byte outside them.
// Returns how many it wrote.
inline uint32_t widen_linear(const uint8_t* src, int16_t* dst, uint32_t count, bool down) {
    uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (down) {
        for (; j + 16 <= count; j += 16) {
            __m128i x = _mm_loadu_si128((const __m128i*)(src - j - 15));
            __m128i hi = _mm_unpackhi_epi8(zero, x), lo = _mm_unpacklo_epi8(zero, x);
            hi = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0x1B), 0x1B), 0x4E);
            lo = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0x1B), 0x1B), 0x4E);
            _mm_storeu_si128((__m128i*)(dst + j), hi);
            _mm_storeu_si128((__m128i*)(dst + j + 8), lo);
        }
    } else {
        for (; j + 16 <= count; j += 16) {
            __m128i x = _mm_loadu_si128((const __m128i*)(src + j));
            _mm_storeu_si128((__m128i*)(dst + j), _mm_unpacklo_epi8(zero, x));
            _mm_storeu_si128((__m128i*)(dst + j + 8), _mm_unpackhi_epi8(zero, x));
        }
    }
#else
    (void)src, (void)dst, (void)count, (void)down;
#endif
    return j;
}

// Frames of a wave voice whose volumes have reached their targets, up to the first fetch
// that meets a loop or end address (that frame is left to tick). Without ramps and
// boundaries the fetches of a block are the next bytes in the voice's direction, and
// after i frames the voice has made (fraction + i x frequency) >> 16 of them, so the
// block's samples are read first and each frame indexes them: no branch on the phase.
uint32_t run_settled(const VexaChip* chip, VexaVoice& v, int32_t* acc, uint32_t f,
                     uint32_t frames) {
    constexpr uint32_t BLOCK = 256;
    const uint16_t fl = v.flags;
    const bool linear = !(fl & VEXA_MULAW);
    const int16_t* table = linear ? kLinear.v : chip->mulaw;
    const bool ping = (fl & (VEXA_LOOP | VEXA_REVERSE)) == (VEXA_LOOP | VEXA_REVERSE);
    bool down;
    uint16_t boundary = v.end;
    if (ping) {
        down = (fl & VEXA_BACKWARD) != 0;
        if (down) boundary = v.loop;
    } else {
        down = !(fl & VEXA_LOOP) && (fl & VEXA_REVERSE);
    }
    const uint32_t dir = down ? 0xFFFFFFFFu : 1u;
    const Gains gains = voice_gains(v);
    const bool interp = !(fl & VEXA_NO_INTERP);
    const uint8_t* wave = chip->wave;
    const uint32_t size = chip->wave_size;
    const uint32_t freq = v.frequency;
    uint32_t pos = v.position, frac = v.fraction;
    // Fetches left before the one at the boundary address.
    uint32_t safe = (uint16_t)(down ? (uint16_t)pos - boundary : boundary - (uint16_t)pos);
    int16_t buf[BLOCK + 2];
    buf[0] = v.prev_sample;
    buf[1] = v.sample;
    while (f < frames) {
        uint32_t n = frames - f < BLOCK ? frames - f : BLOCK;
        if (((frac + n * freq) >> 16) > safe) {  // the block would reach the boundary
            uint64_t room = (((uint64_t)safe + 1) << 16) - frac;
            uint64_t lim = (room - 1) / freq;
            if (lim < n) n = (uint32_t)lim;
        }
        if (n == 0) break;
        uint32_t fetches = (frac + n * freq) >> 16;
        const uint32_t first = pos & 0xFFFFFF;
        const uint32_t last = first + (down ? 0u - fetches : fetches);  // one past, either way
        if (fetches && last <= size && first < size && (down ? first >= fetches : true)) {
            // The whole block inside wave memory without a 24-bit wrap: no per-byte test.
            const uint8_t* src = wave + first;
            uint32_t j = linear ? widen_linear(src, buf + 2, fetches, down) : 0;
            if (down)
                for (; j < fetches; j++) buf[2 + j] = table[src[-(int32_t)j]];
            else
                for (; j < fetches; j++) buf[2 + j] = table[src[j]];
        } else {
            for (uint32_t j = 0; j < fetches; j++) {
                uint32_t addr = (pos + j * dir) & 0xFFFFFF;
                buf[2 + j] = table[addr < size ? wave[addr] : 0];
            }
        }
        uint32_t ph = mix_block(buf, frac, freq, interp, gains, acc + f * 4, n);
        pos += fetches * dir;
        // The next block's bytes: 32 voices read 32 streams, more than a prefetcher follows.
        uint32_t next = pos & 0xFFFFFF, after = (pos + 64 * dir) & 0xFFFFFF;
        if (next < size) __builtin_prefetch(wave + next);
        if (after < size) __builtin_prefetch(wave + after);
        frac = ph & 0xFFFF;
        safe -= fetches;
        int16_t p = buf[fetches], c = buf[1 + fetches];
        buf[0] = p;
        buf[1] = c;
        f += n;
    }
    v.position = pos;
    v.fraction = frac;
    v.prev_sample = buf[0];
    v.sample = buf[1];
    return f;
}

void render_wave_voice(const VexaChip* chip, VexaVoice& v, int32_t* acc, uint32_t frames) {
    uint16_t unused_noise = 0;
    uint32_t f = 0;
    while (f < frames) {
        if (volumes_settled(v)) {
            f = run_settled(chip, v, acc, f, frames);
            if (f >= frames) break;
        }
        int32_t s = tick(chip, &unused_noise, v);
        accumulate(v, s, acc + f * 4);
        f++;
        if (!(v.flags & VEXA_BUSY)) break;
    }
}

// The noise voices draw from one generator in frame order, voice by voice. When their
// volumes are settled, a block's draws are made first: the generator's next values in a
// row, then dealt to the voices in that order by their phase carries (no branch on them);
// then each voice mixes its own draws like a wave voice. Otherwise frame by frame.
void render_noise_voices(VexaChip* chip, const uint32_t* index, uint32_t count,
                         const uint8_t* group_of, int32_t* const* groups, uint32_t frames) {
    constexpr uint32_t BLOCK = 128;
    VexaVoice local[VEXA_VOICES];
    int32_t* acc[VEXA_VOICES];
    for (uint32_t i = 0; i < count; i++) {
        local[i] = chip->voices[index[i]];
        acc[i] = groups[group_of ? group_of[index[i]] : 0];
    }
    uint16_t noise = chip->noise;
    uint32_t f = 0;
    while (f < frames) {
        uint32_t n = frames - f < BLOCK ? frames - f : BLOCK;
        bool settled = true;
        for (uint32_t i = 0; i < count; i++) settled = settled && volumes_settled(local[i]);
        if (!settled) {
            for (uint32_t i = 0; i < count; i++) {
                int32_t s = tick(chip, &noise, local[i]);
                accumulate(local[i], s, acc[i] + f * 4);
            }
            f++;
            continue;
        }
        // One slot past the last draw: a frame without a carry writes there harmlessly.
        int16_t draws[VEXA_VOICES][BLOCK + 3];
        int16_t seq[VEXA_VOICES * BLOCK + 8];
        uint32_t made[VEXA_VOICES];
        uint32_t total = 0;
        for (uint32_t i = 0; i < count; i++) {
            draws[i][0] = local[i].prev_sample;
            draws[i][1] = local[i].sample;
            made[i] = (local[i].fraction + n * local[i].frequency) >> 16;
            total += made[i];
        }
        noise = noise_run(noise, seq, total);
        if (count == 1) {
            std::memcpy(&draws[0][2], seq, total * sizeof seq[0]);
        } else {
            // Frame j's draws start at at[j] in seq: the draws of all voices in the frames
            // before it, then those of the voices before this one in frame j.
            uint32_t at[BLOCK];
            for (uint32_t j = 0; j < n; j++) at[j] = 0;
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t freq = local[i].frequency;
                uint32_t ph = local[i].fraction;
                for (uint32_t j = 0; j < n; j++, ph += freq)
                    at[j] += ((ph + freq) >> 16) - (ph >> 16);
            }
            for (uint32_t j = 0, sum = 0; j < n; j++) {
                uint32_t c = at[j];
                at[j] = sum;
                sum += c;
            }
            seq[total] = 0;  // read by a last frame without a carry
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t freq = local[i].frequency;
                uint32_t ph = local[i].fraction;
                int16_t* d = &draws[i][2];
                for (uint32_t j = 0, m = 0; j < n; j++, ph += freq) {
                    uint32_t c = ((ph + freq) >> 16) - (ph >> 16);
                    d[m] = seq[at[j]];
                    m += c;
                    at[j] += c;
                }
            }
        }
        for (uint32_t i = 0; i < count; i++) {
            VexaVoice& v = local[i];
            uint32_t end = mix_block(draws[i], v.fraction, v.frequency,
                                     !(v.flags & VEXA_NO_INTERP), voice_gains(v),
                                     acc[i] + f * 4, n);
            v.fraction = end & 0xFFFF;
            v.prev_sample = draws[i][made[i]];
            v.sample = draws[i][1 + made[i]];
        }
        f += n;
    }
    chip->noise = noise;
    for (uint32_t i = 0; i < count; i++) chip->voices[index[i]] = local[i];
}

}  // namespace

void pcm_render_groups(VexaChip* chip, const uint8_t* group_of, int32_t* const* groups,
                       uint32_t frames) {
    // Voices are independent except for the shared noise generator, so wave voices run
    // one at a time over the whole block (state in registers) and the noise voices run
    // frame by frame in voice order, which draws the noise exactly as frame order does.
    uint32_t noise_voices[VEXA_VOICES];
    uint32_t noise_count = 0;
    for (uint32_t k = 0; k < VEXA_VOICES; k++) {
        VexaVoice* pv = &chip->voices[k];
        if (!(pv->flags & VEXA_BUSY)) continue;
        if (pv->flags & VEXA_NOISE) {
            noise_voices[noise_count++] = k;
            continue;
        }
        VexaVoice v = *pv;
        render_wave_voice(chip, v, groups[group_of ? group_of[k] : 0], frames);
        *pv = v;
    }
    if (noise_count) render_noise_voices(chip, noise_voices, noise_count, group_of, groups, frames);
}

void pcm_mix(VexaChip* chip, int16_t* out, uint32_t frames) {
    constexpr uint32_t BLOCK = 256;
    int32_t acc[BLOCK * 4];
    int32_t* groups[1] = {acc};
    while (frames > 0) {
        uint32_t n = frames < BLOCK ? frames : BLOCK;
        std::memset(acc, 0, n * 4 * sizeof(int32_t));
        pcm_render_groups(chip, nullptr, groups, n);
        for (uint32_t i = 0; i < n * 4; i++) out[i] = (int16_t)(uint16_t)(acc[i] >> 3);
        out += n * 4;
        frames -= n;
    }
}
