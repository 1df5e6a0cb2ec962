// The base board's sound board: the M37702 sound CPU with its 16 KB internal ROM
// ("solka.bin"), the 512 KB external program ROM, the PCM chip's register window and the
// 32 KB RAM shared with the 68K. The 68K reaches it only through that RAM and the reset
// line (system register 0x18). Main thread only.
#pragma once
#include <cstdint>
#include "sound/m37702_state.h"

constexpr uint32_t kSndProgramRomBytes = 0x80000;
constexpr uint32_t kSndInternalRomBytes = 0x4000;
constexpr uint32_t kSndInternalRamBytes = 0x380;   // CPU 0x0080-0x03FF
constexpr uint32_t kSndSharedRamBytes = 0x8000;    // CPU 0x4000-0xBFFF, byte pairs swapped
constexpr uint32_t kSndPcmLatchBytes = 0x1000;     // CPU 0x2000-0x2FFF

// Hands over the 68K-side shared RAM block (kSndSharedRamBytes, big-endian byte order as
// the 68K stores it). When none is handed over before snd_init, snd_init takes the
// board memory's sound_ram block.
void snd_set_shared_ram(uint8_t* ram);
uint8_t* snd_shared_ram();

// The PCM chip's register window: word writes and reads of register (address-0x2000)/2.
// By default the audio output's audio_pcm_write / audio_pcm_read; null restores those.
typedef void (*SndPcmWriteFn)(uint32_t reg, uint16_t value);
typedef uint16_t (*SndPcmReadFn)(uint32_t reg);
void snd_set_pcm_access(SndPcmWriteFn write, SndPcmReadFn read);

// Start-up: program ROM buffer, "solka.bin", the descriptor's sound_program_rom, the
// program's translated driver (snd_translated_program unless one was installed), the
// CPU bound to the bus, the driver banner. 1 on success, 0 (one log line) on failure.
// The CPU stays held in reset until the 68K releases the line.
int snd_init(const char* rom_dir);
// "<folder>/solka.bin", exactly 16384 bytes. 1 / 0.
int snd_load_internal_rom(const char* folder);
// "<folder>/<name>", up to 512 KB; the size read must divide 512 KB and the image is
// repeated to fill buffer (kSndProgramRomBytes). 1 / 0.
int snd_load_program_rom(const char* folder, const char* name, uint8_t* buffer);

// The sound CPU's bus (24-bit addresses).
uint8_t snd_bus_read(void* user, uint32_t addr);
void snd_bus_write(void* user, uint32_t addr, uint8_t value);

// The 68K's write of the reset line (1 for any non-zero byte, 0 holds the CPU).
void snd_set_reset(int value);
// Refreshes port P4's input pins before a run.
void snd_port4_inputs(M377State* s);
// One slice of sound-CPU time (17093 or 17094 cycles), from the slice tick.
void snd_run_slice();

// State for diagnostics, dumps and tests.
M377State* snd_cpu();
bool snd_initialised();
uint8_t snd_reset_line();
int snd_releases();
uint8_t* snd_internal_rom();
uint8_t* snd_program_rom();
uint8_t* snd_internal_ram();
// Test aid: back to the process-start state (frees nothing the process still needs).
void snd_board_clear();
