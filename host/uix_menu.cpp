// The menu framework: navigation, event routing, the bar and the drop-down, and the
// shared menu of the enhanced, MIPS and older boards.
#include "host/uix_menu.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/ui_backend.h"
#include "host/ui_layout.h"
#include "host/uix_pages.h"
#include "platform/env.h"

namespace {

// Turns input events into moves on a page and item number, and draws the bar and drop-down from
// that state. Events pass the overlays, the modal hook, the modal handler, a key capture and open
// text windows before they are mapped to UIX codes. Pages are tables of callbacks that are asked
// for counts and labels again in each frame, so their rows may change at any time. Mouse presses
// act during drawing, through the same activate callback as the keys. Item -1 stands for the bar.
// The uix_menu_ functions take a menu, and the plain uix_ ones work on the shared g_shared.
int wrap(int v, int n) { return n > 0 ? ((v % n) + n) % n : 0; }

// Null for a page number out of range; the helpers below rely on this as their bounds check.
const UixPage* page_of(const UixMenu* m, int page) {
    return page >= 0 && page < m->page_count ? m->pages[page] : nullptr;
}

// A page with no adjustable callback counts as adjustable in all its rows. The bar, item -1, is
// not adjustable.
bool item_adjustable(const UixMenu* m, int page, int item) {
    const UixPage* p = page_of(m, page);
    if (!p || item < 0 || item >= uix_menu_item_count(m, page)) return false;
    return !p->adjustable || p->adjustable(item);
}

// A page with no enabled callback has all its rows enabled.
bool item_enabled(const UixMenu* m, int page, int item) {
    const UixPage* p = page_of(m, page);
    if (!p || item < 0 || item >= uix_menu_item_count(m, page)) return false;
    return !p->enabled || p->enabled(item);
}

// The range is tested against the current count, as the list may have shrunk since the row was
// drawn. Whether the row is enabled is left to the caller.
void item_action(const UixMenu* m, int page, int item, int direction) {
    const UixPage* p = page_of(m, page);
    if (p && p->activate && item >= 0 && item < uix_menu_item_count(m, page)) p->activate(item, direction);
}

// Called for the page keys and for a click on a title, but not when Left or Right moves along the
// bar.
void page_jumped(const UixMenu* m) {
    if (m->options && m->options->page_jumped) m->options->page_jumped();
}

// On an empty page the count is 0 and the item becomes -1, which puts the selection on the bar.
void clamp_item(UixMenu* m) {
    int n = uix_menu_item_count(m, m->nav->page);
    if (m->nav->item >= n) m->nav->item = n - 1;
}

// ---- Drawing ----
constexpr ImGuiWindowFlags kPlainWindow = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings;

// Keeps a margin of 4 around the row. With scroll 0, a visible height of 200 and a row of 26 at
// 190, the lower edge is 220, so the scroll becomes 20.
void scroll_into_view(float top, float height) {
    float scroll = ImGui::GetScrollY();
    float visible = ImGui::GetWindowHeight();
    if (top - 4.0f < scroll)
        ImGui::SetScrollY(top - 4.0f);
    else if (top + height + 4.0f > scroll + visible)
        ImGui::SetScrollY(top + height + 4.0f - visible);
}

// The hint, or the longest shorter form that fits the bar's hint field.
const char* fitted_hint(const UixMenu* m, float width) {
    const char* hint = uix_menu_hint_text(m);
    // The list ends with a null pointer and should run from longest to shortest, because the first
    // form that fits is taken. If none fits, the last one is used.
    const char* const* shorter = m->nav->item < 0 ? m->options->hint_bar_short : m->options->hint_item_short;
    for (int i = 0; shorter && shorter[i] && ImGui::CalcTextSize(hint).x > width; i++) hint = shorter[i];
    return hint;
}

float row_height_of(const UixPage* p) { return p && p->row_height > 0.0f ? p->row_height : 26.0f; }

}  // namespace

// Calls the page's callback each time. A missing page, a missing callback and a negative count all
// give 0.
int uix_menu_item_count(const UixMenu* m, int page) {
    const UixPage* p = page_of(m, page);
    if (!p || !p->count) return 0;
    int n = p->count();
    return n > 0 ? n : 0;
}

