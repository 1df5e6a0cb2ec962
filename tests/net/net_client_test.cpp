// The lobby client against the Python fake lobby server on 127.0.0.1, on a stepped clock,
// inside a private network namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/net_api.h"
#include "net/net_client.h"
#include "platform/net_socket.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

namespace {

// Drives the client tick by tick while each test plays the server: it triggers an action, reads
// what the client sent from the fake lobby, answers with a datagram written as a Python expression
// and ticks until the state follows. The client lives in global state, so the fixture resets it
// before and after a test, and the callbacks record into the globals below. A test that sets
// environment switches does so before resetting or connecting, depending on when the switch is
// read. Timeouts run on the stepped clock and chat stamps on a separate wall clock; real sleeps
// just let datagrams arrive.
std::vector<std::string> g_shown;
int g_session_ends = 0;
// Is 22:13:20 in UTC, hence the [22:13] stamps expected in the chat tests.
int64_t g_wall = 1700000000;

// Text and duration are joined as text/frames, so one string comparison checks both.
void on_show(const char* text, int frames) { g_shown.push_back(std::string(text) + "/" + std::to_string(frames)); }
void on_end() { g_session_ends++; }
int64_t wall() { return g_wall; }
// Slot 1 alone has a label; for other slots the empty string means that no bracket is added to the
// chat line.
const char* slot_label(int slot) { return slot == 1 ? "RIGHT" : ""; }

// Plain functions, because net_tick_until and server_says take the condition as a function
// pointer; lambdas passed to them must not capture.
bool connecting() { return net_state() == NET_CONNECTING; }
bool in_lobby() { return net_state() == NET_LOBBY; }
bool offline() { return net_state() == NET_OFFLINE; }

// SetUp clears these before each test, as a setenv made by one test stays in the process. A test
// that uses a new switch needs its name added here.
const char* kEnv[] = {"TNET_HELLO_ROOM", "TNET_DEBUG", "TNET_AUTOSTART", "TNET_SAY", "TNET_ROOM", "TNET_RENAME"};

std::string hexs(const std::string& s) {
    return net_test_hex(std::vector<uint8_t>(s.begin(), s.end()));
}

class NetClientTest : public ::testing::Test {
protected:
    NetConfig cfg;
    SteppedClock clk{1000000ull * 1000000ull};  // 1,000,000 ms
    FakeLobby lobby;

    void SetUp() override {
        if (!net_test_private_netns()) GTEST_SKIP() << "no network namespace";
        // The expected stamps are in UTC, so the zone is fixed here; tzset makes the C library
        // pick up the change.
        setenv("TZ", "UTC", 1);
        tzset();
        for (const char* e : kEnv) unsetenv(e);
        clk.install();
        g_shown.clear();
        g_session_ends = 0;
        g_wall = 1700000000;
        // Installed before the reset, which leaves it in place: the chat tests still see stamps
        // from g_wall.
        net_client_set_wall_clock(wall);
        net_client_reset();
        // TNET matches the prefix of the names in kEnv, which is how the variables set by tests
        // reach this client.
        cfg = net_test_config("zv", 3, 8, 1, "TNET");
        cfg.show_message = on_show;
        cfg.on_session_end = on_end;
        net_configure(&cfg);
        ASSERT_TRUE(lobby.start());
        net_set_server(server().c_str());
    }
    void TearDown() override {
        net_client_reset();
        net_client_set_wall_clock(nullptr);
        SteppedClock::remove();
    }
    std::string server() { return "127.0.0.1:" + std::to_string(lobby.port()); }

