// The enhanced test game: the board's test program, tag "TE", switches TE_.
#pragma once
#include "boards/enhanced/eb_main.h"

extern const EbGameDescriptor te_descriptor;
extern const EbBoardHooks te_board_hooks;
extern const InputxControls te_controls;
// The light-gun registers the input's aim step writes.
extern uint16_t te_gun_x, te_gun_y;
extern uint8_t te_gun_offscreen;

// Translated (translated/testgame_enhanced/): enters the reset routine.
void te_entry_reset();
void te_link_attach(int cabinet);
bool te_load_program_rom(const char* rom_dir);
bool te_eeprom_default(const char* rom_dir);
void te_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2);
// Translated DSP program (translated/testgame_enhanced/testgame_enhanced_dsp.cpp).
bool te_dsp_step(C25State* ctx, uint16_t pc);
