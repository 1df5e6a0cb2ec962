// The online windows drawn over the in-game menu ("Online play", the lobby with its rooms,
// players and chat, "New room") and the quick chat over the game: they only call the
// network client (net/net_api.h) and show what it reports. The texts that differ between
// the boards come in one record. Main thread only, inside the host frame.
#pragma once

union SDL_Event;

struct UiOnlineConfig {
    const char* public_service;  // the public lobby service's name on its button
    const char* public_host;     // its host, also the net_server setting's default
    const char* session_noun;    // "race": "Start race"
    int room_capacity;           // players a room holds
};
// The base board's texts.
extern const UiOnlineConfig kUiOnlineBase;

// Chooses the texts and hands the windows to the menu (ui_menu_set_online_windows).
void ui_online_install(const UiOnlineConfig* config);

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

// Test aid: forgets the module's own state (new-room switch, chat serial, box time).
void ui_online_reset();
