// The in-game menu of the base board: a menu bar of up to seven pages, each a drop-down
// of items (label and value), driven by keyboard, pad or mouse, with the shared text
// entry and the hand-over to the binding captures. Drawn over the game picture on the
// GUI back end (host/ui_backend.h). Main thread only.
#pragma once
#include <cstddef>

#include "host/ui_online.h"
#include "host/uix_menu.h"

union SDL_Event;

enum UiMenuPage { UI_PAGE_FILE, UI_PAGE_DISPLAY, UI_PAGE_AUDIO, UI_PAGE_CONTROLS, UI_PAGE_RECORD, UI_PAGE_ONLINE,
                  UI_PAGE_DEBUG, UI_PAGE_COUNT };

enum UiMenuCommand { UI_CMD_UP, UI_CMD_DOWN, UI_CMD_LEFT, UI_CMD_RIGHT, UI_CMD_SELECT, UI_CMD_BACK,
                     UI_CMD_PREV_PAGE, UI_CMD_NEXT_PAGE, UI_CMD_EXIT };

// The navigation part (open, page, item -1 for the bar, quit_requested, scroll_request)
// is the menu framework's (host/uix_menu.h), the text entry and the online windows' flags
// the online module's (host/ui_online.h).
struct UiMenuState : UixNav, UiOnlineEdit {
    int capture_action;
};
// The one state record (the online windows read and change it too).
UiMenuState* ui_menu_state();
// Back to the start state (page 1, item 0, closed); also forgets the state log.
void ui_menu_reset();

// Called by the host frame.
void ui_menu_set_open(bool open);
void ui_menu_close();
bool ui_menu_event(const SDL_Event* event);
void ui_menu_command(int command);
void ui_menu_select_page(int page, int item);
bool ui_quit_requested();
void ui_menu_draw(bool* quit_out);
bool ui_menu_is_open();

// Used by the menu and the online windows.
int ui_menu_handle_event(const SDL_Event* event);
int ui_menu_navigate(int command);
int ui_menu_item_count(int page);
bool ui_menu_item_adjustable(int page, int item);
void ui_menu_item_action(int page, int item, int delta);

// Texts and shapes of the pages (also what the tests read).
bool ui_menu_has_debug();
int ui_menu_title_count();
// Label (64 bytes) and value (96 bytes) of an item.
void ui_menu_item_text(int page, int item, char* label, size_t label_size, char* value, size_t value_size);
bool ui_menu_item_greyed(int page, int item);
const char* ui_menu_hint_text();
// The Record page's "replay with <program> --replay FILE. ..." line.
const char* ui_menu_replay_hint();
struct UiMenuRect {
    float x, y, w, h;
};
UiMenuRect ui_menu_drop_rect(int page, float window_w, float window_h);
float ui_menu_hint_width(float window_w);

// The online windows (lobby, "Online play" and "New room" dialogs, chat box) are drawn by
// their owner through these hooks; absent ones draw nothing.
void ui_menu_set_online_windows(const UiOnlineWindows* windows);