    // Connects and answers the first hello with an accepted join reply.
    LobbyRx join(int ver = 2, const char* roster = "[(3, 0, b'ME'), (5, 1, b'YOU')]", int slot = 3) {
        // Uses EXPECT because a fatal ASSERT returns without a value and does not compile in a
        // function that returns LobbyRx. After a failure the caller gets an empty record or a
        // client that is not in the lobby.
        EXPECT_TRUE(net_connect());
        auto h = lobby.expect(1);
        EXPECT_EQ(h.size(), 1u);
        if (h.empty()) return LobbyRx{};
        // The reply must repeat the value of the hello, otherwise the client ignores it.
        accept(ver, h[0].value, roster, slot);
        EXPECT_TRUE(net_tick_until(in_lobby));
        // Drops what the client sends on entering the lobby, a ping and a room list request, so
        // that tests start with an empty queue.
        lobby.take();
        return h[0];
    }
    // A new client record (switches read again) joined to the lobby that accepts by itself.
    void fresh_client_in_auto_lobby() {
        // Variables must be set before this call, since the reset is what makes the client read
        // them again. The ASSERTs leave only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        net_client_reset();
        net_configure(&cfg);
        net_set_server(server().c_str());
        // Must come before the connect, so that the first hello is already answered by the lobby
        // itself.
        lobby.set_auto(true);
        ASSERT_TRUE(net_connect());
        ASSERT_TRUE(net_tick_until(in_lobby));
        lobby.take();
    }
    // The arguments of datagram are version, type, value, payload and token. Type 2 is the join
    // reply, and its token 0x77 is the one the client puts on its later messages. The value must
    // be that of the pending hello.
    void accept(int ver, int value, const char* roster, int slot = 3) {
        lobby.tx("datagram(" + std::to_string(ver) + ", 2, " + std::to_string(value) + ", join_reply(" +
                 std::to_string(ver) + ", " + std::to_string(slot) + ", 0, 0, 0, 8, 1, " + roster + "), 0x77)");
    }
    // A datagram from the server, then ticks until cond.
    void server_says(const std::string& expr, bool (*cond)() = nullptr) {
        lobby.tx(expr);
        if (cond) {
            EXPECT_TRUE(net_tick_until(cond));
        } else {
            // Without a condition there is nothing to wait for: five ticks over some 15 ms let the
            // client take in the datagram. This suits messages that must have no effect.
            for (int i = 0; i < 5; i++) { net_client_tick(); usleep(3000); }
        }
    }
    std::string status() {
        char b[160];
        net_status_text(b, sizeof b);
        return b;
    }
    std::string chat(int i) {
        char b[160];
        if (!net_chat_line(i, b, sizeof b)) return "<none>";
        return b;
    }
};

TEST_F(NetClientTest, JoinLobbyAndLeave) {
    EXPECT_EQ(status(), "Offline");
    ASSERT_TRUE(net_connect());
    EXPECT_EQ(net_state(), NET_CONNECTING);
    EXPECT_EQ(status(), "Connecting to " + server() + " ...");
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].ver, 2);
    EXPECT_EQ(h[0].payload.size(), 128u);
    EXPECT_EQ(h[0].token, 0) << "no room requested";
    // The hello starts with the length of the player name, followed by the name: 6 and then
    // PLAYER.
    EXPECT_EQ(h[0].payload[0], 6);
    EXPECT_EQ(std::string(h[0].payload.begin() + 1, h[0].payload.begin() + 7), "PLAYER");
    // The doubled backslash leaves the escape for Python to resolve, so the name arrives with a
    // real control byte, which the client must drop.
    accept(2, h[0].value, "[(3, 0, b'ME'), (5, 1, b'YOU\\x01')]");
    ASSERT_TRUE(net_tick_until(in_lobby));
    EXPECT_EQ(net_my_slot(), 3);
    EXPECT_EQ(net_roster_count(), 2);
    char name[32];
    int ready = -1, me = -1;
    ASSERT_TRUE(net_roster_entry(1, name, sizeof name, &ready, &me));
    EXPECT_STREQ(name, "YOU") << "filtered";
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(me, 0);
    EXPECT_FALSE(net_roster_entry(2, name, sizeof name, nullptr, nullptr));
    // Turns a roster index into a slot number: index 0 is the player in slot 3. An index outside
    // the roster gives -1.
    EXPECT_EQ(net_roster_slot(0), 3);
    EXPECT_EQ(net_roster_slot(-1), -1);
    // The ping reads -1 until a first ping reply has been received.
    EXPECT_EQ(status(), "Lobby slot 3, 2 player(s), ping -1 ms");
    net_client_set_hosting(true);
    EXPECT_EQ(status(), "Hosting: Lobby slot 3, 2 player(s), ping -1 ms");
    net_client_set_hosting(false);
    // Later messages carry the server's token.
    EXPECT_TRUE(net_send_chat("hi"));
    auto c = lobby.expect(14);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].token, 0x77);
    net_disconnect();
    EXPECT_EQ(net_state(), NET_OFFLINE);
    // The arguments are the message type and how many to wait for.
    auto l = lobby.expect(7, 2);
    EXPECT_EQ(l.size(), 2u) << "leave is sent twice";
    EXPECT_EQ(status(), "Offline");
    EXPECT_EQ(net_my_slot(), -1);
    EXPECT_EQ(net_roster_count(), 0);
}

// Slot 255 in a join reply marks a refusal. In version 2 the reason number selects the text; in
// version 1 the reason is 0 here and the running flag decides between the two texts.
TEST_F(NetClientTest, RefusalTexts) {
    struct Row { int ver; int running; int reason; const char* text; };
    // Reasons 8 and 99 both end in the plain word refused, so a number without a text of its own
    // still gives a message.
    const Row rows[] = {
        {2, 0, 1, "room full"}, {2, 1, 2, "in progress, try later"}, {2, 0, 3, "no such room"},
        {2, 0, 4, "another version of the game"}, {2, 0, 5, "too many players from your address"},
        {2, 0, 6, "server full"}, {2, 0, 7, "the server refused the request"}, {2, 0, 8, "refused"},
        {2, 0, 99, "refused"}, {1, 1, 0, "race in progress, try later"}, {1, 0, 0, "lobby full"},
    };
    // The last two rows are answered in version 1, so the client is set up to speak it.
    cfg.legacy = 1;
    net_configure(&cfg);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_TRUE(net_connect());
        auto h = lobby.expect(1);
        ASSERT_FALSE(h.empty());
        lobby.tx("datagram(" + std::to_string(r.ver) + ", 2, " + std::to_string(h[0].value) +
                 ", join_reply(" + std::to_string(r.ver) + ", 255, " + std::to_string(r.running) +
                 ", 0, " + std::to_string(r.reason) + ", 8, 1), 9)");
        ASSERT_TRUE(net_tick_until(offline));
        EXPECT_STREQ(net_failure_text(), r.text);
        EXPECT_EQ(status(), std::string("Offline (") + r.text + ")");
        // Empties the queue, so that the next round's expect finds the hello of that round and not
        // an older one.
        lobby.take();
    }
}

TEST_F(NetClientTest, HelloCadenceLateReplyAndSilence) {
    ASSERT_TRUE(net_connect());
    auto first = lobby.expect(1);
    ASSERT_EQ(first.size(), 1u);
    // 499 ms: nothing due; 500 ms: the next hello with a new value.
    clk.advance_ms(499);
    net_client_tick();
    EXPECT_TRUE(lobby.take().empty());
    clk.advance_ms(1);
    net_client_tick();
    auto second = lobby.expect(1);
    ASSERT_EQ(second.size(), 1u);
    // The resend repeats the value of the first hello, so a reply to either one is accepted.
    EXPECT_EQ(second[0].value, first[0].value) << "resends carry the latest hello value";
    // A join reply for another hello value and one with another frame size are ignored.
    accept(2, first[0].value + 100, "[(3, 0, b'ME')]");
    // The value is right this time, but the reply ends in frame size 2 where the accepted replies
    // have 1.
    lobby.tx("datagram(2, 2, " + std::to_string(first[0].value) +
             ", join_reply(2, 3, 0, 0, 0, 8, 2, [(3, 0, b'ME')]), 1)");
    for (int i = 0; i < 10; i++) { net_client_tick(); usleep(3000); }
    EXPECT_EQ(net_state(), NET_CONNECTING);
    // Datagrams from the server count as heard, so the silence runs from here.
    for (int t = 0; t < 10000; t += 500) {
        // Twenty steps of 500 ms add up to exactly 10000 ms of silence, which is still allowed;
        // the single millisecond after the loop ends the attempt.
        clk.advance_ms(500);
        net_client_tick();
        ASSERT_EQ(net_state(), NET_CONNECTING) << t;
    }
    clk.advance_ms(1);
    net_client_tick();
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_STREQ(net_failure_text(), "no response from server");
    EXPECT_GE(lobby.take().size(), 19u) << "hellos every 500 ms";
}

