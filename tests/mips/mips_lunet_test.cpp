// The Lunet link chip on the real bus and the link transport's payloads: arming, the
// transmit time, resends and repeats, the receive ring, the forced line, the queue limits,
// the payload layout, and every frame arriving once through a lossy link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csetjmp>

#include "boards/mips/mb_link.h"
#include "boards/mips/mb_lunet.h"
#include "boards/mips/mb_net.h"
#include "games/testgame_mips/testgame_mips.h"
#include "net/net_client.h"
#include "net/net_wire.h"
#include "platform/env.h"
#include "tests/mips/mips_board_fixture.h"

namespace {

// Both windows are reached as 16-bit words: word i of link RAM is at kRam + 2 * i and register r
// at kRegs + 2 * r. The receive ring is the 4096 words from kRam + 0x2000.
constexpr uint32_t kRam = 0x6200000, kRegs = 0x6400000;
// The division truncates 931.392 to 931; with a divisor of 1000000 the same formula gives the 1862
// used in BaudSetsTheWordTime.
constexpr uint32_t kWordTime = 931;  // 169344000 x 11 / 2000000

// Globals, because the host table holds plain function pointers and its lambdas therefore cannot
// capture the fixture. SetUp clears both.
std::vector<std::string> g_messages;
int g_menu_closed;

class MipsLunet : public MbBoardFixture {
protected:
    void SetUp() override {
        // Some tests set these two variables and leave them set, so they are removed here, before
        // env_reset_for_test and the chip reset.
        unsetenv("TM_LINKLOG");
        unsetenv("TM_LINK_BAUD");
        env_reset_for_test();
        MbBoardFixture::SetUp();
        mb_lunet_reset_for_test();
        g_messages.clear();
        g_menu_closed = 0;
        // Static, because the link code is handed the table's address and calls through it after
        // SetUp has returned.
        static const MbLinkHost host = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        [](const char* t, int) { g_messages.push_back(t); },
                                        [] { g_menu_closed++; }};
        mb_link_set_host(&host);
    }
    void TearDown() override {
        mb_link_set_host(nullptr);
        mb_lunet_reset_for_test();
        MbBoardFixture::TearDown();
    }
    void reg(int r, uint32_t v) { mb_board_write(kRegs + 2 * r, 2, v); }
    uint16_t reg(int r) { return (uint16_t)mb_board_read(kRegs + 2 * r, 2); }
    int line() { return mb_irq_line_level(MB_IRQ_LUNET); }
    // Words into link RAM from word index at; the last one end-marked.
    void put_frame(uint32_t at, const std::vector<uint16_t>& words) {
        // Data is cut to eight bits, since bit 8 is the end mark. {0x11, 0x22} at 0x40 stores
        // 0x0011 in word 0x40 and 0x0122 in word 0x41.
        for (size_t i = 0; i < words.size(); i++)
            mb_board_write(kRam + 2 * (uint32_t)(at + i), 2, (words[i] & 0xFF) | (i + 1 == words.size() ? 0x100 : 0));
    }
    // Start index, word count, then the command. The command goes last because an armed chip acts
    // on it at once: it takes the words and moves register 7 past them, while the count and the
    // done bit wait for the wire time.
    void transmit(uint32_t at, int n) {
        reg(7, at);
        reg(5, (uint32_t)n);
        reg(3, 2);
    }
    // Chip time is the instruction counter. No guest code runs here: the counter is moved on and
    // the chip catches up with it.
    void run(uint64_t instructions) {
        cpu->insn_total += instructions;
        mb_lunet_advance();
    }
    // One frame sent and its transmission run to its end.
    void send(const std::vector<uint16_t>& words) {
        // Words go in from index 0 each time, over the previous frame, and leave in commands of at
        // most 255 words, each run to its end before the next. A 1012-word frame takes 255 + 255 +
        // 255 + 247; it stays one frame because only its last word has the end mark.
        put_frame(0, words);
        for (int at = 0; at < (int)words.size(); at += 255) {
            int n = (int)words.size() - at < 255 ? (int)words.size() - at : 255;
            transmit((uint32_t)at, n);
            run((uint64_t)n * kWordTime);
        }
    }
    // The index wraps at 4096, so 0x1000 reads word 0 again.
    uint16_t ring(uint32_t idx) { return (uint16_t)mb_board_read(kRam + 0x2000 + 2 * (idx & 0xFFF), 2); }
    const MbLinkStats& stats() { return *mb_link_stats(); }
};

// Values wrap at 256 to stay clear of the end mark bit. Different start values give different
// frames, which keeps the sender from taking them for resends.
std::vector<uint16_t> ramp(int n, int from) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; i++) v.push_back((uint16_t)((from + i) & 0xFF));
    return v;
}

