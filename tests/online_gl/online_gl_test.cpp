// The online windows ("Online play", the lobby, "New room") and the quick chat drawn
// through the GL table under Xvfb, the client connected to the fake lobby server on
// 127.0.0.1: window geometry read from the GUI's window list, texts from the back end's
// text log, colours from the read-back picture, clicks fed as SDL mouse events.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/host.h"
#include "host/host_window.h"
#include "host/settings_file.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"
#include "host/ui_online.h"
#include "net/net_api.h"
#include "net/net_client.h"
#include "render/gl_functions.h"
#include "render/render.h"
#include "tests/host/gui_click.h"
#include "tests/host/gui_window.h"
#include "tests/host/picture.h"
#include "tests/host/scratch_cwd.h"
#include "tests/net/net_test_support.h"
#include "tests/net/netns.h"

const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {

const Rgb kGreen = {120, 220, 130};
const Rgb kAmber = {240, 200, 90};
const Rgb kJoinNormal = {40, 120, 55};
const Rgb kCloseRoom = {120, 45, 45};
const Rgb kSalmon = {220, 140, 120};

int count(SDL_Surface* s, UiRectF r, Rgb want, int tol) {
    return count(s, (int)r.x, (int)r.y, (int)(r.x + r.w), (int)(r.y + r.h), want, tol);
}

// A PNG of the picture (8-bit RGB, one zlib stream).
bool save_png(SDL_Surface* s, const char* path) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < s->h; y++) {
        raw.push_back(0);
        for (int x = 0; x < s->w; x++) {
            Rgb c = at(s, x, y);
            raw.insert(raw.end(), {(uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b});
        }
    }
    uLongf zlen = compressBound((uLong)raw.size());
    std::vector<uint8_t> z(zlen);
    if (compress(z.data(), &zlen, raw.data(), (uLong)raw.size()) != Z_OK) return false;
    z.resize(zlen);
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    auto be32 = [](uint8_t* p, uint32_t v) { p[0] = v >> 24; p[1] = v >> 16; p[2] = v >> 8; p[3] = v; };
    auto chunk = [&](const char* type, const uint8_t* data, uint32_t n) {
        uint8_t head[8];
        be32(head, n);
        memcpy(head + 4, type, 4);
        fwrite(head, 1, 8, f);
        if (n) fwrite(data, 1, n, f);
        uLong crc = crc32(0, (const Bytef*)type, 4);
        if (n) crc = crc32(crc, data, n);
        uint8_t c[4];
        be32(c, (uint32_t)crc);
        fwrite(c, 1, 4, f);
    };
    fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
    uint8_t ihdr[13] = {};
    be32(ihdr, (uint32_t)s->w);
    be32(ihdr + 4, (uint32_t)s->h);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    chunk("IHDR", ihdr, 13);
    chunk("IDAT", z.data(), (uint32_t)z.size());
    chunk("IEND", nullptr, 0);
    return fclose(f) == 0;
}

// With ENG_SAVE_PICTURES set, the picture goes to /tmp/<name>.png to be looked at.
void maybe_save(SDL_Surface* s, const char* name) {
    if (!getenv("ENG_SAVE_PICTURES") || !s) return;
    std::string path = std::string("/tmp/") + name + ".png";
    EXPECT_TRUE(save_png(s, path.c_str())) << path;
    printf("picture: %s\n", path.c_str());
}

// A GUI window of this frame by name, or the first whose name starts with prefix
// (child windows are "<parent>/<name>_<id>").
ImGuiWindow* find_window(const char* prefix, bool exact) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return nullptr;
    if (exact) {
        ImGuiWindow* w = ImGui::FindWindowByName(prefix);
        return w && w->Active ? w : nullptr;
    }
    for (ImGuiWindow* w : g->Windows)
        if (w->Active && strncmp(w->Name, prefix, strlen(prefix)) == 0) return w;
    return nullptr;
}

