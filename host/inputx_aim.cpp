/*
 * Turns pointer, pad and key readings into a light gun's aim and registers, or into trackball
 * counts, one step per poll. inputx_aim_load resets the two static state records and fills them
 * from the settings, so it has to run before the steps, which rely on the ranges it enforces. The
 * gun step lets the input that moved last own the aim, then derives the registers and the
 * off-screen flag that inputx_gun_aim reads. Mouse motion piles up through inputx_trackball_motion
 * until the trackball step drains it, adds keys and pads and carries the fractions over.
 */
#include "host/inputx_aim.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>

#include "host/inputx.h"
#include "host/settings_store.h"
#include "platform/env.h"

namespace {

InputxGunState gun{};
InputxTrackballState tb{};

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
float unit(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }
bool flag(const char* key, int dflt) { return cfgx_get_int(key, dflt) != 0; }

// A null keyboard array, or a scancode at or past its length, reads as not pressed.
bool key(const uint8_t* keys, int n, int sc) { return keys && sc < n && keys[sc]; }

// Moves v by at most step and lands exactly on the target instead of overshooting: 0.95 towards 1
// in steps of 1/12 gives 1.
double approach(double v, double target, double step) {
    if (v < target) return v + step < target ? v + step : target;
    if (v > target) return v - step > target ? v - step : target;
    return v;
}

// |v| within the dead zone reads 0, the rest scales to 1.
double dead_zoned(int v, double z) {
    // Scaling from the edge of the zone lets the output start at 0 there instead of jumping: z
    // 3932 and v 18350 give 14418 / 28835, about 0.5. The limit to 1 catches -32768, whose
    // magnitude is one above 32767.
    const double a = std::fabs((double)v);
    if (a <= z) return 0.0;
    const double u = (a - z) / (32767.0 - z);
    return (v < 0 ? -1.0 : 1.0) * (u > 1 ? 1.0 : u);
}

}  // namespace

InputxGunState* inputx_gun() { return &gun; }

// A null controls record also gets the fallback, so the result can be dereferenced before a game
// is loaded.
const InputxGunConfig* inputx_gun_config(const InputxControls* c) {
    static const InputxGunConfig kEnhanced = {100, 25, 300, false, false, SDL_SCANCODE_R, 68, 626, 43, 241};
    return c && c->gun_config ? c->gun_config : &kEnhanced;
}

uint32_t inputx_gun_raw_buttons() { return gun.raw ? gun.raw_buttons : 0; }
InputxTrackballState* inputx_trackball() { return &tb; }

// The formula would give 3932 for 12 percent, so that value is pinned to 4000. The others
// truncate: 20 gives 6553.
int inputx_aim_deadzone(int percent) { return percent == 12 ? 4000 : (int)(percent * 327.67); }

void inputx_aim_load(const InputxControls* c) {
    if (c->has_light_gun) {
        const InputxGunConfig& k = *inputx_gun_config(c);
        gun = InputxGunState{};
        // Until the first step runs, the registers hold the corner of aim 0,0 and the gun counts
        // as off-screen.
        gun.x = k.x_min, gun.y = k.y_min, gun.offscreen = 1;
        gun.gun_flash = flag("gun_flash", 1);
        // The environment wins over the saved setting; text that does not start with a number
        // counts as off.
        if (const char* v = env_text("ENG_GUN_FLASH")) gun.gun_flash = atoi(v) != 0;
        gun.aim_speed = clampi(cfgx_get_int("aim_speed", k.aim_speed_default), k.aim_speed_min, k.aim_speed_max);
        gun.mouse_speed = k.mouse_speed ? clampi(cfgx_get_int("mouse_speed", 100), 50, 400) : 100;
        gun.aim_deadzone = clampi(cfgx_get_int("aim_deadzone", 12), 0, 40);
        gun.dbg = env_text("KVRA_AIMDBG") != nullptr;
    }
    if (c->has_trackball) {
        tb = InputxTrackballState{};
        tb.sens = clampi(cfgx_get_int("tb_sens", 100), 25, 400);
        tb.direct = flag("tb_direct", 0);
        tb.steer = clampi(cfgx_get_int("tb_steer", 40), 10, 100);
        tb.smooth = cfgx_get_int("tb_smooth", 2);
        // An out-of-range value returns to the default, not to the nearest limit. It must stay
        // 0..3 because the step indexes a four-entry table with it.
        if (tb.smooth < 0 || tb.smooth > 3) tb.smooth = 2;
        // The shared invert keys are the defaults of the separate pad and mouse keys, so a file
        // holding only tb_invert_x = 1 inverts both.
        const bool ix = flag("tb_invert_x", 0), iy = flag("tb_invert_y", 0);
        tb.pad_inv_x = flag("tb_pad_invert_x", ix);
        tb.pad_inv_y = flag("tb_pad_invert_y", iy);
        tb.mouse_inv_x = flag("tb_mouse_invert_x", ix);
        tb.mouse_inv_y = flag("tb_mouse_invert_y", iy);
        tb.swap = flag("tb_swap_stick", 0);
        tb.twin = flag("tb_twin_stick", 0);
        tb.stick_deadzone = cfgx_get_int("tb_stick_deadzone", 12);
        if (tb.stick_deadzone < 0 || tb.stick_deadzone > 40) tb.stick_deadzone = 12;
        tb.stick_curve = cfgx_get_int("tb_stick_curve", 16);
        if (tb.stick_curve < 10 || tb.stick_curve > 30) tb.stick_curve = 16;
        tb.dbg = env_text("KVRA_TBDBG") != nullptr;
    }
}

