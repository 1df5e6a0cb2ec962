// The settings and controls file: its reader, the one-key rewrite, the --set overrides,
// the commented template, and the base board's own control model (15 cabinet actions
// with keys, a pad button, a raw-joystick button, and three raw-joystick axis bindings).
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

#include "host/joy_axis.h"
#include "host/settings_lines.h"

constexpr int kControlActionCount = 15;
enum ControlActionIndex {
    ACT_COIN1, ACT_COIN2, ACT_SERVICE, ACT_TEST, ACT_SHIFT_DOWN, ACT_SHIFT_UP, ACT_VIEW,
    ACT_STEER_LEFT, ACT_STEER_RIGHT, ACT_GAS, ACT_BRAKE, ACT_SCREENSHOT, ACT_PAUSE,
    ACT_RECORD, ACT_QUIT,
};

struct ControlBinding {
    int32_t keys[4];  // SDL scancodes
    int32_t key_count;
    int32_t pad_button;  // SDL game-controller button, -1 none
    int32_t joy_button;  // raw-joystick button, -1 none
    char joy_guid[40];   // empty = any joystick
};

constexpr int kLearnJoysticks = 16;
constexpr int kLearnAxes = 16;
struct LearnSnapshot {
    int32_t count;
    int32_t instance_id[kLearnJoysticks];
    int32_t axis_count[kLearnJoysticks];
    int32_t rest[kLearnJoysticks][kLearnAxes];
};

struct ControlsConfig {
    ControlBinding actions[kControlActionCount];
    JoyAxisSpec steer;  // actions 7 and 8
    JoyAxisSpec gas;    // action 9
    JoyAxisSpec brake;  // action 10
    LearnSnapshot learn;
};
ControlsConfig* controls_config();

// Start-up: defaults, the file at path (when it exists), then the ENG_SET overrides.
// Later saves of the learning go to this path.
void cfg_load_controls(const char* path);
// One key into HostSettings, ControlsConfig or the multi-source bindings; path is for
// messages only.
void cfg_apply_key(const char* path, const char* key, const char* value);
// The ENG_SET items ("KEY=VALUE" lines), in memory only.
void cfg_apply_overrides(const char* path);
void cfg_controls_defaults();
void cfg_set_action_keys(int action, const char* keys_text, const char* pad_name);
const char* cfg_action_name(int index);
void cfg_action_binding_text(int action, char* buffer, size_t size);
// The path saves go to: the one last loaded, else the descriptor's controls file.
const char* cfg_settings_path();


// The base board's raw-joystick button of an action on this joystick.
bool input_joy_button_matches(int action, SDL_Joystick* joystick, int button);

// Learning from the Controls page.
void cfg_learn_begin(int action);
bool cfg_learn_event(int action, const SDL_Event* event);


