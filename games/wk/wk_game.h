// wk (Wexmoor Trail), a driving game on the enhanced board: its descriptor and board
// hooks, the program loader, the "Time limit" option with its page and clock freeze, the
// course scripts and the autoplay generator.
#pragma once
#include <cstdint>

#include "boards/enhanced/eb_main.h"
#include "host/uix_menu.h"

extern const EbGameDescriptor gp_wk_descriptor;
extern const EbBoardHooks gp_wk_board_hooks;

constexpr uint32_t kWkClockWords[3] = {0xE01C02, 0xE02048, 0xE0A808};

int gp_wk_main(int argc, char** argv);
void gp_wk_entry_reset();
bool gp_wk_eeprom_fill(const char* rom_dir);
bool gp_wk_load_program_rom(const char* rom_dir);
void gp_wk_timer_freeze(uint32_t frame);
// a0 steering, a1 accelerator; a2 (brake) is not used by the scripts.
bool gp_wk_stage_input(const char* name, int t, uint16_t* buttons, int* a0, int* a1, int* a2);
void gp_wk_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2);

UixPage* gp_wk_menu_page();
int gp_wk_page_count();
void gp_wk_page_label(int row, char* name, size_t name_size, char* value, size_t value_size);
void gp_wk_page_activate(int row, int direction);
void gp_wk_page_draw_help(UixTextf textf);
bool gp_wk_no_timer();

// Test aid: option, clock and autoplay state as at start (switches read again).
void gp_wk_reset_for_tests();
