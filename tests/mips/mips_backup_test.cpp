// Backup RAM file, its fallback and saves, and the snapshot's video-RAM and chip files,
// on the real bus as the second instance (suffix "_2"), in a folder of each test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "boards/mips/mb_backup.h"
#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_main.h"
#include "platform/atomic_save.h"
#include "tests/mips/mips_board_fixture.h"

namespace fs = std::filesystem;

namespace {

// Builds a whole backup file: 8 bytes of magic, 65536 equal data bytes and their 32-bit sum, high
// byte first, 65548 bytes in all. For fill 3 the sum is 0x30000, stored as 00 03 00 00; a
// sum_delta other than 0 stores a sum that does not match the data.
std::string image(uint8_t fill, const char* magic = "BW2BKUP1", int sum_delta = 0) {
    std::string f(magic, 8);
    f.append(65536, (char)fill);
    uint32_t sum = (uint32_t)fill * 65536u + (uint32_t)sum_delta;
    for (int s = 24; s >= 0; s -= 8) f.push_back((char)(sum >> s));
    return f;
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

class MbBackup : public MbFolderFixture {
protected:
    void SetUp() override {
        MbFolderFixture::SetUp();
        unsetenv("TM_BACKUP");
        mb_backup_reset_for_test();
        // The instance number is read once per process, so this fails if something read another
        // value before the fixture set it to 2.
        ASSERT_STREQ(mb_instance_suffix(), "_2");
    }
    void TearDown() override {
        // The writer is global: left in place it would make the saves of later tests fail too.
        save_set_writer(nullptr);
        unsetenv("TM_BACKUP");
        MbFolderFixture::TearDown();
    }
    // The backup RAM is the first 65536 bytes of the window block, the same bytes that the first
    // part of a video-RAM file fills.
    uint8_t* nv() { return mb_windows(); }
    std::string load(int wanted) {
        ::testing::internal::CaptureStderr();
        mb_backup_load(wanted);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string save() {
        ::testing::internal::CaptureStderr();
        mb_backup_save();
        return ::testing::internal::GetCapturedStderr();
    }
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "no \"" << (part) << "\" in:\n" << (text)

TEST_F(MbBackup, SavesOnlyAChangedRamAndLoadsItBack) {
    EXPECT_EQ(load(1), "[NV] no testgame_mips_2_backup.nv yet: the backup RAM starts blank (the game sets its defaults)\n");
    EXPECT_EQ(save(), "");
    EXPECT_FALSE(fs::exists("testgame_mips_2_backup.nv"));
    nv()[0] = 0x12, nv()[65535] = 0xFE;
    EXPECT_EQ(save(), "[NV] backup RAM saved to testgame_mips_2_backup.nv\n");
    std::string f = mb_read_file("testgame_mips_2_backup.nv");
    ASSERT_EQ(f.size(), 65548u);
    EXPECT_EQ(f.substr(0, 8), "BW2BKUP1");
    EXPECT_EQ(f.substr(65544), std::string("\x00\x00\x01\x10", 4));  // 0x12 + 0xFE, big-endian
    EXPECT_EQ(save(), "");  // unchanged since the save
    memset(nv(), 0, 65536);
    EXPECT_EQ(load(1), "[NV] backup RAM loaded from testgame_mips_2_backup.nv\n");
    EXPECT_EQ(nv()[0], 0x12);
    EXPECT_EQ(nv()[65535], 0xFE);
    EXPECT_EQ(save(), "");  // the first save only after a change
}

TEST_F(MbBackup, DamagedOrForeignFilesAreIgnored) {
    // One data byte goes from 3 to 4 while the stored sum stays 196608, so the sum over the data
    // is one too high. The other cases have another magic, a stored sum off by one, a missing last
    // byte and no bytes at all.
    std::string one_byte = image(3);
    one_byte[100] = 4;
    const std::string cases[] = {one_byte, image(3, "BW2BKUP2"), image(3, "BW2BKUP1", 1), image(3).substr(0, 65547), ""};
    for (const std::string& c : cases) {
        put("testgame_mips_2_backup.nv", c);
        memset(nv(), 0, 65536);
        EXPECT_EQ(load(1), "[NV] testgame_mips_2_backup.nv is damaged or not ours: ignored (the backup RAM starts blank)\n");
        EXPECT_EQ(nv()[5], 0);
        EXPECT_EQ(save(), "");  // nothing written until the game changes a byte
    }
}

TEST_F(MbBackup, SecondInstanceStartsFromTheFirstsFileThenSavesItsOwn) {
    put("testgame_mips_backup.nv", image(7));
    std::string out = load(1);
    EXPECT_HAS(out, "[NV] no testgame_mips_2_backup.nv yet: starting from testgame_mips_backup.nv\n");
    EXPECT_HAS(out, "[NV] backup RAM loaded from testgame_mips_backup.nv\n");
    EXPECT_EQ(nv()[1000], 7);
    nv()[0] = 8;
    EXPECT_EQ(save(), "[NV] backup RAM saved to testgame_mips_2_backup.nv\n");
    EXPECT_EQ(mb_read_file("testgame_mips_backup.nv"), image(7));
    // An empty switch is unset, without the fallback; a named one works without a window.
    memset(nv(), 0, 65536);
    // The first instance's file is still there, so a blank start below shows that the set but
    // empty switch turns the fallback off.
    fs::remove("testgame_mips_2_backup.nv");
    setenv("TM_BACKUP", "", 1);
    EXPECT_EQ(load(1), "[NV] no testgame_mips_2_backup.nv yet: the backup RAM starts blank (the game sets its defaults)\n");
    EXPECT_EQ(nv()[1000], 0);
    EXPECT_EQ(load(0), "");
    EXPECT_STREQ(mb_backup_path(), "");
    setenv("TM_BACKUP", "testgame_mips_backup.nv", 1);
    EXPECT_EQ(load(0), "[NV] backup RAM loaded from testgame_mips_backup.nv\n");
    // A path that is too long is dropped, not cut short: the path ends up empty, so a shortened
    // name cannot hit some other file.
    setenv("TM_BACKUP", std::string(5000, 'a').c_str(), 1);
    EXPECT_HAS(load(1), "TM_BACKUP is longer than");
    EXPECT_STREQ(mb_backup_path(), "");
}

TEST_F(MbBackup, CompleteTemporaryFileIsRecovered) {
    put("testgame_mips_2_backup.nv.tmp", image(9));
    std::string out = load(1);
    EXPECT_HAS(out, "[NV] backup RAM loaded from testgame_mips_2_backup.nv\n");
    EXPECT_EQ(nv()[7], 9);
    EXPECT_TRUE(fs::exists("testgame_mips_2_backup.nv"));
    // A torn one is not taken.
    fs::remove("testgame_mips_2_backup.nv");
    // 4000 bytes hold the magic and 3992 data bytes but no sum, so the file cannot pass as
    // complete.
    put("testgame_mips_2_backup.nv.tmp", image(9).substr(0, 4000));
    memset(nv(), 0, 65536);
    EXPECT_HAS(load(1), "the backup RAM starts blank");
    EXPECT_EQ(nv()[7], 0);
}

// Writes half of the bytes and returns that smaller count, as a full disk might; the short count
// is what the saver has to notice.
size_t half_writer(int fd, const void* data, size_t size) { return (size_t)write(fd, data, size / 2); }

TEST_F(MbBackup, FailedSavesKeepTheOldFile) {
    put("testgame_mips_2_backup.nv", image(1));
    load(1);
    nv()[0] = 2;
    save_set_writer(half_writer);
    EXPECT_HAS(save(), "[NV] writing testgame_mips_2_backup.nv.tmp failed\n");
    EXPECT_EQ(mb_read_file("testgame_mips_2_backup.nv"), image(1));
    EXPECT_FALSE(fs::exists("testgame_mips_2_backup.nv.tmp"));
    save_set_writer(nullptr);
    // After a fatal stop nothing is saved.
    cpu->fatal_stopped = 1;
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mb_read_file("testgame_mips_2_backup.nv"), image(1));
    cpu->fatal_stopped = 0;
    // The change made before the failed write is still pending: neither that failure nor the fatal
    // stop counted it as saved.
    EXPECT_HAS(save(), "saved to");
    // A folder that cannot take the temporary file switches backup off.
    setenv("TM_BACKUP", "no/such/folder/b.nv", 1);
    load(1);
    nv()[0] = 3;
    EXPECT_HAS(save(), "[NV] cannot write no/such/folder/b.nv.tmp\n");
    nv()[0] = 4;
    EXPECT_EQ(save(), "");
}

// A process killed at any instant of its saves leaves a file that loads, old or new.
TEST_F(MbBackup, KillDuringSavesLeavesAWholeFile) {
    std::mt19937 rng(1234);
    // The folder is kept between rounds, so later rounds can be killed while replacing a file of
    // an earlier one.
    for (int round = 0; round < 40; round++) {
        // The child reports its first finished save, so that a loaded machine cannot kill
        // every child before any save and leave nothing to check.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child never leaves its loop and ends only by a signal, so it cannot run the
        // fixture's TearDown and delete the folder the parent still uses.
        if (pid == 0) {
            close(ready[0]);
            mb_backup_load(1);
            for (uint32_t i = 1;; i++) {
                // Each pass fills with another value than the one before (255 is followed by 0),
                // since a save without a change writes nothing.
                memset(nv(), (int)(i & 0xFF), 65536);
                fflush(stderr);
                int saved = dup(2), null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                mb_backup_save();
                dup2(saved, 2);
                close(null), close(saved);
                if (i == 1) {
                    (void)!write(ready[1], "s", 1);
                    close(ready[1]);
                }
            }
        }
        // With the parent's copy of the write end closed, a child that dies early gives end of
        // file, and the read below returns 0 instead of waiting for ever.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(std::uniform_int_distribution<int>(500, 8000)(rng));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!fs::exists("testgame_mips_2_backup.nv") && !fs::exists("testgame_mips_2_backup.nv.tmp")) continue;
        memset(nv(), 0, 65536);
        std::string out = load(1);
        EXPECT_HAS(out, "[NV] backup RAM loaded from testgame_mips_2_backup.nv\n") << "round " << round;
    }
    EXPECT_TRUE(fs::exists("testgame_mips_2_backup.nv"));
}

TEST_F(MbBackup, ShortVideoRamFileFillsWhatItHolds) {
    memset(mb_windows() + 2 * MB_WINDOW_SLOT_BYTES, 0x55, 131072);
    // 81930 bytes: they fill the first window (65536), 16384 bytes of the second and the first 10
    // bytes of text RAM, so text byte 10 keeps its 0x55.
    std::string v(65536 + 16384 + 10, '\x11');
    put("s.vram", v);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mb_snapshot_load_vram("s.vram"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[TM] 81930 bytes of video RAM from s.vram\n");
    EXPECT_EQ(mb_windows()[65535], 0x11);
    EXPECT_EQ(mb_windows()[MB_WINDOW_SLOT_BYTES + 16383], 0x11);
    EXPECT_EQ(mb_text_ram()[9], 0x11);
    EXPECT_EQ(mb_text_ram()[10], 0x55);
    EXPECT_EQ(mb_snapshot_load_vram("none.vram"), 0);
}

TEST_F(MbBackup, ChipFileSetsTorsk) {
    std::string ram;
    // 65536 words of four digits make the 262144 digits of a full value. Word 1 is 7, and word
    // 65535 is 458745 & 0xFFFF = 0xFFF9.
    for (int i = 0; i < 65536; i++) {
        char w[5];
        snprintf(w, sizeof w, "%04X", (i * 7) & 0xFFFF);
        ram += w;
    }
    put("s.chips", "lunet 3 1F\nother\ntorsk_test 1 torsk_adr 1234\ntorsk_ram " + ram + "\nlunet 9 5\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mb_snapshot_load_chips("s.chips"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[TM] chip state from s.chips (6 entries)\n");
    EXPECT_EQ(mb_torsk_event(), 1);
    EXPECT_EQ(mb_torsk_index(), 0x1234);
    EXPECT_EQ(mb_torsk_ram()[1], 7);
    EXPECT_EQ(mb_torsk_ram()[65535], (65535 * 7) & 0xFFFF);
    EXPECT_EQ(r16(0xA2000000) & 0x8000, 0x8000);  // the event flag as the guest reads it

    // A short value keeps the words read and stops; so does a failed number.
    memset(mb_torsk_ram(), 0, 131072);
    // 11 digits give the words 0001 and 0002 and a rest of three digits that makes no word. The
    // reading stops there, so torsk_adr 5 is not applied and the index stays 0x1234.
    put("s.chips", "torsk_ram 00010002000 torsk_adr 5\n");
    ::testing::internal::CaptureStderr();
    mb_snapshot_load_chips("s.chips");
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_HAS(out, "torsk_ram: 11 of 262144 hexadecimal digits");
    EXPECT_HAS(out, "(1 entries)");
    EXPECT_EQ(mb_torsk_ram()[1], 2);
    EXPECT_EQ(mb_torsk_ram()[2], 0);
    EXPECT_EQ(mb_torsk_index(), 0x1234);
    // zz is no hexadecimal number, so the torsk_test 0 after it is not applied and the event flag
    // stays 1.
    put("s.chips", "torsk_adr zz torsk_test 0\n");
    mb_snapshot_load_chips("s.chips");
    EXPECT_EQ(mb_torsk_event(), 1);
    EXPECT_EQ(mb_snapshot_load_chips("none.chips"), 0);
}

}  // namespace