std::vector<std::string> lines_of(const char* log) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = log; *p; p++) {
        if (*p == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
    for (const std::string& l : lines)
        if (l == want) return true;
    return false;
}

SDL_Event key_event(Uint32 type, SDL_Scancode sc, int repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.repeat = (Uint8)repeat;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

// Every logged text below the top of the window and within its columns ends inside its
// clip rectangle: no row cut off at the bottom (the newest chat line is the last one).
void expect_rows_visible(ImGuiWindow* w, const char* needle) {
    ASSERT_NE(w, nullptr);
    std::vector<std::string> l = lines_of(ui_text_log());
    int seen = 0;
    for (const std::string& t : l) {
        if (t.find(needle) == std::string::npos) continue;
        UiRectF r;
        for (int n = 0; ui_text_log_find(t.c_str(), n, &r); n++) {
            if (r.x < w->Pos.x || r.x >= w->Pos.x + w->Size.x || r.y < w->Pos.y) continue;
            seen++;
            EXPECT_LE(r.y + r.h, w->InnerClipRect.Max.y + 0.5f) << t << " cut off in " << w->Name;
        }
    }
    EXPECT_GT(seen, 0) << needle;
}

bool online() { return net_api_is_online(); }
bool in_session() { return net_api_in_session(); }

class OnlineGl : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the display connection: a private loopback for the LAN server's fixed port.
        netns_ = net_test_private_netns();
        ASSERT_TRUE(scratch_.entered);  // settings saved by the setters land there
        unsetenv("ZV_UI_NEWROOM");
        host_settings.net_server[0] = '\0';
        host_settings.net_name[0] = '\0';
        // The adapter configures the client once; the test's own record replaces it
        // (no board callbacks at a session start).
        char status[64];
        net_api_status_text(status, sizeof status);
        net_client_reset();
        cfg_ = net_test_config("zv", 3, 8, 1, "TONL");
        cfg_.show_message = ui_osd_message;
        net_configure(&cfg_);
        ASSERT_TRUE(lobby_.start());
        lobby_.set_auto(true);
        ui_menu_reset();
        ui_online_reset();
        ui_online_install(&kUiOnlineBase);
        ui_osd_message("", 0);
    }
    void TearDown() override {
        ui_text_log_enable(false);
        net_api_host_stop();
        net_client_reset();
        lobby_.stop();
        close_window();
        unsetenv("ZV_UI_NEWROOM");
    }
    void open_window(int w = 1280, int h = 720) {
        ASSERT_EQ(gui_.open("online test", w, h), "");
        window_ = gui_.window;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        ASSERT_EQ(ww, w);
        ASSERT_EQ(wh, h);
        w_ = w;
        h_ = h;
        ui_text_log_enable(true);
    }
    void close_window() {
        gui_.close();
        window_ = nullptr;
    }
    void connect() {
        net_api_set_server(("127.0.0.1:" + std::to_string(lobby_.port())).c_str());
        ASSERT_TRUE(net_api_connect());
        ASSERT_TRUE(net_tick_until(online));
        lobby_.take();
    }
    // The server's datagram, then client ticks until cond (or a few ticks).
    void server_says(const std::string& expr, bool (*cond)() = nullptr) {
        lobby_.tx(expr);
        if (cond) {
            EXPECT_TRUE(net_tick_until(cond)) << expr;
        } else {
            for (int i = 0; i < 8; i++) {
                net_client_tick();
                usleep(3000);
            }
        }
    }
    void rooms(const std::string& list) {
        server_says("datagram(2, 16, 0, room_list(2, " + list + "), 0x5151)");
    }
    void roster(const std::string& entries) {
        server_says("datagram(2, 3, 0, roster(0, 0, " + entries + "), 0x5151)");
    }
    void chat_from(int slot, const std::string& text_expr) {
        unsigned serial = net_api_chat_serial();
        lobby_.tx("datagram(2, 14, 0, bytes([" + std::to_string(slot) + "]) + " + text_expr + ", 0x5151)");
        for (int i = 0; i < 400 && net_api_chat_serial() == serial; i++) {
            net_client_tick();
            usleep(2000);
        }
        EXPECT_NE(net_api_chat_serial(), serial) << text_expr;
    }
    // One host frame: events (quick chat first, then the menu), the client, a cleared
    // picture, the overlay when due; the back buffer read before the swap when asked.
    bool frame(SDL_Surface** shot = nullptr) {
        ui_input_begin();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (ui_chat_event(&e)) continue;
            if (ui_menu_is_open()) ui_menu_event(&e);
        }
        ui_input_end();
        net_api_poll_idle();
        const GlFunctions& g = gl_funcs;
        g.glViewport(0, 0, w_, h_);
        g.glClearColor(0.1f, 0.1f, 0.3f, 1.0f);
        g.glClear(0x4000);
        ui_text_log_clear();
        bool drew = false;
        if (ui_menu_is_open() || ui_osd_visible() || ui_chat_update()) {
            ui_menu_draw(nullptr);
            drew = true;
        }
        if (shot) *shot = own(host_read_screen_surface(w_, h_));
        log_ = ui_text_log();
        SDL_GL_SwapWindow(window_);
        return drew;
    }
    std::vector<std::string> lines() { return lines_of(log_.c_str()); }
    // Mouse over, press, release: one frame each, as the GUI needs to see a click.
    void click(UiRectF r) {
        gui_click(r, [this] { frame(); });
    }
    // Clicks the nth widget that showed text this frame; false when none did.
    bool click_text(const char* text, int nth = 0) {
        UiRectF r;
        if (!ui_text_log_find(text, nth, &r)) return false;
        click(r);
        return true;
    }
    void open_lobby() {
        ui_menu_set_open(true);
        ui_menu_state()->online_dialog = true;
        frame();
        frame();  // windows placed on their first frame are final on the second
    }
    UiMenuState& menu() { return *ui_menu_state(); }

    ScratchCwd scratch_;
    std::string log_;
    bool netns_ = false;
    GuiWindow gui_;
    SDL_Window* window_ = nullptr;
    int w_ = 0, h_ = 0;
    NetConfig cfg_;
    FakeLobby lobby_;
};

void expect_rect(ImGuiWindow* w, float x, float y, float ww, float hh, const char* what) {
    ASSERT_NE(w, nullptr) << what;
    EXPECT_FLOAT_EQ(w->Pos.x, x) << what;
    EXPECT_FLOAT_EQ(w->Pos.y, y) << what;
    EXPECT_FLOAT_EQ(w->Size.x, ww) << what;
    EXPECT_FLOAT_EQ(w->Size.y, hh) << what;
}

