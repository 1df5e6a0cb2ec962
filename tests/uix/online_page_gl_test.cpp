// The online module on the shared menu under Xvfb: the Online page's rows offline (with a
// LAN game found) and online (players and rooms from the fake lobby), its in-place name
// edit with a name that looks like a format, the "Online play" window of the shared menu
// and the lobby's "Start battle". Texts from the back end's text log; pictures saved with
// ENG_SAVE_PICTURES to be looked at.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/bindings.h"
#include "host/host.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/lan_discovery.h"
#include "net/net_api.h"
#include "net/net_client.h"
#include "net/net_session.h"
#include "render/gl_functions.h"
#include "tests/host/gui_window.h"
#include "tests/host/picture.h"
#include "tests/host/scratch_cwd.h"
#include "tests/host/sdl_events.h"
#include "tests/host/uix_frame.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

// Opens a real window, sends SDL events to the shared menu and checks the Online page in two ways:
// row() asks the page for a row's text directly, while log holds the texts drawn by the latest
// frame. Each frame also polls the network, so lobby and LAN replies arrive while frames are
// drawn. A fake lobby plays the server: server_says sends a packet and waits until the client
// shows its effect. The menu, network and settings state is process-wide, so the fixture resets
// the menu and network around each test.
const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

// The window, the drawn frame and the picture read back share this size.
constexpr int kW = 1280, kH = 720;

// The older family's texts on the test's own client record.
const UiOnlineConfig kConfig = {
    "Tarnlink", kNetPublicLobbyHost, "battle", 2, false, "playing", nullptr, nullptr,
    ui_online_stored_server, ui_online_stored_name, ui_online_store_server, ui_online_store_name, nullptr,
    uix_is_open, nullptr, nullptr, false, nullptr, nullptr,
};

// Splits at newlines. Empty lines are kept, a last line without a newline counts, and a final
// newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        if (nl == std::string::npos) nl = log.size();
        out.push_back(log.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}
// Compares whole lines, so "Join" does not match a longer text that contains it.
bool has_line(const std::vector<std::string>& l, const std::string& want) {
    for (const std::string& s : l)
        if (s == want) return true;
    return false;
}

class OnlinePageGl : public ::testing::Test {
protected:
    ScratchCwd scratch;
    GuiWindow gui;
    NetConfig cfg;
    FakeLobby lobby;
    std::string log;
    // Menu index of the Online page, known once SetUp has added it.
    int page = -1;

    void SetUp() override {
        unsetenv("ENG_SET");
        unsetenv("ENG_UI_OPEN");
        cfgx_load("settings.cfg");
        net_client_reset();
        net_discover_reset();
        cfg = net_test_config("zv", 3, 2, 1, "TONL");
        // cfg is a fixture member, so this address stays valid for the whole test.
        net_configure(&cfg);
        ASSERT_EQ(gui.open("online page test", kW, kH), "");
        uix_reset();
        ui_online_reset();
        ASSERT_EQ(uix_init(gui.window, "online page test"), 1);
        // A new page goes to the end, so the count before adding is its index; the check after
        // uix_add_page confirms that it was accepted.
        page = uix_shared()->page_count;
        uix_add_page(ui_online_page_init(&kConfig));
        ASSERT_EQ(uix_shared()->page_count, page + 1);
        ui_text_log_enable(true);
    }
    void TearDown() override {
        ui_text_log_enable(false);
        net_host_stop();
        net_client_reset();
        net_discover_reset();
        lobby.stop();
        // The menu is reset while its window still exists.
        uix_reset();
        gui.close();
    }
    // Draws one frame and replaces log with its texts. With shot set the caller gets a surface and
    // must hand it to keep, which frees it.
    SDL_Surface* frame(bool shot = false) {
        log = uix_test_frame(kW, kH, net_poll_idle);
        return shot ? own(host_read_screen_surface(kW, kH)) : nullptr;
    }
    void send(const SDL_Event& e) {
        // SDL_PushEvent takes a non-const pointer, hence the copy. The frame that follows handles
        // the event, so log already belongs to that frame when this returns.
        SDL_Event c = e;
        SDL_PushEvent(&c);
        frame();
    }
    int rows() { return ui_online_page()->count(); }
    // Gives "name|value" without drawing. The buffers limit the name to 63 characters and the
    // value to 95.
    std::string row(int i) {
        char n[64], v[96];
        ui_online_page()->label(i, n, sizeof n, v, sizeof v);
        return std::string(n) + "|" + v;
    }
    void keep(SDL_Surface* s, const char* name) {
        ASSERT_NE(s, nullptr);
        // Any value of the variable turns saving on, even an empty one; the surface is freed
        // either way.
        if (getenv("ENG_SAVE_PICTURES")) SDL_SaveBMP(s, (std::string("/tmp/") + name + ".bmp").c_str());
        SDL_FreeSurface(s);
    }
    void open_page() {
        uix_set_open(true);
        uix_select(page, 0);
        frame();
    }
    // A failed ASSERT returns from this helper only, so the test still goes on to its next line.
    void connect_to_lobby() { ASSERT_TRUE(net_test_join_auto_lobby(lobby)); }
    // The condition is a plain function pointer, so the lambdas passed in cannot capture anything
    // and ask the client's global state instead.
    void server_says(const std::string& expr, bool (*cond)()) {
        lobby.tx(expr);
        EXPECT_TRUE(net_tick_until(cond)) << expr;
    }
};

