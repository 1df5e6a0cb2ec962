// Two windowless test-game processes in one private network namespace: one hosts, one
// joins by LAN discovery, both start one session and each finds the other's link frames
// in its link RX RAM, while a hostile Python member floods the server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Every frame: a transmit frame at link RAM word 0 (length word 40, the marker in data
// byte 2), then the plain send.
std::string pokes(const char* marker) {
    return std::string("0-100000:2001004C:2:28,0-100000:20010005:1:") + marker + ",0-100000:20020004:2:3";
}

std::string session_of(const std::string& log) {
    std::smatch m;
    if (std::regex_search(log, m, std::regex("\\[NET\\] GO: session ([0-9A-F]{8}), slot (\\d+)"))) return m[1];
    return "";
}

// Waits (real time, generously: a loaded machine starts programs slowly) until the
// running program's log holds text or the program has ended.
bool wait_for_log(const ProgramFolder& f, const char* text, const std::atomic<bool>& ended) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < until && !ended) {
        if (f.read_file("testgame.log").find(text) != std::string::npos) return true;
        usleep(20000);
    }
    return f.read_file("testgame.log").find(text) != std::string::npos;
}

TEST(LanGame, HostAndJoinByDiscovery) {
    NET_TEST_NETNS();
    ProgramFolder host(ENG_TESTGAME_BIN, "testgame.log");
    ProgramFolder join(ENG_TESTGAME_BIN, "testgame.log");
    ASSERT_TRUE(host.copy_folder(std::string(ENG_TESTGAME_DIR) + "/extracted", "extracted"));
    ASSERT_TRUE(join.copy_folder(std::string(ENG_TESTGAME_DIR) + "/extracted", "extracted"));
    // The session waits for all three members (host, joiner, hostile), so it never starts
    // without the joiner however slowly that one comes up.
    // The test game's own switches: zv's prefix would leave the session waiting and the
    // link silent.
    Env common = {{"TG_PACE", "1"}, {"TG_NET_AUTOSTART", "3"}, {"TG_LINK_DEBUG", "1"}, {"TG_NET_DEBUG", "1"},
                  {"ZV_NET_AUTOSTART", "2"}, {"ZV_LINK_DEBUG", "0"}};
    Env he = common, je = common;
    he.push_back({"TG_NET_HOST", "1"});
    he.push_back({"TG_NET_NAME", "HOSTY"});
    he.push_back({"TG_POKE", pokes("A1")});
    je.push_back({"TG_NET_DISCOVER", "1"});
    je.push_back({"TG_NET_NAME", "JOINY"});
    je.push_back({"TG_POKE", pokes("B2")});
    ProgramRun hr, jr;
    int hostile_status = -1;
    std::atomic<bool> host_ended{false};
    std::thread th([&] {
        hr = host.run({"--frames", "900"}, he, 60);
        host_ended = true;
    });
    std::atomic<bool> join_ended{false};
    // The joiner once the server is up (its search must find it), the hostile once the
    // joiner is in (so that the joiner is slot 1).
    bool hosting = wait_for_log(host, "[NETD] hosting on UDP port", host_ended);
    std::thread tj([&] {
        jr = join.run({"--frames", "720"}, je, 60);
        join_ended = true;
    });
    bool joined = wait_for_log(join, "[NET] joined", join_ended);
    std::thread tx([&] {
        std::string cmd = std::string("python3 ") + NET2_TEST_DIR + "/hostile.py 8 >/dev/null";
        hostile_status = system(cmd.c_str());
    });
    th.join();
    tj.join();
    tx.join();
    if (getenv("NET2_SHOW")) printf("%s\n----\n%s\n", hr.log.c_str(), jr.log.c_str());
    EXPECT_TRUE(hosting) << hr.log;
    EXPECT_TRUE(joined) << jr.log;
    EXPECT_EQ(hostile_status, 0) << "the hostile member was taken in";
    EXPECT_EQ(hr.status, 0) << hr.log.substr(0, 4000);
    EXPECT_EQ(jr.status, 0) << jr.log.substr(0, 4000);
    EXPECT_NE(hr.log.find("[NETD] hosting on UDP port 27750 (te, 8 players)"), std::string::npos) << hr.log;
    EXPECT_NE(hr.log.find("[TG] stop at frame 900"), std::string::npos);
    EXPECT_NE(jr.log.find("[TG] stop at frame 720"), std::string::npos);
    std::string hs = session_of(hr.log), js = session_of(jr.log);
    EXPECT_FALSE(hs.empty()) << hr.log;
    EXPECT_EQ(hs, js) << jr.log;
    EXPECT_NE(hr.log.find("[NET] GO: session " + hs + ", slot 0, 3 players"), std::string::npos) << hr.log;
    // The host is slot 0 and the joiner slot 1: each reads the other's marker back from
    // its own receive area (data byte 0 zeroed, byte 1 the cabinet number).
    EXPECT_NE(hr.log.find("[LINK] first RX frame, id 1: 00 01 B2"), std::string::npos) << hr.log;
    EXPECT_NE(jr.log.find("[LINK] first RX frame, id 0: 00 00 A1"), std::string::npos) << jr.log;
    EXPECT_NE(jr.log.find("[NET] LOBBY -> SESSION"), std::string::npos) << jr.log.substr(0, 4000);
}

}  // namespace
