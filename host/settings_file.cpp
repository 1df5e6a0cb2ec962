// Settings and controls file: reader, key application, --set overrides, the one-key
// rewrite, the template, learning and the raw-joystick matching rules.
#include "host/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "host/bindings.h"
#include "host/ffb.h"
#include "host/host.h"
#include "net/net_api.h"
#include "platform/atomic_save.h"
#include "platform/env.h"

// The settings table's defaults. net_server's is the public lobby's host.
HostSettings host_settings = {
    160, 160, 8000, 0,    // steer_speed, steer_return, pad_deadzone, stick_steering
    -1, -1,               // free_play, car
    100, 0, 1, 0,         // ffb_strength, ffb_invert, ffb_restart, ffb_log
    100,                  // volume
    0, -1, 640, 480, 0,   // fullscreen, window_mode, resolution, frame_rate
    0, 0, 1, 0, 1, 2, 0,  // wide_aspect, widescreen, wide_hud, draw_distance, aspect, window_scale, scaling
    NET_PUBLIC_LOBBY_HOST, "",  // net_server, net_name
};

namespace {

// The one set of bindings, axis specs and the learning snapshot. Loading, learning and matching
// all work on it, and controls_config() hands out a pointer to it, so changes show at once
// everywhere.
ControlsConfig g_cfg;
char g_path[512];

// Indexed by the ACT_ values, so the order must follow them. The same words are the keys in the
// file, the endings of the joy_ and pad_ keys and the names in the template; renaming one makes
// existing files report an unknown action.
const char* const kActionNames[kControlActionCount] = {
    "coin1", "coin2", "service", "test", "shift_down", "shift_up", "view", "steer_left",
    "steer_right", "gas", "brake", "screenshot", "pause", "record", "quit",
};

struct DefaultBinding {
    const char* keys;
    const char* pad;
};
// One row per action, in the order of kActionNames. A null pad entry leaves the action without a
// pad button.
const DefaultBinding kDefaults[kControlActionCount] = {
    {"5", "back"}, {"6", nullptr}, {"9", nullptr}, {"F2", nullptr},
    {"A", "leftshoulder"}, {"S", "rightshoulder"}, {"V", "y"}, {"Left", "dpleft"},
    {"Right", "dpright"}, {"X, Up", "a"}, {"Z, Down", "b"}, {"F12", nullptr},
    {"P", nullptr}, {"F9", nullptr}, {"Escape", nullptr},
};

// Cuts a text that is too long and always terminates it. The source must not be null, so callers
// replace null with an empty string first.
void copy_cut(char* dst, size_t dst_size, const char* src) {
    snprintf(dst, dst_size, "%s", src);
}

int action_index(const char* name) {
    for (int i = 0; i < kControlActionCount; i++)
        if (strcmp(name, kActionNames[i]) == 0) return i;
    return -1;
}

// Relies on steer left, steer right, gas and brake being consecutive action values.
bool is_axis_action(int a) { return a >= ACT_STEER_LEFT && a <= ACT_BRAKE; }

// Both steering actions share one spec, as a single axis covers left and right; learning either
// one rewrites the same spec. Null for actions that no axis can drive.
JoyAxisSpec* spec_for_action(int a) {
    if (a == ACT_STEER_LEFT || a == ACT_STEER_RIGHT) return &g_cfg.steer;
    if (a == ACT_GAS) return &g_cfg.gas;
    if (a == ACT_BRAKE) return &g_cfg.brake;
    return nullptr;
}

const char* spec_key(int a) {
    if (a == ACT_GAS) return "joy_gas";
    if (a == ACT_BRAKE) return "joy_brake";
    return "joy_steer";
}

// Adapter for the file reader and the override walker: ctx carries the path, which serves only to
// name the source in the message about an unknown action.
void apply_pair(const char* key, const char* value, void* ctx) {
    cfg_apply_key((const char*)ctx, key, value);
}


// Reads an unsigned decimal number and moves *p past it, but only on success. A sign or a blank
// fails because the first character must be a digit.
bool parse_dim(const char** p, int32_t* out) {
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    long v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s - '0');
        // Checked after each digit, so v stays small enough that the next multiplication cannot
        // overflow.
        if (v > 100000) return false;
        s++;
    }
    *out = (int32_t)v;
    *p = s;
    return true;
}