TEST_F(NetClientTest, LegacyHellosAndVersionOneJoin) {
    cfg.legacy = 1;
    net_configure(&cfg);
    ASSERT_TRUE(net_connect());
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].ver, 2);
    struct Step { uint32_t at; int v2; int v1; };
    // Version 2 hellos go out every 500 ms from the start, and version 1 hellos join them from
    // 1500 ms on, so a server that knows version 2 has time to answer first.
    const Step steps[] = {{500, 1, 0}, {1000, 1, 0}, {1500, 1, 1}, {2000, 1, 1}};
    uint32_t t = 0;
    for (const Step& s : steps) {
        // The at column counts from the connect, so the clock moves by the difference: from 500 to
        // 1000 it advances 500 ms.
        clk.advance_ms(s.at - t);
        t = s.at;
        net_client_tick();
        auto got = lobby.take();
        int v1 = 0, v2 = 0;
        // The conditional picks one of the two counters, and the increment applies to the one
        // picked.
        for (auto& m : got) (m.ver == 1 ? v1 : v2)++;
        EXPECT_EQ(v2, s.v2) << s.at;
        EXPECT_EQ(v1, s.v1) << s.at;
        for (auto& m : got) {
            if (m.ver == 1) {
                EXPECT_EQ(m.payload.size(), 7u) << "name length byte and PLAYER";
            }
        }
    }
    // The version 1 reply carries the value of the first version 2 hello and is accepted, so both
    // kinds of hello share that value.
    accept(1, h[0].value, "[(3, 0, b'ME')]");
    ASSERT_TRUE(net_tick_until(in_lobby));
    EXPECT_TRUE(net_send_chat("old school"));
    auto c = lobby.expect(14);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].ver, 1) << "the version-1 reply switches the client for good";
    // Version-2 messages are now ignored.
    server_says("datagram(2, 10, 0, b'\\x00\\x00\\x00\\x00', 1)");
    // Had the ping reply been accepted, this would no longer be -1.
    EXPECT_EQ(net_ping_ms(), -1);
}

TEST_F(NetClientTest, LobbyTimersPingAndSilence) {
    join();
    // The tick that entered the lobby pinged and asked for the room list; from there:
    struct Step { uint32_t step; int pings; int reqs; };
    // The steps land at 999, 1000, 2000 and 2500 ms after entering the lobby: pings are due every
    // 1000 ms and room list requests every 2000 ms.
    const Step steps[] = {{999, 0, 0}, {1, 1, 0}, {1000, 1, 1}, {500, 0, 0}};
    for (const Step& s : steps) {
        clk.advance_ms(s.step);
        net_client_tick();
        auto got = lobby.take();
        int p = 0, r = 0;
        // Type 9 is the ping and type 15 the room list request; each comparison adds 0 or 1.
        for (auto& m : got) { p += m.type == 9; r += m.type == 15; }
        EXPECT_EQ(p, s.pings) << s.step;
        EXPECT_EQ(r, s.reqs) << s.step;
    }
    // A ping reply echoing a time 40 ms ago.
    uint32_t now = (uint32_t)(clk.ns / 1000000ull);
    server_says("datagram(2, 10, 0, struct.pack('<I', " + std::to_string(now - 40) + "), 1)",
                [] { return net_ping_ms() >= 0; });
    // The reply echoes a time in milliseconds and the client subtracts it from its own clock. That
    // clock stands still during the ticks, so the result is exactly 40.
    EXPECT_EQ(net_ping_ms(), 40);
    // Silence: 10000 ms is still fine, beyond it the connection is lost.
    clk.advance_ms(10000);
    // The ping reply was the last thing heard, so the silence is counted from there.
    net_client_tick();
    EXPECT_EQ(net_state(), NET_LOBBY);
    clk.advance_ms(1);
    net_client_tick();
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_STREQ(net_failure_text(), "connection lost");
}

// A session whose server falls silent (its host quit) is over after 10 s, as the lobby is.
TEST_F(NetClientTest, SessionSilenceEndsTheSession) {
    join();
    server_says("datagram(2, 6, 9, go(0x01020304, [(3, 0, b'ME'), (5, 0, b'YOU')]), 0x77)",
                [] { return net_state() == NET_SESSION; });
    lobby.take();
    clk.advance_ms(10000);
    net_client_tick();
    EXPECT_EQ(net_state(), NET_SESSION);
    // At the limit the callback must not have run yet; 1 ms later it must have run exactly once.
    EXPECT_EQ(g_session_ends, 0);
    clk.advance_ms(1);
    net_client_tick();
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_STREQ(net_failure_text(), "connection lost");
    EXPECT_EQ(g_session_ends, 1);
}

TEST_F(NetClientTest, ReadyRepeatsUntilConfirmed) {
    join();
    net_client_tick();
    lobby.take();
    net_set_ready(1);
    auto r = lobby.expect(4);
    ASSERT_EQ(r.size(), 1u);
    // The value of a ready message is its sequence number, which stays the same while the message
    // is repeated.
    int seq = r[0].value;
    EXPECT_EQ(r[0].payload, std::vector<uint8_t>{1});
    for (int i = 0; i < 3; i++) {
        clk.advance_ms(500);
        net_client_tick();
        auto again = lobby.expect(4);
        ASSERT_EQ(again.size(), 1u) << i;
        EXPECT_EQ(again[0].value, seq) << "same sequence";
    }
    // There is no separate acknowledgement: a roster that shows the client's own slot as ready is
    // the confirmation, and it stops the repeats.
    server_says("datagram(2, 3, 0, roster(0, 0, [(3, 1, b'ME'), (5, 1, b'YOU')]), 1)",
                [] { return net_my_ready() == 1; });
    clk.advance_ms(500);
    net_client_tick();
    for (auto& m : lobby.take()) EXPECT_NE(m.type, 4) << "confirmed: no more readies";
    EXPECT_TRUE(net_all_ready());
}

