// The lamp and recoil outputs: once a frame the lamp byte the main CPU writes, the three
// output bits of the I/O board, the recoil state and (hexfall kind) one analog value go
// as network-output lines to outside tools, through the output server's threaded driver;
// recoil shakes the pads. Main thread, apart from the server's own thread.
#pragma once
#include <cstdint>

// The settings store the outputs read and save through (the family's host gives it);
// none: the defaults hold and changes last for the run.
struct MbOutputsStore {
    int (*get_int)(const char* key, int dflt);
    bool (*set_int)(const char* key, int value);
};
void mb_outputs_set_store(const MbOutputsStore* store);

// Reads out_net, out_rumble and out_lamps; <prefix>_RUMBLE starting with "0" turns
// rumble off.
void mb_outputs_load_settings();
// The menu's switches: each stores and saves its setting. Net also wakes the server
// (and retries a failed bind); lamps makes the next frame resend every line.
void mb_outputs_set_net(int on);
void mb_outputs_set_rumble(int on);
void mb_outputs_set_lamps(int on);
int mb_outputs_net();
int mb_outputs_rumble();
int mb_outputs_lamps();

// One frame with the byte the I/O board last wrote to its output port.
void mb_outputs_frame(uint8_t port);
// The frame's work on given bytes: I/O output byte, lamp latch, second I/O latch, the I/O
// board's switch word.
struct MbOutputsInput {
    uint8_t port;
    uint8_t lamps;
    uint8_t analog;
    uint16_t switches;
};
void mb_outputs_frame_from(const MbOutputsInput* in);
// One line "<name> = <value>\r" to the server (dropped when the ring is full).
void mb_outputs_send(const char* name, int value);
// Stops the server thread, which says goodbye to every client; safe to call again.
void mb_outputs_stop();

// Test aids: the server listens; lines taken into the ring so far; back to the state
// before the first frame (the thread stopped first).
bool mb_outputs_listening();
uint32_t mb_outputs_lines_queued();
void mb_outputs_reset_for_test();