// "native", or "WxH" with W >= 320, H >= 240, both at most 16384.
void apply_resolution(const char* value) {
    // Zero by zero stands for the window's own size.
    if (strcmp(value, "native") == 0) {
        host_settings.resolution_w = 0;
        host_settings.resolution_h = 0;
        return;
    }
    // For "1280x720" the first call stops at the x, the second reads 720 and must end at the
    // terminator; "1280x720p" is refused. A refused value leaves the earlier resolution in place.
    const char* p = value;
    int32_t w, h;
    if (!parse_dim(&p, &w) || (*p != 'x' && *p != 'X')) return;
    p++;
    if (!parse_dim(&p, &h) || *p) return;
    if (w < 320 || h < 240 || w > 16384 || h > 16384) return;
    host_settings.resolution_w = w;
    host_settings.resolution_h = h;
}

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The HostSettings keys; false when the key is none of them.
bool apply_host_key(const char* key, const char* value) {
    // True means that the key is known, not that the value was accepted. Some values are clamped,
    // some fall back to a fixed choice and some are ignored when out of range. The number is taken
    // from the text up front, and keys with word values simply don't use it.
    HostSettings& s = host_settings;
    int32_t n = cfg_number(value);
    if (strcmp(key, "steer_speed") == 0) s.steer_speed = n;
    else if (strcmp(key, "steer_return") == 0) s.steer_return = n;
    // At 32767 the steering dead-zone maths divides by zero.
    else if (strcmp(key, "pad_deadzone") == 0) s.pad_deadzone = clamp32(n, 0, 32766);
    else if (strcmp(key, "stick_steering") == 0) s.stick_steering = (n >= 0 && n <= 3) ? n : 0;
    else if (strcmp(key, "free_play") == 0) s.free_play = n != 0;
    else if (strcmp(key, "car") == 0) s.car = n;
    else if (strcmp(key, "ffb_strength") == 0) s.ffb_strength = clamp32(n, 0, 100);
    else if (strcmp(key, "ffb_invert") == 0) s.ffb_invert = n != 0;
    else if (strcmp(key, "ffb_restart") == 0) {
        // Kept in the table and also passed on at once, so that the force-feedback code follows a
        // change without reading the table.
        s.ffb_restart = n != 0;
        ffb_set_restart(n != 0);
    } else if (strcmp(key, "ffb_log") == 0) {
        s.ffb_log = n != 0;
        ffb_set_log(n != 0);
    }
    else if (strcmp(key, "volume") == 0) s.volume = clamp32(n, 0, 100);
    else if (strcmp(key, "fullscreen") == 0) s.fullscreen = n != 0;
    else if (strcmp(key, "window_mode") == 0) {
        // An out-of-range mode is ignored, so the default of -1 survives a bad line.
        if (n >= 0 && n <= 2) s.window_mode = n;
    } else if (strcmp(key, "resolution") == 0) apply_resolution(value);
    else if (strcmp(key, "frame_rate") == 0) s.frame_rate = n;
    else if (strcmp(key, "wide_aspect") == 0) s.wide_aspect = strcmp(value, "16:9") == 0;
    else if (strcmp(key, "widescreen") == 0) s.widescreen = n != 0;
    else if (strcmp(key, "wide_hud") == 0) s.wide_hud = n != 0;
    else if (strcmp(key, "draw_distance") == 0) {
        // Any other word, "original" included, gives 0.
        s.draw_distance = strcmp(value, "far") == 0       ? 1
                          : strcmp(value, "farther") == 0 ? 2
                          : strcmp(value, "maximum") == 0 ? 3
                                                          : 0;
    } else if (strcmp(key, "aspect") == 0) {
        // Any other word, "4:3" included, gives 1, which is also the default.
        s.aspect = strcmp(value, "stretch") == 0 ? 0
                   : strcmp(value, "8:7") == 0   ? 2
                   : strcmp(value, "16:9") == 0  ? 3
                                                 : 1;
    } else if (strcmp(key, "window_scale") == 0) {
        if (n >= 1 && n <= 4) s.window_scale = n;
    } else if (strcmp(key, "scaling") == 0) {
        s.scaling = strcmp(value, "sharp") == 0 ? 1 : strcmp(value, "integer") == 0 ? 2 : 0;
    } else if (strcmp(key, "net_server") == 0) {
        // An empty value keeps the current server, whereas net_name below may be emptied.
        if (value[0]) copy_cut(s.net_server, sizeof s.net_server, value);
    } else if (strcmp(key, "net_name") == 0) copy_cut(s.net_name, sizeof s.net_name, value);
    else return false;
    return true;
}

