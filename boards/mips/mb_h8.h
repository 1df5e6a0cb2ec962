// The two H8 CPUs (sub-CPU and I/O board) as the main CPU's board sees them.
#pragma once
#include <cstdint>

// Loads and starts both programs from the ROM folder; 1 when both are running.
int mb_h8_start(const char* rom_folder);
// Runs both up to the main CPU's current time.
void mb_h8_run_to_now();
// The time both CPUs have been run to, in main-CPU instructions.
uint64_t mb_h8_time();
// The vblank pin of the sub-CPU (0 or 1).
void mb_h8_vblank_pin(int level);
// The sub-CPU control registers on the main bus; true when handled.
bool mb_subcpu_control_write(uint32_t addr, int size, uint32_t value);
// Both CPUs' state lines of the exit report.
void mb_h8_print_state();
// The byte last written to the I/O board's output port (lamps, recoil).
uint8_t mb_io_output_port();
// Turns the reel by step (scripted inputs).
void mb_reel_turn(int step);
