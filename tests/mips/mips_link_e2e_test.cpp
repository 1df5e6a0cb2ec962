// Two windowless MIPS test games in a private network namespace with only loopback up:
// one hosts a LAN game, the other joins by address; the session arms both link chips and
// their frames cross; when either copy quits, its partner's session ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
const char kLog[] = "testgame_mips.log";

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// The "in" count of the session-over line, -1 without one.
long frames_in(const std::string& log) {
    std::smatch m;
    if (std::regex_search(log, m, std::regex("\\[TM\\] online: session over \\(link frames out \\d+, in (\\d+), repeats \\d+\\)\n")))
        return std::stol(m[1]);
    return -1;
}

struct Pair {
    ProgramRun host, join;
};

// The host runs host_limit instructions, the joiner join_limit; the one that runs longer
// is stopped once its log says its session is over.
Pair run_pair(const char* host_limit, const char* join_limit, bool host_outlives, const Env& more = {}) {
    ProgramFolder h(TM_EXE, kLog), j(TM_EXE, kLog);
    EXPECT_TRUE(h.copy_folder(std::string(TM_BUILD_DIR) + "/zips", "roms"));
    EXPECT_TRUE(j.copy_folder(std::string(TM_BUILD_DIR) + "/zips", "roms"));
    Env env = {{"TM_NET_AUTOSTART", "2"}, {"TM_LINKLOG", "1"}, {"TM_OUT_PORT", "0"}, {"SDL_VIDEODRIVER", "dummy"}};
    env.insert(env.end(), more.begin(), more.end());
    Pair p;
    std::thread th([&] {
        p.host = h.run({"--host", "reset", host_limit}, env, 120, host_outlives ? 0 : -1,
                       host_outlives ? "online: session over" : "");
    });
    usleep(300000);
    std::thread tj([&] {
        p.join = j.run({"--server", "127.0.0.1", "reset", join_limit}, env, 120, host_outlives ? -1 : 0,
                       host_outlives ? "" : "online: session over");
    });
    th.join();
    tj.join();
    if (getenv("MIPS_NET_SHOW")) printf("%s\n----\n%s\n", p.host.log.c_str(), p.join.log.c_str());
    return p;
}

void expect_linked(const Pair& p) {
    EXPECT_TRUE(has(p.host.log, "[LINK] f")) << p.host.log;
    EXPECT_TRUE(has(p.host.log, "[TM] online: cabinet Left/Red (slot 0 of 2) -- the link is up\n")) << p.host.log;
    EXPECT_TRUE(has(p.join.log, "[TM] online: cabinet Right/Blue (slot 1 of 2) -- the link is up\n")) << p.join.log;
}

TEST(MipsLinkOnline, TheHostQuitsAndTheJoinersSessionEnds) {
    NET_TEST_NETNS();
    Pair p = run_pair("0xC0000000", "0x400000000", false, {{"TM_LINKLOG", "2"}, {"TM_LINKB", "600-609"}});
    expect_linked(p);
    EXPECT_EQ(p.host.status, 0) << p.host.log.substr(0, 4000);
    // The joiner heard the host's frames: one a frame, each once.
    EXPECT_GT(frames_in(p.join.log), 100) << p.join.log;
    // Each guest's copy of the ring holds its partner's frame: the partner's frame count,
    // then 'M'. The counts move on as the frames arrive (the two copies are paced apart,
    // so a frame can bring none or a few).
    for (const std::string* log : {&p.host.log, &p.join.log}) {
        std::regex linkb("\\[LINKB\\] f(\\d+) ([0-9A-F]{2})4D");
        std::vector<int> counts;
        for (std::sregex_iterator it(log->begin(), log->end(), linkb), end; it != end; ++it)
            counts.push_back(std::stoi((*it)[2], nullptr, 16));
        ASSERT_EQ(counts.size(), 10u) << *log;
        for (size_t i = 1; i < counts.size(); i++) EXPECT_LE((counts[i] - counts[i - 1]) & 0xFF, 8) << *log;
        EXPECT_GE((counts.back() - counts.front()) & 0xFF, 3) << *log;
    }
}

TEST(MipsLinkOnline, TheJoinerQuitsAndTheHostsSessionEnds) {
    NET_TEST_NETNS();
    Pair p = run_pair("0x400000000", "0xC0000000", true);
    expect_linked(p);
    EXPECT_EQ(p.join.status, 0) << p.join.log.substr(0, 4000);
    EXPECT_GT(frames_in(p.host.log), 100) << p.host.log;
}

}  // namespace