void unknown_action(const char* path, const char* key) {
    printf("[INPUT] %s: unknown action '%s'\n", path, key);
}

// Writes to the file that was last loaded, or to the default one when no path was given.
void save_key(const char* key, const char* value) { cfg_set_key(cfg_settings_path(), key, value); }

}  // namespace

ControlsConfig* controls_config() { return &g_cfg; }

const char* cfg_action_name(int index) {
    return (index >= 0 && index < kControlActionCount) ? kActionNames[index] : "?";
}

const char* cfg_settings_path() {
    if (g_path[0]) return g_path;
    return (game_desc && game_desc->controls_file) ? game_desc->controls_file : "controls.cfg";
}

// Replaces the keys and the pad button together: without a pad name the action ends up with no pad
// button. A caller that changes only the keys must keep the old button and put it back.
void cfg_set_action_keys(int action, const char* keys_text, const char* pad_name) {
    if (action < 0 || action >= kControlActionCount) return;
    ControlBinding* b = &g_cfg.actions[action];
    b->key_count = 0;
    b->pad_button = -1;
    // A private copy, because the commas are overwritten with terminators while splitting.
    char text[128];
    copy_cut(text, sizeof text, keys_text ? keys_text : "");
    char* p = text;
    // For "Z, Down" the first pass takes "Z", the second skips the blank and takes "Down". Text
    // after the fourth accepted key is not looked at.
    while (*p && b->key_count < 4) {
        char* comma = strchr(p, ',');
        if (comma) *comma = 0;
        char* piece = p;
        while (cfg_is_space(*piece)) piece++;
        if (*piece) {
            SDL_Scancode sc = SDL_GetScancodeFromName(piece);
            // An unknown name is reported and takes up no slot, so the keys stay packed from index
            // 0.
            if (sc != SDL_SCANCODE_UNKNOWN) b->keys[b->key_count++] = (int32_t)sc;
            else printf("[INPUT] unknown key '%s' for %s\n", piece, kActionNames[action]);
        }
        if (!comma) break;
        p = comma + 1;
    }
    // SDL answers -1 for a name it does not know, which is the same value as no button.
    if (pad_name && pad_name[0]) b->pad_button = (int32_t)SDL_GameControllerGetButtonFromString(pad_name);
}

// Resets only g_cfg, the learning snapshot included; host_settings keeps its values.
void cfg_controls_defaults() {
    memset(&g_cfg, 0, sizeof g_cfg);
    for (int i = 0; i < kControlActionCount; i++) {
        // Button 0 is a real button, so the zeros from memset have to become -1 to mean unbound.
        g_cfg.actions[i].joy_button = -1;
        g_cfg.actions[i].pad_button = -1;
    }
    // Steering starts on the first axis while the pedals are off until configured, in line with
    // the values in the template.
    g_cfg.steer.axis = 0;
    g_cfg.gas.axis = -1;
    g_cfg.brake.axis = -1;
    for (int i = 0; i < kControlActionCount; i++) cfg_set_action_keys(i, kDefaults[i].keys, kDefaults[i].pad);
    // Comes after the common table so that a game's own bindings replace the defaults for the same
    // action.
    if (game_desc && game_desc->extra_bindings) {
        for (int i = 0; i < game_desc->extra_binding_count; i++) {
            const DescriptorBinding& e = game_desc->extra_bindings[i];
            cfg_set_action_keys(e.action, e.keys, e.pad);
        }
    }
}

