// The test game's DSP program on the real glue: one polygon record and one arming per
// vblank, frame after frame, with no fault.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "render/render.h"
#include "sound/c25_core.h"
#include "sound/dsp_board.h"
#include "tests/dsp/render_fake.h"

namespace {
GameDescriptor make_desc() {
    GameDescriptor d = {};
    d.set_name = "testgame";
    d.point_roms[0] = "pt_lo.bin";
    d.point_roms[4] = "pt_mid.bin";
    d.point_roms[8] = "pt_hi.bin";
    d.point_rom_banks = 1;
    d.switch_prefix = "TG";
    return d;
}
GameDescriptor g_desc = make_desc();
}  // namespace
const GameDescriptor* game_desc = &g_desc;

namespace {

TEST(TestgameDsp, OneRecordPerFrame) {
    char dir[] = "/tmp/tg_dsp_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<uint8_t> zeros(kDspPointChipWords);
    for (const char* n : {"pt_lo.bin", "pt_mid.bin", "pt_hi.bin"}) {
        FILE* f = std::fopen((std::string(dir) + "/" + n).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(dsp_init(dir));
    for (const char* n : {"pt_lo.bin", "pt_mid.bin", "pt_hi.bin"}) std::remove((std::string(dir) + "/" + n).c_str());
    rmdir(dir);

    dsp_control_write(0x01);
    ::testing::internal::CaptureStderr();
    for (int frame = 0; frame < 5; frame++) {
        // As the slice driver does: the window covers the first slice and part of the next.
        dsp_set_vblank_window(true);
        dsp_run_master(10416);
        dsp_run_master(3869);
        dsp_set_vblank_window(false);
        dsp_run_master(6547);
        for (int s = 2; s < 16; s++) dsp_run_master(10416);
        dsp_irq_vblank();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // No record before the first vblank; one per vblank after, armed inside the window.
    ASSERT_EQ(g_render.records.size(), 4u);
    EXPECT_EQ(g_render.block_begins, 4);
    EXPECT_EQ(g_render.arms, (std::vector<uint8_t>{1, 1, 1, 1}));
    const DspPolyRecord& r = g_render.records[0];
    EXPECT_EQ(r.w[6], 0xFFC0);   // vertex 0 x = -64
    EXPECT_EQ(r.w[18], 0x0040);  // vertex 2 x = +64
    EXPECT_EQ(r.w[27], 0x8000);
    C25State* c = dsp_context();
    EXPECT_EQ(c->idle, 1);
    EXPECT_EQ(c->imr, 1);
    EXPECT_EQ(c->stack_depth, 0);
    EXPECT_EQ(c->pdp_runs, 4u);
}

}  // namespace
