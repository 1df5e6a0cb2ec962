// The cabinet output server on loopback, inside a private network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "net/output_server.h"
#include "tests/net/netns.h"
#include "tests/net/tcp_client.h"

namespace {

// The expected log texts below spell this number out, so they change together with it.
constexpr int kPort = 27761;

int connect_client() { return tcp_client_connect(kPort); }
// With no text to wait for, this gathers whatever comes until the line goes quiet, so a comparison
// also catches lines that should not have been sent.
std::string read_some(int fd, int wait_ms = 200) { return tcp_client_read(fd, "", wait_ms); }
// Another program's server on the port, its log line swallowed.
bool hold_port(OutputServer* other) {
    output_server_init(other, nullptr);
    testing::internal::CaptureStdout();
    const bool ok = output_server_open(other, "127.0.0.1", kPort);
    testing::internal::GetCapturedStdout();
    return ok;
}

struct Server : ::testing::Test {
    OutputServer s;
    void SetUp() override {
        // GTEST_SKIP returns from the function it stands in, and a skip in SetUp keeps the test
        // body from running.
        NET_TEST_NETNS();
        output_server_init(&s, "brskward.zip");
    }
    // Some tests have closed the server already, so a second close has to be harmless.
    void TearDown() override { output_server_close(&s, nullptr); }
    // Accepts until the count is reached (the connection may land a moment later).
    void accept_until(int count) {
        // Gives up silently after 100 rounds, about 200 ms of sleep; a test notices by the count
        // or by a missing greeting.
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
        // The 40-digit case is cut to 31 characters, which with the terminator fill these 32
        // bytes.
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
    // The result holds the rising bits only, while clients get a line for each bit that changed,
    // lowest first. From 0 to 3 it is 3; from 3 to 1 it is 0, though "mcuout1 = 0" goes out; from
    // 1 to 0x8001 it is 0x8000.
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
    // The word goes from 0x8001 to 0x8000, so only bit 0 is reported and the late client is not
    // told that bit 15 is already set.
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
    // The kernel completes a connection from the listen backlog, so this succeeds before the
    // server has accepted or refused anything.
    c[4] = connect_client();
    ASSERT_GE(c[4], 0);
    // The count is already 4 and stays there, so accept_until would return at once; a fixed 20
    // rounds give the server time to take the fifth connection and close it.
    for (int i = 0; i < 20; i++) {
        output_server_accept(&s);
        usleep(2000);
    }
    EXPECT_EQ(read_some(c[4]), "<closed>");
    EXPECT_EQ(output_server_client_count(&s), 4);

    // A tool that resets its connection: sends to it fail and it is dropped, no SIGPIPE.
    linger lg{1, 0};
    // Linger on with a zero timeout makes close() send a reset instead of an orderly end.
    setsockopt(c[0], SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(c[0]);
    usleep(20000);
    // The words alternate 0, 1, 0, 1, so the first send changes nothing and the other seven each
    // have a line to write, enough for the failure to show.
    for (int i = 0; i < 8; i++) output_server_send_changes(&s, (uint16_t)(i & 1), (uint32_t)i, false);
    EXPECT_EQ(output_server_client_count(&s), 3);
    // A search rather than an exact match, because this client's greeting is still unread in front
    // of the lines.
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
        // One server goes through all the cases, so the set name given at init has to outlive each
        // close, as the last case's log shows.
        bool ok = output_server_open(&s, c.address, c.port);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.listens) << c.address << ":" << c.port;
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(s.listen_fd >= 0, c.listens);
        output_server_close(&s, nullptr);
    }

