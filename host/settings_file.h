// The settings and controls file: its reader, the one-key rewrite, the --set overrides,
// the commented template, and the base board's own control model (15 cabinet actions
// with keys, a pad button, a raw-joystick button, and three raw-joystick axis bindings).
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

constexpr int kControlActionCount = 15;
enum ControlActionIndex {
    ACT_COIN1, ACT_COIN2, ACT_SERVICE, ACT_TEST, ACT_SHIFT_DOWN, ACT_SHIFT_UP, ACT_VIEW,
    ACT_STEER_LEFT, ACT_STEER_RIGHT, ACT_GAS, ACT_BRAKE, ACT_SCREENSHOT, ACT_PAUSE,
    ACT_RECORD, ACT_QUIT,
};

// One raw-joystick axis binding.
struct JoyAxisSpec {
    int32_t axis;  // -1 = off
    bool invert;
    bool half;     // a pedal that reads 0..32767 only
    char guid[40]; // empty matches any joystick
    int32_t axes;  // shape of that joystick; 0 = any shape
    int32_t buttons;
    int32_t direction;  // +1/-1: the pedal moves from rest toward that end; 0 = none
    int32_t rest;
    bool rest_known;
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

// One settings line, the same for the readers, the rewrite and the ENG_SET walker. A line
// is everything up to its line feed, read whole; its text ends at a NUL. White space is
// space, tab, vertical tab, form feed and carriage return. The key is the text before the
// first '=', the value the text after it, both trimmed; a line without '=' or with an
// empty key holds no setting. Comments: the base file ends every line at its first '#';
// the store only skips lines whose first non-blank character is '#'. For a key without
// '#' both rules take the same lines, so one rewrite serves both.
enum CfgCommentRule {
    CFG_COMMENT_FROM_HASH,   // base: a '#' anywhere starts a comment
    CFG_COMMENT_WHOLE_LINE,  // store: only a line starting with '#' is a comment
};
bool cfg_is_space(char c);
struct CfgLine {
    char* key;  // NUL-terminated in place
    char* value;
};
// Splits line[0..len) in place (the key's and value's ends become NULs); false when the
// line holds no setting.
bool cfg_split_line(char* line, size_t len, CfgCommentRule rule, CfgLine* out);

typedef void (*CfgPairFn)(const char* key, const char* value, void* ctx);
// Every setting of the file in order; false (and no call) when it cannot be read.
bool cfg_read_file(const char* path, CfgCommentRule rule, CfgPairFn fn, void* ctx);
// Every ENG_SET entry ("KEY=VALUE", one per line, whole-line comments), each logged as
// "[SET] %s = %s (command line, this run only)" before fn gets it.
void cfg_walk_overrides(CfgPairFn fn, void* ctx);

// The one-key rewrite. Lines that hold the key are those the readers take as the key;
// comments never match. Every other line is copied unchanged; with no match the line is
// appended. Line breaks in key or value are dropped so one setting stays one line; a key
// that could not be read back (empty, with '=', '#' first or white space at an end) is
// refused. The new image is saved atomically: a failed write leaves the old file whole
// and returns false.
enum CfgDuplicateLines {
    CFG_REPLACE_EVERY,       // every line of the key gets the new value
    CFG_REPLACE_FIRST_DROP,  // the first gets it, later ones are left out
};
bool cfg_rewrite_key(const char* path, const char* key, const char* value, CfgDuplicateLines policy);
// The base board's rewrite (every matching line replaced).
bool cfg_set_key(const char* path, const char* key, const char* value);

// Learning from the Controls page.
void cfg_learn_begin(int action);
bool cfg_learn_event(int action, const SDL_Event* event);

// Device matching for the controller code.
bool input_joystick_guid_matches(SDL_Joystick* joystick, const char* guid_text);
bool input_axis_spec_matches(const JoyAxisSpec* spec, SDL_Joystick* joystick);
bool input_joy_button_matches(int action, SDL_Joystick* joystick, int button);
// Raw -32768..32767 to 0..1; a pedal spec without a measured rest takes the first value.
double input_axis_to_unit(JoyAxisSpec* spec, int raw);

// The axis grammar of "joy_steer", "joy_gas" and "joy_brake" ("%d", then the words
// "invert", "half", "positive" or "negative" anywhere) and of their "_shape" keys
// ("A%dB%d"; anything else means any shape). The formatters write what the parsers read.
void cfg_axis_parse(JoyAxisSpec* spec, const char* value);
void cfg_axis_shape_parse(JoyAxisSpec* spec, const char* value);
void cfg_axis_format(const JoyAxisSpec* spec, char* out, size_t size);
void cfg_axis_shape_format(const JoyAxisSpec* spec, char* out, size_t size);

// Settings-file number rules: leading blanks, optional sign, digits up to the first
// non-digit; no number reads 0. Saturates at the int32 range.
int32_t cfg_number(const char* text);