const char kSixRooms[] =
    "[(1, 3, 0, 3, 8, 1, b'Main'), (2, 3, 1, 2, 8, 0, b'Racers'), (3, 3, 0, 8, 8, 0, b'Packed'),"
    " (4, 3, 0, 0, 8, 0, b'Empty'), (9, 3, 1, 0, 8, 0, b'Idle race'), (5, 3, 0, 1, 8, 0, b'Fun##A'),"
    " (6, 3, 0, 1, 8, 0, b'Fun##B'), (8, 3, 0, 1, 8, 0, b'%s%n###z')]";

TEST_F(OnlineGl, LobbyLayoutAt1280x720WithRoomsPlayersAndThirtyChatLines) {
    open_window();
    connect();
    roster("[(0, 0, b'ME'), (1, 1, b'%s%n##x'), (2, 0, b'###y')]");
    rooms(kSixRooms);
    for (int i = 0; i < 30; i++) {
        char t[32];
        snprintf(t, sizeof t, "line %02d", i);
        net_chat_add(t, 0, false);
    }
    open_lobby();
    SDL_Surface* shot = nullptr;
    frame(&shot);
    ASSERT_NE(shot, nullptr);
    expect_rect(find_window("Lobby", true), 90, 8, 1100, 704, "lobby");
    ImGuiWindow* side = find_window("Lobby/Sidebar_", false);
    ImGuiWindow* chat = find_window("Lobby/Chat_", false);
    ASSERT_NE(side, nullptr);
    ASSERT_NE(chat, nullptr);
    EXPECT_FLOAT_EQ(side->Size.x, 320);
    EXPECT_FLOAT_EQ(side->Size.y, 489);
    EXPECT_FLOAT_EQ(chat->Size.y, 489);
    EXPECT_FLOAT_EQ(chat->Pos.y, side->Pos.y);
    EXPECT_GT(chat->Pos.x, side->Pos.x + 320);
    EXPECT_LE(chat->Pos.x + chat->Size.x, 90 + 1100);
    // Rows one below the other, each by its own height and the item spacing: the name
    // field, the sidebar and chat row, the chat field, the buttons; in the sidebar the
    // players (0.3 x 489, floored by the GUI) above the rooms (489 - 146.7 - 50).
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    UiRectF name, field, ready;
    ASSERT_TRUE(ui_text_log_find("PLAYER     (click to change)", 0, &name)) << log_;
    ASSERT_TRUE(ui_text_log_find("_", 0, &field)) << log_;  // the chat line opened with the lobby
    ASSERT_TRUE(ui_text_log_find("Ready", 0, &ready));
    EXPECT_FLOAT_EQ(name.h, 28);
    EXPECT_FLOAT_EQ(side->Pos.y, name.y + 28 + gap);
    EXPECT_FLOAT_EQ(field.y, side->Pos.y + 489 + gap);
    EXPECT_FLOAT_EQ(ready.y, field.y + 28 + gap);
    EXPECT_LE(ready.y + ready.h, 8 + 704) << "inside the lobby";
    ImGuiWindow* players = nullptr;
    ImGuiWindow* room_group = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && strstr(w->Name, "Sidebar_") && strstr(w->Name, "/Players_")) players = w;
        if (w->Active && strstr(w->Name, "Sidebar_") && strstr(w->Name, "/Rooms_")) room_group = w;
    }
    ASSERT_NE(players, nullptr);
    ASSERT_NE(room_group, nullptr);
    EXPECT_FLOAT_EQ(players->Pos.y, side->Pos.y);
    EXPECT_FLOAT_EQ(players->Size.y, 146);
    EXPECT_FLOAT_EQ(room_group->Size.y, 292);
    EXPECT_NEAR(room_group->Pos.y, side->Pos.y + 146.7f + gap, 1.0f);
    UiRectF new_room;
    ASSERT_TRUE(ui_text_log_find("+ New room...", 0, &new_room));
    EXPECT_NEAR(new_room.y, side->Pos.y + 146.7f + gap + 292.3f + gap, 1.0f);
    EXPECT_LE(new_room.y + new_room.h, side->Pos.y + 489);

    // The chat group: the newest 20 of 30, oldest first.
    std::vector<std::string> l = lines();
    std::string all = log_;
    size_t first = all.find("] line 10\n"), last = all.find("] line 29\n");
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_NE(last, std::string::npos);
    EXPECT_LT(first, last);
    EXPECT_EQ(all.find("] line 09\n"), std::string::npos) << "only 20 fit";
    int chat_rows = 0;
    for (const std::string& s : l)
        if (s.find("] line ") != std::string::npos) chat_rows++;
    EXPECT_EQ(chat_rows, 20);
    expect_rows_visible(chat, "] line ");

    maybe_save(shot, "lobby_1280x720");
    SDL_FreeSurface(shot);
}

