// The comparison gate's GPU start on a virtual display: the hidden "bw2 gate" window and
// its context open, and when its GPU renderer cannot start (no 3D ROMs here) the gate
// says so and turns off.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "boards/mips/host/mb_gate_gl.h"
#include "boards/mips/mb_frame_hook.h"
#include "render/gl_context.h"
#include "tests/mips/mips_board_fixture.h"

namespace {

class MbGateGl : public MbBoardFixture {};

TEST_F(MbGateGl, HiddenWindowOpensThenTheGateTurnsOffWithoutRoms) {
    mb_frame_hook_reset_for_test();
    mb_gate_gl_install();
    setenv("TM_GPU_GATE", "g:1", 1);
    ::testing::internal::CaptureStderr();
    for (uint32_t f = 1; f <= 3; f++) mb_frame_hook(f);
    std::string out = ::testing::internal::GetCapturedStderr();
    unsetenv("TM_GPU_GATE");
    mb_frame_hook_set_gate_start(nullptr);
    EXPECT_EQ(out, "[GATE] no GPU renderer: the GPU renderer did not start\n");
    SDL_Window* w = gl_headless_window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "bw2 gate");
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
}

}  // namespace
