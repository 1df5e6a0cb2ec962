// The enhanced board's cabinet input on the shared input module: the hooks the host calls
// and the board's end of the controls record (its apply).
#include "boards/enhanced/eb_input.h"

#include <SDL.h>

#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sound.h"
#include "core/m68k_runtime.h"
#include "host/ffb.h"
#include "host/inputx.h"
#include "host/inputx_ffb.h"

namespace {

// Pad rumble goes through a seam so tests can record it.
EbRumbleFn g_rumble = nullptr;

void sdl_rumble(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms) {
    SDL_GameControllerRumble(pad, low, high, ms);
}

int64_t board_frame() { return m68k_cur ? (int64_t)m68k_cur->clock.frame : 0; }

void watch_hook(uint32_t value, int size) { inputx_ffb_watch(value, size, board_frame()); }

void load_extra(const InputxControls* c) {
    if (c->has_ffb_wheel || c->has_kick) {
        inputx_ffb_load(c);
        if (c->ffb_watch_address != 0 && c->ffb_watch_writes > 0)
            eb_board_set_watch(c->ffb_watch_address - 0xE00000, watch_hook);
    }
}

void release_extra() { inputx_ffb_release(); }

void device_removed(SDL_Joystick* js) { ffb_device_removed(SDL_JoystickInstanceID(js)); }

const InputxHooks kHooks = {load_extra, nullptr, nullptr, release_extra, device_removed};

}  // namespace

int eb_input_apply(uint16_t buttons, int wheel, int gas, int brake) {
    eb_snd_set_inputs(buttons, wheel, gas, brake);
    return 1;
}

void eb_input_set_rumble(EbRumbleFn fn) { g_rumble = fn; }

void eb_input_load(const InputxControls* controls) {
    inputx_set_hooks(&kHooks);
    inputx_load(controls);
}
void eb_input_poll() { inputx_poll(); }
void eb_input_event(const void* event) { inputx_event((const SDL_Event*)event); }
void eb_input_release() { inputx_release(); }
void eb_input_shutdown() {
    ffb_close();
    inputx_shutdown();
}
void eb_input_motor(uint8_t value) { inputx_motor_from_port(value, board_frame()); }
void eb_input_kick() { inputx_kick(); }
void eb_input_kick_tick() { inputx_kick_tick(); }

bool eb_input_rumble_enabled() { return inputx_state()->out_rumble; }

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
