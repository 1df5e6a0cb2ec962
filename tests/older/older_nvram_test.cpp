// NVRAM file and ROM loading; a save killed at any moment leaves the old or the new image.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/older/older_board.h"
#include "tests/platform/temp_dir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(OlderNvram, LoadSaveAndShortFiles) {
    TempDir dir;
    std::string path = dir.path + "/lkv.nv";
    memset(ob_board.nvram, 0, sizeof ob_board.nvram);
    EXPECT_FALSE(ob_nvram_load(path.c_str()));
    for (uint32_t i = 0; i < kObNvramBytes; i++) ob_board.nvram[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(ob_nvram_save(path.c_str()));
    memset(ob_board.nvram, 0, sizeof ob_board.nvram);
    ASSERT_TRUE(ob_nvram_load(path.c_str()));
    EXPECT_EQ(ob_board.nvram[8191], (uint8_t)(8191 * 7));
    // A short file leaves its bytes in place and is no complete load.
    ASSERT_TRUE(write_file(path, std::string(100, '\x5A')));
    EXPECT_FALSE(ob_nvram_load(path.c_str()));
    EXPECT_EQ(ob_board.nvram[99], 0x5A);
    EXPECT_EQ(ob_board.nvram[100], (uint8_t)(100 * 7));
    // A complete image left as ".tmp" beside a missing file is taken.
    std::string img(kObNvramBytes, '\x11');
    unlink(path.c_str());
    ASSERT_TRUE(write_file(path + ".tmp", img));
    EXPECT_TRUE(ob_nvram_load(path.c_str()));
    EXPECT_EQ(ob_board.nvram[4000], 0x11);
}

TEST(OlderRoms, PairsInterleaveAndMissingOrShortFilesFail) {
    TempDir dir;
    std::string hi(kObSlaveHalfBytes, '\0'), lo(kObSlaveHalfBytes, '\0');
    hi[0] = '\x12';
    lo[0] = '\x34';
    hi[kObSlaveHalfBytes - 1] = '\xAB';
    lo[kObSlaveHalfBytes - 1] = '\xCD';
    ASSERT_TRUE(write_file(dir.path + "/u.bin", hi));
    ASSERT_TRUE(write_file(dir.path + "/l.bin", lo));
    ASSERT_TRUE(write_file(dir.path + "/short.bin", std::string(10, 'x')));
    std::vector<uint16_t> words(kObSlaveHalfBytes);
    ASSERT_TRUE(ob_board_load_rom_pair(dir.path.c_str(), "u.bin", "l.bin", words.data(), kObSlaveHalfBytes));
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[kObSlaveHalfBytes - 1], 0xABCD);
    CaptureStderr();
    EXPECT_FALSE(ob_board_load_rom_pair(dir.path.c_str(), "none.bin", "l.bin", words.data(), kObSlaveHalfBytes));
    EXPECT_FALSE(ob_board_load_rom_pair(dir.path.c_str(), "u.bin", "short.bin", words.data(), kObSlaveHalfBytes));
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[ORV] missing " + dir.path + "/none.bin\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ORV] short " + dir.path + "/short.bin (10 of 262144)\n"), std::string::npos) << err;
    // The master pair too is all or nothing: the lower file is not read after a failure.
    EXPECT_EQ(err.find("l.bin"), std::string::npos);
}

// A child saving two images in turn is killed at random moments: the file is always one
// of them, whole.
TEST(OlderNvram, KilledSavesLeaveAWholeImage) {
    TempDir dir;
    std::string path = dir.path + "/lkv.nv";
    memset(ob_board.nvram, 0xA1, sizeof ob_board.nvram);
    ASSERT_TRUE(ob_nvram_save(path.c_str()));
    srand(1234);
    for (int round = 0; round < 200; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (uint32_t k = 0;; k++) {
                memset(ob_board.nvram, (k & 1) ? 0xB2 : 0xA1, sizeof ob_board.nvram);
                ob_nvram_save(path.c_str());
            }
        }
        usleep((useconds_t)(rand() % 1500));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        std::string got = read_file(path);
        ASSERT_EQ(got.size(), (size_t)kObNvramBytes) << "round " << round;
        const char c = got[0];
        ASSERT_TRUE(c == '\xA1' || c == '\xB2') << "round " << round;
        ASSERT_EQ(got, std::string(kObNvramBytes, c)) << "round " << round;
    }
}

}  // namespace
