// Force feedback: the game's wheel motor as one constant-force effect on a haptic wheel,
// kept alive on wheels that drop it and re-created when updates keep failing. Shared by
// the hosts of every board family; it knows only joysticks, forces and levels.
#pragma once
#include <cstdint>

typedef struct _SDL_Joystick SDL_Joystick;

// Capability flags and direction types, with SDL's values.
constexpr uint32_t kFfbCapConstant = 1u << 0;
constexpr uint32_t kFfbCapGain = 1u << 12;
constexpr uint32_t kFfbCapAutocenter = 1u << 13;
constexpr uint32_t kFfbCapStatus = 1u << 14;
constexpr int kFfbDirCartesian = 1;
constexpr int kFfbDirSteeringAxis = 3;

void ffb_init();
bool ffb_joystick_has_haptic(SDL_Joystick* joystick);
bool ffb_open(SDL_Joystick* joystick);
bool ffb_select(SDL_Joystick* const* candidates, int count);
void ffb_update(double force, int strength, bool invert);
void ffb_update_level(int level, int strength, bool invert);
int ffb_level_from_outputs(uint8_t command);
void ffb_device_removed(int instance_id);
void ffb_close();
void ffb_set_restart(bool on);
bool ffb_restart();
void ffb_set_log(bool on);
bool ffb_log();

// The host frame's force-feedback step: picks the wheel among the candidates (in order of
// preference), then sends the force: level_fn's force (-1..1) when the game supplies one,
// else the level of the motor command byte. invert is the invert setting exclusive-or the
// steering axis binding's invert flag.
void ffb_frame(SDL_Joystick* const* candidates, int count, double (*level_fn)(), uint8_t motor_command,
               int strength, bool invert);

// ---- The haptic back end: SDL's in production, a recording one in tests ----
struct FfbEffectParams {
    int direction_type;  // kFfbDirCartesian or kFfbDirSteeringAxis; first direction value 1
    int level;           // -32767..32767, infinite length
};

struct FfbBackend {
    bool (*haptic_running)();
    bool (*haptic_start)();  // false on failure, error() says why
    bool (*joystick_is_haptic)(SDL_Joystick* j);
    int (*instance_id)(SDL_Joystick* j);
    const char* (*joystick_name)(SDL_Joystick* j);  // null when it has none
    bool (*joystick_is_wheel)(SDL_Joystick* j);
    void* (*open)(SDL_Joystick* j);  // the haptic device, null on failure
    uint32_t (*query)(void* h);
    int (*num_axes)(void* h);
    int (*set_autocenter)(void* h, int level);
    int (*set_gain)(void* h, int gain);
    int (*new_effect)(void* h, const FfbEffectParams* p);  // effect id, <0 on failure
    int (*run_effect)(void* h, int effect);                // once; <0 on failure
    int (*update_effect)(void* h, int effect, const FfbEffectParams* p);  // <0 on failure
    int (*effect_status)(void* h, int effect);  // 1 playing, 0 stopped, <0 error
    int (*stop_effect)(void* h, int effect);
    void (*destroy_effect)(void* h, int effect);
    void (*close)(void* h);
    void (*version)(int* major, int* minor, int* patch);
    const char* (*platform)();
    const char* (*error)();
    void (*at_exit)(void (*fn)());
};

const FfbBackend* ffb_sdl_backend();
// Test aids: replaces the back end (null restores SDL's) and forgets all state, without
// calling the old back end.
void ffb_set_backend(const FfbBackend* backend);
void ffb_reset_state();
