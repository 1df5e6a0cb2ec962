// bw (Brisk Warden), a light-gun game on the enhanced board: its descriptor, board hooks,
// entry, input scripts and frame hook.
#pragma once
#include <cstdint>

#include "boards/enhanced/eb_main.h"

extern const EbGameDescriptor gp_bw_descriptor;
extern const EbBoardHooks gp_bw_board_hooks;

// Light-gun registers, shared with the input layer and the recorder.
extern uint16_t gp_bw_gun_x;  // initially 381
extern uint16_t gp_bw_gun_y;  // initially 163
extern uint8_t gp_bw_offscreen;

int gp_bw_main(int argc, char** argv);
void gp_bw_entry_reset();
bool gp_bw_load_program_rom(const char* rom_dir);
bool gp_bw_eeprom_default(const char* rom_dir);
bool gp_bw_gun_io_read(uint32_t addr, int size, uint32_t* value);
bool gp_bw_stage_script(const char* name, int t, uint16_t* buttons, int* a0, int* a1, int* a2);
void gp_bw_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2);
void gp_bw_frame_hook(uint32_t frame);

// Test aid: the scripts' and the hook's state as at start (switches read again).
void gp_bw_reset_for_tests();
