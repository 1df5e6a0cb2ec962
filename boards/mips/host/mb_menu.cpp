// The MIPS menu on the shared menu framework.
#include "boards/mips/host/mb_menu.h"

#include <SDL.h>

#include "boards/mips/host/mb_pages.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "host/uix_pages.h"

namespace {

// Kept in static storage because the options hold a pointer to it; font_count must match its
// length.
const float kFonts[3] = {20.0f, 28.0f, 40.0f};
// The File page is the shared one; Display and Audio are this board's own.
const UixPage* const kPages[3] = {&kUixFilePage, &kMbDisplayPage, &kMbAudioPage};

const UixOptions kOptions = [] {
    // Starts from a copy of the shared defaults, so fields not set below keep their default
    // values.
    UixOptions o = *uix_default_options();
    o.hint_bar = "<- Left/Right ->   Down: open   Esc: close";
    o.hint_item = "Arrows, Enter, Esc";
    o.hint_bar_short = nullptr;
    o.hint_item_short = nullptr;
    o.escape_code = UIX_BACK;
    o.bar_side_selects_item = true;
    o.title_widths = nullptr;
    o.display_extra = 248.0f;
    o.custom_row = 18.0f;
    o.font_sizes = kFonts;
    o.font_count = 3;
    o.builtin_pages = kPages;
    o.slider_get = mb_audio_slider_get;
    o.slider_set = mb_audio_slider_set;
    return o;
}();

}  // namespace

void mb_menu_configure() {
    uix_set_options(&kOptions);
    uix_set_light_gun(true);  // the shared Display rows this page borrows include the crosshair's
    ui_osd_set_height(30.0f);
}

// Configures first, so the fonts, pages and options are set by the time uix_init runs.
int mb_menu_init(SDL_Window* window, const char* title) {
    mb_menu_configure();
    return uix_init(window, title);
}

int mb_menu_overlay_input(const void* event) { return uix_handle_event((const SDL_Event*)event); }
void mb_menu_draw(bool* quit) { uix_draw(quit); }
ImFont* mb_menu_font_for(float px) { return uix_font_for(px); }
