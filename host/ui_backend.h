// The menu GUI layer on Dear ImGui: one context for the game window, the font baked at
// the drawable's resolution, our own SDL event feed and our own drawing through the GL
// table, two helper widgets, and the on-screen message. Every menu of every board sits
// on these calls. Main thread only; every call does nothing (or answers false) before
// ui_init and after ui_shutdown.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImGuiContext;
struct SDL_Window;
union SDL_Event;

enum UiAlign { UI_ALIGN_LEFT, UI_ALIGN_CENTRED, UI_ALIGN_RIGHT };

// The draw-list vertex as handed to GL (stride 20).
struct UiVertex {
    float position[2];
    float uv[2];
    uint8_t colour[4];
};

// Life cycle.
bool ui_init(SDL_Window* window);
ImGuiContext* ui_nk_setup(SDL_Window* window);
void ui_font_upload();
void ui_shutdown();
ImGuiContext* ui_context();  // null without one
float ui_display_scale();
// Window size in window units and drawable size in pixels (640 x 480 without a window).
void ui_window_sizes(int* w, int* h, int* drawable_w, int* drawable_h);

// Input: the host brackets its event pump with these two.
void ui_input_begin();
void ui_input_end();
int ui_handle_event(const SDL_Event* event);

// One GUI frame: begun by the first window of the frame (or here), drawn and cleared by
// ui_render.
bool ui_frame_begin();
void ui_render(bool anti_aliasing);

// Widgets shared by the menus.
void ui_labelf(int align, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool ui_button_highlight(const char* text, bool highlighted);
// Texts of labels and buttons are shown as given ("##" and "%" included).
struct UiColour {
    int r, g, b, a;
};
struct UiButtonColours {
    UiColour normal, hover, text;
};
// A button filling the next cell, its text centred; the coloured one with its own colours.
bool ui_button(const char* text);
bool ui_button_coloured(const char* text, const UiButtonColours* colours);
void ui_label_coloured(const UiColour* colour, int align, const char* text);
// A selectable with the amber selection and black text; width/height 0 fill the cell.
bool ui_selectable(const char* text, bool selected, int align, float width, float height);

// On-screen message.
void ui_osd_message(const char* text, int frames);
bool ui_osd_visible();
const char* ui_osd_text();
int ui_osd_frames();
// Draws the message window when it has frames left (one frame counted off); true when
// it drew. W x H is the window size in window units.
bool ui_osd_draw(float window_w, float window_h);

// Clipboard callbacks of the GUI's own edit widgets.
void ui_clipboard_copy_cb(void* user, const char* text, int length);
const char* ui_clipboard_paste_cb(void* user);

// Arithmetic shared by the drawing and its tests.
float ui_scale_for(int window_w, int drawable_w);
struct UiRectI {
    int x, y, w, h;
};
// A clip rectangle (x, y, w, h in window units, top-left origin) as a GL scissor box.
UiRectI ui_scissor_for(float cx, float cy, float cw, float ch, int window_w, int window_h, int drawable_w,
                       int drawable_h);
struct UiRectF {
    float x, y, w, h;
};
UiRectF ui_osd_rect(float window_w, float window_h);
// The message line's height (28 unless a family sets its own).
void ui_osd_set_height(float height);

// Test aid and font step: bakes the default font at 15 x scale into the context's atlas
// and lays it out at 15 units (no GL); the extra sizes (set before the context is made,
// at most 4) are baked beside it.
void ui_font_bake(float scale);
void ui_font_extra_sizes(const float* sizes, int count);
// The largest extra font not above px, else the smallest; null without extra fonts.
struct ImFont* ui_font_sized(float px);
// Test aid: a context without a window or GL (no font upload).
bool ui_init_headless(float scale);

// Test aid: while enabled, every text a label, button or selectable draws is appended with
// a newline to a bounded log (16 KiB; later texts are dropped once it is full) that the
// test reads and clears. Off at start; costs one test per widget when off.
// Each text's widget rectangle (screen units) is kept too: ui_text_log_find gives the
// rectangle of the nth (from 0) logged text equal to text.
void ui_text_log_enable(bool on);
const char* ui_text_log();
void ui_text_log_clear();
bool ui_text_log_find(const char* text, int nth, UiRectF* rect);
