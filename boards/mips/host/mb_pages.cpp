// The MIPS Display and Audio pages.
#include "boards/mips/host/mb_pages.h"

#include <cstdio>

#include "boards/mips/host/mb_input.h"
#include "boards/mips/host/mb_subtitles_overlay.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_outputs.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_vexa.h"
#include "host/display_settings.h"
#include "host/settings_store.h"
#include "host/uix_pages.h"

namespace {

// These are counts, while rows go by fixed numbers in shared_row, the enabled test, the label and
// the activate switch. Inserting a row means renumbering all of those together with these two
// values.
constexpr int kDisplayEarly = 13, kDisplayAll = 19;
bool g_started;

// The remainder in C++ takes the sign of v, so n is added before a second remainder: wrap(-1, 4)
// is (-1 + 4) % 4 = 3. n must be positive.
int wrap(int v, int n) { return ((v % n) + n) % n; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
bool windowed() { return cfgx_display()->window_mode == WINDOW_MODE_WINDOWED; }

// The three picture rows: key, range, step.
struct PicRow {
    const char* key;
    int lo, hi, step;
};
// Indexed by the Display item number minus 10, so the order here must follow items 10 to 12.
// Values are whole percents; gamma 50 to 200 stands for 0.50 to 2.00.
const PicRow kPic[3] = {{"pic_gorin", 0, 100, 10}, {"pic_gamma", 50, 200, 5}, {"pic_bright", 50, 150, 5}};

// An absent key reads as 100, and a stored value outside the row's range is pulled to the nearer
// end before it is shown or stepped.
int pic_value(int row) { return clamp(cfgx_get_int(kPic[row].key, 100), kPic[row].lo, kPic[row].hi); }

// Left/Right step and clamp; Enter steps up and from the top back to the bottom.
int pic_step(int row, int d) {
    const PicRow& r = kPic[row];
    int v = pic_value(row);
    if (d != 0) return clamp(v + r.step * d, r.lo, r.hi);
    // v is already clamped, so the test holds only at hi itself: gamma 200 goes back to 50, while
    // an off-step 198 first goes to 200.
    return v > r.hi - 1 ? r.lo : clamp(v + r.step, r.lo, r.hi);
}

// Maps the row's range onto ten cells, and bar needs 11 bytes. Gamma 100 gives (1000 - 500) / 150
// = 3 cells and brightness 100 gives 500 / 100 = 5, so the neutral value sits at a different place
// in each row.
void pic_bar(int row, int v, char* bar) {
    int filled = row == 0 ? v / 10 : row == 1 ? (v * 10 - 500) / 150 : (v * 10 - 500) / 100;
    filled = clamp(filled, 0, 10);
    for (int i = 0; i < 10; i++) bar[i] = i < filled ? '#' : '-';
    bar[10] = '\0';
}

void pic_text(int row, char* value, size_t vs) {
    int v = pic_value(row);
    char bar[11], tail[48];
    pic_bar(row, v, bar);
    if (row == 0) {
        if (v == 0) snprintf(tail, sizeof tail, "0%% (as MAME)");
        else if (v == 100) snprintf(tail, sizeof tail, "100%% (the board's table)");
        else snprintf(tail, sizeof tail, "%d%%", v);
    } else if (row == 1) {
        snprintf(tail, sizeof tail, "%.2f%s", v / 100.0,
                 v < 100 ? " (darker mids)" : v == 100 ? " (neutral)" : " (brighter mids)");
    } else {
        snprintf(tail, sizeof tail, "%d%%%s", v, v == 100 ? " (neutral)" : "");
    }
    snprintf(value, vs, "[%s] %s", bar, tail);
}

// The value goes into the store first, because the reload reads the picture settings back through
// cfgx_get_int.
void pic_set(int row, int v) {
    cfgx_set_int(kPic[row].key, v);
    mb_picture_settings_load(cfgx_get_int);
}

// ---- Audio ----
const char* const kAudioNames[4] = {"Volume", "Music volume", "Effects volume", "Voice volume"};
const char* const kAudioKeys[4] = {"volume", "music_volume", "effects_volume", "voice_volume"};

// Item 0 is held in the display settings; the other three are read from the store under their own
// keys, with 100 when absent.
int volume_of(int item) {
    if (item == 0) return cfgx_display()->volume;
    return clamp(cfgx_get_int(kAudioKeys[item], 100), 0, 100);
}

// Clamping here lets the callers pass a raw sum: 98 stepped right by 5 arrives as 103 and is
// stored as 100.
void volume_set(int item, int v) {
    v = clamp(v, 0, 100);
    if (item == 0) {
        cfgx_set_volume(v);  // the volume hook reaches the mixer
        return;
    }
    // The apply call carries no value, so the key is written before it.
    cfgx_set_int(kAudioKeys[item], v);
    mb_audio_apply_settings();
}

// ---- Subtitles: one item, Enter and the arrows alike toggle it ----
int subtitles_count() { return 1; }
void subtitles_label(int item, char* name, size_t ns, char* value, size_t vs) {
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    if (item == 0) mb_subtitles_item_text(name, ns, value, vs);
}
void subtitles_activate(int item, int) {
    if (item == 0) mb_subtitles_item_toggle();
}

// The rows the shared Display page has too (its light-gun form), by their place there.
int shared_row(int item) {
    switch (item) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: return item;
    // Crosshair and Crosshair image are rows 13 and 14 here but 8 and 9 on the shared page, since
    // this page's own rows 8 to 12 stand before them. A result of -1 means the row is handled in
    // this file.
    case 13: return 8;
    case 14: return 9;
    default: return -1;
    }
}

}  // namespace