TEST_F(OnlinePageGl, OfflineSevenRowsAndOnePerLanGameFound) {
    NET_TEST_NETNS();
    EXPECT_EQ(rows(), 7);
    const char* want[7] = {"Host / join a game...|", "Server|lobby.arcade.invalid", "Name|PLAYER", "Connect|",
                           "Status|", "Host a LAN game|", "Find LAN games|"};
    // Row 4, the status, is skipped because its value is not fixed here. Its entry in want keeps
    // the later indexes in step.
    for (int i = 0; i < 4; i++) EXPECT_EQ(row(i), want[i]) << i;
    for (int i = 5; i < 7; i++) EXPECT_EQ(row(i), want[i]) << i;
    open_page();
    std::vector<std::string> l = lines_of(log);
    EXPECT_TRUE(has_line(l, "Host / join a game...")) << log;
    EXPECT_TRUE(has_line(l, "Online play: Connect to a server, or Host / Find a LAN game.")) << log;
    keep(frame(true), "online_page_offline");

    // Started after the offline checks, so that the page first shows its seven rows without a
    // found game.
    ASSERT_TRUE(net_test_start_lan_responder());
    uix_select(page, 6);
    send(key(SDL_SCANCODE_RETURN));  // Find LAN games
    // Waits up to about three seconds: 300 rounds of 10 ms, each drawing a frame that polls the
    // network. It stops at the first game found.
    for (int i = 0; i < 300 && net_discover_count() == 0; i++) {
        frame();
        usleep(10000);
    }
    ASSERT_EQ(net_discover_count(), 1);
    EXPECT_EQ(rows(), 8);
    EXPECT_EQ(row(7).substr(0, 10), "Join|HOSTY") << row(7);
    // Draws once more, so that log comes from a frame that began with the game already known.
    frame();
    EXPECT_TRUE(has_line(lines_of(log), "Join")) << log;
}

TEST_F(OnlinePageGl, OnlineElevenRowsPlayersAndRooms) {
    connect_to_lobby();
    server_says("datagram(2, 3, 0, roster(0, 0, [(0, 0, b'%s%n'), (1, 1, b'RIVAL')]), 0x5151)",
                [] { return net_roster_count() == 2; });
    server_says("datagram(2, 16, 0, room_list(2, [(5, 3, 0, 1, 2, 0, b'Arena'), (9, 2, 1, 2, 2, 0, b'Old')]), 0x5151)",
                [] { return net_room_count() == 2; });
    // Eleven fixed rows, then two players at 11 and 12 and two rooms at 13 and 14. The order
    // matters, since the checks below address rows by number.
    ASSERT_EQ(rows(), 11 + 2 + 2);
    EXPECT_EQ(row(7), "Ready|No  (Enter: ready)");
    EXPECT_EQ(row(8), "Start|waiting for everyone to be Ready");
    EXPECT_FALSE(ui_online_page()->enabled(8));
    EXPECT_EQ(row(9), "Say|(Enter: type a line)");
    EXPECT_EQ(row(10), "New room|(Enter: name it)");
    // The roster counts from 0 and the page from 1. The name "%s%n" must come out literally, which
    // it would not if it were used as a printf format.
    EXPECT_EQ(row(11).substr(0, 9), "Player 1|");
    EXPECT_NE(row(11).find("%s%n   (you)"), std::string::npos) << row(11);
    EXPECT_FALSE(ui_online_page()->enabled(11));
    EXPECT_EQ(row(13).substr(0, 7), "Room 5|") << row(13);
    EXPECT_NE(row(14).find("[other version]"), std::string::npos) << row(14);
    // A room marked as another version is listed but cannot be chosen.
    EXPECT_FALSE(ui_online_page()->enabled(14));

    // The menu opens on the lobby (once per connection) with its "Start battle".
    open_page();
    frame();
    std::vector<std::string> l = lines_of(log);
    EXPECT_TRUE(has_line(l, "Start battle")) << log;
    EXPECT_TRUE(has_line(l, "%s%n (you)")) << log;
    keep(frame(true), "online_lobby");

    // The battle starts: the menu closes so that the game runs; row 0 shows the lobby again.
    server_says("datagram(2, 6, 1, go(0x1234, [(0, 1, b'%s%n'), (1, 1, b'RIVAL')]), 0x5151)",
                [] { return net_in_session(); });
    // The session has already started; it is this frame that closes the menu.
    frame();
    EXPECT_FALSE(uix_is_open());
    EXPECT_FALSE(ui_online_edit()->online_dialog);
    open_page();
    uix_select(page, 0);
    // Return on row 0 brings up the lobby again, now with "In a battle", although the menu closed
    // itself before.
    send(key(SDL_SCANCODE_RETURN));
    frame();
    EXPECT_TRUE(has_line(lines_of(log), "In a battle")) << log;
}

