// The MIPS family's calls into the network core against the Python fake lobby server, on
// a stepped clock inside a private network namespace: the side labels in chat lines, the
// slot name query and the run-time autostart of the second copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "boards/mips/mb_net.h"
#include "net/net_client.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

namespace {

const char* side(int slot) {
    switch (slot) {
    case 0: return "Left / Red (Ash)";
    case 1: return "Right / Blue (Kestrel)";
    case 3: return nullptr;
    default: return "";
    }
}
int64_t wall() { return 1700000000; }
// A datagram of this family's game from the server.
std::string dg(int type, int value, const std::string& payload) {
    return "datagram(2, " + std::to_string(type) + ", " + std::to_string(value) + ", " + payload +
           ", 0x77, tag=b'b2', game_version=1)";
}
bool in_lobby() { return net_state() == NET_LOBBY; }

class MipsNetTest : public ::testing::Test {
protected:
    SteppedClock clk{1000000ull * 1000000ull};
    FakeLobby lobby;
    NetConfig cfg;

    void SetUp() override {
        NET_TEST_NETNS();
        setenv("TZ", "UTC", 1);
        tzset();
        unsetenv("TMB_NET_AUTOSTART");
        clk.install();
        net_client_reset();
        net_client_set_wall_clock(wall);
        // The family's record: two cabinets, a 1024-byte frame, the side labels.
        cfg = net_test_config("b2", 1, 2, 1024, "TMB_NET");
        cfg.session_noun = "game";
        cfg.slot_name = side;
        mb_net_apply_options(&cfg);
        net_configure(&cfg);
        ASSERT_TRUE(lobby.start());
        net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
    }
    void TearDown() override {
        net_client_reset();
        net_client_set_wall_clock(nullptr);
        SteppedClock::remove();
    }
    void join(const char* roster) {
        ASSERT_TRUE(net_connect());
        auto h = lobby.expect(1);
        ASSERT_EQ(h.size(), 1u);
        lobby.tx(dg(2, h[0].value, std::string("join_reply(2, 0, 0, 0, 0, 2, 1024, ") + roster + ")"));
        ASSERT_TRUE(net_tick_until(in_lobby));
        lobby.take();
    }
    std::string last_chat() {
        char b[160];
        return net_chat_line(net_chat_count() - 1, b, sizeof b) ? b : "<none>";
    }
};

TEST_F(MipsNetTest, SlotNameQuery) {
    EXPECT_STREQ(mb_net_slot_name(1), "Right / Blue (Kestrel)");
    EXPECT_STREQ(mb_net_slot_name(0), "Left / Red (Ash)");
    EXPECT_STREQ(mb_net_slot_name(2), "");
    EXPECT_STREQ(mb_net_slot_name(3), "") << "a null text";
    EXPECT_STREQ(mb_net_slot_name(-1), "");
    NetConfig none = cfg;
    none.slot_name = nullptr;
    net_configure(&none);
    EXPECT_STREQ(mb_net_slot_name(1), "");
}

TEST_F(MipsNetTest, ChatLinesNameTheSenderAndTheirCabinet) {
    setenv("TMB_NET_HELLO_ROOM", "3", 1);
    testing::internal::CaptureStdout();
    join("[(0, 0, b'ME'), (1, 0, b'RIVAL')]");
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("TMB_NET_HELLO_ROOM");
    EXPECT_NE(out.find("as slot 0 ('PLAYER') in room 3\n"), std::string::npos) << "the family's options: " << out;
    struct Row { const char* payload; const char* line; };
    const Row rows[] = {
        {"b'\\x01hi'", "[22:13] RIVAL [Right / Blue (Kestrel)]: hi"},
        {"b'\\x00%s'", "[22:13] ME [Left / Red (Ash)]: %s"},
        {"b'\\x02yo'", "[22:13] P2: yo"},
        {"b'\\x03null'", "[22:13] P3: null"},
    };
    for (const Row& r : rows) {
        unsigned serial = net_chat_serial();
        lobby.tx(dg(14, 0, r.payload));
        for (int i = 0; i < 400 && net_chat_serial() == serial; i++) {
            net_client_tick();
            usleep(2000);
        }
        EXPECT_EQ(last_chat(), r.line);
    }
}

TEST_F(MipsNetTest, RunTimeAutostartReadiesOnceTwoAreIn) {
    join("[(0, 0, b'ME')]");
    mb_net_set_autostart(2);
    lobby.tx(dg(3, 0, "roster(0, 0, [(0, 0, b'ME'), (1, 0, b'ME 2')])"));
    ASSERT_TRUE(net_tick_until([] { return net_roster_count() == 2; }));
    clk.advance_ms(1999);
    net_client_tick();
    for (auto& m : lobby.take()) EXPECT_NE(m.type, 4) << "held for 2 s first";
    clk.advance_ms(2);
    net_client_tick();
    EXPECT_EQ(lobby.expect(4).size(), 1u);
    // Off again (a failed second-copy start): the count no longer readies anyone.
    lobby.tx(dg(3, 0, "roster(0, 0, [(0, 0, b'ME')])"));
    ASSERT_TRUE(net_tick_until([] { return net_roster_count() == 1; }));
    mb_net_set_autostart(0);
    lobby.tx(dg(3, 0, "roster(0, 0, [(0, 0, b'ME'), (1, 0, b'ME 2')])"));
    ASSERT_TRUE(net_tick_until([] { return net_roster_count() == 2; }));
    clk.advance_ms(600);
    net_client_tick();
    lobby.take();  // the first ready's repeat, still unconfirmed
    net_set_ready(0);
    lobby.take();
    clk.advance_ms(5000);
    net_client_tick();
    for (auto& m : lobby.take()) EXPECT_FALSE(m.type == 4 && m.payload.size() == 1 && m.payload[0] == 1);
}

}  // namespace
