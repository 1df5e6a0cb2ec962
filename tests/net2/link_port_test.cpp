// The cabinet link port: register window, sends, the transmit queue, receive slots and
// their delivery into link RAM, loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/board_io.h"
#include "core/m68k_memory.h"
#include "net/link_frame.h"
#include "net/link_port.h"
#include "tests/board/board_fixture.h"

namespace {

uint16_t word(uint32_t index) {
    const uint8_t* r = board_mem()->link_ram;
    index &= 0x1FFF;
    return (uint16_t)(r[index * 2] << 8 | r[index * 2 + 1]);
}
void set_word(uint32_t index, uint16_t v) {
    uint8_t* r = board_mem()->link_ram;
    r[index * 2] = (uint8_t)(v >> 8);
    r[index * 2 + 1] = (uint8_t)v;
}
// A transmit frame of length L at word o whose data bytes are base + i, cabinet byte 1.
void put_tx(uint32_t o, uint8_t base, int cabinet, int L = 38) {
    for (int i = 0; i < L; i++) set_word((o + (uint32_t)i) & 0x1FFF, (uint16_t)(uint8_t)(base + i));
    set_word((o + 1) & 0x1FFF, (uint16_t)cabinet);
    set_word((o + (uint32_t)L) & 0x1FFF, (uint16_t)(L + 2));
}
bool link_irq() { return board_io_state()->irq_pending & (1u << kIrqSourceLink); }
void clear_irq() { board_io_state()->irq_pending &= ~(1u << kIrqSourceLink); }

LinkFrame frame(int cabinet, uint8_t fill) {
    LinkFrame f;
    f.cabinet = (uint8_t)cabinet;
    memset(f.data, fill, sizeof f.data);
    return f;
}

class LinkPortTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        unsetenv("ZV_LINK_LOOPBACK");
        unsetenv("ZV_NET_LEGACY");
        unsetenv("ZV_LINK_DEBUG");
        link_reset();
        board_io_state()->irq_enable = 0x1F;
    }
};

TEST_F(LinkPortTest, StatusBitsAndWrites) {
    struct Case {
        const char* what;
        bool armed_desc;
        uint32_t offset;
        int size;
        uint32_t value;
        bool tx_done, rx_pending;  // after the write, both set before it
    } cases[] = {
        {"word 0 clears both", false, 0, 2, 0x0000, false, false},
        {"bit 2 kept clears receive only", false, 0, 2, 0x0004, true, false},
        {"bit 1 kept clears transmit only", false, 0, 2, 0x0002, false, true},
        {"byte write clears nothing", false, 0, 1, 0x00, true, true},
        {"odd byte clears nothing", false, 1, 1, 0x00, true, true},
        {"long write clears nothing", false, 0, 4, 0, true, true},
    };
    for (const Case& c : cases) {
        link_reset();
        put_tx(0, 0x10, 2);
        link_write(4, 2, 0x0003);  // sets transmit done
        link_rx_stage(&(const LinkFrame&)frame(3, 1));
        link_deliver_rx();         // sets receive pending
        ASSERT_EQ(link_read(0, 2) & 6, 6u) << c.what;
        link_write(c.offset, c.size, c.value);
        LinkCounters k = link_counters();
        EXPECT_EQ(k.tx_done, c.tx_done) << c.what;
        EXPECT_EQ(k.rx_pending, c.rx_pending) << c.what;
    }
}

TEST_F(LinkPortTest, StoredBytesAndWindowEdge) {
    link_write(8, 2, 0xBEEF);
    EXPECT_EQ(link_read(8, 2), 0xBEEFu);
    link_write(14, 4, 0x11223344);  // the last two bytes fall outside
    EXPECT_EQ(link_read(14, 2), 0x1122u);
    EXPECT_EQ(link_read(14, 4), 0x11220000u);
    link_write(12, 2, 0xF123);
    EXPECT_EQ(link_counters().rx_pointer, 0x123);
    link_write(0, 2, 0x1200);
    EXPECT_EQ(link_read(0, 2), 0x1200u);  // status bits clear, stored bytes kept
}