TEST_F(OnlineGl, OnlinePlayDialogLobbyAndChatBoxFollowTheMinRulesInSmallerWindows) {
    struct Case {
        int w, h;
        float dialog_x, dialog_y, dialog_w, dialog_h;
        float lobby_x, lobby_y, lobby_w, lobby_h, side_w, side_h, chat_box_w;
    };
    const Case cases[] = {
        // W - 8 x H - 40; W - 16 x H - 16, sidebar 250 below 560, R at least 220; box W - 16.
        {400, 300, 4, 20, 392, 260, 8, 8, 384, 284, 250, 220, 384},
        // The dialog's own size; R = 484 - 215; sidebar 320; box 500.
        {1000, 500, 270, 45, 460, 410, 8, 8, 984, 484, 320, 269, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Each size gets a window and GUI of its own (placement is taken on appearing).
        open_window(c.w, c.h);
        ui_menu_set_open(true);
        menu().online_dialog = true;
        frame();
        frame();
        expect_rect(find_window("Online play", true), c.dialog_x, c.dialog_y, c.dialog_w, c.dialog_h, "dialog");
        connect();
        frame();
        frame();
        expect_rect(find_window("Lobby", true), c.lobby_x, c.lobby_y, c.lobby_w, c.lobby_h, "lobby");
        ImGuiWindow* side = find_window("Lobby/Sidebar_", false);
        ASSERT_NE(side, nullptr);
        EXPECT_FLOAT_EQ(side->Size.x, c.side_w);
        EXPECT_FLOAT_EQ(side->Size.y, c.side_h);
        chat_from(0, "b'hi'");
        ui_menu_close();
        frame();
        expect_rect(find_window("chat", true), 8, (float)c.h - 32 - 44, c.chat_box_w, 32, "chat box");
        net_api_disconnect();
        net_chat_clear();
        close_window();
    }
}

TEST_F(OnlineGl, OnlinePlayDialogAt1280x720) {
    open_window();
    ui_menu_set_open(true);
    menu().online_dialog = true;
    frame();
    frame();
    SDL_Surface* shot = nullptr;
    frame(&shot);
    expect_rect(find_window("Online play", true), 410, 155, 460, 410, "dialog");
    maybe_save(shot, "online_play_1280x720");
    SDL_FreeSurface(shot);
}

TEST_F(OnlineGl, HeadingsFollowTheClientState) {
    open_window();
    connect();
    open_lobby();
    frame();
    std::vector<std::string> l = lines();
    ASSERT_TRUE(has_line(l, "You are in the lobby")) << log_;
    UiRectF head;
    SDL_Surface* shot = nullptr;
    frame(&shot);
    ASSERT_TRUE(ui_text_log_find("You are in the lobby", 0, &head));
    EXPECT_GT(count(shot, head, kGreen, 10), 30) << "green heading";
    SDL_FreeSurface(shot);
    EXPECT_TRUE(has_line(l, "(waiting for the list...)"));
    EXPECT_TRUE(has_line(l, "No messages yet - say hello."));
    char place[200];
    snprintf(place, sizeof place, "%s   -   ", net_api_server_name());
    EXPECT_NE(log_.find(place), std::string::npos) << log_;

    rooms("[(1, 3, 0, 3, 8, 1, b'Main%s##x')]");
    frame(&shot);
    ASSERT_TRUE(ui_text_log_find("You are in:  Main%s##x   (3/8 players)", 0, &head));
    EXPECT_GT(count(shot, head, kGreen, 10), 30) << "green heading";
    EXPECT_EQ(count(shot, head, kAmber, 10), 0);
    SDL_FreeSurface(shot);

    // A Join click with the server silent: the room change is under way.
    rooms("[(1, 3, 0, 3, 8, 0, b'Main'), (2, 3, 0, 1, 8, 0, b'Other')]");
    frame();
    lobby_.set_auto(false);
    ASSERT_TRUE(click_text("Join", 1)) << log_;
    auto hello = lobby_.expect(1);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].token, 2) << "the second room";
    ASSERT_TRUE(net_api_is_joining_room());
    frame(&shot);
    ASSERT_TRUE(ui_text_log_find("Joining the room...", 0, &head)) << log_;
    EXPECT_GT(count(shot, head, kAmber, 10), 30) << "amber heading";
    EXPECT_EQ(count(shot, head, kGreen, 10), 0);
    SDL_FreeSurface(shot);
}

TEST_F(OnlineGl, HostingALanGameHeadingAndRooms) {
    if (!netns_) GTEST_SKIP() << "no private network for the LAN port";
    open_window();
    ASSERT_TRUE(net_api_host_start());
    for (int i = 0; i < 400 && !net_api_is_online(); i++) {
        net_api_poll_idle();
        usleep(5000);
    }
    ASSERT_TRUE(net_api_is_online());
    open_lobby();
    frame();
    std::vector<std::string> l = lines();
    EXPECT_TRUE(has_line(l, "You are hosting a LAN game")) << log_;
    EXPECT_TRUE(has_line(l, "(a LAN game is one room)"));
    EXPECT_TRUE(has_line(l, "Stop hosting"));
    EXPECT_NE(log_.find("this computer (LAN)   -   "), std::string::npos);
    // Room actions do nothing while hosting.
    ASSERT_TRUE(click_text("+ New room..."));
    EXPECT_FALSE(menu().room_dialog);
}

