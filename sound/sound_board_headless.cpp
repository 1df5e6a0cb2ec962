// Headless body of the sound board until the real one lands: no sound CPU.
#include "sound/sound_board.h"

// Stubs out the sound board: snd_init reports failure, the board never counts as initialised, bus
// reads give 0 and writes are dropped. snd_cpu still returns a real state block that starts
// zeroed, but the ROM and RAM accessors return null.
static M377State g_cpu;
void snd_set_shared_ram(uint8_t*) {}
int snd_init(const char*) { return 0; }
int snd_load_internal_rom(const char*) { return 0; }
int snd_load_program_rom(const char*, const char*, uint8_t*) { return 0; }
uint8_t snd_bus_read(void*, uint32_t) { return 0; }
void snd_bus_write(void*, uint32_t, uint8_t) {}
void snd_set_reset(int) {}
void snd_port4_inputs(M377State*) {}
void snd_run_slice() {}
M377State* snd_cpu() { return &g_cpu; }
bool snd_initialised() { return false; }
uint8_t snd_reset_line() { return 0; }
int snd_releases() { return 0; }
uint8_t* snd_internal_rom() { return nullptr; }
uint8_t* snd_program_rom() { return nullptr; }
uint8_t* snd_internal_ram() { return nullptr; }
void snd_board_clear() {}