void mb_pages_set_started(bool started) { g_started = started; }

// ---- Display ----
int mb_display_count() { return g_started ? kDisplayAll : kDisplayEarly; }

// Serves both to grey a row and to refuse its step in mb_display_activate. Aspect ratio and
// Widescreen HUD exclude each other: widescreen on enables the second, off the first.
bool mb_display_enabled(int item) {
    const DisplaySettings& d = *cfgx_display();
    switch (item) {
    case 2: return windowed();
    case 4: return !d.widescreen;
    case 6: return d.widescreen != 0;
    case 14: return d.crosshair != 0;
    default: return true;
    }
}

void mb_display_label(int item, char* name, size_t ns, char* value, size_t vs) {
    static const char* const kNames[kDisplayAll] = {
        "Widescreen", "Window mode", "Window size", "Resolution", "Aspect ratio", "Scaling", "Widescreen HUD",
        "Frame rate", "Motion smoothing (100+ fps)", "Depth", "Arcade gamma", "Gamma", "Brightness", "Crosshair",
        "Crosshair image", "Gun shot flash", "Recoil outputs (Hook of the Reaper)", "Lamp outputs (lamp0-7)",
        "Pad rumble on recoil"};
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    // The bound is the current count, not kDisplayAll, so rows 13 and up give empty texts until
    // the host has started.
    if (!ns || !vs || item < 0 || item >= mb_display_count()) return;
    snprintf(name, ns, "%s", kNames[item]);
    if (int row = shared_row(item); row >= 0) {
        // The shared routine writes a name as well; it goes to a scratch buffer so that the name
        // from kNames stays.
        char unused[kUixNameBytes];
        uix_display_label(row, unused, sizeof unused, value, vs);
        return;
    }
    switch (item) {
    case 4: snprintf(value, vs, "%s", cfgx_aspect_name(cfgx_display()->aspect)); break;
    case 8:
        snprintf(value, vs, "%s", mb_smooth_enabled() ? "ON (in-between pictures, +8 ms lag)" : "OFF (as the arcade)");
        break;
    case 9: snprintf(value, vs, "%s", mb_depth_enabled() ? "exact (no z-fighting)" : "arcade sorting"); break;
    case 10: case 11: case 12: pic_text(item - 10, value, vs); break;
    case 15: {
        int pct = mb_gun_flash_get();
        if (pct >= 100) snprintf(value, vs, "100%% (as the arcade)");
        else if (pct <= 0) snprintf(value, vs, "OFF (no white flash)");
        else snprintf(value, vs, "%d%%", pct);
        break;
    }
    case 16: snprintf(value, vs, "%s", mb_outputs_net() ? "ON (tcp port 8000)" : "OFF"); break;
    case 17: snprintf(value, vs, "%s", mb_outputs_lamps() ? "ON" : "OFF (recoil only)"); break;
    case 18: snprintf(value, vs, "%s", mb_outputs_rumble() ? "ON" : "OFF"); break;
    default: break;
    }
}

