// The game-side network adapter: what a session start changes on the board and what its
// end restores, the own frame it sends, the peers' frames it stages, and the prompts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/board_io.h"
#include "core/eeprom.h"
#include "core/m68k_memory.h"
#include "host/host.h"
#include "host/ui_backend.h"
#include "net/link_frame.h"
#include "net/link_port.h"
#include "net/net_api.h"
#include "net/net_client.h"
#include "platform/atomic_save.h"
#include "tests/board/board_fixture.h"

void link_net_session_start(int slot, int players);
void link_net_session_end();
int link_net_poll_frame(uint8_t* buffer);
void link_net_deliver_frame(int slot, const uint8_t* data, uint32_t frame);

namespace {

int g_car = 4;
int g_free = 0;
int g_cabinet = 0;
void set_car(int c) { g_car = c; }
int get_car() { return g_car; }
void set_free(int on) { g_free = on; }
int get_free() { return g_free; }
void set_cab(int n) {
    g_cabinet = n;
    m68k_write(0x10001060, 1, (uint32_t)n);
}
const char* const kCars[] = {"A", "B", "C", "D", "E", "F"};

class NetAdapterTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        link_reset();
        net_client_reset();
        g_test_desc.select_car = set_car;
        g_test_desc.current_car = get_car;
        g_test_desc.cars = kCars;
        g_test_desc.car_count = 6;
        g_test_desc.set_free_play = set_free;
        g_test_desc.get_free_play = get_free;
        g_test_desc.set_link_cabinet = set_cab;
        g_test_desc.gas_full = 0x3F0;
        host_settings.car = -1;
        g_car = 4;
        g_free = 0;
        set_cab(5);
    }
    void TearDown() override {
        link_net_session_end();
        net_client_reset();
    }
    void tx_frame(int cabinet, uint8_t marker) {
        uint8_t* r = board_mem()->link_ram;
        memset(r, 0, 80);
        r[3] = (uint8_t)cabinet;
        r[5] = marker;
        r[77] = 40;
        link_capture_tx(0);
    }
};

TEST_F(NetAdapterTest, SessionsRestoreWhatTheyChanged) {
    struct Session { int slot; int expect_cabinet, expect_car; } sessions[] = {{2, 2, 2}, {9, 1, 3}};
    for (const Session& s : sessions) {
        link_net_session_start(s.slot, 2);
        EXPECT_EQ(g_cabinet, s.expect_cabinet);
        EXPECT_EQ(g_free, 1);
        EXPECT_EQ(g_car, s.expect_car);
        g_free = 0;  // the game turns it off: the next frames apply it again
        uint8_t buf[40];
        link_net_poll_frame(buf);
        EXPECT_EQ(g_free, 1);
        link_net_session_end();
        EXPECT_EQ(g_free, 0) << s.slot;
        EXPECT_EQ(g_car, 4) << s.slot;
        EXPECT_EQ(g_cabinet, 5) << s.slot;
    }
}

TEST_F(NetAdapterTest, ChosenCarIsLeftAlone) {
    host_settings.car = 1;
    link_net_session_start(3, 2);
    EXPECT_EQ(g_car, 4);
    link_net_session_end();
    EXPECT_EQ(g_car, 4);
}

TEST_F(NetAdapterTest, SaveSeesTheUserSettings) {
    link_net_session_start(2, 2);
    net_api_settings_for_save();
    EXPECT_EQ(g_free, 0);
    EXPECT_EQ(g_cabinet, 5);
    EXPECT_EQ(g_car, 4);
    net_api_settings_after_save();
    EXPECT_EQ(g_free, 1);
    EXPECT_EQ(g_cabinet, 2);
    EXPECT_EQ(g_car, 2);
}

// What the EEPROM save writes mid-session: the user's settings, not the session's.
struct SeenAtWrite {
    int free_play = -1, cabinet = -1, car = -1;
} g_seen;
size_t recording_writer(int fd, const void* data, size_t size) {
    g_seen = {g_free, g_cabinet, g_car};
    return (size_t)write(fd, data, size);
}

