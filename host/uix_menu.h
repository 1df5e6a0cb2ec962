// The in-game menu framework on the GUI back end (host/ui_backend.h): a menu bar with one
// title per page and, under the current title, a drop-down of the page's items. It owns
// the event map, the navigation step, the bar and drop-down drawing, the modal slot and
// the overlays; pages are constant records of callbacks handed in by their owners.
//
// A menu is a UixMenu record: its navigation state (which may be a part of the owner's
// own state record), its options (hint texts, Escape's meaning, fixed title widths, owner
// hooks) and its pages. The base board's menu (host/ui_menu.h) is one; the menu that the
// enhanced, MIPS and older boards share is the module's own, behind the uix_* calls at the
// end (File, Display and Audio first, host/uix_pages.h). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImGuiContext;
struct SDL_Window;
union SDL_Event;

// Navigation codes (the base menu's UI_CMD_* have the same values).
enum UixCode { UIX_UP, UIX_DOWN, UIX_LEFT, UIX_RIGHT, UIX_OK, UIX_BACK, UIX_PREV_PAGE, UIX_NEXT_PAGE, UIX_EXIT };
// Fixed places of the built-in pages.
enum { UIX_PAGE_FILE = 0, UIX_PAGE_DISPLAY = 1, UIX_PAGE_AUDIO = 2 };

constexpr int kUixMaxPages = 8;
constexpr int kUixMaxOverlays = 4;
constexpr size_t kUixNameBytes = 64;
constexpr size_t kUixValueBytes = 96;

typedef void (*UixTextf)(const char* format, ...);

struct UixPage {
    const char* title;
    float width;       // drop-down width; <= 0: 340
    float name_width;  // item-name column; <= 0: 120 (the File page has none)
    float row_height;  // <= 0: 26
    int (*count)();
    bool (*adjustable)(int item);  // absent: every item takes left/right
    bool (*enabled)(int item);     // absent: every item can be activated
    // Name (64 bytes) and value (96 bytes); an empty value makes the button show the name.
    void (*label)(int item, char* name, size_t name_size, char* value, size_t value_size);
    void (*activate)(int item, int direction);  // -1 left, +1 right, 0 Enter or click
    void (*draw_custom)(UixTextf textf);        // optional: widgets under the items
};

// The board's extra sound outputs, shown on the Audio page after the master volume.
struct UixAudioOps {
    int count;
    const char* (*label)(int pair);
    int (*get)(int pair);
    void (*set)(int pair, int level);
    int32_t max;
};

struct UixOverlayOps {
    void (*draw)(ImGuiContext* context, int window_w, int window_h, bool menu_open);
    int (*on_event)(const SDL_Event* event, bool menu_open);  // nonzero: taken
    int (*text_wanted)();
};

// What a menu's navigation changes (the base menu's state record begins with it).
struct UixNav {
    bool open;
    int page;
    int item;  // -1: the menu bar itself
    bool quit_requested;
    bool scroll_request;  // bring the selection into view at the next draw
};

// What differs between the boards' menus; every hook may be absent.
struct UixOptions {
    const char* hint_bar;   // the key hint while on the bar
    const char* hint_item;  // and while on an item
    // Shorter forms for a narrow bar, longest first, null-ended (null: none); the GUI's
    // ellipsis cuts the last one.
    const char* const* hint_bar_short;
    const char* const* hint_item_short;
    int escape_code;        // UIX_EXIT (Escape ends the game) or UIX_BACK (it closes the menu)
    bool bar_side_selects_item;  // Left/Right on the bar select item 0 of the new page
    const float* title_widths;   // per page; null: max(50, 9 x length + 30)
    float display_extra;         // drop-down height under the Display page's items
    float custom_row;            // height of the row opened before draw_custom; 0: none
    const float* font_sizes;     // extra fonts baked at init (uix_font_for)
    int font_count;
    const UixPage* const* builtin_pages;  // the first three pages; null: host/uix_pages.h's
    // The owner's own modal input (text entry, binding capture) sees events before the
    // modal slot: -1 when none is active, else the event's result.
    int (*modal_event)(const SDL_Event* event);
    // Sees each navigation code first; true when it took the code (a dialog of the owner).
    bool (*intercept)(int code);
    void (*page_jumped)();            // after a title click or a previous/next page step
    void (*open_changed)(bool open);  // after the menu opened or closed
    bool (*value_highlighted)(int page, int item);
    // The Audio page's value column: sliders when slider_get is given.
    int (*slider_get)(int item, int* max);
    void (*slider_set)(int item, int value);
};

