// The in-game menu: state, pages and items, text entry and the per-frame draw over the
// game picture; the navigation, the event map, the bar and the drop-downs are the menu
// framework's (host/uix_menu.h), run on this menu's state with its options and pages.
#include "host/ui_menu.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/core_main.h"
#include "core/eeprom.h"
#include "core/frame_diag.h"
#include "core/game_descriptor.h"
#include "host/bindings.h"
#include "host/controllers.h"
#include "host/ffb.h"
#include "host/host.h"
#include "host/host_setters.h"
#include "host/recording.h"
#include "host/settings_file.h"
#include "host/ui_backend.h"
#include "host/ui_layout.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/net_api.h"
#include "platform/env.h"

namespace {

// Title widths; each drop-down starts under its title.
const float kTitleWidths[UI_PAGE_COUNT] = {50, 80, 70, 90, 80, 70, 64};
// Command numbers pass between this menu and the framework as plain ints, without a conversion:
// run_command hands its argument on, and menu_intercept compares the framework's codes with UI_CMD
// names.
static_assert((int)UI_CMD_EXIT == (int)UIX_EXIT && (int)UI_CMD_SELECT == (int)UIX_OK, "one set of codes");

// Position is the row among the binding rows, value is the action number. Actions 4, 5 and 6 have
// no row on a twin-stick board, so row 4 stands for action 7.
constexpr int kTwinStickCfgActions[] = {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14};
// Setting rows 0 to 5 exist on every board. The Car row is number 6, so its absence never
// renumbers the others.
constexpr int kSettingsRowsNoCar = 6;

const char kHintBar[] = "<- Left/Right ->   Down: open   Backspace: resume   Esc: exit game";
const char kHintItem[] = "Arrows, Enter   Backspace: resume   Esc: exit game";
// Shorter forms for a narrow window, longest first; the GUI's ellipsis cuts the last one.
const char* const kHintBarShort[] = {"<- Left/Right ->   Down: open", "Down: open", nullptr};
const char* const kHintItemShort[] = {"Arrows, Enter   Backspace: resume", "Backspace: resume", "Bksp: resume", nullptr};

UiMenuState g_menu;
const UiOnlineWindows* g_online;
int g_debug_mode;  // 0 not read, 1 off, 2 on
// -1 equals no combination of state bits, so the first logged frame always prints.
int g_debug_bits = -1;

// capture_action needs -1 for idle because 0 is a real action, and idle is tested throughout as a
// negative number.
void reset_state() {
    g_menu = UiMenuState{};
    g_menu.page = UI_PAGE_DISPLAY;
    g_menu.item = 0;
    g_menu.entry_target = UI_ENTRY_NONE;
    g_menu.capture_action = -1;
    g_menu.game_type = 1;
}

// The online module works on this menu's record from the start.
struct StateInit {
    // Runs during static initialisation. g_menu is defined above in the same file, so it is
    // already constructed when reset_state writes to it; keep that order.
    StateInit() {
        reset_state();
        ui_online_install(&kUiOnlineBase);
    }
} g_state_init;

// The remainder in C++ takes the sign of the dividend, hence the second step: wrap(-1, 4) gives
// -1, then 3, and wrap(4, 4) gives 0. A count of zero or less answers 0 instead of dividing by it.
int wrap(int v, int n) { return n > 0 ? ((v % n) + n) % n : 0; }

bool twin_stick() { return game_desc && game_desc->twin_stick; }
bool has_cars() { return game_desc && game_desc->cars && game_desc->car_count > 0; }

// ---- Controls page rows ----
enum RowKind { ROW_SETTING, ROW_CFG, ROW_STICK, ROW_DEADZONE, ROW_NONE };
// The meaning of index depends on kind: a setting number, an action number or a stick binding
// number. It is 0 and unused for the deadzone row and for no row.
struct ControlsRow {
    RowKind kind;
    int index;
};

int settings_rows() { return kSettingsRowsNoCar + (has_cars() ? 1 : 0); }
int cfg_rows() { return twin_stick() ? (int)(sizeof kTwinStickCfgActions / sizeof kTwinStickCfgActions[0]) : kControlActionCount; }
int stick_rows() { return twin_stick() ? input_binding_count() : 0; }

// Must add up the same blocks, in the same order, as controls_row takes apart: settings, action
// bindings, then on twin-stick boards the stick bindings and one deadzone row.
int controls_count() { return settings_rows() + cfg_rows() + (twin_stick() ? stick_rows() + 1 : 0); }

// Turns a flat row number into a block and an index by subtracting the length of each block
// passed. On a twin-stick board without cars, item 10 is past the 6 settings, so it is binding row
// 4, which is action 7; item 18 is past the 12 binding rows too and becomes stick row 0.
ControlsRow controls_row(int item) {
    if (item < 0) return {ROW_NONE, 0};
    if (item < settings_rows()) return {ROW_SETTING, item};
    item -= settings_rows();
    if (item < cfg_rows()) return {ROW_CFG, twin_stick() ? kTwinStickCfgActions[item] : item};
    item -= cfg_rows();
    if (!twin_stick()) return {ROW_NONE, 0};
    if (item < stick_rows()) return {ROW_STICK, item};
    if (item == stick_rows()) return {ROW_DEADZONE, 0};
    return {ROW_NONE, 0};
}

int online_count() {
    // Rows 0 to 5 are fixed. Online, the roster follows, then Ready and Start race: with 2
    // players, rows 6 and 7 are the players, 8 is Ready, 9 is Start race, 10 in all. Offline, one
    // Join row per discovered game follows. online_action and online_text rely on the same
    // numbering.
    return net_api_is_online() ? net_api_roster_count() + 8 : net_api_discover_count() + 6;
}


int current_car() {
    // The running game's own answer goes before the saved setting, so the row shows the car in use
    // when the game can report it.
    if (game_desc && game_desc->current_car) return game_desc->current_car();
    return host_settings.car;
}

int resolution_preset() {
    // A size that matches no preset counts as preset 0, so one step Right from a custom size lands
    // on preset 1.
    int found = 0;
    int n = (int)host_resolution_preset_count();
    for (int i = 0; i < n; i++) {
        int w = 0, h = 0;
        host_resolution_preset((unsigned)i, &w, &h);
        if (w == host_settings.resolution_w && h == host_settings.resolution_h) found = i;
    }
    return found;
}

int frame_rate_index() {
    int i = geom_frame_rate_index(host_settings.frame_rate);
    // A rate that is not in the table counts as entry 0, which gives the row a place to step from.
    return i < 0 ? 0 : i;
}

// ---- Actions by page ----
void file_action(int item) {
    switch (item) {
    case 0: ui_menu_close(); break;
    case 1: host_set_test_switch(!host_test_switch()); ui_menu_close(); break;
    case 2: host_pulse_service(); ui_menu_close(); break;
    // Only raises a flag: ui_menu_draw passes it to its caller and ui_quit_requested reports it.
    // Nothing is torn down here, and the menu stays open.
    case 3: g_menu.quit_requested = true; break;
    default: break;
    }
}

void display_action(int item, int delta) {
    // Enter arrives as delta 0 and steps forward like Right. The two-way rows ignore the direction
    // and simply flip.
    if (delta == 0) delta = 1;
    HostSettings& s = host_settings;
    switch (item) {
    case 0: host_set_widescreen(!s.widescreen); break;
    case 1: host_set_draw_distance(wrap(s.draw_distance + delta, 4)); break;
    case 2: host_set_window_mode(wrap(s.window_mode + delta, 3)); break;
    case 3:
        // Scales run from 1 to 4 while wrap counts from 0, hence the shift: from 4, one step Right
        // gives wrap(4, 4) + 1 = 1. Outside windowed mode the row does nothing, matching
        // ui_menu_item_greyed.
        if (s.window_mode == 0) host_set_window_scale(wrap(s.window_scale - 1 + delta, 4) + 1);
        break;
    case 4: {
        int n = (int)host_resolution_preset_count();
        // Without presets there is nothing to step to, and going on would set a size of 0 x 0.
        if (n <= 0) break;
        int w = 0, h = 0;
        host_resolution_preset((unsigned)wrap(resolution_preset() + delta, n), &w, &h);
        host_set_resolution(w, h);
        break;
    }
    case 5:
        // One row serves two settings: with widescreen on it flips between 16:9 and filling the
        // window, otherwise it steps through the four aspect modes. display_text makes the same
        // choice for the value.
        if (s.widescreen)
            host_set_wide_aspect(!s.wide_aspect);
        else
            host_set_aspect(wrap(s.aspect + delta, 4));
        break;
    case 6: host_set_scaling(wrap(s.scaling + delta, 3)); break;
    case 7:
        if (s.widescreen) host_set_wide_hud(!s.wide_hud);
        break;
    case 8: host_set_frame_rate(geom_frame_rate(frame_rate_index() + delta)); break;
    default: break;
    }
}

// Left and Right move by 5 and stop at 0 and 100. Enter moves up by 10 and starts again at 0 once
// past the top: 90 gives 100, and 95 gives 105, which becomes 0.
void audio_action(int delta) {
    int v = host_settings.volume;
    if (delta != 0) {
        v += 5 * delta;
        v = v < 0 ? 0 : v > 100 ? 100 : v;
    } else {
        v += 10;
        if (v > 100) v = 0;
    }
    host_set_volume(v);
}

void controls_action(int item, int delta) {
    ControlsRow r = controls_row(item);
    HostSettings& s = host_settings;
    switch (r.kind) {
    case ROW_SETTING:
        switch (r.index) {
        case 0: host_set_free_play(!board_get_free_play()); break;
        // Enter cycles through 0 to 100 in tens, since (100 + 10) % 110 is 0. Left and Right add
        // or take 10 without a wrap.
        case 1: host_set_ffb_strength(delta ? s.ffb_strength + 10 * delta : (s.ffb_strength + 10) % 110); break;
        case 2: host_set_ffb_invert(!s.ffb_invert); break;
        case 3: host_set_ffb_restart(!ffb_restart()); break;
        case 4: host_set_ffb_log(!ffb_log()); break;
        case 5: host_set_stick_steering(wrap(s.stick_steering + (delta ? delta : 1), 4)); break;
        case 6:
            if (has_cars()) host_set_car(wrap(current_car() + (delta ? delta : 1), game_desc->car_count));
            break;
        default: break;
        }
        break;
    case ROW_CFG:
        // Left and Right have no meaning on a binding row, so only Enter starts a capture.
        if (delta != 0) break;
        // From here menu_modal_event sends every event to cfg_learn_event until that reports the
        // binding finished; controls_text shows the prompt on this row meanwhile.
        g_menu.capture_action = r.index;
        cfg_learn_begin(r.index);
        break;
    // Only the sign of delta is passed on. As the footer tells the player, Left clears the row and
    // Right restores its defaults; 0 starts a capture.
    case ROW_STICK: input_capture_start(r.index, delta < 0 ? -1 : delta > 0 ? 1 : 0); break;
    case ROW_DEADZONE: {
        int d = input_deadzone();
        if (delta != 0) {
            input_set_deadzone(d + 5 * delta);
        } else {
            // Enter climbs in steps of 5 and goes back to 0 after 50, because 55 is over the
            // limit.
            d += 5;
            input_set_deadzone(d > 50 ? 0 : d);
        }
        break;
    }
    case ROW_NONE: break;
    }
}

void online_action(int item, int delta) {
    bool online = net_api_is_online();
    // Offline the roster counts as empty, so the row sums below never use an old player count.
    int roster = online ? net_api_roster_count() : 0;
    // Tested before the delta check below, which drops Left and Right for every other row of this
    // page.
    if (online && item == 6 + roster) {  // Ready: Left and Right too
        net_api_set_ready(!ui_my_ready());
        return;
    }
    if (delta != 0) return;
    switch (item) {
    case 0: ui_start_text_entry(UI_ENTRY_SERVER, host_settings.net_server); return;
    case 1: ui_start_text_entry(UI_ENTRY_NAME, host_settings.net_name); return;
    case 2:
        if (net_api_is_hosting())
            net_api_host_stop();
        else
            g_menu.online_dialog = true;
        return;
    case 3: net_api_discover_start(); return;
    case 4:
        // Hosting is tested first, so a host who picks this row while connected stops the hosted
        // game instead of only disconnecting from it.
        if (net_api_is_hosting())
            net_api_host_stop();
        else if (online)
            net_api_disconnect();
        else
            net_api_connect();
        return;
    case 5: return;
    default: break;
    }
    // Offline, rows from 6 on are discovered games, row 6 being entry 0. The address is stored as
    // the server setting before connecting because net_api_connect takes no address. If the entry
    // is gone by now, nothing happens.
    if (!online) {
        char text[96], addr[128];
        if (net_api_discover_entry(item - 6, text, sizeof text, addr, sizeof addr)) {
            host_set_net_server(addr);
            net_api_connect();
        }
    } else if (item == 7 + roster) {
        net_api_request_start();
    }
}

// ---- Texts ----
void controls_label(int action, char* out, size_t size) {
    // The game's own label wins. Otherwise the action name is made readable: underscores become
    // spaces and a lower-case first letter is raised, so a name like "gear_up" would show as "Gear
    // up".
    const char* l = nullptr;
    if (game_desc && game_desc->action_labels && action >= 0 && action < kControlActionCount)
        l = game_desc->action_labels[action];
    if (l) {
        snprintf(out, size, "%s", l);
        return;
    }
    const char* name = cfg_action_name(action);
    snprintf(out, size, "%s", name ? name : "?");
    for (char* p = out; *p; p++)
        if (*p == '_') *p = ' ';
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = (char)(out[0] - 'a' + 'A');
}

// Both buffers arrive emptied by ui_menu_item_text, so a case that writes nothing leaves a blank
// row, not old text.
void controls_text(int item, char* label, size_t ls, char* value, size_t vs) {
    ControlsRow r = controls_row(item);
    const HostSettings& s = host_settings;
    static const char* const kSteer[4] = {"Linear", "Medium", "Smooth", "Very smooth"};
    switch (r.kind) {
    case ROW_SETTING:
        switch (r.index) {
        case 0:
            snprintf(label, ls, "Free play");
            snprintf(value, vs, "%s", board_get_free_play() ? "ON" : "OFF (coins)");
            break;
        case 1:
            snprintf(label, ls, "Force feedback");
            if (s.ffb_strength == 0)
                snprintf(value, vs, "OFF");
            else
                snprintf(value, vs, "%d%%%s", s.ffb_strength, host_ffb_wheel_bound() ? "" : " (no FFB wheel bound)");
            break;
        case 2:
            snprintf(label, ls, "FFB direction");
            snprintf(value, vs, "%s", s.ffb_invert ? "reversed" : "normal");
            break;
        case 3:
            snprintf(label, ls, "FFB keep-alive restart");
            snprintf(value, vs, "%s", ffb_restart() ? "ON (every second)" : "OFF (only when stopped)");
            break;
        case 4:
            snprintf(label, ls, "FFB log");
            snprintf(value, vs, "%s", ffb_log() ? "ON (once a second, to the log)" : "OFF");
            break;
        case 5:
            snprintf(label, ls, "Stick steering");
            // The mask keeps the index inside the four names whatever number the setting holds.
            snprintf(value, vs, "%s", kSteer[s.stick_steering & 3]);
            break;
        case 6: {
            snprintf(label, ls, "Car");
            int c = current_car();
            // game_desc needs no test here because the Car row exists only when has_cars is true.
            // The car number still does: one outside the list, or without a name, shows as "?".
            // The player sees numbers from 1.
            const char* name = c >= 0 && c < game_desc->car_count && game_desc->cars[c] ? game_desc->cars[c] : "?";
            snprintf(value, vs, "%d %s", c + 1, name);
            break;
        }
        default: break;
        }
        break;
    case ROW_CFG:
        controls_label(r.index, label, ls);
        if (g_menu.capture_action == r.index)
            snprintf(value, vs, "key, button or move control...");
        else
            cfg_action_binding_text(r.index, value, vs);
        break;
    case ROW_STICK: {
        const char* l = input_binding_label(r.index);
        snprintf(label, ls, "%s", l ? l : "");
        input_binding_status_text(r.index, value, vs);
        break;
    }
    case ROW_DEADZONE:
        snprintf(label, ls, "Stick deadzone");
        snprintf(value, vs, "%d%%", input_deadzone());
        break;
    case ROW_NONE: break;
    }
}

void display_text(int item, char* label, size_t ls, char* value, size_t vs) {
    const HostSettings& s = host_settings;
    static const char* const kLabels[9] = {"Widescreen", "Draw distance", "Window mode", "Window size", "Resolution",
                                           "Aspect ratio", "Scaling", "Widescreen HUD", "Frame rate"};
    static const char* const kModes[3] = {"Windowed", "Fullscreen (desktop)", "Fullscreen (exclusive)"};
    static const char* const kAspects[4] = {"Stretch to window", "4:3", "8:7", "16:9"};
    static const char* const kScaling[3] = {"Smooth", "Sharp", "Integer"};
    if (item < 0 || item >= 9) return;
    snprintf(label, ls, "%s", kLabels[item]);
    switch (item) {
    case 0:
        snprintf(value, vs, "%s", s.widescreen ? (s.wide_aspect ? "ON (16:9)" : "ON (fill the window)") : "OFF (4:3)");
        break;
    case 1: {
        const char* l = host_draw_distance_label(s.draw_distance);
        snprintf(value, vs, "%s", l ? l : "");
        break;
    }
    // wrap keeps a stored value outside the list from reading past the table: a mode of -1 shows
    // the last name. The aspect and scaling rows do the same.
    case 2: snprintf(value, vs, "%s", kModes[wrap(s.window_mode, 3)]); break;
    case 3:
        snprintf(value, vs, "%dx  (%d x %d)", s.window_scale, host_window_width_for_scale(s.window_scale),
                 host_window_height_for_scale(s.window_scale));
        break;
    case 4:
        // A height below 1 stands for rendering at the window's own size, so it is tested before
        // the numbers are printed.
        if (s.resolution_h < 1)
            snprintf(value, vs, "Native (window size)");
        else if (s.resolution_w == 640 && s.resolution_h == 480)
            snprintf(value, vs, "640 x 480  (arcade)");
        else
            snprintf(value, vs, "%d x %d", s.resolution_w, s.resolution_h);
        break;
    case 5:
        if (s.widescreen)
            snprintf(value, vs, "%s", s.wide_aspect ? "16:9" : "Fill the window");
        else
            snprintf(value, vs, "%s", kAspects[wrap(s.aspect, 4)]);
        break;
    case 6: snprintf(value, vs, "%s", kScaling[wrap(s.scaling, 3)]); break;
    case 7: snprintf(value, vs, "%s", s.wide_hud ? "at the screen edges" : "original (4:3 centre)"); break;
    case 8: geom_format_frame_rate(s.frame_rate, value, vs); break;
    default: break;
    }
}

void online_text(int item, char* label, size_t ls, char* value, size_t vs) {
    bool online = net_api_is_online();
    int roster = online ? net_api_roster_count() : 0;
    switch (item) {
    case 0:
        snprintf(label, ls, "Server");
        // While the row is being edited it shows the text typed so far with an underscore as the
        // caret; the setting itself is not read.
        if (g_menu.entry_target == UI_ENTRY_SERVER)
            snprintf(value, vs, "%.90s_", g_menu.entry_buffer);
        else
            snprintf(value, vs, "%.90s", host_settings.net_server[0] ? host_settings.net_server : "(not set)");
        return;
    case 1:
        snprintf(label, ls, "Name");
        if (g_menu.entry_target == UI_ENTRY_NAME)
            snprintf(value, vs, "%.16s_", g_menu.entry_buffer);
        else
            snprintf(value, vs, "%s", host_settings.net_name[0] ? host_settings.net_name : "PLAYER");
        return;
    case 2: snprintf(label, ls, "%s", net_api_is_hosting() ? "Stop hosting" : "Host / join a game..."); return;
    case 3:
        snprintf(label, ls, "Find LAN games");
        if (net_api_discover_active()) snprintf(value, vs, "searching...");
        return;
    case 4: snprintf(label, ls, "%s", online ? "Disconnect" : "Connect"); return;
    case 5: {
        snprintf(label, ls, "Status");
        char status[96] = "";
        net_api_status_text(status, sizeof status);
        status[sizeof status - 1] = '\0';
        snprintf(value, vs, "%s", status);
        return;
    }
    default: break;
    }
    // Offline, the label is Join even if the entry can no longer be read; only the value then
    // stays empty.
    if (!online) {
        char text[96] = "", addr[128] = "";
        snprintf(label, ls, "Join");
        if (net_api_discover_entry(item - 6, text, sizeof text, addr, sizeof addr)) snprintf(value, vs, "%s", text);
        return;
    }
    // Counts from the first row after the fixed six. With a roster of 2, p is 0 or 1 for the
    // players, 2 for Ready and 3 for Start race.
    int p = item - 6;
    if (p < roster) {
        char name[64] = "";
        int ready = 0, me = 0;
        snprintf(label, ls, "Player");
        if (net_api_roster_entry(p, name, sizeof name, &ready, &me))
            snprintf(value, vs, "%d: %s%s%s", p, name, me ? " (you)" : "", ready ? " [ready]" : "");
    } else if (p == roster) {
        snprintf(label, ls, "Ready");
        snprintf(value, vs, "%s", ui_my_ready() ? "ON" : "OFF");
    } else if (p == roster + 1) {
        snprintf(label, ls, "Start race");
    }
}

// ---- Event routing helpers ----
void run_command(int command) {
    ui_menu_navigate(command);
    g_menu.scroll_request = true;
}

void drop_captures() {
    // The two captures end differently: clearing the index is enough for an action binding, while
    // a stick capture lives in the input module and is cancelled by a null event.
    g_menu.capture_action = -1;
    if (twin_stick() && input_capture_action() >= 0) input_capture_event(nullptr);
}

// ---- Drawing ----
void draw_footer(int page, int selected) {
    switch (page) {
    case UI_PAGE_DISPLAY: {
        int rw = 0, rh = 0, w = 0, h = 0, dw = 0, dh = 0;
        host_menu_render_size(&rw, &rh);
        ui_window_sizes(&w, &h, &dw, &dh);
        // The row has one column, so each further cell wraps onto a line of its own.
        ui_row_dynamic(18.0f, 1);
        ui_labelf(UI_ALIGN_LEFT, "%s", "");
        ui_labelf(UI_ALIGN_LEFT, "Rendering %d x %d  ->  window %d x %d", rw, rh, dw, dh);
        ui_labelf(UI_ALIGN_LEFT, "Resolution = render size; the window keeps its size.");
        // Without widescreen an empty line is drawn in its place, so the number of footer lines
        // stays the same when the setting is toggled.
        ui_labelf(UI_ALIGN_LEFT, "%s", host_settings.widescreen ? "Widescreen: more track at the sides." : "");
        break;
    }
    case UI_PAGE_AUDIO: {
        static const int kLevels[4] = {0, 25, 50, 100};
        static const char* const kNames[4] = {"Mute", "25%", "50%", "100%"};
        ui_row_dynamic(24.0f, 4);
        for (int i = 0; i < 4; i++) {
            float w, h;
            // The cell both places the cursor and gives the button its size, so it has to come
            // before the button.
            ui_layout_cell(&w, &h);
            ImGui::PushID(1000 + i);
            if (ImGui::Button(kNames[i], ImVec2(w, h))) host_set_volume(kLevels[i]);
            ImGui::PopID();
        }
        break;
    }
    case UI_PAGE_CONTROLS:
        ui_row_dynamic(18.0f, 1);
        ui_labelf(UI_ALIGN_LEFT, "Select, then press key/button or move control (Esc cancels)");
        if (twin_stick()) {
            ui_labelf(UI_ALIGN_LEFT, "Stick rows: a key replaces the row's keys, a pad input its pad inputs; a joystick fills one of two slots.");
            ui_labelf(UI_ALIGN_LEFT, "Left clears a stick row, Right puts its defaults back. Two joysticks of one model show as #2.");
        }
        break;
    case UI_PAGE_RECORD:
        ui_row_dynamic(18.0f, 1);
        ui_labelf(UI_ALIGN_LEFT, "Records the cabinet inputs per frame to recordings/;");
        ui_labelf(UI_ALIGN_LEFT, "%s", ui_menu_replay_hint());
        break;
    case UI_PAGE_ONLINE:
        ui_row_dynamic(18.0f, 1);
        ui_labelf(UI_ALIGN_LEFT, "Address entry needs a keyboard.");
        if (!net_api_is_online())
            ui_labelf(UI_ALIGN_LEFT, "LAN: one player picks Host a LAN game, the others Find LAN games and Join. Or type a server host:port.");
        break;
    case UI_PAGE_DEBUG:
        ui_row_dynamic(18.0f, 1);
        ui_labelf(UI_ALIGN_LEFT, "Developer screens left in the program (nothing in the game reaches them).");
        ui_labelf(UI_ALIGN_LEFT, "They run while the Test switch is on: F2 or File > Test mode returns to the game.");
        // The order of the tests matters: ui_menu_has_debug makes sure of game_desc and its table,
        // then the range check guards the two lookups by selected.
        if (ui_menu_has_debug() && selected >= 0 && selected < game_desc->test_entry_count &&
            game_desc->test_entries[selected].help)
            ui_labelf(UI_ALIGN_LEFT, "%s", game_desc->test_entries[selected].help);
        break;
    default: break;
    }
    // Closes the footer's row so the cursor ends up below it. On a page without a footer row there
    // is nothing open and the call returns at once.
    ui_layout_end();
}

// ---- This menu on the framework ----
// The page records: each callback asks the page switch above with its page.
template <int P> int page_count() { return ui_menu_item_count(P); }
// The framework's callbacks carry no page number, so the page is a template argument and each page
// gets its own plain functions.
template <int P> bool page_adjustable(int item) { return ui_menu_item_adjustable(P, item); }
template <int P> bool page_enabled(int item) { return !ui_menu_item_greyed(P, item); }
template <int P> void page_label(int item, char* label, size_t ls, char* value, size_t vs) {
    ui_menu_item_text(P, item, label, ls, value, vs);
}
template <int P> void page_activate(int item, int delta) { ui_menu_item_action(P, item, delta); }
// The text function offered by the framework is ignored, since draw_footer writes through
// ui_labelf. The selected item is read from the menu state.
template <int P> void page_footer(UixTextf) { draw_footer(P, g_menu.item); }

template <int P>
constexpr UixPage page_record(const char* title, float width, float row_height, bool footer) {
    return {title, width, 120.0f, row_height, page_count<P>, page_adjustable<P>, page_enabled<P>, page_label<P>,
            page_activate<P>, footer ? page_footer<P> : nullptr};
}
// Indexed by page number, so the records must stand in the order of the UI_PAGE values. Debug has
// to stay last: menu() hides it merely by counting one page fewer.
const UixPage kPageRecords[UI_PAGE_COUNT] = {
    page_record<UI_PAGE_FILE>("File", 300, 26, false),
    page_record<UI_PAGE_DISPLAY>("Display", 440, 26, true),
    page_record<UI_PAGE_AUDIO>("Audio", 300, 26, true),
    page_record<UI_PAGE_CONTROLS>("Controls", 340, 20, true),
    page_record<UI_PAGE_RECORD>("Record", 380, 26, true),
    page_record<UI_PAGE_ONLINE>("Online", 420, 26, true),
    page_record<UI_PAGE_DEBUG>("Debug", 460, 26, true),
};

// The text entry and the binding captures take every event while they run.
int menu_modal_event(const SDL_Event* e) {
    // A result of 0 or more means the event was dealt with here, and -1 leaves it to the menu.
    // Text entry comes first, then an action binding, then a stick capture, so only one of them
    // sees a given event.
    if (g_menu.entry_target >= 0) return ui_entry_event(e);
    if (g_menu.capture_action >= 0) {
        // The event is consumed whether or not it completes the binding, so a key pressed during a
        // capture never moves the selection as well.
        if (cfg_learn_event(g_menu.capture_action, e)) g_menu.capture_action = -1;
        return 1;
    }
    if (twin_stick() && input_capture_action() >= 0) {
        input_capture_event(e);
        return 1;
    }
    return -1;
}

// The online dialogs take Back and Exit (and nothing else) before the pages do.
bool menu_intercept(int command) {
    if (g_menu.online_dialog) {
        // The inner dialog closes first: with both open, one Back closes the room dialog and a
        // second closes the online dialog. Any text entry ends in both cases. Other commands are
        // swallowed, so the page behind cannot move.
        if (command == UI_CMD_BACK || command == UI_CMD_EXIT) {
            if (g_menu.room_dialog)
                g_menu.room_dialog = false;
            else
                g_menu.online_dialog = false;
            ui_close_text_entry();
        }
        return true;
    }
    // With only the room dialog open, just Back and Exit are taken; the other commands go on to
    // the page.
    if ((command == UI_CMD_BACK || command == UI_CMD_EXIT) && g_menu.room_dialog) {
        g_menu.room_dialog = false;
        ui_close_text_entry();
        return true;
    }
    return false;
}

// Called by the framework when the menu opens or closes. Closing ends everything that would
// otherwise go on taking events: the dialogs, both kinds of capture and the text entry.
void menu_open_changed(bool open) {
    if (open) {
        g_menu.capture_action = -1;
        return;
    }
    g_menu.online_dialog = false;
    g_menu.room_dialog = false;
    drop_captures();
    ui_close_text_entry();
}

bool menu_value_highlighted(int page, int i) {
    // Rows 0 and 1 are Server and Name, as in online_text; the one being typed into stands out.
    return page == UI_PAGE_ONLINE && ((i == 0 && g_menu.entry_target == UI_ENTRY_SERVER) ||
                                      (i == 1 && g_menu.entry_target == UI_ENTRY_NAME));
}

int menu_slider_get(int, int* max) {
    *max = 100;
    return host_settings.volume;
}
void menu_slider_set(int, int v) { host_set_volume(v); }

// Filled by position, so a field added to or moved within UixOptions shifts every value after it.
const UixOptions kMenuOptions = {
    kHintBar, kHintItem, kHintBarShort, kHintItemShort, UIX_EXIT, false, kTitleWidths, 88.0f, 0.0f, nullptr, 0, nullptr,
    menu_modal_event, menu_intercept, ui_close_text_entry, menu_open_changed, menu_value_highlighted,
    menu_slider_get, menu_slider_set,
};

UixMenu g_frame = {&g_menu, &kMenuOptions, {}, 0, nullptr, nullptr, nullptr, {}, 0, 0};

// The framework's record with the page list of the running game (Debug only with entries).
UixMenu* menu() {
    // The list is set up again on each call, because whether the game has debug entries depends on
    // game_desc, which is not settled when the statics are built.
    for (int p = 0; p < UI_PAGE_COUNT; p++) g_frame.pages[p] = &kPageRecords[p];
    g_frame.page_count = ui_menu_title_count();
    return &g_frame;
}

// The online window is the lobby while online (or joining a room) outside a session.
bool lobby_window_due() { return (net_api_is_online() || net_api_is_joining_room()) && !net_api_in_session(); }

void session_and_entry_rules() {
    bool in_session = net_api_in_session();
    // Acts only on the first frame of a session, so the player can open the menu again while the
    // session runs. The open flag is written directly, without the framework's close, and so the
    // clean-up of menu_open_changed is repeated here.
    if (in_session && !g_menu.in_session_before) {
        g_menu.open = false;
        g_menu.online_dialog = false;
        g_menu.room_dialog = false;
        drop_captures();
        ui_close_text_entry();
        g_menu.in_session_before = in_session;
        return;
    }
    g_menu.in_session_before = in_session;
    int t = g_menu.entry_target;
    // The quick chat uses the same text entry without the menu being open, so it is exempt from
    // the rules below.
    if (t < 0 || g_menu.quick_chat_open) return;
    // An entry survives only while the window that shows its text is up. Chat needs the lobby, a
    // room entry needs the room dialog, and Server or Name need the online dialog or the Online
    // page. With the menu closed, none is kept.
    bool keep = false;
    if (g_menu.open) {
        if (g_menu.online_dialog) {
            bool lobby = lobby_window_due();
            keep = (t == UI_ENTRY_ROOM && g_menu.room_dialog) || (t == UI_ENTRY_CHAT && lobby) ||
                   t == UI_ENTRY_SERVER || t == UI_ENTRY_NAME;
        } else {
            keep = (t == UI_ENTRY_ROOM && g_menu.room_dialog) ||
                   ((t == UI_ENTRY_SERVER || t == UI_ENTRY_NAME) && g_menu.page == UI_PAGE_ONLINE);
        }
    }
    if (!keep) ui_close_text_entry();
}

void lobby_opening() {
    bool online = net_api_is_online();
    // Opens the lobby once per connection. The flag stays set after the player closes the lobby,
    // so it does not spring open again on the next frame.
    if (online && g_menu.open && !g_menu.lobby_auto_opened && !net_api_in_session()) {
        g_menu.online_dialog = true;
        g_menu.lobby_auto_opened = true;
        // Typing goes straight to the chat, unless another entry is running, whose text would be
        // lost.
        if (g_menu.entry_target < 0) ui_start_text_entry(UI_ENTRY_CHAT, "");
    }
    // A room join in progress counts as still connected, so a moment offline during it does not
    // rearm the automatic opening.
    if (!online && !net_api_is_joining_room()) g_menu.lobby_auto_opened = false;
}

void log_state() {
    // The environment is read once and the answer kept until ui_menu_reset, since this runs on
    // every ui_menu_is_open call.
    if (g_debug_mode == 0) {
        char name[64];
        g_debug_mode = env_flag(env_name(name, sizeof name, core_switch_prefix(), "UI_DEBUG"), ENV_STARTS_ONE) ? 2 : 1;
    }
    if (g_debug_mode != 2) return;
    int bits = (g_menu.open ? 1 : 0) | (g_menu.online_dialog ? 2 : 0) | (g_menu.entry_target >= 0 ? 4 : 0) |
               (g_menu.quick_chat_open ? 8 : 0) | (g_menu.capture_action >= 0 ? 16 : 0);
    // Prints only when something changed. An open menu with a text entry running gives 1 + 4 = 5,
    // and repeated frames in that state stay silent.
    if (bits == g_debug_bits) return;
    g_debug_bits = bits;
    fprintf(stderr, "[UI] open=%d dialog=%d editing=%d quickchat=%d rebinding=%d\n", bits & 1, (bits >> 1) & 1,
            (bits >> 2) & 1, (bits >> 3) & 1, (bits >> 4) & 1);
}

}  // namespace

