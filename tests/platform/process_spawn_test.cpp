// Child processes: what a started child holds (descriptors, environment, signals), the
// failure of a missing program, the own-path lookup and the reaping of ended children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "platform/clock.h"
#include "platform/process_spawn.h"
#include "tests/platform/temp_dir.h"

namespace {

// Runs a shell line in a child with env and waits (reaping) until it has ended.
bool run_sh(const std::string& line, const ProcessEnv& env, const std::string& arg) {
    // The shell takes the word after the command line as $0 and the next as $1. The output path
    // therefore reaches the command as "$1" and needs no quoting of its own.
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), "sh", arg.c_str(), nullptr};
    int err = 0;
    long pid = process_spawn("/bin/sh", argv, env.list.data(), &err);
    EXPECT_GT(pid, 0) << err;
    if (pid <= 0) return false;
    // Waits at most about 20 seconds (4000 rounds of 5 ms). The count covers all children started
    // this way, so no other may be running when this is called.
    for (int i = 0; i < 4000 && process_children() > 0; i++) {
        process_reap();
        clock_sleep_ns(5000000);
    }
    return process_children() == 0;
}

// A set makes the comparison independent of line order; empty lines are left out.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.insert(l);
    return out;
}

TEST(ProcessSpawn, ChildHoldsOnlyTheStandardDescriptorsAndItsOwn) {
    TempDir t;
    // A descriptor opened without close-on-exec, as a library might leave one.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2 leaves close-on-exec off on the copy, so both numbers would pass into the child unless
    // the start closes them. The high number shows that the closing goes beyond the first few
    // descriptors.
    int high = dup2(leaked, 57);
    ASSERT_EQ(high, 57);
    ProcessEnv env;
    process_env_build(&env, nullptr, 0, nullptr, 0);
    // ls opens the folder it lists: that is the child's own descriptor 3.
    ASSERT_TRUE(run_sh("exec ls /proc/self/fd > \"$1\"", env, t / "fds"));
    close(leaked);
    close(high);
    EXPECT_EQ(lines_of(read_file(t / "fds")), (std::set<std::string>{"0", "1", "2", "3"}));
}

TEST(ProcessSpawn, ExplicitEnvironmentLeavesOursAlone) {
    TempDir t;
    setenv("PS_TEST_DROP", "old", 1);
    setenv("PS_TEST_KEEP", "kept", 1);
    const char* drop[] = {"PS_TEST_DROP", "PS_TEST_ABSENT"};
    // The null entry is included in the count of 3 and must be passed over without losing the one
    // after it.
    const char* add[] = {"PS_TEST_NEW=2:0", nullptr, "PS_TEST_NAME=a b"};
    ProcessEnv env;
    process_env_build(&env, drop, 2, add, 3);
    ASSERT_TRUE(run_sh("exec env > \"$1\"", env, t / "env"));
    std::set<std::string> got = lines_of(read_file(t / "env"));
    EXPECT_EQ(got.count("PS_TEST_KEEP=kept"), 1u);
    EXPECT_EQ(got.count("PS_TEST_NEW=2:0"), 1u);
    EXPECT_EQ(got.count("PS_TEST_NAME=a b"), 1u);
    // Searching backwards from position 0 can match only at the start of the line, so this tests
    // for a prefix.
    for (const std::string& l : got) EXPECT_NE(l.rfind("PS_TEST_DROP=", 0), 0u) << l;
    // A name that only begins like a dropped one stays.
    setenv("PS_TEST_DROPPED", "x", 1);
    process_env_build(&env, drop, 2, nullptr, 0);
    bool seen = false;
    // PS_TEST_DROPPED begins with the dropped name PS_TEST_DROP, so names have to be compared up
    // to their '='.
    for (const std::string& s : env.items) seen |= s == "PS_TEST_DROPPED=x";
    EXPECT_TRUE(seen);
    // Building the child's list must not change the variables of the running process.
    EXPECT_STREQ(getenv("PS_TEST_DROP"), "old");
    EXPECT_STREQ(getenv("PS_TEST_KEEP"), "kept");
    EXPECT_EQ(getenv("PS_TEST_NEW"), nullptr);
    unsetenv("PS_TEST_DROP");
    unsetenv("PS_TEST_KEEP");
    unsetenv("PS_TEST_DROPPED");
}