// A payload of records {sequence, bytes}, laid out as the sender lays it out.
std::vector<uint8_t> payload(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records, uint32_t frame = 0,
                             int state = 0) {
    // The zero fill matters to BadRecordEndsTheRead: after the last record a reader finds length
    // 0. Records must end by byte 1015, which nothing here checks; a single record can hold 1 + 4
    // + 1011 = 1016, so 1011 bytes.
    std::vector<uint8_t> p(MB_LINK_PAYLOAD_BYTES, 0);
    p[0] = (uint8_t)records.size();
    size_t at = 1;
    for (const auto& r : records) {
        p[at] = (uint8_t)(r.first >> 8);
        p[at + 1] = (uint8_t)r.first;
        p[at + 2] = (uint8_t)(r.second.size() >> 8);
        p[at + 3] = (uint8_t)r.second.size();
        memcpy(&p[at + 4], r.second.data(), r.second.size());
        at += 4 + r.second.size();
    }
    // The fixed tail: the mark that makes the state byte count, the state, one zero byte, and the
    // frame number with its high byte first.
    p[1016] = 'T';
    p[1017] = 'M';
    p[1018] = (uint8_t)state;
    p[1020] = (uint8_t)(frame >> 24);
    p[1021] = (uint8_t)(frame >> 16);
    p[1022] = (uint8_t)(frame >> 8);
    p[1023] = (uint8_t)frame;
    return p;
}

TEST_F(MipsLunet, UnarmedIsPlainRegistersAndArmingSendsThePendingFrame) {
    put_frame(0x40, {0x11, 0x22});
    transmit(0x40, 2);
    // Far more than the 2 x 931 instructions the two words would need, so the unchanged registers
    // show that the chip does not act.
    run(100000);
    EXPECT_EQ(reg(0), 0);
    EXPECT_EQ(reg(7), 0x40) << "no transmission while unarmed";
    EXPECT_EQ(mb_lunet_tx_queue_words(), 0);
    EXPECT_EQ(line(), 0);

    mb_lunet_set_armed(true);
    EXPECT_EQ(mb_lunet_tx_queue_words(), 2) << "reg 3 = 2 was waiting";
    EXPECT_EQ(reg(7), 0x42);
    // One instruction short of 1862; the run(1) below reaches the exact end of the transmission.
    run(2 * kWordTime - 1);
    EXPECT_EQ(reg(0) & 4, 0) << "on the wire for two word times";
    EXPECT_EQ(reg(5) & 0xFF, 2);
    run(1);
    EXPECT_EQ(reg(0) & 4, 4);
    EXPECT_EQ(reg(5) & 0xFF, 0);
    EXPECT_EQ(line(), 1);
    // A bit set in register 1 masks the same bit of register 0: 4 hides the done bit from the line
    // without clearing it.
    reg(1, 0x0004);  // masked
    EXPECT_EQ(line(), 0);
    reg(1, 0);
    reg(3, 0);  // a command clears the done bit
    EXPECT_EQ(reg(0) & 4, 0);
    EXPECT_EQ(line(), 0);

    mb_lunet_set_armed(false);
    EXPECT_EQ(mb_lunet_tx_queue_words(), 0) << "every arming change empties the queues";
}

TEST_F(MipsLunet, FrameSpansTransmitsAndLongFramesAreCut) {
    mb_lunet_set_armed(true);
    put_frame(0, ramp(5, 1));
    transmit(0, 3);
    run(3 * kWordTime);
    // The queue counts whole frames. The three words sit in the frame being built until a word
    // with the end mark closes it.
    EXPECT_EQ(mb_lunet_tx_queue_words(), 0) << "no end mark yet";
    transmit(3, 2);
    run(2 * kWordTime);
    EXPECT_EQ(mb_lunet_tx_queue_words(), 5);

    // 1100 words in five commands: the builder keeps 1024, the last one end-marked.
    mb_lunet_set_armed(false);
    // Disarming and arming again drops the five queued words, so the count below belongs to the
    // long frame alone.
    mb_lunet_set_armed(true);
    put_frame(0x100, ramp(1100, 0));
    for (int i = 0; i < 5; i++) {
        transmit(0x100 + 220 * i, 220);
        run(220 * kWordTime);
    }
    // Four commands bring 880 words and the fifth adds 144 up to the limit; the other 76 are not
    // queued.
    EXPECT_EQ(mb_lunet_tx_queue_words(), 1024);
}