// Takes one key and value from the file or from an override. The tests run from special to
// general: a later test would accept many of the earlier keys and read them wrongly, so their
// order matters.
void cfg_apply_key(const char* path, const char* key, const char* value) {
    if (game_desc && game_desc->twin_stick && input_binding_apply_key(key, value)) return;
    if (apply_host_key(key, value)) return;

    if (strcmp(key, "joy_steer_guid") == 0 || strcmp(key, "joy_gas_guid") == 0 ||
        strcmp(key, "joy_brake_guid") == 0) {
        // The character after "joy_" tells the three apart: s for steer, g for gas, b for brake.
        JoyAxisSpec* s = key[4] == 's' ? &g_cfg.steer : key[4] == 'g' ? &g_cfg.gas : &g_cfg.brake;
        copy_cut(s->guid, sizeof s->guid, value);
        return;
    }
    if (strcmp(key, "joy_steer_shape") == 0 || strcmp(key, "joy_gas_shape") == 0 ||
        strcmp(key, "joy_brake_shape") == 0) {
        JoyAxisSpec* s = key[4] == 's' ? &g_cfg.steer : key[4] == 'g' ? &g_cfg.gas : &g_cfg.brake;
        cfg_axis_shape_parse(s, value);
        return;
    }
    // Must come before the general joy_ test, which would look for an action called
    // "button_coin1". Each action is tried with both endings: joy_button_coin1 sets the number and
    // joy_button_coin1_guid the device it belongs to.
    if (strncmp(key, "joy_button_", 11) == 0) {
        char name[96];
        for (int i = 0; i < kControlActionCount; i++) {
            snprintf(name, sizeof name, "joy_button_%s", kActionNames[i]);
            if (strcmp(name, key) == 0) g_cfg.actions[i].joy_button = cfg_number(value);
            snprintf(name, sizeof name, "joy_button_%s_guid", kActionNames[i]);
            if (strcmp(name, key) == 0)
                copy_cut(g_cfg.actions[i].joy_guid, sizeof g_cfg.actions[i].joy_guid, value);
        }
        return;
    }
    // "gas" and "brake" are action names as well, so the general joy_ branch below would store
    // their axis number as a button number.
    if (strcmp(key, "joy_steer") == 0) return cfg_axis_parse(&g_cfg.steer, value);
    if (strcmp(key, "joy_gas") == 0) return cfg_axis_parse(&g_cfg.gas, value);
    if (strcmp(key, "joy_brake") == 0) return cfg_axis_parse(&g_cfg.brake, value);
    if (strncmp(key, "joy_", 4) == 0) {
        int a = action_index(key + 4);
        if (a < 0) return unknown_action(path, key);
        // The short form, such as joy_coin1 = 6, sets only the number; a device GUID set earlier
        // for the action stays.
        g_cfg.actions[a].joy_button = cfg_number(value);
        return;
    }
    if (strncmp(key, "pad_", 4) == 0) {
        int a = action_index(key + 4);
        if (a < 0) return unknown_action(path, key);
        g_cfg.actions[a].pad_button = (int32_t)SDL_GameControllerGetButtonFromString(value);
        // An empty value is the way to unbind a pad button, so it gives no message.
        if (g_cfg.actions[a].pad_button == -1 && value[0])
            printf("[INPUT] unknown pad button '%s'\n", value);
        return;
    }
    int a = action_index(key);
    if (a < 0) return unknown_action(path, key);
    // Setting the keys clears the pad button. Saving it here lets "coin1 = 5" come after
    // "pad_coin1 = back" in the file without losing the button.
    int32_t pad = g_cfg.actions[a].pad_button;
    cfg_set_action_keys(a, value, nullptr);
    g_cfg.actions[a].pad_button = pad;
}

// The cast only fits the path through the void pointer; apply_pair turns it back into a const
// string.
void cfg_apply_overrides(const char* path) { cfg_walk_overrides(apply_pair, (void*)path); }

