// The link transport without sockets: the --link argument table, the ring, the frame encoding and
// its limits, and the free-running choice of frame.
#include "boards/enhanced/eb_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/enhanced/eb_fixture.h"

namespace {

// The attach lambda captures nothing, so the number it receives goes into this global. SetUp puts
// it back to -1, which therefore means the hook has not run in the current test.
int g_attached = -1;

// Only the copy gains an attach hook. The shared eb_fixture_desc stays without one, and the last
// refusal in SetupWithoutTransportAndRefusals relies on that.
EbGameDescriptor linked_desc() {
    EbGameDescriptor d = eb_fixture_desc;
    d.link_attach = [](int n) { g_attached = n; };
    return d;
}

struct LinkTest : testing::Test {
    // A member and not a local of SetUp, so the pointer given to eb_fixture_setup stays valid for
    // the whole test.
    EbGameDescriptor desc = linked_desc();
    void SetUp() override {
        eb_fixture_setup(&desc);
        eb_link_reset_for_tests();
        g_attached = -1;
    }
    // The tests write straight into the one transport behind eb_link_state(), so it is reset on
    // the way out as well as on the way in.
    void TearDown() override { eb_link_reset_for_tests(); }
};

// A spec without a slash is a cabinet number alone: count is 1 and transport is false, even for
// cabinet 3. A port left out reads as 0, while an explicit port 0 is refused. The highest port
// accepted is 65528, and 65528 + 7 = 65535 is the last 16-bit port.
TEST(LinkSpec, Table) {
    struct Case {
        const char* spec;
        bool ok;
        int own, count, port;
        bool lockstep, transport;
    } cases[] = {
        {"2/4", true, 2, 4, 0, true, true},
        {"0/4:28000:free", true, 0, 4, 28000, false, true},
        {"1/2:free", true, 1, 2, 0, false, true},
        {"3", true, 3, 1, 0, true, false},
        {"5:free", true, 5, 1, 0, false, false},
        {"0/1", true, 0, 1, 0, true, true},
        {"4/4", false, 0, 0, 0, false, false},
        {"0/9", false, 0, 0, 0, false, false},
        {"0/0", false, 0, 0, 0, false, false},
        {"8", false, 0, 0, 0, false, false},
        {"-1", false, 0, 0, 0, false, false},
        {"x", false, 0, 0, 0, false, false},
        {"", false, 0, 0, 0, false, false},
        {"0/2:0", false, 0, 0, 0, false, false},
        {"0/2:65529", false, 0, 0, 0, false, false},
        {"0/2:65528", true, 0, 2, 65528, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EbLinkSpec s;
        // ASSERT and not EXPECT: if the verdict differs from the table, the fields below have no
        // meaning. For refused specs the contents of s are not looked at.
        ASSERT_EQ(eb_link_parse_spec(c.spec, &s), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(s.own, c.own);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.lockstep, c.lockstep);
        EXPECT_EQ(s.transport, c.transport);
    }
}

TEST_F(LinkTest, SetupWithoutTransportAndRefusals) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(eb_link_setup("3", "FX"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[FX] link: cabinet 3 of 1 (no built-in transport)\n");
    EXPECT_EQ(g_attached, 3);
    EXPECT_EQ(eb_link_state()->socket, -1);
    // Bit 3 alone, 1 << 3 = 8: the ring holds just this cabinet, so there is no predecessor and
    // the next check gives -1.
    EXPECT_EQ(eb_link_ring_mask(), 8u);
    EXPECT_EQ(eb_link_predecessor(), -1);

    eb_link_reset_for_tests();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(eb_link_setup("4/4", "FX"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] --link 4/4: expected ID/N[:PORT][:free]\n");

    eb_fixture_setup();  // a game without a link attach hook
    testing::internal::CaptureStdout();
    EXPECT_FALSE(eb_link_setup("0/2", "FX"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FX] Fixture Game has no cabinet link\n");
}

TEST_F(LinkTest, RingPredecessor) {
    EbLinkTransport* t = eb_link_state();
    t->ring_mask = 0xF;
    t->own = 0;
    // The predecessor is the next lower cabinet in the mask, wrapping from 0 to the highest one
    // present.
    EXPECT_EQ(eb_link_predecessor(), 3);
    t->own = 2;
    EXPECT_EQ(eb_link_predecessor(), 1);
    t->own = 0;
    // Cabinets 1 and 2 are absent, so the search from 0 passes over them and still ends at 3.
    t->ring_mask = 0b1001;
    EXPECT_EQ(eb_link_predecessor(), 3);
    // The own bit cannot be taken out of the ring: an empty mask comes back as 1 << 0 for cabinet
    // 0.
    eb_link_set_ring_mask(0);
    EXPECT_EQ(eb_link_ring_mask(), 1u);
    EXPECT_EQ(eb_link_predecessor(), -1);
    // Moving the cabinet also replaces the ring with the new own bit, 1 << 5 = 0x20, and calls the
    // game's attach hook again.
    eb_link_set_cabinet(5);
    EXPECT_EQ(eb_link_ring_mask(), 0x20u);
    EXPECT_EQ(eb_link_cabinet_id(), 5);
    EXPECT_EQ(g_attached, 5);
    eb_link_set_cabinet(-1);
    eb_link_set_cabinet(8);
    EXPECT_EQ(eb_link_cabinet_id(), 5) << "only 0-7 move the cabinet";
}

// Puts a packet into the outgoing ring directly, as w[0] = word count followed by 9-bit words that
// differ by position and base. Nothing here looks for a full ring, so a test must keep fewer than
// its 64 entries waiting.
void queue(int words, uint16_t base) {
    EbLinkTransport* t = eb_link_state();
    LinkxPacket p{};
    p.w[0] = (uint16_t)words;
    for (int j = 0; j < words; j++) p.w[j + 1] = (uint16_t)((base + j * 37) & 0x1FF);
    t->out_ring[t->out_write] = p;
    t->out_write = (t->out_write + 1) % 64;
}

// The sender encodes as cabinet 1, the receiver (cabinet 2, predecessor 1) decodes.
std::vector<LinkxPacket> decode_as_successor(const uint8_t* buf, size_t len) {
    EbLinkTransport* t = eb_link_state();
    const int own = t->own;
    // One transport plays both ends, so own becomes 2 only for the decode and is put back before
    // returning. The caller's ring mask must contain cabinets 1 and 2, or the packets are not
    // handed over.
    t->own = 2;
    // The reset empties the receive FIFO, so the result holds the packets of this frame and none
    // from an earlier call.
    linkx_reset(&t->chip, eb_board_mem()->link_ram, nullptr, nullptr);
    EXPECT_TRUE(eb_link_decode(1, buf, len));
    std::vector<LinkxPacket> got;
    LinkxChip* c = &t->chip;
    while (c->rx_read != c->rx_write) {
        got.push_back(c->rx_fifo[c->rx_read]);
        c->rx_read = (c->rx_read + 1) % kLinkxFifo;
    }
    t->own = own;
    return got;
}

TEST_F(LinkTest, FramesCarryWhatFitsInOrder) {
    EbLinkTransport* t = eb_link_state();
    t->own = 1;
    t->ring_mask = 0xF;
    // At 8 packets a frame the 20 packets leave as 8, 8 and 4, which is why the loop allows three
    // frames.
    for (int i = 0; i < 20; i++) queue(100, (uint16_t)(i * 11));
    uint8_t buf[kEbLinkFrameBytes];
    int next = 0;
    for (int frame = 0; next < 20; frame++) {
        ASSERT_LT(frame, 3);
        size_t len = eb_link_encode(buf, sizeof buf);
        if (frame == 0) {
            // A record is a count byte, one byte per 8 words for the ninth bits, and a low byte
            // per word: 1 + 13 + 100 = 114. Eight records and the 3-byte header make 3 + 8 * 114 =
            // 915. A ninth record would bring it to 1029, so it waits for the next frame.
            EXPECT_EQ(len, 915u);
            EXPECT_EQ(buf[2], 8);
        }
        EXPECT_EQ(buf[0], 1);
        EXPECT_EQ(buf[1], 1);
        for (const LinkxPacket& p : decode_as_successor(buf, len)) {
            ASSERT_EQ(p.w[0], 100);
            // next runs on across frames, so a packet lost, repeated or swapped at a frame
            // boundary fails here too.
            for (int j = 0; j < 100; j++) ASSERT_EQ(p.w[j + 1], (next * 11 + j * 37) & 0x1FF);
            next++;
        }
    }
    EXPECT_EQ(next, 20);
    size_t len = eb_link_encode(buf, sizeof buf);
    EXPECT_EQ(len, 3u) << "an empty frame is the header";
    EXPECT_EQ(buf[2], 0);
}

TEST_F(LinkTest, A256WordPacketArrivesWith255) {
    EbLinkTransport* t = eb_link_state();
    t->own = 1;
    t->ring_mask = 0x7;
    queue(256, 3);
    uint8_t buf[kEbLinkFrameBytes];
    size_t len = eb_link_encode(buf, sizeof buf);
    std::vector<LinkxPacket> got = decode_as_successor(buf, len);
    ASSERT_EQ(got.size(), 1u);
    // The count travels in one byte, so 255 words is the most a record can describe. The last word
    // is dropped and n.cut counts the packet.
    EXPECT_EQ(got[0].w[0], 255);
    EXPECT_EQ(got[0].w[255], (3 + 254 * 37) & 0x1FF);
    EXPECT_EQ(t->n.cut, 1u);
}

TEST_F(LinkTest, DecodeRefusesRecordsPastTheEnd) {
    EbLinkTransport* t = eb_link_state();
    t->own = 2;
    t->ring_mask = 0x7;
    // Two records claimed; the second runs past the end. The first stays handed over.
    const uint8_t frame[] = {1, 1, 2, 2, 0x01, 0xAA, 0xBB, 9, 0};
    // The first record is whole: count 2, one byte of ninth bits, two low bytes. The second claims
    // 9 words with a single byte left, so the frame counts as bad although one packet has already
    // gone in.
    EXPECT_FALSE(eb_link_decode(1, frame, sizeof frame));
    EXPECT_EQ(t->n.bad, 1u);
    EXPECT_EQ(t->n.packets_in, 1u);
    // Not from the predecessor: parsed, nothing handed over.
    const uint8_t other[] = {1, 0, 1, 1, 0, 7};
    EXPECT_TRUE(eb_link_decode(0, other, sizeof other));
    EXPECT_EQ(t->n.packets_in, 1u);
    // The outside transport's entry checks type and sender.
    EXPECT_FALSE(eb_link_accept_frame(1, other, sizeof other));
    // Two bytes are shorter than the 3-byte header. The call before it fails because the frame
    // names sender 0 while the caller says 1. Together they take n.bad from 1 to 3.
    EXPECT_FALSE(eb_link_accept_frame(1, other, 2));
    EXPECT_EQ(t->n.bad, 3u);
}

// With frame 10 taken last, 11 is next. A newest frame of 15 still lets 11 go first, but 16 is far
// enough ahead to jump to. If 11 is missing, 12 is taken, and frames 9 and 10 are too old, which
// gives 0.
TEST_F(LinkTest, FreeRunningTakesTheNextOrJumpsAhead) {
    struct Case {
        std::vector<uint32_t> present;
        uint32_t taken;
    } cases[] = {{{11, 16}, 16}, {{11, 15}, 11}, {{9, 10}, 0}, {{12}, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        EbLinkTransport* t = eb_link_state();
        memset(t->received, 0, sizeof t->received);
        t->last_taken[1] = 10;
        for (uint32_t f : c.present) {
            // Each sender has its slots indexed by the low 7 bits of the frame number, so the full
            // number is stored in the slot as well.
            EbLinkSlot* s = &t->received[1][f & 0x7F];
            s->data[0] = 1;
            s->data[1] = 1;
            s->data[2] = 0;
            s->length = 3;
            s->frame = f;
            s->valid = 1;
        }
        EXPECT_EQ(eb_link_take_free(1), c.taken);
        for (uint32_t f : c.present) {
            if (c.taken) {
                // Taking a frame also clears the older ones that were skipped: taking 16 drops 11,
                // while taking 11 leaves 15 waiting.
                EXPECT_EQ(t->received[1][f & 0x7F].valid, f > c.taken ? 1 : 0) << f;
            }
        }
    }
}

}  // namespace
