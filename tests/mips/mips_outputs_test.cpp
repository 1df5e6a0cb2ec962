// The MIPS board's outputs on bw2's profile over loopback, inside a private network
// namespace: the greeting, the lines of a frame, the client slots, port 0, a busy port,
// the stop line and a client that never reads; then a windowless run of the test game.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "boards/mips/mb_outputs.h"
#include "boards/mips/mb_profile.h"
#include "net/output_server.h"
#include "tests/net/netns.h"
#include "tests/net/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPort = 8000;  // the default
const char* const kEnv[] = {"BW2_OUT_PORT", "BW2_OUT_BIND", "BW2_OUT_LAMPS", "BW2_OUTDBG", "BW2_RUMBLE"};

template <class F>
bool wait_for(F done, int ms = 2000) {
    for (int i = 0; i < ms && !done(); i++) usleep(1000);
    return done();
}

struct MipsOutputs : ::testing::Test {
    void SetUp() override {
        NET_TEST_NETNS();
        for (const char* e : kEnv) unsetenv(e);
        mb_outputs_reset_for_test();
    }
    void TearDown() override {
        mb_outputs_reset_for_test();
        for (const char* e : kEnv) unsetenv(e);
    }
    static void frame(uint8_t port, uint8_t lamps = 0, uint16_t switches = 0) {
        const MbOutputsInput in = {port, lamps, 0, switches};
        mb_outputs_frame_from(&in);
    }
    // The first frame starts the server; a client once it listens, greeting checked.
    static int greeted_client() {
        EXPECT_TRUE(wait_for([] { return mb_outputs_listening(); }));
        int c = tcp_client_connect(kPort, 100);
        EXPECT_GE(c, 0);
        EXPECT_EQ(tcp_client_read(c, "\r", 2000), "mame_start = brskwrd2\r") << "the greeting comes first";
        return c;
    }
};

TEST_F(MipsOutputs, GreetingThenTheLinesOfAFrame) {
    setenv("BW2_OUTDBG", "1", 1);
    testing::internal::CaptureStderr();
    frame(0x02);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[OUT] f0 out0 = 0\r\n[OUT] f0 out1 = 1\r\n[OUT] f0 out2 = 0\r\n[OUT] f0 gun_recoil = 0\r\n")
        << "lamps off: the outputs and the recoil only";
    int c = greeted_client();
    testing::internal::CaptureStderr();
    frame(0x02);  // nothing changed: nothing sent
    frame(0x03);  // recoil on
    EXPECT_EQ(tcp_client_read(c, "gun_recoil = 1\r", 2000), "out0 = 1\rgun_recoil = 1\r");
    // Lamps on: the next frame resends every line.
    mb_outputs_set_lamps(1);
    frame(0x03, 0x81);
    const std::string all = tcp_client_read(c, "gun_recoil = 1\r", 2000);
    EXPECT_EQ(all,
              "lamp0 = 1\rlamp1 = 0\rlamp2 = 0\rlamp3 = 0\rlamp4 = 0\rlamp5 = 0\rlamp6 = 0\rlamp7 = 1\r"
              "out0 = 1\rout1 = 1\rout2 = 0\rgun_recoil = 1\r");
    frame(0x03, 0x01);
    EXPECT_EQ(tcp_client_read(c, "\r", 2000), "lamp0 = 0\r") << "bit 7 is lamp 0";
    testing::internal::GetCapturedStderr();
    mb_outputs_stop();
    const std::string tail = tcp_client_read(c, "", 1000);
    EXPECT_EQ(tail, "mame_stop = 1\r<closed>");
    EXPECT_EQ(tail.size(), 14u + 8u) << "the 14-byte stop line";
    EXPECT_EQ((all + tail).find('\n'), std::string::npos) << "no line feeds";
    mb_outputs_stop();  // twice: nothing to do
    close(c);
}

TEST_F(MipsOutputs, FifthClientIsClosedAtOnce) {
    frame(0);
    int c[5];
    for (int i = 0; i < 4; i++) c[i] = greeted_client();
    c[4] = tcp_client_connect(kPort, 100);
    ASSERT_GE(c[4], 0);
    frame(1);
    EXPECT_EQ(tcp_client_read(c[4], "", 2000), "<closed>") << "no greeting, no lines";
    for (int i = 0; i < 4; i++) EXPECT_EQ(tcp_client_read(c[i], "gun_recoil = 1\r", 2000), "out0 = 1\rgun_recoil = 1\r");
    for (int fd : c) close(fd);
}

TEST_F(MipsOutputs, PortZeroOpensNoSocketButLinesStillQueue) {
    setenv("BW2_OUT_PORT", "0", 1);
    testing::internal::CaptureStderr();
    frame(0);
    frame(1);
    usleep(120000);
    EXPECT_EQ(mb_outputs_lines_queued(), 6u);  // four, then out0 and gun_recoil
    EXPECT_FALSE(mb_outputs_listening());
    EXPECT_LT(tcp_client_connect(kPort), 0);
    // Publishing off: nothing is queued at all.
    mb_outputs_set_net(0);
    frame(0);
    EXPECT_EQ(mb_outputs_lines_queued(), 6u);
    mb_outputs_stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "port 0 is silent";
}

