// Caption subtitles: the table's lines, the block scan and keys on hand-made text RAM
// images, stability, the first-look dumps, and the overlay's box on a GUI context without
// a window with an injected picture rectangle; the Subtitles page's item and what it saves.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boards/mips/host/mb_menu.h"
#include "boards/mips/host/mb_pages.h"
#include "boards/mips/host/mb_subtitles_overlay.h"
#include "boards/mips/mb_subtitles.h"
#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"
#include "platform/env.h"
#include "tests/host/scratch_cwd.h"

const GameDescriptor* game_desc = nullptr;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

MbSubTable g_table;

int parse(const std::string& text) {
    FILE* f = fmemopen((void*)text.data(), text.size(), "r");
    if (!f) return -1;
    int n = mb_subtitles_parse(&g_table, f);
    fclose(f);
    return n;
}

// A text RAM image: patterns at tile x 128, the name table at 0x1E000 (64 cells a row).
struct TextRam {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0);
    void cell(int row, int col, int tile, int b0_flags = 0) {
        uint8_t* e = &ram[0x1E000 + (size_t)(row * 64 + col) * 2];
        e[0] = (uint8_t)(b0_flags | (tile >> 8));
        e[1] = (uint8_t)tile;
    }
    void run(int row, int col, int n, int tile) {
        for (int i = 0; i < n; i++) cell(row, col + i, tile);
    }
    void clear_map() { memset(&ram[0x1E000], 0, 0x2000); }
    void pattern(int tile, uint8_t byte) { memset(&ram[(size_t)tile * 128], byte, 128); }
    std::vector<MbSubBlock> blocks() const {
        MbSubBlock b[kMbSubMaxBlocks];
        int n = mb_subtitles_find_blocks(ram.data(), b, kMbSubMaxBlocks);
        return std::vector<MbSubBlock>(b, b + n);
    }
    uint32_t key() const { return blocks().at(0).key; }
};

TEST(MipsSubtitleTable, LinesKeysAndTexts) {
    int n = parse("# a comment\n"
                  "  \t# an indented one\n"
                  "\n"
                  "no key here\n"
                  "1A2B3C4D First|Second\r\n"
                  "\t00000007\t  padded text \t \r\n"
                  "0xbeef prefixed\n"
                  "12345\n"
                  "123456789 nine digits\n"
                  "ABCDEF01 -\n"
                  "1A2B3C4D a second entry of the same key\n"
                  "last line without a newline 0");
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(mb_subtitles_lookup(&g_table, 0x1A2B3C4D), "First\nSecond");  // the first of a key wins
    EXPECT_STREQ(mb_subtitles_lookup(&g_table, 7), "padded text");
    EXPECT_STREQ(mb_subtitles_lookup(&g_table, 0xBEEF), "prefixed");
    EXPECT_STREQ(mb_subtitles_lookup(&g_table, 0xABCDEF01), "-");
    EXPECT_EQ(mb_subtitles_lookup(&g_table, 0x12345), nullptr);      // empty text
    EXPECT_EQ(mb_subtitles_lookup(&g_table, 0x12345678), nullptr);   // nine digits: no key
    EXPECT_EQ(mb_subtitles_lookup(&g_table, 0x23456789), nullptr);
}

TEST(MipsSubtitleTable, AnOverLongLineIsCutAndItsRestDropped) {
    // The rest after the 1023 bytes the line buffer keeps looks like an entry: it is not one.
    std::string text = "00000001 " + std::string(1100, 'x') + " DEADBEEF injected\n00000002 next\n";
    EXPECT_EQ(parse(text), 2);
    EXPECT_EQ(strlen(mb_subtitles_lookup(&g_table, 1)), 1023u - 9u);
    EXPECT_EQ(mb_subtitles_lookup(&g_table, 0xDEADBEEF), nullptr);
    EXPECT_STREQ(mb_subtitles_lookup(&g_table, 2), "next");
}

TEST(MipsSubtitleTable, AtMost512EntriesOfFullLength) {
    std::string text;
    for (int i = 0; i < 600; i++) {
        char head[16];
        snprintf(head, sizeof head, "%08X ", i);
        text += head + std::string(1014, 'a' + i % 26) + "\n";
    }
    EXPECT_EQ(parse(text), 512);
    EXPECT_EQ(strlen(mb_subtitles_lookup(&g_table, 511)), 1014u);
    EXPECT_EQ(mb_subtitles_lookup(&g_table, 512), nullptr);
}

