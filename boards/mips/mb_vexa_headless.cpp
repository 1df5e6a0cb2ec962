// Headless body of the Vexa chip and audio output: silent, nothing rendered.
#include "boards/mips/mb_vexa.h"

// Keeps the chip's interface usable without sound: the wave pointer and size are stored in the
// chip, reads give 0, writes and pushes are dropped, and time produces no samples.
static VexaChip g_chip;

VexaChip* mb_vexa_chip() { return &g_chip; }
void mb_vexa_init(const uint8_t* wave, uint32_t wave_size) {
    g_chip.wave = wave;
    g_chip.wave_size = wave_size;
}
uint16_t mb_vexa_read(VexaChip*, uint32_t) { return 0; }
void mb_vexa_write(VexaChip*, uint32_t, uint16_t, uint16_t) {}
uint8_t mb_vexa_window_read8(uint32_t) { return 0; }
uint16_t mb_vexa_window_read16(uint32_t) { return 0; }
void mb_vexa_window_write8(uint32_t, uint8_t) {}
void mb_vexa_window_write16(uint32_t, uint16_t) {}
// Clears all four channels of each frame, so the caller's buffer holds silence, not old data.
void mb_vexa_mix(VexaChip*, int16_t* dest, uint32_t frames) {
    for (uint32_t i = 0; i < frames * 4; i++) dest[i] = 0;
}
void mb_vexa_catch_up() {}
void mb_audio_open() {}
void mb_audio_push(const int16_t*, uint32_t) {}
void mb_audio_set_volume(int) {}
void mb_wav_finish() {}
