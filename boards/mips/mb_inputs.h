// The cabinet's input and link state as the I/O board reads it: written by the frame
// hook's scripts and replay, later by the host's input frame and the link. Main thread.
#pragma once
#include <cstdint>

struct MbInputs {
    uint16_t switches;    // the I/O board's switch word
    uint16_t gun_x;       // in the I/O board's units
    uint16_t gun_y;
    int8_t gun_off;       // 1: the gun points off the screen
    uint16_t analog[8] = {0x8000, 0x8000, 0x8000, 0x8000, 0x84FF, 0x85FF, 0x86FF, 0x87FF};
    uint8_t cabinet_side; // 0 or 1 of a linked pair
    uint8_t held;         // 1 while the host holds the inputs (menu open)
    uint8_t start_pulse;  // a linked start's coin-free start press
};

extern MbInputs mb_inputs;
