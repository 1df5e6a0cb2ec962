// Two players on one PC: testgame_mips in a window (Xvfb, one 1920x1080 screen) with the
// second-copy switch hosts on UDP 27750 and starts a second copy of itself, which takes the
// right half and joins over loopback; both link. The test runs in a network namespace of
// its own (loopback only): the port is this test's alone there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"

namespace {

const std::string kExe = TM_EXE;
const std::string kExtracted = std::string(TM_BUILD_DIR) + "/extracted";

// A UDP socket bound to the LAN host's port on loopback, or -1.
int bind_udp_27750() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(27750);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The "N -> target" lines of an "ls -l /proc/<pid>/fd" listing: descriptor to target.
std::map<int, std::string> targets_of(const std::string& listing) {
    std::map<int, std::string> out;
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);) {
        size_t arrow = l.find(" -> ");
        if (arrow == std::string::npos) continue;
        size_t sp = l.rfind(' ', arrow - 1);
        out[atoi(l.c_str() + sp + 1)] = l.substr(arrow + 4);
    }
    return out;
}

struct MipsLinkWindow : testing::Test {
    ProgramFolder pf{kExe, "testgame_mips.log"};
    void SetUp() override {
        NET_TEST_NETNS();
        ASSERT_TRUE(pf.copy_folder(kExtracted, "extracted"));
        ASSERT_TRUE(pf.write_file("testgame_mips.cfg", "out_net = 0\n"));
    }
};