TEST_F(MipsLunet, ForcedLineEvenUnarmed) {
    // Nothing is pending yet, so the line rises from this register value by itself.
    reg(1, 0xFFFB);
    EXPECT_EQ(line(), 1);
    reg(1, 0x000F);
    EXPECT_EQ(line(), 0);

    mb_link_hook_session_start(1, 2);
    mb_link_hook_receive(0, payload({{0, {1, 2}}}).data(), 0);
    run(1);
    EXPECT_EQ(reg(0) & 2, 2);
    // 0xFFFB has the bit for value 2 set, so by the mask rule the pending receive bit would be
    // hidden. The raised line shows that the forcing value wins over the mask.
    reg(1, 0xFFFB);
    EXPECT_EQ(line(), 1);
    reg(1, 0x000F);
    EXPECT_EQ(line(), 0) << "0x000F masks the pending bit";
    reg(1, 0x0000);
    EXPECT_EQ(line(), 1) << "pending and unmasked";
}

TEST_F(MipsLunet, PayloadLayout) {
    mb_link_hook_session_start(0, 2);
    // The payload takes its state byte from guest RAM and its frame number from the CPU's frame
    // counter; both come back in the tail checked below.
    mb_main_ram()[MB_LINK_STATE_BYTE] = 4;
    cpu->frame = 0x01020304;
    send({0x11, 0x22, 0x33});
    send({0x44});
    uint8_t p[MB_LINK_PAYLOAD_BYTES];
    // Filled with a non-zero pattern so that a byte the sender fails to write shows up in the zero
    // check.
    memset(p, 0xEE, sizeof p);
    EXPECT_EQ(mb_link_hook_fill(p), 1);
    // Two records, oldest first: sequence 0 with length 3, then sequence 1 with length 1. Sequence
    // and length are two bytes each, high byte first.
    const uint8_t head[] = {2, 0, 0, 0, 3, 0x11, 0x22, 0x33, 0, 1, 0, 1, 0x44};
    EXPECT_EQ(memcmp(p, head, sizeof head), 0);
    for (size_t i = sizeof head; i < 1016; i++) ASSERT_EQ(p[i], 0) << i;
    const uint8_t tail[] = {'T', 'M', 4, 0, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(p + 1016, tail, sizeof tail), 0);
    EXPECT_EQ(stats().frames_out, 2u);

    // Newest first, as many as fit: 200-word frames, four records (1 + 4 x 204 = 817).
    for (int i = 0; i < 6; i++) send(ramp(200, i));
    // The six frames have sequences 2 to 7. A fifth record would end at 817 + 204 = 1021, past the
    // 1016 bytes before the tail, so 4 to 7 are sent.
    mb_link_hook_fill(p);
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[1] << 8 | p[2], 4) << "the oldest of the four";
    // First data byte of sequence 4, which was ramp(200, 2).
    EXPECT_EQ(p[5], 2);
    // 64 at most.
    for (int i = 0; i < 70; i++) send({(uint16_t)i, 7});
    // Here the record count is the limit, not the space: 64 records of 6 bytes take 385 bytes with
    // the count. The newest sequence is 77.
    mb_link_hook_fill(p);
    EXPECT_EQ(p[0], 64);
    EXPECT_EQ(p[1] << 8 | p[2], 78 - 64 + 0) << "sequences 14..77";
}

TEST_F(MipsLunet, IdenticalFramesGiveAResend) {
    mb_link_hook_session_start(0, 2);
    send({1, 2, 3});
    send({1, 2, 3});
    send({1, 2, 4});
    send({1, 2, 3});
    uint8_t p[MB_LINK_PAYLOAD_BYTES];
    mb_link_hook_fill(p);
    // A frame is compared with the newest stored one alone. The second {1, 2, 3} is a resend and
    // gets no record; the last one follows {1, 2, 4} and so counts as a new frame.
    EXPECT_EQ(stats().frames_out, 3u);
    EXPECT_EQ(stats().resends, 1u);
    EXPECT_EQ(p[0], 3);
    // Against the newest stored frame also across payloads.
    send({1, 2, 3});
    mb_link_hook_fill(p);
    EXPECT_EQ(stats().resends, 2u);
}

TEST_F(MipsLunet, TooLongForARecordIsCountedAndNeverHoldsTheOthersBack) {
    mb_link_hook_session_start(0, 2);
    // {9} becomes sequence 0, the 1012-word frame is counted as oversize and uses no number, the
    // 1011-word frame is 1 and {8} is 2.
    send({9});
    send(ramp(1012, 0));
    send(ramp(1011, 0));
    send({8});
    uint8_t p[MB_LINK_PAYLOAD_BYTES];
    mb_link_hook_fill(p);
    EXPECT_EQ(stats().oversize, 1u);
    EXPECT_EQ(stats().frames_out, 3u);
    // Filling walks back from the newest and stops at the first frame that does not fit. {9} would
    // still have room, but sending it would leave a hole at sequence 1, and a receiver that had
    // moved on to 2 would then count 1 as a repeat.
    EXPECT_EQ(p[0], 1) << "the newest; the 1011-word frame does not fit beside it";
    EXPECT_EQ(p[1] << 8 | p[2], 2);
    send(ramp(1011, 3));
    mb_link_hook_fill(p);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[3] << 8 | p[4], 1011) << "a 1011-word record fills bytes 1..1015";
    EXPECT_EQ(p[1015], (3 + 1010) & 0xFF);
}