TEST_F(OnlineGl, RoomStatesAndLiteralNamesInTheRoomList) {
    open_window();
    connect();
    roster("[(0, 0, b'ME'), (1, 1, b'%s%n##x'), (2, 0, b'###y')]");
    rooms(kSixRooms);
    open_lobby();
    SDL_Surface* shot = nullptr;
    frame(&shot);
    ASSERT_NE(shot, nullptr);
    // Colours: own room and HERE green, racing and full salmon, Join and X their buttons'.
    const struct {
        const char* text;
        Rgb colour;
        int at_least;
    } colours[] = {{"> Main", kGreen, 4}, {"HERE", kGreen, 4},       {"racing", kSalmon, 3},
                   {"full", kSalmon, 3},  {"Join", kJoinNormal, 400}, {"X", kCloseRoom, 300}};
    // (Small text has few pixels of the full colour under the anti-aliased font.)
    for (const auto& c : colours) {
        UiRectF r;
        ASSERT_TRUE(ui_text_log_find(c.text, 0, &r)) << c.text;
        EXPECT_GE(count(shot, r, c.colour, 10), c.at_least) << c.text;
    }
    UiRectF plain;
    ASSERT_TRUE(ui_text_log_find("Packed", 0, &plain));
    EXPECT_EQ(count(shot, plain, kGreen, 10) + count(shot, plain, kSalmon, 10), 0) << "text colour";
    ASSERT_TRUE(ui_text_log_find("racing", 0, &plain));
    EXPECT_EQ(count(shot, plain, kGreen, 10), 0);
    SDL_FreeSurface(shot);
    // Per room: name, players, state, and "X" only for an empty idle room of another.
    const char* expected =
        "> Main\n3/8\nHERE\n"
        "Racers\n2/8\nracing\n"
        "Packed\n8/8\nfull\n"
        "Empty\n0/8\nJoin\nX\n"
        "Idle race\n0/8\nracing\n"
        "Fun##A\n1/8\nJoin\n"
        "Fun##B\n1/8\nJoin\n"
        "%s%n###z\n1/8\nJoin\n"
        "+ New room...\n";
    EXPECT_NE(log_.find(expected), std::string::npos) << log_;
    EXPECT_NE(log_.find("ME (you)\n%s%n##x  [ready]\n###y\n"), std::string::npos) << log_;

    // One room only: an empty one shows no "X".
    rooms("[(4, 3, 0, 0, 8, 0, b'Empty')]");
    frame();
    EXPECT_NE(log_.find("Empty\n0/8\nJoin\n+ New room...\n"), std::string::npos) << log_;
    // None: the list is awaited.
    rooms("[]");
    frame();
    EXPECT_NE(log_.find("(waiting for the list...)\n+ New room...\n"), std::string::npos) << log_;
}

TEST_F(OnlineGl, RoomsWhoseNamesDifferOnlyAfterHashesGetTheirOwnJoinClicks) {
    open_window();
    connect();
    lobby_.set_auto(false);
    const char* list = "[(5, 3, 0, 1, 8, 0, b'Fun###A'), (6, 3, 0, 1, 8, 0, b'Fun###B')]";
    const struct {
        int nth, room;
    } cases[] = {{0, 5}, {1, 6}};
    open_lobby();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        rooms(list);
        frame();
        ASSERT_TRUE(has_line(lines(), "Fun###A")) << log_;
        ASSERT_TRUE(has_line(lines(), "Fun###B"));
        lobby_.take();
        ASSERT_TRUE(click_text("Join", c.nth)) << log_;
        auto hello = lobby_.expect(1);
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_EQ(hello[0].token, c.room);
        // The server takes the player in; the lobby is back.
        lobby_.tx("datagram(2, 2, " + std::to_string(hello[0].value) +
                  ", join_reply(2, 0, 0, 0, 0, 8, 1, [(0, 0, b'ME')]), 0x5151)");
        ASSERT_TRUE(net_tick_until([] { return net_api_is_online() && !net_api_is_joining_room(); }));
    }
}

TEST_F(OnlineGl, ReadyButtonAndPlayerRowsFollowTheRoster) {
    open_window();
    connect();
    open_lobby();
    frame();
    EXPECT_FALSE(ui_my_ready());
    EXPECT_TRUE(has_line(lines(), "PLAYER (you)")) << log_;
    EXPECT_TRUE(has_line(lines(), "Ready"));
    EXPECT_FALSE(has_line(lines(), "Not ready"));
    ASSERT_TRUE(click_text("Ready"));
    auto r = lobby_.expect(4);  // the fake answers with the roster, ready
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(net_tick_until([] { return ui_my_ready(); }));
    frame();
    EXPECT_TRUE(has_line(lines(), "PLAYER (you)  [ready]")) << log_;
    EXPECT_TRUE(has_line(lines(), "Not ready"));
    EXPECT_FALSE(has_line(lines(), "Ready"));
    // Not in the roster: not ready.
    roster("[(4, 1, b'OTHER')]");
    EXPECT_FALSE(ui_my_ready());
}

