// --joytest as a user runs it: with no devices it lists none, then waits for Ctrl-C and
// ends cleanly with status 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host.h"

namespace {

// Runs host_joytest in a forked child whose stdout goes to a file, while the parent polls that
// file, sends SIGINT and checks the exit status. read_all gives an empty string when the file
// cannot be opened, so polling may begin before the child has created it.
std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Joytest, NoDevicesListsNoneAndStopsOnSigint) {
    char dir[] = "/tmp/eng_joytest_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out.txt";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
        if (chdir(dir) != 0) _exit(90);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(91);
        // _exit keeps the child from returning into gtest and running the parent's remaining
        // checks. It flushes no stdio buffers.
        _exit(host_joytest());
    }
    const std::string want = "0 device(s). Move every axis and press every button; Ctrl-C to stop.\n";
    std::string text;
    // Waits at most 200 x 50 ms, 10 seconds, for the full line.
    for (int i = 0; i < 200 && text != want; i++) {
        usleep(50000);
        text = read_all(out);
    }
    EXPECT_EQ(text, want);
    // Still waiting for Ctrl-C.
    usleep(100000);
    int status = 0;
    // With WNOHANG, 0 means the child has not exited yet.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    kill(pid, SIGINT);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; i++) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(50000);
    }
    // Reaps a stuck child; ended stays false, so the test still fails.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(out), want);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
