// Scripted cabinet records of windowless runs: frames against expected records for the
// debug script, the coin/start/play presses and the seeded random records (their first
// draws worked out by hand from the generator), and malformed script texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "boards/older/ob_script_input.h"

namespace {

ObCabinetInput idle() {
    ObCabinetInput in;
    ob_drixo_input_idle(&in);
    return in;
}

// Bytes 0-7 as "FF FF FF DF 7F 7F 7F 7F".
std::string bytes(const ObCabinetInput& in) {
    char s[32];
    snprintf(s, sizeof s, "%02X %02X %02X %02X %02X %02X %02X %02X", in.b[0], in.b[1], in.b[2], in.b[3], in.b[4],
             in.b[5], in.b[6], in.b[7]);
    return s;
}

struct Row {
    long frame;
    const char* record;  // null: nothing handed over
};

// Runs every frame from the first row's to the last row's (random records are held for
// frames) and checks the rows' frames.
void expect_rows(ObInputScript* s, const std::vector<Row>& rows, void (*edit)(ObCabinetInput*) = nullptr) {
    const ObCabinetInput base = idle();
    size_t next = 0;
    for (long f = rows.front().frame; f <= rows.back().frame; f++) {
        ObCabinetInput out = base;
        const bool handed = ob_script_frame(s, f, &base, edit, &out);
        if (rows[next].frame != f) continue;
        const Row& r = rows[next++];
        if (!r.record) {
            EXPECT_FALSE(handed) << "frame " << r.frame;
            continue;
        }
        ASSERT_TRUE(handed) << "frame " << r.frame;
        EXPECT_EQ(bytes(out), r.record) << "frame " << r.frame;
        for (int k = 8; k < 16; k++) EXPECT_EQ(out.b[k], 0xFF) << "frame " << r.frame << " byte " << k;
    }
}

ObInputScript setup(const ObScriptTexts& t, long coin = -1, long start = -1, long play = -1) {
    ObInputScript s;
    ob_script_setup(&s, &t, coin, start, play);
    return s;
}

int g_edits;
void count_edit(ObCabinetInput* in) {
    g_edits++;
    in->b[0] &= 0xFE;  // the driver's mark on the record
}

TEST(ObScriptInput, DebugScriptRecordsThroughTheDriver) {
    ObScriptTexts t{};
    t.debug = "3@600";
    t.debug_gun = "5+2,20";
    t.test_an = "10,20,30,40";
    t.test_an_at = "7:9";
    t.test_h = "8:10:81:3";
    t.test_dsw = "84";
    ObInputScript s = setup(t);
    g_edits = 0;
    expect_rows(&s, {
                        {4, "FE FF FF 5B 7F 7F 7F 7F"},
                        {5, "FE FF DF 5B 7F 7F 7F 7F"},
                        {6, "FE FF DF 5B 7F 7F 7F 7F"},
                        {7, "FE FF FF 5B 10 20 30 40"},
                        {8, "FC FF 7E 5B 10 20 30 40"},  // the held masks clear 0x81 of byte 2, 3 of byte 0
                        {9, "FC FF 7E 5B 7F 7F 7F 7F"},
                        {10, "FE FF FF 5B 7F 7F 7F 7F"},
                        {20, "FE FF DF 5B 7F 7F 7F 7F"},  // N defaults to 6: 20..25
                        {25, "FE FF DF 5B 7F 7F 7F 7F"},
                        {26, "FE FF FF 5B 7F 7F 7F 7F"},
                    },
                count_edit);
    EXPECT_EQ(g_edits, 23);  // every frame 4..26
    // A/D bytes need their range; without the debug switch nothing is handed over.
    t.test_an_at = nullptr;
    s = setup(t);
    expect_rows(&s, {{7, "FF FF FF 5B 7F 7F 7F 7F"}});
    t.debug = nullptr;
    s = setup(t);
    expect_rows(&s, {{5, nullptr}, {8, nullptr}});
}

TEST(ObScriptInput, PressesAndTheirRhythm) {
    ObScriptTexts t{};
    t.debug = "3@600";  // a press frame given: the debug record is not built
    ObInputScript s = setup(t, 10, 30, 60);
    g_edits = 0;
    expect_rows(&s,
                {
                    {9, "FF FF FF DF 7F 7F 7F 7F"},
                    {10, "FF DF FF DF 7F 7F 7F 7F"},   // coin 10..15
                    {15, "FF DF FF DF 7F 7F 7F 7F"},
                    {16, "FF FF FF DF 7F 7F 7F 7F"},
                    {30, "7F FF FF DF 7F 7F 7F 7F"},   // start 30..35
                    {35, "7F FF FF DF 7F 7F 7F 7F"},
                    {36, "FF FF FF DF 7F 7F 7F 7F"},
                    {59, "FF FF FF DF 7F 7F 7F 7F"},
                    {60, "FF FF DF DF 7F 7F 7F 7F"},   // gun when frame mod 20 <= 5
                    {65, "FF FF DF DF 7F 7F 7F 7F"},
                    {66, "FF FF FF DF 7F 7F 7F 7F"},
                    {90, "FF FF FF DF 7F 4F 7F 7F"},   // byte 5: (frame / 90) odd
                    {120, "FF FF DF DF 4F 4F 7F 7F"},  // byte 4: (frame / 120) odd
                    {150, "FF FF F7 DF 4F 4F 7F 7F"},  // missile when frame mod 150 <= 3
                    {153, "FF FF F7 DF 4F 4F 7F 7F"},
                    {154, "FF FF FF DF 4F 4F 7F 7F"},
                    {180, "FF FF DF DF 4F 7F 7F 7F"},
                    {240, "FF FF DF DF 7F 7F 7F 7F"},
                    {300, "FF FF D7 DF 7F 4F 7F 7F"},  // gun and missile together
                },
                count_edit);
    EXPECT_EQ(g_edits, 0);
    // No gun rhythm; A/D bytes override 4-7 from play on (their range is the debug record's).
    t = ObScriptTexts{};
    t.test_nogun = "";
    t.test_an = "1,2,3,4";
    s = setup(t, -1, -1, 60);
    expect_rows(&s, {{10, "FF FF FF DF 7F 7F 7F 7F"}, {60, "FF FF FF DF 01 02 03 04"}, {300, "FF FF FF DF 01 02 03 04"}});
    // Only a coin: nothing before or after it but the idle record.
    s = setup(ObScriptTexts{}, 0);
    expect_rows(&s, {{0, "FF DF FF DF 7F 7F 7F 7F"}, {6, "FF FF FF DF 7F 7F 7F 7F"}, {1000, "FF FF FF DF 7F 7F 7F 7F"}});
    // Nothing given, no debug switch: no record.
    s = setup(ObScriptTexts{});
    expect_rows(&s, {{0, nullptr}, {100, nullptr}});
}

// Seed 1: state 0x9E3779B2. Each value is one step state = state * 1103515245 + 12345 and
// r = state >> 8: hold, byte 2, byte 0 (state & 0x300), coin, service, then bytes 4-7 (a
// second step for a byte that is not 127).
TEST(ObScriptInput, RandomRecordsFromTheSeed) {
    ObScriptTexts t{};
    t.fuzz = "1";
    t.fuzz_test = "20:24";
    ObInputScript s = setup(t);
    EXPECT_EQ(s.state, 0x9E3779B2u);
    expect_rows(&s, {
                        {0, "FF FF FF DF 79 7F 7F 7F"},  // held 23 frames
                        {19, "FF FF FF DF 79 7F 7F 7F"},
                        {20, "FF FF FF DE 79 7F 7F 7F"},  // the test switch on in 20..23
                        {21, "FF FF FF DE 79 7F 7F 7F"},
                        {22, "FF FF FF DE 79 7F 7F 7F"},
                        {23, "FF FF D5 DE 6C F4 E5 7F"},  // held 9
                        {24, "FF FF D5 DF 6C F4 E5 7F"},
                        {31, "FF FF D5 DF 6C F4 E5 7F"},
                        {32, "FF FF F7 DF 2F 30 78 7F"},  // held 3
                    });
    EXPECT_EQ(s.state, 0x0645D2E0u);
    // Seed 108 (read in any base): start and service pressed; the debug record is built and
    // edited, then the random one replaces it; so are the presses.
    t = ObScriptTexts{};
    t.fuzz = "0x6C";
    t.debug = "";
    t.debug_gun = "0+100";
    s = setup(t);
    g_edits = 0;
    expect_rows(&s, {{0, "7F 7F DF DF 7F AE 7F A1"}}, count_edit);
    EXPECT_EQ(g_edits, 1);
    t.debug = nullptr;
    s = setup(t, 0, 0, 0);
    expect_rows(&s, {{0, "7F 7F DF DF 7F AE 7F A1"}, {22, "7F 7F DF DF 7F AE 7F A1"}});
    // Seed 0 still runs: state 1.
    t.fuzz = "0";
    s = setup(t);
    EXPECT_EQ(s.state, 1u);
}

TEST(ObScriptInput, MalformedScriptTexts) {
    int64_t from[kObScriptGuns], len[kObScriptGuns];
    struct GunCase {
        const char* text;
        std::vector<std::pair<int64_t, int64_t>> items;
    } guns[] = {
        {"", {}},
        {"x", {}},
        {",,,", {}},
        {"5", {{5, 6}}},
        {"5+", {{5, 6}}},
        {"5+x,7+2", {{5, 6}, {7, 2}}},
        {"a,7+2,+,9+-1", {{7, 2}, {9, -1}}},  // bad items skipped
        {" 3+ 4,junk8,-2", {{3, 4}, {-2, 6}}},
        {"99999999999999+99999999999999", {{2147483647, 2147483647}}},  // held to the int range
    };
    for (const GunCase& c : guns) {
        const int n = ob_script_parse_guns(c.text, from, len);
        ASSERT_EQ(n, (int)c.items.size()) << c.text;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(from[i], c.items[i].first) << c.text;
            EXPECT_EQ(len[i], c.items[i].second) << c.text;
        }
    }
    // More than 16 items: the rest is ignored.
    std::string many;
    for (int i = 0; i < 20; i++) many += std::to_string(i * 10) + "+1,";
    ASSERT_EQ(ob_script_parse_guns(many.c_str(), from, len), 16);
    EXPECT_EQ(from[15], 150);