// The pointer stays good for the whole run, as a reset overwrites the same object in place.
UiMenuState* ui_menu_state() { return &g_menu; }

void ui_menu_reset() {
    reset_state();
    g_debug_mode = 0;
    g_debug_bits = -1;
}

bool ui_menu_has_debug() { return game_desc && game_desc->test_entries && game_desc->test_entry_count > 0; }
int ui_menu_title_count() { return ui_menu_has_debug() ? 7 : 6; }

void ui_menu_set_open(bool open) { uix_menu_set_open(menu(), open); }

void ui_menu_close() { uix_menu_set_open(menu(), false); }

bool ui_menu_event(const SDL_Event* event) {
    return uix_menu_route(menu(), event) != 0;  // the quick chat has ui_chat_event
}

void ui_menu_command(int command) { run_command(command); }

void ui_menu_select_page(int page, int item) {
    // A page outside the range leaves the current one. The item is stored unchecked;
    // ui_menu_item_text and ui_menu_item_action turn away one that the page does not have.
    g_menu.page = page >= 0 && page < UI_PAGE_COUNT ? page : g_menu.page;
    g_menu.item = item;
    ui_close_text_entry();
}

bool ui_quit_requested() { return g_menu.quit_requested; }

bool ui_menu_is_open() {
    log_state();
    return g_menu.open;
}

