/*
 * Checks two things: that the program can find and enter its own folder, and that its output
 * streams can be sent to a log file. The current folder and the streams belong to the whole
 * process, so tests that change them do it in a forked child. The child reports through its exit
 * status, with a different number for each step that can fail. The parent then reads the files the
 * child left behind and compares them with the expected text.
 */
#include "platform/program_dir.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

#include "temp_dir.h"

namespace {

// readlink writes no terminator, so the string is built from the returned length. A failed call
// gives an empty string.
std::string exe_path() {
    char p[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", p, sizeof p - 1);
    return n > 0 ? std::string(p, (size_t)n) : std::string();
}

TEST(ProgramDir, FolderOfTheRunningProgram) {
    std::string exe = exe_path();
    ASSERT_FALSE(exe.empty());
    char dir[PATH_MAX];
    ASSERT_TRUE(program_dir(dir, sizeof dir));
    std::string d = dir;
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '/');
    // The folder must be a prefix of the path, and the next check allows no slash after it. For
    // /a/b/prog only /a/b/ passes both; /a/ fails the second.
    EXPECT_EQ(exe.compare(0, d.size(), d), 0);
    EXPECT_EQ(exe.find('/', d.size()), std::string::npos) << "no folder left after it";

    // Too small for the folder and its terminator.
    char small[PATH_MAX];
    // A folder such as "/a/b/" has 5 characters, so a size of 5 must fail and 6 is just enough.
    EXPECT_FALSE(program_dir(small, d.size()));
    EXPECT_TRUE(program_dir(small, d.size() + 1));
    EXPECT_STREQ(small, dir);
    EXPECT_FALSE(program_dir(small, 0));
}

TEST(ProgramDir, EnterMakesItCurrent) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Moves away first, so that a match cannot come from the test having been started in the
        // right folder.
        if (chdir("/") != 0) _exit(2);
        char dir[PATH_MAX], cwd[PATH_MAX];
        if (!program_dir_enter() || !program_dir(dir, sizeof dir) || !getcwd(cwd, sizeof cwd)) _exit(3);
        // getcwd gives no slash at the end here, while program_dir does, so one is added before
        // comparing.
        _exit(std::string(cwd) + "/" == dir ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs body in a child whose streams go to the log; returns the child's exit status.
int run_child(void (*body)(const char* log), const char* log) {
    // Text still buffered at the fork would be copied into the child and written a second time
    // from there.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body(log);
        exit(0);  // flushes both streams
    }
    int status = 0;
    // A child killed by a signal has no exit status; -1 lies outside the 0 to 255 a status can
    // hold.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void write_in_order(const char* log) {
    if (!log_redirect(log)) _exit(5);
    printf("[A] first\n");
    fprintf(stderr, "[B] second ");
    printf("[A] third\n");  // lands whole, before the rest of the stderr line
    fprintf(stderr, "%s\n", "continued");
    fprintf(stdout, "[A] fourth %d\n", 4);
    fprintf(stderr, "[B] fifth\n");
}

void write_long_lines(const char* log) {
    if (!log_redirect(log)) _exit(5);
    std::string a(3000, 'a'), b(3000, 'b');
    for (int i = 0; i < 20; ++i) {
        // Pieces of each line alternate between the streams.
        fputs(a.c_str(), stdout);
        fputs(b.c_str(), stderr);
        fputs("\n", stdout);
        fputs("\n", stderr);
    }
}

// The log path names a missing folder; the streams go to "<log's folder's parent>/kept".
void redirect_to_missing_folder(const char* log) {
    // For /tmp/x/no/such/folder/x.log this gives /tmp/x/kept, in a folder that does exist.
    std::string kept = std::string(log).substr(0, std::string(log).find("/no/")) + "/kept";
    int fd = open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(7);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    bool ok = log_redirect(log);
    printf("stdout still here\n");
    // The _exit below does not flush stdio, so text still held for stdout would be lost.
    fflush(stdout);
    fprintf(stderr, "stderr still here\n");
    // Here the redirect has to fail, so a reported success becomes the error status 6.
    _exit(ok ? 6 : 0);
}

// Standard error alone, unbuffered: a partial line is in the file before anything else
// happens; standard output goes where it went.
void write_stderr_only(const char* log) {
    std::string out = std::string(log) + ".out";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(7);
    close(fd);
    if (!log_redirect_stderr(log)) _exit(5);
    fprintf(stderr, "[B] part");
    // Read while the line is unfinished and the child still runs, so neither a newline nor the
    // flush at exit can have put the text there.
    if (read_file(log) != "[B] part") _exit(8);
    printf("[A] stays\n");
    fprintf(stderr, " two\n");
}

TEST(LogRedirect, StandardErrorOnlyUnbuffered) {
    TempDir t;
    std::string log = t / "err.log";
    // Old content is put in place so that the exact comparison below also shows the log starts
    // afresh.
    ASSERT_TRUE(write_file(log, "old\n"));
    ASSERT_EQ(run_child(write_stderr_only, log.c_str()), 0);
    EXPECT_EQ(read_file(log), "[B] part two\n");
    EXPECT_EQ(read_file(log + ".out"), "[A] stays\n");
}

TEST(LogRedirect, BothStreamsLandInTheFileLineByLine) {
    TempDir t;
    std::string log = t / "game.log";
    ASSERT_TRUE(write_file(log, "old run's log that must go\n"));
    ASSERT_EQ(run_child(write_in_order, log.c_str()), 0);
    // Lines are ordered by when they end, not when they begin: the second line is started before
    // the third but gets its newline after it.
    EXPECT_EQ(read_file(log),
              "[A] first\n[A] third\n[B] second continued\n[A] fourth 4\n[B] fifth\n");
}

TEST(LogRedirect, LinesStayWholeWhenStreamsInterleave) {
    TempDir t;
    std::string log = t / "long.log";
    ASSERT_EQ(run_child(write_long_lines, log.c_str()), 0);
    std::string s = read_file(log);
    std::string a(3000, 'a'), b(3000, 'b');
    size_t lines = 0, pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        std::string line = s.substr(pos, nl - pos);
        ASSERT_TRUE(line == a || line == b) << "torn line at byte " << pos;
        ++lines;
        pos = nl + 1;
    }
    // 20 rounds, each with one line of a's and one of b's, make 40.
    EXPECT_EQ(lines, 40u);
}

TEST(LogRedirect, UnopenableLogFails) {
    TempDir t;
    std::string log = t / "no/such/folder/x.log";
    EXPECT_EQ(run_child(redirect_to_missing_folder, log.c_str()), 0);
    EXPECT_FALSE(exists(log));
    std::string kept = read_file(t / "kept");
    EXPECT_NE(kept.find("[PLAT] cannot open log"), std::string::npos) << kept;
    EXPECT_NE(kept.find("stdout still here\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("stderr still here\n"), std::string::npos) << kept;
}

}  // namespace
