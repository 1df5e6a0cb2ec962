// Copies of the test game linked over loopback in a network namespace of their own: each
// cabinet's link handler sees its ring predecessor's packets, in order in lockstep; a
// cabinet that goes silent after frame 900 is dropped after 5 s and the rest play on;
// hostile datagrams all the while change nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boards/enhanced/eb_memory.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "platform/net_socket.h"
#include "tests/e2e/run_program.h"
#include "tests/net/netns.h"

namespace {
const std::string kTe = ENG_TE_BIN;
const std::string kTeDir = ENG_TE_DIR;

struct Cabinet {
    std::unique_ptr<ProgramFolder> pf;
    ProgramRun run;
};

uint32_t be(const std::string& s, uint32_t addr, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | (uint8_t)s[addr - kEbWorkRamBase + (uint32_t)i];
    return v;
}

// Runs n cabinets at once; frames[i] is cabinet i's --frames.
// Junk, short, forged (right header, wrong port) and oversized datagrams at every
// cabinet's port until stop is set.
void hostile_sender(int n, const std::atomic<bool>* stop) {
    int fd = net_udp_open_bound("127.0.0.1", 0, false);
    if (fd < 0) return;
    uint8_t big[1500] = {};
    uint8_t forged[40] = {'K', 'V', 'L', 'K', 1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 0, 0x55, 0x55};
    uint32_t frame = 0;
    while (!stop->load()) {
        for (int c = 0; c < n; c++) {
            NetAddress to;
            net_address_ipv4("127.0.0.1", (uint16_t)(28100 + c), &to);
            forged[5] = (uint8_t)((c + n - 1) % n);
            frame++;
            memcpy(forged + 6, &frame, 4);
            memcpy(big, forged, 10);
            net_udp_send(fd, &to, "junk", 4);
            net_udp_send(fd, &to, "KVLK", 4);
            net_udp_send(fd, &to, forged, 17);
            net_udp_send(fd, &to, big, sizeof big);
        }
        usleep(500);
    }
    net_socket_close(fd);
}

std::vector<Cabinet> run_ring(int n, const std::string& mode, const std::vector<int>& frames) {
    std::vector<Cabinet> cabs(n);
    for (int i = 0; i < n; i++) {
        cabs[i].pf = std::make_unique<ProgramFolder>(kTe, "testgame_enhanced.log");
        EXPECT_TRUE(cabs[i].pf->copy_folder(kTeDir + "/extracted", "extracted"));
        mkdir(cabs[i].pf->path("d").c_str(), 0755);
    }
    std::vector<std::thread> th;
    for (int i = 0; i < n; i++) {
        th.emplace_back([&, i] {
            const std::string spec = std::to_string(i) + "/" + std::to_string(n) + ":28100" + mode;
            cabs[i].run = cabs[i].pf->run(
                {"--frames", std::to_string(frames[i]), "--link", spec, "--dump", "d", "extracted"}, {}, 60);
        });
    }
    std::atomic<bool> stop{false};
    std::thread hostile(hostile_sender, n, &stop);
    for (std::thread& t : th) t.join();
    stop = true;
    hostile.join();
    return cabs;
}

TEST(TestGameEnhancedLink, RingsGetTheirPredecessorsPackets) {
    NET_TEST_NETNS();
    struct Case {
        int n;
        const char* mode;
    } cases[] = {{2, ""}, {4, ""}, {2, ":free"}, {4, ":free"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + c.mode);
        // Free-running cabinets start apart and wait for nobody: long enough runs to meet.
        const int frames = *c.mode ? 1500 : 300;
        std::vector<Cabinet> cabs = run_ring(c.n, c.mode, std::vector<int>(c.n, frames));
        for (int i = 0; i < c.n; i++) {
            const Cabinet& k = cabs[i];
            ASSERT_EQ(k.run.status, 0) << k.run.log;
            const std::string w = k.pf->read_file("d/wram_f" + std::to_string(frames) + ".bin");
            ASSERT_EQ(w.size(), kEbWorkRamBytes);
            EXPECT_EQ(be(w, kTeLinkCabinet, 2), (uint32_t)i);
            EXPECT_EQ(be(w, kTeLinkFrom, 2), (uint32_t)((i + c.n - 1) % c.n));
            EXPECT_GE(be(w, kTeLinkInCount, 4), *c.mode ? 1u : 290u);
            if (!*c.mode) {
                EXPECT_EQ(be(w, kTeLinkOrderErrors, 4), 0u) << "lockstep keeps every packet in order";
            }
        }
    }
}

TEST(TestGameEnhancedLink, SilentCabinetIsDroppedAndTheRestPlayOn) {
    NET_TEST_NETNS();
    std::vector<Cabinet> cabs = run_ring(3, "", {1000, 950, 1000});
    for (const Cabinet& k : cabs) ASSERT_EQ(k.run.status, 0) << k.run.log;
    EXPECT_NE(cabs[2].run.log.find("[TE] link: cabinet 1 sent nothing for frame 951 in 5 s -- dropped from the ring\n"),
              std::string::npos)
        << cabs[2].run.log;
    const std::string w = cabs[2].pf->read_file("d/wram_f1000.bin");
    ASSERT_EQ(w.size(), kEbWorkRamBytes);
    EXPECT_EQ(be(w, kTeLinkFrom, 2), 0u) << "cabinet 2 now hears cabinet 0";
    EXPECT_NE(cabs[0].run.log.find("[TE] stop at frame 1000, 0 traps\n"), std::string::npos);
}

}  // namespace
