// The picture arithmetic of the MIPS window host: the widescreen extra, the game area
// beside the bars, the in-between pick and the two-copies scale.
#include <gtest/gtest.h>

#include "boards/mips/host/mb_present.h"

namespace {

TEST(MipsPresent, WideExtraOfDrawables) {
    EXPECT_EQ(mb_wide_extra(1920, 1080), 107);  // picture 854 wide
    EXPECT_EQ(mb_wide_extra(1280, 960), 0);
    EXPECT_EQ(mb_wide_extra(1000, 1200), 0);    // narrower than 4:3: none
    EXPECT_EQ(mb_wide_extra(10000, 480), 400);  // clamped
    EXPECT_EQ(mb_wide_extra(1920, 0), 0);
}

TEST(MipsPresent, GameAreaIsTheCentral640Columns) {
    // An 854-wide picture filling 1920x1080: the game area sits inside, past the extra.
    PictureRect r{0, 0, 1920, 1080};
    PictureRect a = mb_game_area(r, 854, 107);
    EXPECT_EQ(a.x, 240);
    EXPECT_EQ(a.w, 1438);
    EXPECT_EQ(a.h, 1080);
    // A 640-wide picture between bars: the area is the picture.
    r = PictureRect{240, 0, 1440, 1080};
    a = mb_game_area(r, 640, 0);
    EXPECT_EQ(a.x, 240);
    EXPECT_EQ(a.w, 1440);
}

TEST(MipsPresent, InBetweenPick) {
    const double one[] = {0.5, 1.0};
    EXPECT_EQ(mb_midframe_pick(one, 2, 0.4), 0);  // the in-between
    EXPECT_EQ(mb_midframe_pick(one, 2, 0.6), 1);  // the frame
    const double two[] = {1.0 / 3, 2.0 / 3, 1.0};
    EXPECT_EQ(mb_midframe_pick(two, 3, 0.2), 0);
    EXPECT_EQ(mb_midframe_pick(two, 3, 0.5), 1);
    EXPECT_EQ(mb_midframe_pick(two, 3, 0.9), 2);
    EXPECT_EQ(mb_midframe_pick(two, 1, 0.9), 0);
}

TEST(MipsPresent, TwoCopiesScale) {
    struct Case {
        int w, h, wide, scale;
    } cases[] = {
        {1920, 1040, 0, 1}, {3840, 1080, 0, 2}, {3840, 2160, 0, 3}, {5120, 2160, 0, 4},
        {3840, 1080, 1, 2}, {1280, 960, 0, 1},  {600, 400, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(mb_two_player_scale(c.w, c.h, c.wide), c.scale) << c.w << "x" << c.h;
}

}  // namespace
