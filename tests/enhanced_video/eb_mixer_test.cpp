// The mixer state and the colour-zone depth tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_mixer.h"

namespace {

// Mixer inputs that start at zero. The czram pointers aim at this object's own banks, so a copy
// would still read the source's banks. Tests change a byte or word and call update() again to see
// its effect.
struct Inputs {
    uint8_t mix[0x400] = {};
    uint16_t czattr[8] = {};
    uint16_t banks[4][256] = {};
    const uint16_t* czram[4] = {banks[0], banks[1], banks[2], banks[3]};
    void update() { eb_mix_update(mix, czattr, czram); }
};

// The quad drawer's rule for one vertex depth z of a zone (255 = no fog).
int fog_factor(const uint8_t* table, int offset, int z) {
    // The shift rounds down, so -300 gives -2 and is clamped to entry 0; depths past the end use
    // entry 8191.
    int i = z >> 8;
    i = i < 0 ? 0 : (i > 8191 ? 8191 : i);
    const int v = offset + table[i];
    // A sum below 1 means no fog, and a sum above 255 is held at 255, which gives factor 0.
    return v < 1 ? 255 : 255 - (v > 255 ? 255 : v);
}

struct ZoneCase {
    const char* name;
    uint16_t nibble;
    std::function<uint16_t(int)> breakpoint;  // e[i]
    std::function<int(int)> expect;           // table[d]
};

// Each shape of breakpoints is tried in all four zones. With steps of 256, depth 0 gives 1 and
// depth 5000 gives 5000 / 256 + 1 = 20. In the reverse case entry 0 is 65536, which wraps to 0 in
// 16 bits, and the values fall from 255. With ten breakpoints at 50, the table jumps straight from
// 0 to 10 at depth 50.
TEST(EbMixer, ZoneTables) {
    const ZoneCase cases[] = {
        {"all zero", 0x4, [](int) { return 0; }, [](int) { return 255; }},
        {"steps of 256", 0x4, [](int i) { return (uint16_t)(256 * i); }, [](int d) { return d / 256 + 1; }},
        {"reverse from the top", 0x6, [](int i) { return (uint16_t)(256 * (256 - i)); },
         [](int d) { return 255 - d / 256; }},
        {"first at 8192 or more", 0x4, [](int) { return 9000; }, [](int) { return 0; }},
        {"first breakpoint at 100", 0x4, [](int i) { return (uint16_t)(100 + 300 * i); },
         [](int d) { return d < 100 ? 0 : (d - 100) / 300 + 1; }},
        {"repeated breakpoints skipped", 0x4, [](int i) { return (uint16_t)(i < 10 ? 50 : 4000); },
         [](int d) { return d < 50 ? 0 : 10; }},
    };
    for (const ZoneCase& c : cases) {
        for (int zone = 0; zone < 4; zone++) {
            EbMixerState st{};
            // Word 4 holds four bits per zone, zone 0 lowest: 0x4 for zone 3 becomes 0x4000. Bit 2
            // turns the zone on and bit 1 reads its breakpoints in reverse.
            st.czattr[4] = (uint16_t)(c.nibble << (4 * zone));
            uint16_t e[256];
            for (int i = 0; i < 256; i++) e[i] = c.breakpoint(i);
            eb_cz_build_table(&st, e, zone);
            for (int d = 0; d < kEbZoneDepths; d++)
                ASSERT_EQ(st.zone[zone][d], c.expect(d)) << c.name << " zone " << zone << " depth " << d;
        }
    }
}

TEST(EbMixer, RegistersIntoState) {
    Inputs in;
    // Each register holds 0xA0 plus its own offset, so an expected value names its source: 0xB9
    // can only come from register 0x19. The colour tables from 0x100 on stay zero, which is why
    // colour_table_on is 0.
    for (int i = 0; i < 0x20; i++) in.mix[i] = (uint8_t)(0xA0 + i);
    in.update();
    const EbMixerState* s = eb_mix_live();
    ASSERT_EQ(eb_mix_valid(), 1);
    const uint8_t f[3] = {0xA0, 0xA1, 0xA2}, fog[3] = {0xA5, 0xA6, 0xA7}, bg[3] = {0xA8, 0xA9, 0xAA},
                  fade[3] = {0xB6, 0xB7, 0xB8};
    EXPECT_EQ(memcmp(s->colour_factor, f, 3), 0);
    EXPECT_EQ(memcmp(s->fog_colour, fog, 3), 0);
    EXPECT_EQ(memcmp(s->background, bg, 3), 0);
    EXPECT_EQ(memcmp(s->fade_colour, fade, 3), 0);
    EXPECT_EQ(s->fade_amount, 0xB9);
    EXPECT_EQ(s->flags, 0xBA);
    EXPECT_EQ(s->sprite_alpha_palette, 0xAF);
    EXPECT_EQ(s->sprite_alpha_pen, 0xB0);
    EXPECT_EQ(s->text_range_low, 0xB2);
    EXPECT_EQ(s->text_range_high, 0xB3);
    EXPECT_EQ(s->text_pen, 0xB4);
    EXPECT_EQ(s->text_level, 0xB5);
    EXPECT_EQ(s->text_bank, 0xBB);
    EXPECT_EQ(s->spot_intensity, 0xAD);  // 0x0E is non-zero
    EXPECT_EQ(s->colour_table_on, 0);

    // The switches.
    struct {
        uint8_t f0, f1, f2;
        int on;
    } factors[] = {{0xFF, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFE, 1}, {0, 0, 0, 1}};
    // The factor is off only when all three bytes are 0xFF; a single 0xFE turns it on.
    for (auto& c : factors) {
        in.mix[0] = c.f0;
        in.mix[1] = c.f1;
        in.mix[2] = c.f2;
        in.update();
        EXPECT_EQ(eb_mix_live()->colour_factor_on, c.on) << (int)c.f2;
    }
    in.mix[0x0D] = 0x55;
    in.mix[0x0E] = 0;
    in.update();
    EXPECT_EQ(eb_mix_live()->spot_intensity, 0);
    in.mix[0x0E] = 0x01;
    in.update();
    EXPECT_EQ(eb_mix_live()->spot_intensity, 0x55);
    // The tables start at 0x100 with 256 bytes per colour, so 0x100 + 2 * 256 + 255 = 0x3FF. One
    // non-zero byte is enough to switch them on.
    in.mix[0x3FF] = 1;  // the last byte of the blue table
    in.update();
    EXPECT_EQ(eb_mix_live()->colour_table_on, 1);
    EXPECT_EQ(eb_mix_live()->colour_table[2][255], 1);
}

TEST(EbMixer, ZoneLookup) {
    // The live state outlasts a test, so it is cleared first to reach the case where nothing has
    // been built.
    eb_mix_reset_for_tests();
    const uint8_t* table = nullptr;
    int offset = 0;
    EXPECT_EQ(eb_cz_lookup(0, 0, &table, &offset), 0) << "no state built yet";

    Inputs in;
    for (int i = 0; i < 256; i++) in.banks[2][i] = (uint16_t)(256 * i);
    in.czattr[4] = 0x0444;   // zones 0-2 on, zone 3 off
    // Two bits per class, class 0 lowest: 0xE4 is 11 10 01 00 in binary.
    in.czattr[6] = 0x00E4;   // class 0 -> zone 0, 1 -> 1, 2 -> 2, 3 -> 3
    // The low byte 0xF0 is 240, and 240 - 256 = -16.
    in.czattr[2] = 0x80F0;   // offset -16
    in.czattr[1] = 0x7F05;   // bits 8-14 ignored: 5
    in.update();

    ASSERT_EQ(eb_cz_lookup(0x0000, 2, &table, &offset), 1);
    // The lookup hands back a pointer into the live state, not a copy.
    EXPECT_EQ(table, eb_mix_live()->zone[2]);
    EXPECT_EQ(offset, -16);
    // Depth 5000 x 256: table 20, 20 - 16 = 4: factor 251; shallow depths fall to no fog.
    EXPECT_EQ(fog_factor(table, offset, 5000 * 256), 251);
    // 5000 >> 8 is 19, where the table holds 1; 1 - 16 is below 1, so there is no fog.
    EXPECT_EQ(fog_factor(table, offset, 5000), 255);
    EXPECT_EQ(fog_factor(table, offset, 0), 255);
    EXPECT_EQ(fog_factor(table, offset, -300), 255);
    EXPECT_EQ(fog_factor(table, offset, 1 << 30), 255 - (32 - 16));

    ASSERT_EQ(eb_cz_lookup(0, 1, &table, &offset), 1);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(eb_cz_lookup(0x8000, 2, &table, &offset), 0) << "colour bit 15: no fog";
    EXPECT_EQ(eb_cz_lookup(0, 3, &table, &offset), 0) << "zone 3 is off";
    EXPECT_EQ(eb_cz_lookup(0, 6, &table, &offset), 1) << "the class is taken AND 3";
    EXPECT_EQ(offset, -16);

    in.czattr[4] = 0x0B00;  // zone 2: bits 0, 1, 3 but not 2
    in.update();
    EXPECT_EQ(eb_cz_lookup(0, 2, &table, &offset), 0);
}

// czram writes through the board's map skip protected banks; the mixer reads the banks.
TEST(EbMixer, BoardWritesSkipProtectedBanks) {
    eb_board_reset_for_tests();
    // This must come before the bank writes, as it sets the protection they obey. Zone 1's nibble
    // is 7: bit 0 protects the bank, bit 1 reverses it and bit 2 turns it on.
    eb_mem_write(0x810008, 2, 0x4474);  // word 4: all on; bank 1 protected and read in reverse
    // Each 4-byte write carries two breakpoints, the lower index in the high half, and one pass
    // over this range fills the unprotected banks together.
    for (uint32_t i = 0; i < 256; i += 2) eb_mem_write(0x810200 + 2 * i, 4, (256 * i) << 16 | (256 * (i + 1)));
    EbBoardMemory* m = eb_board_mem();
    const uint16_t* banks[4] = {m->czram[0], m->czram[1], m->czram[2], m->czram[3]};
    eb_mix_update(m->mix, m->czattr, banks);
    const EbMixerState* s = eb_mix_live();
    for (int d = 0; d < kEbZoneDepths; d += 97) {
        // Bank 1's zeros show up as a table of 0 because that zone is read in reverse; read
        // forwards, zeros would give 255.
        EXPECT_EQ(s->zone[0][d], d / 256 + 1) << d;
        EXPECT_EQ(s->zone[1][d], 0) << "bank 1 kept its zeros " << d;
        EXPECT_EQ(s->zone[2][d], d / 256 + 1) << d;
        EXPECT_EQ(s->zone[3][d], d / 256 + 1) << d;
    }
}

}  // namespace