// The order sets the priority: built-in defaults, then the file, then the overrides, each
// replacing what came before. The path is stored first so that later saves go to this same file.
// Host settings are not reset, so a key missing from the file keeps the value it had.
void cfg_load_controls(const char* path) {
    copy_cut(g_path, sizeof g_path, path ? path : "");
    cfg_controls_defaults();
    if (cfg_read_file(path, CFG_COMMENT_FROM_HASH, apply_pair, (void*)path))
        printf("[INPUT] bindings from %s\n", path);
    cfg_apply_overrides(path ? path : "");
}

// Resets the bindings in memory to the defaults, since the action lines are printed from them; a
// caller that wants the user's bindings must load them afterwards. The first three numbers come
// from host_settings, while the other settings are fixed text that has to be kept in step with the
// defaults by hand.
bool cfg_write_controls_template(const char* path) {
    cfg_controls_defaults();
    const HostSettings& s = host_settings;
    char prefix[64];
    core_record_prefix(game_desc && game_desc->eeprom_file ? game_desc->eeprom_file : "", prefix,
                       sizeof prefix);
    const char* title = game_desc && game_desc->title ? game_desc->title : "";
    CfgImage im{};
    char line[512];
    bool ok = true;
    // After the first failure further calls do nothing, so one check at the end covers the whole
    // text.
    auto put = [&](const char* t) {
        if (ok) ok = cfg_image_put(&im, t, strlen(t));
    };
    snprintf(line, sizeof line, "# %s controls. Keys: SDL key names, comma-separated.\n", title);
    put(line);
    put("# pad_<action>: SDL game-controller button (a b x y back start guide\n"
        "# leftshoulder rightshoulder leftstick rightstick dpup dpdown dpleft dpright).\n"
        "# The left stick steers and the triggers are gas (right) / brake (left).\n");
    snprintf(line, sizeof line,
             "steer_speed = %d    # keyboard steering, ADC counts per frame (MAME KEYDELTA 160)\n"
             "steer_return = %d   # re-centring rate with no key held\n"
             "pad_deadzone = %d  # of 32767\n",
             s.steer_speed, s.steer_return, s.pad_deadzone);
    put(line);
    put("fullscreen = 0      # F11 / Alt+Enter toggle\n"
        "window_scale = 2    # 1..4 x 640x480\n"
        "window_mode = 0     # 0 windowed | 1 fullscreen (desktop) | 2 fullscreen (exclusive)\n"
        "resolution = 640x480  # render size: 640x480 (the board) | native (window) | WxH\n"
        "widescreen = 0      # 1: fill a wide window with more track at the sides\n"
        "draw_distance = original  # original | far | farther | maximum: track pieces drawn ahead\n"
        "aspect = 4:3        # widescreen off: stretch | 4:3 | 8:7 | 16:9\n"
        "scaling = smooth    # smooth | sharp | integer\n"
        "volume = 100        # master volume, percent\n"
        "ffb_strength = 100  # the steering motor on a force-feedback wheel, percent (0 = off)\n"
        "ffb_invert = 0      # 1: the wheel pushes the wrong way round\n"
        "ffb_restart = 1     # 1: re-start the wheel's force every second (a base that drops it); "
        "0: only when it reports it stopped\n"
        "ffb_log = 0         # 1: one [FFB] line a second in the log (what was sent, what the "
        "wheel reports)\n"
        "\n"
        "# Raw joysticks (wheels, pedals, arcade sticks -- anything SDL does not list\n");
    snprintf(line, sizeof line, "# as a gamepad). Find axis/button numbers with: ./build/%s --joytest\n",
             prefix);
    put(line);
    put("# axis spec: <n>[ invert][ half]   (half = pedal reads 0..32767 only; -1 = off)\n"
        "joy_steer = 0\n"
        "joy_gas = -1\n"
        "joy_brake = -1\n"
        "# joy_<action> = <button number>, e.g. joy_coin1 = 6, joy_shift_up = 5\n"
        "\n");
    for (int i = 0; i < kControlActionCount; i++) {
        const ControlBinding& b = g_cfg.actions[i];
        put(kActionNames[i]);
        put(" = ");
        // Joined the way cfg_set_action_keys splits them: the default gas keys give "gas = X, Up".
        for (int k = 0; k < b.key_count; k++) {
            if (k) put(", ");
            put(SDL_GetScancodeName((SDL_Scancode)b.keys[k]));
        }
        put("\n");
        // Actions without a pad button, such as coin2 by default, get no pad_ line.
        if (b.pad_button != -1) {
            const char* pn = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b.pad_button);
            snprintf(line, sizeof line, "pad_%s = %s\n", kActionNames[i], pn ? pn : "");
            put(line);
        }
    }
    // An incomplete image is never saved, so a failure while building it leaves an existing file
    // as it was. The memory is released either way.
    if (ok) ok = save_atomic(path, im.data, im.size);
    free(im.data);
    return ok;
}

