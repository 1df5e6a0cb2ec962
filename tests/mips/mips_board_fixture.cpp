/*
 * Puts one zeroed CPU on the real board for each test and moves video time to a chosen tick or
 * line. mb_cur points at that CPU from SetUp to TearDown. to_line works out a tick, to_tick turns
 * it into a count of instructions, and advance spends the count in steps. The folder variant sets
 * the instance number before the board starts, and leaves and deletes its folder before the CPU is
 * freed.
 */
#include "tests/mips/mips_board_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_subtitles.h"

void MbBoardFixture::SetUp() {
    setenv("TM_OUT_PORT", "0", 1);  // the frames' outputs open no port on this machine
    cpu = (MbCpu*)calloc(1, sizeof(MbCpu));
    MbBinding b = mb_board_binding();
    mb_cpu_init(cpu, nullptr, &b, mb_main_ram());
    mb_cur = cpu;
    mb_bus_reset_for_test();
    mb_set_instruction_limit(~0ull);
    mb_video_reset();
    mb_subtitles_reset_for_test(nullptr);  // no caption table: the board's own lines alone
}

void MbBoardFixture::TearDown() {
    mb_cur = nullptr;
    free(cpu);
}

void MbBoardFixture::advance(uint64_t n) {
    while (n) {
        uint32_t step = n > 1000000 ? 1000000 : (uint32_t)n;
        mb_video_advance(step);
        n -= step;
    }
}

// Binary search for the smallest count, which works because the tick never falls as the count
// grows. A tick already reached gives 0; one beyond 2^34 instructions gives 2^34.
uint64_t MbBoardFixture::to_tick(uint64_t tick) const {
    uint64_t vi = mb_video_instructions(), num = mb_profile.ticks_num, den = mb_profile.ticks_den;
    uint64_t lo = 0, hi = 1ull << 34;
    while (lo < hi) {
        uint64_t mid = (lo + hi) / 2;
        if ((vi + mid) * num / den + MB_VBLANK_START_POS >= tick)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void MbBoardFixture::to_line(uint32_t line) {
    uint64_t t = mb_video_ticks();
    uint64_t want = t - t % MB_TICKS_PER_FRAME + (uint64_t)line * MB_TICKS_PER_LINE;
    if (want < t) want += MB_TICKS_PER_FRAME;
    advance(to_tick(want));
}

std::string mb_read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void MbFolderFixture::SetUp() {
    namespace fs = std::filesystem;
    setenv("TM_INSTANCE", "2", 1);  // read once, at the first use
    MbBoardFixture::SetUp();
    old_cwd = fs::current_path().string();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test name and process id keep tests that run side by side out of each other's
    // folders.
    dir = (fs::path(::testing::TempDir()) /
           (std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(getpid())))
              .string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
}

void MbFolderFixture::TearDown() {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
    MbBoardFixture::TearDown();
}
