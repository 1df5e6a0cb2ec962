// The real board (bus, video timing, main's binding) under the MIPS test game's profile:
// one CPU bound to it, every RAM and register cleared, no instruction limit.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_video.h"

class MbBoardFixture : public ::testing::Test {
protected:
    MbCpu* cpu = nullptr;
    void SetUp() override;
    void TearDown() override;
    // Video time moves as the board advance would move it.
    void advance(uint64_t n);
    // Instructions from now until the first count whose tick reaches tick.
    uint64_t to_tick(uint64_t tick) const;
    // Moves to the start of a line of the current frame, or of the next when it passed.
    void to_line(uint32_t line);
    uint16_t r16(uint32_t a) { return (uint16_t)mb_board_read(a, 2); }
    void w16(uint32_t a, uint32_t v) { mb_board_write(a, 2, v); }
};
std::string mb_read_file(const std::string& path);

// The board as the second instance (suffix "_2"), working in a fresh folder of the test's
// own, which is removed afterwards.
class MbFolderFixture : public MbBoardFixture {
protected:
    std::string dir, old_cwd;
    void SetUp() override;
    void TearDown() override;
};
