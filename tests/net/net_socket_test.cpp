// The UDP socket layer on loopback, inside a private network namespace.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/net_socket.h"
#include "tests/net/netns.h"

namespace {

TEST(NetSocket, BusyServerPortFailsToBind) {
    NET_TEST_NETNS();
    int a = net_udp_open_bound("127.0.0.1", 27750, false);
    ASSERT_GE(a, 0);
    EXPECT_EQ(net_udp_open_bound("127.0.0.1", 27750, false), -1);
    EXPECT_EQ(net_udp_open_bound("0.0.0.0", 27750, true), -1);
    net_socket_close(a);
    int b = net_udp_open_bound("127.0.0.1", 27750, false);
    EXPECT_GE(b, 0) << "free again after close";
    net_socket_close(b);
}

TEST(NetSocket, TruncatedDatagramDroppedAndNextOneRead) {
    NET_TEST_NETNS();
    int rx = net_udp_open_bound("127.0.0.1", 0, false);
    int tx = net_udp_open(4, false);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    NetAddress to;
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(rx), &to));
    uint8_t big[600], small[512];
    memset(big, 1, sizeof big);
    memset(small, 2, sizeof small);
    ASSERT_TRUE(net_udp_send(tx, &to, big, sizeof big));
    ASSERT_TRUE(net_udp_send(tx, &to, small, sizeof small));
    uint8_t buf[512];
    NetAddress from;
    EXPECT_EQ(net_udp_recv(rx, buf, sizeof buf, &from), NET_RECV_SKIP);
    EXPECT_EQ(net_udp_recv(rx, buf, sizeof buf, &from), 512) << "exactly the buffer size fits";
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(net_udp_recv(rx, buf, sizeof buf, &from), NET_RECV_NONE);
    char text[72];
    net_address_text(&from, text, sizeof text);
    EXPECT_EQ(strncmp(text, "127.0.0.1:", 10), 0) << text;
    net_socket_close(rx);
    net_socket_close(tx);
}

TEST(NetSocket, RefusedSendIsOneDatagramNotTheSocket) {
    NET_TEST_NETNS();
    int tx = net_udp_open(4, false);
    ASSERT_GE(tx, 0);
    int closed = net_udp_open_bound("127.0.0.1", 0, false);
    NetAddress to;
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(closed), &to));
    net_socket_close(closed);
    // Connect-less sends to a closed port may come back as a refusal on the next call.
    ASSERT_TRUE(net_udp_send(tx, &to, "x", 1));
    uint8_t buf[16];
    int r = net_udp_recv(tx, buf, sizeof buf, nullptr);
    EXPECT_TRUE(r == NET_RECV_NONE || r == NET_RECV_SKIP) << r;
    EXPECT_EQ(net_udp_recv(tx, buf, sizeof buf, nullptr), NET_RECV_NONE);
    net_socket_close(tx);
}

TEST(NetSocket, AddressComparisonTable) {
    NetAddress a, b, c, d, none{};
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", 27750, &a));
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", 27750, &b));
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", 27751, &c));
    ASSERT_TRUE(net_address_ipv4("127.0.0.2", 27750, &d));
    b.storage[15] = 0x5A;  // padding bytes play no part
    struct Row { const NetAddress* x; const NetAddress* y; bool eq; };
    const Row rows[] = {{&a, &b, true}, {&a, &c, false}, {&a, &d, false}, {&a, &none, false}};
    for (const Row& r : rows) EXPECT_EQ(net_address_equal(r.x, r.y), r.eq);
    EXPECT_FALSE(net_address_ipv4("127.0.0", 1, &a));
    EXPECT_FALSE(net_address_ipv4("host", 1, &a));
    EXPECT_EQ(a.len, 0u);
}

TEST(NetSocket, LookupTable) {
    NET_TEST_NETNS();  // a failed name lookup stays inside the namespace
    struct Row { const char* host; const char* port; bool ok; const char* text; };
    const Row rows[] = {
        {"127.0.0.1", "27750", true, "127.0.0.1:27750"},
        {"localhost", "4000", true, "127.0.0.1:4000"},
        {"", "27750", false, ""},
        {"no-such-host.invalid", "27750", false, ""},
        {"127.0.0.1", "notaport", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.host);
        NetAddress a;
        EXPECT_EQ(net_resolve_ipv4(r.host, r.port, &a), r.ok);
        char text[72];
        net_address_text(&a, text, sizeof text);
        EXPECT_STREQ(text, r.text);
    }
}

}  // namespace