TEST_F(LinkPortTest, Sends) {
    struct Case {
        const char* what;
        int armed_desc;
        uint16_t reg10;
        bool arm_first;
        uint32_t offset;
        uint16_t value;
        unsigned taken;
        bool irq;
    } cases[] = {
        {"plain send", 0, 5, false, 4, 0x0003, 1, true},
        {"plain send while armed", 0, 5, true, 4, 0x0003, 0, false},
        {"plain send in an armed game", 1, 5, false, 4, 0x0003, 0, false},
        {"other value at offset 4", 0, 5, false, 4, 0x0001, 0, false},
        {"fire without armed sends", 0, 5, true, 6, 0x0000, 0, true},
        {"armed fire", 1, 5, true, 6, 0x0000, 1, true},
        {"armed fire with word 10 clear", 1, 0, true, 6, 0x0000, 0, true},
        {"fire not armed", 1, 5, false, 6, 0x0000, 0, true},
    };
    for (const Case& c : cases) {
        link_reset();
        g_test_desc.link_tx_on_arm = c.armed_desc;
        clear_irq();
        put_tx(0, 0x20, 1);
        put_tx(100, 0x40, 2);
        link_write(14, 2, 100);
        link_write(10, 2, c.reg10);
        if (c.arm_first) link_write(6, 2, 0x0001);
        link_write(c.offset, 2, c.value);
        LinkCounters k = link_counters();
        EXPECT_EQ(k.tx, c.taken) << c.what;
        EXPECT_EQ(link_irq(), c.irq) << c.what;
        if (c.irq) {
            EXPECT_TRUE(k.tx_done) << c.what;
            EXPECT_EQ(link_read(10, 2), 0u) << c.what;
            EXPECT_FALSE(k.armed) << c.what;
        }
        LinkFrame f;
        if (c.taken) {
            ASSERT_TRUE(link_tx_pop(&f)) << c.what;
            EXPECT_EQ(f.data[0], c.offset == 4 ? 0x20 : 0x40) << c.what;
            EXPECT_EQ(f.cabinet, c.offset == 4 ? 1 : 2) << c.what;
        }
    }
    g_test_desc.link_tx_on_arm = 0;
}