TEST_F(MipsLunet, SeenFramesCountRepeatsAndOnlyThePartnerDelivers) {
    mb_link_hook_session_start(1, 2);
    auto a = payload({{7, {1}}, {8, {2, 3}}});
    // This side is slot 1 of 2, so the partner is slot 0. Payloads from other slots leave the
    // counters and the queue alone.
    mb_link_hook_receive(1, a.data(), 0);  // our own slot
    mb_link_hook_receive(2, a.data(), 0);  // a third copy
    EXPECT_EQ(stats().frames_in, 0u);
    // The first frame of a session may have any sequence number; 7 is accepted here without 0 to
    // 6.
    mb_link_hook_receive(0, a.data(), 0);
    EXPECT_EQ(stats().frames_in, 2u);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 3);
    mb_link_hook_receive(0, a.data(), 0);
    EXPECT_EQ(stats().frames_in, 2u);
    EXPECT_EQ(stats().repeats, 2u);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 3);
    // By the signed difference: 0x8008 is behind 8, 0x8007 ahead; 0xFFFF then 0 wrap.
    auto b = payload({{0x8008, {5}}, {0x8007, {6}}, {0xFFFF, {7}}, {0, {8}}});
    // As 16-bit signed differences: 0x8008 - 8 is -32768, a repeat; 0x8007 - 8 is 32767, new;
    // 0xFFFF - 0x8007 is 32760, new; 0 - 0xFFFF is 1, new. That makes one more repeat and three
    // more frames.
    mb_link_hook_receive(0, b.data(), 0);
    EXPECT_EQ(stats().repeats, 3u);
    EXPECT_EQ(stats().frames_in, 5u);
}

TEST_F(MipsLunet, BadRecordEndsTheRead) {
    mb_link_hook_session_start(1, 2);
    auto p = payload({{1, {1}}, {2, {2}}});
    p[0] = 5;  // more than there are: the third record's length is 0
    mb_link_hook_receive(0, p.data(), 0);
    // The good records before the bad one are kept; the read ends there without undoing them.
    EXPECT_EQ(stats().frames_in, 2u);
    auto q = payload({{3, {1}}});
    // Sequence 3 is new to the receiver, so it is the length that gets the record refused.
    q[3] = 0x04;  // length 1025
    q[4] = 0x01;
    mb_link_hook_receive(0, q.data(), 0);
    EXPECT_EQ(stats().frames_in, 2u);
    std::vector<uint8_t> big(1011, 9);
    auto r = payload({{4, big}});
    // 1011 is 0x03F3, so changing the low byte gives 0x03F4. The data starts at byte 5 and would
    // run to byte 1016, where the tail begins.
    r[4] = 0xF4;  // length 1012: would end past byte 1015
    mb_link_hook_receive(0, r.data(), 0);
    EXPECT_EQ(stats().frames_in, 2u);
}

TEST_F(MipsLunet, RingWrapsAndDeliveryWaitsForTheAcknowledge) {
    mb_link_hook_session_start(1, 2);
    // Register 6 is the index of the last ring word written. From 0xFFE the three words go to
    // 0xFFF, 0x000 and 0x001, and the register ends at 1.
    mb_lunet_poke(6, 0xFFE);
    mb_link_hook_receive(0, payload({{0, {0xA1, 0xA2, 0xA3}}, {1, {0xB1}}}).data(), 0);
    EXPECT_EQ(reg(0) & 2, 0) << "delivered by the slice advance";
    run(1);
    EXPECT_EQ(reg(0) & 2, 2);
    EXPECT_EQ(line(), 1);
    EXPECT_EQ(ring(0xFFF), 0xA1);
    EXPECT_EQ(ring(0x000), 0xA2);
    EXPECT_EQ(ring(0x001), 0x1A3) << "end-marked";
    EXPECT_EQ(reg(6), 1);
    run(1000);
    EXPECT_EQ(reg(6), 1) << "the second frame waits while bit 1 is set";
    EXPECT_EQ(mb_lunet_rx_queue_words(), 1);
    // Writing 0 to register 0 acknowledges the frame and drops the line. The next frame enters the
    // ring on the following advance, which raises the line again.
    reg(0, 0);
    EXPECT_EQ(line(), 0);
    run(1);
    EXPECT_EQ(reg(6), 2);
    EXPECT_EQ(ring(2), 0x1B1);
    EXPECT_EQ(line(), 1);
}

