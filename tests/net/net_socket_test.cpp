// The UDP socket layer on loopback, inside a private network namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net_socket.h"
#include "tests/net/netns.h"

namespace {

// The port is fixed so that the same number can be tried three ways: taken by an equal address,
// taken through the wildcard address, and free again.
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
    // Port 0 lets the system pick a free port, which net_socket_port reads back below for the
    // sender.
    int rx = net_udp_open_bound("127.0.0.1", 0, false);
    int tx = net_udp_open(4, false);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    NetAddress to;
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(rx), &to));
    // 600 bytes are more than the 512-byte receive buffer and 512 fill it exactly. The fill values
    // 1 and 2 tell which datagram ended up in buf.
    uint8_t big[600], small[512];
    memset(big, 1, sizeof big);
    memset(small, 2, sizeof small);
    ASSERT_TRUE(net_udp_send(tx, &to, big, sizeof big));
    ASSERT_TRUE(net_udp_send(tx, &to, small, sizeof small));
    uint8_t buf[512];
    NetAddress from;
    // The skipped read must use up the oversized datagram. If it stayed queued, the next read
    // would meet it again instead of the 512-byte one.
    EXPECT_EQ(net_udp_recv(rx, buf, sizeof buf, &from), NET_RECV_SKIP);
    EXPECT_EQ(net_udp_recv(rx, buf, sizeof buf, &from), 512) << "exactly the buffer size fits";
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(net_udp_recv(rx, buf, sizeof buf, &from), NET_RECV_NONE);
    char text[72];
    net_address_text(&from, text, sizeof text);
    // The sender was never given a port, so only the ten characters up to the colon can be
    // compared. The address comes from the 512-byte datagram and has to survive the empty read
    // after it.
    EXPECT_EQ(strncmp(text, "127.0.0.1:", 10), 0) << text;
    net_socket_close(rx);
    net_socket_close(tx);
}

TEST(NetSocket, RefusedSendIsOneDatagramNotTheSocket) {
    NET_TEST_NETNS();
    int tx = net_udp_open(4, false);
    ASSERT_GE(tx, 0);
    // Binding and closing again yields a port number on which nothing listens.
    int closed = net_udp_open_bound("127.0.0.1", 0, false);
    NetAddress to;
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(closed), &to));
    net_socket_close(closed);
    // Connect-less sends to a closed port may come back as a refusal on the next call.
    ASSERT_TRUE(net_udp_send(tx, &to, "x", 1));
    uint8_t buf[16];
    // Whether the refusal has arrived by now depends on the system, so both results pass. A
    // refusal counts as one skipped datagram, and the read after it must find the socket usable
    // and empty.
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
    // An IPv4 socket address takes 16 bytes and its last 8 are padding, so byte 15 may differ
    // while a and b still compare equal.
    b.storage[15] = 0x5A;  // padding bytes play no part
    struct Row { const NetAddress* x; const NetAddress* y; bool eq; };
    const Row rows[] = {{&a, &b, true}, {&a, &c, false}, {&a, &d, false}, {&a, &none, false}};
    for (const Row& r : rows) EXPECT_EQ(net_address_equal(r.x, r.y), r.eq);
    // These calls come after the table because they overwrite a, which the table still needs. A
    // failed parse must leave the length at 0 and not the earlier valid address.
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
        // The address is printed after failures as well: a failed lookup must leave one whose text
        // is empty.
        EXPECT_EQ(net_resolve_ipv4(r.host, r.port, &a), r.ok);
        char text[72];
        net_address_text(&a, text, sizeof text);
        EXPECT_STREQ(text, r.text);
    }
}

TEST(NetSocket, BatchedReadsKeepSingleReadRules) {
    NET_TEST_NETNS();
    int rx = net_udp_open_bound("127.0.0.1", 0, false);
    // The sender is bound to a known address here so that each slot's from field can be compared
    // with it.
    int tx = net_udp_open_bound("127.0.0.1", 0, false);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    NetAddress to, me;
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(rx), &to));
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(tx), &me));
    uint8_t big[600];
    memset(big, 7, sizeof big);
    const size_t lens[] = {100, 600, 512, 1};  // 600 is over the slot's buffer
    for (size_t i = 0; i < 4; i++) {
        // The first byte carries the send index, which shows later that slot i holds datagram i.
        big[0] = (uint8_t)i;
        ASSERT_TRUE(net_udp_send(tx, &to, big, lens[i]));
    }
    uint8_t buf[6][512];
    NetRecvSlot slots[6];
    // Six slots for four datagrams: the call must return with the last two unfilled and not wait
    // for more.
    for (int i = 0; i < 6; i++) slots[i] = NetRecvSlot{buf[i], sizeof buf[i], 0, {}};
    ASSERT_EQ(net_udp_recv_many(rx, slots, 6), 4) << "what is waiting, no more";
    // The oversized datagram keeps its place as a slot marked NET_RECV_SKIP and is counted in the
    // 4, so the slots after it do not move up.
    const int want[] = {100, NET_RECV_SKIP, 512, 1};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slots[i].result, want[i]);
        if (want[i] < 0) continue;
        EXPECT_EQ(buf[i][0], i);
        EXPECT_TRUE(net_address_equal(&slots[i].from, &me));
    }
    // A drained socket gives NET_RECV_NONE and not a count of 0, the same as a single read.
    EXPECT_EQ(net_udp_recv_many(rx, slots, 6), NET_RECV_NONE);
    EXPECT_EQ(net_udp_recv_many(-1, slots, 6), NET_RECV_ERROR);
    net_socket_close(rx);
    net_socket_close(tx);
}