    uint8_t an[4] = {};
    EXPECT_FALSE(ob_script_parse_an("1,2,3", an));
    EXPECT_FALSE(ob_script_parse_an("1;2;3;4", an));
    EXPECT_FALSE(ob_script_parse_an("", an));
    EXPECT_TRUE(ob_script_parse_an("0x1FF,ab,-1,0", an));  // low 8 bits
    EXPECT_EQ(std::vector<int>(an, an + 4), (std::vector<int>{0xFF, 0xAB, 0xFF, 0x00}));
    int64_t a, b;
    EXPECT_FALSE(ob_script_parse_range("5", &a, &b));
    EXPECT_FALSE(ob_script_parse_range("5-9", &a, &b));
    EXPECT_TRUE(ob_script_parse_range("5:9x", &a, &b));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 9);
    uint8_t m2, m0;
    EXPECT_FALSE(ob_script_parse_held("1:2:3", &a, &b, &m2, &m0));
    EXPECT_FALSE(ob_script_parse_held("1:2x:3:4", &a, &b, &m2, &m0));
    EXPECT_TRUE(ob_script_parse_held("1:2:ff:80", &a, &b, &m2, &m0));
    EXPECT_EQ(m2, 0xFF);
    EXPECT_EQ(m0, 0x80);

    // A script of bad texts: the debug record stays idle but for what did parse.
    ObScriptTexts t{};
    t.debug = "";
    t.debug_gun = "junk,,+";
    t.test_an = "zz";
    t.test_an_at = "::";
    t.test_h = "1:2";
    t.test_dsw = "q";
    t.fuzz_test = "1:2";  // without a seed: no random records
    ObInputScript s = setup(t);
    expect_rows(&s, {{0, "FF FF FF DF 7F 7F 7F 7F"}, {1, "FF FF FF DF 7F 7F 7F 7F"}});
}

}  // namespace
