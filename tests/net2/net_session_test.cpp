// The session exchange of the client: GO, input frames, the lead and the two ways of
// holding the game back, and the loss simulation, against the Python fake lobby server
// on a stepped clock inside a private network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net_client.h"
#include "net/net_session.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

namespace {

struct Seen {
    int slot;
    uint32_t frame;
    std::string data;
    uint64_t at_ms;  // the project clock when delivered
};
std::vector<Seen> g_seen;
int g_gos, g_go_slot, g_go_players, g_ends;
int g_poll_result = 1;
SteppedClock* g_clk;

void on_go(int slot, int players) { g_gos++; g_go_slot = slot; g_go_players = players; }
void on_end() { g_ends++; }
int poll_input(uint8_t* b) {
    memcpy(b, "ab", 2);
    b[2] = (uint8_t)net_frames_sent();
    b[3] = 0;
    return g_poll_result;
}
void deliver(int slot, const uint8_t* d, uint32_t frame) {
    g_seen.push_back({slot, frame, std::string((const char*)d, 4), g_clk->ns / 1000000ull});
}
void step_sleep(uint32_t ms) { g_clk->advance_ms(ms); }

bool in_lobby() { return net_state() == NET_LOBBY; }
bool in_session() { return net_state() == NET_SESSION; }
bool offline() { return net_state() == NET_OFFLINE; }

const char* kEnv[] = {"SNET_DEBUG", "SNET_AUTOSTART", "SNET_SIM", "SNET_SIM_SEED", "SNET_SAY",
                      "SNET_ROOM", "SNET_RENAME", "SNET_HELLO_ROOM"};

const char* kRoster = "[(3, 0, b'ME'), (5, 0, b'YOU')]";

class NetSessionTest : public ::testing::Test {
protected:
    SteppedClock clk{1000000ull * 1000000ull};
    FakeLobby lobby;
    NetConfig cfg;