// Every datagram of every run arrives whole, in order, at its own address.
void expect_runs_arrive(size_t seg_len, int count, int* received_out) {
    constexpr int kTo = 3;
    int tx = net_udp_open(4, false);
    int rx[kTo];
    NetAddress to[kTo];
    // Each receiver has room for 300000 bytes, so seg_len times count must stay within that. The
    // largest case below, 1047 x 130, takes 136110. Being static, the 900000 bytes stay off the
    // stack.
    static uint8_t data[kTo][200 * 1500];
    NetSendRun runs[kTo + 1];
    for (int r = 0; r < kTo; r++) {
        rx[r] = net_udp_open_bound("127.0.0.1", 0, false);
        ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(rx[r]), &to[r]));
        for (int k = 0; k < count; k++) {
            // Each datagram is filled with its run number plus one and then gets its index as
            // first byte. Datagram 4 of run 1 reads 4, 2, 2 and so on, so a wrong receiver, a
            // wrong order or a shifted boundary shows up.
            memset(data[r] + k * seg_len, r + 1, seg_len);
            data[r][k * seg_len] = (uint8_t)k;
        }
        runs[r] = NetSendRun{&to[r], data[r], seg_len, count};
    }
    runs[kTo] = NetSendRun{&to[0], data[0], seg_len, 0};  // an empty run sends nothing
    // The result counts datagrams over all runs, for example 45 for three runs of 15. Everything
    // is sent before the first read, so each receiver has to queue its whole run.
    EXPECT_EQ(net_udp_send_runs(tx, runs, kTo + 1), kTo * count);
    int got = 0;
    for (int r = 0; r < kTo; r++) {
        uint8_t buf[1600];
        for (int k = 0; k < count; k++) {
            // A fatal assertion leaves only this helper. The caller's count then stays at 0 and
            // its own comparison fails as well.
            ASSERT_EQ(net_udp_recv(rx[r], buf, sizeof buf, nullptr), (int)seg_len) << r << " " << k;
            EXPECT_EQ(buf[0], (uint8_t)k);
            // With one-byte segments the first byte is also the last, so it holds the index and
            // not the fill value.
            EXPECT_EQ(buf[seg_len - 1], seg_len > 1 ? r + 1 : (uint8_t)k);
            got++;
        }
        // Nothing may be left over, which rules out duplicates and datagrams meant for another
        // run.
        EXPECT_EQ(net_udp_recv(rx[r], buf, sizeof buf, nullptr), NET_RECV_NONE);
        net_socket_close(rx[r]);
    }
    net_socket_close(tx);
    *received_out = got;
}

TEST(NetSocket, SendRunsTable) {
    NET_TEST_NETNS();
    struct Row { size_t seg_len; int count; };
    // One datagram, a frame's relays, more than one segmented send holds, tiny ones.
    const Row rows[] = {{1047, 1}, {1047, 15}, {1047, 130}, {1, 70}, {1113, 64}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.seg_len << " x " << r.count);
        int got = 0;
        expect_runs_arrive(r.seg_len, r.count, &got);
        EXPECT_EQ(got, 3 * r.count);
    }
    // With no runs there is nothing to send, so the result is 0 even for an invalid socket and a
    // null array.
    EXPECT_EQ(net_udp_send_runs(-1, nullptr, 0), 0);
}

TEST(NetSocket, SendRunsFallBackWhenSegmentsAreRefused) {
    NET_TEST_NETNS();
    // Segments larger than the device's MTU cannot go as one segmented send; plain
    // datagrams of that size still pass (fragmented).
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strcpy(ifr.ifr_name, "lo");
    // The 1400-byte segments sent below do not fit into this MTU. The change relies on the
    // namespace entered above, as it affects every user of the interface.
    ifr.ifr_mtu = 1280;
    bool set = fd >= 0 && ioctl(fd, SIOCSIFMTU, &ifr) == 0;
    if (fd >= 0) close(fd);
    if (!set) GTEST_SKIP() << "cannot set the loopback MTU";
    for (int round = 0; round < 2; round++) {  // the second round starts unsegmented
        int got = 0;
        expect_runs_arrive(1400, 20, &got);
        // Three receivers with 20 datagrams each.
        EXPECT_EQ(got, 60);
    }
}

TEST(NetSocket, WaitReadable) {
    NET_TEST_NETNS();
    int rx = net_udp_open_bound("127.0.0.1", 0, false);
    int tx = net_udp_open(4, false);
    NetAddress to;
    ASSERT_TRUE(net_address_ipv4("127.0.0.1", net_socket_port(rx), &to));
    // Nothing has been sent yet, so the wait runs out and gives 0. A waiting datagram gives 1 and
    // an invalid socket -1.
    EXPECT_EQ(net_socket_wait_readable(rx, 10), 0);
    ASSERT_TRUE(net_udp_send(tx, &to, "x", 1));
    EXPECT_EQ(net_socket_wait_readable(rx, 1000), 1);
    EXPECT_EQ(net_socket_wait_readable(-1, 0), -1);
    net_socket_close(rx);
    net_socket_close(tx);
}

}  // namespace
