// The link transport on real loopback sockets (in a network namespace of its own):
// resend requests, the sender check, the drain past junk, and the lockstep time-out.
#include <gtest/gtest.h>

#include <cstring>

#include "boards/enhanced/eb_link.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "tests/enhanced/eb_fixture.h"
#include "tests/net/netns.h"

namespace {

// Cabinet i listens on kPort + i, so the peer posing as cabinet 1 sits on 27901. The set-up
// strings in this fixture spell the same number out and must change with it.
constexpr uint16_t kPort = 27900;

struct LinkNetTest : testing::Test {
    // A member and not a local of SetUp, because the board keeps a pointer to it for the whole
    // test.
    EbGameDescriptor desc = eb_fixture_desc;
    int peer = -1;  // stands in for cabinet 1
    void SetUp() override {
        // Comes before any socket is opened, so that the fixed ports belong to this test's own
        // namespace.
        NET_TEST_NETNS();
        desc.link_attach = [](int) {};
        eb_fixture_setup(&desc);
        eb_link_reset_for_tests();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(eb_link_setup("0/2:27900", "FX"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] link: cabinet 0 of 2, local lockstep\n");
        peer = net_udp_open_bound("127.0.0.1", kPort + 1, false);
        ASSERT_GE(peer, 0);
    }
    // Also runs after a failed assertion, so a fake clock left installed cannot leak into the next
    // test.
    void TearDown() override {
        net_socket_close(peer);
        eb_link_reset_for_tests();
        clock_set_source(nullptr, nullptr);
    }
    void send_from(int fd, const uint8_t* d, size_t n) {
        NetAddress to;
        ASSERT_TRUE(net_address_ipv4("127.0.0.1", kPort, &to));
        ASSERT_TRUE(net_udp_send(fd, &to, d, n));
    }
    int recv_peer(uint8_t* buf, size_t cap) {
        // Nothing within 50 ms counts as no answer and gives -1, which is how tests check that a
        // datagram was not sent.
        if (net_socket_wait_readable(peer, 50) != 1) return -1;
        NetAddress from;
        return net_udp_recv(peer, buf, cap, &from);
    }
};

// Writes the 10-byte header: four magic bytes, type, sender, then the frame number with its low
// byte first. Frame 133 is stored as 85 00 00 00 in hex. Type 1 carries a frame and type 2 asks
// for one again.
void header(uint8_t* d, uint8_t type, uint8_t sender, uint32_t frame) {
    memcpy(d, "KVLK", 4);
    d[4] = type;
    d[5] = sender;
    for (int i = 0; i < 4; i++) d[6 + i] = (uint8_t)(frame >> (8 * i));
}

TEST_F(LinkNetTest, BusyPortFailsToBind) {
    // Drops the link that SetUp made, so that a second set-up can run. The peer already holds
    // 27901, the port cabinet 1 needs.
    eb_link_reset_for_tests();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(eb_link_setup("1/2:27900", "FX"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] link: cannot bind 127.0.0.1:27901\n");
}

TEST_F(LinkNetTest, ResendAnswersOnlyTheFrameTheSlotHolds) {
    EbLinkTransport* t = eb_link_state();
    EbLinkSlot* s = &t->own_history[5];
    s->data[0] = 1;
    s->data[1] = 0;
    s->data[2] = 0;
    s->length = 3;
    // Frames 5 and 133 are 128 apart and share this slot, so a match on the slot alone would send
    // the wrong frame.
    s->frame = 133;  // slot 5 reused by frame 133
    s->valid = 1;
    uint8_t req[10], buf[1100];
    header(req, 2, 1, 5);
    send_from(peer, req, sizeof req);
    eb_link_recv_all();
    EXPECT_EQ(recv_peer(buf, sizeof buf), -1) << "frame 5 is gone";
    header(req, 2, 1, 133);
    send_from(peer, req, sizeof req);
    eb_link_recv_all();
    // The 10 header bytes and the 3 bytes of the stored frame.
    ASSERT_EQ(recv_peer(buf, sizeof buf), 13);
    EXPECT_EQ(memcmp(buf, "KVLK\x01\x00", 6), 0);
    EXPECT_EQ(buf[6], 133);
    EXPECT_EQ(t->n.resent, 1u);
}

// Forged, junk, short and oversized datagrams are skipped without stopping the drain;
// a frame from the right port behind them still lands.
TEST_F(LinkNetTest, OnlyTheRingsOwnPortsCount) {
    EbLinkTransport* t = eb_link_state();
    int stranger = net_udp_open_bound("127.0.0.1", 0, false);
    ASSERT_GE(stranger, 0);
    uint8_t d[1100] = {};
    header(d, 1, 1, 7);
    d[10] = 1;
    d[11] = 1;
    send_from(stranger, d, 13);  // right sender byte, wrong port: forged
    send_from(peer, d, 5);       // short
    send_from(peer, (const uint8_t*)"JUNKJUNKJUNK", 12);
    header(d, 1, 9, 7);
    send_from(peer, d, 13);  // sender out of range
    header(d, 1, 1, 7);
    // The payload is 1025 bytes, one over the limit. It must be skipped, not cut down and stored.
    send_from(peer, d, 10 + 1025);  // payload over 1024
    d[12] = 0;
    // The one valid datagram goes last, so it lands only if the drain kept going past the five
    // before it.
    send_from(peer, d, 13);
    eb_link_recv_all();
    const EbLinkSlot& s = t->received[1][7];
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.length, 3);
    // The short, junk and oversized datagrams do not raise this counter.
    EXPECT_EQ(t->n.bad, 2u) << "the forged one and the out-of-range sender";
    net_socket_close(stranger);
}

uint64_t g_fake_ns = 0;
// Time moves only when it is read, so the 5 s limit passes after some twenty reads with no real
// waiting.
uint64_t fake_clock(void*) { return g_fake_ns += 250000000ull; }  // a quarter second a read

TEST_F(LinkNetTest, SilentPredecessorIsDroppedAfterTheTimeout) {
    clock_set_source(fake_clock, nullptr);
    testing::internal::CaptureStdout();
    eb_link_frame(900);
    std::string out = testing::internal::GetCapturedStdout();
    clock_set_source(nullptr, nullptr);
    EXPECT_EQ(out, "[FX] link: cabinet 1 sent nothing for frame 900 in 5 s -- dropped from the ring\n");
    // Only bit 0 is left, this cabinet itself, and a ring of one has no predecessor, hence the -1
    // below.
    EXPECT_EQ(eb_link_ring_mask(), 1u);
    EXPECT_EQ(eb_link_predecessor(), -1);
    EXPECT_GT(eb_link_state()->n.requests, 0u);
    // The frame was sent to cabinet 1, and its resend requests too.
    uint8_t buf[1100];
    // The peer's socket queued everything sent during the wait. The frame comes first, 10 header
    // bytes and 3 of payload, and then a resend request, which is a bare header.
    ASSERT_EQ(recv_peer(buf, sizeof buf), 13);
    EXPECT_EQ(buf[4], 1);
    ASSERT_EQ(recv_peer(buf, sizeof buf), 10);
    EXPECT_EQ(buf[4], 2);
}

TEST_F(LinkNetTest, LockstepDecodesThePredecessorsFrame) {
    uint8_t d[20];
    header(d, 1, 1, 4);
    const uint8_t frame[] = {1, 1, 1, 2, 0x02, 0x11, 0x22};
    memcpy(d + 10, frame, sizeof frame);
    // Queued before the lockstep call, so the frame is already waiting and the call need not time
    // out.
    send_from(peer, d, 10 + sizeof frame);
    eb_link_frame(4);
    LinkxChip* c = &eb_link_state()->chip;
    // The difference of the two indices is the number of packets waiting, wherever in the queue
    // they stand.
    ASSERT_EQ(c->rx_write - c->rx_read, 1u);
    EXPECT_EQ(c->rx_fifo[c->rx_read].w[0], 2);
    EXPECT_EQ(c->rx_fifo[c->rx_read].w[1], 0x011);
    // The flag byte 0x02 has bit 1 set, so the second data byte 0x22 gets a ninth bit and reads
    // 0x122. Bit 0 is clear, and 0x11 stays 0x011.
    EXPECT_EQ(c->rx_fifo[c->rx_read].w[2], 0x122);
}

}  // namespace
