// The crosshair PNG reader on pictures made by ImageMagick and by a hand-made chunk writer
// (tests/xhair/png_writer.py), the file list built from both folders, and cycling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/settings_store.h"
#include "host/xhair_draw.h"
#include "host/xhair_image.h"
#include "tests/host/scratch_cwd.h"
#include "tests/platform/temp_dir.h"

// The host library links the base board's records; these tests use none of them.
const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

using Bytes = std::vector<uint8_t>;

// The pictures, made once for the suite.
class XhairPng : public ::testing::Test {
protected:
    // The fixture owns this raw pointer: it is set in SetUpTestSuite and deleted in
    // TearDownTestSuite, so the folder and its pictures outlive the single tests and are removed
    // once at the end.
    static TempDir* dir;
    // A failed setup does not stop the suite by itself, so the tests begin by asserting this flag
    // before they use a picture.
    static bool made;
    static void SetUpTestSuite() {
        dir = new TempDir;
        // Needs dir to be set already, because at() and make_all() dereference it.
        made = make_all();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string at(const std::string& name) { return (*dir) / name; }
    // True only when the shell ran and ended with status 0. A failed cd inside a "cd ... &&
    // convert ..." command therefore counts as a failure too.
    static bool run(const std::string& cmd) { return system(cmd.c_str()) == 0; }
    static bool raw(const std::string& name, const Bytes& b) {
        return write_file(at(name), std::string(b.begin(), b.end()));
    }
    // The order matters: the raw files must exist before the convert commands read them. The &&
    // chain stops at the first step that fails, so true means that every picture was written.
    static bool make_all() {
        const std::string d = dir->path + "/";
        return run("python3 " ENG_XHAIR_WRITER " " + dir->path) &&
               raw("rgba.raw", kRgba) && raw("grey.raw", kGrey) && raw("rgb.raw", kRgb) &&
               run("cd " + d + " && convert -size 3x2 -depth 8 rgba:rgba.raw PNG32:im_rgba.png") &&
               run("cd " + d + " && convert -size 3x2 -depth 8 gray:grey.raw -define png:color-type=0 "
                   "-define png:bit-depth=8 im_grey.png") &&
               run("cd " + d + " && convert -size 3x2 -depth 8 rgb:rgb.raw PNG8:im_palette.png") &&
               run("cd " + d + " && convert -size 4x4 xc:'rgb(10%,50%,90%)' -define png:bit-depth=16 "
                   "-define png:color-type=2 im_16bit.png") &&
               run("cd " + d + " && convert -size 4x4 xc:red -interlace PNG PNG24:im_interlaced.png") &&
               run("cd " + d + " && convert -size 257x10 xc:blue PNG24:im_257x10.png");
    }
    // IHDR's bit depth and colour type of a file, to be sure a case is what it says.
    static std::pair<int, int> depth_and_type(const std::string& name) {
        // A PNG starts with 8 signature bytes, then IHDR's length (4), type (4), width (4) and
        // height (4). That puts the bit depth at offset 24 and the colour type at 25, so at least
        // 26 bytes are needed.
        std::string s = read_file(at(name));
        if (s.size() < 26) return {-1, -1};
        // The casts keep a byte above 127 from turning negative where char is signed.
        return {(uint8_t)s[24], (uint8_t)s[25]};
    }

    static const Bytes kRgba, kGrey, kRgb;
};
TempDir* XhairPng::dir;
bool XhairPng::made;
// Six RGBA pixels, row by row for 3x2. The third is blue with alpha 0 and must come back as 0, 0,
// 255, 0, so the reader may neither clear nor premultiply colours under transparent pixels.
const Bytes XhairPng::kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                               10, 20, 30, 40, 250, 240, 230, 220, 1, 2, 3, 4};
const Bytes XhairPng::kGrey = {0, 64, 128, 192, 255, 7};
// Six pixels but only three distinct colours, so the PNG8 version can hold them in a palette
// without loss and the comparison can be exact.
const Bytes XhairPng::kRgb = {255, 0, 0, 0, 0, 255, 20, 200, 40, 255, 0, 0, 20, 200, 40, 0, 0, 255};

