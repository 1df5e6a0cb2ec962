// Force feedback through a haptic back end (SDL's by default). One wheel at a time.
#include "host/ffb.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Query bits and direction types pass between this code and SDL without translation, so the
// header's constants must equal SDL's.
static_assert(kFfbCapConstant == SDL_HAPTIC_CONSTANT && kFfbCapGain == SDL_HAPTIC_GAIN &&
              kFfbCapAutocenter == SDL_HAPTIC_AUTOCENTER && kFfbCapStatus == SDL_HAPTIC_STATUS);
static_assert(kFfbDirCartesian == SDL_HAPTIC_CARTESIAN && kFfbDirSteeringAxis == SDL_HAPTIC_STEERING_AXIS);

namespace {
// ---- SDL back end ----
SDL_HapticEffect sdl_effect(const FfbEffectParams* p) {
    // SDL_HapticEffect is a union whose type shares storage with constant.type. Zeroing it leaves
    // delay, envelope and button trigger unset.
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = (Uint8)p->direction_type;
    e.constant.direction.dir[0] = 1;
    e.constant.length = SDL_HAPTIC_INFINITY;
    // ffb_update yields at most 32767 in magnitude, which fits the 16-bit level.
    e.constant.level = (Sint16)p->level;
    return e;
}
// Positional: the entries must stay in the order of FfbBackend's members. The lambdas capture
// nothing, which lets them convert to plain function pointers.
const FfbBackend kSdl = {
    [] { return SDL_WasInit(SDL_INIT_HAPTIC) != 0; },
    [] { return SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0; },
    [](SDL_Joystick* j) { return SDL_JoystickIsHaptic(j) == 1; },
    [](SDL_Joystick* j) { return (int)SDL_JoystickInstanceID(j); },
    [](SDL_Joystick* j) { return SDL_JoystickName(j); },
    [](SDL_Joystick* j) { return SDL_JoystickGetType(j) == SDL_JOYSTICK_TYPE_WHEEL; },
    [](SDL_Joystick* j) { return (void*)SDL_HapticOpenFromJoystick(j); },
    [](void* h) { return (uint32_t)SDL_HapticQuery((SDL_Haptic*)h); },
    [](void* h) { return SDL_HapticNumAxes((SDL_Haptic*)h); },
    [](void* h, int level) { return SDL_HapticSetAutocenter((SDL_Haptic*)h, level); },
    [](void* h, int gain) { return SDL_HapticSetGain((SDL_Haptic*)h, gain); },
    [](void* h, const FfbEffectParams* p) {
        SDL_HapticEffect e = sdl_effect(p);
        return SDL_HapticNewEffect((SDL_Haptic*)h, &e);
    },
    [](void* h, int effect) { return SDL_HapticRunEffect((SDL_Haptic*)h, effect, 1); },
    [](void* h, int effect, const FfbEffectParams* p) {
        SDL_HapticEffect e = sdl_effect(p);
        return SDL_HapticUpdateEffect((SDL_Haptic*)h, effect, &e);
    },
    [](void* h, int effect) { return SDL_HapticGetEffectStatus((SDL_Haptic*)h, effect); },
    [](void* h, int effect) { return SDL_HapticStopEffect((SDL_Haptic*)h, effect); },
    [](void* h, int effect) { SDL_HapticDestroyEffect((SDL_Haptic*)h, effect); },
    [](void* h) { SDL_HapticClose((SDL_Haptic*)h); },
    [](int* major, int* minor, int* patch) {
        SDL_version v;
        SDL_GetVersion(&v);
        *major = v.major;
        *minor = v.minor;
        *patch = v.patch;
    },
    [] { return SDL_GetPlatform(); },
    [] { return SDL_GetError(); },
    [](void (*fn)()) { atexit(fn); },
};

// ---- Module state ----
struct FfbState {
    void* haptic;
    int effect;
    // Also keeps the id of a joystick that failed to open, so ffb_open does not try it again on
    // each call.
    int device;  // -1 none, -2 while ffb_select forces a fresh attempt
    int direction_type;
    uint32_t query;
    // Hash of the candidate list that last failed as a whole; 0 lets ffb_select try again.
    uint32_t candidate_hash;
    // ffb_update calls since the wheel was opened; paces the status check, restart and log.
    uint32_t updates;
    // Failed updates in a row; one success clears it.
    int failure_run;
    // Last level the effect took, used to skip repeated sends.
    int last_level;
    int low, high;
    // Counts since the wheel was opened or the last log line.
    int sent, update_fails, run_fails, restarts, playing, stopped, status_errors;
    bool restart_on;
    bool log_on;
    bool exit_registered;
};

// Positional, in FfbState's member order. Restarting is on and logging off by default.
constexpr FfbState kInitial = {nullptr, -1, -1, kFfbDirCartesian, 0, 0, 0, 0, 0, 0, 0,
                               0,       0,  0,  0,                0, 0, 0, true, false, false};
FfbState s = kInitial;
// Kept outside s, so ffb_reset_state leaves the chosen back end in place.
const FfbBackend* be = &kSdl;

const char* err() {
    const char* e = be->error ? be->error() : nullptr;
    return e ? e : "";
}

bool start_haptic() {
    if (be->haptic_running()) return true;
    if (be->haptic_start()) return true;
    printf("[FFB] SDL haptic: %s\n", err());
    return false;
}

void clear_counters() {
    s.sent = s.update_fails = s.run_fails = s.restarts = 0;
    s.playing = s.stopped = s.status_errors = 0;
}

// The effect is stopped and destroyed while its device is still open. s.device is left alone so
// that a failed ffb_open still remembers the joystick.
void close_device() {
    if (s.haptic) {
        if (s.effect >= 0) {
            be->stop_effect(s.haptic, s.effect);
            be->destroy_effect(s.haptic, s.effect);
        }
        be->close(s.haptic);
    }
    s.haptic = nullptr;
    s.effect = -1;
}

// Unlike close_device, also forgets the id and the failed list, so the same joystick can be tried
// again.
void release_wheel() {
    close_device();
    s.device = -1;
    s.candidate_hash = 0;
}

// A new effect at this level that also runs; its id, or -1 (nothing left behind).
int create_running(int direction_type, int level) {
    FfbEffectParams p = {direction_type, level};
    int id = be->new_effect(s.haptic, &p);
    if (id < 0) return -1;
    // An effect that cannot run is destroyed here, so a failed attempt does not hold a slot on the
    // device.
    if (be->run_effect(s.haptic, id) < 0) {
        be->destroy_effect(s.haptic, id);
        return -1;
    }
    return id;
}
}  // namespace

