// The enhanced board's mixer chip: colour-zone fog tables, polygon colour factors, the
// fade, sprite shade and translucency, text translucency and the final colour tables,
// rebuilt once a frame from the mixer registers and the colour-zone memories.
#pragma once
#include <cstdint>

constexpr int kEbZoneDepths = 8192;

struct EbMixerState {
    uint16_t czattr[8];
    uint8_t zone[4][kEbZoneDepths];  // depth / 256 -> fog index, zones 0-3
    uint8_t colour_factor[3];        // mix 0x00-0x02 (value / 256)
    int32_t colour_factor_on;        // 1 unless all three are 0xFF
    uint8_t fog_colour[3];           // mix 0x05-0x07; also the sprite shade colour
    uint8_t background[3];           // mix 0x08-0x0A
    uint8_t fade_colour[3];          // mix 0x16-0x18
    uint8_t fade_amount;             // mix 0x19
    uint8_t flags;                   // mix 0x1A: bit 0 fade quad, bit 1 fade sprites and text
    uint8_t sprite_alpha_palette;    // mix 0x0F
    uint8_t sprite_alpha_pen;        // mix 0x10
    uint8_t text_range_low, text_range_high, text_pen, text_level;  // mix 0x12-0x15
    uint8_t text_bank;               // mix 0x1B
    int32_t spot_intensity;          // mix 0x0D when 0x0E is non-zero, else 0
    uint8_t colour_table[3][256];    // mix 0x100-0x3FF, red, green, blue
    int32_t colour_table_on;         // 1 when any table byte is non-zero
};

// Builds a new state from mix (1 KB), the attribute registers and the four czram banks
// and puts it live; readers never see a half-built state.
void eb_mix_update(const uint8_t* mix, const uint16_t czattr[8], const uint16_t* const czram[4]);
// Fills dst (cleared first) from the same inputs. Returns 1.
int eb_mix_build(EbMixerState* dst, const uint8_t* mix, const uint16_t czattr[8], const uint16_t* const czram[4]);
// Zone k's table from its 256 breakpoints and its czattr word 4 nibble (st->czattr).
void eb_cz_build_table(EbMixerState* st, const uint16_t breakpoints[256], int zone);
// The zone that fogs a polygon of colour word colour and fog class fog_class: 1 with the
// zone's 8192-entry table and its signed offset (the renderer's FogSample table and
// table_offset), 0 for none.
int eb_cz_lookup(uint32_t colour, int fog_class, const uint8_t** table, int* offset);
// The czattr offset word of a zone: bit 15 gives (low byte - 256), else the low byte.
int eb_cz_offset(uint16_t word);

// The live state (changes made to it last for the frame) and whether it was ever built.
EbMixerState* eb_mix_live();
int eb_mix_valid();
// Test aid: the live state cleared and invalid again.
void eb_mix_reset_for_tests();