// Builds a short text such as "Z / button 3 / axis 2 (inv)". Only the first key is shown, even
// when the action has several. The buffer is emptied before the action is checked, so a bad index
// gives an empty text.
void cfg_action_binding_text(int action, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    if (action < 0 || action >= kControlActionCount) return;
    const ControlBinding& b = g_cfg.actions[action];
    const char* name = b.key_count > 0 ? SDL_GetScancodeName((SDL_Scancode)b.keys[0]) : "";
    char text[160];
    int n = snprintf(text, sizeof text, "%s", (name && name[0]) ? name : "(none)");
    // n keeps the length so far, so each part is added directly behind the one before.
    if (b.joy_button >= 0) n += snprintf(text + n, sizeof text - n, " / button %d", b.joy_button);
    const JoyAxisSpec* s = spec_for_action(action);
    if (s && s->axis >= 0)
        snprintf(text + n, sizeof text - n, " / axis %d%s", s->axis, s->invert ? " (inv)" : "");
    copy_cut(buffer, size, text);
}

// Notes where every axis rests before the user moves anything, because a pedal may rest at one end
// of its range and not at 0. Call it before passing events to cfg_learn_event: without a snapshot,
// axis movements are ignored.
void cfg_learn_begin(int action) {
    LearnSnapshot& L = g_cfg.learn;
    // Cleared before the action is checked, so that no old snapshot survives when a plain button
    // action is learned.
    memset(&L, 0, sizeof L);
    if (!is_axis_action(action)) return;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && L.count < kLearnJoysticks; i++) {
        // Devices that SDL knows as gamepads are left out; only raw joysticks can be learned as
        // axes.
        if (SDL_IsGameController(i)) continue;
        // SDL finds only joysticks that are already open this way, so one that is not open is
        // skipped.
        SDL_Joystick* js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!js) continue;
        int k = L.count++;
        L.instance_id[k] = SDL_JoystickInstanceID(js);
        int axes = SDL_JoystickNumAxes(js);
        // SDL reports an error as a negative count, which is treated as no axes.
        if (axes < 0) axes = 0;
        if (axes > kLearnAxes) axes = kLearnAxes;
        L.axis_count[k] = axes;
        for (int a = 0; a < axes; a++) L.rest[k][a] = SDL_JoystickGetAxis(js, a);
    }
}

