/*
 * Decodes the raw mixer registers into one state record and answers fog lookups from it. An update
 * builds the whole record in a scratch copy and then copies it over the live one; lookups give no
 * fog until that has happened once. The build must store czattr before it expands the four
 * breakpoint banks, because the table builder reads its direction bit from the state.
 */
#include "boards/enhanced/eb_mixer.h"

#include <cstring>

namespace {
EbMixerState s_live;
EbMixerState s_scratch;  // built here, then copied live
int s_valid = 0;

void copy3(uint8_t* dst, const uint8_t* src) { memcpy(dst, src, 3); }
}  // namespace

// 0x80F0 gives 240 - 256 = -16 and 0x00F0 gives 240; bits 8 to 14 have no effect.
int eb_cz_offset(uint16_t word) { return (word & 0x8000) ? (int)(word & 0xFF) - 256 : (int)(word & 0xFF); }

// Inverts breakpoints into a value per depth. Forward breakpoints 100, 300, 300, ... give 0 for
// depths 0 to 99 and 1 from 100 on; a breakpoint no higher than the highest so far adds nothing.
void eb_cz_build_table(EbMixerState* st, const uint16_t e[256], int zone) {
    const int k = zone & 3;
    const bool reverse = ((st->czattr[4] >> (4 * k)) & 2) != 0;
    auto pos_of = [&](int i) -> int {
        const int v = reverse ? e[255 - i] : e[i];
        // The clamp keeps the fills below inside the table.
        return v < kEbZoneDepths ? v : kEbZoneDepths;
    };
    auto value_of = [&](int i) -> uint8_t { return (uint8_t)(reverse ? 255 - i : i); };
    uint8_t* t = st->zone[k];
    memset(t, 0, kEbZoneDepths);
    const int p0 = pos_of(0);
    int pos = p0;
    // With the first breakpoint at 0 and no later one above it, the whole table takes this value:
    // 255 forward, 0 reversed.
    uint8_t last = p0 > 0 ? value_of(0) : value_of(255);
    for (int i = 1; i < 256; i++) {
        const int p = pos_of(i);
        if (p <= pos) continue;
        memset(t + pos, value_of(i), (size_t)(p - pos));
        pos = p;
        last = value_of(i);
    }
    if (p0 > 0) memset(t, value_of(0), (size_t)p0);
    if (pos < kEbZoneDepths) memset(t + pos, last, (size_t)(kEbZoneDepths - pos));
}

int eb_mix_build(EbMixerState* d, const uint8_t* mix, const uint16_t czattr[8], const uint16_t* const czram[4]) {
    memset(d, 0, sizeof *d);
    memcpy(d->czattr, czattr, sizeof d->czattr);
    copy3(d->colour_factor, mix + 0x00);
    d->colour_factor_on = !(mix[0] == 0xFF && mix[1] == 0xFF && mix[2] == 0xFF);
    copy3(d->fog_colour, mix + 0x05);
    copy3(d->background, mix + 0x08);
    copy3(d->fade_colour, mix + 0x16);
    d->fade_amount = mix[0x19];
    d->flags = mix[0x1A];
    d->sprite_alpha_palette = mix[0x0F];
    d->sprite_alpha_pen = mix[0x10];
    d->text_range_low = mix[0x12];
    d->text_range_high = mix[0x13];
    d->text_pen = mix[0x14];
    d->text_level = mix[0x15];
    d->text_bank = mix[0x1B];
    d->spot_intensity = mix[0x0E] ? mix[0x0D] : 0;
    memcpy(d->colour_table, mix + 0x100, sizeof d->colour_table);
    d->colour_table_on = 0;
    for (int i = 0; i < 0x300 && !d->colour_table_on; i++) d->colour_table_on = mix[0x100 + i] != 0;
    for (int k = 0; k < 4; k++) eb_cz_build_table(d, czram[k], k);
    return 1;
}

void eb_mix_update(const uint8_t* mix, const uint16_t czattr[8], const uint16_t* const czram[4]) {
    eb_mix_build(&s_scratch, mix, czattr, czram);
    memcpy(&s_live, &s_scratch, sizeof s_live);
    s_valid = 1;
}

// On 1, table points into the live state, so the next update changes its contents; on 0 neither
// output is written.
int eb_cz_lookup(uint32_t colour, int fog_class, const uint8_t** table, int* offset) {
    if (!s_valid || (colour & 0x8000)) return 0;
    // Two bits per fog class: 0xE4 sends classes 0 to 3 to zones 0 to 3.
    const int zone = (s_live.czattr[6] >> (2 * (fog_class & 3))) & 3;
    if (!((s_live.czattr[4] >> (4 * zone)) & 4)) return 0;
    *table = s_live.zone[zone];
    *offset = eb_cz_offset(s_live.czattr[zone]);
    return 1;
}

EbMixerState* eb_mix_live() { return &s_live; }
int eb_mix_valid() { return s_valid; }

void eb_mix_reset_for_tests() {
    memset(&s_live, 0, sizeof s_live);
    s_valid = 0;
}
