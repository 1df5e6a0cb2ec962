// The main CPU's board bus: main RAM, program and data ROM images, shared RAM, the five
// RAM windows, the 3D RAM ports, Torsk, the DIP switches and control latch, and the
// bus's diagnostics (device-access log, device-read replay, data-ROM statistics).
// The runtime's mb_bus_read / mb_bus_write reach mb_board_read / mb_board_write through
// the instance's binding. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t MB_MAIN_RAM_BYTES = 16u << 20;
constexpr uint32_t MB_DATA_ROM_BYTES = 32u << 20;
constexpr uint32_t MB_SHARED_RAM_BYTES = 64u << 10;
constexpr uint32_t MB_WINDOW_SLOT_BYTES = 192u << 10;
constexpr int MB_WINDOWS = 5;  // backup, Lunet, text, palette, Gorin
constexpr uint32_t MB_PROGRAM_ROM_MAX = 16u << 20;

// Big-endian access of the bus: address as the CPU gives it, size 1, 2 or 4.
uint32_t mb_board_read(uint32_t addr, int size);
void mb_board_write(uint32_t addr, int size, uint32_t value);

// Board memory (process lifetime).
uint8_t* mb_main_ram();
uint8_t* mb_program_rom();  // main_rom_size bytes
uint8_t* mb_data_rom();     // 32 MB
uint8_t* mb_shared_ram();
// The windows in their 192 KB slots, in the order above (the ".vram" file's order).
uint8_t* mb_windows();
// Host location of len bytes at a guest address when the span lies inside one of
// windows 0-4; null otherwise.
uint8_t* mb_window_ptr(uint32_t addr, uint32_t len);
uint8_t* mb_text_ram();     // window 2
uint8_t* mb_palette_ram();  // window 3
uint8_t* mb_gorin_regs();   // window 4
uint16_t* mb_ram3d_c();     // window C of port 1 (128K words)
uint16_t* mb_pcz_table();   // 512 entries
uint16_t* mb_pcz_active_bank();
int mb_ram3d_ctl_bit0();

// Both 8 MB files of each data-ROM pair, byte-interleaved into a 16 MB half; 1 or 0.
int mb_load_data_roms(const char* rom_folder);

// The small device registers of this module; true when the access was handled.
bool mb_dsw_read(uint32_t addr, int size, uint32_t* value);
bool mb_ctl_write(uint32_t addr, int size, uint32_t value);
bool mb_devreg_read(uint32_t addr, int size, uint32_t* value);
bool mb_devreg_write(uint32_t addr, int size, uint32_t value);
uint16_t mb_dsw_word();
// Torsk state as a snapshot's chip file sets it: event flag, index register, its RAM.
void mb_torsk_set(int event, uint16_t index);
uint16_t* mb_torsk_ram();  // 65,536 words
int mb_torsk_event();
uint16_t mb_torsk_index();
uint8_t mb_output_latch();

// Device-access log (<prefix>_IOLOG...): one access, and the flush of the exit report.
void mb_iolog_access(const char* tag, uint32_t addr, int size, uint32_t value);
void mb_iolog_flush();

// Replay of recorded device reads (<prefix>_ENV): 1 when a recorded value was delivered.
int mb_env_replay_read(uint32_t addr, uint32_t* value);
unsigned long mb_replay_delivered();
unsigned long mb_replay_missed();
// Parses a replay file's text into the replay (what the first use does with the file);
// returns the entries kept. For the fuzz target and the tests.
size_t mb_replay_parse(const char* text, size_t len);

// Clears every RAM, the registers and the diagnostics' cached switches (power-on of the
// tests; main clears main RAM itself).
void mb_bus_reset_for_test();
