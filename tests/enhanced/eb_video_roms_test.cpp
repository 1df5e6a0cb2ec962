// The video ROM load: a sprite ROM one byte short leaves the game without sprites and
// start-up goes on.
#include <gtest/gtest.h>

#include "boards/enhanced/eb_video.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/platform/temp_dir.h"

namespace {

TEST(EbVideoRoms, ShortSpriteRomMeansNoSprites) {
    TempDir t;
    ASSERT_TRUE(write_file(t / "tex0.bin", std::string(0x200000, '\0')));
    ASSERT_TRUE(write_file(t / "map_l.bin", std::string(0x200000, '\0')));
    ASSERT_TRUE(write_file(t / "map_h.bin", std::string(0x80000, '\0')));
    ASSERT_TRUE(write_file(t / "spr0.bin", std::string(0x200000, '\1')));
    ASSERT_TRUE(write_file(t / "spr1.bin", std::string(0x200000 - 1, '\1')));
    EbGameDescriptor d = eb_fixture_desc;
    d.texture_roms[0] = "tex0.bin";
    d.texmap_rom_low = "map_l.bin";
    d.texmap_rom_high = "map_h.bin";
    d.sprite_roms[0] = "spr0.bin";
    d.sprite_roms[1] = "spr1.bin";
    d.sprite_rom_count = 2;
    eb_fixture_setup(&d);
    testing::internal::CaptureStdout();
    eb_video_load_roms(t.path.c_str());  // no point ROM here: false, but the sprites decide nothing
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[VIDEO] cannot read " + (t / "spr1.bin") + " -- no sprites\n"), std::string::npos) << out;

    d.sprite_rom_count = 1;
    testing::internal::CaptureStdout();
    eb_video_load_roms(t.path.c_str());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("no sprites"), std::string::npos) << out;
}

}  // namespace
