// The cabinet link as the board sees it: the 16-byte link register window at guest
// 0x20020000, served through the board's I/O handlers.
#pragma once
#include <cstdint>

// Once from board_init, after the I/O handlers are installed and before the DSP starts.
void link_start();
// Register bytes from offset (0-15) as one big-endian value; offset + size <= 16.
uint32_t link_read(uint32_t offset, int size);
// Stores the bytes and carries out their link effects; offset + size <= 16.
void link_write(uint32_t offset, int size, uint32_t value);
