// The MIPS Online page, its windows and the chat box on a real GL window under Xvfb, against
// the Python fake lobby server in a private network namespace: the rows offline (with the
// extra action and a LAN game found) and online (players with their cabinet sides, rooms
// with the list's capacities), the lobby opening once, names that look like formats or
// widget ids shown as typed, long names cut to 16, and T over a running session.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boards/mips/host/mb_menu.h"
#include "boards/mips/host/mb_online.h"
#include "boards/mips/mb_net.h"
#include "host/bindings.h"
#include "host/display_settings.h"
#include "host/host_window.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"
#include "net/lan_discovery.h"
#include "net/net_client.h"
#include "net/net_session.h"
#include "render/gl_functions.h"
#include "render/render.h"
#include "tests/host/gui_click.h"
#include "tests/host/scratch_cwd.h"
#include "tests/host/sdl_events.h"
#include "tests/host/uix_frame.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

namespace {

constexpr int kW = 1280, kH = 720;

const char* side(int slot) { return slot == 0 ? "Left / Red (Ash)" : slot == 1 ? "Right / Blue (Kestrel)" : ""; }

int g_action_runs = 0;
int g_action_result = 1;
int second_player(char* message, size_t size) {
    g_action_runs++;
    snprintf(message, size, "%s", g_action_result ? "Second copy started" : "Could not start a second copy: test");
    return g_action_result;
}

bool has_line(const std::string& log, const std::string& want) {
    size_t at = 0;
    while (at <= log.size()) {
        size_t nl = log.find('\n', at);
        if (nl == std::string::npos) nl = log.size();
        if (log.compare(at, nl - at, want) == 0) return true;
        at = nl + 1;
    }
    return false;
}

class MipsOnlineGl : public ::testing::Test {
protected:
    ScratchCwd scratch;
    SDL_Window* window = nullptr;
    void* context = nullptr;
    NetConfig cfg;
    FakeLobby lobby;
    std::string log;
    int page = -1;

