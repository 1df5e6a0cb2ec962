// yv, a trackball game on the enhanced board: its descriptor and board hooks, the entry,
// the EEPROM fill and the autoplay generator (seeded test drive or attract script).
#pragma once
#include <cstdint>

#include "boards/enhanced/eb_main.h"

extern const EbGameDescriptor gp_yv_descriptor;
extern const EbBoardHooks gp_yv_board_hooks;

int gp_yv_main(int argc, char** argv);
void gp_yv_entry_reset();
bool gp_yv_load_program_rom(const char* rom_dir);
bool gp_yv_eeprom_fill(const char* rom_dir);
// The analog values are left as given.
void gp_yv_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2);

// Test aid: the generator as at start (switches read again).
void gp_yv_reset_for_tests();