TEST_F(OnlinePageGl, ANameLikeAFormatIsShownAsTyped) {
    open_page();
    uix_select(page, 2);
    send(key(SDL_SCANCODE_RETURN));
    // Six presses remove the default name "PLAYER", so the typed text stands alone.
    for (int i = 0; i < 6; i++) send(key(SDL_SCANCODE_BACKSPACE));
    send(text_input("%s"));
    // A second text event must append to the first, not replace it.
    send(text_input("%n%d"));
    // The trailing underscore is the edit cursor and is not part of the name.
    EXPECT_EQ(row(2), "Name|%s%n%d_");
    send(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(row(2), "Name|%s%n%d");
    // Return commits the edit to both the network client and the stored settings, so both are
    // checked.
    EXPECT_STREQ(net_player_name(), "%s%n%d");
    EXPECT_STREQ(cfgx_get("net_name"), "%s%n%d");
    frame();
    EXPECT_TRUE(has_line(lines_of(log), "%s%n%d")) << log;
    // The "Online play" window of the shared menu, from row 0.
    uix_select(page, 0);
    send(key(SDL_SCANCODE_RETURN));
    frame();
    std::vector<std::string> l = lines_of(log);
    EXPECT_TRUE(has_line(l, "On this network (LAN):")) << log;
    EXPECT_TRUE(has_line(l, "Connect to Tarnlink  (lobby.arcade.invalid)")) << log;
    EXPECT_TRUE(has_line(l, "%s%n%d     (click to change)")) << log;
    EXPECT_TRUE(has_line(l, "(no LAN games found yet)")) << log;
    keep(frame(true), "online_play_window");
    // Escape closes the window but not the menu beneath it.
    send(key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(ui_online_edit()->online_dialog);
    EXPECT_TRUE(uix_is_open());

    // The menu closing under a page edit cancels it; Escape on the page then cancels one.
    uix_select(page, 1);
    send(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(row(1), "Server|lobby.arcade.invalid_");
    uix_set_open(false);
    // The edit is cancelled by the time this frame is done, so the checks must come after it.
    frame();
    EXPECT_EQ(ui_online_edit()->entry_target, UI_ENTRY_NONE);
    EXPECT_FALSE(uix_modal_active());
    open_page();
    uix_select(page, 2);
    send(key(SDL_SCANCODE_RETURN));
    send(text_input("X"));
    // The edit uses up this Escape: the typed X is dropped, the old name returns and the menu
    // stays open.
    send(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(row(2), "Name|%s%n%d");
    EXPECT_TRUE(uix_is_open());
}

TEST_F(OnlinePageGl, TOverTheGameTypesAChatLine) {
    connect_to_lobby();
    lobby.take();
    frame();
    // T with Ctrl held must leave both the chat box and the game's keyboard input as they were.
    send(key(SDL_SCANCODE_T, true, 0, KMOD_LCTRL));
    EXPECT_FALSE(ui_chat_is_open()) << "Ctrl+T is not the chat key";
    EXPECT_TRUE(input_keyboard_enabled());
    send(key(SDL_SCANCODE_T));
    ASSERT_TRUE(ui_chat_is_open());
    EXPECT_FALSE(input_keyboard_enabled()) << "typed letters would drive the cabinet";
    // SDL reports a key press and its text as separate events, so the opening T also arrives as
    // text. The box must swallow it: the line below reads "hi %s", without a leading t.
    send(text_input("t"));  // the T that opened it
    send(text_input("hi %s"));
    EXPECT_TRUE(has_line(lines_of(log), "Say: hi %s_   (Enter sends, Esc closes)")) << log;
    keep(frame(true), "online_chat_box");
    send(key(SDL_SCANCODE_RETURN));
    std::vector<LobbyRx> said = lobby.expect(14);
    ASSERT_EQ(said.size(), 1u);
    // The string is built from the payload's full range, so a terminating zero or any other extra
    // byte in the packet would fail the comparison.
    EXPECT_EQ(std::string(said[0].payload.begin(), said[0].payload.end()), "hi %s");
    EXPECT_FALSE(uix_is_open());
    EXPECT_FALSE(ui_chat_is_open());
    // Sending closes the box and gives the keyboard back to the game.
    EXPECT_TRUE(input_keyboard_enabled());
}
}  // namespace