TEST_F(MipsLunet, QueueLimits) {
    // Logging is switched on because the test looks for both drop messages on stderr.
    setenv("TM_LINKLOG", "1", 1);
    env_reset_for_test();
    mb_link_hook_session_start(1, 2);
    // Receive: four 1000-word frames fit 4096; a fifth pushes out the oldest.
    std::vector<uint8_t> k(1000, 1);
    for (uint16_t s = 0; s < 4; s++) mb_link_hook_receive(0, payload({{s, k}}).data(), 0);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 4000);
    EXPECT_EQ(stats().rx_dropped, 0u);
    testing::internal::CaptureStderr();
    // 5000 words would pass 4096, so one whole frame leaves and 4000 remain. Nothing has been
    // delivered to the ring, as the chip is not advanced in this part.
    mb_link_hook_receive(0, payload({{4, k}}).data(), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mb_lunet_rx_queue_words(), 4000);
    EXPECT_EQ(stats().rx_dropped, 1u);
    EXPECT_NE(log.find("receive queue behind: 1 old frame(s) dropped"), std::string::npos) << log;

    // Transmit: 8192 words wait at most; the next whole frame is dropped.
    mb_link_hook_session_end();
    mb_link_hook_session_start(0, 2);
    put_frame(0, ramp(1024, 0));
    // Each turn sends the same 1024 words as 4 x 255 + 4. All eight copies are queued, so the chip
    // does not look for duplicates; that happens when a payload is filled.
    for (int i = 0; i < 8; i++) {
        transmit(0, 255);
        run(255 * kWordTime);
        transmit(255, 255);
        run(255 * kWordTime);
        transmit(510, 255);
        run(255 * kWordTime);
        transmit(765, 255);
        run(255 * kWordTime);
        transmit(1020, 4);
        run(4 * kWordTime);
    }
    EXPECT_EQ(mb_lunet_tx_queue_words(), 8192);
    testing::internal::CaptureStderr();
    // Unlike the receive side, which gives up its oldest frame, a full transmit queue refuses the
    // new one and keeps what is waiting.
    send({1, 2});
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mb_lunet_tx_queue_words(), 8192);
    EXPECT_EQ(stats().tx_dropped, 1u);
    EXPECT_NE(log.find("transmit queue full: a frame of 2 words dropped"), std::string::npos) << log;
}

TEST_F(MipsLunet, PayloadAgeIsSigned) {
    mb_link_hook_session_start(0, 2);
    cpu->frame = 100;
    mb_link_hook_receive(1, payload({}, 90, 4).data(), 0);
    EXPECT_EQ(mb_link_partner_state(), 4);
    mb_link_hook_receive(1, payload({}, 0).data(), 0);  // no frame number: not counted
    // The age is a 64-bit signed difference: 100 - 4294967280 is negative, so it lowers the sum
    // and leaves the maximum at the 10 from the first payload.
    mb_link_hook_receive(1, payload({}, 0xFFFFFFF0u).data(), 0);
    EXPECT_EQ(stats().age_count, 2u);
    EXPECT_EQ(stats().age_sum, 10 + (100 - (int64_t)0xFFFFFFF0u));
    EXPECT_EQ(stats().age_max, 10);
    auto unmarked = payload({}, 0, 9);
    unmarked[1016] = 'X';
    mb_link_hook_receive(1, unmarked.data(), 0);
    EXPECT_EQ(mb_link_partner_state(), 0) << "only a marked payload carries the state";
    mb_link_stats_clear_age();
    EXPECT_EQ(stats().age_count, 0u);
}

TEST_F(MipsLunet, SessionHooks) {
    testing::internal::CaptureStderr();
    // Slot 2 of 3 gets no link: the chip stays unarmed, the menu is not closed and the host
    // receives no message, as the counts below confirm.
    mb_link_hook_session_start(2, 3);
    EXPECT_FALSE(mb_link_online());
    EXPECT_FALSE(mb_lunet_armed());
    mb_link_hook_session_end();  // never linked: nothing to end
    mb_link_hook_session_start(1, 2);
    EXPECT_TRUE(mb_link_online());
    EXPECT_TRUE(mb_lunet_armed());
    EXPECT_EQ(mb_link_session_side(), 1);
    EXPECT_EQ(g_menu_closed, 1);
    mb_link_hook_receive(0, payload({{0, {1}}}, 5, 3).data(), 0);
    mb_link_hook_session_end();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(mb_link_online());
    EXPECT_FALSE(mb_lunet_armed());
    EXPECT_EQ(mb_link_session_side(), -1);
    EXPECT_EQ(mb_link_partner_state(), -1);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 0);
    EXPECT_NE(log.find("[TM] online: slot 2 -- MIPS Test Game links two cabinets; staying alone\n"), std::string::npos);
    EXPECT_NE(log.find("[TM] online: cabinet Right/Blue (slot 1 of 2) -- the link is up\n"), std::string::npos);
    EXPECT_NE(log.find("[TM] online: session over (link frames out 0, in 1, repeats 0)\n"), std::string::npos);
    // Searches again from one character past the first hit: the end call for the refused session
    // must have logged nothing.
    EXPECT_EQ(log.find("session over", log.find("session over") + 1), std::string::npos);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], "Linked: you are the RIGHT / BLUE cabinet -- wait for the left player to start");
    EXPECT_EQ(g_messages[1], "The link is down: playing alone");
    // Down: payloads are ignored.
    mb_link_hook_receive(0, payload({{1, {1}}}).data(), 0);
    // The counters outlive the session they belong to and are cleared by the next start.
    EXPECT_EQ(stats().frames_in, 1u);
    // A new session starts the counters afresh.
    mb_link_hook_session_start(0, 2);
    EXPECT_EQ(stats().frames_in, 0u);
    EXPECT_EQ(g_messages.back(), "Linked: you are the LEFT / RED cabinet -- coin in and start first");
    // And one straight after it (no end between) keeps none of its frames.
    mb_link_hook_receive(1, payload({{0, {1, 2}}}).data(), 0);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 2);
    // A start during a running session empties the queues and leaves the chip armed, so the two
    // words from the old partner are not delivered.
    mb_link_hook_session_start(1, 2);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 0);
    EXPECT_TRUE(mb_lunet_armed());
}

