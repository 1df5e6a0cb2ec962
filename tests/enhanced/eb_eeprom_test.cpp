// The EEPROM image file: wrong sizes, saves only on change, one message per run of
// failures, and a saving process killed at any moment.
#include "boards/enhanced/eb_eeprom.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "platform/atomic_save.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/platform/temp_dir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

uint8_t* image() { return eb_board_mem()->eeprom; }

struct EepromTest : testing::Test {
    TempDir t;
    std::string path = t / "fx_eeprom.nv";
    void SetUp() override {
        eb_fixture_setup();
        eb_eeprom_reset_for_tests();
    }
    std::string load() {
        CaptureStdout();
        eb_eeprom_load(path.c_str());
        return GetCapturedStdout();
    }
    std::string save() {
        CaptureStdout();
        eb_eeprom_save();
        return GetCapturedStdout();
    }
};

TEST_F(EepromTest, LoadTakesOnlyAWholeImage) {
    struct Case {
        size_t size;  // SIZE_MAX: no file
        bool taken;
        const char* line;
    } cases[] = {
        {8192, true, "[FX] EEPROM loaded from "},
        {8193, false, "is not an EEPROM image (8193 bytes) -- ignored\n"},
        {20000, false, "is not an EEPROM image (8193 bytes) -- ignored\n"},
        {100, false, "is not an EEPROM image (100 bytes) -- ignored\n"},
        {SIZE_MAX, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        eb_eeprom_reset_for_tests();
        unlink(path.c_str());
        memset(image(), 0x5A, 8192);
        if (c.size != SIZE_MAX) {
            ASSERT_TRUE(write_file(path, std::string(c.size, '\x11')));
        }
        std::string out = load();
        EXPECT_EQ(image()[0], c.taken ? 0x11 : 0x5A);
        if (*c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        // Saving is armed in every case, but an untouched image writes nothing.
        EXPECT_EQ(save(), "");
        EXPECT_EQ(read_file(path).size(), c.size == SIZE_MAX ? strlen("<missing>") : c.size);
    }
}

TEST_F(EepromTest, SavesOnlyAfterALoadAndOnlyOnChange) {
    image()[5] = 1;
    eb_eeprom_save();  // never loaded: nothing
    EXPECT_FALSE(exists(path));
    load();
    eb_eeprom_save();
    EXPECT_FALSE(exists(path)) << "unchanged image touched the file";
    image()[5] = 2;
    EXPECT_EQ(save(), "");
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 8192u);
    EXPECT_EQ(f[5], 2);
    EXPECT_FALSE(exists(path + ".tmp"));
    unlink(path.c_str());
    eb_eeprom_save();
    EXPECT_FALSE(exists(path)) << "a second save of the same image wrote again";
}

// A directory where "<file>.tmp" goes stops the create; a directory where the file goes
// stops the replace. Each run of failures speaks once; a success re-arms the message.
TEST_F(EepromTest, FailuresAreReportedOncePerRunAndRetried) {
    load();
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    image()[0] = 1;
    EXPECT_EQ(save(), "[EEPROM] cannot write " + path + ".tmp: options and records will not be saved\n");
    image()[0] = 2;
    EXPECT_EQ(save(), "");
    ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);
    EXPECT_EQ(save(), "") << "the retry succeeds silently";
    EXPECT_EQ(read_file(path)[0], 2);

    unlink(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    image()[0] = 3;
    EXPECT_EQ(save(), "[EEPROM] cannot replace " + path + ": options and records not saved\n");
    image()[0] = 4;
    EXPECT_EQ(save(), "");
    EXPECT_EQ(read_file(path + ".tmp")[0], 4) << "the complete temporary file stays";
    ASSERT_EQ(rmdir(path.c_str()), 0);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(read_file(path)[0], 4);
    image()[0] = 5;
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    EXPECT_NE(save(), "") << "after a success the next failure speaks again";
    rmdir((path + ".tmp").c_str());
}

TEST_F(EepromTest, WriteFailureRemovesTheTemporaryFile) {
    load();
    save_set_writer([](int, const void*, size_t) -> size_t { return 100; });
    image()[0] = 9;
    EXPECT_EQ(save(), "[EEPROM] writing " + path + ".tmp failed: options and records not saved\n");
    save_set_writer(nullptr);
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_FALSE(exists(path));
}

// A child saves changing images without end; killed at a random moment, it leaves a
// complete old or new image (or its complete .tmp, which the next load takes).
TEST_F(EepromTest, KilledSaverLeavesACompleteImage) {
    const std::string& p = path;
    unsigned seed = 12345;
    for (int round = 0; round < 1000; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = open("/dev/null", O_WRONLY);
            dup2(fd, 1);
            eb_eeprom_load(p.c_str());
            for (uint8_t v = image()[0];; ) {
                memset(image(), ++v, 8192);
                eb_eeprom_save();
            }
        }
        seed = seed * 1103515245u + 12345u;
        usleep((seed >> 16) % 600);
        kill(pid, SIGKILL);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        std::string buf(8193, '\0');
        int64_t n = load_with_recovery(p.c_str(), buf.data(), buf.size(), 8192, nullptr);
        if (n == -1 && !exists(p)) continue;  // killed before its first save
        ASSERT_EQ(n, 8192) << "round " << round;
        ASSERT_EQ(buf.substr(0, 8192), std::string(8192, buf[0])) << "a torn image in round " << round;
    }
}

}  // namespace
