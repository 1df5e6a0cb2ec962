// The subtitles in the window: the on/off setting, the Subtitles page's item and the
// overlay that draws the English lines of the captions on screen over the picture
// (boards/mips/mb_subtitles.h finds them). Main thread.
#pragma once
#include <cstddef>

struct ImGuiContext;

// The game area in window units (mb_host_picture_rect's form); 0 when there is none.
typedef int (*MbPictureRectFn)(float* x, float* y, float* w, float* h);

// At host start: only when the profile names a table, loads it, reads `subtitles`, and
// adds the Subtitles page and the overlay, which takes the picture rectangle from rect.
void mb_subtitles_register(MbPictureRectFn rect);
bool mb_subtitles_on();

// The page's one item.
void mb_subtitles_item_text(char* name, size_t name_size, char* value, size_t value_size);
void mb_subtitles_item_toggle();  // and saves `subtitles`
// The hint under it, two lines through textf.
void mb_subtitles_item_hint(void (*textf)(const char* format, ...));

// The box of the English lines: lines of the font's height, widest in window units; f_row
// the smallest top row of the captions reaching below row 17, or -1 for none.
struct MbSubBox {
    float x, y, w, h;
};
MbSubBox mb_subtitles_box(float rx, float ry, float rw, float rh, float font_h, int lines, float widest, int f_row);

// The overlay's draw (the menu framework's overlay record).
void mb_subtitles_overlay_draw(ImGuiContext* context, int window_w, int window_h, bool menu_open);

// Test aids: what the last draw put on screen (lines joined by '\n'); 0 when it drew nothing.
int mb_subtitles_overlay_last(MbSubBox* box, char* lines, size_t lines_size);
void mb_subtitles_overlay_reset_for_test();