TEST_F(MipsLunet, LinkLogLevelAndArmingLines) {
    // A set variable gives at least level 1, even as "0" or as text that is no number, and values
    // above 2 are held at 2. Level 0 needs the variable to be unset.
    const struct {
        const char* value;
        int level;
    } cases[] = {{nullptr, 0}, {"0", 1}, {"x", 1}, {"1", 1}, {"2", 2}, {"17", 2}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("TM_LINKLOG", c.value, 1);
        else
            unsetenv("TM_LINKLOG");
        env_reset_for_test();
        EXPECT_EQ(mb_link_log_level(), c.level) << (c.value ? c.value : "unset");
    }
    // The log lines carry this frame number. The whole text is compared, so one extra line would
    // fail the test; the level is still 2 from the last case.
    cpu->frame = 42;
    testing::internal::CaptureStderr();
    mb_lunet_set_armed(true);
    mb_lunet_set_armed(false);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[LINK] f42 Lunet ARMED (the link is up)\n[LINK] f42 Lunet unarmed (plain registers)\n");
}

TEST_F(MipsLunet, BaudSetsTheWordTime) {
    setenv("TM_LINK_BAUD", "1000000", 1);  // 1862 instructions a word
    env_reset_for_test();
    // The chip is reset after the environment, the same order as in SetUp, before the new rate is
    // relied on.
    mb_lunet_reset_for_test();
    mb_lunet_set_armed(true);
    put_frame(0, {1});
    transmit(0, 1);
    run(1861);
    EXPECT_EQ(reg(0) & 4, 0);
    run(1);
    EXPECT_EQ(reg(0) & 4, 4);
    // Zero words still take one word time.
    transmit(0, 0);
    run(1861);
    EXPECT_EQ(reg(0) & 4, 0);
    run(1);
    EXPECT_EQ(reg(0) & 4, 4);
}

TEST_F(MipsLunet, NetworkConfiguration) {
    const NetConfig* c = mb_link_net_game();
    EXPECT_STREQ(c->game_tag, "tm");
    EXPECT_EQ(c->version, 1);
    EXPECT_EQ(c->capacity, 2);
    // The frame must hold the whole payload, whose tail ends at byte 1023.
    EXPECT_EQ(c->frame_size, 1024);
    EXPECT_STREQ(c->env_prefix, "TM_NET");
    EXPECT_STREQ(c->session_noun, "game");
    EXPECT_EQ(c->legacy, 0);
    // The network core calls the very functions the other tests call directly, so those tests
    // enter the link code where a real session does.
    EXPECT_EQ(c->on_go, &mb_link_hook_session_start);
    EXPECT_EQ(c->on_session_end, &mb_link_hook_session_end);
    EXPECT_EQ(c->poll_input, &mb_link_hook_fill);
    EXPECT_EQ(c->deliver_input, &mb_link_hook_receive);
    EXPECT_EQ(c->show_message, &mb_link_hook_message);
    EXPECT_NE(c->slot_name, nullptr);
    EXPECT_EQ(c->hello_room_switch, 1) << "the family's options of the core";
    EXPECT_EQ(c->sim_delay, 1);
    EXPECT_EQ(c->join_line_room, 1);
    // Started without a network switch: configured, nothing opened, the page's extra action set.
    mb_link_net_start();
    EXPECT_TRUE(mb_link_net_started());
    EXPECT_EQ(net_config()->frame_size, 1024);
    EXPECT_EQ(net_state(), NET_OFFLINE);
    ASSERT_NE(mb_net_extra_action(), nullptr);
    EXPECT_STREQ(mb_net_extra_action()->label, "Second player on this computer");
    EXPECT_STREQ(mb_net_extra_action()->hint, "two guns, one each (Controls > Gun device)");
}