TEST_F(NetClientTest, StartNeedsEveryoneReadyAndRepeats) {
    // Alone and not ready, so the start request is refused by the client itself and no type 5
    // message leaves it.
    join(2, "[(3, 0, b'ME')]");
    net_request_start();
    EXPECT_STREQ(net_failure_text(), "waiting: everyone must be Ready");
    // In the lobby a failure text is appended to the status line instead of replacing it.
    EXPECT_EQ(status(), "Lobby slot 3, 1 player(s), ping -1 ms - waiting: everyone must be Ready");
    for (auto& m : lobby.take()) EXPECT_NE(m.type, 5);
    // Waits for the second player to appear, which shows that the new roster is in force before
    // the start is tried again.
    server_says("datagram(2, 3, 0, roster(0, 0, [(3, 1, b'ME'), (5, 1, b'YOU')]), 1)",
                [] { return net_roster_count() == 2; });
    net_request_start();
    // A start that goes through clears the earlier failure text.
    EXPECT_STREQ(net_failure_text(), "");
    auto s = lobby.expect(5);
    ASSERT_EQ(s.size(), 1u);
    // Like ready, the start message is repeated after 500 ms under the same value.
    clk.advance_ms(500);
    net_client_tick();
    auto again = lobby.expect(5);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].value, s[0].value);
}

TEST_F(NetClientTest, RoomListJoinCreateClose) {
    join();
    // Each room lists its number, game version, running flag, players, capacity, whether it is the
    // client's own, and its name. Room 7 has game version 4 while the test client has 3, which
    // makes it incompatible below.
    server_says("datagram(2, 16, 0, room_list(2, [(1, 3, 0, 2, 8, 1, b'Main'), (7, 4, 1, 4, 6, 0, b'Night\\x02')]), 1)",
                [] { return net_room_count() == 2; });
    int id, running, players, mine;
    char name[40];
    ASSERT_TRUE(net_room_entry(1, &id, &running, &players, &mine, name, sizeof name));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(players, 4);
    EXPECT_EQ(mine, 0);
    EXPECT_STREQ(name, "Night");
    EXPECT_EQ(net_room_capacity(1), 6);
    // An index past the end of the list gives capacity 0.
    EXPECT_EQ(net_room_capacity(2), 0);
    EXPECT_TRUE(net_room_compatible(0));
    EXPECT_FALSE(net_room_compatible(1)) << "other game version";
    // Close: a header-only message with the room in the token, then the list again.
    net_client_tick();
    lobby.take();
    net_close_room(7);
    auto c = lobby.expect(18);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].token, 7);
    EXPECT_TRUE(c[0].payload.empty());
    // The clock has not moved, so this request comes from the close and not from the 2000 ms
    // timer.
    net_client_tick();
    EXPECT_EQ(lobby.expect(15).size(), 1u);
    // Join room 7: leave twice, hello mode 1 with the room in the token, ring emptied.
    net_chat_notice("before");
    net_join_room(7);
    EXPECT_EQ(net_state(), NET_CONNECTING);
    EXPECT_TRUE(net_is_joining_room());
    EXPECT_EQ(net_chat_count(), 0);
    EXPECT_EQ(lobby.expect(7, 2).size(), 2u);
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].token, 7);
    // The mode byte follows the player name, so its place depends on the length in byte 0: 6 for
    // PLAYER puts it at index 7.
    EXPECT_EQ(h[0].payload[h[0].payload[0] + 1], 1);
    accept(2, h[0].value, "[(0, 0, b'ME')]", 0);
    ASSERT_TRUE(net_tick_until(in_lobby));
    EXPECT_FALSE(net_is_joining_room());
    // Create a named room: mode 2 with the name.
    net_create_room("Fast\x01 lane");
    auto cr = lobby.expect(1);
    ASSERT_EQ(cr.size(), 1u);
    // Offsets in the hello count from the player name length n: mode at n + 1, room name length at
    // n + 5, room name from n + 6. For PLAYER these are 7, 11 and 12.
    size_t n = cr[0].payload[0];
    EXPECT_EQ(cr[0].payload[n + 1], 2);
    EXPECT_EQ(cr[0].token, 0);
    EXPECT_EQ(std::string(cr[0].payload.begin() + n + 6, cr[0].payload.begin() + n + 6 + cr[0].payload[n + 5]),
              "Fast lane");
    // Out-of-range numbers do nothing.
    accept(2, cr[0].value, "[(0, 0, b'ME')]", 0);
    ASSERT_TRUE(net_tick_until(in_lobby));
    lobby.take();
    // 0 and 65535 are outside the room numbers; a join to either must neither leave the lobby nor
    // send anything.
    net_join_room(0);
    net_join_room(65535);
    net_close_room(0);
    EXPECT_EQ(net_state(), NET_LOBBY);
    EXPECT_TRUE(lobby.take().empty());
}

