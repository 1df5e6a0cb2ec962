// zv --render-dump DIR FRAME OUT ROMDIR on a generated dump and ROM folder: the missing
// part, the unwritable output, and the picture against a golden image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "core/rom_set.h"
#include "games/zv/zv_descriptor.h"
#include "tests/e2e/golden_image.h"
#include "tests/e2e/run_program.h"
#include "tests/kit/scene_kit.h"

const GameDescriptor* game_desc = &zv_descriptor;

using namespace scene_kit;

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Palette banks of the scene.
constexpr int kBankFront = 1, kBankBack = 2, kBankBackdrop = 3, kBankFogged = 4, kBankText = 5, kBankGlyph = 6;
constexpr int kCodeFront = 70, kCodeBack = 71, kCodeFogged = 72, kCodeGlyph = 73;

// A square of half size h facing the eye whose texels run from (0, 0) over size x size,
// in palette bank `bank`, at brightness 0x40 (the texture as it is).
PolyRecord textured_square(int32_t h, int size, int tex_bank, int tex_format, int bank) {
    PolyRecord r = square(h, 0x40);
    r.b = 0x40 << 16 | bank << 8;
    r.tex_bank = tex_bank;
    r.tex_format = tex_format;
    for (PolyVertex& v : r.v) {
        v.u = v.u ? size - 1 : 0;
        v.v = v.v ? size - 1 : 0;
    }
    return r;
}

// Texture bank 0: a 16 x 16 grid of cells, tile (row, col) of lane 0 in colour
// row x 16 + col with a diagonal in colour 255. Texture bank 1: tiles of lane 5 striped
// across in colours 1 and 2, the odd columns' tiles swapped (striped down). Texture
// bank 2: one tile of lane 7 holding an "F" in its high nibbles (1 on 0) and 2 in the low
// ones, plain, upside down, mirrored and both by column; row 2 points past the tiles.
void make_textures(TextureRoms& t) {
    const uint32_t glyph = 7 * 8192 + 3;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const bool f = (x >= 3 && x <= 5 && y >= 2 && y <= 13) || (y >= 2 && y <= 4 && x >= 3 && x <= 12) ||
                           (y >= 7 && y <= 9 && x >= 3 && x <= 9);
            t.texel(glyph, x, y, (uint8_t)((f ? 0x10 : 0x00) | 2));
        }
    const int flips[4] = {0, 2, 4, 6};
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 16; col++) t.map_tile(2, row, col, glyph, row == 2 ? 1 : flips[col & 3]);
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 16; col++) {
            const uint32_t cell = 1 + (uint32_t)(row * 16 + col);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) t.texel(cell, x, y, x == y ? 255 : (uint8_t)(row * 16 + col));
            t.map_tile(0, row, col, cell);
            t.map_tile(1, row, col, 5 * 8192 + 1, (col & 1) ? 8 : 0);
        }
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) t.texel(5 * 8192 + 1, x, y, y < 8 ? 1 : 2);
}

// The palette, mixer, fog table and text layer of the scene.
void make_image(DumpImage& img) {
    for (int i = 0; i < 256; i++) {
        img.colour(kBankFront, i, (uint8_t)((i & 15) * 16), (uint8_t)((i >> 4) * 16), 160);
        img.colour(kBankFogged, i, (uint8_t)((i & 15) * 16), 0, (uint8_t)((i >> 4) * 16));
    }
    img.colour(kBankFront, 255, 255, 255, 255);
    img.colour(kBankFogged, 255, 0, 0, 0);
    img.colour(kBankBack, 1, 20, 60, 220);
    img.colour(kBankBack, 2, 40, 220, 220);
    img.colour(kBankBackdrop, 255, 30, 30, 80);
    img.colour(kBankText, 0x21, 250, 220, 40);
    img.colour(kBankText, 0x32, 240, 40, 40);
    // 4-bit texels take colours 224 + value.
    img.colour(kBankGlyph, 224, 60, 60, 60);
    img.colour(kBankGlyph, 225, 255, 140, 0);
    img.colour(kBankGlyph, 226, 255, 0, 255);
    img.gains(0x100, 0x100, 0x100);
    img.mixer[0] = 1;  // shadow colours on
    img.mixer[4] = kBankBackdrop;
    img.mixer[7] = kBankText;
    img.shadow_colour(0, 128, 128, 128);
    // Fog table 1, half dense everywhere, in fog colour 1 (white).
    img.fog_table(1, 128);
    img.mixer[0x84 + 1] = 3;
    img.fog_colour(1, 255, 255, 255);
    // Text: tile 0 see-through, tile 1 a box outline, tile 2 a filled block, tile 3 shadow.
    img.text_fill(0, 15);
    img.text_fill(1, 15);
    for (int k = 0; k < 16; k++) {
        img.text_pixel(1, k, 0, 1);
        img.text_pixel(1, k, 15, 1);
        img.text_pixel(1, 0, k, 1);
        img.text_pixel(1, 15, k, 1);
    }
    img.text_fill(2, 2);
    img.text_fill(3, 0xC);
    // With the x scroll 852 text column c covers screen x 16c + 8 ..
    img.text_scroll(852, 0);
    for (int col = 1; col <= 8; col++) img.text_map(1, col, col & 1 ? 1 : 2, col & 1 ? 2 : 3);
    for (int col = 14; col <= 29; col++) img.text_map(20, col, 1, 2);
    for (int col = 14; col <= 17; col++) {
        img.text_map(12, col, 3, 15);
        img.text_map(13, col, 3, 15);
    }
}