// True ends the learning, be it by a new binding, by Escape or by a bad action; false means keep
// waiting. A new binding takes effect in memory and is written to the settings file in the same
// call.
bool cfg_learn_event(int action, const SDL_Event* e) {
    if (action < 0 || action >= kControlActionCount) return true;
    if (!e) return false;
    const char* name = kActionNames[action];
    ControlBinding* b = &g_cfg.actions[action];
    if (e->type == SDL_KEYDOWN) {
        // A key that was already held down when learning began must not count as the answer.
        if (e->key.repeat) return false;
        SDL_Scancode sc = e->key.keysym.scancode;
        // Escape cancels and leaves the binding as it was, so it cannot itself be learned here.
        if (sc == SDL_SCANCODE_ESCAPE || sc == 0) return true;
        // The new key replaces the whole list, so a second key such as Up for gas is dropped.
        b->keys[0] = (int32_t)sc;
        b->key_count = 1;
        const char* kn = SDL_GetScancodeName(sc);
        save_key(name, kn);
        printf("[INPUT] %s = %s (saved to %s)\n", name, kn, cfg_settings_path());
        return true;
    }
    if (e->type == SDL_JOYBUTTONDOWN) {
        SDL_Joystick* js = SDL_JoystickFromInstanceID(e->jbutton.which);
        if (!js) return false;
        b->joy_button = e->jbutton.button;
        // The GUID ties the number to this device, so that the same button number on another
        // joystick need not trigger the action.
        input_joystick_guid_text(js, b->joy_guid);
        char key[64], num[16];
        snprintf(key, sizeof key, "joy_button_%s", name);
        snprintf(num, sizeof num, "%d", b->joy_button);
        save_key(key, num);
        snprintf(key, sizeof key, "joy_button_%s_guid", name);
        save_key(key, b->joy_guid);
        return true;
    }
    if (e->type == SDL_JOYAXISMOTION) {
        if (!is_axis_action(action)) return false;
        const LearnSnapshot& L = g_cfg.learn;
        int k = -1;
        for (int i = 0; i < L.count; i++)
            if (L.instance_id[i] == e->jaxis.which) k = i;
        // A joystick absent from the snapshot, or an axis beyond those recorded, has no rest value
        // to compare with.
        if (k < 0 || e->jaxis.axis >= L.axis_count[k]) return false;
        SDL_Joystick* js = SDL_JoystickFromInstanceID(e->jaxis.which);
        if (!js) return false;
        int rest = L.rest[k][e->jaxis.axis];
        // Done in int, as a full swing from -32768 to 32767 is 65535 and does not fit in 16 bits.
        int d = (int)e->jaxis.value - rest;
        // Jitter and light touches are ignored until the axis is 6000 counts from rest. A pedal
        // resting at -32768 is accepted from -26768 upwards.
        if (d >= -5999 && d <= 5999) return false;
        JoyAxisSpec* s = spec_for_action(action);
        // The spec cannot be null here, because is_axis_action let through just the four actions
        // that have one.
        s->axis = e->jaxis.axis;
        s->half = false;
        // The rest position is kept in memory only; the keys saved below do not contain it.
        s->rest = rest;
        s->rest_known = true;
        input_joystick_guid_text(js, s->guid);
        s->axes = SDL_JoystickNumAxes(js);
        s->buttons = SDL_JoystickNumButtons(js);
        if (s == &g_cfg.steer) {
            s->direction = 0;
            // Left is the negative side of an axis that is not inverted. Moving from 0 to 9000
            // while learning steer_left gives d = 9000 and so sets invert; the same movement for
            // steer_right does not.
            s->invert = (action == ACT_STEER_LEFT && d > 0) || (action == ACT_STEER_RIGHT && d < 0);
        } else {
            s->invert = false;
            // A pedal stores the way it travels from rest: one that goes from 32767 down to 20000
            // has d = -12767 and becomes "negative".
            s->direction = d > 0 ? 1 : -1;
        }
        const char* base = spec_key(action);
        char key[64], text[64];
        snprintf(text, sizeof text, "%d%s%s", s->axis, s->invert ? " invert" : "",
                 s->direction > 0 ? " positive" : s->direction < 0 ? " negative" : "");
        save_key(base, text);
        snprintf(key, sizeof key, "%s_guid", base);
        save_key(key, s->guid);
        snprintf(key, sizeof key, "%s_shape", base);
        // A device with 3 axes and 12 buttons is written as "A3B12".
        snprintf(text, sizeof text, "A%dB%d", s->axes, s->buttons);
        save_key(key, text);
        return true;
    }
    return false;
}

// Tells whether a raw joystick button triggers an action: the number, the device GUID and the
// device's button count must all agree. Negative numbers are refused first, so an unbound action,
// stored as -1, can never match.
bool input_joy_button_matches(int action, SDL_Joystick* js, int button) {
    if (action < 0 || action >= kControlActionCount || button < 0) return false;
    const ControlBinding& b = g_cfg.actions[action];
    if (button != b.joy_button) return false;
    if (!input_joystick_guid_matches(js, b.joy_guid)) return false;
    return SDL_JoystickNumButtons(js) > button;
}