void uix_menu_set_open(UixMenu* m, bool open) {
    m->capture = nullptr;  // dropped without a call
    m->nav->open = open;
    // Applies to opening as well as closing. The slot is emptied before the call, so a handler
    // that changes the menu again is not called a second time.
    if (m->modal) {
        int (*handler)(const SDL_Event*, void*) = m->modal;
        m->modal = nullptr;
        handler(nullptr, m->modal_context);  // no event: cancelled
    }
    // The list may have become shorter while the menu was closed. A selection on the bar, -1, is
    // kept.
    if (open && m->nav->item >= uix_menu_item_count(m, m->nav->page)) m->nav->item = 0;
    // Comes last, so the hook sees the new open state with no modal handler or capture left from
    // before.
    if (m->options && m->options->open_changed) m->options->open_changed(open);
}

void uix_menu_navigate(UixMenu* m, int command) {
    UixNav& nav = *m->nav;
    // The hook sees a command before the menu does. If it takes it, the selection is left to the
    // hook and only a scroll to the selected row is requested.
    if (m->options && m->options->intercept && m->options->intercept(command)) {
        nav.scroll_request = true;
        return;
    }
    int n = uix_menu_item_count(m, nav.page);
    bool bar = nav.item < 0;
    switch (command) {
    // Up and Down form a ring through the bar. With 3 rows, Down goes 0, 1, 2, -1 and back to 0,
    // and Up from the bar goes to row 2.
    case UIX_UP: nav.item = bar ? n - 1 : nav.item - 1; break;
    case UIX_DOWN: nav.item = bar ? 0 : (nav.item + 1 >= n ? -1 : nav.item + 1); break;
    case UIX_LEFT:
    case UIX_RIGHT: {
        int d = command == UIX_LEFT ? -1 : 1;
        if (bar) {
            nav.page = wrap(nav.page + d, m->page_count);
            // Without this option the selection stays on the bar, so Left and Right keep changing
            // pages.
            if (m->options && m->options->bar_side_selects_item) nav.item = 0;
        } else if (item_adjustable(m, nav.page, nav.item)) {
            item_action(m, nav.page, nav.item, d);
        }
        break;
    }
    case UIX_OK:
        if (bar)
            nav.item = 0;
        else if (item_enabled(m, nav.page, nav.item))
            item_action(m, nav.page, nav.item, 0);
        break;
    case UIX_BACK: uix_menu_set_open(m, false); break;
    case UIX_PREV_PAGE:
    case UIX_NEXT_PAGE:
        nav.page = wrap(nav.page + (command == UIX_PREV_PAGE ? -1 : 1), m->page_count);
        nav.item = 0;
        page_jumped(m);
        break;
    // Sets a flag and nothing else; uix_draw reports it to the caller.
    case UIX_EXIT: nav.quit_requested = true; break;
    default: return;
    }
    // The action may have removed rows or the page may have changed, so the item is brought back
    // into range before the next draw.
    clamp_item(m);
    nav.scroll_request = true;
}