// 600 frames from the left cabinet's payloads reach the right one with 30% of the
// payloads lost (seeded): each frame once, in order.
TEST_F(MipsLunet, EveryFrameArrivesOnceThroughLoss) {
    mb_link_hook_session_start(0, 2);
    std::vector<std::vector<uint16_t>> sent;
    std::vector<std::vector<uint8_t>> payloads;
    // A fixed seed and a local generator make frame lengths and losses the same in every run. The
    // low eight bits are left out of each result.
    uint32_t seed = 4711;
    auto rnd = [&](uint32_t m) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % m;
    };
    // The last 40 turns send nothing new, but their payloads still repeat the newest frames, so a
    // loss near frame 600 can be made good.
    for (int f = 0; f < 640; f++) {
        cpu->frame = (uint32_t)f + 1;
        if (f < 600) {
            // Lengths run from 1 to 40. The first word is the low byte of f, so neighbouring
            // frames differ and none is merged as a resend.
            std::vector<uint16_t> w = ramp(1 + (int)rnd(40), f);
            send(w);
            sent.push_back(w);
        }
        std::vector<uint8_t> p(MB_LINK_PAYLOAD_BYTES);
        mb_link_hook_fill(p.data());
        payloads.push_back(p);
    }
    mb_link_hook_session_end();

    // One process plays both cabinets in turn: the left side's payloads are all recorded first,
    // then replayed to a session in slot 1.
    mb_link_hook_session_start(1, 2);
    std::vector<std::vector<uint16_t>> got;
    int lost = 0;
    for (const auto& p : payloads) {
        if (rnd(100) < 30) {
            lost++;
            continue;
        }
        mb_link_hook_receive(0, p.data(), 0);
        // A payload holds at most 64 records, which bounds the loop. Each turn delivers one frame,
        // reads it and acknowledges it; without the acknowledge the next frame would stay queued.
        for (int k = 0; k < 64 && mb_lunet_rx_queue_words() > 0; k++) {
            uint16_t before = reg(6);
            run(1);
            std::vector<uint16_t> w;
            // The frame starts one past the old register 6 and ends at its end mark. If before is
            // 0xFFF, i starts at 0x1000, which ring() wraps to 0, and then goes on at 1.
            for (uint16_t i = (uint16_t)(before + 1);; i = (uint16_t)((i + 1) & 0xFFF)) {
                w.push_back(ring(i) & 0xFF);
                if (ring(i) & 0x100) break;
            }
            got.push_back(w);
            reg(0, 0);
        }
    }
    EXPECT_GT(lost, 150);
    EXPECT_EQ(stats().frames_in, 600u);
    // The queue is drained after each payload that arrives, so it stays below its limit and the
    // losses come from the link alone.
    EXPECT_EQ(stats().rx_dropped, 0u);
    EXPECT_GT(stats().repeats, 0u);
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++) ASSERT_EQ(got[i], sent[i]) << "frame " << i;
}

// The test game's own link work on the real bus: its frame step (in the display list's
// tail) and the handler's link part.
std::jmp_buf g_out;
// An instruction count since the start of the clock, not a length: callers add their budget to
// mb_instructions_now().
uint64_t g_stop_at;

// Replaces the board's advance: the chip catches up first, then a run past its limit is left by
// longjmp. That needs a live setjmp in run_guarded, so link_frame, which has none, puts the limit
// at its maximum.
void advance_then_stop(uint32_t) {
    mb_lunet_advance();
    if (mb_instructions_now() >= g_stop_at) std::longjmp(g_out, 1);
}
uint32_t short_slices() { return 200; }

// True if the instruction limit ended the run, false if the guest code returned by itself. setjmp
// gives 0 on the way in and 1 when advance_then_stop jumps back.
bool run_guarded(uint32_t target) {
    if (setjmp(g_out)) return true;
    mb_dispatch(target, target);
    return false;
}

