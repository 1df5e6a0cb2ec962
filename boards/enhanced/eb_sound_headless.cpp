// Stand-in for the sound board glue until it is built: it keeps the last inputs and has
// no outputs.
#include <cstdio>

#include "boards/enhanced/eb_sound.h"

namespace {
uint16_t g_buttons;
int g_analog[3];
}  // namespace

bool eb_snd_init(const char* rom_dir) { return true; }
void eb_snd_slice() {}
void eb_snd_set_inputs(uint16_t buttons, int a0, int a1, int a2) {
    g_buttons = buttons;
    g_analog[0] = a0, g_analog[1] = a1, g_analog[2] = a2;
}
void eb_snd_status(char* out, size_t size) {
    snprintf(out, size, "snd: no sound CPU (inputs %04X %d %d %d)", g_buttons, g_analog[0], g_analog[1], g_analog[2]);
}
void eb_snd_catch_up() {}
void eb_snd_close_dumps() {}
uint32_t eb_snd_outputs() { return 0; }
void eb_snd_set_audio_live(bool live) {}
void eb_snd_load_mix() {}
int eb_snd_output_count() { return 0; }
const char* eb_snd_output_label(int index) { return ""; }
int eb_snd_output_level(int index) { return 0; }
void eb_snd_set_output_level(int index, int level) {}
void eb_snd_trackball_add(int dx, int dy) {}
uint64_t eb_m377_idle_skip(M377State* cpu, uint64_t target) { return 0; }