// zv's ROM folder: zeros, but for gamma ramps, the textures, and the point ROM with one
// square model per object code.
void make_roms(const ProgramFolder& pf) {
    const RomFileSpec* list = nullptr;
    int n = rom_builtin_list(&list);
    ASSERT_GT(n, 0);
    ASSERT_EQ(mkdir(pf.path("roms").c_str(), 0755), 0);
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(pf.write_file(std::string("roms/") + list[i].name, std::string(list[i].size, '\0')));
    // Blue's gamma ROM dims to 3/4: the picture's blue is 3/4 of the colours'.
    for (int c = 0; c < 3; c++)
        ASSERT_TRUE(write_gamma_ramp(pf.path("roms/") + zv_descriptor.gamma_roms[c], c == 2 ? 3 : 1, c == 2 ? 4 : 1));
    TextureRoms tex;
    make_textures(tex);
    const GameDescriptor& d = zv_descriptor;
    ASSERT_TRUE(tex.write(pf.path("roms"), d.cg_roms, d.ccr_rom_low, d.ccr_rom_high));

    PointRom rom(0x10000, 0x1000);
    // Formats: 1 and 0 are 8-bit texels (1 also keeps the text off), 2 the high nibbles.
    const PolyRecord models[4] = {textured_square(80, 256, 0, 1, kBankFront),
                                  textured_square(200, 256, 1, 0, kBankBack),
                                  textured_square(60, 256, 0, 0, kBankFogged),
                                  textured_square(60, 64, 2, 2, kBankGlyph)};
    const int codes[4] = {kCodeFront, kCodeBack, kCodeFogged, kCodeGlyph};
    for (int i = 0; i < 4; i++) {
        PolyRecord r = models[i];
        if (codes[i] == kCodeFogged) r.a = 1 << 10;  // fog table 1
        rom.begin_group();
        const uint32_t g = rom.group_start;
        rom.polygon(r);
        rom.end_group();
        rom.table(codes[i], {g});
    }
    const char* planes[3] = {zv_descriptor.point_roms[0], zv_descriptor.point_roms[4], zv_descriptor.point_roms[8]};
    ASSERT_TRUE(write_point_rom_planes(pf.path("roms"), rom.words, planes));
}

// The camera looks down z with a pixel per unit at z = 320. The front square comes
// first in the list, so only the depth sort puts it over the larger one behind it.
std::vector<int32_t> scene_list() {
    DisplayList dl;
    dl.camera(Camera{});
    dl.object(kCodeFront, identity(), 60, -40, 320);
    const Mat3 turn30 = {{{28377, 16384, 0}, {-16384, 28377, 0}, {0, 0, kOne}}};
    dl.object(kCodeBack, turn30, -60, 20, 640);
    dl.object(kCodeFogged, identity(), -200, -120, 400);
    dl.object(kCodeGlyph, identity(), 220, -150, 400);
    dl.end();
    return dl.words;
}

