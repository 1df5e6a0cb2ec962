#include "platform/atomic_save.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

#include "temp_dir.h"

namespace {

// Writers that stand in for a disk that fills up or fails.
size_t write_half(int fd, const void* data, size_t size) {
    // For the 8192-byte image this puts 4096 bytes on disk and reports 4096, so the save can see
    // the shortfall only by comparing the count with the size.
    ssize_t n = write(fd, data, size / 2);
    return n < 0 ? 0 : (size_t)n;
}
size_t write_nothing(int, const void*, size_t) { return 0; }
size_t write_all_but_one(int fd, const void* data, size_t size) {
    // Without this check, size - 1 would wrap round to the largest size_t.
    if (size == 0) return 0;
    ssize_t n = write(fd, data, size - 1);
    return n < 0 ? 0 : (size_t)n;
}

// The file and its "<file>.tmp" as a case starts (null: absent); false when one cannot be written.
bool place(const std::string& path, const char* file, const char* tmp) {
    // Null and "" differ here: null leaves the file absent, while "" creates an empty one, which a
    // load reports as 0 bytes instead of -1.
    return (!file || write_file(path, file)) && (!tmp || write_file(path + ".tmp", tmp));
}

struct SaveCase {
    const char* what;
    const char* old_content;  // null: no old file
    const char* stale_tmp;    // null: no .tmp before the save
    SaveWriteFn writer;       // null: the real one
    bool expect_ok;
};

TEST(AtomicSave, SaveReplacesOrKeepsTheOldImage) {
    const std::string image(8192, '\x5a');
    const SaveCase cases[] = {
        {"fresh file", nullptr, nullptr, nullptr, true},
        {"replaces old", "old image", nullptr, nullptr, true},
        {"stale torn tmp", "old image", "torn", nullptr, true},
        {"fails half-way", "old image", nullptr, write_half, false},
        {"fails at once", "old image", nullptr, write_nothing, false},
        {"one byte short", "old image", nullptr, write_all_but_one, false},
        {"fails with no old file", nullptr, nullptr, write_half, false},
        {"fails over a stale tmp", "old image", "torn", write_half, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::string path = t / "zv_eeprom.nv";
        ASSERT_TRUE(place(path, c.old_content, c.stale_tmp));
        save_set_writer(c.writer);
        bool ok = save_atomic(path.c_str(), image.data(), image.size());
        // Reset before any check, so the real writer is back for the next case and for later tests
        // whatever the result.
        save_set_writer(nullptr);
        EXPECT_EQ(ok, c.expect_ok);
        if (c.expect_ok)
            EXPECT_TRUE(read_file(path) == image);
        else
            EXPECT_EQ(read_file(path), c.old_content ? c.old_content : "<missing>");
        // A failed save leaves no .tmp that a later load could mistake for a save.
        EXPECT_FALSE(exists(path + ".tmp"));
    }
}

TEST(AtomicSave, PlantedLinkAtTmpIsNotWrittenThrough) {
    TempDir t;
    std::string path = t / "save.bin";
    ASSERT_TRUE(write_file(t / "victim", "keep me"));
    // If the save opened the .tmp name and followed the link, "new" would land in victim and the
    // last check would fail.
    ASSERT_EQ(symlink((t / "victim").c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_TRUE(save_atomic(path.c_str(), "new", 3));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(t / "victim"), "keep me");
}

TEST(AtomicSave, BadArgumentsFail) {
    TempDir t;
    // 5000 characters exceed the usual limits for both a file name (255) and a whole path (4096).
    std::string longpath = t.path + "/" + std::string(5000, 'n');
    EXPECT_FALSE(save_atomic(longpath.c_str(), "x", 1));
    EXPECT_FALSE(save_atomic("", "x", 1));
    EXPECT_FALSE(save_atomic(nullptr, "x", 1));
    EXPECT_FALSE(save_atomic((t / "no/such/folder/f").c_str(), "x", 1));
    // Null data is valid when the size is 0: the save succeeds and creates an empty file.
    EXPECT_TRUE(save_atomic((t / "empty").c_str(), nullptr, 0));
    EXPECT_EQ(read_file(t / "empty"), "");
}

struct LoadCase {
    const char* what;
    const char* main_content;  // null: no file
    const char* tmp_content;   // null: no .tmp
    // Applies to the .tmp only: it must have exactly this size to be recovered, and 0 turns
    // recovery off. The main file is read whatever its size, so "ABC" gives 3 where 8 was
    // expected.
    size_t expect_size;
    int64_t expect_count;
    const char* expect_data;
    bool expect_from_tmp;
    bool main_after;  // the file exists after the load
};

TEST(AtomicSave, LoadTakesTheFileOrACompleteTmp) {
    const LoadCase cases[] = {
        {"file only", "ABCDEFGH", nullptr, 8, 8, "ABCDEFGH", false, true},
        {"file wins over tmp", "ABCDEFGH", "12345678", 8, 8, "ABCDEFGH", false, true},
        {"wrong-size file is still read", "ABC", nullptr, 8, 3, "ABC", false, true},
        {"complete tmp recovered", nullptr, "12345678", 8, 8, "12345678", true, true},
        {"torn tmp refused", nullptr, "1234", 8, -1, nullptr, false, false},
        {"oversized tmp refused", nullptr, "123456789", 8, -1, nullptr, false, false},
        {"no recovery without a size", nullptr, "12345678", 0, -1, nullptr, false, false},
        {"nothing there", nullptr, nullptr, 8, -1, nullptr, false, false},
        {"empty file", "", nullptr, 8, 0, "", false, true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::string path = t / "img.nv";
        ASSERT_TRUE(place(path, c.main_content, c.tmp_content));
        char buf[16] = {};
        // Starts as the opposite of the expected value, so the check passes only if the load sets
        // the flag, even when it returns -1.
        bool from_tmp = !c.expect_from_tmp;
        int64_t n = load_with_recovery(path.c_str(), buf, sizeof buf, c.expect_size, &from_tmp);
        EXPECT_EQ(n, c.expect_count);
        if (c.expect_data) {
            // A count of -1 cast to size_t would be a huge length, hence the clamp to 0.
            EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), c.expect_data);
        }
        EXPECT_EQ(from_tmp, c.expect_from_tmp);
        EXPECT_EQ(exists(path), c.main_after);
        if (c.expect_from_tmp) {
            EXPECT_EQ(read_file(path), c.tmp_content) << "recovered image put in place";
            EXPECT_FALSE(exists(path + ".tmp"));
        } else if (c.tmp_content) {
            EXPECT_EQ(read_file(path + ".tmp"), c.tmp_content) << "a refused tmp is left alone";
        }
    }
}

TEST(AtomicSave, LoadIsBoundedByTheBuffer) {
    TempDir t;
    std::string path = t / "big.nv";
    ASSERT_TRUE(write_file(path, std::string(8200, 'q')));
    // Callers detect an oversized image by offering one byte more than they want.
    std::string buf(8194, '\0');
    EXPECT_EQ(load_with_recovery(path.c_str(), buf.data(), 8193, 8192, nullptr), 8193);
    // The buffer has 8194 bytes but the load was offered 8193, so this last byte is a guard that
    // turns to 'q' on an overrun.
    EXPECT_EQ(buf[8193], '\0');
    // A complete tmp bigger than the buffer is not taken.
    std::string p2 = t / "other.nv";
    ASSERT_TRUE(write_file(p2 + ".tmp", std::string(32, 'r')));
    // The .tmp has the expected 32 bytes but only 16 fit, so it is refused instead of cut short.
    EXPECT_EQ(load_with_recovery(p2.c_str(), buf.data(), 16, 32, nullptr), -1);
    EXPECT_EQ(load_with_recovery(nullptr, buf.data(), 16, 32, nullptr), -1);
}

TEST(AtomicSave, SaveThenLoadRoundTrip) {
    TempDir t;
    std::string path = t / "rt.nv";
    std::string a(8192, 'a'), b(8192, 'b');
    ASSERT_TRUE(save_atomic(path.c_str(), a.data(), a.size()));
    ASSERT_TRUE(save_atomic(path.c_str(), b.data(), b.size()));
    std::string buf(8193, '\0');
    bool from_tmp = true;
    ASSERT_EQ(load_with_recovery(path.c_str(), buf.data(), buf.size(), 8192, &from_tmp), 8192);
    EXPECT_FALSE(from_tmp);
    EXPECT_TRUE(buf.compare(0, 8192, b) == 0);
}

// The file-size limit makes the kernel stop a save part way, as a full disk would.
struct LimitCase {
    const char* what;
    bool ignore_sigxfsz;  // false: the signal ends the process in the middle of the save
    bool old_file;
};

TEST(AtomicSave, FileSizeLimitInAChild) {
    const LimitCase cases[] = {
        {"write fails, old file kept", true, true},
        {"process killed mid-write, old file kept", false, true},
        {"process killed mid-write, no old file", false, false},
    };
    const std::string image(8192, '\x33');
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::string path = t / "lim.nv";
        // Same length as the new image but another fill byte, so only the content tells which one
        // survived.
        std::string old(8192, '\x11');
        if (c.old_file) {
            ASSERT_TRUE(write_file(path, old));
        }
        // The limits are lowered in a child because they bind the whole process, and a lowered
        // hard limit can't normally be raised again.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // When ignored, a write at the limit fails with EFBIG and save_atomic can return
            // false. By default the signal kills the process there.
            if (c.ignore_sigxfsz) signal(SIGXFSZ, SIG_IGN);
            // The default action of SIGXFSZ also dumps core, which a zero limit suppresses.
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            // Half of the 8192-byte image, so the limit is reached with 4096 bytes written.
            struct rlimit rl = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &rl);
            bool ok = save_atomic(path.c_str(), image.data(), image.size());
            // _exit skips the exit handlers and buffered output inherited from the parent, which
            // would otherwise run twice.
            _exit(ok ? 10 : 20);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.ignore_sigxfsz) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 20) << "the save reports its failure";
            EXPECT_FALSE(exists(path + ".tmp"));
        } else {
            // A killed child can't clean up, so a .tmp is not checked for here. A torn one of 4096
            // bytes would be refused by the load below, which expects 8192.
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
        // Whatever the child left, a load sees the old image or nothing, never a torn one.
        std::string buf(8193, '\0');
        int64_t n = load_with_recovery(path.c_str(), buf.data(), buf.size(), 8192, nullptr);
        if (c.old_file) {
            ASSERT_EQ(n, 8192);
            EXPECT_TRUE(buf.compare(0, 8192, old) == 0);
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_FALSE(exists(path));
        }
    }
}

}  // namespace