    // A port another program holds.
    OutputServer other;
    ASSERT_TRUE(hold_port(&other));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(output_server_open(&s, "127.0.0.1", kPort));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[OUT] output port 127.0.0.1:27761 not available (another emulator running?): outputs are not published\n");
    output_server_close(&other, nullptr);
}


// ---- The threaded driver ----

OutputThread g_thread;  // static, as a program keeps it: no destructor runs at exit

// Polls about once a millisecond and returns a last fresh check, so a condition that comes true
// during the final sleep still counts.
template <class F>
bool wait_for(F done, int ms = 2000) {
    for (int i = 0; i < ms && !done(); i++) usleep(1000);
    return done();
}

struct Threaded : ::testing::Test {
    // The tests share this one object, so output_thread_init has to reset the counters; the ring
    // test expects exact values.
    OutputThread& t = g_thread;
    void SetUp() override { NET_TEST_NETNS(); }
    void TearDown() override { output_thread_stop(&t); }
    void start(long port, bool wanted = true) {
        const OutputThreadConfig cfg = {"brskwrd2.zip", nullptr, port, wanted, "mame_stop = 1\r", nullptr};
        ASSERT_TRUE(output_thread_init(&t, &cfg));
        ASSERT_TRUE(output_thread_start(&t));
    }
    // A client once the thread listens, with its greeting read.
    int greeted_client() {
        // connect_client tries only once, so the thread must be listening first. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(wait_for([&] { return t.listening.load(); }));
        int c = connect_client();
        EXPECT_GE(c, 0);
        EXPECT_EQ(tcp_client_read(c, "\r", 2000), "mame_start = brskwrd2\r");
        return c;
    }
};

TEST_F(Threaded, QueuedLinesReachClientsAndStopSendsTheStopLineWithoutHanging) {
    testing::internal::CaptureStdout();
    start(kPort);
    int c = greeted_client();
    // Both clients are in before anything is queued, so both must see the same lines.
    int late = greeted_client();
    EXPECT_TRUE(output_thread_send(&t, "out0 = 1\r"));
    EXPECT_TRUE(output_thread_send(&t, "gun_recoil = 1\r"));
    EXPECT_EQ(tcp_client_read(c, "gun_recoil = 1\r", 2000), "out0 = 1\rgun_recoil = 1\r");
    EXPECT_EQ(tcp_client_read(late, "gun_recoil = 1\r", 2000), "out0 = 1\rgun_recoil = 1\r");
    // Lines are counted once, not per client: two lines to two clients make 2.
    EXPECT_TRUE(wait_for([&] { return t.lines_sent.load() == 2; }));

    // A line queued just before the stop still goes out, then the stop line; the join
    // does not wait out the thread's idle timeout by much.
    EXPECT_TRUE(output_thread_send(&t, "lamp0 = 1\r"));
    const auto t0 = std::chrono::steady_clock::now();
    output_thread_stop(&t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), 500);
    EXPECT_EQ(tcp_client_read(c, "", 500), "lamp0 = 1\rmame_stop = 1\r<closed>");
    EXPECT_EQ(tcp_client_read(late, "", 500), "lamp0 = 1\rmame_stop = 1\r<closed>");
    EXPECT_FALSE(t.listening.load());
    output_thread_stop(&t);  // twice: nothing to do
    // The capture is read after the stop, when the thread can no longer print into it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[OUT] outputs on tcp 127.0.0.1:27761 (MAME network-output protocol, set 'brskwrd2')\n");
    EXPECT_LT(connect_client(), 0) << "the listen socket is closed";
    close(c);
    close(late);
}

TEST_F(Threaded, FullRingDropsAndPortZeroOpensNothing) {
    // Not started: lines wait in the ring, 255 at most.
    const OutputThreadConfig cfg = {nullptr, nullptr, 0, true, nullptr, nullptr};
    ASSERT_TRUE(output_thread_init(&t, &cfg));
    int queued = 0;
    for (int i = 0; i < 300; i++) queued += output_thread_send(&t, "out1 = 0\r");
    // A refused send returns false and counts as dropped: of 300 lines, 255 get in and 45 do not.
    EXPECT_EQ(queued, OUTPUT_RING_SLOTS - 1);
    EXPECT_EQ(t.lines_dropped.load(), 300u - (OUTPUT_RING_SLOTS - 1));
    EXPECT_EQ(t.lines_queued.load(), (uint32_t)(OUTPUT_RING_SLOTS - 1));
    // Port 0: the thread drains the ring and opens nothing, logging nothing.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(output_thread_start(&t));
    EXPECT_TRUE(wait_for([&] { return output_thread_waiting(&t) == 0; }));
    // Leaves the thread time to open something by mistake before the flag is checked.
    usleep(100000);
    EXPECT_FALSE(t.listening.load());
    EXPECT_TRUE(output_thread_send(&t, "out1 = 1\r"));
    output_thread_set_wanted(&t, true);  // still port 0
    output_thread_stop(&t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Lines drained with no server open do not count as sent.
    EXPECT_EQ(t.lines_sent.load(), 0u);
}

TEST_F(Threaded, UnwantedClosesAndWantedReopensAndABusyPortWaitsForWanted) {
    start(kPort);
    int c = greeted_client();
    // This sends the stop line and closes the server, but the thread lives on and can listen
    // again.
    output_thread_set_wanted(&t, false);
    EXPECT_EQ(tcp_client_read(c, "", 1000), "mame_stop = 1\r<closed>");
    EXPECT_TRUE(wait_for([&] { return !t.listening.load(); }));
    close(c);
    output_thread_set_wanted(&t, true);
    c = greeted_client();
    close(c);
    // Frees the port for hold_port and ends the thread before start sets the same object up again.
    output_thread_stop(&t);

    // Another program holds the port: logged once, not retried until wanted again.
    OutputServer other;
    ASSERT_TRUE(hold_port(&other));
    testing::internal::CaptureStdout();
    start(kPort);
    // A retry on each wait would log the failure again, but the expected output holds it once.
    usleep(300000);  // six idle waits
    output_server_close(&other, nullptr);
    // The port is free by now, and the thread must still not take it by itself.
    usleep(150000);
    EXPECT_FALSE(t.listening.load());
    // Wanted was already true, so it is the call itself, not a change of value, that brings the
    // new attempt.
    output_thread_set_wanted(&t, true);
    EXPECT_TRUE(wait_for([&] { return t.listening.load(); }));
    output_thread_stop(&t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[OUT] output port 127.0.0.1:27761 not available (another emulator running?): outputs are not published\n"
              "[OUT] outputs on tcp 127.0.0.1:27761 (MAME network-output protocol, set 'brskwrd2')\n");
}

}  // namespace
