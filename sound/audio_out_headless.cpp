// Headless body of the base audio output until the real module lands.
#include "sound/audio_out.h"
#include <cstring>

bool audio_open() { return false; }
void audio_close() {}
void audio_set_volume(int) {}
int audio_load_wave_roms(const char*) { return 0; }
void audio_pcm_write(uint32_t, uint16_t) {}
uint16_t audio_pcm_read(uint32_t) { return 0; }
void audio_mix_slice() {}
void audio_sdl_callback(void*, uint8_t* stream, int len) {
    if (stream && len > 0) std::memset(stream, 0, (size_t)len);
}
bool audio_wav_write_header(FILE*, uint32_t) { return false; }