TEST_F(MipsOutputs, BadOrBusyPortsSayOneLine) {
    OutputServer other;
    output_server_init(&other, nullptr);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(output_server_open(&other, "127.0.0.1", kPort));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    frame(0);
    usleep(200000);  // four idle waits: not retried
    mb_outputs_stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[OUT] output port 127.0.0.1:8000 not available (another emulator running?): outputs are not published\n");
    output_server_close(&other, nullptr);

    for (const char* port : {"70000", "-1"}) {
        mb_outputs_reset_for_test();
        setenv("BW2_OUT_PORT", port, 1);
        testing::internal::CaptureStderr();
        frame(0);
        usleep(100000);
        mb_outputs_stop();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[OUT] BW2_OUT_PORT=") + port + " is no port (1-65535): outputs are not published\n");
    }
}

TEST_F(MipsOutputs, AClientThatNeverReadsIsDroppedWhileFramesStayFast) {
    setenv("BW2_OUT_LAMPS", "1", 1);
    // Small send buffers in this namespace only, so that a stalled client fills its own soon.
    if (FILE* f = fopen("/proc/sys/net/ipv4/tcp_wmem", "w")) {
        fputs("4096 65536 65536", f);
        fclose(f);
    }
    frame(0);
    ASSERT_TRUE(wait_for([] { return mb_outputs_listening(); }));
    // A tiny receive window on a client that then never reads.
    const int small = 2048;
    int slow = -1;
    for (int i = 0; i < 100 && slow < 0; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr*)&a, sizeof a) == 0)
            slow = fd;
        else
            close(fd);
    }
    ASSERT_GE(slow, 0);
    const int frames = 20000;
    double us = 0;
    for (int f = 0; f < frames; f += 200) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = f; k < f + 200; k++) frame(0, (uint8_t)(k & 1 ? 0xFF : 0x00));  // eight lamp lines each
        us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        usleep(1000);  // frames come at a pace
    }
    EXPECT_LT(us / frames, 50.0) << "main-thread microseconds a frame";
    // The server goes on: a new client (once the flood has drained) is greeted and gets the
    // next lines, then the stop line.
    usleep(100000);
    int reader = greeted_client();
    frame(1, 0xFF);
    mb_outputs_stop();
    EXPECT_EQ(tcp_client_read(reader, "", 1000), "out0 = 1\rgun_recoil = 1\rmame_stop = 1\r<closed>");
    // The slow client was dropped on the way: its data ends without the stop line.
    std::string got;
    for (;;) {
        std::string part = tcp_client_read(slow, "", 500);
        got += part;
        if (part.empty() || part.find("<closed>") != std::string::npos) break;
    }
    EXPECT_NE(got.find("<closed>"), std::string::npos);
    EXPECT_EQ(got.find("mame_stop"), std::string::npos) << "dropped before the end";
    close(slow);
    close(reader);
}

// ---- A windowless run of the test game ----

TEST_F(MipsOutputs, WindowlessTestGameRunPublishesLampsAndOutputs) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("mips_outputs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "roms");
    fs::copy_file(TM_EXE, dir / "testgame_mips");
    for (const char* z : {"testgame_mips.zip", "velto_tmio.zip"})
        fs::copy_file(fs::path(TM_BUILD_DIR) / "zips" / z, dir / "roms" / z);
    // About a second: a dozen frames. Switch bit 1, held over frames 5-7, reaches out0
    // through the I/O board's program (its output latch follows its first switch byte).
    const std::string cmd = "cd '" + dir.string() +
                            "' && TM_OUT_LAMPS=1 TM_PRESS=1@5+3 ./testgame_mips reset 0x2000000 >/dev/null 2>&1";
    int status = -1;
    std::thread program([&] { status = std::system(cmd.c_str()); });
    int c = tcp_client_connect(kPort, 10000);
    if (c < 0) program.join();
    ASSERT_GE(c, 0);
    std::string got;
    for (;;) {
        std::string part = tcp_client_read(c, "", 3000);
        got += part;
        if (part.empty() || part.find("<closed>") != std::string::npos) break;
    }
    close(c);
    program.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got.rfind("mame_start = testgame_mips\r", 0), 0u) << got;
    EXPECT_NE(got.find("lamp7 = 1\r"), std::string::npos) << got;  // the frame count's low bit
    EXPECT_NE(got.find("lamp7 = 0\r"), std::string::npos) << got;
    EXPECT_NE(got.find("lamp6 = 1\r"), std::string::npos) << got;
    const size_t off = got.find("out0 = 0\rgun_recoil = 0\r");
    EXPECT_NE(off, std::string::npos) << got;
    EXPECT_NE(got.find("out0 = 1\rgun_recoil = 1\r", off), std::string::npos) << got;
    EXPECT_EQ(got.find("out1"), std::string::npos) << "only what changed";
    EXPECT_NE(got.find("mame_stop = 1\r<closed>"), std::string::npos) << got;
    std::string log;
    if (FILE* f = fopen((dir / "testgame_mips.log").c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) log.append(buf, n);
        fclose(f);
    }
    EXPECT_NE(log.find("[OUT] outputs on tcp 127.0.0.1:8000 (MAME network-output protocol, set 'testgame_mips')\n"),
              std::string::npos)
        << log;
    fs::remove_all(dir);
}

}  // namespace
