// The base board's DSP glue: the master TMS320C25 bound to polygon RAM, the point
// ROM/RAM and the renderer's polygon hand-off; started and stopped by the 68K through
// the DSP control register and run from the slice tick. The slave DSP is not run: only
// its on/off flag and its program upload are kept.
#pragma once
#include <cstddef>
#include <cstdint>

struct C25State;

// Point ROM chips are 512 KB each; point RAM lies at 0xF00000-0xF1FFFF on this board.
constexpr uint32_t kDspPointChipWords = 524288;
constexpr uint32_t kDspPointRamBase = 0xF00000;
constexpr uint32_t kDspPointRamWords = 0x20000;
constexpr int kDspSlaveRamWords = 8192;

// Loads the point ROM named by game_desc from the ROM folder and sets up the master
// DSP on the board's polygon RAM. False (and the board goes on without a DSP) when a point-ROM file is missing
// or short. Does not reset or start the DSP.
bool dsp_init(const char* rom_dir);
bool dsp_load_point_roms(const char* rom_dir);
// The same from a list of names: three rows of four (bits 0-7, 8-15, 16-23 of each word),
// the first n of each row used (n from 1 to 4); for boards with their own ROM tables.
bool dsp_load_point_rom_files(const char* rom_dir, const char* const names[12], int32_t n);

// The 68K's write of the DSP control register: 0x00 stop, 0x01 run with interrupts and
// slave on, 0xFF run without interrupts; a repeated value does nothing.
void dsp_control_write(uint8_t value);

// Runs the master DSP for n instructions (the slice tick's share). A fault prints one
// "[DSP] master stopped at" line and stops the DSP until the next restart.
void dsp_run_master(int32_t n);

// The frame driver keeps this set while the DSP runs inside the vblank window after a
// frame end; a port-2 read inside it arms the renderer's display-list walk for a frame.
void dsp_set_vblank_window(bool inside);

// INT0 once a frame; RINT and XINT together from the serial phase. Lost unless the DSP
// runs with interrupts on.
void dsp_irq_vblank();
void dsp_irq_serial();

// 1 while the slave DSP is switched on (the renderer then walks the display list).
int dsp_slave_active();

// Point RAM word at a 24-bit point address, sign-extended; -1 outside point RAM or
// without a DSP.
int32_t dsp_point_ram_read(uint32_t addr);

// The status line's DSP part, cut to size; returns the characters written.
int dsp_status_text(char* buf, size_t size);

// The core's port hooks (installed in the context; public so tests can drive them).
void dsp_poly_word(uint16_t word);          // port 12 write
void dsp_poly_block_begin(C25State* ctx);   // port 8 write
void dsp_pdp_done(C25State* ctx);           // port 2 read
void dsp_slave_control(uint16_t word);      // port 7 write
void dsp_slave_upload_reset(C25State* ctx); // port 3 read

// Diagnostics and tests: the master context (null without a DSP), the slave RAM and the
// point ROM as combined words.
C25State* dsp_context();
const uint16_t* dsp_slave_ram();
const int32_t* dsp_point_rom_words();
uint32_t dsp_point_rom_size();