void ffb_init() { start_haptic(); }

bool ffb_joystick_has_haptic(SDL_Joystick* joystick) {
    return joystick && start_haptic() && be->joystick_is_haptic(joystick);
}

bool ffb_open(SDL_Joystick* joystick) {
    int id = joystick ? be->instance_id(joystick) : -1;
    // The same joystick is not reopened; the result tells whether its earlier attempt left a
    // working effect.
    if (id == s.device) return s.effect >= 0;
    close_device();
    // Recorded before the steps that can fail, so a failure is remembered too.
    s.device = id;
    if (!joystick) return false;
    if (!start_haptic()) return false;
    const char* name = be->joystick_name(joystick);
    if (!name) name = "joystick";
    bool wheel = be->joystick_is_wheel(joystick);
    s.haptic = be->open(joystick);
    if (!s.haptic) {
        printf("[FFB] %s: no force feedback\n", name);
        return false;
    }
    s.query = be->query(s.haptic);
    if (!(s.query & kFfbCapConstant)) {
        printf("[FFB] %s: no constant force\n", name);
        close_device();
        return false;
    }
    // The device's own centring would add to the game's force. Gain goes to full so that strength
    // is scaled in ffb_update alone.
    if (s.query & kFfbCapAutocenter) be->set_autocenter(s.haptic, 0);
    if (s.query & kFfbCapGain) be->set_gain(s.haptic, 100);
    // Row 1 is for wheels and tries the steering axis first; other joysticks try cartesian first.
    // The first type whose effect runs is kept for later updates.
    const int order[2][2] = {{kFfbDirCartesian, kFfbDirSteeringAxis}, {kFfbDirSteeringAxis, kFfbDirCartesian}};
    for (int dt : order[wheel ? 1 : 0]) {
        s.effect = create_running(dt, 0);
        if (s.effect >= 0) {
            s.direction_type = dt;
            break;
        }
    }
    if (s.effect < 0) {
        printf("[FFB] %s: %s\n", name, err());
        close_device();
        return false;
    }
    // Matches the level 0 the effect was created with.
    s.last_level = 0;
    s.failure_run = 0;
    s.updates = 0;
    s.low = s.high = 0;
    clear_counters();
    if (s.log_on) {
        int ma = 0, mi = 0, pa = 0;
        be->version(&ma, &mi, &pa);
        const char* plat = be->platform();
        printf("[FFB] log: %s, SDL %d.%d.%d (%s), %d haptic axes, query %08X (status %s, gain %s, autocentre %s), "
               "%s direction, keep-alive restart %s\n",
               name, ma, mi, pa, plat ? plat : "", be->num_axes(s.haptic), (unsigned)s.query,
               s.query & kFfbCapStatus ? "yes" : "no", s.query & kFfbCapGain ? "yes" : "no",
               s.query & kFfbCapAutocenter ? "yes" : "no",
               s.direction_type == kFfbDirSteeringAxis ? "steering-axis" : "cartesian", s.restart_on ? "ON" : "OFF");
    }
    // Registered once, however often wheels are reopened.
    if (!s.exit_registered) {
        s.exit_registered = true;
        be->at_exit(ffb_close);
    }
    printf("[FFB] %s drives the wheel motor\n", name);
    return true;
}