class MipsLunetGuest : public MipsLunet {
protected:
    void SetUp() override {
        MipsLunet::SetUp();
        // Keeps the board's own binding except for two entries. The CPU is initialised again with
        // it, and the stack pointer is set after that.
        MbBinding b = mb_board_binding();
        b.board_advance = advance_then_stop;
        b.next_slice_length = short_slices;
        mb_cpu_init(cpu, tm_translation(), &b, mb_main_ram());
        mb_set_gpr(cpu, MB_SP, 0x80F00000u);
    }
    uint8_t* ram() { return mb_main_ram(); }
    // The frame step as the tail runs it; the instructions it took.
    uint64_t link_frame(uint32_t frames) {
        mb_set_gpr(cpu, 17, frames);  // s1
        const uint32_t ret = 0x80000FFCu;
        // The return address has to agree in three places: s4, which the tail jumps through, RA,
        // and the shadow stack entry pushed below and checked after the run.
        mb_set_gpr(cpu, 20, ret);  // s4: the tail returns through it
        mb_set_reg64(cpu, 8 * MB_RA, ret);
        int f = mb_shadow_push(ret);
        g_stop_at = ~0ull;
        uint64_t t0 = mb_instructions_now();
        mb_dispatch(TM_LINK_FRAME, ret);
        EXPECT_EQ(mb_shadow_check_return(f), 0);
        return mb_instructions_now() - t0;
    }
};

TEST_F(MipsLunetGuest, FrameStepKeepsItsLengthAndTransmitsOnceArmed) {
    // Alone: both status bits masked, a two-word frame sent to a chip that does not act.
    EXPECT_EQ(link_frame(0x34), 285u) << "26 + the count loop of 63 turns, as long as before";
    // 6 masks both the receive bit (2) and the done bit (4).
    EXPECT_EQ(reg(1), 6);
    EXPECT_EQ(mb_board_read(kRam, 2), 0x34u);
    // 0x4D is 'M' and 0x100 the end mark; the word before it is the low byte of the frame count.
    EXPECT_EQ(mb_board_read(kRam + 2, 2), 0x14Du);
    EXPECT_EQ(reg(5), 2);
    EXPECT_EQ(ram()[MB_LINK_STATE_BYTE], 0);
    // The session arms the chip: the waiting frame goes out, and the next step sees it.
    mb_link_hook_session_start(0, 2);
    EXPECT_EQ(mb_lunet_tx_queue_words(), 2);
    run(2 * kWordTime);
    link_frame(0x35);
    EXPECT_EQ(reg(1), 4) << "the receive line unmasked";
    // The step has stored the handler's address in the jump word. Masking with 0xFFFFFF turns the
    // guest address into an offset in main RAM.
    EXPECT_EQ(mb_rd_be32(ram() + (TM_HANDLER_JUMP & 0xFFFFFF)), TM_LINK_HANDLER);
    run(2 * kWordTime);
    link_frame(300);
    EXPECT_EQ(ram()[MB_LINK_STATE_BYTE], 4) << "from frame 300";
    run(2 * kWordTime);
    uint8_t p[MB_LINK_PAYLOAD_BYTES];
    mb_link_hook_fill(p);
    // Three two-byte frames with sequences 0 to 2. Frame 300 is 0x12C, so its first byte is 0x2C.
    const uint8_t head[] = {3, 0, 0, 0, 2, 0x34, 'M', 0, 1, 0, 2, 0x35, 'M', 0, 2, 0, 2, 0x2C, 'M'};
    EXPECT_EQ(memcmp(p, head, sizeof head), 0);
    EXPECT_EQ(p[1018], 4);
}

TEST_F(MipsLunetGuest, HandlerCopiesEachReceivedFrame) {
    // No frame step runs in this test, so the handler address and the mask that lets receive
    // interrupts through are set by hand.
    mb_wr_be32(ram() + (TM_HANDLER_JUMP & 0xFFFFFF), TM_LINK_HANDLER);
    mb_link_hook_session_start(1, 2);
    reg(1, 4);
    mb_link_hook_receive(0, payload({{0, {0x37, 0x4D}}}).data(), 0);
    mb_set_cp0(cpu, MB_CP0_SR, 0x00400004u);
    mb_set_cp0(cpu, MB_CP0_COMPARE, 0xFFFFFFFFu);
    // The guest does not return within this budget: the run has to end at the limit for the
    // assertion to hold.
    g_stop_at = mb_instructions_now() + 20000;
    ASSERT_TRUE(run_guarded(TM_BOOT));
    EXPECT_EQ(ram()[0x2F3500], 0x37);
    EXPECT_EQ(ram()[0x2F3501], 0x4D);
    EXPECT_EQ(reg(0) & 2, 0) << "acknowledged";
    EXPECT_EQ(line(), 0);
    EXPECT_GE(mb_gpr(cpu, 27), 1u) << "k1: the handler ran";
    // The next one, across the ring's end.
    mb_lunet_poke(6, 0xFFF);
    mb_link_hook_receive(0, payload({{1, {0x38, 0x4E}}}).data(), 0);
    g_stop_at = mb_instructions_now() + 20000;
    ASSERT_TRUE(run_guarded(TM_LOOP + 0xC));
    EXPECT_EQ(ram()[0x2F3500], 0x38);
    EXPECT_EQ(ram()[0x2F3501], 0x4E);
    EXPECT_EQ(mb_lunet_rx_queue_words(), 0);
}

}  // namespace
