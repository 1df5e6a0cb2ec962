// LAN discovery against stand-in servers on 127.0.0.1, in a private network namespace
// (the probes go to 255.255.255.255 and 127.0.0.1 port 27750).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "net/lan_discovery.h"
#include "net/net_client.h"
#include "net/net_wire.h"
#include "platform/net_socket.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

namespace {

// Tests discovery by playing the servers: the fixture binds the probed UDP port, reads what
// arrives there and notes the address it came from. A test starts discovery, collects the first
// probes to learn that address, sends replies to it and polls until the list should be complete.
// Probe timing runs on the stepped clock, which moves when a test advances it, while the real
// sleeps just give loopback datagrams time to arrive. With legacy set in SetUp, each round of
// probing shows up as two datagrams, version 2 first and then version 1.
class LanDiscoveryTest : public ::testing::Test {
protected:
    NetConfig cfg;
    // The clock counts nanoseconds, so this starts it at 500,000 ms.
    SteppedClock clk{500000ull * 1000000ull};
    int server = -1;  // the probed port
    std::vector<int> others;

    void SetUp() override {
        if (!net_test_private_netns()) GTEST_SKIP() << "no network namespace";
        clk.install();
        net_client_reset();
        net_discover_reset();
        cfg = net_default_config;
        cfg.game_tag[0] = 'z';
        cfg.game_tag[1] = 'v';
        cfg.legacy = 1;
        net_configure(&cfg);
        server = net_udp_open_bound("127.0.0.1", NET_PORT, false);
        ASSERT_GE(server, 0);
    }
    // GoogleTest runs this after a skipped SetUp too, in which case server is still -1 and others
    // is empty.
    void TearDown() override {
        net_discover_reset();
        net_client_reset();
        net_socket_close(server);
        for (int fd : others) net_socket_close(fd);
        SteppedClock::remove();
    }
    // Probes that reached the server port; the prober's address in from.
    std::vector<NetWireMsg> probes(NetAddress* from, int want) {
        std::vector<NetWireMsg> out;
        // Static storage keeps the datagram bytes after the return, until the next call overwrites
        // them. The slot index is out.size(), so want must not exceed 8, and a datagram that fails
        // to parse has its slot reused.
        static uint8_t bufs[8][64];
        // Gives up after 200 tries of 2 ms, about 0.4 s, and returns what it has; callers compare
        // the size.
        for (int i = 0; i < 200 && (int)out.size() < want; i++) {
            int n = net_udp_recv(server, bufs[out.size()], sizeof bufs[0], from);
            if (n < 0) {
                usleep(2000);
                continue;
            }
            NetWireMsg m;
            if (net_wire_parse_server(&cfg, bufs[out.size()], (size_t)n, &m)) out.push_back(m);
        }
        // After the wanted probes, a short pause and a drain add one blank message per surplus
        // datagram, so an exact size check also catches too many probes. With want 0 the loop
        // above is skipped and this is the whole test. The drain passes no address, which leaves
        // from as it was.
        usleep(5000);
        uint8_t extra[64];
        while (net_udp_recv(server, extra, sizeof extra, nullptr) >= 0) out.push_back(NetWireMsg{});
        return out;
    }
    // The two versions carry different flags: open goes out in version 2 alone and running_v1 in
    // version 1 alone, so the other argument has no effect.
    void reply(int fd, const NetAddress& to, int version, const char* host, int players, int open,
               int running_v1 = 0) {
        uint8_t p[NET_MAX_PAYLOAD], dg[NET_MAX_DATAGRAM];
        size_t n = version == 1 ? net_wire_discover_reply_v1(p, (uint8_t)running_v1, (uint8_t)players, host)
                                : net_wire_discover_reply_v2(p, host, (uint16_t)players, 1, (uint16_t)open);
        size_t len = net_wire_datagram(dg, &cfg, version, MSG_DISCOVER_REPLY, 0, 1, p, n);
        ASSERT_TRUE(net_udp_send(fd, &to, dg, len));
    }
    // Port 0 lets the system pick a free port, which tests read back with net_socket_port.
    // TearDown closes the sockets through others.
    int extra_server() {
        int fd = net_udp_open_bound("127.0.0.1", 0, false);
        others.push_back(fd);
        return fd;
    }
    // Passing a count that must not be reached is deliberate in some tests: the loop then polls
    // for its full 0.4 s, which gives a wrong extra entry time to appear. The five polls
    // afterwards do the same when the count is reached early.
    void poll_until_count(int n) {
        for (int i = 0; i < 200 && net_discover_count() < n; i++) {
            net_discover_poll();
            usleep(2000);
        }
        for (int i = 0; i < 5; i++) {
            net_discover_poll();
            usleep(2000);
        }
    }
    std::string entry(int i) {
        char t[160];
        if (!net_discover_entry(i, t, sizeof t, nullptr, 0)) return "<none>";
        return t;
    }
};

TEST_F(LanDiscoveryTest, FindsLocalServerAndProbesFourTimesInFourSeconds) {
    net_discover_start();
    EXPECT_TRUE(net_discover_active());
    NetAddress prober;
    auto first = probes(&prober, 2);
    ASSERT_EQ(first.size(), 2u) << "version 2 and, with legacy, version 1 to 127.0.0.1";
    EXPECT_EQ(first[0].version, 2);
    EXPECT_EQ(first[0].type, MSG_DISCOVER);
    EXPECT_EQ(first[0].length, 0u);
    EXPECT_EQ(first[0].token, 0);
    EXPECT_EQ(first[1].version, 1);
    // The control byte in the host name must be gone from the listed text: lanhost.
    reply(server, prober, 2, "lan\x01host", 2, 1);
    poll_until_count(1);
    ASSERT_EQ(net_discover_count(), 1);
    EXPECT_EQ(entry(0), "lanhost  127.0.0.1:27750  2 player(s)");
    char addr[80];
    // Text and address are separate outputs; a null buffer with size 0 leaves one out.
    ASSERT_TRUE(net_discover_entry(0, nullptr, 0, addr, sizeof addr));
    EXPECT_STREQ(addr, "127.0.0.1:27750");
    EXPECT_FALSE(net_discover_entry(1, addr, sizeof addr, addr, sizeof addr));
    // Re-probes at 1, 2 and 3 s; closed at 4 s with the list kept.
    struct Step { uint32_t advance; size_t probes; bool active; };
    // Added up, the steps land at 999, 1000, 2000, 3000, 3999 and 4000 ms after the start, so the
    // first re-probe and the closing are each checked 1 ms early and on time.
    const Step steps[] = {{999, 0, true}, {1, 2, true}, {1000, 2, true}, {1000, 2, true}, {999, 0, true}, {1, 0, false}};
    for (const Step& s : steps) {
        clk.advance_ms(s.advance);
        net_discover_poll();
        EXPECT_EQ(probes(&prober, (int)s.probes).size(), s.probes) << s.advance;
        EXPECT_EQ(net_discover_active(), s.active);
    }
    EXPECT_EQ(net_discover_count(), 1);
    EXPECT_EQ(entry(0), "lanhost  127.0.0.1:27750  2 player(s)");
    net_discover_poll();  // inactive: nothing happens
    EXPECT_EQ(net_discover_count(), 1);
}

TEST_F(LanDiscoveryTest, MergesVersionOneAndTwoRepliesCapsAtEight) {
    net_discover_start();
    NetAddress prober;
    ASSERT_EQ(probes(&prober, 2).size(), 2u);
    // Server A answers v2 then v1, server B v1 then v2: each listed once with the v2 data.
    int a = extra_server(), b = extra_server();
    reply(a, prober, 2, "A-v2", 3, 1);
    // Comes from the same socket as the reply before it, so it has the same address and port. Its
    // 9 players and running flag must not replace the version 2 data.
    reply(a, prober, 1, "A-v1", 9, 0, 1);
    poll_until_count(1);
    reply(b, prober, 1, "B-v1", 9, 0, 1);
    poll_until_count(2);
    EXPECT_EQ(entry(1), "B-v1  127.0.0.1:" + std::to_string(net_socket_port(b)) + "  9 player(s)  [race running]");
    reply(b, prober, 2, "B-v2", 4, 1);
    // Two servers are expected, so waiting for three leaves time for a duplicate to show.
    poll_until_count(3);
    ASSERT_EQ(net_discover_count(), 2);
    EXPECT_EQ(entry(0), "A-v2  127.0.0.1:" + std::to_string(net_socket_port(a)) + "  3 player(s)");
    EXPECT_EQ(entry(1), "B-v2  127.0.0.1:" + std::to_string(net_socket_port(b)) + "  4 player(s)");
    // A full or running server (open 0) is shown running; the ninth is not listed.
    for (int i = 0; i < 7; i++) reply(extra_server(), prober, 2, ("S" + std::to_string(i)).c_str(), 1, 0);
    poll_until_count(9);
    EXPECT_EQ(net_discover_count(), 8);
    // others holds a, b, S0, S1 and so on, in the same order as the list, so index 7 is S5 in
    // both. S6 is the ninth server and is left out.
    EXPECT_EQ(entry(7), "S5  127.0.0.1:" + std::to_string(net_socket_port(others[7])) +
                            "  1 player(s)  [race running]");
    // Malformed and foreign replies are ignored.
    uint8_t junk[NET_MAX_DATAGRAM];
    NetConfig other = cfg;
    other.game_tag[1] = 'x';
    uint8_t p[64];
    size_t n = net_wire_discover_reply_v2(p, "foreign", 1, 1, 1);
    net_discover_reset();
    net_configure(&cfg);
    net_discover_start();
    ASSERT_EQ(probes(&prober, 2).size(), 2u);
    size_t len = net_wire_datagram(junk, &other, 2, MSG_DISCOVER_REPLY, 0, 1, p, n);
    ASSERT_TRUE(net_udp_send(server, &prober, junk, len));
    len = net_wire_datagram(junk, &cfg, 2, MSG_DISCOVER_REPLY, 0, 1, p, n);
    // Changes one byte of a reply that would otherwise be accepted, so this byte alone must cause
    // the rejection.
    junk[8]--;
    ASSERT_TRUE(net_udp_send(server, &prober, junk, len));
    memset(junk, 'V', 600);
    ASSERT_TRUE(net_udp_send(server, &prober, junk, 600)) << "longer than the reply buffer";
    poll_until_count(1);
    EXPECT_EQ(net_discover_count(), 0);
    EXPECT_TRUE(net_discover_active());
}

TEST_F(LanDiscoveryTest, AutoJoinsFirstOpenServer) {
    net_discover_set_autojoin(1);
    net_discover_start();
    NetAddress prober;
    ASSERT_EQ(probes(&prober, 2).size(), 2u);
    // A running server is listed but not joined.
    reply(server, prober, 2, "busy", 4, 0);
    poll_until_count(1);
    EXPECT_EQ(net_state(), NET_OFFLINE);
    // Restart: the list is cleared; an open server is joined at once.
    net_discover_start();
    // The auto-join setting survives this restart: it was set once, and the busy server did not
    // use it up.
    EXPECT_EQ(net_discover_count(), 0);
    ASSERT_EQ(probes(&prober, 2).size(), 2u);
    int open = extra_server();
    reply(open, prober, 2, "open", 1, 1);
    poll_until_count(1);
    EXPECT_EQ(net_state(), NET_CONNECTING);
    EXPECT_EQ(std::string(net_server_name()), "127.0.0.1:" + std::to_string(net_socket_port(open)));
    uint8_t buf[NET_MAX_DATAGRAM];
    // Zeroed, so that a timeout below compares a defined type with MSG_HELLO.
    NetWireMsg m{};
    for (int i = 0; i < 200; i++) {
        int n = net_udp_recv(open, buf, sizeof buf, nullptr);
        if (n > 0 && net_wire_parse_server(&cfg, buf, (size_t)n, &m)) break;
        usleep(2000);
    }
    EXPECT_EQ(m.type, MSG_HELLO) << "the client joins the server found";
    // Auto-join is spent: a disconnect and another reply do not join again.
    net_disconnect();
    reply(open, prober, 2, "open", 1, 1);
    // No second entry is expected, so this polls for the full time and gives a wrong second join
    // the chance to happen.
    poll_until_count(2);
    EXPECT_EQ(net_state(), NET_OFFLINE);
}

}  // namespace