bool ffb_select(SDL_Joystick* const* candidates, int count) {
    if (count <= 0 || !candidates) {
        if (s.device != -1) release_wheel();
        s.candidate_hash = 0;
        return false;
    }
    uint32_t hash = 2166136261u;
    for (int i = 0; i < count; i++) {
        int id = candidates[i] ? be->instance_id(candidates[i]) : -1;
        // A working wheel is kept wherever it stands in the list, so a preferred one plugged in
        // later does not take over.
        if (s.effect >= 0 && id == s.device) return true;
        // The + 1 turns a null candidate's -1 into 0 before it is mixed in.
        hash = (hash ^ (uint32_t)(id + 1)) * 16777619u;
    }
    // The same list has already failed, so it is not probed again each frame.
    if (hash == s.candidate_hash) return false;
    s.candidate_hash = hash;
    for (int i = 0; i < count; i++) {
        // -2 matches no candidate id, not even a null's -1, so ffb_open cannot return early for a
        // joystick that failed before.
        s.device = -2;
        if (ffb_open(candidates[i])) {
            s.candidate_hash = 0;
            return true;
        }
    }
    return false;
}

void ffb_update(double force, int strength, bool invert) {
    if (s.effect < 0 || !s.haptic) return;
    // Comparisons with NaN are false, so the negated test catches NaN as well and turns it into 0;
    // -3 becomes -1.
    if (!(force >= -1.0)) force = force > 1.0 ? 1.0 : (std::isnan(force) ? 0.0 : -1.0);
    if (force > 1.0) force = 1.0;
    if (strength < 0) strength = 0;
    if (strength > 100) strength = 100;
    // Truncates toward zero: strength 50 and force -0.5 give -8191.75, sent as -8191.
    int level = (int)(strength * force * 32767.0 / 100.0);
    if (invert) level = -level;
    // Counts calls that send nothing too, so the checks below keep their pace while the level
    // holds still.
    uint32_t n = ++s.updates;
    if (s.log_on) {
        if (level < s.low) s.low = level;
        if (level > s.high) s.high = level;
    }
    bool restart = false;
    const bool has_status = (s.query & kFfbCapStatus) != 0;
    // With status support, the effect is checked every 30 calls and restarted if it has stopped.
    // Without it, a restart is made blindly every 60 calls, whatever restart_on says. restart_on
    // adds one every 60 calls even for an effect that reports playing.
    if (n % 30 == 0) {
        if (has_status) {
            int st = be->effect_status(s.haptic, s.effect);
            if (st > 0) {
                s.playing++;
            } else if (st == 0) {
                s.stopped++;
                restart = true;
            } else {
                s.status_errors++;
            }
        } else if (n % 60 == 0) {
            restart = true;
        }
        if (s.restart_on && n % 60 == 0) restart = true;
    }
    // Printed before this call's own update, which therefore counts toward the next line.
    if (s.log_on && n % 60 == 0) {
        char status[64];
        if (has_status)
            snprintf(status, sizeof status, "playing %d stopped %d error %d", s.playing, s.stopped, s.status_errors);
        else
            snprintf(status, sizeof status, "not reported by the device");
        printf("[FFB] level %d..%d (now %d), sent %d, status %s, update fails %d, restarts %d (run fails %d)\n",
               s.low, s.high, level, s.sent, status, s.update_fails, s.restarts, s.run_fails);
        if (s.update_fails || s.run_fails) printf("[FFB]   last SDL error: %s\n", err());
        s.low = s.high = level;
        clear_counters();
    }
    // An unchanged level is not sent again unless the effect needs restarting.
    if (level == s.last_level && !restart) return;
    FfbEffectParams p = {s.direction_type, level};
    if (be->update_effect(s.haptic, s.effect, &p) >= 0) {
        s.sent++;
        s.last_level = level;
        s.failure_run = 0;
        if (restart) {
            s.restarts++;
            if (be->run_effect(s.haptic, s.effect) < 0) s.run_fails++;
        }
        return;
    }
    // last_level keeps its old value, so a changed level is tried again on the next call. Only the
    // 30th failure in a row goes on to rebuild the effect.
    s.update_fails++;
    if (++s.failure_run < 30) return;
    s.failure_run = 0;
    be->destroy_effect(s.haptic, s.effect);
    s.effect = create_running(s.direction_type, level);
    if (s.effect >= 0) {
        s.last_level = level;
        printf("[FFB] effect recreated\n");
        return;
    }
    // Clearing the id lets ffb_open take the same joystick again; it first closes the haptic
    // handle that is still held here.
    s.device = -1;
    printf("[FFB] effect lost: %s (will retry the device)\n", err());
}

