// The cabinet output server on loopback, inside a private network namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "net/output_server.h"
#include "tests/net/netns.h"
#include "tests/net/tcp_client.h"

namespace {

constexpr int kPort = 27761;

int connect_client() { return tcp_client_connect(kPort); }
std::string read_some(int fd, int wait_ms = 200) { return tcp_client_read(fd, "", wait_ms); }

struct Server : ::testing::Test {
    OutputServer s;
    void SetUp() override {
        NET_TEST_NETNS();
        output_server_init(&s, "brskward.zip");
    }
    void TearDown() override { output_server_close(&s, nullptr); }
    // Accepts until the count is reached (the connection may land a moment later).
    void accept_until(int count) {
        for (int i = 0; i < 100 && output_server_client_count(&s) < count; i++) {
            output_server_accept(&s);
            if (output_server_client_count(&s) < count) usleep(2000);
        }
    }
};

TEST(OutputServerName, SetNameFromZip) {
    struct Case {
        const char* zip;
        const char* name;
    } cases[] = {
        {"brskward.zip", "brskward"}, {nullptr, "kvra"}, {"", "kvra"}, {"a.b.zip", "a.b"}, {"noext", "noext"},
        {"0123456789012345678901234567890123456789.zip", "0123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        char out[32];
        output_server_set_name(c.zip, out);
        EXPECT_STREQ(out, c.name) << (c.zip ? c.zip : "null");
    }
}

TEST_F(Server, GreetsThenSendsChangedBitsInOrder) {
    ASSERT_TRUE(output_server_open(&s, "127.0.0.1", kPort));
    int c = connect_client();
    ASSERT_GE(c, 0);
    accept_until(1);
    EXPECT_EQ(read_some(c), "mame_start = brskward\r");
    EXPECT_EQ(output_server_send_changes(&s, 0, 1, false), 0) << "word 0 first: nothing";
    EXPECT_EQ(output_server_send_changes(&s, 3, 2, false), 3);
    EXPECT_EQ(read_some(c), "mcuout0 = 1\rmcuout1 = 1\r");
    EXPECT_EQ(output_server_send_changes(&s, 3, 3, false), 0) << "held bit does not rise again";
    EXPECT_EQ(output_server_send_changes(&s, 1, 4, false), 0);
    EXPECT_EQ(output_server_send_changes(&s, 0x8001, 5, false), 0x8000);
    EXPECT_EQ(read_some(c), "mcuout1 = 0\rmcuout15 = 1\r");

    // A late tool gets the greeting and then only what changes.
    int late = connect_client();
    accept_until(2);
    EXPECT_EQ(read_some(late), "mame_start = brskward\r");
    output_server_send_changes(&s, 0x8000, 6, false);
    EXPECT_EQ(read_some(late), "mcuout0 = 0\r");
    EXPECT_EQ(read_some(c), "mcuout0 = 0\r");

    output_server_close(&s, "mame_stop = 1\r");
    EXPECT_EQ(read_some(c), "mame_stop = 1\r<closed>");
    close(c);
    close(late);
}

TEST_F(Server, FifthClientClosedUngreetedAndResetClientDropped) {
    ASSERT_TRUE(output_server_open(&s, "127.0.0.1", kPort));
    int c[5];
    for (int i = 0; i < 4; i++) c[i] = connect_client();
    accept_until(4);
    ASSERT_EQ(output_server_client_count(&s), 4);
    c[4] = connect_client();
    ASSERT_GE(c[4], 0);
    for (int i = 0; i < 20; i++) {
        output_server_accept(&s);
        usleep(2000);
    }
    EXPECT_EQ(read_some(c[4]), "<closed>");
    EXPECT_EQ(output_server_client_count(&s), 4);

    // A tool that resets its connection: sends to it fail and it is dropped, no SIGPIPE.
    linger lg{1, 0};
    setsockopt(c[0], SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(c[0]);
    usleep(20000);
    for (int i = 0; i < 8; i++) output_server_send_changes(&s, (uint16_t)(i & 1), (uint32_t)i, false);
    EXPECT_EQ(output_server_client_count(&s), 3);
    EXPECT_NE(read_some(c[1]).find("mcuout0 = 1\r"), std::string::npos) << "the others still get lines";
    for (int i = 1; i < 5; i++) close(c[i]);
}

TEST_F(Server, OpenFailuresAndWarnings) {
    struct Case {
        const char* address;
        long port;
        bool listens;
        const char* log;  // expected stdout (empty: nothing)
    } cases[] = {
        {"127.0.0.1", 0, false, ""},
        {"127.0.0.1", -5, false, ""},
        {"127.0.0.1", 70000, false,
         "[OUT] output port 127.0.0.1:70000 not available (another emulator running?): outputs are not published\n"},
        {"localhost", kPort, false,
         "[OUT] output port localhost:27761 not available (another emulator running?): outputs are not published\n"},
        {"0.0.0.0", kPort, true,
         "[OUT] warning: outputs bound to 0.0.0.0: any host that reaches it can read the outputs\n"
         "[OUT] outputs on tcp 0.0.0.0:27761 (MAME network-output protocol, set 'brskward')\n"},
        {"127.0.0.2", kPort, true,
         "[OUT] outputs on tcp 127.0.0.2:27761 (MAME network-output protocol, set 'brskward')\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        bool ok = output_server_open(&s, c.address, c.port);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.listens) << c.address << ":" << c.port;
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(s.listen_fd >= 0, c.listens);
        output_server_close(&s, nullptr);
    }

    // A port another program holds.
    OutputServer other;
    output_server_init(&other, nullptr);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(output_server_open(&other, "127.0.0.1", kPort));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(output_server_open(&s, "127.0.0.1", kPort));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[OUT] output port 127.0.0.1:27761 not available (another emulator running?): outputs are not published\n");
    output_server_close(&other, nullptr);
}

}  // namespace
