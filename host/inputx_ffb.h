// Force feedback of the cabinet input: the haptic device among the raw joysticks, the
// wheel force from the motor port or from a work-RAM write watch, the handle kick and
// its per-frame pulses. The effect itself is host/ffb's.
#pragma once
#include <cstdint>

struct InputxControls;

struct InputxFfbState {
    int32_t strength, centering, road;
    bool invert;
    int16_t values[8];
    int32_t count;
    int64_t watch_frame;  // frame the held values belong to
    int32_t d, r;
    int64_t last_update;  // -1 = never
    double force;
    int32_t kick;  // frames left
    bool inlog;
};
InputxFfbState* inputx_ffb_state();

// The settings of FFB-wheel and kick games ("ffb_strength", "ffb_invert", "ffb_centering",
// "ffb_road", "ffb_restart", "ffb_log").
void inputx_ffb_load(const InputxControls* c);
// Picks the device for the steering binding; true when one is open.
bool inputx_ffb_select();
// The work-RAM watch: one write of size bytes during the board's frame.
void inputx_ffb_watch(uint32_t value, int size, int64_t frame);
// The wheel force of FFB-wheel games from one motor-port write.
void inputx_motor_from_port(uint8_t value, int64_t frame);
void inputx_kick();
void inputx_kick_tick();
// Menu open: force 0, a running kick cut.
void inputx_ffb_release();
