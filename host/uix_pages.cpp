// File, Display and Audio: item texts and steps over the display settings.
#include "host/uix_pages.h"

#include <imgui.h>

#include <cstdio>

#include "host/display_geometry.h"
#include "host/display_settings.h"
#include "host/ui_backend.h"
#include "host/ui_layout.h"
#include "host/xhair_image.h"

namespace {

// Supplies the menu's built-in pages as the constant UixPage records at the end of the file. The
// menu asks a page for its item count, fetches texts by item index, and hands each left, right or
// Enter step to the activate callback, which applies it through a setter. The item index is the
// only link between the count, label, enabled and activate callbacks, so their cases must stay in
// step. Settings are read through cfgx_display() at each call, so the texts follow the latest
// change. The light gun flag is the only state held here, and it decides the length of the Display
// page.
constexpr int kDisplayItems = 8, kDisplayGunItems = 10;

// The two crosshair items come last in the Display page, so clearing this only shortens the list
// and items 0 to 7 keep their meaning.
bool g_light_gun;

// The remainder that keeps the dividend's sign, made non-negative.
int wrap(int v, int n) { return ((v % n) + n) % n; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A size that matches no preset counts as preset 0, so a right step from a custom size leads to
// preset 1. The loop runs to the end, so the last match would win among equal presets.
int resolution_preset_index() {
    const DisplaySettings& d = *cfgx_display();
    int found = 0;
    for (unsigned i = 0; i < kResolutionPresetCount; i++) {
        int w = 0, h = 0;
        geom_resolution_preset(i, &w, &h);
        if (w == d.resolution_width && h == d.resolution_height) found = (int)i;
    }
    return found;
}

int frame_rate_index() {
    int i = geom_frame_rate_index(cfgx_display()->frame_rate);
    return i < 0 ? 0 : i;  // a rate not in the list counts as Auto
}

bool windowed() { return cfgx_display()->window_mode == WINDOW_MODE_WINDOWED; }

}  // namespace

void uix_set_light_gun(bool on) { g_light_gun = on; }

// ---- File ----
int uix_file_count() { return 3; }
bool uix_file_adjustable(int) { return false; }

// The value stays empty for each item, which makes the menu put the name on the button. A buffer
// of size zero is not touched.
void uix_file_label(int item, char* name, size_t ns, char* value, size_t vs) {
    static const char* const kNames[3] = {"Resume", "Restart", "Exit"};
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    if (item >= 0 && item < 3 && ns) snprintf(name, ns, "%s", kNames[item]);
}

// Left and right are ignored, so only Enter or a click can restart or quit. Restart and Exit
// differ just in the flag that selects the quit code.
void uix_file_activate(int item, int direction) {
    if (direction != 0) return;
    switch (item) {
    case 0: uix_set_open(false); break;
    case 1: uix_request_quit(true); break;
    case 2: uix_request_quit(false); break;
    default: break;
    }
}

// ---- Display ----
int uix_display_count() { return g_light_gun ? kDisplayGunItems : kDisplayItems; }

// The same conditions guard items 2, 6 and 9 in uix_display_activate, so a step that reaches a
// disabled item changes nothing. Change both places together.
bool uix_display_enabled(int item) {
    const DisplaySettings& d = *cfgx_display();
    switch (item) {
    case 2: return windowed();
    case 6: return d.widescreen != 0;
    case 9: return d.crosshair != 0;
    default: return true;
    }
}

void uix_display_label(int item, char* name, size_t ns, char* value, size_t vs) {
    static const char* const kNames[kDisplayGunItems] = {
        "Widescreen", "Window mode", "Window size", "Resolution",     "Aspect ratio",
        "Scaling",    "Widescreen HUD", "Frame rate", "Crosshair", "Crosshair image"};
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    // Without a light gun, items 8 and 9 are out of range here although kNames holds their names.
    // Rejected calls leave both texts empty.
    if (!ns || !vs || item < 0 || item >= uix_display_count()) return;
    const DisplaySettings& d = *cfgx_display();
    snprintf(name, ns, "%s", kNames[item]);
    switch (item) {
    case 0:
        // Item 0 shows three texts but toggles only widescreen; the choice between 16:9 and
        // filling the window is made by item 4.
        snprintf(value, vs, "%s", !d.widescreen ? "OFF (4:3)" : d.wide_aspect ? "ON (16:9)" : "ON (fill the window)");
        break;
    case 1: snprintf(value, vs, "%s", cfgx_window_mode_name(d.window_mode)); break;
    case 2:
        snprintf(value, vs, "%dx  (%d x %d)", d.window_scale, cfgx_window_width(d.window_scale),
                 geom_window_height_for_scale(d.window_scale));
        break;
    case 3: cfgx_format_resolution(d.resolution_width, d.resolution_height, value, vs); break;
    case 4:
        // This item stands for two settings: wide_aspect while widescreen is on, aspect otherwise.
        // The activate callback branches the same way, so a step changes the setting that is
        // shown.
        if (d.widescreen)
            snprintf(value, vs, "%s", d.wide_aspect ? "16:9" : "Fill the window");
        else
            snprintf(value, vs, "%s", cfgx_aspect_name(d.aspect));
        break;
    case 5: snprintf(value, vs, "%s", cfgx_scaling_name(d.scaling)); break;
    case 6: snprintf(value, vs, "%s", d.wide_hud ? "at the screen edges" : "original (4:3 centre)"); break;
    case 7: geom_format_frame_rate(d.frame_rate, value, vs); break;
    case 8: snprintf(value, vs, "%s", d.crosshair ? "ON" : "OFF"); break;
    case 9:
        if (xhair_count() != 0)
            snprintf(value, vs, "%s", xhair_current_name());
        else
            snprintf(value, vs, "%s (no PNG in crosshairs/)", xhair_current_name());
        break;
    default: break;
    }
}

void uix_display_activate(int item, int direction) {
    if (item < 0 || item >= uix_display_count()) return;
    const DisplaySettings& d = *cfgx_display();
    int dir = direction == 0 ? 1 : direction;  // Enter steps like Right
    switch (item) {
    case 0: cfgx_set_widescreen(!d.widescreen); break;
    // A left step from mode 0 gives wrap(-1, 3) = 2, where a plain remainder would give -1.
    case 1: cfgx_set_window_mode(wrap(d.window_mode + dir, 3)); break;
    case 2:
        // Scales run from 1 to 4 and wrap: right from 4 gives (4 & 3) + 1 = 1, and left from 1
        // gives (-1 & 3) + 1 = 4.
        if (windowed()) cfgx_set_window_scale(((d.window_scale + dir - 1) & 3) + 1);
        break;
    case 3: {
        int w = 0, h = 0;
        // The count is cast to int so that wrap works on signed numbers; a left step from preset 0
        // then reaches the last preset.
        geom_resolution_preset((unsigned)wrap(resolution_preset_index() + dir, (int)kResolutionPresetCount), &w, &h);
        cfgx_set_resolution(w, h);
        break;
    }
    case 4:
        if (d.widescreen)
            cfgx_set_wide_aspect(!d.wide_aspect);
        else
            cfgx_set_aspect((d.aspect + dir) & 3);
        break;
    case 5: cfgx_set_scaling(wrap(d.scaling + dir, 3)); break;
    case 6:
        if (d.widescreen) cfgx_set_wide_hud(!d.wide_hud);
        break;
    // The index is not wrapped here, unlike in the other lists: a left step from index 0 hands -1
    // to geom_frame_rate.
    case 7: cfgx_set_frame_rate(geom_frame_rate(frame_rate_index() + dir)); break;
    case 8: cfgx_set_crosshair(!d.crosshair); break;
    case 9:
        if (d.crosshair) xhair_cycle(dir);
        break;
    default: break;
    }
}

void uix_display_draw_custom(UixTextf) {
    const DisplaySettings& d = *cfgx_display();
    int rw = 0, rh = 0, w = 0, h = 0, dw = 0, dh = 0;
    cfgx_render_size(&rw, &rh);
    ui_window_sizes(&w, &h, &dw, &dh);
    // No row is opened first, so these labels go into the row that the caller set up before
    // draw_custom.
    ui_labelf(UI_ALIGN_LEFT, "%s", "");
    ui_labelf(UI_ALIGN_LEFT, "Rendering %d x %d  ->  window %d x %d", rw, rh, dw, dh);
    ui_labelf(UI_ALIGN_LEFT, "Resolution = render size; the window keeps its size.");
    // The blank text still takes up its cell, so the list below does not move when widescreen is
    // switched.
    ui_labelf(UI_ALIGN_LEFT, "%s", d.widescreen ? "Widescreen: more of the scene at the sides." : " ");
    ui_row_dynamic(18.0f, 1);
    ui_labelf(UI_ALIGN_LEFT, "Resolution (render size, scaled to the window)");
    ui_row_dynamic(132.0f, 1);
    ui_group_begin("resolutions", nullptr, true, true);
    ui_row_dynamic(18.0f, 1);
    for (unsigned i = 0; i < kResolutionPresetCount; i++) {
        int pw = 0, ph = 0;
        geom_resolution_preset(i, &pw, &ph);
        char text[48];
        cfgx_format_resolution(pw, ph, text, sizeof text);
        // A custom size marks no preset, although resolution_preset_index treats it as preset 0.
        bool marked = pw == d.resolution_width && ph == d.resolution_height;
        float cw, ch;
        // RadioButton is a plain ImGui call outside the ui_ row layout, so a cell is taken for it
        // first; the returned size is not needed.
        ui_layout_cell(&cw, &ch);
        ImGui::PushID((int)i);
        // Clicking the preset already in use is ignored, so the same size is not set again.
        if (ImGui::RadioButton(text, marked) && !marked) cfgx_set_resolution(pw, ph);
        ImGui::PopID();
    }
    ui_group_end();
}

// ---- Audio ----
int uix_audio_count() {
    const UixAudioOps* ops = uix_audio_ops();
    return 1 + (ops && ops->count > 0 ? ops->count : 0);
}

void uix_audio_label(int item, char* name, size_t ns, char* value, size_t vs) {
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    if (!ns || !vs || item < 0 || item >= uix_audio_count()) return;
    if (item == 0) {
        snprintf(name, ns, "Volume");
        snprintf(value, vs, "%d%%", uix_master_volume());
        return;
    }
    // The range check above lets an item past 0 through only when ops exist, so the pointer needs
    // no null test here. Its callbacks may still be absent.
    const UixAudioOps* ops = uix_audio_ops();
    const char* l = ops->label ? ops->label(item - 1) : nullptr;
    snprintf(name, ns, "%s", l ? l : "");
    snprintf(value, vs, "%d%%", ops->get ? ops->get(item - 1) : 0);
}

void uix_audio_activate(int item, int direction) {
    if (item < 0 || item >= uix_audio_count()) return;
    if (item == 0) {
        // Left and right move by 5, Enter by 10. The clamp stops at the ends without wrapping:
        // Enter at 95 gives 105, cut to 100.
        int v = uix_master_volume() + (direction != 0 ? 5 * direction : 10);
        uix_set_master_volume(clamp(v, 0, 100));
        return;
    }
    const UixAudioOps* ops = uix_audio_ops();
    if (!ops->set) return;
    if (direction == 0) {
        ops->set(item - 1, 100);
        return;
    }
    int l = ops->get ? ops->get(item - 1) : 0;
    // The upper limit comes from the board, not from the master volume's 100: at level 98 with a
    // max of 100, a right step gives 103, cut to 100.
    ops->set(item - 1, clamp(l + 5 * direction, 0, (int)ops->max));
}

void uix_audio_draw_custom(UixTextf) {
    static const int kLevels[4] = {0, 25, 50, 100};
    static const char* const kNames[4] = {"Mute", "25%", "50%", "100%"};
    ui_row_dynamic(24.0f, 4);
    for (int i = 0; i < 4; i++) {
        ImGui::PushID(1000 + i);
        if (ui_button(kNames[i])) uix_set_master_volume(kLevels[i]);
        ImGui::PopID();
    }
}

int uix_master_volume() { return cfgx_display()->volume; }
void uix_set_master_volume(int percent) { cfgx_set_volume(percent); }

// The records are filled by position, so they must follow the field order of UixPage. Zero sizes
// select the menu's defaults.
const UixPage kUixFilePage = {"File", 220, 0, 0, uix_file_count, uix_file_adjustable, nullptr,
                              uix_file_label, uix_file_activate, nullptr};
// The null adjustable callback lets every item take left and right; the on/off items flip
// whichever way they are stepped.
const UixPage kUixDisplayPage = {"Display", 440, 120, 26, uix_display_count, nullptr, uix_display_enabled,
                                 uix_display_label, uix_display_activate, uix_display_draw_custom};
const UixPage kUixAudioPage = {"Audio", 300, 120, 26, uix_audio_count, nullptr, nullptr,
                               uix_audio_label, uix_audio_activate, uix_audio_draw_custom};