TEST_F(OnlineGl, LobbyCloseButtonAndTitleBarCloseLeaveTheOnlineDialog) {
    open_window();
    connect();
    for (bool title_bar : {false, true}) {
        SCOPED_TRACE(title_bar ? "title bar" : "Close");
        open_lobby();
        ASSERT_TRUE(menu().online_dialog);
        // The chat line opens with the lobby the first time; later by a click on its field.
        if (menu().entry_target < 0) {
            ASSERT_TRUE(click_text("Type a message...")) << log_;
        }
        ASSERT_EQ(menu().entry_target, 100);
        frame();
        EXPECT_TRUE(has_line(lines(), "_")) << log_;
        if (title_bar) {
            ImGuiWindow* w = find_window("Lobby", true);
            ASSERT_NE(w, nullptr);
            const ImGuiStyle& st = ImGui::GetStyle();
            float size = ImGui::GetFontSize();
            ImRect bar = w->TitleBarRect();
            click({bar.Max.x - st.FramePadding.x - size, bar.Min.y + st.FramePadding.y, size, size});
        } else {
            ASSERT_TRUE(click_text("Close")) << log_;
        }
        EXPECT_FALSE(menu().online_dialog);
        EXPECT_EQ(menu().entry_target, -1);
        EXPECT_TRUE(ui_menu_is_open()) << "back to the menu";
        EXPECT_TRUE(net_api_is_online());
        ui_menu_close();
        frame();
    }
}

TEST_F(OnlineGl, PeerTextsWithFormatsAndHashesShowLiterally) {
    open_window();
    connect();
    roster("[(0, 0, b'ME'), (1, 0, b'%s%n##x'), (2, 0, b'###y')]");
    chat_from(1, "b'100%s ##x ###y %n'");
    chat_from(2, "b'%d%%'");
    open_lobby();
    frame();
    EXPECT_NE(log_.find(" %s%n##x: 100%s ##x ###y %n\n"), std::string::npos) << log_;
    EXPECT_NE(log_.find(" ###y: %d%%\n"), std::string::npos) << log_;
    // The quick chat box shows them the same way.
    ui_menu_close();
    frame();
    EXPECT_NE(log_.find(" %s%n##x: 100%s ##x ###y %n\n"), std::string::npos) << log_;
}

TEST_F(OnlineGl, OnlinePlayOfflineTexts) {
    open_window();
    ui_menu_set_open(true);
    menu().online_dialog = true;
    frame();
    std::vector<std::string> l = lines();
    char pub[160];
    snprintf(pub, sizeof pub, "%s  (%s)", kUiOnlineBase.public_service, kUiOnlineBase.public_host);
    EXPECT_TRUE(has_line(l, pub)) << log_;
    EXPECT_TRUE(has_line(l, "Arcade lobby  (lobby.arcade.invalid)"));
    EXPECT_TRUE(has_line(l, "(click here, type an address, press Enter)"));
    EXPECT_TRUE(has_line(l, "Status: Offline"));

    // "Connect to custom server" with nothing typed: the message and no connection,
    // with the setting empty and with the public host.
    const char* settings[] = {"", kNetPublicLobbyHost};
    for (const char* s : settings) {
        SCOPED_TRACE(s);
        snprintf(host_settings.net_server, sizeof host_settings.net_server, "%s", s);
        menu().dialog_message[0] = '\0';
        frame();
        EXPECT_TRUE(has_line(lines(), "(click here, type an address, press Enter)")) << log_;
        ASSERT_TRUE(click_text("Connect to custom server")) << log_;
        EXPECT_STREQ(menu().dialog_message, "Type an address in the box above first.");
        frame();
        EXPECT_TRUE(has_line(lines(), "Type an address in the box above first.")) << log_;
        char status[128];
        net_api_status_text(status, sizeof status);
        EXPECT_STREQ(status, "Offline");
        EXPECT_FALSE(net_api_is_online());
    }
    // A custom server shows in the field.
    snprintf(host_settings.net_server, sizeof host_settings.net_server, "example.invalid:1234");
    frame();
    EXPECT_TRUE(has_line(lines(), "example.invalid:1234")) << log_;

    // Local LAN: nothing found and no search running.
    menu().game_type = 0;
    frame();
    l = lines();
    EXPECT_TRUE(has_line(l, "none found - press Find LAN games")) << log_;
    EXPECT_TRUE(has_line(l, "Find LAN games"));
    EXPECT_TRUE(has_line(l, "Host a LAN game"));
    EXPECT_FALSE(has_line(l, "Connect to custom server"));
}