struct UixMenu {
    UixNav* nav;
    const UixOptions* options;
    const UixPage* pages[kUixMaxPages];
    int page_count;
    // The modal slot: a handler or a capture callback, never both.
    int (*modal)(const SDL_Event* event, void* context);
    void (*capture)(int scancode, void* context);
    void* modal_context;
    const UixOverlayOps* overlays[kUixMaxOverlays];
    int overlay_count;
    int quit_code;
};

// ---- One menu ----
int uix_menu_item_count(const UixMenu* m, int page);
void uix_menu_set_open(UixMenu* m, bool open);
void uix_menu_navigate(UixMenu* m, int code);
// The navigation code of an event (-1: none; such events are passed on as the table says).
int uix_event_code(const UixOptions* options, const SDL_Event* event);
// The map step alone: an event becomes a navigation step, or goes to the GUI; returns 1.
int uix_menu_map_event(UixMenu* m, const SDL_Event* event);
// The whole routing of one event (overlays, modal slot, text wanted, map); nonzero when taken.
int uix_menu_route(UixMenu* m, const SDL_Event* event);
// Makes page current with item, clamped to -1..count-1; other pages are ignored.
void uix_menu_select(UixMenu* m, int page, int item);
const char* uix_menu_hint_text(const UixMenu* m);
float uix_menu_title_width(const UixMenu* m, int page);
float uix_menu_title_x(const UixMenu* m, int page);
float uix_menu_hint_width(const UixMenu* m, float window_w);
struct UixRect {
    float x, y, w, h;
};
UixRect uix_menu_drop_rect(const UixMenu* m, int page, float window_w, float window_h);
// Drawing inside a GUI frame: the bar and the current page's drop-down.
void uix_menu_draw_bar(UixMenu* m, float window_w);
void uix_menu_draw_drop(UixMenu* m, float window_w, float window_h);

// ---- The shared menu of the enhanced, MIPS and older boards ----
void uix_set_options(const UixOptions* options);  // before uix_init; null: the defaults
const UixOptions* uix_default_options();
void uix_set_audio_ops(const UixAudioOps* ops);
const UixAudioOps* uix_audio_ops();
void uix_add_page(const UixPage* page);
// Sets up the GUI context (unless there is one), the pages (File, Display, Audio, then
// those added before) and ENG_UI_OPEN ("page:item"). 1, or 0 without a GUI context.
int uix_init(SDL_Window* window, const char* title);
// What the host logs when uix_init fails (it then runs without a menu).
constexpr char kUixInitFailed[] = "[HOST] menu: ImGui init failed\n";
bool uix_is_open();
bool uix_quit_requested();
int uix_quit_code();  // 1 after Restart
void uix_request_quit(bool restart);  // restart also sets the quit code 1
void uix_set_open(bool open);
void uix_input_begin();
void uix_begin_capture(void (*callback)(int scancode, void* context), void* context);
void uix_begin_modal(int (*handler)(const SDL_Event* event, void* context), void* context);
bool uix_modal_active();
int uix_add_overlay(const UixOverlayOps* ops);  // its index, or 4 when full
void uix_select(int page, int item);
void uix_press_letter(char c);  // "udlrobpn": codes 0 to 7
int uix_handle_event(const SDL_Event* event);
void uix_navigate(int code);
void uix_draw(bool* quit_out);
void uix_textf(const char* format, ...) __attribute__((format(printf, 1, 2)));
UixMenu* uix_shared();  // the shared menu's record (tests, the built-in pages)
// The largest extra font (options' font_sizes) not above px, else the smallest; null
// without extra fonts.
struct ImFont* uix_font_for(float px);
// Test aid: forgets pages, overlays, audio ops and state (no GUI call).
void uix_reset();