    void SetUp() override {
        if (!net_test_private_netns()) GTEST_SKIP() << "no network namespace";
        for (const char* e : kEnv) unsetenv(e);
        g_clk = &clk;
        clk.install();
        g_seen.clear();
        g_gos = g_go_slot = g_go_players = g_ends = 0;
        g_poll_result = 1;
        net_client_reset();
        cfg = net_test_config("zv", 3, 8, 4, "SNET");
        cfg.on_go = on_go;
        cfg.on_session_end = on_end;
        cfg.poll_input = poll_input;
        cfg.deliver_input = deliver;
        net_configure(&cfg);
        ASSERT_TRUE(lobby.start());
        net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
    }
    void TearDown() override {
        net_session_set_sleep(nullptr);
        net_client_reset();
        SteppedClock::remove();
    }
    void join() {
        ASSERT_TRUE(net_connect());
        auto h = lobby.expect(1);
        ASSERT_EQ(h.size(), 1u);
        accept(h[0].value);
        ASSERT_TRUE(net_tick_until(in_lobby));
        lobby.take();
    }
    // The join reply to the hello of that value: slot 3 of kRoster.
    void accept(int hello_value) {
        lobby.tx("datagram(2, 2, " + std::to_string(hello_value) + ", join_reply(2, 3, 0, 0, 0, 8, 4, " + kRoster +
                 "), 0x77)");
    }
    void go(uint32_t session, const char* roster = kRoster, int value = 0x4242) {
        lobby.tx("datagram(2, 6, " + std::to_string(value) + ", go(" + std::to_string(session) + ", " +
                 roster + "), 1)");
    }
    void input(uint32_t session, uint32_t frame, int slot, const char* data = "b'wxyz'", int size_fix = 0) {
        std::string p = "input_frame(" + std::to_string(session) + ", " + std::to_string(frame) + ", " +
                        std::to_string(slot) + ", " + data + ")";
        if (size_fix < 0) p += "[:" + std::to_string(size_fix) + "]";
        if (size_fix > 0) p += " + b'x'";
        lobby.tx("datagram(2, 8, 0, " + p + ", 1)");
    }
    void ticks(int n = 5) {
        for (int i = 0; i < n; i++) {
            net_client_tick();
            usleep(3000);
        }
    }
    void start_session(uint32_t id = 0xABCD1234) {
        join();
        go(id);
        ASSERT_TRUE(net_tick_until(in_session));
        lobby.take();
    }
};

TEST_F(NetSessionTest, GoCases) {
    join();
    go(0x11, "[(3, 0, b'ME'), (5, 0, b'YOU')]", 0x99);
    ASSERT_TRUE(net_tick_until(in_session));
    auto acks = lobby.expect(11);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(net_test_hex(acks[0].payload), "9900");
    EXPECT_EQ(acks[0].token, 0x77);
    EXPECT_EQ(g_gos, 1);
    EXPECT_EQ(g_go_slot, 3);
    EXPECT_EQ(g_go_players, 2);
    EXPECT_EQ(net_session_id(), 0x11u);
    ticks(3);
    uint32_t sent = net_frames_sent();
    EXPECT_GT(sent, 0u);
    // A repeat is acknowledged again and changes nothing else.
    lobby.take();
    go(0x11, "[(3, 0, b'ME')]", 0x99);
    g_poll_result = 0;
    ticks();
    EXPECT_EQ(lobby.expect(11).size(), 1u);
    EXPECT_EQ(g_gos, 1);
    EXPECT_EQ(net_frames_sent(), sent);
    EXPECT_EQ(net_roster_count(), 2);
    // A new session id restarts the frame count.
    go(0x12, kRoster, 0x9A);
    ticks();
    EXPECT_EQ(g_gos, 2);
    EXPECT_EQ(net_frames_sent(), 0u);
    EXPECT_EQ(net_session_id(), 0x12u);
}

TEST_F(NetSessionTest, GoWithoutOwnSlotEndsTheConnection) {
    const char* rosters[] = {"[]", "[(4, 0, b'X'), (5, 0, b'YOU')]"};
    for (const char* r : rosters) {
        net_client_reset();
        net_configure(&cfg);
        net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
        join();
        go(0x33, r);
        ASSERT_TRUE(net_tick_until(offline)) << r;
        EXPECT_STREQ(net_failure_text(), "not in the GO roster") << r;
        EXPECT_EQ(g_gos, 0) << r;
    }
}

TEST_F(NetSessionTest, ShortGoIsNotAcknowledged) {
    join();
    lobby.tx("datagram(2, 6, 5, b'\\x01\\x02\\x03\\x04', 1)");
    ticks();
    EXPECT_TRUE(lobby.expect(11, 1, 100).empty());
    EXPECT_EQ(net_state(), NET_LOBBY);
}

TEST_F(NetSessionTest, InputFramesNewestWins) {
    start_session(0x77);
    g_poll_result = 0;
    struct Case {
        uint32_t session, frame;
        int slot, size_fix;
        bool delivered;
        const char* what;
    } cases[] = {
        {0x77, 5, 5, 0, true, "first"},
        {0x77, 7, 5, 0, true, "newer"},
        {0x77, 6, 5, 0, false, "late"},
        {0x77, 7, 5, 0, false, "repeat"},
        {0x78, 8, 5, 0, false, "other session"},
        {0x77, 8, 3, 0, false, "own slot"},
        {0x77, 8, 16, 0, false, "slot 16"},
        {0x77, 8, 5, -1, false, "short"},
        {0x77, 8, 5, 1, false, "long"},
        {0x77, 0xFFFFFFFFu, 9, 0, true, "top frame number first"},
        {0x77, 0xFFFFFFFFu, 9, 0, false, "top frame number again"},
        {0x77, 0, 9, 0, false, "after the top"},
        {0x77, 8, 5, 0, true, "slot 5 goes on"},
    };
    for (const Case& c : cases) {
        size_t before = g_seen.size();
        input(c.session, c.frame, c.slot, "b'wxyz'", c.size_fix);
        ticks(3);
        ASSERT_EQ(g_seen.size(), before + (c.delivered ? 1 : 0)) << c.what;
        if (c.delivered) {
            EXPECT_EQ(g_seen.back().frame, c.frame) << c.what;
            EXPECT_EQ(g_seen.back().slot, c.slot) << c.what;
            EXPECT_EQ(g_seen.back().data, "wxyz") << c.what;
        }
    }
}

TEST_F(NetSessionTest, OwnFramesAndLead) {
    start_session(0x55);
    EXPECT_EQ(net_frame_lead(), (int)net_frames_sent());  // the peer has sent nothing
    ticks(4);
    uint32_t sent = net_frames_sent();
    EXPECT_EQ(net_frame_lead(), (int)sent);
    auto in = lobby.take();
    int n = 0, next = -1;
    for (auto& m : in) {
        if (m.type != 8) continue;
        ASSERT_EQ(m.payload.size(), 13u);
        EXPECT_EQ(m.payload[8], 3);
        if (next >= 0) {
            EXPECT_EQ(m.payload[4], next);  // consecutive frame numbers
        }
        next = m.payload[4] + 1;
        EXPECT_EQ(m.token, 0x77);
        n++;
    }
    EXPECT_GE(n, 4);
    EXPECT_EQ((uint32_t)next, sent);
    g_poll_result = 0;  // nothing to send: the count does not move
    input(0x55, 1, 5);
    ticks(3);
    EXPECT_EQ(net_frames_sent(), sent);
    EXPECT_EQ(net_frame_lead(), (int)sent - 2);
}

TEST_F(NetSessionTest, CheckStallTimings) {
    start_session(0x66);
    g_poll_result = 1;
    ticks(3);
    g_poll_result = 0;
    uint32_t sent = net_frames_sent();
    ASSERT_GE(sent, 3u);
    // Peer frame sent - 4 gives a lead of 3.
    input(0x66, sent - 4, 5);
    ticks(3);
    ASSERT_EQ(net_frame_lead(), 3);
    unsigned stalls = net_stall_count();
    struct Step { uint32_t advance; bool runs; } steps[] = {
        {0, false}, {500, false}, {499, false}, {1, true}, {5000, true},
    };
    for (const Step& s : steps) {
        clk.advance_ms(s.advance);
        EXPECT_EQ(net_check_stall(2, 1000), s.runs) << s.advance;
    }
    EXPECT_EQ(net_stall_count(), stalls + 3);
    input(0x66, sent - 3, 5);  // lead 2: within the limit, the stall is over
    ticks(3);
    EXPECT_TRUE(net_check_stall(2, 1000));
    input(0x66, sent - 3, 5);
    ticks(1);
    clk.advance_ms(10);
    EXPECT_TRUE(net_check_stall(1, 1000) == false);  // a new stall starts afresh
}

TEST_F(NetSessionTest, WaitForPeersResendsTheLastFrame) {
    start_session(0x44);
    ticks(2);
    g_poll_result = 0;
    lobby.take();
    net_session_set_sleep(step_sleep);
    uint32_t waited = net_wait_for_peers(0, 200);
    EXPECT_GE(waited, 200u);
    EXPECT_LE(waited, 202u);
    int resends = 0;
    for (auto& m : lobby.take())
        if (m.type == 8) resends++;
    EXPECT_GE(resends, 9);   // every 20 ms over 200 ms
    EXPECT_LE(resends, 10);
    // Within the limit it returns at once.
    EXPECT_EQ(net_wait_for_peers(1000, 200), 0u);
}

TEST_F(NetSessionTest, AutoLead) {
    join();
    EXPECT_EQ(net_auto_lead(), 2u);
    uint64_t now = clk.ns / 1000000ull;
    lobby.tx("datagram(2, 10, 0, struct.pack('<I', " + std::to_string((uint32_t)(now - 50)) + "), 1)");
    ticks();
    EXPECT_EQ(net_ping_ms(), 50);
    EXPECT_EQ(net_auto_lead(), 5u);
}

uint32_t lcg(uint32_t& s) {
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

TEST_F(NetSessionTest, SimulatedLossFollowsTheSeed) {
    struct Case { int loss, burst; } cases[] = {{30, 1}, {20, 3}};
    for (const Case& c : cases) {
        net_client_reset();
        net_configure(&cfg);
        net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
        g_seen.clear();
        // A seed whose first two draws pass, so that the join reply and GO arrive.
        uint32_t seed = 1;
        for (;; seed++) {
            uint32_t t = seed;
            if (lcg(t) % 100 >= (uint32_t)c.loss && lcg(t) % 100 >= (uint32_t)c.loss) break;
        }
        setenv("SNET_SIM", (std::to_string(c.loss) + ",0," + std::to_string(c.burst)).c_str(), 1);
        setenv("SNET_SIM_SEED", ("0x" + [](uint32_t v) { char b[16]; snprintf(b, sizeof b, "%x", v); return std::string(b); }(seed)).c_str(), 1);
        start_session(0x21);
        g_poll_result = 0;
        uint32_t t = seed;
        lcg(t);
        lcg(t);
        size_t expected = 0;
        int run = 0;
        for (int i = 0; i < 200; i++) {
            if (run > 0) { run--; continue; }
            if (lcg(t) % 100 < (uint32_t)c.loss) { run = c.burst - 1; continue; }
            expected++;
        }
        for (int i = 0; i < 200; i++) {
            input(0x21, (uint32_t)i, 5);
            if (i % 16 == 15) ticks(1);
        }
        ticks(10);
        EXPECT_EQ(g_seen.size(), expected) << c.loss << "/" << c.burst;
        EXPECT_LT(expected, 200u);
        unsetenv("SNET_SIM");
        unsetenv("SNET_SIM_SEED");
    }
}

// ---- The timed simulation (delay and jitter) ----

bool connecting() { return net_state() == NET_CONNECTING; }

class NetSimTimedTest : public NetSessionTest {
protected:
    void SetUp() override {
        NetSessionTest::SetUp();
        if (IsSkipped()) return;
        cfg.sim_delay = 1;
        net_configure(&cfg);
        g_poll_result = 0;  // no frames of our own: only what the server sends is looked at
    }
    void TearDown() override {
        unsetenv("SNET_SIM");
        unsetenv("SNET_SIM_SEED");
        NetSessionTest::TearDown();
    }
    uint64_t now_ms() const { return clk.ns / 1000000ull; }
    // Ticks with the clock moving 1 ms a tick until cond (held datagrams come due).
    bool tick_moving(bool (*cond)(), int limit = 2000) {
        for (int i = 0; i < limit; i++) {
            net_client_tick();
            if (cond()) return true;
            clk.advance_ms(1);
        }
        return false;
    }
    // Connects and answers the hello (then held by the simulation).
    void hello_answered() {
        ASSERT_TRUE(net_connect());
        auto h = lobby.expect(1);
        ASSERT_EQ(h.size(), 1u);
        accept(h[0].value);
    }
    void session_moving(uint32_t id) {
        hello_answered();
        ASSERT_TRUE(tick_moving(in_lobby));
        go(id);
        ASSERT_TRUE(tick_moving(in_session));
        lobby.take();
    }
};

TEST_F(NetSimTimedTest, FixedDelayHoldsEveryDatagramAHundredMsInOrder) {
    setenv("SNET_SIM", "0,0,1,100,0", 1);
    testing::internal::CaptureStdout();
    hello_answered();
    ticks(10);  // received, the clock standing still
    EXPECT_TRUE(connecting());
    clk.advance_ms(99);
    ticks(1);
    EXPECT_TRUE(connecting()) << "released a millisecond early";
    clk.advance_ms(1);
    ticks(1);
    EXPECT_TRUE(in_lobby());
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[NET] SNET_SIM: loss 0%, stalls of 0 ms (~1 per 2 s), burst 1, delay 100+0..0 ms\n"),
              std::string::npos)
        << out;
    go(0x31);
    ticks(10);
    clk.advance_ms(100);
    ticks(1);
    ASSERT_TRUE(in_session());
    for (int i = 0; i < 12; i++) input(0x31, (uint32_t)i, 5);
    ticks(10);
    uint64_t sent_at = now_ms();
    clk.advance_ms(99);
    ticks(1);
    EXPECT_TRUE(g_seen.empty());
    clk.advance_ms(1);
    ticks(1);
    ASSERT_EQ(g_seen.size(), 12u);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(g_seen[i].frame, (uint32_t)i);
        EXPECT_EQ(g_seen[i].at_ms, sent_at + 100);
    }
}