TEST_F(OnlineGl, QuickChatKeys) {
    open_window();
    SDL_Event t_down = key_event(SDL_KEYDOWN, SDL_SCANCODE_T), t_up = key_event(SDL_KEYUP, SDL_SCANCODE_T);
    SDL_Event t_repeat = key_event(SDL_KEYDOWN, SDL_SCANCODE_T, 1);
    SDL_Event t_text = text_event("t"), big_t = text_event("T"), hi = text_event("hi");
    SDL_Event enter = key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN), esc = key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);

    // Offline: T is not taken.
    EXPECT_FALSE(ui_chat_event(&t_down));
    EXPECT_FALSE(ui_chat_is_open());
    connect();
    // With the menu open: not taken either.
    ui_menu_set_open(true);
    EXPECT_FALSE(ui_chat_event(&t_down));
    ui_menu_close();
    // A repeat does not open it.
    EXPECT_FALSE(ui_chat_event(&t_repeat));
    EXPECT_FALSE(ui_chat_is_open());

    // T opens: chat-line entry, text input on; the "t" of the same press is dropped.
    EXPECT_TRUE(ui_chat_event(&t_down));
    EXPECT_TRUE(ui_chat_is_open());
    EXPECT_EQ(menu().entry_target, 100);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_TRUE(ui_chat_event(&t_text));
    EXPECT_TRUE(ui_chat_event(&t_up));
    EXPECT_STREQ(menu().entry_buffer, "");
    EXPECT_TRUE(frame()) << "the box shows while open";
    EXPECT_NE(log_.find("> _   (Enter sends, T or Esc closes)\n"), std::string::npos) << log_;
    // T again on the empty line closes.
    EXPECT_TRUE(ui_chat_event(&t_down));
    EXPECT_FALSE(ui_chat_is_open());
    EXPECT_EQ(menu().entry_target, -1);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_FALSE(ui_chat_event(&t_text)) << "the closing press's text is not taken";
    EXPECT_FALSE(ui_chat_is_open());

    // In a non-empty line a T is text; Enter sends and keeps it open.
    EXPECT_TRUE(ui_chat_event(&t_down));
    EXPECT_TRUE(ui_chat_event(&t_text));
    EXPECT_TRUE(ui_chat_event(&t_up));
    EXPECT_TRUE(ui_chat_event(&hi));
    EXPECT_TRUE(ui_chat_event(&t_down));
    EXPECT_TRUE(ui_chat_is_open()) << "not closed by T in a non-empty line";
    EXPECT_TRUE(ui_chat_event(&big_t));
    EXPECT_TRUE(ui_chat_event(&t_up));
    EXPECT_STREQ(menu().entry_buffer, "hiT");
    frame();
    EXPECT_NE(log_.find("> hiT_   (Enter sends, T or Esc closes)\n"), std::string::npos) << log_;
    lobby_.take();
    EXPECT_TRUE(ui_chat_event(&enter));
    auto sent = lobby_.expect(14);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].payload.begin(), sent[0].payload.end()), "hiT");
    EXPECT_TRUE(ui_chat_is_open());
    EXPECT_STREQ(menu().entry_buffer, "");
    // Enter on an empty line sends nothing.
    EXPECT_TRUE(ui_chat_event(&enter));
    EXPECT_TRUE(lobby_.expect(14, 1, 200).empty());
    // Escape closes.
    EXPECT_TRUE(ui_chat_event(&esc));
    EXPECT_FALSE(ui_chat_is_open());
    EXPECT_FALSE(SDL_IsTextInputActive());

    // Going offline closes it on the next frame.
    EXPECT_TRUE(ui_chat_event(&t_down));
    ASSERT_TRUE(ui_chat_is_open());
    net_api_disconnect();
    EXPECT_FALSE(ui_chat_update());
    EXPECT_FALSE(ui_chat_is_open());
    EXPECT_EQ(menu().entry_target, -1);
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(OnlineGl, ChatBoxInTheLobbyShowsTheLastFiveLinesForTenSeconds) {
    open_window();
    connect();
    for (int i = 0; i < 7; i++) {
        char t[32];
        snprintf(t, sizeof t, "old %d", i);
        net_chat_add(t, 0, false);
    }
    EXPECT_TRUE(frame()) << "lines not seen yet are new";
    // A line from the server: the box again, the last five, oldest first. The box time
    // is taken in the update that first sees it, between t0 and t1.
    chat_from(0, "b'fresh'");
    uint32_t t0 = SDL_GetTicks();
    EXPECT_TRUE(ui_chat_update());
    uint32_t t1 = SDL_GetTicks();
    EXPECT_TRUE(frame());
    ImGuiWindow* box = find_window("chat", true);
    expect_rect(box, 8, 720 - 112 - 44, 500, 5 * 20 + 12, "closed box");
    expect_rows_visible(box, "] ");
    size_t a = log_.find("] old 3\n"), b = log_.find("] PLAYER: fresh\n");
    EXPECT_NE(a, std::string::npos) << log_;
    EXPECT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_EQ(log_.find("] old 2\n"), std::string::npos);
    EXPECT_EQ(ui_osd_frames(), 0) << "no message in the lobby";

    // The quick chat open: up to 8 lines and the entry row.
    SDL_Event t_down = key_event(SDL_KEYDOWN, SDL_SCANCODE_T);
    ASSERT_TRUE(ui_chat_event(&t_down));
    SDL_Surface* shot = nullptr;
    EXPECT_TRUE(frame(&shot));
    maybe_save(shot, "chat_box_1280x720");
    SDL_FreeSurface(shot);
    expect_rect(find_window("chat", true), 8, 720 - 202 - 44, 500, 8 * 20 + 42, "open box");
    expect_rows_visible(find_window("chat", true), "] ");
    expect_rows_visible(find_window("chat", true), "(Enter sends, T or Esc closes)");
    EXPECT_NE(log_.find("] old 0\n"), std::string::npos) << log_;
    ui_close_text_entry();

    // Real ticks: still shown at 9 s, gone after 10 s. A run in which the machine stalled
    // the check to 10 s past t0 says nothing about the 9 s, so it is made again with a new
    // line (whose update takes the box time afresh).
    bool timed = false;
    for (int run = 0; run < 3 && !timed; run++) {
        if (run > 0) {
            chat_from(0, "b'fresh again'");
            t0 = SDL_GetTicks();
            EXPECT_TRUE(ui_chat_update());
            t1 = SDL_GetTicks();
        }
        while (SDL_GetTicks() - t1 < 9000) {
            net_api_poll_idle();
            SDL_Delay(50);
        }
        bool shown = ui_chat_update();
        if (SDL_GetTicks() - t0 >= 10000) continue;
        EXPECT_TRUE(shown);
        timed = true;
    }
    ASSERT_TRUE(timed) << "every run stalled past the box time";
    while (SDL_GetTicks() - t1 < 10050) {
        net_api_poll_idle();
        SDL_Delay(50);
    }
    EXPECT_TRUE(net_api_is_online());
    EXPECT_FALSE(ui_chat_update());
    EXPECT_FALSE(frame());
}

