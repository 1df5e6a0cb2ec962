// The online windows and the quick chat. Everything they show is read from the network
// client each frame; every text that came from another player goes through "%s" or a
// literal widget, never through a format or a widget id.
#include "host/ui_online.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "host/ui_backend.h"
#include "host/ui_layout.h"
#include "net/lan_discovery.h"
#include "net/net_client.h"
#include "net/net_session.h"

namespace {

// Draws the lobby, the connection dialog and the chat box, and collects the text typed into them.
// Rooms, players and chat lines come from the network client on each draw, and clicks turn into
// calls on it. What differs between menus comes from the config record in g_online; the open
// windows and the entry being typed live in the record menu() returns. One entry is open at a
// time: ui_start_text_entry opens it, ui_entry_event feeds it, ui_close_text_entry ends it. For
// quick chat, ui_chat_event takes keys, ui_chat_update decides visibility and ui_chat_box draws.
const UiColour kGreen = {120, 220, 130, 255};
const UiColour kAmber = {240, 200, 90, 255};
const UiColour kSalmon = {220, 140, 120, 255};
const UiButtonColours kJoinButton = {{40, 120, 55, 255}, {55, 150, 70, 255}, {255, 255, 255, 255}};
const UiButtonColours kCloseRoomButton = {{120, 45, 45, 255}, {160, 60, 60, 255}, {255, 255, 255, 255}};

// Milliseconds the chat box stays up after a new message outside a session; the notice below is
// counted in frames instead.
constexpr int kChatBoxMs = 10000;
constexpr int kChatOsdFrames = 150;

// Steps of the one-shot room switch: the first lobby draw turns UNREAD into SET or UNSET, and SET
// becomes USED as soon as it is acted on, so the dialog does not reopen on later draws.
enum NewRoomSwitch { NEWROOM_UNREAD, NEWROOM_UNSET, NEWROOM_SET, NEWROOM_USED };

// Until a menu installs its record: no settings, no hooks, the module's own edit record.
// (Not the base board's record: that one would bring the base menu into every program.)
const UiOnlineConfig kNoMenu = {"lobby", "", "game", 8, true, "playing", nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, false, nullptr, nullptr};

// Module state that is not part of the edit record. config is never null, because
// ui_online_install puts kNoMenu in place of a null pointer, so cfg() needs no check.
struct OnlineState {
    const UiOnlineConfig* config = &kNoMenu;
    int newroom = NEWROOM_UNREAD;
    // Last net_chat_serial value seen; a different value is how ui_chat_update notices a new
    // message.
    unsigned chat_serial = 0;
    // SDL tick count at which the chat box hides again, set on each new message.
    uint32_t chat_box_until = 0;
    int (*action)(char* message, size_t size) = nullptr;
    // Label and hint are kept as pointers, not copied, so the caller's strings must outlive the
    // action.
    const char* action_label = nullptr;
    const char* action_hint = nullptr;
    char action_message[200] = {};
};
OnlineState g_online;
// Used while no config is installed, or when the config's edit hook is absent or returns null.
UiOnlineEdit g_own_edit;

constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// Looks the record up on every call, so it follows a newly installed config; the returned
// reference is never to a null record.
UiOnlineEdit& menu() { return *ui_online_edit(); }
const UiOnlineConfig& cfg() { return *g_online.config; }
// Gives the installed menu a chance to run its configure hook before a window is drawn or an entry
// is committed. Without the hook it does nothing.
void prepare() {
    if (cfg().configure) cfg().configure();
}
// A setting not stored reads as empty.
const char* setting_of(const char* (*get)()) {
    const char* v = get ? get() : nullptr;
    return v ? v : "";
}
const char* setting_server() { return setting_of(cfg().net_server); }
const char* setting_name() { return setting_of(cfg().net_name); }
// True means the address was accepted. The config's hook replaces net_set_server when there is
// one, so a menu can store the setting its own way.
bool save_server(const char* text) { return cfg().save_net_server ? cfg().save_net_server(text) : net_set_server(text); }
bool menu_is_open() { return cfg().menu_open && cfg().menu_open(); }
// The shared menu's lobby leaves ready, start, joining and new rooms alone in a session.
bool session_locked() { return !cfg().game_type_row && net_in_session(); }
// Targets are compared with the single open entry, so at most one field on screen is in the
// editing state.
bool editing(int target) { return menu().entry_target == target; }
float min2(float a, float b) { return a < b ? a : b; }
float max2(float a, float b) { return a > b ? a : b; }
int mini(int a, int b) { return a < b ? a : b; }

// A window of w x h centred in W x H when it appears; movable afterwards.
void place_centred(float W, float H, float w, float h) {
    ImGui::SetNextWindowPos(ImVec2((W - w) / 2.0f, (H - h) / 2.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
}

void row1(float height) { ui_row_dynamic(height, 1); }

// A text field in the next cell: while its entry is edited, the buffer (at most shown
// characters), a cursor and the edit hint; else the idle text. True on a click while it
// is not being edited (the caller starts the entry).
bool entry_field(int target, int shown, const char* edit_hint, const char* idle) {
    bool on = editing(target);
    char text[200];
    if (on)
        snprintf(text, sizeof text, "%.*s_%s", shown, menu().entry_buffer, edit_hint);
    else
        snprintf(text, sizeof text, "%s", idle);
    // The field is a button that shows text, not a GUI input widget; the characters arrive through
    // ui_entry_event. A click during editing returns false, since starting the entry again would
    // replace what was typed with the initial text.
    return ui_button_highlight(text, on) && !on;
}

void name_entry_start() {
    // The stored name goes first; the client's current name is only the fallback when nothing is
    // stored.
    const char* n = setting_name()[0] ? setting_name() : net_player_name();
    ui_start_text_entry(UI_ENTRY_NAME, n);
}

// "Your name:" and the name field; the hint differs between the dialog and the lobby.
void name_row(const char* edit_hint) {
    const UiColumn cols[2] = {{UI_COL_STATIC, 86.0f}, {UI_COL_DYNAMIC, 0.0f}};
    ui_row_template(28.0f, cols, 2);
    ui_labelf(UI_ALIGN_LEFT, "Your name:");
    char idle[64];
    snprintf(idle, sizeof idle, "%.16s     (click to change)", net_player_name());
    if (entry_field(UI_ENTRY_NAME, 16, edit_hint, idle)) name_entry_start();
}

void room_entry_start() {
    char initial[40];
    // At most 16 bytes of the name plus the 7 of "'s room" make 23, which stays inside the limit
    // of 24 for a room name.
    snprintf(initial, sizeof initial, "%.16s's room", net_player_name());
    ui_start_text_entry(UI_ENTRY_ROOM, initial);
}

bool is_public_or_empty(const char* server) {
    // The public host counts as "no custom server", so the custom field shows its prompt instead.
    // The match is exact: the same host with a port appended is treated as a custom address.
    return !server[0] || strcmp(server, g_online.config->public_host) == 0;
}

void status_row() {
    char status[128];
    net_status_text(status, sizeof status);
    row1(20.0f);
    ui_labelf(UI_ALIGN_LEFT, "Status: %s", status);
}

// ---- "Online play" ----

void game_type_row(bool online) {
    static const char* const kTypes[2] = {"Local LAN", "Internet game"};
    UiOnlineEdit& m = menu();
    // Any value other than 0 is shown as the internet game, so the array index stays within 0 and
    // 1.
    int type = m.game_type == 0 ? 0 : 1;
    ui_row_dynamic(26.0f, 2);
    ui_labelf(UI_ALIGN_LEFT, "Game type");
    float w, h;
    ui_layout_cell(&w, &h);
    // While online the choice is plain text, so the type cannot change under a live connection.
    // The cell was already taken above, and the label then follows in it.
    if (online) {
        ui_labelf(UI_ALIGN_LEFT, "%s", kTypes[type]);
        return;
    }
    // The combo is at most 200 units wide and shrinks with a narrower cell.
    ImGui::SetNextItemWidth(min2(200.0f, w));
    if (ImGui::BeginCombo("##gametype", kTypes[type])) {
        for (int i = 0; i < 2; i++) {
            if (ImGui::Selectable(kTypes[i], i == type, 0, ImVec2(0.0f, 26.0f))) m.game_type = i;
        }
        ImGui::EndCombo();
    }
}

void internet_rows() {
    UiOnlineEdit& m = menu();
    const UiOnlineConfig& c = *g_online.config;
    row1(20.0f);
    ui_labelf(UI_ALIGN_LEFT, "Public server:");
    row1(34.0f);
    char text[160];
    snprintf(text, sizeof text, "%s%s  (%s)", c.game_type_row ? "" : "Connect to ", c.public_service, c.public_host);
    if (ui_button(text)) {
        // The entry is closed and the old message cleared before connecting, so neither half-typed
        // text nor an earlier failure stays beside the new attempt.
        ui_close_text_entry();
        m.dialog_message[0] = '\0';
        // A hosted LAN game is ended first; the client then goes to the other server instead of
        // staying its own host.
        if (net_is_hosting()) net_host_stop();
        if (!c.game_type_row) save_server(c.public_host);  // the shared menu keeps the choice
        if (net_resolve_server(c.public_host))
            net_connect();
        else if (!c.game_type_row)
            snprintf(m.dialog_message, sizeof m.dialog_message, "%.90s did not resolve (offline?)", c.public_host);
    }
    row1(8.0f);
    row1(20.0f);
    ui_labelf(UI_ALIGN_LEFT, "Custom server  (host or host:port, default port 27750):");
    row1(28.0f);
    const char* setting = setting_server();
    // Taken before the field is drawn, so the help row below first shows on the draw after the
    // click that starts editing.
    bool on = editing(UI_ENTRY_SERVER);
    if (is_public_or_empty(setting))
        snprintf(text, sizeof text, "(click here, type an address, press Enter)");
    else
        snprintf(text, sizeof text, "%.90s", setting);
    // Editing starts from the stored custom address so it can be corrected, but from an empty
    // field when only the public host is stored.
    if (entry_field(UI_ENTRY_SERVER, 90, "", text))
        ui_start_text_entry(UI_ENTRY_SERVER, is_public_or_empty(setting) ? "" : setting);
    if (on) {
        row1(18.0f);
        ui_labelf(UI_ALIGN_LEFT, "Enter saves the address, Esc cancels");
    }
    row1(30.0f);
    if (ui_button("Connect to custom server")) {
        bool just_set = false, refused = false;
        // Pressing the button in mid-edit counts as Enter: the typed text is saved first. With an
        // empty or closed field, the address already stored is used.
        if (editing(UI_ENTRY_SERVER) && m.entry_buffer[0]) {
            char typed[kUiEntryBytes];
            snprintf(typed, sizeof typed, "%s", m.entry_buffer);
            just_set = save_server(typed);
            refused = !just_set;  // never connect to the old server instead of the typed one
        }
        // Comes after the test and the copy above, because closing resets entry_target and
        // editing() would then be false.
        ui_close_text_entry();
        if (refused) return;
        if (is_public_or_empty(setting_server())) {
            snprintf(m.dialog_message, sizeof m.dialog_message, "Type an address in the box above first.");
            return;
        }
        if (net_is_hosting()) net_host_stop();
        // An address saved just now goes straight to net_connect; the short circuit skips
        // net_resolve_server, which is needed only for an address stored earlier.
        if (just_set || net_resolve_server(setting_server()))
            net_connect();
        else if (!c.game_type_row)
            snprintf(m.dialog_message, sizeof m.dialog_message, "%.60s did not resolve", setting_server());
    }
}

void lan_rows() {
    ui_row_dynamic(28.0f, 2);
    if (ui_button("Host a LAN game")) net_host_start();
    if (ui_button(net_discover_active() ? "Searching..." : "Find LAN games")) net_discover_start();
    row1(20.0f);
    ui_labelf(UI_ALIGN_LEFT, "Games on this network (click one to join):");
    int n = net_discover_count();
    if (n == 0) {
        row1(22.0f);
        // An empty list reads differently during a search and after it, so the player knows
        // whether waiting can still help.
        ui_labelf(UI_ALIGN_LEFT, "%s", net_discover_active() ? "searching..." : "none found - press Find LAN games");
        return;
    }
    for (int i = 0; i < n; i++) {
        char text[96], addr[64];
        // An entry that can no longer be read is skipped, not drawn blank.
        if (!net_discover_entry(i, text, sizeof text, addr, sizeof addr)) continue;
        char label[170];
        snprintf(label, sizeof label, "%s   [%s]", text, addr);
        row1(26.0f);
        // Two games may give the same label, and the GUI tells buttons apart by label; the index
        // as id keeps their clicks separate.
        ImGui::PushID(i);
        bool clicked = ui_button(label);
        ImGui::PopID();
        if (clicked) {
            save_server(addr);
            net_connect();
            break;  // the list may change under the click
        }
    }
}

// The shared menu's LAN part: host or stop, search, and one Join button per game found.
void family_lan_rows() {
    UiOnlineEdit& m = menu();
    row1(20.0f);
    ui_labelf(UI_ALIGN_LEFT, "On this network (LAN):");
    ui_row_dynamic(28.0f, 2);
    if (net_is_hosting()) {
        if (ui_button("Stop hosting")) {
            ui_close_text_entry();
            net_host_stop();
        }
    } else if (ui_button("Host a LAN game")) {
        ui_close_text_entry();
        // Hosting can fail, for which the player is told the port; the message appears lower in
        // the same dialog.
        if (!net_host_start())
            snprintf(m.dialog_message, sizeof m.dialog_message, "Could not host: UDP port %d is busy.", NET_PORT);
    }
    if (ui_button(net_discover_active() ? "Searching..." : "Find LAN games")) {
        ui_close_text_entry();
        net_discover_start();
    }
    int n = net_discover_count();
    if (n == 0 && !net_discover_active()) {
        row1(22.0f);
        ui_labelf(UI_ALIGN_LEFT, "(no LAN games found yet)");
    }
    for (int i = 0; i < n; i++) {
        char text[96], addr[72];
        if (!net_discover_entry(i, text, sizeof text, addr, sizeof addr)) continue;
        const UiColumn cols[2] = {{UI_COL_DYNAMIC, 0.0f}, {UI_COL_STATIC, 70.0f}};
        ui_row_template(26.0f, cols, 2);
        // Every row has a button labelled "Join", so without an id per row they would all be the
        // same widget to the GUI.
        ImGui::PushID(i);
        ui_labelf(UI_ALIGN_LEFT, "%s", text);
        bool clicked = ui_button_coloured("Join", &kJoinButton);
        ImGui::PopID();
        if (clicked) {
            ui_close_text_entry();
            // Connects to the found game without calling save_server, so the stored custom address
            // is not replaced by a LAN address. lan_rows does store it.
            if (net_resolve_server(addr)) net_connect();
            break;  // the list may change under the click
        }
    }
    row1(8.0f);
}

// The extra action's button and hint; done, it closes the window with its message shown.
void action_rows() {
    UiOnlineEdit& m = menu();
    row1(34.0f);
    if (ui_button_coloured(g_online.action_label, &kJoinButton)) {
        ui_close_text_entry();
        // Run after the entry is closed. Its message goes to the dialog in either case; on success
        // the dialog is closed, so a non-empty message is repeated on the on-screen display.
        int done = ui_online_run_extra_action();
        snprintf(m.dialog_message, 96, "%s", g_online.action_message);
        if (done) {
            m.online_dialog = false;
            if (g_online.action_message[0]) ui_osd_message(g_online.action_message, kUiOnlineActionFrames);
        }
    }
    if (g_online.action_hint && g_online.action_hint[0]) {
        row1(20.0f);
        ui_labelf(UI_ALIGN_LEFT, "%s", g_online.action_hint);
    }
    row1(8.0f);
}

// ---- The lobby ----

struct OwnRoom {
    bool found;
    int players;
    int capacity;
    char name[64];
};

OwnRoom own_room() {
    OwnRoom r{};
    int n = net_room_count();
    for (int i = 0; i < n; i++) {
        int id = 0, racing = 0, players = 0, mine = 0;
        char name[64];
        // Takes the first entry marked as the player's own. Entries that fail to read are passed
        // over, and with none left the zeroed record is returned.
        if (net_room_entry(i, &id, &racing, &players, &mine, name, sizeof name) && mine) {
            r.found = true;
            r.players = players;
            r.capacity = ui_online_room_capacity(i);
            snprintf(r.name, sizeof r.name, "%s", name);
            break;
        }
    }
    return r;
}

void heading_rows() {
    const UiOnlineConfig& c = *g_online.config;
    OwnRoom room = own_room();
    char text[160];
    row1(24.0f);
    // The order decides the heading: joining wins over a session, a session over a room, and a
    // room over plain hosting or the lobby. So a join in progress is shown even if the old room is
    // still listed.
    if (net_is_joining_room()) {
        ui_label_coloured(&kAmber, UI_ALIGN_LEFT, "Joining the room...");
    } else if (net_in_session()) {
        snprintf(text, sizeof text, "In a %s%s%s", c.session_noun, room.found ? "  -  " : "", room.found ? room.name : "");
        ui_label_coloured(&kAmber, UI_ALIGN_LEFT, text);
    } else {
        // The side label is never null, so testing its first character is enough to leave out the
        // "you are" part. A room with 2 of 8 players and no side reads "(2/8 players)" and ends
        // there.
        const char* side = ui_online_side_label(net_my_slot());
        if (room.found)
            snprintf(text, sizeof text, "You are in:  %s   (%d/%d players)%s%s", room.name, room.players, room.capacity,
                     side[0] ? "   -   you are " : "", side);
        else
            snprintf(text, sizeof text, "%s", net_is_hosting() ? "You are hosting a LAN game" : "You are in the lobby");
        ui_label_coloured(&kGreen, UI_ALIGN_LEFT, text);
    }
    char status[128];
    net_status_text(status, sizeof status);
    // Hosting is tested first, so a server name left in the client is not shown for a game on this
    // computer.
    const char* place = net_is_hosting()      ? "this computer (LAN)"
                        : !net_server_name()[0] ? "online"
                                                    : net_server_name();
    row1(18.0f);
    ui_labelf(UI_ALIGN_LEFT, "%s   -   %s", place, status);
}

// One line per roster entry, made of optional pieces: a player without a side and not ready shows
// the name alone. The height comes from panel_row, and the group scrolls when the list is longer.
void players_group(float height) {
    row1(height);
    ui_group_begin("Players", "Players", true, true);
    int n = net_roster_count();
    for (int i = 0; i < n; i++) {
        char name[64];
        int ready = 0, me = 0;
        if (!net_roster_entry(i, name, sizeof name, &ready, &me)) continue;
        row1(20.0f);
        const char* side = ui_online_side_label(net_roster_slot(i));
        ui_labelf(UI_ALIGN_LEFT, "%s%s%s%s%s", name, me ? " (you)" : "", side[0] ? "  - " : "", side,
                  ready ? "  [ready]" : "");
    }
    ui_group_end();
}

void rooms_group(float height) {
    const UiOnlineConfig& c = *g_online.config;
    row1(height);
    ui_group_begin("Rooms", "Rooms", true, true);
    int n = net_room_count();
    bool hosting = net_is_hosting();
    if (n == 0) {
        row1(20.0f);
        ui_labelf(UI_ALIGN_LEFT, "%s", hosting ? "(a LAN game is one room)" : "(waiting for the list...)");
    }
    for (int i = 0; i < n; i++) {
        int id = 0, racing = 0, players = 0, mine = 0;
        char name[64];
        if (!net_room_entry(i, &id, &racing, &players, &mine, name, sizeof name)) continue;
        // Four cells per room: name, count, state or Join, and the close button. Each path below
        // must fill all four, or the following room would start in the wrong column.
        const UiColumn cols[4] = {{UI_COL_DYNAMIC, 0.0f}, {UI_COL_STATIC, 34.0f}, {UI_COL_STATIC, 58.0f},
                                  {UI_COL_STATIC, 28.0f}};
        ui_row_template(28.0f, cols, 4);
        ImGui::PushID(i);
        char text[80];
        if (mine) {
            snprintf(text, sizeof text, "> %s", name);
            ui_label_coloured(&kGreen, UI_ALIGN_LEFT, text);
        } else {
            ui_labelf(UI_ALIGN_LEFT, "%s", name);
        }
        const int capacity = ui_online_room_capacity(i);
        ui_labelf(UI_ALIGN_LEFT, "%d/%d", players, capacity);
        // The first match wins: own room, incompatible version (shared menu only), running,
        // joinable, full. A running room with free places therefore offers no Join button.
        if (mine)
            ui_label_coloured(&kGreen, UI_ALIGN_CENTRED, "HERE");
        else if (!c.game_type_row && !net_room_compatible(i))
            ui_label_coloured(&kSalmon, UI_ALIGN_CENTRED, "other ver");
        else if (racing)
            ui_label_coloured(&kSalmon, UI_ALIGN_CENTRED, c.running_tag ? c.running_tag : "playing");
        else if (players < capacity) {
            // The button call comes first in the condition, so the button is drawn even when
            // hosting or a locked session makes a click do nothing.
            if (ui_button_coloured("Join", &kJoinButton) && !hosting && !session_locked()) net_join_room(id);
        } else
            ui_label_coloured(&kSalmon, UI_ALIGN_CENTRED, "full");
        // Only an empty, idle room that is not the player's own can be closed, and only while the
        // list holds more than one, so the last room gets no button.
        if (players == 0 && !mine && !racing && n > 1) {
            if (ui_button_coloured("X", &kCloseRoomButton) && !hosting) net_close_room(id);
        } else {
            // Uses up the fourth cell without drawing, which keeps the columns of the next row in
            // place.
            ui_layout_cell(nullptr, nullptr);
        }
        ImGui::PopID();
    }
    ui_group_end();
}

// Shows the newest lines only, as many as fit, in place of scrolling.
void chat_group(float row_h) {
    ui_group_begin("Chat", "Chat", true, false);
    // Rows at their own 22-unit pitch: the count that fits the group is worked out so.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    int count = net_chat_count();
    // The 36 units are held back from the group height before dividing by the row pitch: 220 gives
    // 184 / 22 = 8 lines. A height below 36 gives zero or less, which the next line turns into 0.
    int fit = (int)((row_h - 36.0f) / 22.0f);
    int shown = mini(count, fit > 0 ? fit : 0);
    if (count == 0) {
        row1(22.0f);
        ui_labelf(UI_ALIGN_LEFT, "No messages yet - say hello.");
    }
    for (int i = count - shown; i < count; i++) {
        char line[128];
        if (!net_chat_line(i, line, sizeof line)) continue;
        row1(22.0f);
        ui_labelf(UI_ALIGN_LEFT, "%s", line);
    }
    ui_layout_end();
    ImGui::PopStyleVar();  // inside the group: the GUI checks its style stack per window
    ui_group_end();
}

void panel_row(float LW, float LH) {
    // The 215 units leave space for the rows above and below the panel. A lobby 820 high gives
    // 605; one of 400 would give 185 and is raised to the minimum of 220.
    float R = max2(220.0f, LH - 215.0f);
    const UiColumn cols[2] = {{UI_COL_STATIC, LW >= 560.0f ? 320.0f : 250.0f}, {UI_COL_DYNAMIC, 0.0f}};
    ui_row_template(R, cols, 2);
    ui_group_begin("Sidebar", nullptr, false, false);
    // Players get 30 percent but at least 84, and rooms the rest less 50 for the button row and
    // spacing. For R = 605 that is 181.5 and 373.5; for R = 220 it is 84 and 86.
    float P = max2(84.0f, 0.3f * R);
    players_group(P);
    rooms_group(R - P - 50.0f);
    row1(30.0f);
    if (ui_button("+ New room...") && !net_is_hosting() && !session_locked()) {
        // The flag only asks for the dialog; ui_lobby_window draws it after the lobby window has
        // ended.
        menu().room_dialog = true;
        room_entry_start();
    }
    ui_group_end();
    chat_group(R);
}

void chat_row() {
    UiOnlineEdit& m = menu();
    const UiColumn cols[2] = {{UI_COL_DYNAMIC, 0.0f}, {UI_COL_STATIC, 90.0f}};
    ui_row_template(28.0f, cols, 2);
    if (entry_field(UI_ENTRY_CHAT, 96, "", "Type a message...")) ui_start_text_entry(UI_ENTRY_CHAT, "");
    if (ui_button("Send")) {
        // Send has two uses: with no chat entry open it opens one, and otherwise it sends. An
        // empty line is not sent, and the entry stays open after sending for the next message.
        if (!editing(UI_ENTRY_CHAT)) {
            ui_start_text_entry(UI_ENTRY_CHAT, "");
        } else if (m.entry_buffer[0]) {
            net_send_chat(m.entry_buffer);
            m.entry_buffer[0] = '\0';
        }
    }
}

void button_row() {
    UiOnlineEdit& m = menu();
    ui_row_dynamic(28.0f, 4);
    // The state is read from the roster, not kept here, so the label changes only when the roster
    // shows the new state.
    bool ready = ui_my_ready();
    if (ui_button(ready ? "Not ready" : "Ready") && !session_locked()) net_set_ready(!ready);
    char start[48];
    snprintf(start, sizeof start, "Start %s", g_online.config->session_noun);
    if (ui_button(start) && !session_locked()) net_request_start();
    if (net_is_hosting()) {
        if (ui_button("Stop hosting")) net_host_stop();
    } else if (ui_button("Disconnect")) {
        net_disconnect();
    }
    if (ui_button("Close")) {
        m.online_dialog = false;
        ui_close_text_entry();
    }
}

void new_room_dialog(float W, float H) {
    UiOnlineEdit& m = menu();
    float w = min2(400.0f, W - 16.0f);
    place_centred(W, H, w, 150.0f);
    // Asked for on each draw, so the lobby behind cannot come to the front while the dialog is
    // open.
    ImGui::SetNextWindowFocus();
    if (ImGui::Begin("New room", nullptr, kDialogFlags)) {
        ui_layout_reset();
        row1(20.0f);
        ui_labelf(UI_ALIGN_LEFT, "Name your room (others will see it in the list):");
        row1(30.0f);
        if (entry_field(UI_ENTRY_ROOM, 24, "", "(click to type a name)")) room_entry_start();
        ui_row_dynamic(30.0f, 2);
        if (ui_button("Create")) {
            // Must come before the entry is closed, because editing() is false afterwards. When
            // the player has left the field, the room is requested with an empty name.
            net_create_room(editing(UI_ENTRY_ROOM) ? m.entry_buffer : "");
            m.room_dialog = false;
            ui_close_text_entry();
        }
        if (ui_button("Cancel")) {
            m.room_dialog = false;
            ui_close_text_entry();
        }
        ui_layout_end();
    }
    ImGui::End();
}

// <PREFIX>_UI_NEWROOM: the test switch that opens the room dialog once.
bool newroom_switch_set() {
    // Only the presence of the switch counts, not its value.
    return cfg().switch_text && cfg().switch_text("UI_NEWROOM") != nullptr;
}

// Compares the scancode, so it is the physical key in the T position whatever the keyboard layout.
bool is_t_key(const SDL_Event* e) { return e->key.keysym.scancode == SDL_SCANCODE_T; }

}  // namespace

// The record is kept by pointer and must outlive its use. It is set before the install hook runs,
// so calls the hook makes into this module already see the new config. Null brings back the
// built-in record.
void ui_online_install(const UiOnlineConfig* config) {
    g_online.config = config ? config : &kNoMenu;
    if (g_online.config->install) g_online.config->install();
}

const UiOnlineConfig* ui_online_config() { return g_online.config; }

UiOnlineEdit* ui_online_edit() {
    // Asks the config's hook each time, so the menu decides where its record lives, and callers
    // always get a usable pointer.
    UiOnlineEdit* e = g_online.config->edit ? g_online.config->edit() : nullptr;
    return e ? e : &g_own_edit;
}

const UiOnlineWindows* ui_online_windows() {
    static const UiOnlineWindows kWindows = {ui_lobby_window, ui_online_dialog, ui_chat_box};
    return &kWindows;
}

void ui_online_reset() {
    const UiOnlineConfig* c = g_online.config;
    // Clears the extra action, the chat timer and the room switch, which will be read again, but
    // the config is saved around it and stays installed. An edit record owned by the config is not
    // touched here.
    g_online = OnlineState{};
    g_online.config = c;
    g_own_edit = UiOnlineEdit{};
    ui_online_page_reset();
}

const char* ui_online_side_label(int slot) {
    // A negative slot means no side and skips the hook; callers may rely on a non-null result.
    const char* s = cfg().side_label && slot >= 0 ? cfg().side_label(slot) : nullptr;
    return s ? s : "";
}

int ui_online_room_capacity(int index) {
    // The config chooses between a capacity per listed room and one fixed number for all, in which
    // case index is not used.
    return cfg().capacity_from_list ? net_room_capacity(index) : cfg().room_capacity;
}

void ui_online_set_extra_action(int (*run)(char* message, size_t size), const char* label, const char* hint) {
    g_online.action = run;
    // The label falls back from the argument to the config's own and then to an empty text, so it
    // is null only when run is null and the action is being removed.
    g_online.action_label = run ? (label ? label : cfg().extra_label ? cfg().extra_label : "") : nullptr;
    g_online.action_hint = run ? hint : nullptr;
}

bool ui_online_has_extra_action() { return g_online.action != nullptr; }

int ui_online_run_extra_action() {
    if (!g_online.action) return 0;
    // Emptied first, so an action that writes nothing does not show the previous message; the last
    // byte is set afterwards in case the action filled the whole buffer.
    g_online.action_message[0] = '\0';
    int done = g_online.action(g_online.action_message, sizeof g_online.action_message);
    g_online.action_message[sizeof g_online.action_message - 1] = '\0';
    return done;
}

const char* ui_online_action_message() { return g_online.action_message; }

const char* ui_online_extra_label() {
    if (g_online.action && g_online.action_label) return g_online.action_label;
    // The config's label is given even when no action is set; ui_online_has_extra_action tells the
    // two cases apart.
    return cfg().extra_label ? cfg().extra_label : "";
}

const char* ui_online_extra_hint() { return g_online.action && g_online.action_hint ? g_online.action_hint : ""; }

// ---- Text entry ----

int ui_entry_limit(int target) {
    switch (target) {
    case UI_ENTRY_SERVER: return 126;
    case UI_ENTRY_NAME: return 16;
    case UI_ENTRY_CHAT: return 96;
    case UI_ENTRY_ROOM: return 24;
    default: return 0;
    }
}

void ui_close_text_entry() {
    UiOnlineEdit& m = menu();
    // SDL text input is stopped only if an entry or the quick chat was open. The buffer is left as
    // it is; the next start overwrites it.
    if (m.entry_target >= 0 || m.quick_chat_open) SDL_StopTextInput();
    m.entry_target = UI_ENTRY_NONE;
    m.quick_chat_open = false;
    m.swallow_t = false;
}

void ui_start_text_entry(int target, const char* initial) {
    if (ui_entry_limit(target) == 0) return;
    UiOnlineEdit& m = menu();
    // Ends the entry before it, so switching fields drops the uncommitted text of the old one.
    if (m.entry_target >= 0 || m.quick_chat_open) ui_close_text_entry();
    snprintf(m.entry_buffer, sizeof m.entry_buffer, "%s", initial ? initial : "");
    m.entry_target = target;
    SDL_StartTextInput();
}

void ui_entry_text(const char* text) {
    UiOnlineEdit& m = menu();
    // The key press that opened the quick chat may also produce a "t" as text. That one piece is
    // dropped; any other first piece is kept, and the flag is cleared in both cases.
    if (m.swallow_t) {
        m.swallow_t = false;
        if ((text[0] == 't' || text[0] == 'T') && text[1] == '\0') return;
    }
    size_t len = strnlen(m.entry_buffer, kUiEntryBytes - 1);
    size_t add = strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    size_t limit = (size_t)ui_entry_limit(m.entry_target);
    // Refusing a piece that does not fit, instead of cutting it, keeps a multi-byte character
    // whole: a name of 15 bytes does not take a 2-byte letter, as 17 is over 16. The second test
    // leaves a byte for the terminator.
    if (len + add > limit || len + add >= kUiEntryBytes) return;  // whole pieces only
    memcpy(m.entry_buffer + len, text, add);
    m.entry_buffer[len + add] = '\0';
}

void ui_entry_backspace() {
    UiOnlineEdit& m = menu();
    size_t len = strnlen(m.entry_buffer, kUiEntryBytes - 1);
    while (len > 0 && ((unsigned char)m.entry_buffer[len - 1] & 0xC0) == 0x80) len--;
    // The loop above has stepped over UTF-8 continuation bytes, so this removes the lead byte. For
    // a 2-byte letter at the end, len goes from 2 to 1 and then to 0, and the whole letter is
    // gone.
    if (len > 0) len--;
    m.entry_buffer[len] = '\0';
}

void ui_entry_commit() {
    UiOnlineEdit& m = menu();
    prepare();
    switch (m.entry_target) {
    case UI_ENTRY_CHAT:
        // Chat is the one entry that stays open after Enter, emptied for the next line; Enter on
        // an empty line does nothing.
        if (m.entry_buffer[0]) {
            net_send_chat(m.entry_buffer);
            m.entry_buffer[0] = '\0';
        }
        break;
    case UI_ENTRY_ROOM:
        net_create_room(m.entry_buffer);
        m.room_dialog = false;
        ui_close_text_entry();
        break;
    case UI_ENTRY_NAME:
        // The config's hook takes the place of the client call, so a menu that stores the name is
        // responsible for passing it on.
        if (cfg().save_net_name) cfg().save_net_name(m.entry_buffer);
        else net_set_player_name(m.entry_buffer);
        ui_close_text_entry();
        break;
    case UI_ENTRY_SERVER:
        save_server(m.entry_buffer);
        ui_close_text_entry();
        break;
    default: break;
    }
}

// Returns 1 for every event, so while an entry is open no key reaches the menu or the game behind
// it.
int ui_entry_event(const SDL_Event* e) {
    switch (e->type) {
    case SDL_TEXTINPUT: {
        // One byte longer than SDL's text field and terminated by hand, so reading it does not
        // depend on the event's own terminator.
        char text[SDL_TEXTINPUTEVENT_TEXT_SIZE + 1];
        memcpy(text, e->text.text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        text[SDL_TEXTINPUTEVENT_TEXT_SIZE] = '\0';
        ui_entry_text(text);
        return 1;
    }
    case SDL_KEYDOWN: {
        SDL_Scancode sc = e->key.keysym.scancode;
        if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)
            ui_entry_commit();
        else if (sc == SDL_SCANCODE_ESCAPE)
            ui_close_text_entry();
        else if (sc == SDL_SCANCODE_BACKSPACE)
            ui_entry_backspace();
        return 1;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        // Mouse events still go to the GUI, so buttons such as Send or Close work while text is
        // being typed.
        ui_handle_event(e);
        return 1;
    default: return 1;
    }
}

bool ui_my_ready() {
    int n = net_roster_count();
    for (int i = 0; i < n; i++) {
        char name[64];
        int ready = 0, me = 0;
        // Without an own entry in the roster, for example when offline with an empty one, the
        // player counts as not ready.
        if (net_roster_entry(i, name, sizeof name, &ready, &me) && me) return ready != 0;
    }
    return false;
}

void ui_online_dialog(float W, float H) {
    prepare();
    UiOnlineEdit& m = menu();
    // Read once, so the game type row and the rows below agree within one draw even if the
    // connection changes in between.
    bool online = net_is_online();
    if (g_online.config->game_type_row)
        place_centred(W, H, min2(460.0f, W - 8.0f), min2(410.0f, H - 40.0f));
    else
        place_centred(W, H, min2(620.0f, W - 16.0f), min2(560.0f, H - 16.0f));
    if (ImGui::Begin("Online play", nullptr, kDialogFlags)) {
        ui_layout_reset();
        if (g_online.config->game_type_row) game_type_row(online);
        name_row(g_online.config->game_type_row ? "   (Enter saves)" : "   (Enter saves, Esc cancels)");
        // The shared menu shows LAN, extra action and internet rows together at all times. With a
        // game type row, only the chosen kind is shown, and nothing but status and Close once
        // online.
        if (!g_online.config->game_type_row) {
            family_lan_rows();
            if (g_online.action) action_rows();
            internet_rows();
            if (m.dialog_message[0]) {
                row1(20.0f);
                ui_labelf(UI_ALIGN_LEFT, "%s", m.dialog_message);
            }
        } else if (!online) {
            if (m.game_type == 1)
                internet_rows();
            else
                lan_rows();
            if (m.dialog_message[0]) {
                row1(20.0f);
                ui_labelf(UI_ALIGN_LEFT, "%s", m.dialog_message);
            }
        }
        status_row();
        row1(28.0f);
        if (ui_button("Close")) {
            m.online_dialog = false;
            m.dialog_message[0] = '\0';
            ui_close_text_entry();
        }
        // Layout is ended only if Begin returned true, but ImGui::End below is called in either
        // case, as the GUI requires.
        ui_layout_end();
    }
    ImGui::End();
}

void ui_lobby_window(float W, float H) {
    prepare();
    UiOnlineEdit& m = menu();
    // (A record with its own test room opens the dialog with the menu instead.)
    if (g_online.newroom == NEWROOM_UNREAD)
        g_online.newroom = !cfg().test_room_name && newroom_switch_set() ? NEWROOM_SET : NEWROOM_UNSET;
    if (g_online.newroom == NEWROOM_SET) {
        // Marked used even when hosting prevents the dialog, so the switch does not open it later
        // in the run.
        g_online.newroom = NEWROOM_USED;
        if (!net_is_hosting()) {
            m.room_dialog = true;
            room_entry_start();
        }
    }
    // Capped at 1100 x 820, else the screen less a margin: 640 x 480 gives 624 x 464, and
    // panel_row then gets a height of 249.
    float LW = min2(1100.0f, W - 16.0f), LH = min2(820.0f, H - 16.0f);
    place_centred(W, H, LW, LH);
    bool open = true;
    if (ImGui::Begin("Lobby", &open, kDialogFlags)) {
        ui_layout_reset();
        heading_rows();
        name_row("   (Enter saves, Esc cancels)");
        panel_row(LW, LH);
        chat_row();
        button_row();
        ui_layout_end();
    }
    ImGui::End();
    if (!open) {
        // The title bar's close box does the same as the Close button: it hides the window and
        // ends the entry, but does not disconnect.
        m.online_dialog = false;
        ui_close_text_entry();
    }
    // Both flags are tested after the lobby was drawn, so closing the lobby hides the room dialog
    // in the same frame, and New room shows it in the same frame.
    if (m.room_dialog && m.online_dialog) new_room_dialog(W, H);
}

bool ui_chat_is_open() { return menu().quick_chat_open; }

bool ui_chat_event(const SDL_Event* e) {
    UiOnlineEdit& m = menu();
    if (!e || !ui_context() || menu_is_open()) return false;
    if (m.quick_chat_open) {
        // Releasing T ends the wait for its text, so on a layout where the key produced no "t",
        // one typed later is not lost.
        if (e->type == SDL_KEYUP && is_t_key(e)) m.swallow_t = false;
        // T closes the line only while it is empty; after the first character it is an ordinary
        // letter. Key repeat and the opening press itself are ruled out, or holding T would close
        // the line at once.
        if (e->type == SDL_KEYDOWN && is_t_key(e) && !e->key.repeat && !m.entry_buffer[0] && !m.swallow_t) {
            ui_close_text_entry();
            return true;
        }
        ui_entry_event(e);
        return true;
    }
    // Opens only while online and on a fresh press; otherwise the event is returned as not taken
    // and can go on to the game.
    if (e->type == SDL_KEYDOWN && is_t_key(e) && !e->key.repeat && net_is_online()) {
        // The menu sees session starts only on frames it draws; with the menu closed there
        // is nothing left for a start to close, so a start it has not seen yet must not
        // close this chat line on its next draw.
        m.in_session_before = net_in_session();
        ui_start_text_entry(UI_ENTRY_CHAT, "");
        // Both flags are set after ui_start_text_entry, because that may close an older entry,
        // which clears them.
        m.quick_chat_open = true;
        m.swallow_t = true;
        return true;
    }
    return false;
}

bool ui_chat_update() {
    UiOnlineEdit& m = menu();
    // With the menu open the serial is not updated, so a message that arrives meanwhile counts as
    // new on the first call after the menu closes.
    if (!ui_context() || menu_is_open()) return false;
    unsigned serial = net_chat_serial();
    if (serial != g_online.chat_serial) {
        g_online.chat_serial = serial;
        g_online.chat_box_until = SDL_GetTicks() + kChatBoxMs;
        if (net_in_session() && !m.quick_chat_open)
            ui_osd_message("New chat message  -  press T to read and reply", kChatOsdFrames);
    }
    if (net_is_online()) {
        // In a session the box shows only while the player is typing, so chat does not cover the
        // game; the short notice above stands in for it.
        if (net_in_session()) return m.quick_chat_open;
        if (m.quick_chat_open) return true;
        // SDL_TICKS_PASSED compares by signed difference, which stays right when the 32-bit tick
        // count wraps, unlike a plain comparison.
        return net_chat_count() > 0 && !SDL_TICKS_PASSED(SDL_GetTicks(), g_online.chat_box_until);
    }
    // A lost connection ends the quick chat here, since ui_chat_event would otherwise go on taking
    // every key for a line that cannot be sent.
    if (m.quick_chat_open) ui_close_text_entry();
    return false;
}

void ui_chat_box(float W, float H) {
    UiOnlineEdit& m = menu();
    bool open = m.quick_chat_open;
    int c = net_chat_count();
    int k = mini(c, open ? 8 : 5);
    // Three messages give 72 units closed or 102 with the input line. Closed with none it is 12,
    // under the 30 tested next, so nothing is drawn; open with none it is 42 and the input line
    // still shows.
    float height = (float)k * 20.0f + (open ? 42.0f : 12.0f);
    if (height < 30.0f) return;
    // Placed by its lower edge, 44 units above the bottom of the screen, so the box grows upwards
    // as lines are added.
    ImGui::SetNextWindowPos(ImVec2(8.0f, H - height - 44.0f), ImGuiCond_Always);
    const bool base = g_online.config->game_type_row;
    const float width = base ? (W < 520.0f ? W - 16.0f : 500.0f) : min2(620.0f, W - 16.0f);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    // Rows 18 high at a 20-unit pitch inside a 6-unit margin: what the height above holds.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    if (ImGui::Begin("chat", nullptr, flags)) {
        ui_layout_reset();
        // Begins at c - k to show the last k lines, oldest at the top, with the newest just above
        // the input line.
        for (int i = c - k; i < c; i++) {
            char line[128];
            if (!net_chat_line(i, line, sizeof line)) continue;
            row1(18.0f);
            ui_labelf(UI_ALIGN_LEFT, "%s", line);
        }
        if (open) {
            row1(24.0f);
            if (base)
                ui_labelf(UI_ALIGN_LEFT, "> %.96s_   (Enter sends, T or Esc closes)", m.entry_buffer);
            else
                ui_labelf(UI_ALIGN_LEFT, "Say: %.96s_   (Enter sends, Esc closes)", m.entry_buffer);
        }
        ui_layout_end();
    }
    ImGui::End();
    // Takes back both style values pushed before Begin; the count must match the pushes, and it
    // comes after End because they were pushed outside the window.
    ImGui::PopStyleVar(2);
}
