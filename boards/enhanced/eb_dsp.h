// The enhanced board's DSP board control: the master DSP on the board's DSP RAM, started
// and stopped by the 68K's control register, its steps, its vertical-blank window flag,
// its timer and vblank interrupts, the slave's upload protocol and on flag, the video's
// DSP RAM reads and the status line; and the support calls of translated DSP programs.
#pragma once
#include <cstddef>
#include <cstdint>

struct C25State;

// Installs the control hook, loads the point ROMs and sets up the DSP (stopped); false
// ends start-up.
bool eb_dsp_init(const char* rom_dir);
bool eb_dsp_load_point_rom(const char* rom_dir);
// The loaded point ROM's words and their count (null and 0 when none).
const int32_t* eb_dsp_point_rom(uint32_t* count);
// The 68K's write of interrupt-controller register 0x1C.
void eb_dsp_control_write(uint8_t value);
void eb_dsp_run(int32_t steps);
// The vblank-window flag that the DSP's display-processing-done hook reads.
void eb_dsp_set_vblank_window(bool up);
void eb_dsp_irq_timer();
void eb_dsp_irq_vblank();
// DSP RAM word (index AND 0x7FFF), the 24-bit value as stored.
uint32_t eb_dsp_ram_read(uint32_t index);
bool eb_dsp_slave_on();
bool eb_dsp_running();
bool eb_dsp_fault();
// PDP runs of the DSP (0 without a context).
unsigned eb_dsp_counter();
// One status line (at most size - 1 characters).
void eb_dsp_status(char* out, size_t size);
// Port hooks: OUT 7 (slave upload), IN 3 (upload reset), OUT 8 (display list done).
void eb_dsp_upload_word(uint16_t value);
void eb_dsp_upload_reset();
void eb_dsp_hook_list_done();

// Support calls of translated DSP programs, exactly as the instructions that call them.
int64_t eb_c25_preg_shifted(const C25State* ctx);
void eb_c25_acc_decrement(C25State* ctx);
void eb_c25_stack_push(C25State* ctx, uint16_t value);
uint16_t eb_c25_indirect_update(C25State* ctx, uint16_t word);

// Tests and diagnostics: the context (null before init), upload state, address and count.
C25State* eb_dsp_context();
void eb_dsp_upload_info(int* state, uint16_t* address, int32_t* uploaded);
