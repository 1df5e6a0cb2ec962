// The lamp and recoil output server.
#pragma once

// Stops the server thread (the exit report calls it first).
void mb_outputs_stop();
#include <cstdint>
// One frame of the server with the I/O board's output byte.
void mb_outputs_frame(uint8_t port);
