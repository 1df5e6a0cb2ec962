// Runs a Python suite of this folder inside a network namespace of its own, with only
// loopback up, so that the fixed server port and every datagram stay on this host.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/net/netns.h"

static int run(const char* script) {
    std::string path = std::string(NET2_TEST_DIR) + "/" + script;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("NET2_BIN_DIR", NET2_BIN_DIR, 1);
        execlp("python3", "python3", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(Net2Python, LanServerChecks) {
    NET_TEST_NETNS();
    EXPECT_EQ(run("lan_server_suite.py"), 0);
}
