// The enhanced test game's outputs over TCP in a network namespace with loopback only: the
// output word (the sound program steps it with the coin: 0, 3, the recoil bit held, its
// release) reaches a client that connects during the run, with one recoil per rising edge; a fifth client is closed ungreeted; a client that resets its
// connection leaves the game running.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"
#include "tests/net/tcp_client.h"

namespace {

constexpr int kPort = 27762;

int connect_retry(int ms) { return tcp_client_connect(kPort, ms); }
std::string read_until(int fd, const std::string& want, int wait_ms) { return tcp_client_read(fd, want, wait_ms); }

TEST(TestGameEnhancedOutputs, ClientsOverTcp) {
    NET_TEST_NETNS();
    ProgramFolder pf(ENG_TE_BIN, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TE_DIR) + "/extracted", "extracted"));
    ProgramRun r;
    // Long enough for the clients to connect before the coin press at frame 40000.
    std::thread game([&] {
        r = pf.run({"--frames", "60000", "--press", "coin@40000+2000"}, {{"KVRA_OUT_PORT", std::to_string(kPort)}, {"KVRA_OUTDBG", "1"}});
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
    // Late clients see only changes: the press lights bits 0 and 1 (recoil), bit 0 goes
    // out while the recoil bit is held, and the release clears the recoil bit.
    const std::string want = "mcuout0 = 1\rmcuout1 = 1\rmcuout0 = 0\rmcuout1 = 0\r";
    EXPECT_EQ(read_until(c[0], want, 20000), want);
    game.join();
    EXPECT_EQ(r.status, 0) << r.log << r.err;
    EXPECT_NE(r.log.find("[OUT] outputs on tcp 127.0.0.1:27762 (MAME network-output protocol, set "
                         "'testgame_enhanced')\n"),
              std::string::npos)
        << r.log;
    // One rising edge of the recoil bit: one rumble (and kick), none while held or released.
    size_t recoils = 0;
    for (size_t at = r.log.find("recoil: pad rumble"); at != std::string::npos; at = r.log.find("recoil: pad rumble", at + 1))
        recoils++;
    EXPECT_EQ(recoils, 1u) << r.log;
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