bool ui_osd_visible() {
    // Answered here and not in the backend because an open menu hides the message.
    return ui_context() && !g_menu.open && ui_osd_frames() > 0 && ui_osd_text()[0] != '\0';
}

int ui_menu_handle_event(const SDL_Event* e) {
    // Captures and text entry must see the event before it is mapped to a command, or typing would
    // drive the menu. A result of 0 also ends the matter; only -1 goes on.
    int r = menu_modal_event(e);
    return r >= 0 ? r : uix_menu_map_event(menu(), e);
}

int ui_menu_navigate(int command) {
    uix_menu_navigate(menu(), command);
    return 1;
}

// The other item functions check their item against this count, so a new row needs its number here
// as well as its text and action.
int ui_menu_item_count(int page) {
    switch (page) {
    case UI_PAGE_FILE: return 4;
    case UI_PAGE_DISPLAY: return 9;
    case UI_PAGE_AUDIO: return 1;
    case UI_PAGE_CONTROLS: return controls_count();
    case UI_PAGE_RECORD: return 1;
    case UI_PAGE_ONLINE: return online_count();
    case UI_PAGE_DEBUG: return ui_menu_has_debug() ? game_desc->test_entry_count : 0;
    default: return 0;
    }
}

bool ui_menu_item_adjustable(int page, int item) {
    if (item < 0 || item >= ui_menu_item_count(page)) return false;
    switch (page) {
    case UI_PAGE_DISPLAY: case UI_PAGE_AUDIO: case UI_PAGE_RECORD: return true;
    // Action bindings start only with Enter, so they do not offer Left and Right; settings, stick
    // rows and the deadzone do.
    case UI_PAGE_CONTROLS: return controls_row(item).kind != ROW_CFG && controls_row(item).kind != ROW_NONE;
    case UI_PAGE_ONLINE: return net_api_is_online() && item == 6 + net_api_roster_count();
    default: return false;
    }
}

