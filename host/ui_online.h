// The online windows drawn over the in-game menu ("Online play", the lobby with its rooms,
// players and chat, "New room"), the quick chat over the game and, for the shared menu
// framework, the Online page and its overlay: they only call the network client (net/)
// and show what it reports. What differs between the boards (texts, settings, the edit
// record, the game's test switches) comes in one config record; no board or base-menu
// header is included. Main thread only, inside the host frame.
#pragma once
#include <cstddef>

union SDL_Event;
struct UixPage;
struct UixOverlayOps;

enum UiEntryTarget { UI_ENTRY_NONE = -1, UI_ENTRY_SERVER = 0, UI_ENTRY_NAME = 1, UI_ENTRY_CHAT = 100,
                     UI_ENTRY_ROOM = 101 };

constexpr size_t kUiEntryBytes = 128;

// The text entry and the windows' flags. A menu may hold it inside its own state record
// (the base menu does); otherwise the module's own record serves.
struct UiOnlineEdit {
    int entry_target = UI_ENTRY_NONE;
    char entry_buffer[kUiEntryBytes] = {};
    bool quick_chat_open = false;
    bool swallow_t = false;
    bool online_dialog = false;
    bool room_dialog = false;
    char dialog_message[128] = {};
    bool lobby_auto_opened = false;
    bool in_session_before = false;
    int game_type = 1;  // 0 "Local LAN", 1 "Internet game"
};

struct UiOnlineConfig {
    const char* public_service;  // the public lobby service's name on its button
    const char* public_host;     // its host, also the net_server setting's default
    const char* session_noun;    // "race": "Start race"
    int room_capacity;           // players a room holds
    // The "Online play" dialog: the base board's with its game-type switch, or the shared
    // menu's (LAN, public and custom server at once).
    bool game_type_row;
    const char* running_tag;  // a running room's tag in the lobby ("racing", "playing")
    UiOnlineEdit* (*edit)();  // null: the module's own record
    void (*configure)();      // makes sure the network client has the game's configuration
    const char* (*net_server)();  // the settings and their saving
    const char* (*net_name)();
    bool (*save_net_server)(const char* text);
    bool (*save_net_name)(const char* text);
    // The game's own switch "<prefix>_<suffix>" (null when unset).
    const char* (*switch_text)(const char* suffix);
    bool (*menu_open)();
    void (*install)();  // hands the windows to the menu that draws them (may be null)
    // The MIPS family's options (null or false for the others):
    const char* (*side_label)(int slot);  // a slot's cabinet side in the rows and the lobby
    bool capacity_from_list;  // a room holds what its list entry says, not room_capacity
    // Non-null: the page's row 7 is the extra action (ui_online_set_extra_action), this
    // its label until one is set.
    const char* extra_label;
    // Non-null: "<prefix>_UI_WINDOW" opens the windows at the menu's first opening and
    // "<prefix>_UI_NEWROOM" then also the new-room dialog with this name typed in.
    const char* test_room_name;
};
// The base board's texts and wiring.
extern const UiOnlineConfig kUiOnlineBase;

// A slot's cabinet side ("" without one or without the record's side_label), and what a
// room of the list holds (its list entry's capacity or the record's room_capacity).
const char* ui_online_side_label(int slot);
int ui_online_room_capacity(int index);

// The page's and the "Online play" window's extra action: run (message buffer, size) -> 1
// done / 0 not, writing what to show into the buffer; null run removes it. A null label
// is the config's extra_label.
void ui_online_set_extra_action(int (*run)(char* message, size_t size), const char* label, const char* hint);
bool ui_online_has_extra_action();
// Runs it (0 without one); its message is kept for the page's hint lines.
int ui_online_run_extra_action();
// The last message of the extra action ("" before it ran), how long it is shown, and the
// row's label (the config's while none is set) and hint ("" without an action).
const char* ui_online_action_message();
constexpr int kUiOnlineActionFrames = 600;
const char* ui_online_extra_label();
const char* ui_online_extra_hint();

// Chooses the texts and runs the record's install hook.
void ui_online_install(const UiOnlineConfig* config);
const UiOnlineConfig* ui_online_config();
UiOnlineEdit* ui_online_edit();

// ---- Text entry (the online fields) ----
void ui_close_text_entry();
// Starts a text entry on target with the buffer set to initial (null: empty).
void ui_start_text_entry(int target, const char* initial);
// The byte limit of a target's buffer (0 for none).
int ui_entry_limit(int target);
// Typed text appended (whole pieces within the limit; the T that opened the quick chat is
// dropped), the last UTF-8 character removed, and the entry committed by its target.
void ui_entry_text(const char* text);
void ui_entry_backspace();
void ui_entry_commit();
// One event while an entry is open: text, Enter, Escape (and the pad's B), Backspace;
// the mouse goes to the GUI; everything else is swallowed. Returns 1.
int ui_entry_event(const SDL_Event* event);

// The lobby and, when its flag is set, the "New room" dialog; and the "Online play" dialog.
// W x H is the window size in window units.
void ui_lobby_window(float window_w, float window_h);
void ui_online_dialog(float window_w, float window_h);

// This player's ready flag from the roster (false when not in it).
bool ui_my_ready();

// Quick chat: the T key opens a chat line while online with the menu closed.
bool ui_chat_is_open();
// Called for every event before the menu sees it; true when the event was taken.
bool ui_chat_event(const SDL_Event* event);
// Once a frame while neither the menu nor an on-screen message shows: true when the chat
// box is due this frame.
bool ui_chat_update();
void ui_chat_box(float window_w, float window_h);
// The three windows as hooks of a menu that draws them (the base menu's).
struct UiOnlineWindows {
    void (*draw_lobby)(float window_w, float window_h);
    void (*draw_online_dialog)(float window_w, float window_h);
    void (*draw_chat_box)(float window_w, float window_h);
};
const UiOnlineWindows* ui_online_windows();

// ---- The shared menu framework's Online page and overlay (host/uix_menu.h) ----
// First call: installs config and registers the overlay (uix_add_overlay). Every call:
// a non-empty net_server setting becomes the server text, handed to the client when it
// neither hosts nor is online and has no server yet; a non-empty net_name becomes the
// player name. Returns the page ("Online": 7 rows + LAN games offline, 11 + players +
// rooms online).
const UixPage* ui_online_page_init(const UiOnlineConfig* config);
const UixPage* ui_online_page();
const UixOverlayOps* ui_online_overlay();
// The shared settings store's "net_server" and "net_name" (host/settings_store.h), for a
// record's setting hooks: an empty text changes nothing (false); another takes effect in
// the network client and is saved.
const char* ui_online_stored_server();
const char* ui_online_stored_name();
bool ui_online_store_server(const char* text);
bool ui_online_store_name(const char* text);
// The page's server text (the setting, else the public host).
const char* ui_online_server_text();

// Test aid: forgets the module's own state (new-room switch, chat serial, box time, the
// page's edit and server text, its own edit record).
void ui_online_reset();
void ui_online_page_reset();
