// The enhanced board's cabinet input on the shared input module: the hooks the host calls
// and the board's end of the controls record (its apply).
#include "boards/enhanced/eb_input.h"

#include <SDL.h>

#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sound.h"
#include "core/m68k_runtime.h"
#include "host/ffb.h"
#include "host/hostx.h"
#include "host/inputx.h"
#include "host/inputx_aim.h"
#include "host/inputx_ffb.h"

namespace {

// Pad rumble goes through a seam so tests can record it.
EbRumbleFn g_rumble = nullptr;

// Default receiver for eb_input_pad_rumble while no test recorder is set.
void sdl_rumble(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms) {
    SDL_GameControllerRumble(pad, low, high, ms);
}

// Feedback times are counted in board frames, not in host time; without a current CPU the count is
// 0.
int64_t board_frame() { return m68k_cur ? (int64_t)m68k_cur->clock.frame : 0; }

void watch_hook(uint32_t value, int size) { inputx_ffb_watch(value, size, board_frame()); }

void (*g_gun_flash)(int keep) = nullptr;

// The aim module loads first, because the flash and direct flags passed on below are read back
// from the state it has just filled. The record's flags decide which parts run.
void load_extra(const InputxControls* c) {
    if (c->has_light_gun || c->has_trackball) inputx_aim_load(c);
    if (c->has_light_gun && g_gun_flash) g_gun_flash(inputx_gun()->gun_flash ? 1 : 0);
    if (c->has_trackball) eb_snd_trackball_set_direct(inputx_trackball()->direct ? 1 : 0);
    if (c->has_ffb_wheel || c->has_kick) {
        inputx_ffb_load(c);
        // The watch takes an offset from 0xE00000: an address of 0xE01234 is watched as 0x1234. A
        // zero address or a write count of zero or less sets no watch.
        if (c->ffb_watch_address != 0 && c->ffb_watch_writes > 0)
            eb_board_set_watch(c->ffb_watch_address - 0xE00000, watch_hook);
    }
}

// The gun is stepped before its state is copied, so the board reads this step's aim. The three
// destinations are independent and each may be null.
void aim_step(uint32_t mouse) {
    const InputxControls* c = inputx_state()->controls;
    if (c->has_light_gun) {
        inputx_gun_step(mouse);
        const InputxGunState* g = inputx_gun();
        if (c->gun_x) *c->gun_x = g->x;
        if (c->gun_y) *c->gun_y = g->y;
        if (c->gun_offscreen) *c->gun_offscreen = g->offscreen;
    }
    if (c->has_trackball) inputx_trackball_step(eb_snd_trackball_add);
}

// Motion counts for the trackball only while the mouse is in relative mode. A source without that
// query is treated as not relative.
void event_extra(const SDL_Event* e) {
    const InputxControls* c = inputx_state()->controls;
    if (c->has_trackball && e->type == SDL_MOUSEMOTION && inputx_source()->relative_mouse &&
        inputx_source()->relative_mouse())
        inputx_trackball_motion(e->motion.xrel, e->motion.yrel);
}

void release_extra() {
    const InputxControls* c = inputx_state()->controls;
    if (c->has_trackball && inputx_source()->set_relative) inputx_source()->set_relative(false);
    inputx_ffb_release();
}

bool gun_aim(float* x, float* y) { return inputx_gun_aim(x, y); }

void device_removed(SDL_Joystick* js) { ffb_device_removed(SDL_JoystickInstanceID(js)); }

// Positional initialiser: the order must match the members of InputxHooks.
const InputxHooks kHooks = {load_extra, aim_step, event_extra, release_extra, device_removed};

}  // namespace

int eb_input_apply(uint16_t buttons, int wheel, int gas, int brake) {
    eb_snd_set_inputs(buttons, wheel, gas, brake);
    return 1;
}

void eb_input_set_rumble(EbRumbleFn fn) { g_rumble = fn; }
void eb_input_set_gun_flash_hook(void (*fn)(int keep)) { g_gun_flash = fn; }
void eb_input_gun_flash_changed(bool keep) {
    if (g_gun_flash) g_gun_flash(keep ? 1 : 0);
}

// A null result tells the caller that the board has no gun to aim; a null record gives the same
// answer.
EbGunAimFn eb_input_gun_hook(const InputxControls* controls) {
    return controls && controls->has_light_gun ? gun_aim : nullptr;
}

// The pointer source and the hooks are installed before the load, so load_extra is in place when
// inputx_load runs.
void eb_input_load(const InputxControls* controls) {
    inputx_use_board_pointer(hostx_mouse_in_gun, nullptr);
    inputx_set_hooks(&kHooks);
    inputx_load(controls);
}
void eb_input_poll() { inputx_poll(); }
void eb_input_event(const void* event) { inputx_event((const SDL_Event*)event); }
void eb_input_release() { inputx_release(); }
// Force feedback is closed while the input module still exists.
void eb_input_shutdown() {
    ffb_close();
    inputx_shutdown();
}
void eb_input_motor(uint8_t value) { inputx_motor_from_port(value, board_frame()); }
void eb_input_kick() { inputx_kick(); }
void eb_input_kick_tick() { inputx_kick_tick(); }

bool eb_input_rumble_enabled() { return inputx_state()->out_rumble; }

// Each slot holding a pad gets the same strengths. A recorder replaces the SDL call instead of
// adding to it, so tests need no real rumble.
void eb_input_pad_rumble(uint16_t low, uint16_t high, uint32_t ms) {
    if (!eb_input_rumble_enabled()) return;
    for (const InputxPadSlot& p : inputx_state()->pads)
        if (p.pad) {
            if (g_rumble)
                g_rumble((void*)p.pad, low, high, ms);
            else
                sdl_rumble((SDL_GameController*)p.pad, low, high, ms);
        }
}