TEST(MipsSubtitleBlocks, FloodFillBoundingBoxesAndScanOrder) {
    TextRam t;
    t.run(20, 0, 3, 200);  // an L: row 20 cols 0-2 and col 2 down to row 22
    t.cell(21, 2, 300);
    t.cell(22, 2, 131 | 0x400);  // tile 131 is not a caption tile, the cell's flags aside
    t.cell(22, 2, 132);
    t.run(5, 30, 4, 1023);  // found first: its top row comes first
    t.cell(29, 39, 133);    // the last scanned cell
    t.cell(0, 40, 500);     // outside the 40 columns
    t.cell(30, 0, 500);     // and the 30 rows
    auto b = t.blocks();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].top, 5); EXPECT_EQ(b[0].left, 30); EXPECT_EQ(b[0].bottom, 5); EXPECT_EQ(b[0].right, 33);
    EXPECT_EQ(b[1].top, 20); EXPECT_EQ(b[1].left, 0); EXPECT_EQ(b[1].bottom, 22); EXPECT_EQ(b[1].right, 2);
    EXPECT_EQ(b[2].top, 29); EXPECT_EQ(b[2].left, 39); EXPECT_EQ(b[2].bottom, 29); EXPECT_EQ(b[2].right, 39);
}

TEST(MipsSubtitleBlocks, AWholeScreenBlockAndAtMostEight) {
    TextRam t;
    for (int r = 0; r < kMbSubRows; r++) t.run(r, 0, kMbSubCols, 140);
    auto one = t.blocks();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].bottom, 29);
    EXPECT_EQ(one[0].right, 39);
    t.clear_map();
    for (int i = 0; i < 12; i++) t.cell(2 * i, 2 * i, 140);  // twelve single cells
    auto eight = t.blocks();
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight[7].top, 14);
}

TEST(MipsSubtitleBlocks, TheKeyCoversShapeFlipsAndGlyphsButNotThePlace) {
    TextRam t;
    t.pattern(140, 0x12);
    t.run(10, 5, 4, 140);
    const uint32_t key = t.key();
    // One cell by hand: FNV-1a over (row 0, column 0, flips 0) and the 128 pattern bytes.
    TextRam one;
    one.pattern(140, 0x12);
    one.cell(3, 3, 140);
    uint32_t h = 0x811C9DC5u;
    h = ((h * 16777619u) * 16777619u) * 16777619u;
    for (int i = 0; i < 128; i++) h = (h ^ 0x12) * 16777619u;
    EXPECT_EQ(one.key(), h);

    t.clear_map();
    t.run(22, 20, 4, 140);  // moved
    EXPECT_EQ(t.key(), key);
    t.cell(22, 21, 140, 0x04);  // a flipped cell
    EXPECT_NE(t.key(), key);
    t.cell(22, 21, 140);
    t.ram[140 * 128 + 77] ^= 1;  // one glyph pixel
    EXPECT_NE(t.key(), key);
    t.ram[140 * 128 + 77] ^= 1;
    t.cell(22, 21, 141);  // another tile of the same pattern
    t.pattern(141, 0x12);
    EXPECT_EQ(t.key(), key);
    t.cell(23, 20, 140);  // another shape
    EXPECT_NE(t.key(), key);
}

// The module on a table file in a scratch folder.
struct MipsSubtitles : testing::Test {
    ScratchCwd cwd;
    TextRam t;
    void SetUp() override {
        unsetenv("TM_SUBLOG");
        env_reset_for_test();
        t.pattern(140, 0x12);
        t.pattern(150, 0x34);
    }
    void TearDown() override {
        unsetenv("TM_SUBLOG");
        env_reset_for_test();
        mb_subtitles_reset_for_test(nullptr);
    }
    // A table holding the keys of two captions: rows 3-4 and row 24.
    void two_captions_table(const char* upper_text, const char* lower_text) {
        t.run(3, 10, 6, 140);
        t.run(4, 10, 6, 140);
        uint32_t upper = t.key();
        t.clear_map();
        t.run(24, 8, 10, 150);
        uint32_t lower = t.key();
        t.clear_map();
        char text[2048];
        snprintf(text, sizeof text, "# two captions\n%08X %s\n%08X %s\n", upper, upper_text, lower, lower_text);
        write_file("subs.txt", text);
    }
    std::string load(const char* name) {
        mb_subtitles_reset_for_test(name);
        testing::internal::CaptureStderr();
        mb_subtitles_load();
        return testing::internal::GetCapturedStderr();
    }
    std::vector<MbSubShown> shown() {
        MbSubShown s[kMbSubMaxBlocks];
        int n = mb_subtitles_shown(s, kMbSubMaxBlocks);
        return std::vector<MbSubShown>(s, s + n);
    }
};