TEST_F(NetClientTest, RefusedRoomChangeFallsBackToFreeLobby) {
    struct Row { int reason; int running; const char* word; };
    // Reason 2 with the running flag reads as busy and reason 4 as another version; the other two
    // share one text.
    const Row rows[] = {{2, 1, "is busy"}, {4, 0, "runs another version"}, {1, 0, "is full or gone"},
                        {3, 0, "is full or gone"}};
    join();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        // A refused room change does not take the client offline as a refused first connect does:
        // it sends a second hello that asks for no room.
        net_join_room(9);
        auto h = lobby.expect(1);
        ASSERT_EQ(h.size(), 1u);
        lobby.tx("datagram(2, 2, " + std::to_string(h[0].value) + ", join_reply(2, 255, " +
                 std::to_string(r.running) + ", 0, " + std::to_string(r.reason) + ", 8, 1), 1)");
        std::vector<LobbyRx> free_hello;
        for (int i = 0; free_hello.empty() && i < 100; i++) {
            net_client_tick();
            free_hello = lobby.expect(1, 1, 20);
        }
        ASSERT_EQ(free_hello.size(), 1u);
        EXPECT_EQ(free_hello[0].token, 0) << "any lobby";
        // A new value keeps a late reply to the refused hello from being taken for an answer to
        // this one.
        EXPECT_NE(free_hello[0].value, h[0].value);
        EXPECT_EQ(net_state(), NET_CONNECTING);
        EXPECT_FALSE(net_is_joining_room());
        // The join empties the chat, so each round ends with just its own notice.
        ASSERT_EQ(net_chat_count(), 1);
        EXPECT_EQ(chat(0), std::string("[22:13] * that room ") + r.word + ": you are in a free lobby instead");
        accept(2, free_hello[0].value, "[(1, 0, b'ME')]", 1);
        ASSERT_TRUE(net_tick_until(in_lobby));
        lobby.take();
    }
}

TEST_F(NetClientTest, ChatSendLimits) {
    join();
    std::string hundred(100, 'a');
    // 95 letters and a two-byte character make 97 bytes. Cutting at 96 would split the character,
    // so it is dropped whole and 95 bytes are sent.
    std::string lead_at_96 = std::string(95, 'b') + "\xc3\xa9";
    std::string three_byte_cut = std::string(94, 'c') + "\xe2\x82\xac";  // 97 bytes: the euro sign is cut
    struct Row { std::string text; bool sent; std::string wire; };
    // The limit is 96 bytes, not characters: 93 letters plus the three-byte euro sign fit exactly.
    // Trailing spaces and control bytes are removed first, and a text with nothing left is not
    // sent. The literal with \x7f is split in two because the b after it would be read as another
    // hex digit.
    const Row rows[] = {
        {hundred, true, std::string(96, 'a')},
        {lead_at_96, true, std::string(95, 'b')},
        {three_byte_cut, true, std::string(94, 'c')},
        {std::string(93, 'd') + "\xe2\x82\xac", true, std::string(93, 'd') + "\xe2\x82\xac"},
        {"     ", false, ""},
        {"", false, ""},
        {"hi there   ", true, "hi there"},
        {"a\x01\x7f" "b\tc", true, "abc"},
        {"\x01\x02", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.wire);
        EXPECT_EQ(net_send_chat(r.text.c_str()), r.sent);
        // For a refused text there is no message to wait for, so the queue is read as it stands.
        auto got = r.sent ? lobby.expect(14) : lobby.take();
        if (r.sent) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(net_test_hex(got[0].payload), hexs(r.wire));
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
    net_disconnect();
    EXPECT_FALSE(net_send_chat("offline"));
}

TEST_F(NetClientTest, ReceivedChatRingAndHistory) {
    cfg.slot_name = slot_label;
    net_configure(&cfg);
    // Slot 1 is listed twice on purpose: the later entry wins, so its chat line shows NEWER.
    join(2, "[(3, 0, b'ME'), (1, 0, b'OLD'), (1, 0, b'NEWER')]");
    struct Row { const char* expr; const char* line; };
    // The first payload byte is the sender's slot. Slot 9 is not in the roster, so the name falls
    // back to P9. The null line marks the long text, which is compared after the loop.
    const Row rows[] = {
        {"b'\\x03hello'", "[22:13] ME: hello"},
        {"b'\\x01yo'", "[22:13] NEWER [RIGHT]: yo"},
        {"b'\\x09who\\x07?'", "[22:13] P9: who?"},
        {"b'\\x03' + b'x' * 120", nullptr},
    };
    for (const Row& r : rows) {
        // The serial goes up with each added line, so a change shows that the message has been
        // taken in.
        unsigned serial = net_chat_serial();
        lobby.tx(std::string("datagram(2, 14, 0, ") + r.expr + ", 1)");
        for (int i = 0; i < 400 && net_chat_serial() == serial; i++) { net_client_tick(); usleep(2000); }
        ASSERT_EQ(net_chat_serial(), serial + 1);
        if (r.line) {
            EXPECT_EQ(chat(net_chat_count() - 1), r.line);
        }
    }
    // Of the 120 letters sent, 96 remain after the name.
    EXPECT_EQ(chat(3), "[22:13] ME: " + std::string(96, 'x')) << "text cut to 96";
    // History: stamped with its age, not added twice; a day old gets the date.
    struct Hist { uint32_t age; const char* line; bool added; };
    // Ages are in seconds, taken off 22:13:20. 3600 gives 21:13, and 72000, which is 20 hours,
    // gives 02:13 with the clock time still shown. From 72001 on the date takes its place, so the
    // switch comes at 20 hours and not at 24. Forty days back is October 5.
    const Hist hist[] = {
        {3600, "[21:13] CARL: old", true},
        {3600, "[21:13] CARL: old", false},
        {72000, "[02:13] CARL: old", true},
        {72001, "[Nov 14] CARL: old", true},
        {86400 * 40, "[Oct 05] CARL: old", true},
    };
    for (const Hist& h : hist) {
        SCOPED_TRACE(h.line);
        unsigned serial = net_chat_serial();
        lobby.tx("datagram(2, 19, 0, chat_history(" + std::to_string(h.age) + ", b'CARL', b'old'), 1)");
        if (h.added) {
            for (int i = 0; i < 400 && net_chat_serial() == serial; i++) { net_client_tick(); usleep(2000); }
            ASSERT_EQ(net_chat_serial(), serial + 1);
            EXPECT_EQ(chat(net_chat_count() - 1), h.line);
        } else {
            // No change of serial is expected, so there is nothing to wait for; twenty ticks give
            // the repeated line time to arrive.
            for (int i = 0; i < 20; i++) { net_client_tick(); usleep(2000); }
            EXPECT_EQ(net_chat_serial(), serial);
        }
    }
    // A normal line equal to an earlier one is added again.
    unsigned serial = net_chat_serial();
    lobby.tx("datagram(2, 14, 0, b'\\x03hello', 1)");
    for (int i = 0; i < 400 && net_chat_serial() == serial; i++) { net_client_tick(); usleep(2000); }
    EXPECT_EQ(net_chat_serial(), serial + 1);
}

// Needs neither the fixture nor a network, since lines are added directly; the reset sets the
// serial back to 0.
TEST(NetChatRing, SixtyFourLinesAndSerial) {
    net_client_reset();
    for (int i = 0; i < 70; i++) {
        char t[16];
        snprintf(t, sizeof t, "line %d", i);
        net_chat_add(t, 0, false);
    }
    EXPECT_EQ(net_chat_count(), 64);
    EXPECT_EQ(net_chat_serial(), 70u);
    char b[160];
    ASSERT_TRUE(net_chat_line(0, b, sizeof b));
    // Searches inside the line, because the stored text starts with a time stamp.
    EXPECT_NE(strstr(b, "line 6"), nullptr) << b;
    ASSERT_TRUE(net_chat_line(63, b, sizeof b));
    EXPECT_NE(strstr(b, "line 69"), nullptr) << b;
    EXPECT_FALSE(net_chat_line(64, b, sizeof b));
    std::string long_text(200, 'z');
    net_chat_add(long_text.c_str(), 0, false);
    ASSERT_TRUE(net_chat_line(63, b, sizeof b));
    // The buffer holds 160 bytes, so the cut to 130 is the ring's own limit and includes any
    // stamp.
    EXPECT_EQ(strlen(b), 130u);
    net_chat_clear();
    EXPECT_EQ(net_chat_count(), 0);
    EXPECT_EQ(net_chat_serial(), 71u) << "clear keeps the serial";
}

TEST_F(NetClientTest, ServerDropsUsAndWeRejoin) {
    join();
    // A refusal that arrives while in the lobby means the server no longer knows this client. With
    // reason 8 the client connects again by itself instead of going offline.
    lobby.tx("datagram(2, 2, 0, join_reply(2, 255, 0, 0, 8, 8, 1), 1)");
    ASSERT_TRUE(net_tick_until(connecting));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], "Online: server restarted - rejoining/240");
    // No session was running, so its end callback must stay silent.
    EXPECT_EQ(g_session_ends, 0);
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].token, 0);
    accept(2, h[0].value, "[(2, 0, b'ME')]", 2);
    ASSERT_TRUE(net_tick_until(in_lobby));
    EXPECT_EQ(net_my_slot(), 2);
}

