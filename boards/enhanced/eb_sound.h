// The enhanced board's sound board glue: the sound MCU's memory map and ports (inputs,
// lamp and recoil outputs, wheel motor byte), the board clock with the line-timed
// interrupts, the reset line, the trackball as timer pulses, the PCM chip's rendering
// and dumps, the MB87078 volume mix with the menu's output levels, and the status line.
#pragma once
#include <cstddef>
#include <cstdint>

struct M377State;

// Loads the sound program and wave ROMs and sets up the MCU (held in reset); false: the
// game reads no inputs.
bool eb_snd_init(const char* rom_dir);
void eb_snd_slice();
// Brings the sound CPU up to time before a 68K read of the mailbox window.
void eb_snd_catch_up();
// The 68K's write of the MCU's reset line (register 0x16).
void eb_snd_syscon_write(uint8_t value);
// Buttons (1 = pressed) and three 10-bit analog values, as the sound CPU reads them.
void eb_snd_set_inputs(uint16_t buttons, int a0, int a1, int a2);
// The output word (lamps, recoil) for the output server: byte 0 | byte 1 << 8.
uint32_t eb_snd_outputs();
void eb_snd_set_audio_live(bool live);
void eb_snd_trackball_add(int dx, int dy);
void eb_snd_trackball_get(uint16_t* x, uint16_t* y);
void eb_snd_trackball_set(uint16_t x, uint16_t y);
void eb_snd_trackball_set_direct(int direct);
void eb_snd_trackball_step();
void eb_snd_load_mix();
void eb_snd_update_mix();
// The menu's Audio page (UixAudioOps, levels 0-200).
int eb_snd_output_count();
const char* eb_snd_output_label(int index);
int eb_snd_output_level(int index);
void eb_snd_set_output_level(int index, int level);
void eb_snd_close_dumps();
// One status line (at most size - 1 characters).
void eb_snd_status(char* out, size_t size);
bool eb_snd_halted();
// "%s/%s" read into buffer: exactly length bytes, or some bytes with allow_short;
// otherwise "[SND] cannot read %s" and false.
bool eb_snd_read_rom(const char* folder, const char* name, uint8_t* buffer, size_t length, bool allow_short);
// PCM output rendered up to a board cycle.
void eb_snd_render_until(uint64_t cycle);

// The MCU's bus and special-register hooks.
uint8_t eb_snd_mem_read(void* user, uint32_t address);
void eb_snd_mem_write(void* user, uint32_t address, uint8_t value);
uint8_t eb_snd_port_read(void* user, uint8_t reg, uint8_t value);
void eb_snd_port_write(void* user, uint8_t reg, uint8_t value);

// Services of other parts, null until they are installed: settings for the output
// levels, the recording's input hook and the wheel motor byte of port 0x32.
struct EbSndServices {
    int (*get_int)(const char* key, int dflt);
    bool (*set_int)(const char* key, int value);
    void (*record_inputs)(uint16_t buttons, int a0, int a1, int a2);
    void (*motor)(uint8_t value);
};
void eb_snd_set_services(const EbSndServices* services);
// Installs only the recording's hook (null: none), keeping the other services.
void eb_snd_set_record_hook(void (*hook)(uint16_t buttons, int a0, int a1, int a2));

// Tests and diagnostics.
M377State* eb_snd_cpu();
uint64_t eb_snd_board_cycles();
uint64_t eb_snd_time();
bool eb_snd_running();
int64_t eb_snd_line_origin();
uint64_t eb_snd_next_line();
// Time of line event k (even: line 240 of frame k/2, odd: line 480).
int64_t eb_snd_line_event_time(uint64_t k);
const float* eb_snd_mix_matrix();
uint16_t eb_snd_mb_latch(int index);
uint64_t eb_snd_samples_rendered();
// The pulser's carried count of counter i and channel ch's period (0 = stopped).
int32_t eb_snd_trackball_residual(int i);
uint64_t eb_snd_trackball_period(int ch);
// Test aids: back to the uninitialised state (keeps allocated buffers); the board clock.
void eb_snd_reset_for_tests();
void eb_snd_set_board_cycles_for_tests(uint64_t cycles);