void mb_display_activate(int item, int direction) {
    // Greyed rows (Window size in fullscreen, ...) take no step from the arrows either.
    if (item < 0 || item >= mb_display_count() || !mb_display_enabled(item)) return;
    if (int row = shared_row(item); row >= 0) {
        uix_display_activate(row, direction);
        return;
    }
    int dir = direction == 0 ? 1 : direction;  // Enter cycles like Right
    switch (item) {
    // Four choices in a ring: Left from 0 wraps to 3, Right or Enter from 3 wraps to 0.
    case 4: cfgx_set_aspect(wrap(cfgx_display()->aspect + dir, 4)); break;
    case 8: {
        int on = mb_smooth_enabled() ? 0 : 1;
        // Two separate writes: the first changes the running switch, the second saves the same 0
        // or 1 under the key.
        mb_smooth_set(on);
        cfgx_set_int("motion_smooth", on);
        break;
    }
    case 9: {
        int on = mb_depth_enabled() ? 0 : 1;
        mb_depth_set(on);
        cfgx_set_int("depth", on);
        break;
    }
    // Takes the raw direction, not dir, because pic_step must see 0 to tell Enter from Right:
    // brightness 150 goes to 50 on Enter but stays at 150 on Right.
    case 10: case 11: case 12: pic_set(item - 10, pic_step(item - 10, direction)); break;
    case 15: mb_gun_flash_cycle(dir); break;
    case 16: mb_outputs_set_net(!mb_outputs_net()); break;
    case 17: mb_outputs_set_lamps(!mb_outputs_lamps()); break;
    case 18: mb_outputs_set_rumble(!mb_outputs_rumble()); break;
    default: break;
    }
}

// ---- Audio ----
int mb_audio_count() { return 4; }

void mb_audio_label(int item, char* name, size_t ns, char* value, size_t vs) {
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    if (!ns || !vs || item < 0 || item >= 4) return;
    snprintf(name, ns, "%s", kAudioNames[item]);
    snprintf(value, vs, "%d%%", volume_of(item));
}

void mb_audio_activate(int item, int direction) {
    if (item < 0 || item >= 4) return;
    int v = volume_of(item);
    // The arrows move by 5 and stop at the ends. Enter moves by 10 and returns to 0 from anything
    // above 90: 90 goes to 100 and then 0, while 85 goes to 95 and then 0.
    if (direction != 0) volume_set(item, v + 5 * direction);
    else volume_set(item, v > 90 ? 0 : v + 10);
}

// For a bad item it returns -1 and leaves *max unwritten; otherwise max must point to an int.
int mb_audio_slider_get(int item, int* max) {
    if (item < 0 || item >= 4) return -1;
    *max = 100;
    return volume_of(item);
}

void mb_audio_slider_set(int item, int value) {
    if (item >= 0 && item < 4) volume_set(item, value);
}

const UixPage kMbDisplayPage = {"Display", 440, 120, 26, mb_display_count, nullptr, mb_display_enabled,
                                mb_display_label, mb_display_activate, uix_display_draw_custom};
const UixPage kMbAudioPage = {"Audio", 300, 120, 26, mb_audio_count, nullptr, nullptr,
                              mb_audio_label, mb_audio_activate, uix_audio_draw_custom};
const UixPage kMbSubtitlesPage = {"Subtitles", 480, 160, 26, subtitles_count, nullptr, nullptr,
                                  subtitles_label, subtitles_activate, mb_subtitles_item_hint};

// ---- Cabinet ----
int mb_cabinet_count() { return 1; }
// The online session picks the side while it lasts.
bool mb_cabinet_enabled(int item) { return item == 0 && !mb_link_side_from_session(); }

void mb_cabinet_label(int item, char* name, size_t ns, char* value, size_t vs) {
    if (ns) name[0] = '\0';
    if (vs) value[0] = '\0';
    if (item != 0) return;
    snprintf(name, ns, "Cabinet (player)");
    mb_link_side_text(value, vs);
}

// XOR with 1 flips between 0 and 1, so Enter and both arrows do the same. The session test is
// repeated here so that a call that skipped mb_cabinet_enabled still changes nothing.
void mb_cabinet_activate(int item, int) {
    if (item == 0 && !mb_link_side_from_session()) mb_link_id_set(mb_link_id_setting() ^ 1);
}

namespace {
void cabinet_hint(UixTextf textf) {
    // Each line is passed as an argument to "%s", so a percent sign in it is shown as text and not
    // read as a format.
    for (int i = 0; i < kMbLinkHintLines; i++) textf("%s", mb_link_hint_line(i));
}
}  // namespace

const UixPage kMbCabinetPage = {"Cabinet", 420, 140, 26, mb_cabinet_count, nullptr, mb_cabinet_enabled,
                                mb_cabinet_label, mb_cabinet_activate, cabinet_hint};
