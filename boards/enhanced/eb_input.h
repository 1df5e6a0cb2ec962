// The enhanced board's cabinet input from the host: controls, events, the light gun and
// the wheel kick.
#pragma once
#include <cstdint>

struct InputxControls;

// The controls record's apply for this board: the frame's inputs into the sound CPU.
int eb_input_apply(uint16_t buttons, int wheel, int gas, int brake);
// Pad rumble's seam (null: the controllers themselves); the pad is an SDL_GameController.
typedef void (*EbRumbleFn)(void* pad, uint16_t low, uint16_t high, uint32_t ms);
void eb_input_set_rumble(EbRumbleFn fn);

// The picture's gun-flash setting (the video's eb_video_set_gun_flash), handed the
// "gun_flash" setting when a light-gun game loads its controls; null: not handed on.
void eb_input_set_gun_flash_hook(void (*fn)(int keep));
// The host's gun_aim for the game's controls: null when it has no light gun.
typedef bool (*EbGunAimFn)(float* x, float* y);
EbGunAimFn eb_input_gun_hook(const InputxControls* controls);

// The "gun_flash" setting changed on the Controls page.
void eb_input_gun_flash_changed(bool keep);
// The Controls page (boards/enhanced/host/eb_controls_page), for the host's controls_page.
struct UixPage;
UixPage* eb_ctl_page();

void eb_input_load(const InputxControls* controls);
// Reads the host's inputs into the sound board (eb_snd_set_inputs).
void eb_input_poll();
void eb_input_event(const void* event);
void eb_input_release();
void eb_input_kick_tick();
void eb_input_shutdown();
// The recoil's rumble and kick (the output server calls them when a recoil bit switches on).
// True when the "out_rumble" controls setting lets pads rumble.
bool eb_input_rumble_enabled();
// Rumbles every open game controller (low and high strength, ms); nothing unless enabled.
void eb_input_pad_rumble(uint16_t low, uint16_t high, uint32_t ms);
// Kicks a bound force-feedback wheel when the game uses one.
void eb_input_kick();
// The sound CPU's wheel motor port (EbSndServices::motor): the wheel force of FFB-wheel games.
void eb_input_motor(uint8_t value);