// Gives the expected output for opaque grey: 64 becomes 64, 64, 64, 255.
Bytes grey_rgba(const Bytes& g) {
    Bytes out;
    for (uint8_t v : g) out.insert(out.end(), {v, v, v, 255});
    return out;
}
Bytes rgb_rgba(const Bytes& c) {
    Bytes out;
    // Testing i + 2 against the size stops before an incomplete triple, and also holds for an
    // empty input, where size() - 2 would wrap around.
    for (size_t i = 0; i + 2 < c.size(); i += 3) out.insert(out.end(), {c[i], c[i + 1], c[i + 2], 255});
    return out;
}

// Holds either pixels with an empty error, or an error with no pixels and whatever sizes the
// reader left behind.
struct Decoded {
    Bytes pixels;
    int w = 0, h = 0;
    std::string error;
};
Decoded read(const std::string& path) {
    Decoded d;
    // A marker that matches none of the expected texts, so a reader that fails without setting its
    // error shows up as "unset".
    const char* error = "unset";
    uint8_t* p = xhair_png_read(path.c_str(), &d.w, &d.h, &error);
    if (p) {
        // Copied before the buffer is released, four bytes per pixel. The cast makes the whole
        // product a size_t.
        d.pixels.assign(p, p + (size_t)d.w * d.h * 4);
        xhair_pixels_free(p);
    } else {
        d.error = error ? error : "<null>";
    }
    return d;
}

