// Render-dump files into board memory: the poly conversion, the cg split, the part
// order with what a failure leaves behind, and the exact-size rule.
#include <cstring>
#include <functional>

#include "core/m68k_memory.h"
#include "render/render_dump.h"
#include "tests/render/render_fixture.h"

using namespace scene_kit;

namespace {

// Test byte for one offset of one part, so a part read from the wrong file or placed at the wrong
// offset shows up. The off >> 8 term shifts the pattern by one on each 256-byte page; without it
// the bytes would repeat from page to page.
uint8_t fill(int part, size_t off) { return (uint8_t)(part * 37 + off * 7 + (off >> 8)); }

class RenderDump : public RenderTest {
public:
    std::string dir;
    void SetUp() override {
        RenderTest::SetUp();
        m68k_memory_clear();
        dir = make_temp_dir();
    }
    // Removes the folder dir names at the end; FailuresStopInOrder replaces dir for each case and
    // deletes the earlier folder itself.
    void TearDown() override { remove_dir(dir); }
    std::string load(int frame, bool* ok) {
        testing::internal::CaptureStdout();
        *ok = render_dump_load(dir.c_str(), frame);
        // Printed text may still sit in the stdio buffer, so it is flushed before the capture is
        // read back.
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(RenderDump, LoadsEveryPart) {
    DisplayList dl;
    dl.camera(Camera{});
    ASSERT_TRUE(write_dump(dir, 3, dl.words, fill));
    bool ok = false;
    EXPECT_EQ(load(3, &ok), "");
    ASSERT_TRUE(ok);
    const BoardMemory* m = board_mem();
    for (uint32_t i = 0; i < ::kPolyWords; i++) ASSERT_EQ(m->poly[i], dl.words[i]) << i;
    for (size_t i = 0; i < kPaletteBytes; i += 997) ASSERT_EQ(m->palette[i], fill(1, i));
    for (size_t i = 0; i < kMixerBytes; i += 97) ASSERT_EQ(m->mixer[i], fill(2, i));
    for (size_t i = 0; i < kCzramBytes; i += 97) ASSERT_EQ(m->czram[i], fill(3, i));
    // cg: patterns first, the text map in the last 8 KB.
    EXPECT_EQ(m->char_ram[0x1DFFF], fill(4, 0x1DFFF));
    // File offset 0x1E000 is index 0 of the text map and 0x1FFFF is index 0x1FFF = 8191, so both
    // ends of the split are checked.
    EXPECT_EQ(board_text_map()[0], fill(4, 0x1E000));
    EXPECT_EQ(board_text_map()[8191], fill(4, 0x1FFFF));
    for (size_t i = 0; i < kTextAttrBytes; i++) EXPECT_EQ(m->text_attr[i], fill(5, i));
}

TEST_F(RenderDump, PolyWordsAreSignExtended) {
    std::vector<uint8_t> poly(kDumpPolyBytes, 0);
    // Big-endian file words whose low 24 bits count as a signed number: FF 80 00 00 keeps
    // 0x800000, which is -8388608, while 12 34 56 78 drops its 0x12 and stays positive.
    const uint8_t w5[4] = {0xFF, 0x80, 0x00, 0x00}, w12[4] = {0x12, 0x34, 0x56, 0x78};
    memcpy(&poly[5 * 4], w5, 4);
    memcpy(&poly[12 * 4], w12, 4);
    ASSERT_TRUE(write_dump(dir, 0, {}, fill));
    ASSERT_TRUE(write_file(dump_path(dir, "poly", 0), poly));
    bool ok = false;
    load(0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(board_mem()->poly[5], -8388608);
    EXPECT_EQ(board_mem()->poly[12], 0x345678);
}

// The expectations fix the order poly, pal, czram, tattr: a failure keeps the parts before it and
// loads none after it. A missing file prints one line with its path, while a file of the wrong
// size is refused in silence.
TEST_F(RenderDump, FailuresStopInOrder) {
    struct Case {
        const char* name;
        const char* skip;
        const char* short_part;
        const char* line;  // the message, "" for none
        bool pal_loaded, czram_loaded;
    };
    const Case cases[] = {
        {"missing czram", "czram", nullptr, "czram_f7.bin", true, false},
        {"missing poly", "poly", nullptr, "poly_f7.bin", false, false},
        {"short tattr", nullptr, "tattr", "", true, true},
        {"short pal", nullptr, "pal", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m68k_memory_clear();
        remove_dir(dir);
        dir = make_temp_dir();
        ASSERT_TRUE(write_dump(dir, 7, {}, fill, c.skip, c.short_part));
        bool ok = true;
        std::string out = load(7, &ok);
        EXPECT_FALSE(ok);
        if (*c.line) EXPECT_EQ(out, "[SCENE] no " + dir + "/" + c.line + "\n");
        else EXPECT_EQ(out, "");
        // Byte 1 tells loaded from untouched because its pattern value is not zero: fill(1, 1) is
        // 37 + 7 = 44 and fill(3, 1) is 111 + 7 = 118.
        EXPECT_EQ(board_mem()->palette[1] == fill(1, 1), c.pal_loaded);
        EXPECT_EQ(board_mem()->czram[1] == fill(3, 1), c.czram_loaded);
        // A part that fails leaves its block untouched.
        EXPECT_EQ(board_mem()->text_attr[1], 0);
    }
    // A tattr file of 17 bytes is refused as well.
    ASSERT_TRUE(write_dump(dir, 8, {}, fill));
    ASSERT_TRUE(write_file(dump_path(dir, "tattr", 8), std::vector<uint8_t>(17, 1)));
    bool ok = true;
    EXPECT_EQ(load(8, &ok), "");
    EXPECT_FALSE(ok);
}

}  // namespace
