// The enhanced test game's outputs over TCP in a network namespace with loopback only: the
// output word (the sound program latches the inputs back, active low) reaches a client that
// connects during the run; a fifth client is closed ungreeted; a client that resets its
// connection leaves the game running.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"

namespace {

constexpr int kPort = 27762;

int connect_retry(int ms) {
    for (int i = 0; i < ms; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr*)&a, sizeof a) == 0) return fd;
        close(fd);
        usleep(1000);
    }
    return -1;
}

// Reads until the text holds want or the connection ends or wait_ms pass without data.
std::string read_until(int fd, const std::string& want, int wait_ms) {
    std::string out;
    pollfd p{fd, POLLIN, 0};
    while (out.find(want) == std::string::npos && poll(&p, 1, wait_ms) > 0) {
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            out += "<closed>";
            break;
        }
        out.append(buf, (size_t)n);
    }
    return out;
}

TEST(TestGameEnhancedOutputs, ClientsOverTcp) {
    NET_TEST_NETNS();
    ProgramFolder pf(ENG_TE_BIN, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TE_DIR) + "/extracted", "extracted"));
    ProgramRun r;
    // Long enough for the clients to connect before the coin press at frame 40000.
    std::thread game([&] {
        r = pf.run({"--frames", "60000", "--press", "coin@40000+2000"}, {{"KVRA_OUT_PORT", std::to_string(kPort)}});
    });
    int c[5];
    c[0] = connect_retry(5000);
    ASSERT_GE(c[0], 0);
    EXPECT_EQ(read_until(c[0], "\r", 2000), "mame_start = testgame_enhanced\r");
    for (int i = 1; i < 5; i++) c[i] = connect_retry(1000);
    // The fifth is closed without a greeting; the others are greeted.
    EXPECT_EQ(read_until(c[4], "\r", 3000), "<closed>");
    for (int i = 1; i < 4; i++) EXPECT_EQ(read_until(c[i], "\r", 3000), "mame_start = testgame_enhanced\r") << i;
    // A reset mid-run: the game goes on and the others still get the changes.
    linger lg{1, 0};
    setsockopt(c[1], SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(c[1]);
    // Late clients see only changes: the coin (bit 0 and its copy in bit 8) low, then high.
    const std::string want = "mcuout0 = 0\rmcuout8 = 0\rmcuout0 = 1\rmcuout8 = 1\r";
    EXPECT_EQ(read_until(c[0], want, 20000), want);
    game.join();
    EXPECT_EQ(r.status, 0) << r.log << r.err;
    EXPECT_NE(r.log.find("[OUT] outputs on tcp 127.0.0.1:27762 (MAME network-output protocol, set "
                         "'testgame_enhanced')\n"),
              std::string::npos)
        << r.log;
    for (int i : {0, 2, 3, 4}) close(c[i]);
}

TEST(TestGameEnhancedOutputs, PortZeroOpensNothingAndBadBindsSayNotAvailable) {
    ProgramFolder pf(ENG_TE_BIN, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TE_DIR) + "/extracted", "extracted"));
    ProgramRun r = pf.run({"--frames", "30"}, {{"KVRA_OUT_PORT", "0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.log.find("[OUT]"), std::string::npos) << r.log;
    struct Case {
        const char* bind;
        const char* port;
        const char* line;
    } cases[] = {
        {"localhost", "27762", "[OUT] output port localhost:27762 not available"},
        {"127.0.0.1", "70000", "[OUT] output port 127.0.0.1:70000 not available"},
    };
    for (const Case& k : cases) {
        r = pf.run({"--frames", "30"}, {{"KVRA_OUT_BIND", k.bind}, {"KVRA_OUT_PORT", k.port}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.log.find(k.line), std::string::npos) << r.log;
    }
}

}  // namespace
