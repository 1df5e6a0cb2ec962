// The real rasteriser and compositor on the render thread: frames submitted from the
// board's live state come back as pictures with their 3D, in-betweens included. Runs no
// guest context, so the ThreadSanitizer stage runs it too.
#include <gtest/gtest.h>

#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_rlist.h"
#include "tests/mips/mips_3d_fixture.h"
#include "tests/mips/mips_board_fixture.h"

namespace {

class MbRasterThread : public MbBoardFixture {
protected:
    void SetUp() override {
        MbBoardFixture::SetUp();
        if (!mb_3d_roms().loaded) tm_build_3d_roms();
        mb_frame_reset_for_test();
        mb_rlist_reset_for_test();
        mb_render_set_ops(nullptr);  // the real ones
        memset(mb_gorin_regs(), 0, 0x800);
    }
    void TearDown() override {
        mb_frame_reset_for_test();
        MbBoardFixture::TearDown();
    }
    static void add_quad(int32_t x) {
        MbRenderEntry* e = mb_rlist_add_entry(MB_ENTRY_MODEL);
        ASSERT_NE(e, nullptr);
        const MbRenderEntry m = tm_model_entry(TM_MODEL_QUAD, x, 0, 4 << 14);
        e->vp_x = m.vp_x, e->vp_y = m.vp_y, e->focal = m.focal, e->model = m.model, e->scale = m.scale;
        memcpy(e->matrix, m.matrix, sizeof e->matrix);
        memcpy(e->vector, m.vector, sizeof e->vector);
    }
};

TEST_F(MbRasterThread, FramesComeBackWithTheir3dAndInBetweens) {
    uint8_t* g = mb_gorin_regs();
    g[0x3F] = 1;  // 3D layer on
    g[0x11] = 0x40;  // background red
    mb_smooth_set(1);
    std::vector<uint32_t> pic(MB_SNAP_PIXELS);
    const uint32_t bg = 0x400000;
    for (int frame = 0; frame < 4; frame++) {
        add_quad(frame * 2000);  // moves a little every frame
        mb_frame_snapshot_submit();
        MbFrameView v = mb_frame_latest_wait();
        ASSERT_NE(v.snapshot, nullptr);
        mb_picture_copy(pic.data());
        if (frame == 0) {  // the list of the interval before the first submit was empty
            EXPECT_EQ(v.snapshot->poly_count, 0);
            EXPECT_EQ(pic[240 * 640 + 320], bg);
            continue;
        }
        EXPECT_EQ(v.snapshot->poly_count, 1) << frame;
        EXPECT_NE(pic[240 * 640 + 330], bg) << frame;
        EXPECT_EQ(pic[10 * 640 + 10], bg) << frame;
        if (frame >= 2) {
            ASSERT_EQ(v.midframes, 1) << frame;
            // Halfway between the two frames' placements: 1000 units of x.
            EXPECT_EQ(v.midframe[0]->entries[0].vector[0], (frame - 2) * 2000 + 1000);
            EXPECT_EQ(v.midframe[0]->poly_count, 1);
        }
    }
    mb_smooth_set(0);
}

}  // namespace