TEST_F(NetAdapterTest, EepromSaveMidSessionWritesTheUserSettings) {
    char dir[] = "/tmp/net_ee_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/t_eeprom.nv";
    board_eeprom_load(path.c_str());
    link_net_session_start(2, 2);
    m68k_write(0x58000100, 1, 0x5A);  // something to save
    save_set_writer(recording_writer);
    board_eeprom_save();
    save_set_writer(nullptr);
    EXPECT_EQ(g_seen.free_play, 0);
    EXPECT_EQ(g_seen.cabinet, 5);
    EXPECT_EQ(g_seen.car, 4);
    // The session goes on with its own.
    EXPECT_EQ(g_free, 1);
    EXPECT_EQ(g_cabinet, 2);
    EXPECT_EQ(g_car, 2);
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(NetAdapterTest, OwnFrameAndPeerFrames) {
    tx_frame(0, 0x11);  // taken before the session: never sent
    link_net_session_start(1, 2);
    uint8_t buf[40];
    EXPECT_EQ(link_net_poll_frame(buf), 0);
    tx_frame(1, 0x22);
    tx_frame(3, 0x33);  // newest wins; a wrong cabinet is sent all the same
    ASSERT_EQ(link_net_poll_frame(buf), 1);
    EXPECT_EQ(buf[2], 0x33);
    EXPECT_EQ(buf[38], 0);
    EXPECT_EQ(buf[39], 0);
    uint8_t peer[40];
    memset(peer, 0x77, sizeof peer);
    link_net_deliver_frame(9, peer, 0);  // no cabinet 9
    EXPECT_EQ(link_counters().rx_mask, 0u);
    link_net_deliver_frame(6, peer, 0);
    EXPECT_EQ(link_counters().rx_mask, 1u << 6);
    link_deliver_rx();
    const uint8_t* r = board_mem()->link_ram + 0x2000;  // receive area
    EXPECT_EQ(r[1], 0x00);
    EXPECT_EQ(r[3], 0x06);
    EXPECT_EQ(r[5], 0x77);
}

TEST_F(NetAdapterTest, OwnFramesOnlyGame) {
    g_test_desc.link_own_slot_pick = 1;
    link_net_session_start(2, 2);
    uint8_t buf[40];
    tx_frame(1, 0x10);
    EXPECT_EQ(link_net_poll_frame(buf), 0);
    tx_frame(2, 0x20);
    tx_frame(2, 0x21);
    tx_frame(3, 0x30);
    ASSERT_EQ(link_net_poll_frame(buf), 1);
    EXPECT_EQ(buf[2], 0x21);
    EXPECT_EQ(link_counters().rx_mask, 1u << 2);  // its own frame comes back to it
    g_test_desc.link_own_slot_pick = 0;
}

TEST_F(NetAdapterTest, PromptsAndAutomaticGas) {
    net_client_force_state(NET_SESSION, 0, 0);
    link_net_session_start(0, 2);
    board_inputs()->gas = 0;
    ui_osd_message("", 0);
    std::vector<std::string> shown;
    for (int f = 0; f < 1200; f++) {
        link_net_online_prompts();
        if (ui_osd_text()[0] && (shown.empty() || shown.back() != ui_osd_text())) {
            shown.push_back(ui_osd_text());
            EXPECT_EQ(ui_osd_frames(), 45);
        }
    }
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown.front(), "ONLINE RACE  -  step on the gas to start   (20 s)");
    EXPECT_EQ(shown.back(), "ONLINE RACE  -  step on the gas to start   (1 s)");
    link_net_online_prompts();
    EXPECT_STREQ(ui_osd_text(), "Online race: starting for you (no gas pressed)");
    EXPECT_EQ(board_inputs()->gas, 0x3F0);
    for (int f = 0; f < 119; f++) {
        board_inputs()->gas = 0;
        link_net_online_prompts();
        EXPECT_EQ(board_inputs()->gas, 0x3F0);
    }
    board_inputs()->gas = 0;
    link_net_online_prompts();
    EXPECT_EQ(board_inputs()->gas, 0);
    // A new session, and the gas pressed during the prompt.
    link_net_session_end();
    link_net_session_start(0, 2);
    link_net_online_prompts();
    board_inputs()->gas = 600;
    link_net_online_prompts();
    EXPECT_STREQ(ui_osd_text(), "Online race: go! Choose your car, then wait for the others at the course select");
    board_inputs()->gas = 0;
    for (int f = 0; f < 200; f++) link_net_online_prompts();
    EXPECT_EQ(board_inputs()->gas, 0);
}

}  // namespace