// Gives the UIX code of an event, or -1 for no command. It changes no state.
int uix_event_code(const UixOptions* options, const SDL_Event* e) {
    switch (e->type) {
    case SDL_KEYDOWN: {
        SDL_Scancode sc = e->key.keysym.scancode;
        switch (sc) {
        case SDL_SCANCODE_UP: return UIX_UP;
        case SDL_SCANCODE_DOWN: return UIX_DOWN;
        case SDL_SCANCODE_LEFT: return UIX_LEFT;
        case SDL_SCANCODE_RIGHT: return UIX_RIGHT;
        default: break;
        }
        // Held arrows repeat because they returned above. Enter, Tab, Escape and the other keys
        // act once per press.
        if (e->key.repeat) return -1;
        switch (sc) {
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_SPACE: return UIX_OK;
        case SDL_SCANCODE_BACKSPACE: return UIX_BACK;
        case SDL_SCANCODE_TAB: return (e->key.keysym.mod & KMOD_SHIFT) ? UIX_PREV_PAGE : UIX_NEXT_PAGE;
        case SDL_SCANCODE_PAGEUP: return UIX_PREV_PAGE;
        case SDL_SCANCODE_PAGEDOWN: return UIX_NEXT_PAGE;
        case SDL_SCANCODE_ESCAPE: return options ? options->escape_code : UIX_EXIT;
        default: return -1;
        }
    }
    case SDL_JOYHATMOTION: {
        // On a diagonal two bits are set and the vertical one wins: up with right counts as up.
        int v = e->jhat.value;
        if (v & SDL_HAT_UP) return UIX_UP;
        if (v & SDL_HAT_DOWN) return UIX_DOWN;
        if (v & SDL_HAT_LEFT) return UIX_LEFT;
        if (v & SDL_HAT_RIGHT) return UIX_RIGHT;
        return -1;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (e->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: return UIX_OK;
        case SDL_CONTROLLER_BUTTON_B: case SDL_CONTROLLER_BUTTON_START: case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return UIX_BACK;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return UIX_PREV_PAGE;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return UIX_NEXT_PAGE;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return UIX_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return UIX_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return UIX_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return UIX_RIGHT;
        default: return -1;
        }
    default: return -1;
    }
}

// Returns 1 in every case, so while the menu is open the events that reach this point are kept
// from the game.
int uix_menu_map_event(UixMenu* m, const SDL_Event* e) {
    int code = uix_event_code(m->options, e);
    if (code >= 0) {
        uix_menu_navigate(m, code);
        return 1;
    }
    // Other keys and key releases are taken without a step; the rest goes to the GUI.
    if (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) ui_handle_event(e);
    return 1;
}

// The order of the steps is the priority between the receivers. Zero tells the caller that the
// menu did not take the event.
int uix_menu_route(UixMenu* m, const SDL_Event* e) {
    if (!ui_context() || !e) return 0;
    // Read once, so each overlay gets the same state even if an earlier one opens or closes the
    // menu.
    bool open = m->nav->open;
    // Overlays come before the open test, which lets them take events while the game runs with the
    // menu closed.
    for (int i = 0; i < m->overlay_count; i++)
        if (m->overlays[i]->on_event)
            if (int r = m->overlays[i]->on_event(e, open)) return r;
    // Reads the state afresh, because an overlay may have just closed the menu without consuming
    // the event.
    if (!m->nav->open) return 0;
    if (m->options && m->options->modal_event) {
        int r = m->options->modal_event(e);
        // A negative result means the hook had no use for the event; zero or more ends the routing
        // with that result.
        if (r >= 0) return r;
    }
    if (m->modal) {
        int r = m->modal(e, m->modal_context);
        // Nonzero ends the modal state. With zero the handler stays, and the event still counts as
        // taken.
        if (r) {
            m->modal = nullptr;
            return r;
        }
        return 1;
    }
    if (m->capture) {
        // Repeats are left out, so a key still held from starting the capture is not taken as the
        // answer.
        bool key = e->type == SDL_KEYDOWN && !e->key.repeat;
        bool pad_b = e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button == SDL_CONTROLLER_BUTTON_B;
        if (key || pad_b) {
            void (*cb)(int, void*) = m->capture;
            // Emptied before the callback runs, so the callback may begin another capture.
            m->capture = nullptr;
            // The callback gets the scancode, or 0 when Escape or the pad's B button cancelled the
            // capture.
            int sc = key && e->key.keysym.scancode != SDL_SCANCODE_ESCAPE ? (int)e->key.keysym.scancode : 0;
            cb(sc, m->modal_context);
        }
        // Other events, such as key releases and mouse moves, are swallowed while the capture
        // waits.
        return 1;
    }
    for (int i = 0; i < m->overlay_count; i++) {
        if (!m->overlays[i]->text_wanted) continue;
        // The overlay's own nonzero value is passed on for key, text and pad events, so the caller
        // can tell it from the plain 1.
        int wanted = m->overlays[i]->text_wanted();
        if (!wanted) continue;
        switch (e->type) {
        case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_CONTROLLERBUTTONDOWN: return wanted;
        // Mouse and other events go to the GUI, so the controls of the window can still be
        // clicked.
        default: ui_handle_event(e); return 1;
        }
    }
    return uix_menu_map_event(m, e);
}

void uix_menu_select(UixMenu* m, int page, int item) {
    if (page < 0 || page >= m->page_count) return;
    int n = uix_menu_item_count(m, page);
    m->nav->page = page;
    // Clamped to -1 and the last row: with 3 rows, item 9 becomes 2; on an empty page, item 0
    // becomes -1.
    m->nav->item = item < -1 ? -1 : item > n - 1 ? n - 1 : item;
}

const char* uix_menu_hint_text(const UixMenu* m) {
    return m->nav->item < 0 ? m->options->hint_bar : m->options->hint_item;
}

// Estimated from the length: 9 for each character plus 30, at least 50, so a title of 4 characters
// gets 66. A title_widths table must have an entry for each page, since the index is not checked.
float uix_menu_title_width(const UixMenu* m, int page) {
    if (m->options && m->options->title_widths) return m->options->title_widths[page];
    const UixPage* p = page_of(m, page);
    float w = 9.0f * (float)(p && p->title ? strlen(p->title) : 0) + 30.0f;
    return w > 50.0f ? w : 50.0f;
}

// Must agree with the padding and spacing of 4 set in uix_menu_draw_bar, or the drop-down would
// not line up with its title. Given the page count, it returns the end of the last title and its
// gap.
float uix_menu_title_x(const UixMenu* m, int page) {
    float x = 4.0f;
    for (int i = 0; i < page && i < m->page_count; i++) x += uix_menu_title_width(m, i) + 4.0f;
    return x;
}

// What the titles leave over, less 8: with W at 640 and the titles ending at 300 it is 332. A
// crowded bar still gets 60.
float uix_menu_hint_width(const UixMenu* m, float W) {
    float w = W - uix_menu_title_x(m, m->page_count) - 8.0f;
    return w > 60.0f ? w : 60.0f;
}

UixRect uix_menu_drop_rect(const UixMenu* m, int page, float W, float H) {
    const UixPage* p = page_of(m, page);
    UixRect r;
    int n = uix_menu_item_count(m, page);
    r.w = p && p->width > 0.0f ? p->width : 340.0f;
    if (r.w > W - 8.0f) r.w = W - 8.0f;
    r.x = uix_menu_title_x(m, page);
    // A box that would pass the right edge is moved left. The left margin is tested afterwards, so
    // it wins when both cannot be met.
    if (r.x + r.w > W - 4.0f) r.x = W - 4.0f - r.w;
    if (r.x < 4.0f) r.x = 4.0f;
    r.y = 30.0f;
    // The display page takes its room for custom lines from the options; other pages with custom
    // drawing get 44.
    float extra = page == UIX_PAGE_DISPLAY ? m->options->display_extra : p && p->draw_custom ? 44.0f : 0.0f;
    // Each row adds its height and a gap of 4. Ten rows of 26 with custom lines give 10 * 30 + 48
    // + 44 = 392.
    r.h = (float)n * (row_height_of(p) + 4.0f) + 48.0f + extra;
    // With H at 480 the limit is 446, so the box ends at 476 and the remaining rows are reached by
    // scrolling.
    if (r.h > H - 34.0f) r.h = H - 34.0f;
    return r;
}

void uix_menu_draw_bar(UixMenu* m, float W) {
    UixNav& nav = *m->nav;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, 28));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    if (ImGui::Begin("menubar", nullptr, kPlainWindow | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // One cell more than there are pages, for the hint at the right end.
        float widths[kUixMaxPages + 1];
        int n = m->page_count;
        for (int p = 0; p < n; p++) widths[p] = uix_menu_title_width(m, p);
        widths[n] = uix_menu_hint_width(m, W);
        ui_row_static(20.0f, widths, n + 1);
        for (int p = 0; p < n; p++) {
            float w, h;
            ui_layout_cell(&w, &h);
            // The page number keeps widgets apart in ImGui even if two titles are the same.
            ImGui::PushID(p);
            if (ui_selectable(m->pages[p]->title, nav.page == p, UI_ALIGN_CENTRED, w, h)) {
                nav.page = p;
                nav.item = 0;
                // A click behaves like the page keys: it selects the first row and tells the hook.
                page_jumped(m);
            }
            ImGui::PopID();
        }
        ui_labelf(UI_ALIGN_RIGHT, "%s", fitted_hint(m, widths[n]));
        ui_layout_end();
    }
    // ImGui needs End after each Begin, whatever Begin returned, so it stands outside the
    // condition. The three style values are popped after it.
    ImGui::End();
    ImGui::PopStyleVar(3);
}

