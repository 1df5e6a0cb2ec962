/*
 * Turns the motor port, or writes to a watched work-RAM word, into a signed wheel force for the
 * device chosen from the steering binding. The watch only stores its split values; the next
 * motor-port write blends them with the centering and road settings and sends the result. A kick
 * shares that output as a countdown which inputx_kick_tick advances. inputx_ffb_load resets the
 * shared state, so it comes first.
 */
#include "host/inputx_ffb.h"

#include <cstdio>
#include <cstring>

#include "host/ffb.h"
#include "host/inputx.h"
#include "host/settings_store.h"
#include "platform/env.h"

namespace {

InputxFfbState g{};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Two inversions cancel: an inverted steering axis with ffb_invert set gives false.
bool direction() { return inputx_state()->steer.invert != g.invert; }

void send(double force) { ffb_update(force, g.strength, direction()); }

}  // namespace

InputxFfbState* inputx_ffb_state() { return &g; }

void inputx_ffb_load(const InputxControls* c) {
    g = InputxFfbState{};
    g.last_update = -1;
    g.watch_frame = -1;
    g.strength = clamp(cfgx_get_int("ffb_strength", 100), 0, 100);
    g.invert = cfgx_get_int("ffb_invert", 0) != 0;
    g.centering = clamp(cfgx_get_int("ffb_centering", 100), 0, 200);
    g.road = clamp(cfgx_get_int("ffb_road", 100), 0, 200);
    ffb_set_restart(cfgx_get_int("ffb_restart", 1) != 0);
    ffb_set_log(cfgx_get_int("ffb_log", 0) != 0);
    g.inlog = env_text("KVRA_INLOG") != nullptr;
    (void)c;
}

bool inputx_ffb_select() {
    InputxState* s = inputx_state();
    const int bound = s->steer.axis >= 0 ? inputx_find_joystick(&s->steer) : -1;
    if (bound < 0) return ffb_select(nullptr, 0);
    SDL_Joystick* list[INPUTX_SLOTS];
    int n = 0;
    list[n++] = s->joys[bound].joystick;
    // A binding without a GUID accepts every other open joystick. The bound one leads the list,
    // then those with haptics, then the rest, so a slot appears at most once and the list cannot
    // overflow.
    auto fits = [&](int i) {
        return i != bound && s->joys[i].joystick && (!s->steer.guid[0] || strcmp(s->joys[i].guid, s->steer.guid) == 0);
    };
    for (int i = 0; i < INPUTX_SLOTS; i++)
        if (fits(i) && ffb_joystick_has_haptic(s->joys[i].joystick)) list[n++] = s->joys[i].joystick;
    for (int i = 0; i < INPUTX_SLOTS; i++)
        if (fits(i) && !ffb_joystick_has_haptic(s->joys[i].joystick)) list[n++] = s->joys[i].joystick;
    return ffb_select(list, n);
}

void inputx_ffb_watch(uint32_t value, int size, int64_t frame) {
    const InputxControls* c = inputx_state()->controls;
    if (size != 2 || !c) return;
    const int16_t v = (int16_t)(uint16_t)value;
    if (frame == g.watch_frame && g.count < 8) {
        g.values[g.count++] = v;
    } else {
        g.values[0] = v;
        g.count = 1;
        g.watch_frame = frame;
    }
    const int n = g.count;
    const int32_t newest = g.values[n - 1];
    if (n != c->ffb_watch_writes) {
        g.d = newest;
        g.r = 0;
    } else {
        // Writes are treated as running totals. Values 10, 25, 20 with mask 5 give d = 10 + (20 -
        // 25) = 5 and r = 20 - 5 = 15.
        int32_t d = (c->ffb_watch_mask & 1) ? g.values[0] : 0;
        for (int i = 1; i < n; i++)
            if (c->ffb_watch_mask >> i & 1) d += g.values[i] - g.values[i - 1];
        g.d = d;
        g.r = newest - d;
    }
    g.last_update = frame;
}

void inputx_motor_from_port(uint8_t value, int64_t frame) {
    const InputxControls* c = inputx_state()->controls;
    if (!c || !c->has_ffb_wheel) return;
    // Watch values more than one frame old give way to the port's level. With d 5, r 15, centering
    // 100, road 50 and scale 64, 1250 / 100 truncates to 12 and the force is 0.1875.
    if (c->ffb_watch_address != 0 && g.last_update >= 0 && frame - g.last_update <= 1) {
        const int scale = c->ffb_watch_scale > 0 ? c->ffb_watch_scale : 1;
        const int f = clamp((g.d * g.centering + g.r * g.road) / 100, -scale, scale);
        g.force = (double)f / scale;
    } else {
        g.force = ffb_level_from_outputs(value) / 63.0;
    }
    if (inputx_ffb_select()) send(g.force);
}

void inputx_kick() {
    const InputxControls* c = inputx_state()->controls;
    if (!c || !c->has_kick || g.strength == 0) return;
    g.kick = 6;
    if (g.inlog) {
        printf("[INPUT] kick (handle solenoid)%s\n",
               inputx_ffb_select() ? " on the wheel" : ": no force-feedback wheel bound");
        fflush(stdout);
    }
}

void inputx_kick_tick() {
    if (g.kick <= 0) return;
    g.kick--;
    if (!inputx_ffb_select()) return;
    // Counts 5 to 1 alternate 0.9 and -0.9; count 0 sends the 0 that ends the kick.
    send(g.kick == 0 ? 0.0 : (g.kick & 1) ? 0.9 : -0.9);
}

void inputx_ffb_release() {
    const InputxControls* c = inputx_state()->controls;
    if (!c) return;
    // Read before the countdown is cleared, because a game without a wheel motor needs the stop
    // only if a kick was under way.
    const bool running = g.kick > 0;
    g.kick = 0;
    if ((c->has_ffb_wheel || running) && inputx_ffb_select()) send(0.0);
}
