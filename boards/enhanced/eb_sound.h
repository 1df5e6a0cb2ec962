// The enhanced board's sound board glue: the sound CPU's slice, the cabinet inputs it
// reads, its status line, the audio outputs and the idle-loop skip slot.
#pragma once
#include <cstddef>
#include <cstdint>

// A game's idle-loop skip of the sound CPU (filled by the games that have one).
struct SndIdleConfig;
struct M377State;

// Loads the sound CPU's ROM and the wave ROMs; false: the game reads no inputs.
bool eb_snd_init(const char* rom_dir);
void eb_snd_slice();
// Buttons (1 = pressed) and three 10-bit analog values, as the sound CPU reads them.
void eb_snd_set_inputs(uint16_t buttons, int a0, int a1, int a2);
// One status line (at most size - 1 characters).
void eb_snd_status(char* out, size_t size);
// Brings the sound CPU up to time before a 68K read of the mailbox window.
void eb_snd_catch_up();
void eb_snd_close_dumps();
// The output word (lamps, recoil) for the output server.
uint32_t eb_snd_outputs();
void eb_snd_set_audio_live(bool live);
void eb_snd_load_mix();
int eb_snd_output_count();
const char* eb_snd_output_label(int index);
int eb_snd_output_level(int index);
void eb_snd_set_output_level(int index, int level);
void eb_snd_trackball_add(int dx, int dy);
// Cycles skipped before the sound slice runs the sound CPU up to target.
uint64_t eb_m377_idle_skip(M377State* cpu, uint64_t target);