void ffb_update_level(int level, int strength, bool invert) { ffb_update(level / 63.0, strength, invert); }

// Bits 2 to 7 are read in reverse, bit 2 weighing 32 and bit 7 weighing 1, and a smaller number
// means a stronger force. Bit 1 gives the sign: 0x80 gives 63 - 1 = 62 and 0x82 gives -62. No bits
// set and all six set both give 0.
int ffb_level_from_outputs(uint8_t command) {
    int m = 0;
    for (int bit = 2; bit <= 7; bit++)
        if (command & (1u << bit)) m |= 1 << (7 - bit);
    if (m == 0) return 0;
    return command & 2 ? m - 63 : 63 - m;
}

void ffb_device_removed(int instance_id) {
    // Negative ids are refused because s.device uses -1 and -2 as markers.
    if (instance_id >= 0 && instance_id == s.device) release_wheel();
}

void ffb_close() { release_wheel(); }

void ffb_set_restart(bool on) { s.restart_on = on; }
bool ffb_restart() { return s.restart_on; }
void ffb_set_log(bool on) { s.log_on = on; }
bool ffb_log() { return s.log_on; }

void ffb_frame(SDL_Joystick* const* candidates, int count, double (*level_fn)(), uint8_t motor_command,
               int strength, bool invert) {
    // level_fn is not called unless a wheel is ready.
    if (!ffb_select(candidates, count)) return;
    if (level_fn)
        ffb_update(level_fn(), strength, invert);
    else
        ffb_update_level(ffb_level_from_outputs(motor_command), strength, invert);
}

const FfbBackend* ffb_sdl_backend() { return &kSdl; }
// The handle and effect id in s belong to the back end that made them, so close the wheel or reset
// the state when switching.
void ffb_set_backend(const FfbBackend* backend) { be = backend ? backend : &kSdl; }
void ffb_reset_state() { s = kInitial; }
