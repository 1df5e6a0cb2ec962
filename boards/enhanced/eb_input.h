// The enhanced board's cabinet input from the host: controls, events, the light gun and
// the wheel kick.
#pragma once

struct InputxControls;

void eb_input_load(const InputxControls* controls);
// Reads the host's inputs into the sound board (eb_snd_set_inputs).
void eb_input_poll();
void eb_input_event(const void* event);
void eb_input_release();
bool eb_input_gun_aim(int* x, int* y);
void eb_input_kick_tick();
void eb_input_shutdown();
