// Two jm-configured test-game processes in one private network namespace: one hosts, one
// joins by LAN discovery; jm's online transport carries each one's link packets into the
// other's link handler, and the host plays on once the joiner has closed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "boards/enhanced/eb_memory.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

uint32_t be(const std::string& s, uint32_t addr, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | (uint8_t)s[addr - kEbWorkRamBase + (uint32_t)i];
    return v;
}

TEST(JmOnline, HostAndJoinByDiscovery) {
    NET_TEST_NETNS();
    ProgramFolder host(ENG_TJ_BIN, "testgame_jm.log");
    ProgramFolder join(ENG_TJ_BIN, "testgame_jm.log");
    for (ProgramFolder* f : {&host, &join}) {
        ASSERT_TRUE(f->copy_folder(std::string(ENG_TE_DIR) + "/extracted", "extracted"));
        mkdir(f->path("d").c_str(), 0755);
    }
    // 5 ms a frame: the host is still running when the joiner comes up.
    const Env common = {{"JM_NET_AUTOSTART", "2"}, {"ENG_SLOWFRAME", "1:5"}};
    Env he = common, je = common;
    he.push_back({"JM_NET_HOST", "1"});
    je.push_back({"JM_NET_DISCOVER", "1"});
    ProgramRun hr, jr;
    std::atomic<bool> host_ended{false}, join_ended{false};
    std::thread th([&] {
        hr = host.run({"--frames", "1200", "--dump", "d", "extracted"}, he, 90);
        host_ended = true;
    });
    usleep(1000000);  // the server up first: the joiner's search runs for four seconds
    std::thread tj([&] {
        jr = join.run({"--frames", "600", "--dump", "d", "extracted"}, je, 90);
        join_ended = true;
    });
    th.join();
    tj.join();
    if (getenv("JM_SHOW")) printf("%s\n----\n%s\n", hr.log.c_str(), jr.log.c_str());
    ASSERT_EQ(hr.status, 0) << hr.log.substr(0, 4000);
    ASSERT_EQ(jr.status, 0) << jr.log.substr(0, 4000);
    EXPECT_NE(hr.log.find("[JM] online: cabinet 0 of 2, ring 3\n"), std::string::npos) << hr.log.substr(0, 4000);
    EXPECT_NE(jr.log.find("[JM] online: cabinet 1 of 2, ring 3\n"), std::string::npos) << jr.log.substr(0, 4000);
    // The host plays on after the joiner has closed.
    EXPECT_NE(hr.log.find("[JM] stop at frame 1200, 0 traps\n"), std::string::npos) << hr.log.substr(0, 4000);
    // Each one's link handler took the other's packets.
    const std::string hw = host.read_file("d/wram_f1200.bin"), jw = join.read_file("d/wram_f600.bin");
    ASSERT_EQ(hw.size(), kEbWorkRamBytes);
    ASSERT_EQ(jw.size(), kEbWorkRamBytes);
    EXPECT_EQ(be(hw, kTeLinkCabinet, 2), 0u);
    EXPECT_EQ(be(jw, kTeLinkCabinet, 2), 1u);
    EXPECT_EQ(be(hw, kTeLinkFrom, 2), 1u);
    EXPECT_EQ(be(jw, kTeLinkFrom, 2), 0u);
    EXPECT_GT(be(hw, kTeLinkInCount, 4), 0u);
    EXPECT_GT(be(jw, kTeLinkInCount, 4), 0u);
}

}  // namespace