namespace {

// The pointer's aim: under it, or at mouse_speed percent of its distance from the centre.
float pointer_aim(float p) {
    if (gun.mouse_speed == 100) return unit(p);
    // At 200 percent a pointer at 0.7 aims at 0.5 + 0.2 * 2 = 0.9, and one at 0.9 would reach 1.3
    // and is held at 1.
    return unit((float)(0.5 + (p - 0.5) * gun.mouse_speed / 100.0));
}

}  // namespace

// A pointer move claims the aim as source 1; a stick, D-pad or arrow key claims it as source 2.
// The holder keeps it while everything is idle, so a mouse lying still does not pull back an aim
// steered by a pad.
void inputx_gun_step(uint32_t buttons) {
    const InputxSource* src = inputx_source();
    InputxState* st = inputx_state();
    const InputxGunConfig& k = *inputx_gun_config(st->controls);
    float px = 0, py = 0;
    bool inside = false, usable = false;
    uint32_t raw_buttons = 0, events = 0;
    // A raw gun that answers replaces the mouse for this poll. Without one its buttons are zeroed,
    // so an earlier press does not linger.
    gun.raw = src->raw_gun && src->raw_gun(&px, &py, &inside, &raw_buttons, &events);
    gun.raw_buttons = gun.raw ? raw_buttons : 0;
    if (gun.raw) {
        usable = true;
        if (events > 0) gun.source = 1;
    } else {
        int mx = 0, my = 0;
        if (src->mouse_position) src->mouse_position(&mx, &my);
        usable = src->mouse_in_gun && src->mouse_in_gun(&px, &py, &inside);
        // The first usable reading counts as a move, which lets the pointer take the aim before
        // anyone touches it.
        if (usable && (!gun.have_last || mx != gun.last_mx || my != gun.last_my)) {
            gun.source = 1;
            gun.last_mx = mx, gun.last_my = my;
            gun.have_last = true;
        }
    }
    // The pointer gives the aim while it is on the picture (or always, as the enhanced board has it).
    const bool pointer = gun.source == 1 && usable && (inside || !k.hold_outside);

    const int dz = inputx_aim_deadzone(gun.aim_deadzone);
    double dx = 0, dy = 0;
    for (const InputxPadSlot& p : st->pads) {
        if (!p.pad) continue;
        static const SDL_GameControllerAxis kSticks[2][2] = {
            {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY},
            {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY}};
        for (const auto& s : kSticks) {
            const int ax = SDL_GameControllerGetAxis(p.pad, s[0]);
            const int ay = SDL_GameControllerGetAxis(p.pad, s[1]);
            // Past the dead zone the raw value is used unscaled, so with 4000 the smallest
            // deflection already gives about 0.12. All pads, both sticks, D-pads and arrow keys
            // add up; the sum is limited to -1..1 where the aim moves.
            if (ax > dz || ax < -dz) dx += ax / 32767.0;
            if (ay > dz || ay < -dz) dy += ay / 32767.0;
        }
        dx -= SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        dx += SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        dy -= SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
        dy += SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    }
    int n = 0;
    const uint8_t* keys = src->keyboard ? src->keyboard(&n) : nullptr;
    dx += key(keys, n, SDL_SCANCODE_RIGHT) - key(keys, n, SDL_SCANCODE_LEFT);
    dy += key(keys, n, SDL_SCANCODE_DOWN) - key(keys, n, SDL_SCANCODE_UP);

    if (dx == 0 && dy == 0) {
        if (gun.source == 1 && usable) {
            gun.on_screen = inside;
            if (pointer) gun.aim_x = pointer_aim(px), gun.aim_y = pointer_aim(py);
        } else if (gun.source != 2) {
            // Reached with no source yet or with a pointer that is no longer usable; an aim held
            // by pads or keys keeps its on-screen state.
            gun.on_screen = false;
        }
    } else {
        // The pad step continues from where the pointer is now, so the aim does not jump when the
        // source changes.
        if (pointer) gun.aim_x = pointer_aim(px), gun.aim_y = pointer_aim(py);
        gun.source = 2;
        gun.on_screen = true;
        // At aim_speed 100 full deflection moves 0.018 of the width per poll, so crossing it takes
        // about 56 polls.
        gun.aim_x = unit(gun.aim_x + (float)(clampd(dx, -1, 1) * 0.018 * gun.aim_speed / 100));
        gun.aim_y = unit(gun.aim_y + (float)(clampd(dy, -1, 1) * 0.024 * gun.aim_speed / 100));
    }
    bool on = gun.on_screen;
    // This overrides only the flag of the current poll. The aim and gun.on_screen stay as they
    // are, so letting go brings the gun back to its place.
    if (((buttons | gun.raw_buttons) & SDL_BUTTON_X1MASK) || (k.offscreen_key > 0 && key(keys, n, k.offscreen_key)))
        on = false;
    // With the enhanced record an aim of 0.5 gives x = 626 * 0.5 + 68 = 381, and the full range is
    // 68 to 694.
    gun.x = (uint16_t)(int)(k.x_span * gun.aim_x + k.x_min);
    gun.y = (uint16_t)(int)(k.y_span * gun.aim_y + k.y_min);
    gun.offscreen = on ? 0 : 1;
    if (gun.dbg && gun.polls % 60 == 0) {
        printf("[AIM] src %d on %d  norm %.3f,%.3f  port %u,%u  buttons 0x%X%s\n", gun.source, on ? 1 : 0, gun.aim_x,
               gun.aim_y, gun.x, gun.y, buttons | gun.raw_buttons, gun.raw ? " (device)" : "");
        fflush(stdout);
    }
    gun.polls++;
}