TEST_F(XhairPng, ImageMagickPicturesDecodeToTheirRgba) {
    ASSERT_TRUE(made) << "the test pictures could not be made (python3, ImageMagick)";
    // Checks that ImageMagick kept the requested formats: colour type 6 is RGBA, 0 is grey and 3
    // is palette. Otherwise a case could pass without testing its own format.
    EXPECT_EQ(depth_and_type("im_rgba.png"), std::make_pair(8, 6));
    EXPECT_EQ(depth_and_type("im_grey.png"), std::make_pair(8, 0));
    EXPECT_EQ(depth_and_type("im_palette.png"), std::make_pair(8, 3));
    struct Case {
        const char* file;
        Bytes want;
    } const cases[] = {
        {"im_rgba.png", kRgba},
        {"im_grey.png", grey_rgba(kGrey)},
        {"im_palette.png", rgb_rgba(kRgb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = read(at(c.file));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.w, 3);
        EXPECT_EQ(d.h, 2);
        EXPECT_EQ(d.pixels, c.want);
    }
}

TEST_F(XhairPng, HandMadeChunkLayoutsDecode) {
    ASSERT_TRUE(made);
    struct Case {
        const char* file;
        int w, h;
        Bytes want;
    } const cases[] = {
        // the key grey turns transparent, other greys stay opaque
        {"grey_key.png", 3, 1, {5, 5, 5, 0, 7, 7, 7, 255, 5, 5, 5, 0}},
        // a one-byte grey tRNS keys grey 0
        {"grey_key_short.png", 2, 1, {0, 0, 0, 0, 9, 9, 9, 255}},
        {"rgb_key.png", 2, 1, {10, 20, 30, 0, 10, 20, 31, 255}},
        // entries past a short palette are opaque black; tRNS sets only the entries it holds
        {"short_palette.png", 3, 1, {200, 10, 20, 128, 30, 40, 50, 255, 0, 0, 0, 255}},
        {"odd_order.png", 2, 1, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"split_idat.png", 2, 1, {11, 11, 11, 200, 22, 22, 22, 100}},
        {"filters.png", 3, 5, rgb_rgba({10, 20, 30, 200, 100, 50, 1, 2, 3, 40, 50, 60, 40, 50, 60, 255, 0, 128,
                                        9, 9, 9, 250, 251, 252, 0, 0, 0, 7, 8, 9, 70, 80, 90, 170, 180, 190,
                                        1, 1, 1, 2, 2, 2, 3, 3, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = read(at(c.file));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        EXPECT_EQ(d.pixels, c.want);
    }
}

// Each case must give its exact reason, not just fail. The size limit applies to each side alone
// (257x10 is refused), and a width of zero is reported with the same text.
TEST_F(XhairPng, RefusalsNameTheirReason) {
    ASSERT_TRUE(made);
    // Confirms that the file really has 16 bits per channel, so that its refusal below is for the
    // depth.
    EXPECT_EQ(depth_and_type("im_16bit.png").first, 16);
    struct Case {
        const char* file;
        const char* error;
    } const cases[] = {
        {"missing.png", kXhairCannotOpen},
        {"tiny.png", kXhairNotPng},
        {"bad_signature.png", kXhairNotPng},
        {"rgba.raw", kXhairNotPng},
        {"im_16bit.png", kXhairUnsupported},
        {"im_interlaced.png", kXhairUnsupported},
        {"interlaced_hand.png", kXhairUnsupported},
        {"colour7.png", kXhairUnsupported},
        {"colour1.png", kXhairUnsupported},
        {"depth4.png", kXhairUnsupported},
        {"no_ihdr.png", kXhairUnsupported},
        {"short_ihdr.png", kXhairUnsupported},
        {"no_idat.png", kXhairUnsupported},
        {"overlong_chunk.png", kXhairUnsupported},
        {"wide16.png", kXhairUnsupported},
        {"im_257x10.png", kXhairTooLarge},
        {"tall.png", kXhairTooLarge},
        {"zero_wide.png", kXhairTooLarge},
        {"damaged_idat.png", kXhairDamaged},
        {"short_data.png", kXhairDamaged},
        {"bad_filter.png", kXhairDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = read(at(c.file));
        EXPECT_EQ(d.error, c.error);
        // read() fills pixels only from a non-null result, so an empty vector shows that nothing
        // was returned with the error.
        EXPECT_TRUE(d.pixels.empty());
    }
    // The loop compares with the constants themselves and would not notice a changed wording;
    // these two lines fix the text the user sees.
    EXPECT_STREQ(kXhairUnsupported, "unsupported PNG (use 8 bits per channel, not interlaced)");
    EXPECT_STREQ(kXhairTooLarge, "too large (at most 256 x 256)");
}

TEST_F(XhairPng, SizeLimitsOfTheFile) {
    ASSERT_TRUE(made);
    std::string good = read_file(at("grey_key.png"));
    // 33 bytes is the smallest file taken; the signature alone with padding is still no image.
    Bytes small(good.begin(), good.begin() + 33);
    const char* error = nullptr;
    int w, h;
    // One byte under the minimum. 33 is the signature (8) plus a complete IHDR chunk: length 4,
    // type 4, data 13, CRC 4.
    EXPECT_EQ(xhair_png_decode(small.data(), 32, &w, &h, &error), nullptr);
    EXPECT_STREQ(error, kXhairNotPng);
    EXPECT_EQ(xhair_png_decode(small.data(), 33, &w, &h, &error), nullptr);
    EXPECT_STREQ(error, kXhairUnsupported);  // IHDR, but no image data
    Bytes g(good.begin(), good.end());
    // The size is 32 MiB plus one byte while the buffer is tiny, so the decoder has to refuse on
    // the size before it reads the data.
    EXPECT_EQ(xhair_png_decode(g.data(), 33554433ull, &w, &h, &error), nullptr);
    EXPECT_STREQ(error, kXhairNotPng);
    // Trailing bytes after IEND are ignored.
    g.resize(g.size() + 100, 0xAB);
    uint8_t* p = xhair_png_decode(g.data(), g.size(), &w, &h, &error);
    ASSERT_NE(p, nullptr);
    xhair_pixels_free(p);
}

// ---- The list of files ----
class XhairScan : public ::testing::Test {
protected:
    // As a member it is constructed before the constructor body runs, so the relative paths used
    // there already land in the scratch folder.
    ScratchCwd scratch;
    // The trailing slash is needed because a base is put directly in front of "crosshair.png".
    std::string cwd() { return scratch.dir.path + "/"; }
    XhairScan() {
        // Cleared before the settings are loaded, so a value inherited from the calling shell is
        // not present.
        unsetenv("ENG_SET");
        cfgx_load("settings.cfg");
        mkdir("crosshairs", 0755);
    }
    // The content is no PNG; the scan lists files by name without decoding them.
    void touch(const std::string& path) { write_file(path, "x"); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Choices count from 1, because position 0 stands for the built-in cross.
        for (int i = 1; i <= xhair_count(); i++) out.push_back(xhair_choice_name(i));
        return out;
    }
};

TEST_F(XhairScan, FolderNamesBySuffixAndLengthSortedBytewise) {
    touch("crosshairs/b.png");
    touch("crosshairs/CROSS.PNG");
    touch("crosshairs/a.png");
    touch("crosshairs/.png");
    touch("crosshairs/dot.PnG");
    touch("crosshairs/notes.txt");
    touch("crosshairs/" + std::string(55, 'l') + ".png");  // 59 characters: listed
    touch("crosshairs/" + std::string(56, 'm') + ".png");  // 60: not
    // A folder with a matching suffix must not be listed.
    mkdir("crosshairs/dir.png", 0755);
    xhair_scan_bases(nullptr);
    // Bytewise order puts capitals first: 'C' is 0x43 and 'a' is 0x61.
    EXPECT_EQ(names(), (std::vector<std::string>{"CROSS.PNG", "a.png", "b.png", "dot.PnG", std::string(55, 'l') + ".png"}));
    EXPECT_STREQ(xhair_choice_path(2), "crosshairs/a.png");
    EXPECT_STREQ(xhair_current_name(), "built-in");
    EXPECT_EQ(xhair_choice_path(0), nullptr);
    // One past the five listed files.
    EXPECT_EQ(xhair_choice_path(6), nullptr);
}

TEST_F(XhairScan, BothBasesListAFolderFileOnceAndCrosshairPngByPath) {
    touch("crosshair.png");
    touch("crosshairs/one.png");
    // The second base is the absolute path of the current folder, so both bases see the same
    // files.
    xhair_scan_bases(cwd().c_str());
    // "crosshair.png" twice (its two paths differ), the folder file once.
    ASSERT_EQ(xhair_count(), 3);
    EXPECT_STREQ(xhair_choice_path(1), "crosshair.png");
    EXPECT_STREQ(xhair_choice_path(2), "crosshairs/one.png");
    EXPECT_EQ(xhair_choice_path(3), cwd() + "crosshair.png");
    // The same base twice: "crosshair.png" is found by its path and the base is skipped.
    xhair_scan_bases("");
    EXPECT_EQ(xhair_count(), 2);
}

TEST_F(XhairScan, AtMost63FilesAfterCrosshairPng) {
    touch("crosshair.png");
    char name[32];
    for (int i = 0; i < 70; i++) {
        snprintf(name, sizeof name, "crosshairs/x%02d.png", i);
        touch(name);
    }
    xhair_scan_bases(cwd().c_str());
    // The limit of 63 includes crosshair.png: one plus the 62 files x00 to x61. The remaining
    // folder files and the second crosshair.png path find no room.
    EXPECT_EQ(xhair_count(), 63);
    EXPECT_STREQ(xhair_choice_name(1), "crosshair.png");
    // The first ones in sorted order, whatever order the folder lists them in.
    for (int i = 2; i <= 63; i++) {
        snprintf(name, sizeof name, "x%02d.png", i - 2);
        EXPECT_STREQ(xhair_choice_name(i), name);
    }
}

TEST_F(XhairScan, AnOverlongBaseIsSkippedNotCut) {
    touch("crosshairs/a.png");
    // Repeated slashes still name the same folder, so the length is the only thing wrong with this
    // base.
    std::string base = cwd() + std::string(700, '/');
    xhair_scan_bases(base.c_str());
    EXPECT_EQ(xhair_count(), 1);  // the empty base's file only
}

TEST_F(XhairScan, CyclingWrapsThroughTheBuiltInCrossAndSaves) {
    touch("crosshairs/a.png");
    touch("crosshairs/b.png");
    xhair_scan_bases(nullptr);
    xhair_cycle(-1);  // back from the built-in cross: the last file
    EXPECT_STREQ(xhair_current_name(), "b.png");
    // The file is read back straight after the step, so cycling must write the setting at once.
    EXPECT_NE(read_file("settings.cfg").find("crosshair_image = b.png\n"), std::string::npos);
    // With two files there are three positions: 0 built-in, 1 a.png, 2 b.png. One step on from 2
    // wraps to 0, which is saved as an empty value.
    xhair_cycle(1);
    EXPECT_STREQ(xhair_current_name(), "built-in");
    EXPECT_NE(read_file("settings.cfg").find("crosshair_image = \n"), std::string::npos);
    // Zero counts as a step forward, from the built-in cross to a.png.
    xhair_cycle(0);
    EXPECT_STREQ(xhair_current_name(), "a.png");
    // A new scan selects the saved name.
    xhair_cycle(5);
    xhair_scan_bases(nullptr);
    EXPECT_STREQ(xhair_current_name(), "b.png");
    EXPECT_EQ(xhair_selected(), 2);
}

TEST_F(XhairScan, ASavedNameThatIsGoneSelectsTheBuiltInAndKeepsTheSetting) {
    write_file("settings.cfg", "crosshair_image = gone.png\n");
    // The constructor loaded the settings before this file existed, so they must be loaded again.
    cfgx_load("settings.cfg");
    touch("crosshairs/a.png");
    xhair_scan_bases(nullptr);
    EXPECT_STREQ(xhair_current_name(), "built-in");
    // Comparing the whole file shows that the scan wrote nothing, so the choice can return when
    // its file does.
    EXPECT_EQ(read_file("settings.cfg"), "crosshair_image = gone.png\n");
    EXPECT_STREQ(cfgx_get("crosshair_image"), "gone.png");
}

TEST_F(XhairScan, WithoutFilesCyclingStaysOnTheBuiltInCross) {
    xhair_scan_bases(nullptr);
    EXPECT_EQ(xhair_count(), 0);
    xhair_cycle(1);
    xhair_cycle(-1);
    EXPECT_STREQ(xhair_current_name(), "built-in");
}

TEST(XhairQuad, ShownAtOwnSizeOn1080AndInProportion) {
    // The scale is 540 / 1080 = 0.5, so 64 pixels become 32. Centred on (100, 50), the quad starts
    // 16 before it, at 84 and 34.
    XhairQuad q = xhair_quad(100.0f, 50.0f, 540.0f, 64, 64);
    EXPECT_FLOAT_EQ(q.x1 - q.x0, 32.0f);
    EXPECT_FLOAT_EQ(q.y1 - q.y0, 32.0f);
    EXPECT_FLOAT_EQ(q.x0, 84.0f);
    EXPECT_FLOAT_EQ(q.y0, 34.0f);
    // At a height of 1080 the scale is 1. Unequal sides would reveal a swapped width and height.
    q = xhair_quad(0.0f, 0.0f, 1080.0f, 30, 10);
    EXPECT_FLOAT_EQ(q.x1 - q.x0, 30.0f);
    EXPECT_FLOAT_EQ(q.y1 - q.y0, 10.0f);
}

}  // namespace
