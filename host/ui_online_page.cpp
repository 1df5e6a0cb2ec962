// The online module on the shared menu framework: the Online page of rows (connection,
// LAN games, ready and start, chat and rooms) with its in-place edits, and the overlay
// that draws the online windows over the open menu and the chat box over the game.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/bindings.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/lan_discovery.h"
#include "net/net_client.h"
#include "net/net_session.h"

namespace {

// Builds a menu page whose rows follow the live network state, and an overlay that draws the
// online windows and the chat box. Both work on the one edit record behind edit(), so a row of the
// page and a window share the same entry target and text buffer. An edit begun on a row takes the
// framework's modal slot, and page_modal gives it back once the entry target is negative. Entries
// of the windows and of the quick chat get their keys through overlay_event instead.
// ui_online_page_init has to run first, because it installs the configuration that cfg()
// dereferences.
constexpr int kHintChatLines = 6;
// Rows 0 to 6 are the same offline and online, so 7 is the first free row. With the extra action
// there, Ready moves from row 7 to row 8.
constexpr int kActionRow = 7;

struct PageState {
    // Guards the installation, so a repeated init does not register the overlay twice and have it
    // drawn and offered events twice.
    bool overlay_added;
    bool page_edit;  // the open entry was started from a row of the page
    bool menu_opened;  // the test switches are looked at the first time only
};
PageState g_page;

UiOnlineEdit& edit() { return *ui_online_edit(); }
const UiOnlineConfig& cfg() { return *ui_online_config(); }
// Runs ahead of the network queries in the page callbacks and the overlay, so those see the
// configured module. The hook is optional.
void prepare() {
    if (cfg().configure) cfg().configure();
}
// The target alone is not enough: the lobby window also opens a chat entry, and then the Say row
// must not show its buffer.
bool page_editing(int target) { return g_page.page_edit && edit().entry_target == target; }
// With the extra action, row 7 is its own and the rows after it move down by one.
int extra_rows() { return cfg().extra_label ? 1 : 0; }
// Offline, the found LAN games start here: row 7, or row 8 with the extra action.
int fixed_offline() { return 7 + extra_rows(); }
// Online, the players start here and the rooms follow them. With no extra action, 2 players and 3
// rooms, players are rows 11 and 12 and rooms are rows 13 to 15.
int fixed_online() { return 11 + extra_rows(); }

// Ends the page's edit when its entry is closed (committed or cancelled); a null event is
// the menu closing under it.
int page_modal(const SDL_Event* e, void*) {
    if (!e) {
        ui_close_text_entry();
    } else if (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button == SDL_CONTROLLER_BUTTON_B) {
        ui_close_text_entry();
    } else {
        bool enter = e->type == SDL_KEYDOWN && (e->key.keysym.scancode == SDL_SCANCODE_RETURN ||
                                                e->key.keysym.scancode == SDL_SCANCODE_KP_ENTER);
        // Read before the event is handled, since handling may close the entry and lose the target
        // that the chat test below needs.
        int target = edit().entry_target;
        ui_entry_event(e);
        if (enter && target == UI_ENTRY_CHAT) ui_close_text_entry();  // one line from the page
    }
    // Zero keeps the modal slot, so the next event comes here again. A nonzero result makes
    // uix_menu_route release the slot.
    if (edit().entry_target >= 0) return 0;
    g_page.page_edit = false;
    return 1;
}

// The modal slot is taken after checking that the entry really opened for this target. If it did
// not, the menu keeps its normal navigation.
void page_edit_start(int target, const char* initial) {
    ui_start_text_entry(target, initial);
    g_page.page_edit = edit().entry_target == target;
    if (g_page.page_edit) uix_begin_modal(page_modal, nullptr);
}

int online_rows() { return net_is_online() ? fixed_online() + net_roster_count() + net_room_count() : 0; }

// Asked again on each use, so rows appear and vanish as games are found or players and rooms come
// and go.
int page_count() {
    prepare();
    if (net_is_online()) return online_rows();
    return fixed_offline() + net_discover_count();
}

// No row takes Left or Right, and the drop-down draws no arrow buttons for this page.
bool page_adjustable(int) { return false; }

// Tests must follow the row layout from top to bottom. The extra action comes first because it has
// its own condition in both states, and offline the remaining rows can all be chosen.
bool page_enabled(int item) {
    if (extra_rows() && item == kActionRow) return ui_online_has_extra_action();
    if (!net_is_online()) return true;
    if (item == 8 + extra_rows()) return net_all_ready();
    int first_room = fixed_online() + net_roster_count();
    if (item < fixed_online()) return true;
    // Player rows are for reading, so they are greyed.
    if (item < first_room) return false;
    return net_room_compatible(item - first_room) && !net_is_hosting();
}

// Shows the buffer with a trailing underscore as a cursor while the row is edited, so "abc" reads
// "abc_", and the idle text otherwise.
void field_value(int target, const char* idle, char* value, size_t vs) {
    if (page_editing(target))
        snprintf(value, vs, "%s_", edit().entry_buffer);
    else
        snprintf(value, vs, "%s", idle);
}

// If the roster lookup fails, the row keeps the empty strings set by page_label. Slots count from
// 0 and are shown from 1, so slot 0 reads "Player 1".
void player_row(int i, char* name, size_t ns, char* value, size_t vs) {
    char who[64] = "";
    int ready = 0, me = 0;
    if (!net_roster_entry(i, who, sizeof who, &ready, &me)) return;
    snprintf(name, ns, "Player %d", net_roster_slot(i) + 1);
    const char* side = ui_online_side_label(net_roster_slot(i));
    snprintf(value, vs, "%s%s%s%s%s", who, side[0] ? "   " : "", side, ready ? "   ready" : "", me ? "   (you)" : "");
}

// With 2 players in a room for 8 that is not playing, the value reads "2/8  lobby" after the
// room's name. A failed lookup leaves the row blank.
void room_row(int i, char* name, size_t ns, char* value, size_t vs) {
    int id = 0, running = 0, players = 0, mine = 0;
    char room[64] = "";
    if (!net_room_entry(i, &id, &running, &players, &mine, room, sizeof room)) return;
    snprintf(name, ns, "Room %d", id);
    snprintf(value, vs, "%s  %d/%d  %s%s%s", room, players, ui_online_room_capacity(i), running ? "playing" : "lobby",
             mine ? "  (you are here)" : "", net_room_compatible(i) ? "" : "  [other version]");
}

// Decodes the row number with the same layout as page_enabled and page_activate. A row added or
// moved here must be moved in those two and in the fixed_ functions as well.
void page_label(int item, char* name, size_t ns, char* value, size_t vs) {
    prepare();
    const bool online = net_is_online();
    const bool hosting = net_is_hosting();
    // Cleared first, because several paths return without writing a value and the drop-down then
    // puts the name on the button.
    name[0] = value[0] = '\0';
    switch (item) {
    case 0: snprintf(name, ns, "%s", online ? "Lobby / chat..." : "Host / join a game..."); return;
    case 1:
        snprintf(name, ns, "Server");
        field_value(UI_ENTRY_SERVER, ui_online_server_text(), value, vs);
        return;
    case 2:
        snprintf(name, ns, "Name");
        field_value(UI_ENTRY_NAME, net_player_name(), value, vs);
        return;
    // Hosting is tested before online, so a host that also counts as online gets the row that
    // stops hosting. page_activate uses the same order.
    case 3: snprintf(name, ns, "%s", hosting ? "Stop hosting" : online ? "Disconnect" : "Connect"); return;
    case 4:
        snprintf(name, ns, "Status");
        net_status_text(value, vs);
        return;
    case 5: snprintf(name, ns, "%s", hosting ? "Stop hosting" : "Host a LAN game"); return;
    case 6:
        snprintf(name, ns, "Find LAN games");
        if (net_discover_active()) snprintf(value, vs, "searching...");
        return;
    default: break;
    }
    if (extra_rows() && item == kActionRow) {
        snprintf(name, ns, "%s", ui_online_extra_label());
        snprintf(value, vs, "%s", ui_online_has_extra_action() ? ui_online_extra_hint() : "(not in this game)");
        return;
    }
    if (!online) {
        char text[96] = "", addr[72] = "";
        snprintf(name, ns, "Join");
        if (net_discover_entry(item - fixed_offline(), text, sizeof text, addr, sizeof addr))
            snprintf(value, vs, "%s", text);
        return;
    }
    // Taking off the extra row keeps the cases at 7 to 10 in both layouts: with the action
    // present, Ready is item 8 and becomes case 7.
    switch (item - extra_rows()) {
    case 7:
        snprintf(name, ns, "Ready");
        snprintf(value, vs, "%s", net_my_ready() ? "Yes  (Enter: not ready)" : "No  (Enter: ready)");
        return;
    case 8:
        snprintf(name, ns, "Start");
        snprintf(value, vs, "%s", net_all_ready() ? "Start!" : "waiting for everyone to be Ready");
        return;
    case 9:
        snprintf(name, ns, "Say");
        field_value(UI_ENTRY_CHAT, "(Enter: type a line)", value, vs);
        return;
    case 10:
        snprintf(name, ns, "New room");
        field_value(UI_ENTRY_ROOM, "(Enter: name it)", value, vs);
        return;
    default: break;
    }
    // Players come before rooms. With 11 fixed rows and 2 players, item 14 is room index 14 - 11 -
    // 2 = 1.
    int roster = net_roster_count();
    if (item - fixed_online() < roster)
        player_row(item - fixed_online(), name, ns, value, vs);
    else
        room_row(item - fixed_online() - roster, name, ns, value, vs);
}

// Connects when the game is still in the found list and its address resolves; otherwise the press
// has no effect.
void join_found(int i) {
    char text[96], addr[72];
    if (net_discover_entry(i, text, sizeof text, addr, sizeof addr) && net_resolve_server(addr)) net_connect();
}

void page_activate(int item, int direction) {
    // A row pressed during an open entry is ignored, so the target and the typed text are not
    // replaced halfway.
    if (direction != 0 || edit().entry_target >= 0) return;
    prepare();
    const bool online = net_is_online();
    const bool hosting = net_is_hosting();
    UiOnlineEdit& m = edit();
    switch (item) {
    case 0:
        m.online_dialog = true;
        m.dialog_message[0] = '\0';
        // Opened without page_edit, so the keys reach this entry through overlay_event_routed and
        // not through the modal slot.
        if (online) ui_start_text_entry(UI_ENTRY_CHAT, "");
        return;
    case 1: page_edit_start(UI_ENTRY_SERVER, ui_online_server_text()); return;
    case 2: page_edit_start(UI_ENTRY_NAME, net_player_name()); return;
    case 3:
        if (hosting) {
            net_host_stop();
        } else if (online) {
            net_disconnect();
        } else {
            // The configured address is put in place before connecting, since an earlier step may
            // have set another server, as join_found does.
            net_set_server(ui_online_server_text());
            net_connect();
        }
        return;
    case 4: return;
    case 5:
        if (hosting) net_host_stop();
        else net_host_start();
        return;
    case 6: net_discover_start(); return;
    default: break;
    }
    if (extra_rows() && item == kActionRow) {
        if (!ui_online_has_extra_action()) return;
        ui_online_run_extra_action();
        if (ui_online_action_message()[0]) ui_osd_message(ui_online_action_message(), kUiOnlineActionFrames);
        return;
    }
    if (!online) {
        join_found(item - fixed_offline());
        return;
    }
    switch (item - extra_rows()) {
    case 7: net_set_ready(!net_my_ready()); return;
    case 8:
        if (net_all_ready()) net_request_start();
        return;
    case 9: page_edit_start(UI_ENTRY_CHAT, ""); return;
    case 10: {
        char initial[40];
        // The name is cut at 16 bytes. With the 7 bytes of "'s room" and the terminator that is at
        // most 24, well within the 40.
        snprintf(initial, sizeof initial, "%.16s's room", net_player_name());
        page_edit_start(UI_ENTRY_ROOM, initial);
        return;
    }
    default: break;
    }
    // Negative for a player row: item 12 with 11 fixed rows and 2 players gives -1, which the next
    // test turns away.
    int r = item - fixed_online() - net_roster_count();
    int id = 0, running = 0, players = 0, mine = 0;
    char room[64];
    // The mine flag is filled in by net_room_entry, so it has to be tested after that call. It
    // stops a second join of the room the player is already in.
    if (r >= 0 && page_enabled(item) && net_room_entry(r, &id, &running, &players, &mine, room, sizeof room) && !mine)
        net_join_room(id);
}

void page_draw_custom(UixTextf textf) {
    int n = net_chat_count();
    const char* said = ui_online_action_message();
    if (n == 0) {
        if (said[0]) textf("%s", said);
        textf("%s", net_is_online() ? "(chat: Say)" : "Online play: Connect to a server, or Host / Find a LAN game.");
        return;
    }
    // Shows the newest lines: with 10 lines and a limit of 6 it starts at index 4.
    for (int i = n > kHintChatLines ? n - kHintChatLines : 0; i < n; i++) {
        char line[160];
        if (net_chat_line(i, line, sizeof line)) textf("%s", line);
    }
    if (said[0]) textf("%s", said);
}

const UixPage kOnlinePage = {
    "Online", 560.0f, 110.0f, 24.0f, page_count, page_adjustable, page_enabled, page_label, page_activate,
    page_draw_custom,
};

// ---- The overlay ----

// "<prefix>_UI_WINDOW" and "<prefix>_UI_NEWROOM" of a record with its own test room, at
// the menu's first opening.
void test_switches() {
    const UiOnlineConfig& c = cfg();
    // UI_NEWROOM is looked at when UI_WINDOW is set, because the new room dialog is opened
    // together with the online window.
    if (!c.test_room_name || !c.switch_text || !c.switch_text("UI_WINDOW")) return;
    UiOnlineEdit& m = edit();
    m.online_dialog = true;
    if (c.switch_text("UI_NEWROOM")) {
        m.room_dialog = true;
        ui_start_text_entry(UI_ENTRY_ROOM, c.test_room_name);
    }
}

// The lobby while online (in a session too), else the "Online play" window.
bool lobby_due() { return net_is_online() || net_is_joining_room(); }

// Called for each drawn frame, with the menu open or closed. It also keeps the edit record in
// step: it closes entries, opens the lobby once per connection and sets the keyboard switch.
void overlay_draw(ImGuiContext*, int wi, int hi, bool menu_open) {
    prepare();
    UiOnlineEdit& m = edit();
    const float W = (float)wi, H = (float)hi;
    const bool in_session = net_in_session();
    // True in the first frame of a session alone, so the player can open the menu again later in
    // the same session.
    if (in_session && !m.in_session_before) {
        // The battle starts: the held game must run, so the menu and its windows close.
        m.in_session_before = true;
        m.online_dialog = m.room_dialog = false;
        // A line being typed in the quick chat survives the start of the session.
        if (!m.quick_chat_open) ui_close_text_entry();
        if (menu_open) {
            uix_set_open(false);
            return;
        }
    }
    m.in_session_before = in_session;
    input_set_keyboard_enabled(!m.quick_chat_open);
    // Connecting counts as online here but not in lobby_due(), so the window opens at once as the
    // "Online play" dialog and turns into the lobby when the connection stands.
    const bool online = net_is_online() || net_state() == NET_CONNECTING;
    if (!menu_open) {
        // With the menu closed, the quick chat is the one entry that may stay open; other entries
        // lose their window or row.
        if (m.entry_target >= 0 && !m.quick_chat_open) ui_close_text_entry();
        m.online_dialog = m.room_dialog = false;
        g_page.page_edit = false;
        if (!online) m.lobby_auto_opened = false;
        if (ui_chat_update()) ui_chat_box(W, H);
        return;
    }
    if (m.quick_chat_open) ui_close_text_entry();
    // Once per connection: a lobby the player has closed stays closed until the connection is lost
    // and lobby_auto_opened is cleared.
    if (online && !m.lobby_auto_opened && !in_session) {
        m.lobby_auto_opened = true;
        m.online_dialog = true;
        // An entry already in progress keeps its target and text.
        if (m.entry_target < 0) ui_start_text_entry(UI_ENTRY_CHAT, "");
    }
    if (!g_page.menu_opened) {
        g_page.menu_opened = true;
        test_switches();
    }
    // Changing rooms is not a lost connection, so the lobby is not opened a second time
    // afterwards.
    if (!online && !net_is_joining_room()) m.lobby_auto_opened = false;
    if (!m.online_dialog) return;
    if (lobby_due())
        ui_lobby_window(W, H);
    else
        ui_online_dialog(W, H);
}

bool is_pad_b(const SDL_Event* e) {
    return e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button == SDL_CONTROLLER_BUTTON_B;
}

int overlay_event_routed(const SDL_Event* e, bool menu_open);

// The chat line holds the keyboard: typed letters never press the cabinet's keys.
int overlay_event(const SDL_Event* e, bool menu_open) {
    int r = overlay_event_routed(e, menu_open);
    // Set after routing, because the event itself may have opened or closed the chat line, and the
    // next key must not wait for a redraw.
    input_set_keyboard_enabled(!edit().quick_chat_open);
    return r;
}

// A nonzero result consumes the event and zero passes it on. With the menu closed it serves the
// quick chat, and with the menu open it serves the online windows.
int overlay_event_routed(const SDL_Event* e, bool menu_open) {
    if (!menu_open) {
        if (edit().quick_chat_open && is_pad_b(e)) {
            ui_close_text_entry();
            return 1;
        }
        bool enter = e->type == SDL_KEYDOWN && (e->key.keysym.scancode == SDL_SCANCODE_RETURN ||
                                                e->key.keysym.scancode == SDL_SCANCODE_KP_ENTER);
        if (edit().quick_chat_open && enter) {  // one line, then back to the game
            // Commit comes before close, while the entry still holds the typed line.
            ui_entry_commit();
            ui_close_text_entry();
            return 1;
        }
        // Ctrl+T and Alt+T stay the game's (and the host's) keys.
        bool t_key = e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_T;
        // Applies while the chat line is closed. Once it is open, the key goes to ui_chat_event
        // with the others.
        if (t_key && !edit().quick_chat_open && (e->key.keysym.mod & (KMOD_CTRL | KMOD_ALT))) return 0;
        return ui_chat_event(e) ? 1 : 0;
    }
    if (g_page.page_edit || uix_modal_active()) return 0;  // the page's edit has the modal slot
    UiOnlineEdit& m = edit();
    if (!m.online_dialog && !m.room_dialog) return 0;
    // An open entry takes every event, so typing in a window does not move the menu behind it.
    if (m.entry_target >= 0) {
        if (is_pad_b(e)) ui_close_text_entry();
        else ui_entry_event(e);
        return 1;
    }
    bool esc = e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE;
    if (esc || is_pad_b(e)) {
        // One layer per press: the room dialog closes first, and a second press closes the online
        // window.
        if (m.room_dialog) m.room_dialog = false;
        else m.online_dialog = false;
        return 1;
    }
    return 0;
}

// While a window is open, uix_menu_route keeps keys and pad buttons away from the rows and hands
// mouse events to the GUI.
int overlay_text_wanted() {
    const UiOnlineEdit& m = edit();
    return m.online_dialog || m.room_dialog ? 1 : 0;
}

const UixOverlayOps kOverlay = {overlay_draw, overlay_event, overlay_text_wanted};

}  // namespace