TEST_F(OnlineGl, ChatInASessionShowsTheMessageAndTheBoxFollowsTheQuickChat) {
    open_window();
    connect();
    chat_from(0, "b'before'");
    frame();  // the line before the session is seen
    server_says("datagram(2, 6, 0x4242, go(0x1234, [(0, 0, b'ME'), (1, 0, b'YOU')]), 0x5151)", in_session);
    ASSERT_TRUE(net_api_in_session());
    EXPECT_FALSE(frame()) << "nothing to draw";

    chat_from(1, "b'go go'");
    EXPECT_FALSE(ui_chat_update()) << "the quick chat is closed";
    EXPECT_STREQ(ui_osd_text(), "New chat message  -  press T to read and reply");
    EXPECT_EQ(ui_osd_frames(), 150);
    EXPECT_TRUE(ui_osd_visible());
    EXPECT_TRUE(frame());
    EXPECT_EQ(ui_osd_frames(), 149);
    EXPECT_TRUE(has_line(lines(), "New chat message  -  press T to read and reply")) << log_;
    ui_osd_message("", 0);
    EXPECT_FALSE(frame());

    // Open: the box is due, and new lines bring no message.
    SDL_Event t_down = key_event(SDL_KEYDOWN, SDL_SCANCODE_T);
    ASSERT_TRUE(ui_chat_event(&t_down));
    EXPECT_TRUE(ui_chat_update());
    chat_from(1, "b'again'");
    EXPECT_TRUE(ui_chat_update());
    EXPECT_EQ(ui_osd_frames(), 0);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(ui_chat_is_open()) << "a session seen at the T press does not close it";
    expect_rect(find_window("chat", true), 8, 720 - 102 - 44, 500, 3 * 20 + 42, "open box");
    EXPECT_NE(log_.find("] YOU: again\n"), std::string::npos) << log_;
}

TEST_F(OnlineGl, NewRoomSwitchOpensTheRoomDialogOnce) {
    setenv("ZV_UI_NEWROOM", "", 1);
    ui_online_reset();
    open_window();
    connect();
    open_lobby();
    EXPECT_TRUE(menu().room_dialog);
    EXPECT_EQ(menu().entry_target, 101);
    EXPECT_STREQ(menu().entry_buffer, "PLAYER's room");
    std::vector<std::string> l = lines();
    EXPECT_TRUE(has_line(l, "Name your room (others will see it in the list):")) << log_;
    EXPECT_TRUE(has_line(l, "PLAYER's room_"));
    ImGuiWindow* w = find_window("New room", true);
    expect_rect(w, 440, 285, 400, 150, "room dialog");
    ASSERT_TRUE(click_text("Cancel"));
    EXPECT_FALSE(menu().room_dialog);
    for (int i = 0; i < 3; i++) frame();
    EXPECT_FALSE(menu().room_dialog) << "once";
    EXPECT_FALSE(has_line(lines(), "Name your room (others will see it in the list):"));

    // "+ New room...", a name typed after the proposed one, Enter: the room is asked for.
    ASSERT_TRUE(click_text("+ New room..."));
    EXPECT_TRUE(menu().room_dialog);
    EXPECT_EQ(menu().entry_target, 101);
    lobby_.set_auto(false);
    lobby_.take();
    SDL_Event typed = text_event("!"), enter = key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    SDL_PushEvent(&typed);
    SDL_PushEvent(&enter);
    frame();
    EXPECT_FALSE(menu().room_dialog);
    EXPECT_EQ(menu().entry_target, -1);
    auto hello = lobby_.expect(1);
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_GE(hello[0].payload.size(), 12u);
    size_t n = hello[0].payload[0];
    ASSERT_LT(n + 6, hello[0].payload.size());
    EXPECT_EQ(hello[0].payload[n + 1], 2) << "create mode";
    size_t room_len = hello[0].payload[n + 5];  // after mode, capacity and the frame size
    ASSERT_LE(n + 6 + room_len, hello[0].payload.size());
    std::string room(hello[0].payload.begin() + (long)n + 6, hello[0].payload.begin() + (long)(n + 6 + room_len));
    EXPECT_EQ(room, "PLAYER's room!");
}

}  // namespace
