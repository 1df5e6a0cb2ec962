// Two windowless older test games in a private network namespace with only loopback up:
// one hosts, the other joins by address or by LAN discovery; the session plugs their link
// chips together (each hears the other's transmits), a player who leaves gets the NVRAM
// link byte back, and a hostile outsider floods the full game and the players' sockets.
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
const char kLog[] = "testgame_older.log";

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

bool wait_for_log(const ProgramFolder& f, const char* text, const std::atomic<bool>& ended) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < until && !ended) {
        if (has(f.read_file(kLog), text)) return true;
        usleep(20000);
    }
    return has(f.read_file(kLog), text);
}

// Every 600-frame statistics line's "payloads in" count, in order.
std::vector<long> payloads_in(const std::string& log) {
    std::vector<long> out;
    std::regex re("\\[LINK\\] f\\d+ \\S+: tx \\d+ rx \\d+ irq \\d+ rx-drop \\d+ pkt-drop \\d+ payloads in (\\d+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(std::stol((*it)[1]));
    return out;
}

long link_interrupts(const std::string& log) {
    std::smatch m;
    if (std::regex_search(log, m, std::regex("\\[TO\\] link interrupts (\\d+),"))) return std::stol(m[1]);
    return -1;
}

struct Pair {
    ProgramRun host, join;
    bool hosting = false, joined = false;
    int hostile = -1;
};

// The host runs host_frames; the joiner (started once the server is up) join_frames. A
// hostile outsider floods once the joiner is in, when asked.
Pair run_pair(const Env& host_env, const Env& join_env, int host_frames, int join_frames, bool hostile) {
    ProgramFolder h(ENG_TO_BIN, kLog), j(ENG_TO_BIN, kLog);
    EXPECT_TRUE(h.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "roms"));
    EXPECT_TRUE(j.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "roms"));
    Env common = {{"TO_NET_AUTOSTART", "2"}, {"TO_LINKLOG", "1"}};
    Env he = common, je = common;
    he.insert(he.end(), host_env.begin(), host_env.end());
    je.insert(je.end(), join_env.begin(), join_env.end());
    Pair p;
    std::atomic<bool> host_ended{false}, join_ended{false};
    std::thread th([&] {
        p.host = h.run({"roms", "--frames", std::to_string(host_frames)}, he, 90);
        host_ended = true;
    });
    p.hosting = wait_for_log(h, "[NETD] hosting on UDP port", host_ended);
    std::thread tj([&] {
        p.join = j.run({"roms", "--frames", std::to_string(join_frames)}, je, 90);
        join_ended = true;
    });
    p.joined = wait_for_log(j, "[NET] joined", join_ended);
    std::thread tx;
    if (hostile)
        tx = std::thread([&] {
            std::string cmd = std::string("python3 ") + ENG_NET2_DIR + "/hostile.py 6 --tag to --frame 432 --outsider >/dev/null";
            p.hostile = system(cmd.c_str());
        });
    th.join();
    tj.join();
    if (tx.joinable()) tx.join();
    if (getenv("OLDER_NET_SHOW")) printf("%s\n----\n%s\n", p.host.log.c_str(), p.join.log.c_str());
    return p;
}

void expect_linked(const Pair& p) {
    EXPECT_TRUE(p.hosting) << p.host.log;
    EXPECT_TRUE(p.joined) << p.join.log;
    EXPECT_EQ(p.host.status, 0) << p.host.log.substr(0, 4000);
    EXPECT_EQ(p.join.status, 0) << p.join.log.substr(0, 4000);
    EXPECT_TRUE(has(p.host.log, "[NETD] hosting on UDP port 27750 (to, 2 players)")) << p.host.log;
    std::regex left("\\[TO\\] online: cabinet 0 \\(LEFT\\) of 2, link plugged in at frame \\d+\n");
    std::regex right("\\[TO\\] online: cabinet 1 \\(RIGHT\\) of 2, link plugged in at frame \\d+\n");
    EXPECT_TRUE(std::regex_search(p.host.log, left)) << p.host.log;
    EXPECT_TRUE(std::regex_search(p.join.log, right)) << p.join.log;
    // Each side's link chip hears the other's transmits through the session's payloads.
    std::vector<long> hi = payloads_in(p.host.log), ji = payloads_in(p.join.log);
    ASSERT_FALSE(hi.empty()) << p.host.log;
    ASSERT_FALSE(ji.empty()) << p.join.log;
    EXPECT_GT(hi.back(), 0) << p.host.log;
    EXPECT_GT(ji.back(), 0) << p.join.log;
    EXPECT_GT(link_interrupts(p.host.log), 0) << p.host.log;
    EXPECT_GT(link_interrupts(p.join.log), 0) << p.join.log;
}

TEST(OlderOnline, HostAndJoinByAddressWithAHostileOutsider) {
    NET_TEST_NETNS();
    // The host switch wins over a server address given with it.
    Env he = {{"TO_NET_HOST", "1"}, {"TO_NET_SERVER", "192.0.2.1"}, {"TO_NET_NAME", "HOSTY"}};
    // The joiner leaves mid-battle and so has its NVRAM link byte back at the end.
    Env je = {{"TO_NET_SERVER", "127.0.0.1"}, {"TO_NET_NAME", "%s%n"}, {"TO_NET_LEAVE_AT", "1000"}};
    Pair p = run_pair(he, je, 1200, 1100, true);
    expect_linked(p);
    EXPECT_TRUE(has(p.host.log, "[TO] online: hosting a LAN game\n")) << p.host.log;
    EXPECT_TRUE(has(p.join.log, "[TO] online: 127.0.0.1\n")) << p.join.log;
    EXPECT_TRUE(has(p.join.log, "[TO] online: session over at frame 1000, link unplugged\n")) << p.join.log;
    EXPECT_TRUE(has(p.join.log, "[TO] NVRAM link byte 00, ")) << p.join.log;
    EXPECT_TRUE(has(p.host.log, "[TO] NVRAM link byte 01, ")) << p.host.log;  // still in its session
    // The outsider was never taken into the full game, and neither player stalled for it.
    EXPECT_EQ(p.hostile, 0) << "the hostile outsider was taken in";
    EXPECT_FALSE(has(p.host.log, "[NET] fail")) << p.host.log;
    EXPECT_FALSE(has(p.join.log, "[NET] fail")) << p.join.log;
    EXPECT_TRUE(has(p.host.log, "[TO] vblanks 1200,")) << p.host.log;
    EXPECT_TRUE(has(p.join.log, "[TO] vblanks 1100,")) << p.join.log;
}

TEST(OlderOnline, JoinByDiscovery) {
    NET_TEST_NETNS();
    Env he = {{"TO_NET_HOST", "1"}};
    // Discovery wins over a server address given with it.
    Env je = {{"TO_NET_DISCOVER", "1"}, {"TO_NET_SERVER", "192.0.2.1"}};
    Pair p = run_pair(he, je, 700, 650, false);
    expect_linked(p);
    EXPECT_TRUE(has(p.join.log, "[TO] online: looking for a LAN host\n")) << p.join.log;
}

}  // namespace