// llvmpipe in a hidden window of SDL's offscreen driver, no display needed.
const std::vector<std::pair<std::string, std::string>> kGlEnv = {{"SDL_VIDEODRIVER", "offscreen"},
                                                                 {"LIBGL_ALWAYS_SOFTWARE", "1"}};

TEST(RenderDumpRun, PictureMatchesTheGoldenImage) {
    ProgramFolder pf(ENG_ZV_BIN, "zevrinsprint.log");
    make_roms(pf);
    DumpImage img;
    make_image(img);
    ASSERT_EQ(mkdir(pf.path("dumps").c_str(), 0755), 0);
    ASSERT_TRUE(write_dump(pf.path("dumps"), 3, scene_list(), img));

    ProgramRun r = pf.run({"--render-dump", "dumps", "3", "out.ppm", "roms"}, kGlEnv);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "[GL] render-dump: 4 quads\n")) << r.log;
    const std::string got = pf.read_file("out.ppm");
    ASSERT_EQ(got.rfind("P6\n640 480\n255\n", 0), 0u);
    ASSERT_EQ(got.size(), 15u + 640u * 480u * 3u);

    // What the scene must show whatever the golden holds (blue through its 3/4 gamma).
    struct Probe {
        const char* what;
        int x, y, r, g, b;
    };
    const Probe probes[] = {
        {"backdrop: entry 255 of the background bank", 5, 5, 30, 30, 60},
        {"front square over the back one: cell 0, 0", 307, 203, 0, 0, 120},
        {"front square: cell 15, 15 in colour 255", 455, 355, 255, 255, 191},
        {"back square: stripe colour 1", 290, 150, 20, 60, 165},
        {"back square under a shadow tile", 240, 200, 20, 110, 82},
        {"fogged square: half way to white", 120, 295, 136, 128, 102},
        {"text block in colour 0x32 of the text bank", 50, 24, 240, 40, 30},
        {"4-bit texels: the F's high nibble, colour 225", 454, 395, 255, 140, 0},
        {"4-bit texels: a map row past the tiles, colour 224", 454, 380, 60, 60, 45},
    };
    for (const Probe& p : probes) {
        const uint8_t* px = (const uint8_t*)got.data() + 15 + 3 * (p.y * 640 + p.x);
        EXPECT_NEAR(px[0], p.r, 3) << p.what;
        EXPECT_NEAR(px[1], p.g, 3) << p.what;
        EXPECT_NEAR(px[2], p.b, 3) << p.what;
    }

    const std::string golden = std::string(ENG_GOLDEN_DIR) + "/render_dump_scene.ppm.gz";
    if (golden_update_wanted()) {
        ASSERT_FALSE(HasFailure()) << "no golden from a picture that misses the probes";
        ASSERT_TRUE(write_gz(golden, got)) << golden;
        GTEST_SKIP() << "wrote " << golden;
    }
    // A few values of rasterisation difference on a few edge pixels.
    EXPECT_LE(golden_diff(got, golden, 3), 64u) << golden;
}

uint8_t no_fill(int, size_t) { return 0; }

TEST(RenderDumpRun, MissingPartAndUnwritableOutput) {
    ProgramFolder pf(ENG_ZV_BIN, "zevrinsprint.log");
    make_roms(pf);
    ASSERT_EQ(mkdir(pf.path("dumps").c_str(), 0755), 0);
    ASSERT_TRUE(write_dump(pf.path("dumps"), 7, scene_list(), no_fill, "czram"));
    ASSERT_TRUE(write_dump(pf.path("dumps"), 8, scene_list(), no_fill));

    // A missing part: its path and start-up failure.
    ProgramRun r = pf.run({"--render-dump", "dumps", "7", "out.ppm", "roms"}, kGlEnv);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_TRUE(has(r.log, "[SCENE] no dumps/czram_f7.bin\n")) << r.log;
    EXPECT_FALSE(pf.exists("out.ppm"));

    // A complete dump into a folder that does not exist: drawn, then the write fails.
    r = pf.run({"--render-dump", "dumps", "8", "nosuchdir/out.ppm", "roms"}, kGlEnv);
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_FALSE(has(r.log, "[SCENE]")) << r.log;
    EXPECT_TRUE(has(r.log, "[GL] render-dump: 4 quads\n")) << r.log;
}

}  // namespace
