// The Lunet link chip on the main bus and the link's net session.
#pragma once
#include <cstdint>

// Register reg (address / 2) of 0x6400000-0x640000F; true when handled.
bool mb_lunet_read(uint32_t reg, int size, uint32_t* value);
bool mb_lunet_write(uint32_t reg, int size, uint32_t value);
// Runs the chip up to the main CPU's current time.
void mb_lunet_advance();
// Starts the link's net session of the headless modes.
void mb_link_net_start();
// Sets register reg (0-7) of the chip as a snapshot's chip file gives it.
void mb_lunet_poke(int reg, uint16_t value);
// The link's per-frame step (frame hook).
void mb_link_frame();
// True while the link runs over the network (a linked game cannot pause).
bool mb_link_net_game();
// The net core's idle poll while the menu or a pause holds the game.
void mb_link_poll_idle();