TEST_F(MipsLinkWindow, SecondCopyStartsJoinsAndLinks) {
    // Beside the first copy: wait until both copies have the link up, take both copies'
    // descriptor lists and the child's environment, end the first copy, and end the
    // second once its session is over.
    const std::string beside =
        "i=0; until grep -q 'the link is up' testgame_mips.log 2>/dev/null && "
        "grep -q 'the link is up' testgame_mips_2.log 2>/dev/null; do sleep 0.2; i=$((i+1)); "
        "[ $i -gt 300 ] && break; done; "
        "c=; for p in $(cat /proc/$$/task/*/children); do "
        "[ \"$(cat /proc/$p/comm)\" = testgame_mips ] && c=$p; done; echo $c > child.pid; "
        "ls -l /proc/$c/fd > child_fds.txt; ls -l /proc/$$/fd > parent_fds.txt; "
        "tr '\\0' '\\n' < /proc/$c/environ > child_env.txt; "
        "kill -TERM $$; "
        "i=0; until grep -q 'session over' testgame_mips_2.log; do sleep 0.2; i=$((i+1)); [ $i -gt 100 ] && break; "
        "done; kill -TERM $c";
    int status = pf.run_on_screen(1920, 1080, {}, {{"TM_LOCAL2P", "1"}}, 90, beside);
    const std::string log = pf.read_file("testgame_mips.log");
    const std::string log2 = pf.read_file("testgame_mips_2.log");
    EXPECT_EQ(status, 0) << log;
    // Its gun: the first raw pointer of the screen (Xvfb has its own), else none.
    const std::string started = "[TM] two players on this computer: hosting, second copy started (its gun: ";
    const size_t at = log.find(started);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string gun = log.substr(at + started.size(), log.find(")\n", at) - at - started.size());
    EXPECT_NE(log.find("[HOST] two players on this computer: one monitor, left half"), std::string::npos) << log;
    EXPECT_NE(log2.find("[HOST] two players on this computer: one monitor, right half"), std::string::npos) << log2;
    EXPECT_NE(log.find("[TM] online: cabinet Left/Red (slot 0 of 2) -- the link is up\n"), std::string::npos) << log;
    EXPECT_NE(log2.find("[TM] online: cabinet Right/Blue (slot 1 of 2) -- the link is up\n"), std::string::npos)
        << log2;
    EXPECT_NE(log2.find("[TM] online: session over"), std::string::npos) << log2;

    // The child holds 0-2 and what it opened itself: none of the first copy's sockets,
    // pipes or its log (a shared socket or pipe inode is an inherited descriptor).
    const std::map<int, std::string> child = targets_of(pf.read_file("child_fds.txt"));
    const std::map<int, std::string> parent = targets_of(pf.read_file("parent_fds.txt"));
    ASSERT_FALSE(child.empty()) << pf.read_file("child.pid");
    EXPECT_TRUE(child.count(0) && child.count(1) && child.count(2));
    std::set<std::string> child_own;
    for (const auto& [fd, t] : child)
        if (fd > 2) child_own.insert(t);
    for (const auto& [fd, t] : parent) {
        if (fd > 2 && (t.rfind("socket:", 0) == 0 || t.rfind("pipe:", 0) == 0 ||
                       t.find("/testgame_mips.log") != std::string::npos)) {
            EXPECT_EQ(child_own.count(t), 0u) << fd << " -> " << t;
        }
    }
    // Its environment: the second copy's switches; the LAN search is not among them.
    const std::string env = pf.read_file("child_env.txt");
    for (const char* line : {"TM_INSTANCE=2\n", "TM_2P=2:0\n", "TM_NET_SERVER=127.0.0.1:27750\n",
                             "TM_NET_AUTOSTART=2\n"})
        EXPECT_NE(env.find(line), std::string::npos) << line << env;
    EXPECT_EQ(env.find("TM_LOCAL2P="), std::string::npos) << env;
    if (gun == "none chosen -- both copies read every gun until one is picked") {
        EXPECT_EQ(env.find("TM_GUN_DEVICE="), std::string::npos) << env;
    } else {
        EXPECT_NE(env.find("TM_GUN_DEVICE=" + gun + "\n"), std::string::npos) << gun << "\n" << env;
    }
    EXPECT_EQ(env.find("TM_NET_DISCOVER="), std::string::npos) << env;

    // The port is free once the first copy has ended.
    int fd = bind_udp_27750();
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

// This copy's switch picks the screen's one pointer as its gun: none is left for the
// second copy, which does not inherit the switch either.
TEST_F(MipsLinkWindow, TheOnlyGunStaysWithTheFirstCopy) {
    const std::string beside =
        "i=0; until grep -q 'second copy started' testgame_mips.log 2>/dev/null && [ -s testgame_mips_2.log ]; do "
        "sleep 0.2; i=$((i+1)); [ $i -gt 300 ] && break; done; "
        "c=; for p in $(cat /proc/$$/task/*/children); do "
        "[ \"$(cat /proc/$p/comm)\" = testgame_mips ] && c=$p; done; "
        "tr '\\0' '\\n' < /proc/$c/environ > child_env.txt; kill -TERM $c; kill -TERM $$";
    int status = pf.run_on_screen(1920, 1080, {}, {{"TM_LOCAL2P", "1"}, {"TM_GUN_DEVICE", "1"}}, 90, beside);
    const std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    const bool one = log.find("(its gun: none left)\n") != std::string::npos;
    const bool none = log.find("(its gun: none chosen -- both copies read every gun until one is picked)\n") !=
                      std::string::npos;
    EXPECT_TRUE(one || none) << log;
    if (one) {
        EXPECT_EQ(log.find("Pick this copy's gun"), std::string::npos) << log;
    }
    const std::string env = pf.read_file("child_env.txt");
    EXPECT_NE(env.find("TM_INSTANCE=2\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("TM_GUN_DEVICE="), std::string::npos) << env;
}

TEST_F(MipsLinkWindow, BusyPortStopsTheSecondCopy) {
    int held = bind_udp_27750();
    ASSERT_GE(held, 0);
    int status = pf.run_on_screen(1920, 1080, {}, {{"TM_LOCAL2P", "1"}}, 60,
                                  "until grep -q 'Could not host' testgame_mips.log 2>/dev/null; do sleep 0.2; done; "
                                  "sleep 0.5; kill -TERM $$");
    close(held);
    const std::string log = pf.read_file("testgame_mips.log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[TM] Could not host: UDP port 27750 is busy (another copy running?).\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("second copy started"), std::string::npos) << log;
    EXPECT_FALSE(pf.exists("testgame_mips_2.log"));
}

}  // namespace