bool ui_menu_item_greyed(int page, int item) {
    // The two rows named here are the ones display_action ignores in the same state, so the two
    // must change together.
    if (page != UI_PAGE_DISPLAY) return false;
    if (item == 3) return host_settings.window_mode != 0;
    if (item == 7) return !host_settings.widescreen;
    return false;
}

void ui_menu_item_action(int page, int item, int delta) {
    if (item < 0 || item >= ui_menu_item_count(page)) return;
    switch (page) {
    case UI_PAGE_FILE:
        if (delta == 0) file_action(item);
        break;
    case UI_PAGE_DISPLAY: display_action(item, delta); break;
    case UI_PAGE_AUDIO: audio_action(delta); break;
    case UI_PAGE_CONTROLS: controls_action(item, delta); break;
    // delta is not looked at: Enter, Left and Right each start or stop the recording.
    case UI_PAGE_RECORD: rec_toggle_timestamped(); break;
    case UI_PAGE_ONLINE: online_action(item, delta); break;
    case UI_PAGE_DEBUG:
        if (delta == 0) {
            core_debug_launch(item);
            ui_menu_close();
        }
        break;
    default: break;
    }
}

void ui_menu_item_text(int page, int item, char* label, size_t ls, char* value, size_t vs) {
    // Cleared before the checks, so a caller always gets valid strings, empty ones for an unknown
    // page or item. A buffer of size 0 is left untouched.
    if (ls) label[0] = '\0';
    if (vs) value[0] = '\0';
    if (!ls || !vs || item < 0 || item >= ui_menu_item_count(page)) return;
    switch (page) {
    case UI_PAGE_FILE:
        switch (item) {
        case 0: snprintf(label, ls, "Resume"); break;
        case 1: snprintf(label, ls, "Test mode: %s", host_test_switch() ? "ON" : "OFF"); break;
        case 2: snprintf(label, ls, "Service button (press)"); break;
        case 3: snprintf(label, ls, "Exit"); break;
        default: break;
        }
        break;
    case UI_PAGE_DISPLAY: display_text(item, label, ls, value, vs); break;
    case UI_PAGE_AUDIO:
        snprintf(label, ls, "Volume");
        snprintf(value, vs, "%d%%", host_settings.volume);
        break;
    case UI_PAGE_CONTROLS: controls_text(item, label, ls, value, vs); break;
    case UI_PAGE_RECORD:
        snprintf(label, ls, "Record input");
        snprintf(value, vs, "%s", rec_recording() ? "ON  (recording...)" : "OFF");
        break;
    case UI_PAGE_ONLINE: online_text(item, label, ls, value, vs); break;
    case UI_PAGE_DEBUG:
        snprintf(label, ls, "%s", game_desc->test_entries[item].label ? game_desc->test_entries[item].label : "");
        snprintf(value, vs, "Launch");
        break;
    default: break;
    }
}