const char* ui_online_stored_server() { return cfgx_get("net_server"); }
const char* ui_online_stored_name() { return cfgx_get("net_name"); }

// Empty text is refused and changes nothing. Accepted text is applied to the running network
// module and also stored in the settings.
bool ui_online_store_server(const char* text) {
    if (!text || !text[0]) return false;
    net_set_server(text);
    cfgx_set("net_server", text);
    return true;
}

bool ui_online_store_name(const char* text) {
    if (!text || !text[0]) return false;
    net_set_player_name(text);
    cfgx_set("net_name", text);
    return true;
}

// Falls back to the public host when the configuration has no getter, or when the getter gives
// null or an empty string.
const char* ui_online_server_text() {
    const char* s = cfg().net_server ? cfg().net_server() : nullptr;
    return s && s[0] ? s : cfg().public_host;
}

const UixPage* ui_online_page() { return &kOnlinePage; }
const UixOverlayOps* ui_online_overlay() { return &kOverlay; }

// The configuration is installed on the first call after a reset; later calls leave the installed
// one in place and refresh the server and name.
const UixPage* ui_online_page_init(const UiOnlineConfig* config) {
    if (!g_page.overlay_added) {
        g_page.overlay_added = true;
        ui_online_install(config);
        uix_add_overlay(&kOverlay);
    }
    prepare();
    // Fills in a server if none is set, and leaves a running host, a live connection or an earlier
    // choice alone.
    if (!net_is_hosting() && !net_is_online() && !net_server_name()[0]) net_set_server(ui_online_server_text());
    const char* name = cfg().net_name ? cfg().net_name() : nullptr;
    if (name && name[0]) net_set_player_name(name);
    return &kOnlinePage;
}

// Clears overlay_added too, so the next init adds the overlay again. It belongs with uix_reset,
// which empties the framework's overlay table.
void ui_online_page_reset() { g_page = PageState{}; }