TEST(ProcessSpawn, ChildStartsWithDefaultSignals) {
    TempDir t;
    struct sigaction old{}, ign{};
    ign.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, unlike one with a handler, so without a reset
    // the child would inherit this setting.
    sigaction(SIGPIPE, &ign, &old);
    ProcessEnv env;
    process_env_build(&env, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(run_sh("grep SigIgn /proc/self/status > \"$1\"", env, t / "sig"));
    sigaction(SIGPIPE, &old, nullptr);
    std::string line = read_file(t / "sig");
    // Makes sure there is text beyond the label before the pointer is moved past it.
    ASSERT_GT(line.size(), 9u) << line;
    // Skips the 7 characters of "SigIgn:"; strtoull passes over the tab that follows.
    unsigned long long mask = strtoull(line.c_str() + 7, nullptr, 16);
    // Signal n has bit n - 1 in the mask: SIGPIPE is 13 on Linux, so the bit tested is 0x1000.
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST(ProcessSpawn, MissingProgramFailsWithItsError) {
    ProcessEnv env;
    process_env_build(&env, nullptr, 0, nullptr, 0);
    const char* argv[] = {"/nonexistent/program", nullptr};
    int err = 0;
    EXPECT_EQ(process_spawn("/nonexistent/program", argv, env.list.data(), &err), -1);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(process_spawn(nullptr, argv, env.list.data(), &err), -1);
    EXPECT_EQ(err, EINVAL);
    // A start that failed must leave no child behind in the count.
    EXPECT_EQ(process_children(), 0);
}

TEST(ProcessSpawn, SelfPathIsThisProgram) {
    char path[4096];
    bool gone = true;
    ASSERT_TRUE(process_self_path(path, sizeof path, &gone));
    EXPECT_FALSE(gone);
    struct stat a{}, b{};
    ASSERT_EQ(stat(path, &a), 0) << path;
    ASSERT_EQ(stat("/proc/self/exe", &b), 0);
    // The path and the kernel's own link to the running program must lead to the same inode,
    // however the path is spelled.
    EXPECT_EQ(a.st_ino, b.st_ino);
    char tiny[4];
    EXPECT_FALSE(process_self_path(tiny, sizeof tiny));
    EXPECT_FALSE(process_self_path(nullptr, 0));
}

TEST(ProcessSpawn, SelfExeStartsThisProgram) {
    TempDir t;
    ProcessEnv env;
    const std::string out = "PS_TEST_OUT=" + (t / "list");
    const char* add[] = {out.c_str()};
    process_env_build(&env, nullptr, 0, add, 1);
    char path[4096];
    ASSERT_TRUE(process_self_path(path, sizeof path));
    // The filter limits the child to the marker test. Without it the child would run this test too
    // and start further children.
    const char* argv[] = {path, "--gtest_filter=ProcessSpawnChild.*", nullptr};
    ASSERT_GT(process_spawn(kProcessSelfExe, argv, env.list.data(), nullptr), 0);
    for (int i = 0; i < 4000 && process_children() > 0; i++) {
        process_reap();
        clock_sleep_ns(5000000);
    }
    EXPECT_EQ(read_file(t / "list"), "child ran\n");
}

// Does its part only as the child of the case above.
TEST(ProcessSpawnChild, WritesItsMark) {
    const char* out = getenv("PS_TEST_OUT");
    // In an ordinary run the variable is unset and there is nowhere to write, so the case is
    // skipped.
    if (!out) GTEST_SKIP() << "the child of SelfExeStartsThisProgram";
    write_file(out, "child ran\n");
}

TEST(ProcessSpawn, ReapsEndedChildrenWithoutWaitingForRunningOnes) {
    ProcessEnv env;
    process_env_build(&env, nullptr, 0, nullptr, 0);
    const char* quick[] = {"/bin/true", nullptr};
    const char* slow[] = {"/bin/sleep", "60", nullptr};
    // The sleeper first: a start reaps what has ended before it.
    long b = process_spawn("/bin/sleep", slow, env.list.data(), nullptr);
    long a = process_spawn("/bin/true", quick, env.list.data(), nullptr);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // The short program may have ended by now, but it counts as a child until it is reaped.
    EXPECT_EQ(process_children(), 2);
    int reaped = 0;
    uint64_t longest = 0;
    for (int i = 0; i < 10000 && reaped == 0; i++) {
        // Only the reap itself is timed, not the pause after it. A reap that waited for the
        // sleeper would take up to 60 seconds, far over the one-second limit below.
        uint64_t t0 = clock_now_ns();
        reaped += process_reap();
        uint64_t took = clock_now_ns() - t0;
        if (took > longest) longest = took;
        clock_sleep_ns(2000000);
    }
    EXPECT_EQ(reaped, 1);
    EXPECT_EQ(process_children(), 1);  // the sleeper runs on
    EXPECT_LT(longest, 1000000000ull);  // and no reap waited for it
    // The sleeper is ended and reaped here so that it does not stay in the count for later tests.
    kill((pid_t)b, SIGKILL);
    for (int i = 0; i < 5000 && process_children() > 0; i++) {
        process_reap();
        clock_sleep_ns(2000000);
    }
    EXPECT_EQ(process_children(), 0);
}

}  // namespace
