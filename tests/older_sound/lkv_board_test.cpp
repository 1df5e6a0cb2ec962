// lkv's empty sound and I/O translations on the real sound board and Drixo: each CPU
// reports its stop once, and the board's time and mixing run on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/older/drixo_mcu.h"
#include "boards/older/sound_board.h"

namespace {

size_t count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
}

TEST(LkvEmptyTables, EachStopLineOnceAndTheBoardRunsOn) {
    std::vector<uint8_t> rom(0x20000), voice(0x80000), drixo(0x8000);
    uint8_t dpram[2048] = {};
    ObEventGrid grid{};
    const uint8_t* const v[4] = {voice.data(), voice.data(), voice.data(), voice.data()};
    ob_snd_init(rom.data(), v, dpram, &grid);
    ob_drixo_init(drixo.data(), dpram, &grid);
    ob_snd_reset(0);
    ob_drixo_reset(0);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 10; f++) {
        ob_drixo_run(34167);
        ob_snd_run(34167);
        ob_drixo_vblank();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "[6809] TRANSLATED 6809: "), 1u) << log;
    EXPECT_EQ(count(log, "[ORV] the Drixo I/O MCU stopped at 0000: TRANSLATED M740 (lv_drixo): "), 1u) << log;
    uint16_t pc = 1;
    EXPECT_EQ(ob_snd_stopped(&pc), 1);
    EXPECT_EQ(pc, 0x0000);
    EXPECT_EQ(ob_snd_clock(), 341670u);
    EXPECT_EQ(ob_drixo_clock(), 6 + 341670u);  // the reset sequence's 6 cycles first
    EXPECT_GT(ob_snd_ring_fill(), 8000u);
}

}  // namespace