TEST_F(MipsSubtitles, LoadLinesAndTheTableName) {
    two_captions_table("Upper", "Lower");
    EXPECT_EQ(load("subs.txt"), "[SUB] 2 subtitles from subs.txt\n");
    EXPECT_EQ(mb_subtitles_count(), 2);
    EXPECT_TRUE(mb_subtitles_active());
    EXPECT_EQ(load("nothing.txt"), "[SUB] no nothing.txt: no subtitles\n");
    EXPECT_EQ(mb_subtitles_count(), 0);
    EXPECT_TRUE(mb_subtitles_active());  // the page stays, with nothing to show
    EXPECT_EQ(load(nullptr), "");
    EXPECT_FALSE(mb_subtitles_active());
    EXPECT_STREQ(mb_subtitles_table_name(), "-");
    mb_subtitles_step(t.ram.data(), 1);  // no table named: nothing happens
    EXPECT_TRUE(shown().empty());
}

TEST_F(MipsSubtitles, AStableCaptionShowsOnItsThirdFrameAChangingOneNever) {
    two_captions_table("Upper", "Lower");
    load("subs.txt");
    t.run(24, 8, 10, 150);
    for (uint32_t f = 1; f <= 2; f++) {
        mb_subtitles_step(t.ram.data(), f);
        EXPECT_TRUE(shown().empty()) << f;
    }
    mb_subtitles_step(t.ram.data(), 3);
    auto s = shown();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_STREQ(s[0].text, "Lower");
    EXPECT_EQ(s[0].block.top, 24);
    // A moving caption keeps its key and its line.
    t.clear_map();
    t.run(20, 0, 10, 150);
    mb_subtitles_step(t.ram.data(), 4);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].block.top, 20);

    // One glyph byte changes every frame: never shown.
    for (uint32_t f = 5; f < 40; f++) {
        t.ram[150 * 128 + 3] = (uint8_t)f;
        mb_subtitles_step(t.ram.data(), f);
        EXPECT_TRUE(shown().empty()) << f;
    }
}

TEST_F(MipsSubtitles, DumpsOfUntranslatedCaptionsOnTheirTenthStableFrame) {
    write_file("subs.txt", "");
    TempDir out;
    setenv("TM_SUBLOG", out.path.c_str(), 1);
    env_reset_for_test();
    load("subs.txt");
    t.ram[140 * 128 + 0] = 0x0F;  // row 0: pens 0 and 15, then 1 and 2
    t.ram[140 * 128 + 1] = 0x12;
    t.run(6, 3, 2, 140);
    t.cell(7, 3, 140, 0x0C);  // flipped both ways
    const uint32_t key = t.key();
    testing::internal::CaptureStderr();
    for (uint32_t f = 100; f < 130; f++) mb_subtitles_step(t.ram.data(), f);
    std::string log = testing::internal::GetCapturedStderr();
    char line[96], name[32];
    snprintf(line, sizeof line, "[SUB] new %08X frame 110 rows 6-7 cols 3-4\n", key);
    EXPECT_EQ(log, line);  // once
    snprintf(name, sizeof name, "/%08X.pgm", key);
    std::string pgm = read_file(out.path + name);
    const std::string head = "P5\n32 32\n255\n";
    ASSERT_EQ(pgm.size(), head.size() + 32 * 32);
    EXPECT_EQ(pgm.substr(0, head.size()), head);
    const uint8_t* px = (const uint8_t*)pgm.data() + head.size();
    EXPECT_EQ(px[0], 255); EXPECT_EQ(px[1], 0); EXPECT_EQ(px[2], 255 - 12); EXPECT_EQ(px[3], 255 - 24);
    EXPECT_EQ(px[16], 255);  // the next cell
    EXPECT_EQ(px[4], 255 - 12 * 1) << "pattern byte 0x12 repeated";
    // The flipped cell's last row, mirrored: its row 0 backwards.
    const uint8_t* last = px + 31 * 32;
    EXPECT_EQ(last[15], 255); EXPECT_EQ(last[14], 0); EXPECT_EQ(last[13], 255 - 12); EXPECT_EQ(last[12], 255 - 24);
    EXPECT_EQ(last[16], 0);  // no caption cell at row 7, column 4
}