TEST_F(NetClientTest, OddDatagramsNeverTakeTheClientOffline) {
    join();
    // Oversized (dropped whole), foreign tag, wrong length, from another sender.
    server_says("datagram(2, 14, 0, b'\\x03' + b'y' * 1150, 1)");
    server_says("datagram(2, 14, 0, b'\\x03no', 1, tag=b'xx')");
    // The slice removes the last byte, so the length in the header no longer matches the data.
    server_says("datagram(2, 14, 0, b'\\x03no', 1)[:-1]");
    EXPECT_EQ(net_state(), NET_LOBBY);
    EXPECT_EQ(net_chat_count(), 0);
    // Valid in every other respect, but sent from a different socket than the server's.
    lobby.tx_other("datagram(2, 14, 0, b'\\x03spoof', 1)");
    for (int i = 0; i < 10; i++) { net_client_tick(); usleep(3000); }
    EXPECT_EQ(net_chat_count(), 0) << "another sender is not the server";
    // An ordinary line at the end shows that the client still listens, so the empty chat before it
    // was not due to a dead connection.
    server_says("datagram(2, 14, 0, b'\\x03ok', 1)", [] { return net_chat_count() == 1; });
    EXPECT_EQ(net_state(), NET_LOBBY);
}

TEST_F(NetClientTest, ServerAddressLookup) {
    // Drops the server address set in SetUp, so the lookups below start without one.
    net_client_reset();
    net_configure(&cfg);
    // A good server first, then a bad one: connecting must not reach the first.
    ASSERT_TRUE(net_resolve_server(server().c_str()));
    EXPECT_EQ(std::string(net_server_name()), server());
    // A failed lookup also discards the earlier good address, which is why the connect below has
    // nowhere to go.
    EXPECT_FALSE(net_resolve_server("no-such-host.invalid"));
    EXPECT_STREQ(net_failure_text(), "bad server address 'no-such-host.invalid'");
    EXPECT_FALSE(net_connect());
    EXPECT_EQ(net_state(), NET_OFFLINE);
    // Gives a hello sent by mistake time to reach the lobby before the queue is checked.
    usleep(20000);
    EXPECT_TRUE(lobby.take().empty()) << "the previous server heard nothing";
    struct Row { const char* text; bool ok; };
    // Accepted are a host alone or a host with one port. Two colons, a missing host and an empty
    // text are refused. The reserved names are matched regardless of case, with a trailing dot and
    // with a port.
    const Row rows[] = {
        {"127.0.0.1", true}, {"localhost:4000", true}, {"127.0.0.1:27750", true},
        {"a:b:c", false}, {":27750", false}, {"", false},
        // The reserved domain is refused without a lookup, the public lobby's host with it.
        {kNetPublicLobbyHost, false}, {"lobby.arcade.invalid.", false}, {"X.INVALID:27750", false},
        {"invalid", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(net_resolve_server(r.text), r.ok);
    }
    // The connect checks.
    EXPECT_FALSE(net_set_server(""));
    EXPECT_FALSE(net_connect());
    EXPECT_STREQ(net_failure_text(), "no server set");
    NetConfig big = cfg;
    // One above the largest allowed frame size, 1024.
    big.frame_size = 1025;
    net_configure(&big);
    net_set_server(server().c_str());
    // The server address is good at this point, so the refusal comes from the frame size alone.
    EXPECT_FALSE(net_connect());
    EXPECT_STREQ(net_failure_text(), "online play not available");
}

// With a hosts file that does name the reserved hosts, they still do not resolve: the
// refusal comes before any lookup. Run in a child with a mount namespace of its own.
TEST_F(NetClientTest, ReservedNamesAreNeverLookedUp) {
    // mkstemp replaces the X characters in place, so this must be a writable array.
    char hosts[] = "/tmp/net_hosts_XXXXXX";
    int fd = mkstemp(hosts);
    ASSERT_GE(fd, 0);
    const char text[] = "127.0.0.1 lobby.arcade.invalid x.invalid invalid arcade.invalidx\n";
    // Leaves out the terminating zero byte, which does not belong in the hosts file.
    ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
    close(fd);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code: 0 for success, 1 when a reserved name resolved, 2
    // when the private hosts file could not be set up, 3 when the lookalike name was refused. It
    // leaves with _exit so that it does not run the parent's test teardown.
    if (pid == 0) {
        // The order matters: first a mount namespace of its own, then private propagation so the
        // bind mount does not spread to the parent, then the temporary file over /etc/hosts.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        NetAddress a;
        // The control case: the lower-level lookup must find x.invalid in the file, otherwise a
        // refusal below would prove nothing.
        if (!net_resolve_ipv4("x.invalid", "27750", &a)) _exit(2);  // the hosts file is not read
        const char* reserved[] = {kNetPublicLobbyHost, "x.invalid", "X.INVALID:27750", "x.invalid.", "invalid"};
        for (const char* r : reserved)
            if (net_resolve_server(r)) _exit(1);
        _exit(net_resolve_server("arcade.invalidx") ? 0 : 3);
    }
    int status = 0;
    // The child must have ended before the file it has mounted is removed.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    unlink(hosts);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private hosts file";
    EXPECT_NE(WEXITSTATUS(status), 1) << "a reserved name resolved";
    EXPECT_NE(WEXITSTATUS(status), 3) << "a name merely containing the reserved word was refused";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NetClientTest, ScriptedSayRoomRename) {
    // The variables come before the fresh client, which reads them when it is reset.
    setenv("TNET_SAY", "hello from script", 1);
    setenv("TNET_ROOM", "new:Script room", 1);
    setenv("TNET_RENAME", "RENAMED", 1);
    ASSERT_NO_FATAL_FAILURE(fresh_client_in_auto_lobby());
    // At exactly 1500 ms nothing is sent; the limit has to be passed, so the next millisecond
    // triggers it.
    clk.advance_ms(1500);
    net_client_tick();
    for (auto& m : lobby.take()) EXPECT_NE(m.type, 14) << "not before 1500 ms";
    clk.advance_ms(1);
    net_client_tick();
    auto say = lobby.expect(14);
    ASSERT_EQ(say.size(), 1u);
    EXPECT_EQ(std::string(say[0].payload.begin(), say[0].payload.end()), "hello from script");
    // The lobby answers by itself and may already have done so, so the hello shows the
    // new room, not the state.
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    size_t n = h[0].payload[0];
    // The prefix new: selects mode 2, create a room, and the text after it becomes the room name.
    EXPECT_EQ(h[0].payload[n + 1], 2);
    EXPECT_EQ(std::string(h[0].payload.begin() + n + 6, h[0].payload.begin() + n + 6 + h[0].payload[n + 5]),
              "Script room");
    ASSERT_TRUE(net_tick_until(in_lobby));
    lobby.take();
    // Entering the new room starts the wait again, and the rename goes out there.
    clk.advance_ms(1501);
    net_client_tick();
    auto rn = lobby.expect(17);
    ASSERT_EQ(rn.size(), 1u);
    // The first byte is the length, so the name starts at index 1.
    EXPECT_EQ(std::string(rn[0].payload.begin() + 1, rn[0].payload.end()), "RENAMED");
    EXPECT_STREQ(net_player_name(), "RENAMED");
    clk.advance_ms(5000);
    net_client_tick();
    for (auto& m : lobby.take()) {
        EXPECT_NE(m.type, 14) << "SAY once in the lobby";
        EXPECT_NE(m.type, 17) << "RENAME once";
    }
}

TEST_F(NetClientTest, ScriptedRoomNumberJoins) {
    setenv("TNET_ROOM", "12", 1);
    ASSERT_NO_FATAL_FAILURE(fresh_client_in_auto_lobby());
    clk.advance_ms(1501);
    net_client_tick();
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    // A plain number asks to join that room, which the hello carries in its token.
    EXPECT_EQ(h[0].token, 12);
}

TEST_F(NetClientTest, LogLines) {
    setenv("TNET_DEBUG", "1", 1);
    net_client_reset();
    // Capturing starts before the first configure, because the frame size message is printed
    // there.
    testing::internal::CaptureStdout();
    NetConfig big = cfg;
    big.frame_size = 2000;
    net_configure(&big);
    // Configuring again with a good frame size makes online play available again.
    net_configure(&cfg);
    net_set_server(server().c_str());
    join(2, "[(3, 0, b'ME'), (5, 1, b'YOU')]");
    server_says("datagram(2, 16, 0, room_list(2, [(4, 3, 1, 2, 8, 1, b'Mine')]), 1)",
                [] { return net_room_count() == 1; });
    server_says("datagram(2, 14, 0, b'\\x05hey', 1)", [] { return net_chat_count() == 1; });
    net_set_ready(1);
    // The roster still shows ME as not ready, as no server confirmation has arrived, so the start
    // is refused and logged.
    net_request_start();
    clk.advance_ms(10001);
    net_client_tick();
    // Output still in the stdio buffer would be missing from the captured text.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The lines are searched one by one, so their order is not checked. In the roster line the
    // star marks a ready player.
    const char* want[] = {
        "[NET] frame_size 2000 > 1024: online play disabled\n",
        "[NET] OFFLINE -> CONNECTING\n",
        "[NET] roster 2:  3:ME  5:YOU*\n",
        "[NET] CONNECTING -> LOBBY\n",
        "[NET] rooms:  #4 'Mine' 2/8 racing (mine)\n",
        "[NET] chat: YOU: hey\n",
        "[NET] ready -> 1\n",
        "[NET] start refused: not everyone is Ready (2 in roster)\n",
        "[NET] fail: connection lost\n",
        "[NET] LOBBY -> OFFLINE\n",
    };
    for (const char* w : want) EXPECT_NE(out.find(w), std::string::npos) << w << "\nin:\n" << out;
    std::string joined = "[NET] joined " + server() + " as slot 3 ('PLAYER')\n";
    EXPECT_NE(out.find(joined), std::string::npos) << out;
}

// Unlike the other scripted switches, this one takes effect without a client reset: the loop
// changes the variable between connects.
TEST_F(NetClientTest, HelloRoomSwitchReadAtEveryConnect) {
    cfg.hello_room_switch = 1;
    net_configure(&cfg);
    struct Row { const char* value; int mode; int token; const char* room; };
    // new: with a name creates a named room, new alone a nameless one, and a number joins that
    // room. 0, junk and an unset variable all mean no request.
    const Row rows[] = {
        {"new:Second copy", 2, 0, "Second copy"}, {"new", 2, 0, ""}, {"3", 1, 3, ""},
        {"0", 0, 0, ""}, {"junk", 0, 0, ""}, {nullptr, 0, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "unset");
        if (r.value) setenv("TNET_HELLO_ROOM", r.value, 1);
        else unsetenv("TNET_HELLO_ROOM");
        ASSERT_TRUE(net_connect());
        auto h = lobby.expect(1);
        ASSERT_EQ(h.size(), 1u);
        size_t n = h[0].payload[0];
        EXPECT_EQ(h[0].payload[n + 1], r.mode);
        EXPECT_EQ(h[0].token, r.token);
        EXPECT_EQ(std::string(h[0].payload.begin() + n + 6, h[0].payload.begin() + n + 6 + h[0].payload[n + 5]),
                  r.room);
        net_disconnect();
    }
}

// The family's join line names the room: the one asked for, as the reply names none; after
// a room change the list still marks the room being left, so the request counts.
TEST_F(NetClientTest, JoinLineNamesTheRoom) {
    cfg.hello_room_switch = 1;
    cfg.join_line_room = 1;
    net_configure(&cfg);
    const std::string long_name(40, 'n');
    struct Row { std::string value; int mode, token; std::string room; unsigned line_room; };
    // 65534 is the highest room number; 65535 and -2 count as no request. A name of 40 letters is
    // cut to 24. A created room is logged as room 0, since the request holds no number for it.
    const Row rows[] = {
        {"new:Foo", 2, 0, "Foo", 0}, {"3", 1, 3, "", 3}, {"65534", 1, 65534, "", 65534},
        {"65535", 0, 0, "", 0}, {"-2", 0, 0, "", 0}, {"new:" + long_name, 2, 0, std::string(24, 'n'), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        setenv("TNET_HELLO_ROOM", r.value.c_str(), 1);
        testing::internal::CaptureStdout();
        LobbyRx h = join(2, "[(3, 0, b'ME')]");
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // at() throws on an empty payload, so a failed join, which returns an empty record, fails
        // the test instead of reading past the end.
        size_t n = h.payload.at(0);
        EXPECT_EQ(h.payload.at(n + 1), r.mode);
        EXPECT_EQ(h.token, r.token);
        EXPECT_EQ(std::string(h.payload.begin() + n + 6, h.payload.begin() + n + 6 + h.payload.at(n + 5)), r.room)
            << "the name is cut to the wire field";
        std::string want = "[NET] joined " + server() + " as slot 3 ('PLAYER') in room " +
                           std::to_string(r.line_room) + "\n";
        EXPECT_NE(out.find(want), std::string::npos) << out;
        net_disconnect();
    }
    unsetenv("TNET_HELLO_ROOM");
    join(2, "[(3, 0, b'ME')]");
    // Marks room 4 as the client's own, so that the list and the later request for room 9
    // disagree.
    server_says("datagram(2, 16, 0, room_list(2, [(4, 3, 0, 1, 8, 1, b'Mine'), (9, 3, 0, 0, 8, 0, b'Next')]), 1)",
                [] { return net_room_count() == 2; });
    testing::internal::CaptureStdout();
    net_join_room(9);
    auto h = lobby.expect(1);
    ASSERT_EQ(h.size(), 1u);
    accept(2, h[0].value, "[(2, 0, b'ME')]", 2);
    EXPECT_TRUE(net_tick_until(in_lobby));
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Printed before a new list has arrived, so the 9 can come only from the request.
    EXPECT_NE(out.find("as slot 2 ('PLAYER') in room 9\n"), std::string::npos) << out;
}

TEST_F(NetClientTest, AutostartReadiesThenStarts) {
    setenv("TNET_AUTOSTART", "1", 1);  // below 2 counts as 2
    net_client_reset();
    net_configure(&cfg);
    net_set_server(server().c_str());
    join(2, "[(3, 0, b'ME')]");
    // Well past the 2000 ms delay, so only the missing second player holds autostart back.
    clk.advance_ms(3000);
    net_client_tick();
    for (auto& m : lobby.take()) EXPECT_NE(m.type, 4) << "one player: no autostart";
    // The second player starts the 2000 ms wait. The client itself is still not ready, so the
    // first thing autostart sends is its ready.
    server_says("datagram(2, 3, 0, roster(0, 0, [(3, 0, b'ME'), (5, 1, b'YOU')]), 1)",
                [] { return net_roster_count() == 2; });
    clk.advance_ms(1999);
    net_client_tick();
    for (auto& m : lobby.take()) EXPECT_NE(m.type, 4) << "armed, not yet 2000 ms";
    clk.advance_ms(1);
    net_client_tick();
    EXPECT_EQ(lobby.expect(4).size(), 1u);
    // Once the roster shows everyone ready, the start follows without the clock moving again.
    server_says("datagram(2, 3, 0, roster(0, 0, [(3, 1, b'ME'), (5, 1, b'YOU')]), 1)",
                [] { return net_all_ready(); });
    net_client_tick();
    EXPECT_EQ(lobby.expect(5).size(), 1u);
    // The run-time setter turns it off.
    net_set_autostart(0);
}

}  // namespace
