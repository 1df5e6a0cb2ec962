// The enhanced board's cabinet input on the shared input module: the hooks the host calls
// and the board's end of the controls record (its apply).
#include "boards/enhanced/eb_input.h"

#include <SDL.h>

#include "boards/enhanced/eb_sound.h"
#include "host/inputx.h"

namespace {

// Pad rumble goes through a seam so tests can record it.
EbRumbleFn g_rumble = nullptr;

void sdl_rumble(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms) {
    SDL_GameControllerRumble(pad, low, high, ms);
}

}  // namespace

int eb_input_apply(uint16_t buttons, int wheel, int gas, int brake) {
    eb_snd_set_inputs(buttons, wheel, gas, brake);
    return 1;
}

void eb_input_set_rumble(EbRumbleFn fn) { g_rumble = fn; }

void eb_input_load(const InputxControls* controls) { inputx_load(controls); }
void eb_input_poll() { inputx_poll(); }
void eb_input_event(const void* event) { inputx_event((const SDL_Event*)event); }
void eb_input_release() { inputx_release(); }
void eb_input_shutdown() { inputx_shutdown(); }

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