bool inputx_gun_aim(float* x, float* y) {
    const InputxControls* c = inputx_state()->controls;
    // On false both outputs are left untouched.
    if (!c || !c->has_light_gun || gun.offscreen) return false;
    *x = gun.aim_x;
    *y = gun.aim_y;
    return true;
}

void inputx_trackball_motion(int dx, int dy) {
    tb.acc_x += dx;
    tb.acc_y += dy;
}

// Keys and D-pads go through the smoothing ramp, sticks and triggers join after it, and the sum is
// limited to -1..1, so a key plus a stick gives no more than full speed. Mouse counts are added
// outside that limit.
void inputx_trackball_step(void (*add)(int dx, int dy)) {
    const InputxSource* src = inputx_source();
    InputxState* st = inputx_state();
    bool relative = src->relative_mouse && src->relative_mouse();
    if (!relative && src->focused && src->focused()) {
        if (src->set_relative) src->set_relative(true);
        relative = true;
        // Motion gathered before relative mode came on is dropped, so the switch itself does not
        // spin the ball.
        tb.acc_x = tb.acc_y = 0;
    }
    double mx = 0, my = 0;
    if (relative) {
        mx = tb.acc_x * 2.0 * tb.sens / 100;
        my = tb.acc_y * 2.0 * tb.sens / 100;
    }
    tb.acc_x = tb.acc_y = 0;
    if (tb.mouse_inv_x) mx = -mx;
    if (tb.mouse_inv_y) my = -my;

    int n = 0;
    const uint8_t* keys = src->keyboard ? src->keyboard(&n) : nullptr;
    double kf = (key(keys, n, SDL_SCANCODE_UP) || key(keys, n, SDL_SCANCODE_W)) -
                (double)(key(keys, n, SDL_SCANCODE_DOWN) || key(keys, n, SDL_SCANCODE_S));
    double ks = (key(keys, n, SDL_SCANCODE_RIGHT) || key(keys, n, SDL_SCANCODE_D)) -
                (double)(key(keys, n, SDL_SCANCODE_LEFT) || key(keys, n, SDL_SCANCODE_A));
    double sf = 0, ss = 0;
    const double z = tb.stick_deadzone * 32767.0 / 100;
    for (const InputxPadSlot& p : st->pads) {
        if (!p.pad) continue;
        kf += SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
        kf -= SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        ks -= SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        ks += SDL_GameControllerGetButton(p.pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        auto axis = [&](SDL_GameControllerAxis a) { return dead_zoned(SDL_GameControllerGetAxis(p.pad, a), z); };
        double f, s;
        // Swap means two things: with twin sticks it trades the sticks, with a single stick it
        // trades the axes of the left one.
        if (tb.twin) {
            f = axis(tb.swap ? SDL_CONTROLLER_AXIS_RIGHTY : SDL_CONTROLLER_AXIS_LEFTY);
            s = axis(tb.swap ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX);
        } else {
            s = axis(tb.swap ? SDL_CONTROLLER_AXIS_LEFTY : SDL_CONTROLLER_AXIS_LEFTX);
            f = axis(tb.swap ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_LEFTY);
        }
        // A stick's Y grows downwards in SDL, so subtracting makes forward positive like the keys.
        sf -= f;
        // The curve bends the side axis only. The sign is kept apart because a fractional power of
        // a negative number is not a number. The default 16 means exponent 1.6, which turns 0.5
        // into about 0.33.
        ss += (s < 0 ? -1 : 1) * std::pow(std::fabs(s), tb.stick_curve / 10.0);
        const int rt = SDL_GameControllerGetAxis(p.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        const int lt = SDL_GameControllerGetAxis(p.pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        if (rt > 4000) sf += (rt - 4000) / 28767.0;
        if (lt > 4000) sf -= (lt - 4000) / 28767.0;
    }
    static const int kFrames[4] = {1, 6, 12, 24};
    // Smoothing 2 brings a held key from 0 to full in 12 polls; 0 does it in one.
    const double step = 1.0 / kFrames[tb.smooth];
    tb.fwd = approach(tb.fwd, clampd(kf, -1, 1), step);
    tb.side = approach(tb.side, clampd(ks, -1, 1), step);
    const double F = clampd(tb.fwd + sf, -1, 1), S = clampd(tb.side + ss, -1, 1);
    // Full forward is 152 counts per poll and full side is steer percent of that, 60.8 at the
    // default 40. Forward is negative here to match the mouse, whose Y grows downwards.
    double px = tb.steer * 152.0 * S / 100, py = -152.0 * F;
    if (tb.pad_inv_x) px = -px;
    if (tb.pad_inv_y) py = -py;
    const double dx = mx + px + tb.carry_x, dy = my + py + tb.carry_y;
    // The cut-off fraction goes into the next poll, so slow motion is not lost: 60.8 sends 60,
    // then 60.8 + 0.8 sends 61 and leaves 0.6.
    const int ix = (int)dx, iy = (int)dy;
    tb.carry_x = dx - ix;
    tb.carry_y = dy - iy;
    tb.last_ix = ix, tb.last_iy = -iy;
    if ((ix || iy) && add) add(ix, -iy);
    if (tb.dbg && tb.polls % 60 == 0) {
        printf("[TB] frame dx %d dy %d (relative mouse %d)  pad/keys fwd %+.2f side %+.2f  inv pad %d%d mouse %d%d swap %d "
               "twin %d dz %d curve %d\n",
               ix, -iy, relative ? 1 : 0, F, S, tb.pad_inv_x, tb.pad_inv_y, tb.mouse_inv_x, tb.mouse_inv_y, tb.swap,
               tb.twin, tb.stick_deadzone, tb.stick_curve);
        fflush(stdout);
    }
    tb.polls++;
}