const char* ui_menu_hint_text() { return uix_menu_hint_text(menu()); }

const char* ui_menu_replay_hint() {
    // The text lives in one static buffer that the next call rewrites, so use it at once or copy
    // it.
    static char text[96];
    snprintf(text, sizeof text, "replay with %s --replay FILE. F9 toggles without the menu.", core_program_name());
    return text;
}

float ui_menu_hint_width(float W) { return uix_menu_hint_width(menu(), W); }

UiMenuRect ui_menu_drop_rect(int page, float W, float H) {
    if (page < 0 || page >= UI_PAGE_COUNT) page = UI_PAGE_DISPLAY;
    UixRect r = uix_menu_drop_rect(menu(), page, W, H);
    return {r.x, r.y, r.w, r.h};
}

// Only the pointer is kept, so the table must outlive the menu's use of it. Null is allowed and
// turns the online windows and the chat box off.
void ui_menu_set_online_windows(const UiOnlineWindows* windows) { g_online = windows; }

void ui_menu_draw(bool* quit_out) {
    // This and the two rule calls come before the context test, so quitting and the session rules
    // also work without a GUI. quit_out is only ever set to true; the caller must clear it
    // beforehand.
    if (g_menu.quit_requested && quit_out) *quit_out = true;
    session_and_entry_rules();
    lobby_opening();
    if (!ui_context()) return;
    int wi = 0, hi = 0, dw = 0, dh = 0;
    ui_window_sizes(&wi, &hi, &dw, &dh);
    float W = (float)wi, H = (float)hi;
    if (g_menu.open) {
        ui_frame_begin();
        uix_menu_draw_bar(menu(), W);
        // Tested again because drawing the bar handles clicks and may have closed the menu.
        if (g_menu.open) uix_menu_draw_drop(menu(), W, H);
        if (g_menu.online_dialog && g_online) {
            bool lobby = lobby_window_due();
            if (lobby && g_online->draw_lobby)
                g_online->draw_lobby(W, H);
            else if (!lobby && g_online->draw_online_dialog)
                g_online->draw_online_dialog(W, H);
        }
        ui_render(true);
        return;
    }
    ui_osd_draw(W, H);
    if (g_online && g_online->draw_chat_box) {
        // The message above may have drawn nothing and so begun no frame, which the chat box
        // needs.
        ui_frame_begin();
        g_online->draw_chat_box(W, H);
    }
    ui_render(true);
}