TEST_F(NetSimTimedTest, JitterNeverReorders) {
    const uint32_t kSeed = 0x5eed;
    const uint32_t kDelay = 20, kJitter = 60;
    setenv("SNET_SIM", "0,0,1,20,60", 1);
    setenv("SNET_SIM_SEED", "0x5eed", 1);
    session_moving(0x41);
    // The join reply and GO took one jitter draw each; then one per frame.
    uint32_t t = kSeed;
    lcg(t);
    lcg(t);
    const int kFrames = 60;
    std::vector<uint64_t> raw(kFrames);
    uint64_t base = now_ms();
    for (int i = 0; i < kFrames; i++) raw[i] = base + (uint64_t)i + kDelay + lcg(t) % (kJitter + 1);
    bool would_overtake = false;
    for (int i = 1; i < kFrames; i++)
        for (int k = 0; k < i; k++) would_overtake |= raw[i] < raw[k];
    ASSERT_TRUE(would_overtake) << "the seed must draw a short jitter after a long one";
    for (int i = 0; i < kFrames; i++) {
        input(0x41, (uint32_t)i, 5);
        net_client_tick();
        clk.advance_ms(1);
    }
    for (int i = 0; i < 200; i++) {
        net_client_tick();
        clk.advance_ms(1);
    }
    ASSERT_EQ(g_seen.size(), (size_t)kFrames);
    uint64_t due = 0;
    for (int i = 0; i < kFrames; i++) {
        due = std::max(due, raw[i]);
        EXPECT_EQ(g_seen[i].frame, (uint32_t)i);
        EXPECT_EQ(g_seen[i].at_ms, due) << "frame " << i;
    }
}