TEST_F(MipsSubtitles, APlaceholderMatchesButNeitherShowsNorDumps) {
    TempDir out;
    setenv("TM_SUBLOG", out.path.c_str(), 1);
    env_reset_for_test();
    t.run(24, 8, 10, 150);
    char text[64];
    snprintf(text, sizeof text, "%08X -\n", t.key());
    write_file("subs.txt", text);
    load("subs.txt");
    testing::internal::CaptureStderr();
    for (uint32_t f = 1; f < 20; f++) mb_subtitles_step(t.ram.data(), f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_STREQ(shown()[0].text, "-");
    char name[32];
    snprintf(name, sizeof name, "/%08X.pgm", t.key());
    EXPECT_FALSE(exists(out.path + name));
}

// The overlay and the page, on a GUI context without a window.
std::string g_hint;
void hint_textf(const char* format, ...) {
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_hint += std::string(text) + "\n";
}

int g_rect_calls;
int test_rect(float* x, float* y, float* w, float* h) {
    g_rect_calls++;
    *x = 40, *y = 20, *w = 960, *h = 720;
    return 1;
}

struct MipsSubtitleOverlay : MipsSubtitles {
    void SetUp() override {
        MipsSubtitles::SetUp();
        cfgx_load_display("testgame_mips.cfg", 0, false);
        ui_shutdown();
        ui_init_headless(1.0f);
        uix_reset();
        mb_menu_configure();
        mb_subtitles_overlay_reset_for_test();
        g_rect_calls = 0;
    }
    void TearDown() override {
        uix_reset();
        uix_set_options(nullptr);
        uix_set_light_gun(false);
        ui_shutdown();
        ui_osd_set_height(28.0f);
        mb_subtitles_overlay_reset_for_test();
        MipsSubtitles::TearDown();
    }
    // The two captions' table loaded and the subtitles registered; the upper caption on.
    void start(const char* lower_text) {
        two_captions_table("Upper", lower_text);
        load("subs.txt");
        mb_subtitles_register(test_rect);
        t.run(3, 10, 6, 140);
        t.run(4, 10, 6, 140);
    }
    // Three frames of the captions, then one overlay draw; the box it drew, if any.
    bool draw(MbSubBox* box, std::string* lines, bool menu_open = false) {
        for (uint32_t f = 1; f <= 3; f++) mb_subtitles_step(t.ram.data(), f);
        ui_frame_begin();
        mb_subtitles_overlay_draw(ui_context(), 1040, 760, menu_open);
        ImGuiWindow* w = ImGui::FindWindowByName("subtitles");
        char text[4096];
        bool drew = mb_subtitles_overlay_last(box, text, sizeof text);
        if (drew) {
            *lines = text;
            // The window stands where the box says.
            EXPECT_NE(w, nullptr);
            if (w) {
                // (the GUI puts windows on whole units)
                EXPECT_NEAR(w->Pos.x, box->x, 1.0f); EXPECT_NEAR(w->Pos.y, box->y, 1.0f);
                EXPECT_NEAR(w->Size.x, box->w, 1.0f); EXPECT_NEAR(w->Size.y, box->h, 1.0f);
            }
        }
        ImGui::EndFrame();
        return drew;
    }
};

TEST_F(MipsSubtitleOverlay, TwoCaptionsInTopRowOrderAboveTheLowOne) {
    start("First|Second");
    ASSERT_EQ(uix_shared()->page_count, 1);  // before the menu's own pages are set up
    EXPECT_EQ(uix_shared()->pages[0], &kMbSubtitlesPage);
    t.run(24, 8, 10, 150);
    MbSubBox box{};
    std::string lines;
    ASSERT_TRUE(draw(&box, &lines));
    EXPECT_EQ(lines, "Upper\nFirst\nSecond");
    const float font_h = ImGui::GetFontSize(), row = 720.0f / 30.0f;
    const float l = 3 * (font_h + 4) + 14;
    EXPECT_FLOAT_EQ(box.h, l);
    EXPECT_FLOAT_EQ(box.y, (24 - 1) * row + 20 - l - 4);  // above the caption of rows 24-24
    EXPECT_FLOAT_EQ(box.x + box.w / 2, 40 + 960 / 2.0f);  // centred
    EXPECT_GT(box.w, 32.0f);
    EXPECT_GE(g_rect_calls, 1);
}

TEST_F(MipsSubtitleOverlay, UpperCaptionsOnlyLeaveTheBoxAtTheBottom) {
    start("Lower");
    MbSubBox box{};
    std::string lines;
    ASSERT_TRUE(draw(&box, &lines));
    EXPECT_EQ(lines, "Upper");
    EXPECT_FLOAT_EQ(box.y, 20 + 720 - box.h - 6);
    // Not while the menu is open, nor with the subtitles off.
    EXPECT_FALSE(draw(&box, &lines, true));
    mb_subtitles_item_toggle();
    EXPECT_FALSE(draw(&box, &lines));
}

TEST_F(MipsSubtitleOverlay, AtMost16LinesOf255Characters) {
    std::string upper = std::string(254, 'x') + "\xC3\xA9tail";  // a two-byte character across the cut
    for (int i = 0; i < 20; i++) upper += "|" + std::to_string(i);
    two_captions_table(upper.c_str(), "Lower");
    load("subs.txt");
    mb_subtitles_register(test_rect);
    t.run(3, 10, 6, 140);
    t.run(4, 10, 6, 140);
    MbSubBox box{};
    std::string lines;
    ASSERT_TRUE(draw(&box, &lines));
    EXPECT_EQ(lines, std::string(254, 'x') + "\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14");
    EXPECT_FLOAT_EQ(box.w, 960 - 8);
    EXPECT_FLOAT_EQ(box.h, 16 * (ImGui::GetFontSize() + 4) + 14);
}

TEST(MipsSubtitleBox, CutToTheRectangleAndNeverAboveItsTop) {
    MbSubBox b = mb_subtitles_box(0, 10, 300, 480, 20, 2, 1000, -1);
    EXPECT_FLOAT_EQ(b.w, 292);
    EXPECT_FLOAT_EQ(b.x, 4);
    EXPECT_FLOAT_EQ(b.h, 2 * 24 + 14);
    EXPECT_FLOAT_EQ(b.y, 10 + 480 - b.h - 6);
    b = mb_subtitles_box(0, 10, 640, 480, 20, 2, 100, 18);  // high enough to leave the top
    EXPECT_FLOAT_EQ(b.y, 17 * 16 + 10 - 62 - 4);
    b = mb_subtitles_box(0, 10, 640, 480, 20, 16, 100, 18);
    EXPECT_FLOAT_EQ(b.y, 12);
}

TEST_F(MipsSubtitleOverlay, ThePageItemTogglesAndSaves) {
    start("Lower");
    EXPECT_TRUE(mb_subtitles_on());
    char n[kUixNameBytes], v[kUixValueBytes];
    kMbSubtitlesPage.label(0, n, sizeof n, v, sizeof v);
    EXPECT_STREQ(n, "English subtitles");
    EXPECT_STREQ(v, "On");
    kMbSubtitlesPage.activate(0, 0);
    kMbSubtitlesPage.label(0, n, sizeof n, v, sizeof v);
    EXPECT_STREQ(v, "Off");
    EXPECT_EQ(cfgx_get_int("subtitles", 1), 0);
    EXPECT_NE(read_file("testgame_mips.cfg").find("subtitles = 0"), std::string::npos);
    kMbSubtitlesPage.activate(0, 1);
    EXPECT_TRUE(mb_subtitles_on());
    EXPECT_NE(read_file("testgame_mips.cfg").find("subtitles = 1"), std::string::npos);

    // The hint names the table; a saved Off is read at the next start.
    g_hint.clear();
    kMbSubtitlesPage.draw_custom(hint_textf);
    EXPECT_EQ(g_hint, "2 captions translated (subs.txt).\nAn English line over the Japanese captions.\n");
    cfgx_set_int("subtitles", 0);
    mb_subtitles_overlay_reset_for_test();
    uix_reset();
    mb_subtitles_register(test_rect);
    EXPECT_FALSE(mb_subtitles_on());
}

TEST_F(MipsSubtitleOverlay, NoTableNamedRegistersNothing) {
    load(nullptr);
    mb_subtitles_register(test_rect);
    EXPECT_EQ(uix_shared()->page_count, 0);
    EXPECT_EQ(uix_shared()->overlay_count, 0);
}

}  // namespace
