// The cabinet's inputs as the I/O board reads them: written by the frame hook's scripts and
// replay and by the host's input frame (the linked cabinet's side, hold and start pulse
// are mb_link.h's). Main thread.
#pragma once
#include <cstdint>

struct MbInputs {
    uint16_t switches;    // the I/O board's switch word
    uint16_t gun_x;       // in the I/O board's units
    uint16_t gun_y;
    int8_t gun_off;       // 1: the gun points off the screen
    uint16_t analog[8] = {0x8000, 0x8000, 0x8000, 0x8000, 0x84FF, 0x85FF, 0x86FF, 0x87FF};
    uint8_t held;         // 1 while the host holds the inputs (menu open)
};

extern MbInputs mb_inputs;
