// The text layer raster.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/enhanced_video/ev_fixture.h"

namespace {

struct Px {
    int r, g, b, a;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Tile 1: pen = column (15: transparent); tile 2: pen = row; tile 3: pen 15; tile 4: pen 3.
// Every map cell holds tile 3 unless set. The palette: red = index low byte, green =
// index >> 8, blue = 0x33.
class TextLayer : public ::testing::Test {
protected:
    std::vector<uint8_t> text = std::vector<uint8_t>(kEbTextCopyBytes);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x18000);
    std::vector<uint8_t> out = std::vector<uint8_t>(640 * 480 * 4);
    uint16_t tmattr[8] = {860, 0, 0, 0, 0, 0, 0, 0};
    uint16_t spot[2048] = {};
    EbTextState st{};
    EbMixerState mix{};

    void SetUp() override {
        for (int y = 0; y < 16; y++)
            for (int b = 0; b < 8; b++) {
                text[128 + y * 8 + b] = (uint8_t)((2 * b) << 4 | (2 * b + 1));
                text[256 + y * 8 + b] = (uint8_t)(y << 4 | y);
                text[384 + y * 8 + b] = 0xFF;
                text[512 + y * 8 + b] = 0x33;
            }
        for (int i = 0; i < 64 * 64; i++) cell(i % 64, i / 64, 3);
        for (int i = 0; i < 0x8000; i++) {
            pal[i] = (uint8_t)i;
            pal[0x8000 + i] = (uint8_t)(i >> 8);
            pal[0x10000 + i] = 0x33;
        }
        eb_video_set_spot(nullptr, 0);
    }
    void TearDown() override { eb_video_set_spot(nullptr, 0); }
    void cell(int cx, int cy, int tile, int attr = 0) {
        ev_put16(text.data() + kEbTextMapOffset, (uint32_t)(cy * 64 + cx), (uint32_t)(attr << 8 | tile));
    }
    void raster() {
        eb_text_init(&st, text.data(), pal.data(), tmattr);
        eb_text_raster(&st, &mix, out.data(), 0);
    }
    Px px(int x, int y) const {
        const uint8_t* p = out.data() + ((size_t)y * 640 + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(TextLayer, ScrollAndWrap) {
    cell(0, 0, 1);
    cell(1, 0, 1, 0x10);  // colour row 1
    raster();
    // Golden row: map column 0 at x = 0, then column 1 (colour row 1).
    for (int x = 0; x < 15; x++) EXPECT_EQ(px(x, 3), (Px{x, 0, 0x33, 255})) << x;
    EXPECT_EQ(px(15, 3).a, 0) << "pen 15 is transparent";
    EXPECT_EQ(px(16, 3), (Px{16, 0, 0x33, 255}));
    EXPECT_EQ(px(20, 15), (Px{20, 0, 0x33, 255}));
    EXPECT_EQ(px(20, 16).a, 0);

    tmattr[0] = 876;  // one tile to the left
    raster();
    EXPECT_EQ(px(0, 3), (Px{16, 0, 0x33, 255}));
    EXPECT_EQ(px(4, 3), (Px{20, 0, 0x33, 255}));
    EXPECT_EQ(px(16, 3).a, 0);
    EXPECT_EQ(px(639, 3).a, 0);
    tmattr[0] = 860 - 16 * 3;  // x start wraps below 0: map column 61 at x 0, column 0 at x 48
    raster();
    EXPECT_EQ(px(48, 3), (Px{0, 0, 0x33, 255}));
    EXPECT_EQ(px(49, 3), (Px{1, 0, 0x33, 255}));

    tmattr[0] = 860;
    tmattr[1] = 1000 | 0xFC00;  // only the low 10 bits count
    raster();
    EXPECT_EQ(px(5, 24), (Px{5, 0, 0x33, 255})) << "map pixel row 0 at output row 24";
    EXPECT_EQ(px(5, 23).a, 0);
    EXPECT_EQ(px(5, 39), (Px{5, 0, 0x33, 255}));
    EXPECT_EQ(px(5, 40).a, 0);
}

TEST_F(TextLayer, FlipsAndTileNumbers) {
    cell(0, 0, 1, 0x04);  // x flip
    cell(1, 0, 2, 0x08);  // y flip, pen = row
    cell(2, 0, 2);
    cell(3, 0, 0, 0x01);  // tile 256: pen 3 from a pattern placed there
    for (int i = 0; i < 128; i++) text[256 * 128 + i] = 0x33;
    raster();
    EXPECT_EQ(px(0, 0).a, 0) << "mirrored: column 0 shows pen 15";
    for (int x = 1; x < 16; x++) EXPECT_EQ(px(x, 7).r, 15 - x) << x;
    EXPECT_EQ(px(16, 0).a, 0);
    for (int y = 1; y < 16; y++) EXPECT_EQ(px(20, y).r, 15 - y) << y;
    for (int y = 0; y < 15; y++) EXPECT_EQ(px(36, y).r, y) << y;
    EXPECT_EQ(px(50, 5).r, 3);
}

TEST_F(TextLayer, SpotTable) {
    cell(0, 0, 4);        // pen 3, colour row 0
    cell(1, 0, 4, 0x20);  // pen 3, colour row 2
    mix.text_bank = 0x82;  // bank 2 (bit 7 ignored); spot column 2
    spot[(0 * 16 + 3) * 4 + 2] = 0x80 | 64;
    spot[(2 * 16 + 3) * 4 + 2] = 0x0057;  // replaces the index's low byte
    struct {
        int enable, intensity;
        Px dark, replaced;
    } cases[] = {
        {1, 255, {0, 0, 0, 127}, {0x57, 2, 0x33, 255}},
        {1, 1, {0, 0, 0, 0}, {0x57, 2, 0x33, 255}},  // 64 x 1 is not above 127: unchanged
        {1, 2, {0, 0, 0, 1}, {0x57, 2, 0x33, 255}},
        {0, 255, {3, 2, 0x33, 255}, {0x23, 2, 0x33, 255}},  // spot off: bank x 256 + row x 16 + pen
    };
    for (auto& c : cases) {
        eb_video_set_spot(spot, c.enable);
        mix.spot_intensity = c.intensity;
        raster();
        EXPECT_EQ(px(3, 3), c.dark) << c.enable << " " << c.intensity;
        EXPECT_EQ(px(19, 3), c.replaced) << c.enable << " " << c.intensity;
    }
    eb_video_set_spot(nullptr, 1);
    raster();
    EXPECT_EQ(px(3, 3), (Px{3, 2, 0x33, 255})) << "no table: spot inactive";
}

TEST_F(TextLayer, TranslucencyAndFade) {
    cell(0, 0, 1);        // pens 0-14 of colour row 0
    cell(1, 0, 1, 0x30);  // colour row 3
    mix.text_level = 0x40;
    mix.text_pen = 0xF5;  // low nibble: pen 5
    mix.text_range_low = 0x31;
    mix.text_range_high = 0x33;
    raster();
    for (int x = 0; x < 15; x++) EXPECT_EQ(px(x, 0).a, x == 5 ? 0xBF : 255) << "by pen " << x;
    for (int x = 0; x < 15; x++)
        EXPECT_EQ(px(16 + x, 0).a, (x >= 1 && x <= 3) || x == 5 ? 0xBF : 255) << "by range " << x;
    mix.text_level = 0;
    raster();
    EXPECT_EQ(px(5, 0).a, 255) << "level 0 is off";

    mix.fade_amount = 0x80;
    mix.fade_colour[0] = 255, mix.fade_colour[1] = 10, mix.fade_colour[2] = 0;
    mix.flags = 1;  // the fade quad only
    raster();
    EXPECT_EQ(px(16 + 4, 0), (Px{0x34, 0, 0x33, 255}));
    mix.flags = 2;
    raster();
    EXPECT_EQ(px(16 + 4, 0), (Px{(0x34 * 127 + 255 * 128) / 255, (0 * 127 + 10 * 128) / 255, (0x33 * 127) / 255, 255}));
}

TEST_F(TextLayer, DisabledAndBackgroundFill) {
    cell(0, 0, 1);
    raster();
    EXPECT_EQ(px(1, 1).a, 255);
    st.enabled = 0;
    eb_text_raster(&st, &mix, out.data(), 0);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;

    // With the fill: the background through the colour tables, translucent pens blended.
    mix.background[0] = 1, mix.background[1] = 2, mix.background[2] = 3;
    mix.colour_table[0][1] = 100, mix.colour_table[1][2] = 50, mix.colour_table[2][3] = 25;
    mix.text_level = 0x40;
    mix.text_pen = 2;
    eb_text_init(&st, text.data(), pal.data(), tmattr);
    eb_text_raster(&st, &mix, out.data(), 1);
    EXPECT_EQ(px(100, 100), (Px{100, 50, 25, 255}));
    EXPECT_EQ(px(1, 1), (Px{1, 0, 0x33, 255}));
    EXPECT_EQ(px(2, 1), (Px{(2 * 191 + 100 * 64) / 255, (0 + 50 * 64) / 255, (0x33 * 191 + 25 * 64) / 255, 255}));
}

// The edge columns and their strip.
TEST_F(TextLayer, EdgeScan) {
    // Dark translucent panels: pen 3 at colour row 1, columns 0 and 39, rows 0-29.
    for (int i = 0; i < 0x8000; i++) pal[i] = pal[0x8000 + i] = pal[0x10000 + i] = 0x80;
    pal[0x13] = 10, pal[0x8013] = 20, pal[0x10013] = 5;
    for (int cy = 0; cy < 30; cy++) cell(0, cy, 4, 0x10), cell(39, cy, 4, 0x10);
    mix.text_level = 0x40;
    mix.text_pen = 3;
    raster();
    eb_text_scan_edges(out.data());
    const EbTextEdges* e = eb_text_edges();
    EXPECT_EQ(e->left_column, 0);
    EXPECT_EQ(e->right_column, 639);
    EXPECT_EQ(e->upload_pending, 1);
    const uint8_t shade[4] = {10, 20, 5, 0xBF};
    EXPECT_EQ(memcmp(e->strip[7][0], shade, 4), 0);
    EXPECT_EQ(memcmp(e->strip[479][1], shade, 4), 0);

    // Panels over 240 rows are edges; 239 rows are not.
    for (int cy = 15; cy < 30; cy++) cell(0, cy, 3), cell(39, cy, 3);
    raster();
    eb_text_scan_edges(out.data());
    EXPECT_EQ(e->left_column, 0) << "240 rows are enough";
    for (int x = 0; x < 16; x++) out[(size_t)(200 * 640 + x) * 4 + 3] = 255;  // row 200 opaque: 239
    eb_text_scan_edges(out.data());
    EXPECT_EQ(e->left_column, -1);
    EXPECT_EQ(e->right_column, 639);
    const uint8_t none[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(e->strip[7][0], none, 4), 0);
    EXPECT_EQ(memcmp(e->strip[300][1], none, 4), 0) << "a row without shade stays transparent";
}

// The test game's text map through the board's map.
TEST(EbText, TestGameScene) {
    std::vector<uint8_t> out;
    ev_scene_text(&out);
    auto px = [&](int x, int y) { return out.data() + ((size_t)y * 640 + x) * 4; };
    EXPECT_EQ(px(0, 0)[3], 0xBF) << "the left panel";
    EXPECT_EQ(px(0, 0)[0], 8);
    EXPECT_EQ(px(639, 479)[2], 16);
    EXPECT_EQ(px(20, 5)[0], 16 * 4 + 8) << "tile 1, pen 4";
    EXPECT_EQ(px(19, 5)[3], 0xBF) << "pen 3 is the translucent pen";
    EXPECT_EQ(px(100, 100)[3], 0);
}

}  // namespace
