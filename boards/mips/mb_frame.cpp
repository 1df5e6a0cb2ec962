/*
 * Builds a frame's colour tables from raw memory windows. The ramps come first, as table bytes or
 * identity, and the picture percentages then rework those same ramps in place. Palette conversion
 * is separate and gives the same entries through SSE2 or the scalar loop. No state is kept: the
 * caller owns every buffer and must fill the ramps before adjusting them.
 */
#include "boards/mips/mb_frame.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void mb_frame_gamma_ramps(const uint8_t* g, int use_tables, uint8_t ramps[3][256]) {
    bool written = false;
    if (use_tables) {
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 256; i++) ramps[c][i] = g[0x201 + 512 * c + 2 * i];
        for (int i = 1; i < 256 && !written; i++) written = ramps[0][i] != 0;
    }
    if (!written)
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 256; i++) ramps[c][i] = (uint8_t)i;
}

MbPicPercent mb_pic_percent_clamped(MbPicPercent p) {
    return {std::clamp(p.gorin, 0, 100), std::clamp(p.gamma, 50, 200), std::clamp(p.bright, 50, 150)};
}

void mb_frame_pic_adjust(uint8_t ramps[3][256], MbPicPercent p) {
    if (p.gorin == 100 && p.gamma == 100 && p.bright == 100) return;
    p = mb_pic_percent_clamped(p);  // gamma 0 would divide by zero
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 256; j++) {
            int v = ramps[c][j];
            // The first percentage scales the ramp's distance from identity: at 50, entry 100
            // holding 200 becomes 150. The result lies between j and v, so pow never gets a
            // negative base.
            double base = ((double)(p.gorin * (v - j)) / 100.0 + j) / 255.0;
            double x = std::pow(base, 100.0 / p.gamma) * 255.0 * p.bright / 100.0;
            ramps[c][j] = x < 0 ? 0 : x > 255 ? 255 : (uint8_t)(x + 0.5);
        }
}

void mb_frame_palette_convert_scalar(const uint8_t* w, uint32_t* out) {
    for (int j = 0; j < MB_PALETTE_ENTRIES; j++)
        out[j] = (uint32_t)w[1 + 2 * j] << 16 | (uint32_t)w[0x10001 + 2 * j] << 8 | w[0x20001 + 2 * j];
}

void mb_frame_palette_convert(const uint8_t* w, uint32_t* out) {
#if defined(__SSE2__)
    // Eight big-endian words per plane: their low bytes are the odd bytes.
    for (int j = 0; j < MB_PALETTE_ENTRIES; j += 8) {
        __m128i r = _mm_srli_epi16(_mm_loadu_si128((const __m128i*)(w + 2 * j)), 8);
        __m128i g = _mm_srli_epi16(_mm_loadu_si128((const __m128i*)(w + 0x10000 + 2 * j)), 8);
        __m128i b = _mm_srli_epi16(_mm_loadu_si128((const __m128i*)(w + 0x20000 + 2 * j)), 8);
        // Green and blue share a word, and interleaving with red puts red above them: 12, 34, 56
        // (hex) become 0x3456, then 0x00123456.
        __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        _mm_storeu_si128((__m128i*)(out + j), _mm_unpacklo_epi16(gb, r));
        _mm_storeu_si128((__m128i*)(out + j + 4), _mm_unpackhi_epi16(gb, r));
    }
#else
    mb_frame_palette_convert_scalar(w, out);
#endif
}
