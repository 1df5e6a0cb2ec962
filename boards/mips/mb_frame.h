// The frame snapshot's conversions: the Gorin gamma ramps, the picture percentages applied
// to them, and the palette window turned into 0x00RRGGBB. Plain functions of their inputs.
#pragma once
#include <cstdint>

constexpr int MB_PALETTE_ENTRIES = 32768;

// The three ramps (red, green, blue) from a Gorin window (at least 0x800 bytes): the low
// byte of each word of the tables 0x200 bytes in, or identity when use_tables is 0 or
// when red entries 1..255 are all zero (tables not yet written).
void mb_frame_gamma_ramps(const uint8_t* gorin_window, int use_tables, uint8_t ramps[3][256]);

// Picture percentages as the settings allow them: gorin 0..100, gamma 50..200, bright 50..150.
struct MbPicPercent {
    int gorin, gamma, bright;
};
MbPicPercent mb_pic_percent_clamped(MbPicPercent p);
// Applies the percentages to every ramp entry; nothing when all three are 100.
void mb_frame_pic_adjust(uint8_t ramps[3][256], MbPicPercent p);

// Palette entries from the three byte planes of the palette window (0x30000 bytes).
void mb_frame_palette_convert(const uint8_t* window, uint32_t* out);
void mb_frame_palette_convert_scalar(const uint8_t* window, uint32_t* out);