    void SetUp() override {
        NET_TEST_NETNS();
        for (const char* e : {"ENG_SET", "ENG_UI_OPEN", "ENG_NET_UI_WINDOW", "ENG_NET_UI_NEWROOM"}) unsetenv(e);
        cfgx_load_display("testgame_mips.cfg", 0, false);
        g_action_runs = 0;
        g_action_result = 1;
        net_client_reset();
        net_discover_reset();
        cfg = net_test_config("zv", 3, 2, 1, "TMBO");
        cfg.session_noun = "game";
        cfg.slot_name = side;
        net_configure(&cfg);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gl_set_attributes();
        window = hostwin_create_sized("mips online test", kW, kH, false);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        const char* missing = nullptr;
        context = gl_create_context(&window, &missing);
        ASSERT_NE(context, nullptr) << (missing ? missing : SDL_GetError());
        SDL_GL_MakeCurrent(window, (SDL_GLContext)context);
        uix_reset();
        ui_online_reset();
        ASSERT_EQ(mb_menu_init(window, "mips online test"), 1);
        page = uix_shared()->page_count;
        uix_add_page(mb_online_register());
        ASSERT_EQ(uix_shared()->page_count, page + 1);
        ui_text_log_enable(true);
    }
    void TearDown() override {
        ui_text_log_enable(false);
        mb_online_set_extra_action(nullptr, nullptr, nullptr);
        mb_net_set_action_listener(nullptr);
        net_host_stop();
        net_client_reset();
        net_discover_reset();
        lobby.stop();
        uix_reset();
        uix_set_options(nullptr);
        uix_set_light_gun(false);
        ui_shutdown();
        if (context) SDL_GL_DeleteContext((SDL_GLContext)context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // (The MIPS menu's event and draw entries are the shared menu's.)
    void frame() {
        log = uix_test_frame(kW, kH, net_poll_idle);
        SDL_GL_SwapWindow(window);
    }
    void send(const SDL_Event& e) {
        SDL_Event c = e;
        SDL_PushEvent(&c);
        frame();
    }
    // Clicks the last widget that showed text this frame (the top window's).
    void click_text(const char* text) {
        int nth = 0;
        while (ui_text_log_find(text, nth + 1, nullptr)) nth++;
        UiRectF r;
        ASSERT_TRUE(ui_text_log_find(text, nth, &r)) << text << "\n" << log;
        gui_click(r, [this] { frame(); });
    }
    int rows() { return mb_online_item_count(); }
    std::string row(int i) {
        char n[64], v[96];
        mb_online_item_text(i, n, sizeof n, v, sizeof v);
        return std::string(n) + "|" + v;
    }
    void open_page(int item = 0) {
        uix_set_open(true);
        uix_select(page, item);
        frame();
        frame();  // windows placed on their first frame are final on the second
    }
    void connect_to_lobby() { ASSERT_TRUE(net_test_join_auto_lobby(lobby)); }
    void server_says(const std::string& expr, bool (*cond)()) {
        lobby.tx(expr);
        EXPECT_TRUE(net_tick_until(cond)) << expr;
    }
    void two_players_two_rooms() {
        server_says("datagram(2, 3, 0, roster(0, 0, [(0, 0, b'ME'), (1, 1, b'RIVAL')]), 0x5151)",
                    [] { return net_roster_count() == 2; });
        server_says("datagram(2, 16, 0, room_list(2, [(5, 3, 0, 2, 4, 1, b'Arena'), (9, 2, 1, 0, 2, 0, b'Old')]), "
                    "0x5151)",
                    [] { return net_room_count() == 2; });
    }
};

TEST_F(MipsOnlineGl, OfflineEightRowsTheExtraActionAndOnePerLanGame) {
    EXPECT_EQ(rows(), 8);
    EXPECT_EQ(row(0), "Host / join a game...|");
    EXPECT_EQ(row(1), "Server|lobby.arcade.invalid");
    EXPECT_EQ(row(5), "Host a LAN game|");
    EXPECT_EQ(row(7), "Second player on this computer|(not in this game)");
    EXPECT_FALSE(mb_online_item_enabled(7));
    mb_online_item_activate(7, 0);
    EXPECT_EQ(g_action_runs, 0);

    mb_online_set_extra_action(second_player, "Second player on this computer",
                               "two guns, one each (Controls > Gun device)");
    EXPECT_EQ(row(7), "Second player on this computer|two guns, one each (Controls > Gun device)");
    EXPECT_TRUE(mb_online_item_enabled(7));
    open_page(7);
    send(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(g_action_runs, 1);
    frame();
    EXPECT_TRUE(has_line(log, "Second copy started")) << "hint lines: " << log;
    EXPECT_TRUE(has_line(log, "Online play: Connect to a server, or Host / Find a LAN game.")) << log;

    ASSERT_TRUE(net_test_start_lan_responder());
    uix_select(page, 6);
    send(key(SDL_SCANCODE_RETURN));  // Find LAN games
    for (int i = 0; i < 300 && net_discover_count() == 0; i++) {
        frame();
        usleep(10000);
    }
    ASSERT_EQ(net_discover_count(), 1);
    EXPECT_EQ(rows(), 9);
    EXPECT_EQ(row(8).substr(0, 10), "Join|HOSTY") << row(8);
}

TEST_F(MipsOnlineGl, TheOnlinePlayWindowRunsTheActionAndCutsLongNames) {
    mb_online_set_extra_action(second_player, "Second player on this computer",
                               "two guns, one each (Controls > Gun device)");
    net_set_player_name("ABCDEFGHIJKLMNOPQRST");
    open_page(0);
    send(key(SDL_SCANCODE_RETURN));  // Host / join a game...
    frame();
    EXPECT_TRUE(has_line(log, "ABCDEFGHIJKLMNOP     (click to change)")) << log;
    EXPECT_TRUE(has_line(log, "two guns, one each (Controls > Gun device)")) << log;
    EXPECT_TRUE(has_line(log, "Connect to Tarnlink  (lobby.arcade.invalid)")) << log;
    click_text("Connect to custom server");
    EXPECT_TRUE(has_line(log, "Type an address in the box above first.")) << "the public host is no custom server";
    // A failed start leaves the window open with its message.
    g_action_result = 0;
    click_text("Second player on this computer");
    EXPECT_EQ(g_action_runs, 1);
    frame();
    EXPECT_TRUE(ui_online_edit()->online_dialog);
    EXPECT_TRUE(has_line(log, "Could not start a second copy: test")) << log;
    // A started one closes it.
    g_action_result = 1;
    click_text("Second player on this computer");
    EXPECT_EQ(g_action_runs, 2);
    EXPECT_FALSE(ui_online_edit()->online_dialog);
    EXPECT_TRUE(uix_is_open());
}

TEST_F(MipsOnlineGl, OnlineTwelveRowsSidesCapacitiesAndTheLobbyOnce) {
    connect_to_lobby();
    two_players_two_rooms();
    ASSERT_EQ(rows(), 12 + 2 + 2);
    EXPECT_EQ(row(7), "Second player on this computer|(not in this game)");
    EXPECT_EQ(row(8), "Ready|No  (Enter: ready)");
    EXPECT_EQ(row(9), "Start|waiting for everyone to be Ready");
    EXPECT_FALSE(mb_online_item_enabled(9));
    EXPECT_EQ(row(10), "Say|(Enter: type a line)");
    EXPECT_EQ(row(11), "New room|(Enter: name it)");
    EXPECT_EQ(row(12), "Player 1|ME   Left / Red (Ash)   (you)");
    EXPECT_EQ(row(13), "Player 2|RIVAL   Right / Blue (Kestrel)   ready");
    EXPECT_FALSE(mb_online_item_enabled(12));
    EXPECT_FALSE(mb_online_item_enabled(13));
    EXPECT_EQ(row(14), "Room 5|Arena  2/4  lobby  (you are here)");
    EXPECT_TRUE(mb_online_item_enabled(14));
    EXPECT_EQ(row(15), "Room 9|Old  0/2  playing  [other version]");
    EXPECT_FALSE(mb_online_item_enabled(15));

    // The menu opens on the lobby by itself, with the chat line open.
    open_page(0);
    EXPECT_TRUE(has_line(log, "You are in:  Arena   (2/4 players)   -   you are Left / Red (Ash)")) << log;
    EXPECT_TRUE(has_line(log, "ME (you)  - Left / Red (Ash)")) << log;
    EXPECT_TRUE(has_line(log, "RIVAL  - Right / Blue (Kestrel)  [ready]")) << log;
    EXPECT_TRUE(has_line(log, "Start game")) << log;
    EXPECT_TRUE(has_line(log, "2/4")) << log;
    EXPECT_EQ(ui_online_edit()->entry_target, UI_ENTRY_CHAT);
    send(key(SDL_SCANCODE_ESCAPE));  // ends the chat line
    send(key(SDL_SCANCODE_ESCAPE));  // closes the lobby
    EXPECT_FALSE(ui_online_edit()->online_dialog);
    EXPECT_TRUE(uix_is_open());
    EXPECT_FALSE(has_line(log, "Start game"));
    uix_set_open(false);
    frame();
    open_page(0);
    EXPECT_FALSE(has_line(log, "Start game")) << "the lobby opens by itself once a connection";
    send(key(SDL_SCANCODE_RETURN));  // row 0 shows it again
    frame();
    EXPECT_TRUE(has_line(log, "Start game")) << log;
}

TEST_F(MipsOnlineGl, ANameLikeAFormatOrAWidgetIdShowsAsTyped) {
    connect_to_lobby();
    open_page(2);
    send(key(SDL_SCANCODE_ESCAPE));  // the lobby's chat line
    send(key(SDL_SCANCODE_ESCAPE));  // the lobby
    uix_select(page, 2);
    send(key(SDL_SCANCODE_RETURN));
    for (int i = 0; i < 6; i++) send(key(SDL_SCANCODE_BACKSPACE));
    send(text_input("%s##"));
    EXPECT_EQ(row(2), "Name|%s##_");
    send(key(SDL_SCANCODE_RETURN));
    EXPECT_STREQ(net_player_name(), "%s##");
    EXPECT_STREQ(cfgx_get("net_name"), "%s##");
    ASSERT_TRUE(net_tick_until([] {
        char n[32];
        return net_roster_entry(0, n, sizeof n, nullptr, nullptr) && strcmp(n, "%s##") == 0;
    }));
    uix_select(page, 0);
    send(key(SDL_SCANCODE_RETURN));
    frame();
    EXPECT_TRUE(has_line(log, "%s##     (click to change)")) << log;
    EXPECT_TRUE(has_line(log, "%s## (you)  - Left / Red (Ash)")) << log;
    // Long names: 16 characters in the name row and in the new room's name.
    send(key(SDL_SCANCODE_ESCAPE));
    send(key(SDL_SCANCODE_ESCAPE));
    net_set_player_name("ABCDEFGHIJKLMNOPQRST");
    uix_select(page, 11);
    send(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(row(11), "New room|ABCDEFGHIJKLMNOP's room_");
    send(key(SDL_SCANCODE_ESCAPE));
}

TEST_F(MipsOnlineGl, TInASessionOpensTheLineWithoutATAndClosesItEmpty) {
    connect_to_lobby();
    server_says("datagram(2, 6, 1, go(0x1234, [(0, 1, b'ME'), (1, 1, b'RIVAL')]), 0x5151)",
                [] { return net_in_session(); });
    frame();
    EXPECT_FALSE(uix_is_open());
    server_says("datagram(2, 14, 0, b'\\x01over here', 0x5151)", [] { return net_chat_count() > 0; });
    frame();
    EXPECT_EQ(log.find("over here"), std::string::npos) << "in a session the box waits for T: " << log;
    EXPECT_NE(log.find("New chat message  -  press T to read and reply"), std::string::npos) << log;
    send(key(SDL_SCANCODE_T));
    ASSERT_TRUE(ui_chat_is_open());
    send(text_input("t"));
    EXPECT_STREQ(ui_online_edit()->entry_buffer, "") << "the T that opened it";
    EXPECT_TRUE(has_line(log, "Say: _   (Enter sends, Esc closes)")) << log;
    EXPECT_NE(log.find("RIVAL [Right / Blue (Kestrel)]: over here"), std::string::npos) << log;
    send(key(SDL_SCANCODE_T, false));
    send(key(SDL_SCANCODE_T));
    EXPECT_FALSE(ui_chat_is_open()) << "T on an empty line closes it";
    // With text typed, T is a letter.
    send(key(SDL_SCANCODE_T));
    send(text_input("t"));
    send(key(SDL_SCANCODE_T, false));
    send(text_input("a"));
    send(key(SDL_SCANCODE_T));
    send(text_input("t"));
    EXPECT_TRUE(ui_chat_is_open());
    EXPECT_STREQ(ui_online_edit()->entry_buffer, "at");
    send(key(SDL_SCANCODE_RETURN));
    EXPECT_FALSE(ui_chat_is_open());
    std::vector<LobbyRx> said = lobby.expect(14);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(std::string(said[0].payload.begin(), said[0].payload.end()), "at");
}

TEST_F(MipsOnlineGl, TestSwitchesOpenTheWindowAndTheRoomDialog) {
    setenv("ENG_NET_UI_WINDOW", "1", 1);
    setenv("ENG_NET_UI_NEWROOM", "1", 1);
    connect_to_lobby();
    open_page(0);
    unsetenv("ENG_NET_UI_WINDOW");
    unsetenv("ENG_NET_UI_NEWROOM");
    EXPECT_TRUE(ui_online_edit()->room_dialog);
    EXPECT_TRUE(has_line(log, "Test room_")) << log;
    lobby.take();
    send(key(SDL_SCANCODE_RETURN));  // Create
    std::vector<LobbyRx> hello = lobby.expect(1);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_NE(net_test_hex(hello[0].payload).find(net_test_hex({'T', 'e', 's', 't', ' ', 'r', 'o', 'o', 'm'})),
              std::string::npos);
    EXPECT_FALSE(ui_online_edit()->room_dialog);
}

}  // namespace