// Draws one page and handles its mouse input in the same pass. The cells of a row must be used in
// the order of the column template: label, left arrow, value, right arrow.
void uix_menu_draw_drop(UixMenu* m, float W, float H) {
    UixNav& nav = *m->nav;
    const UixOptions& opt = *m->options;
    int page = nav.page;
    const UixPage* pg = page_of(m, page);
    if (!pg) return;
    UixRect r = uix_menu_drop_rect(m, page, W, H);
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
    char name[16];
    // The name differs per page, so ImGui keeps a separate scroll position for each.
    snprintf(name, sizeof name, "drop%d", page);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    if (ImGui::Begin(name, nullptr, kPlainWindow)) {
        // With the bar selected no row below would use up the request, so it is met here by
        // scrolling to the top.
        if (nav.item < 0 && nav.scroll_request) {
            ImGui::SetScrollY(0.0f);
            nav.scroll_request = false;
        }
        int n = uix_menu_item_count(m, page);
        float row_h = row_height_of(pg);
        // On the file page the label column has no width. The label is then skipped, and the
        // button shows it when the row has no value text.
        float label_w = page == UIX_PAGE_FILE ? 0.0f : pg->name_width > 0.0f ? pg->name_width : 120.0f;
        for (int i = 0; i < n; i++) {
            // Start empty, since a page may have no label callback or may leave a text unset.
            char label[kUixNameBytes] = "", value[kUixValueBytes] = "";
            if (pg->label) pg->label(i, label, sizeof label, value, sizeof value);
            bool adjustable = item_adjustable(m, page, i);
            UiColumn cols[4];
            int nc = 0;
            cols[nc++] = {UI_COL_STATIC, label_w};
            if (adjustable) cols[nc++] = {UI_COL_STATIC, 24.0f};
            cols[nc++] = {UI_COL_DYNAMIC, 0.0f};
            if (adjustable) cols[nc++] = {UI_COL_STATIC, 24.0f};
            ui_row_template(row_h, cols, nc);
            // Kept in a variable, so BeginDisabled and EndDisabled stay paired even if the action
            // changes whether the row is enabled.
            bool greyed = !item_enabled(m, page, i);
            if (i == nav.item && nav.scroll_request) {
                scroll_into_view(ui_layout_row_top(), row_h);
                nav.scroll_request = false;
            }
            ImGui::PushID(i);
            if (greyed) ImGui::BeginDisabled();
            float w, h;
            ui_layout_cell(&w, &h);
            // A click on the label moves the selection without running the action.
            if (w > 0.0f && ui_selectable(label, i == nav.item, UI_ALIGN_LEFT, w, h)) nav.item = i;
            if (adjustable) {
                ui_layout_cell(&w, &h);
                if (ImGui::ArrowButton("##left", ImGuiDir_Left)) {
                    nav.item = i;
                    item_action(m, page, i, -1);
                }
            }
            int slider_max = 0;
            // Asked on the audio page alone. A negative answer means the row has no slider and
            // gets a button.
            int slider = page == UIX_PAGE_AUDIO && opt.slider_get ? opt.slider_get(i, &slider_max) : -1;
            if (slider >= 0) {
                ui_layout_cell(&w, &h);
                int v = slider;
                ImGui::SetNextItemWidth(w);
                // The setter is called when the value has really changed, not in each frame the
                // slider is held.
                if (ImGui::SliderInt("##volume", &v, 0, slider_max, "%d%%") && v != slider && opt.slider_set)
                    opt.slider_set(i, v);
            } else {
                bool highlighted = opt.value_highlighted && opt.value_highlighted(page, i);
                if (ui_button_highlight(value[0] ? value : label, highlighted)) {
                    nav.item = i;
                    item_action(m, page, i, 0);
                }
            }
            if (adjustable) {
                ui_layout_cell(&w, &h);
                if (ImGui::ArrowButton("##right", ImGuiDir_Right)) {
                    nav.item = i;
                    item_action(m, page, i, 1);
                }
            }
            if (greyed) ImGui::EndDisabled();
            // Popped before the test that may leave the loop, so ImGui's ID stack is balanced on
            // that path too.
            ImGui::PopID();
            // An action may have closed the menu or changed the page: stop drawing rows.
            if (!nav.open || nav.page != page) break;
            // Counted again because the action may have removed rows; otherwise the next label
            // call could ask for a row that is gone.
            n = uix_menu_item_count(m, page);
        }
        ui_layout_end();
        // Skipped after an action that closed the menu or changed the page, since these lines
        // belong to the page that was showing.
        if (pg->draw_custom && nav.open && nav.page == page) {
            if (opt.custom_row > 0.0f) ui_row_dynamic(opt.custom_row, 1);
            pg->draw_custom(uix_textf);
        }
        ui_layout_end();
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// ---- The shared menu ----
namespace {

const char kHintBar[] = "<- Left/Right ->   Down: open   Backspace: resume   Esc: exit game";
const char kHintItem[] = "Arrows, Enter   Backspace: resume   Esc: exit game";

int shared_slider_get(int item, int* max);
void shared_slider_set(int item, int value);

const UixOptions kDefaults = {
    kHintBar, kHintItem, nullptr, nullptr, UIX_EXIT, false, nullptr, 248.0f, 18.0f, nullptr, 0, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, shared_slider_get, shared_slider_set,
};

UixNav g_nav = {false, UIX_PAGE_DISPLAY, 0, false, false};
UixMenu g_shared = {&g_nav, &kDefaults, {}, 0, nullptr, nullptr, nullptr, {}, 0, 0};
// May be null, which leaves the master volume as the one slider. The pointer is kept, so the table
// must outlive its use.
const UixAudioOps* g_audio;

// Row 0 is the master volume with a range of 0 to 100. Row 1 is entry 0 of the audio table, row 2
// is entry 1, and so on; rows past the table give -1.
int shared_slider_get(int item, int* max) {
    if (item == 0) {
        *max = 100;
        return uix_master_volume();
    }
    if (!g_audio || item - 1 >= g_audio->count || !g_audio->get) return -1;
    *max = g_audio->max;
    return g_audio->get(item - 1);
}

// Uses the same row numbering as shared_slider_get, and a row with no matching entry is ignored.
void shared_slider_set(int item, int value) {
    if (item == 0)
        uix_set_master_volume(value);
    else if (g_audio && item - 1 < g_audio->count && g_audio->set)
        g_audio->set(item - 1, value);
}

}  // namespace

// Null restores the defaults. The pointer is kept, not copied, so the options must stay valid
// while the menu uses them.
void uix_set_options(const UixOptions* options) { g_shared.options = options ? options : &kDefaults; }
const UixOptions* uix_default_options() { return &kDefaults; }
void uix_set_audio_ops(const UixAudioOps* ops) { g_audio = ops; }
const UixAudioOps* uix_audio_ops() { return g_audio; }
UixMenu* uix_shared() { return &g_shared; }

// Pages keep the order in which they are added. A null page, or one beyond the limit, is dropped
// without notice.
void uix_add_page(const UixPage* page) {
    if (page && g_shared.page_count < kUixMaxPages) g_shared.pages[g_shared.page_count++] = page;
}

// Creates the GUI context if there is none, then puts the built-in pages in front of those already
// added. If the context cannot be made it returns 0 and leaves the page table as it was.
int uix_init(SDL_Window* window, const char* title) {
    (void)title;
    const UixOptions& opt = *g_shared.options;
    if (!ui_context()) {
        // Handed over before ui_init, while there is still no context.
        ui_font_extra_sizes(opt.font_sizes, opt.font_count);
        ui_init(window);
    }
    if (!ui_context()) return 0;
    // The built-in pages first; of those added before, the first five stay.
    const UixPage* earlier[kUixMaxPages];
    int n = g_shared.page_count;
    // Copied out first, because the built-in pages overwrite slots 0 to 2.
    for (int i = 0; i < n; i++) earlier[i] = g_shared.pages[i];
    static const UixPage* const kBuiltIn[3] = {&kUixFilePage, &kUixDisplayPage, &kUixAudioPage};
    const UixPage* const* builtin = opt.builtin_pages ? opt.builtin_pages : kBuiltIn;
    // The drawing code compares page numbers with the UIX_PAGE_ constants, so a replacement table
    // needs exactly these three slots in the same order.
    for (int i = 0; i < 3; i++) g_shared.pages[i] = builtin[i];
    g_shared.page_count = 3;
    for (int i = 0; i < n && g_shared.page_count < kUixMaxPages; i++) g_shared.pages[g_shared.page_count++] = earlier[i];
    g_nav.page = UIX_PAGE_DISPLAY;
    g_nav.item = 0;
    g_nav.open = false;
    if (const char* at = env_text("ENG_UI_OPEN")) {
        int page = 1, item = 0;
        // Reads "page:item": "3:2" gives page 3 and row 2, "3" gives row 0, and text with no
        // number gives page 1 and row 0.
        if (sscanf(at, "%d:%d", &page, &item) < 1) page = 1, item = 0;
        // Selected before opening, so the open hook already sees the wanted page. An unknown page
        // number leaves the display page selected.
        uix_select(page, item);
        uix_set_open(true);
    }
    return 1;
}

bool uix_is_open() { return g_nav.open; }
bool uix_quit_requested() { return g_nav.quit_requested; }
int uix_quit_code() { return g_shared.quit_code; }

// A restart is marked by quit code 1. A later plain request does not take that back; uix_reset
// does.
void uix_request_quit(bool restart) {
    if (restart) g_shared.quit_code = 1;
    g_nav.quit_requested = true;
}

void uix_set_open(bool open) { uix_menu_set_open(&g_shared, open); }

void uix_input_begin() {
    if (ui_context()) ui_input_begin();
}

// A capture and a modal handler exclude each other and share one context pointer. A handler
// replaced here gets no cancel call.
void uix_begin_capture(void (*callback)(int, void*), void* context) {
    g_shared.modal = nullptr;
    g_shared.capture = callback;
    g_shared.modal_context = context;
}

// The handler returns nonzero to finish. It is called with a null event when the menu is opened or
// closed under it, and must then clean up by itself.
void uix_begin_modal(int (*handler)(const SDL_Event*, void*), void* context) {
    g_shared.capture = nullptr;
    g_shared.modal = handler;
    g_shared.modal_context = context;
}

bool uix_modal_active() { return g_shared.modal || g_shared.capture; }

// Returns the slot of the overlay, or kUixMaxOverlays if it was refused. The pointer is kept, and
// overlays get events and are drawn in the order added.
int uix_add_overlay(const UixOverlayOps* ops) {
    if (!ops || g_shared.overlay_count >= kUixMaxOverlays) return kUixMaxOverlays;
    g_shared.overlays[g_shared.overlay_count] = ops;
    return g_shared.overlay_count++;
}

void uix_select(int page, int item) { uix_menu_select(&g_shared, page, item); }

void uix_press_letter(char c) {
    // The place of a letter is its UIX code, so the order must follow those constants: 'd' is at
    // index 1 and is passed on as code 1.
    static const char kLetters[] = "udlrobpn";
    // The zero character is excluded because strchr would find the string's terminator and give an
    // index past the letters.
    const char* p = c ? strchr(kLetters, c) : nullptr;
    if (p) uix_navigate((int)(p - kLetters));
}

int uix_handle_event(const SDL_Event* event) { return uix_menu_route(&g_shared, event); }
void uix_navigate(int code) { uix_menu_navigate(&g_shared, code); }

void uix_draw(bool* quit_out) {
    // Reported even without a GUI context. The caller's flag is set here but not cleared.
    if (g_nav.quit_requested && quit_out) *quit_out = true;
    if (!ui_context()) return;
    int wi = 0, hi = 0, dw = 0, dh = 0;
    ui_window_sizes(&wi, &hi, &dw, &dh);
    float W = (float)wi, H = (float)hi;
    if (g_nav.open) {
        ui_frame_begin();
        uix_menu_draw_bar(&g_shared, W);
        // Tested again, because a click on the bar may have run a hook that closed the menu.
        if (g_nav.open) uix_menu_draw_drop(&g_shared, W, H);
        // The overlays come after the menu and are told it is open, since the frame began that
        // way.
        for (int i = 0; i < g_shared.overlay_count; i++)
            if (g_shared.overlays[i]->draw) g_shared.overlays[i]->draw(ui_context(), wi, hi, true);
        ui_render(true);
        return;
    }
    // With the menu closed, a frame is rendered if an overlay with a draw callback or the
    // on-screen message took part.
    bool drew = false;
    for (int i = 0; i < g_shared.overlay_count; i++) {
        if (!g_shared.overlays[i]->draw) continue;
        ui_frame_begin();
        g_shared.overlays[i]->draw(ui_context(), wi, hi, false);
        drew = true;
    }
    if (ui_osd_draw(W, H)) drew = true;
    if (drew) ui_render(true);
}

void uix_textf(const char* format, ...) {
    if (!ui_context()) return;
    // Longer text is cut at 159 bytes.
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Passed through "%s", so a percent sign in the finished text is not read as a format again.
    ui_labelf(UI_ALIGN_LEFT, "%s", text);
}

ImFont* uix_font_for(float px) { return ui_font_sized(px); }

// Returns to the state before any page, overlay or option was set, so these have to be added
// again. A waiting modal handler is dropped without a call.
void uix_reset() {
    g_nav = {false, UIX_PAGE_DISPLAY, 0, false, false};
    g_shared = {&g_nav, &kDefaults, {}, 0, nullptr, nullptr, nullptr, {}, 0, 0};
    g_audio = nullptr;
}