TEST_F(NetSimTimedTest, SeededDropsRepeat) {
    const int kLoss = 30, kBurst = 2, kJitter = 10;
    // A seed whose join reply and GO survive (a loss draw and a jitter draw each).
    uint32_t seed = 1;
    for (;; seed++) {
        uint32_t t = seed;
        bool join = lcg(t) % 100 >= (uint32_t)kLoss;
        lcg(t);
        if (join && lcg(t) % 100 >= (uint32_t)kLoss) break;
    }
    uint32_t t = seed;
    for (int i = 0; i < 4; i++) lcg(t);
    std::vector<uint32_t> expected;
    int run = 0;
    for (uint32_t i = 0; i < 150; i++) {
        if (run > 0) { run--; continue; }
        if (lcg(t) % 100 < (uint32_t)kLoss) { run = kBurst - 1; continue; }
        lcg(t);
        expected.push_back(i);
    }
    ASSERT_LT(expected.size(), 140u);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        net_client_reset();
        net_configure(&cfg);
        net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
        g_seen.clear();
        setenv("SNET_SIM", ("30,0,2,10," + std::to_string(kJitter)).c_str(), 1);
        setenv("SNET_SIM_SEED", std::to_string(seed).c_str(), 1);
        session_moving(0x51);
        for (uint32_t i = 0; i < 150; i++) {
            input(0x51, i, 5);
            net_client_tick();
            clk.advance_ms(1);
        }
        for (int i = 0; i < 100; i++) {
            net_client_tick();
            clk.advance_ms(1);
        }
        std::vector<uint32_t> got;
        for (const Seen& s : g_seen) got.push_back(s.frame);
        EXPECT_EQ(got, expected);
        net_disconnect();
    }
}

TEST_F(NetSimTimedTest, LossIsCappedAtAHundredAndTheCoreIgnoresTheTiming) {
    setenv("SNET_SIM", "250,0,1,100,5", 1);
    testing::internal::CaptureStdout();
    hello_answered();
    for (int i = 0; i < 300; i++) {
        net_client_tick();
        clk.advance_ms(1);
    }
    EXPECT_TRUE(connecting()) << "everything is lost";
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("loss 100%, stalls of 0 ms (~1 per 2 s), burst 1, delay 100+0..5 ms\n"), std::string::npos)
        << out;
    // Without the family's option the fourth and fifth numbers mean nothing.
    net_disconnect();
    net_client_reset();
    cfg.sim_delay = 0;
    net_configure(&cfg);
    net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
    setenv("SNET_SIM", "0,0,1,100,5", 1);
    testing::internal::CaptureStdout();
    join();
    fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[NET] SNET_SIM: loss 0%, stalls of 0 ms (~1 per 2 s), burst 1\n"), std::string::npos) << out;
}

}  // namespace