// The word after the frame must be exactly L + 2; any other word, high bits included,
// is a bad frame.
TEST_F(LinkPortTest, LengthWordTable) {
    struct Case {
        const char* what;
        uint16_t word;
        bool taken;
    } const kCases[] = {
        {"L + 2", 40, true},     {"L + 1", 39, false},          {"L + 3", 41, false}, {"zero", 0, false},
        {"high bit", 0x8028, false}, {"bit 13", 0x2028, false}, {"all ones", 0xFFFF, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        link_reset();
        put_tx(0, 1, 1);
        set_word(38, c.word);
        link_capture_tx(0);
        EXPECT_EQ(link_counters().bad, c.taken ? 0u : 1u);
        EXPECT_EQ(link_tx_pop(nullptr), c.taken);
    }
}

TEST_F(LinkPortTest, BadFrameAndQueue) {
    put_tx(0, 1, 1);
    set_word(38, 39);  // wrong length word
    link_capture_tx(0);
    EXPECT_EQ(link_counters().bad, 1u);
    EXPECT_FALSE(link_tx_pop(nullptr));
    for (int i = 0; i < 4; i++) {
        put_tx(8000, (uint8_t)(i * 10), i);  // wraps past the end of link RAM
        link_capture_tx(8000);
    }
    LinkFrame f;
    for (int i = 1; i < 4; i++) {
        ASSERT_TRUE(link_tx_pop(&f));
        EXPECT_EQ(f.cabinet, i);
        EXPECT_EQ(f.data[2], (uint8_t)(i * 10 + 2));
    }
    EXPECT_FALSE(link_tx_pop(&f));
    for (int i = 0; i < 3; i++) {
        put_tx(0, 0, 4 + i);
        link_capture_tx(0);
    }
    ASSERT_TRUE(link_tx_pop_latest(&f));
    EXPECT_EQ(f.cabinet, 6);
    EXPECT_FALSE(link_tx_pop(&f));
}

TEST_F(LinkPortTest, ReceiveFormatRoundRobinAndWrap) {
    LinkFrame a = frame(2, 0x11), b = frame(5, 0x22), b2 = frame(13, 0x33);  // 13 & 7 = 5
    link_rx_stage(&a);
    link_rx_stage(&b);
    link_rx_stage(&b2);  // replaces b
    // Make last_delivered 3: deliver a frame for cabinet 3 first.
    LinkFrame c = frame(3, 0x01);
    link_rx_stage(&c);
    link_write(12, 2, 0xFFE);  // near the end of the receive area
    // Order from slot 0: 2 comes first, so take 3 first by delivering in order and
    // checking what was chosen.
    link_deliver_rx();
    EXPECT_EQ(link_counters().last_delivered, 2);
    link_deliver_rx();
    EXPECT_EQ(link_counters().last_delivered, 3);
    link_deliver_rx();
    EXPECT_EQ(link_counters().last_delivered, 5);
    EXPECT_EQ(link_counters().rx_mask, 0u);
    // The first frame wrapped: words 0xFFE, 0xFFF, then 0x000 ... of the receive area.
    EXPECT_EQ(word(0x1000 + 0xFFE), 0x0011);
    EXPECT_EQ(word(0x1000 + 0xFFF), 0x0011);
    EXPECT_EQ(word(0x1000 + 35), 0x0011);
    EXPECT_EQ(word(0x1000 + ((0xFFE + 38) & 0xFFF)), 40);
    EXPECT_EQ(word(0x1000 + ((0xFFE + 39) & 0xFFF)), 0x0100 | ((0x11 * 38) & 0xFF));
    // Round robin after 3: 5 before 2.
    link_rx_stage(&a);
    link_rx_stage(&b);
    link_write(0, 2, 0);
    link_deliver_rx();  // last was 5 -> 2 (6, 7, 0, 1 empty)
    EXPECT_EQ(link_counters().last_delivered, 2);
    LinkFrame d = frame(5, 0x44), e = frame(2, 0x55);
    link_rx_stage(&d);
    link_rx_stage(&e);
    link_reset();
    link_rx_stage(&e);
    link_rx_stage(&d);
    // last_delivered -1 -> search from 0: 2 first.
    link_deliver_rx();
    EXPECT_EQ(link_counters().last_delivered, 2);
    uint16_t p = link_counters().rx_pointer;
    EXPECT_EQ(p, 40);
    EXPECT_EQ(link_read(12, 2), 40u);
}

TEST_F(LinkPortTest, PendingAndLastDelivered3) {
    LinkFrame c = frame(3, 1);
    link_rx_stage(&c);
    link_deliver_rx();
    link_write(0, 2, 0);
    LinkFrame two = frame(2, 2), five = frame(5, 5);
    link_rx_stage(&two);
    link_rx_stage(&five);
    EXPECT_TRUE(link_deliver_next());
    EXPECT_EQ(link_counters().last_delivered, 5);
    EXPECT_FALSE(link_deliver_next());  // not acknowledged yet
    link_write(0, 2, 0x0004);           // clears receive pending
    EXPECT_TRUE(link_deliver_next());
    EXPECT_EQ(link_counters().last_delivered, 2);
    EXPECT_FALSE(link_deliver_next());  // nothing staged
}

TEST_F(LinkPortTest, LegacyNeverDeliversExtra) {
    setenv("ZV_NET_LEGACY", "1", 1);
    link_reset();
    LinkFrame f = frame(1, 1);
    link_rx_stage(&f);
    EXPECT_FALSE(link_deliver_next());
    link_frame_tick();  // one frame per video frame still arrives
    EXPECT_EQ(link_counters().rx, 1u);
    unsetenv("ZV_NET_LEGACY");
}

// The link reads the running game's switches: the test game's TG_, never zv's ZV_.
TEST_F(LinkPortTest, SwitchesFollowTheGamesPrefix) {
    g_test_desc.switch_prefix = "TG";
    struct Case {
        const char* name;
        bool echoes;
    } const kCases[] = {{"ZV_LINK_LOOPBACK", false}, {"TG_LINK_LOOPBACK", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        setenv(c.name, "1", 1);
        link_reset();
        put_tx(0, 0x30, 1);
        link_write(4, 2, 0x0003);
        link_frame_tick();
        EXPECT_EQ(link_counters().rx, c.echoes ? 1u : 0u);
        unsetenv(c.name);
    }
    setenv("ZV_NET_LEGACY", "1", 1);
    link_reset();
    EXPECT_FALSE(link_net_legacy());
    setenv("TG_NET_LEGACY", "1", 1);
    link_reset();
    EXPECT_TRUE(link_net_legacy());
    unsetenv("ZV_NET_LEGACY");
    unsetenv("TG_NET_LEGACY");
}

TEST_F(LinkPortTest, LoopbackEchoesAsNextCabinet) {
    setenv("ZV_LINK_LOOPBACK", "1", 1);
    link_reset();
    m68k_write(0x10001060, 1, 7);  // own cabinet 7: the echo comes as cabinet 0
    put_tx(0, 0x30, 7);
    link_write(4, 2, 0x0003);
    clear_irq();
    link_frame_tick();
    LinkCounters k = link_counters();
    EXPECT_EQ(k.rx, 1u);
    EXPECT_EQ(k.last_delivered, 0);
    EXPECT_EQ(word(0x1000 + 0), 0x0000);  // data byte 0 set to 0
    EXPECT_EQ(word(0x1000 + 1), 0x0000);  // data byte 1 = cabinet 0
    EXPECT_EQ(word(0x1000 + 2), 0x0032);
    EXPECT_TRUE(link_irq());
    // Not acknowledged: the interrupt comes again every frame.
    clear_irq();
    link_frame_tick();
    EXPECT_TRUE(link_irq());
    // With a network session the echo stops.
    link_set_net_session(1);
    link_write(0, 2, 0);
    put_tx(0, 0x30, 7);
    link_write(4, 2, 0x0003);
    link_frame_tick();
    EXPECT_EQ(link_counters().rx, 1u);
    unsetenv("ZV_LINK_LOOPBACK");
}

}  // namespace
