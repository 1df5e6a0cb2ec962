// The two H8 CPUs on the MIPS board: the sub-CPU (H8/3002: shared RAM, the Vexa chip, the
// clock chip, JVS) and the JVS I/O board (H8/3334: switches, analog inputs, outputs), the
// byte link between them, the board events that drive the sub-CPU's pins, and the main
// CPU's control registers for the sub-CPU. Main thread only.
#pragma once
#include <cstdint>

#include "boards/mips/mb_h8_periph.h"
#include "boards/mips/mb_reel.h"
#include "boards/mips/mb_rtc.h"

// The program's translated H8 programs (translated/<game>/, as mb_program_table is).
MbH8Program mb_sub_translated();
MbH8Program mb_io_translated();

// Loads both programs and the wave ROM from the ROM folder and sets both CPUs up; a
// missing program leaves that CPU out, a missing wave ROM leaves the Vexa silent.
void mb_h8_load_and_start(const char* rom_folder);
// Brings both CPUs to that board time (main-CPU instructions), running the board events
// on the way, then lets the Vexa chip catch up.
void mb_h8_run_to(uint64_t main_instructions);
// The time both CPUs have been run to, in main-CPU instructions.
uint64_t mb_h8_time();
// The sub-CPU's vblank pin (0 or 1), from the video timing.
void mb_h8_vblank_pin(int level);
// The sub-CPU control registers on the main bus (0x4C40000-0x4C4000F); true when handled.
bool mb_subcpu_control_write(uint32_t addr, int size, uint32_t value);
// Both CPUs' state lines of the exit report.
void mb_h8_print_state();
// The I/O board's output latches (lamps, recoil); the output port is latch 1.
uint8_t mb_io_out_latch();
uint8_t mb_io_out_latch2();
inline uint8_t mb_io_output_port() { return mb_io_out_latch(); }
// Turns the reel I/O board's reel (scripted inputs, controls); the applied step.
int32_t mb_reel_turn(int32_t step);

// Memory and peripheral callbacks of the two CPUs (user pointer unused).
uint8_t mb_sub_read8(void* user, uint32_t addr);
uint16_t mb_sub_read16(void* user, uint32_t addr);
void mb_sub_write8(void* user, uint32_t addr, uint8_t v);
void mb_sub_write16(void* user, uint32_t addr, uint16_t v);
uint8_t mb_io_read8(void* user, uint32_t addr);
uint16_t mb_io_read16(void* user, uint32_t addr);
void mb_io_write8(void* user, uint32_t addr, uint8_t v);
void mb_io_write16(void* user, uint32_t addr, uint16_t v);
uint8_t mb_sub_port_read(void* user, int port);
void mb_sub_port_write(void* user, int port, uint8_t data, uint8_t ddr);
void mb_jvs_sub_tx(void* user, int ch, uint8_t byte, int64_t at);
int mb_sub_rtc_read(void* user, int ch);
uint8_t mb_io_port_read(void* user, int port);
void mb_io_port_write(void* user, int port, uint8_t data, uint8_t ddr);
void mb_jvs_io_tx(void* user, int ch, uint8_t byte, int64_t at);
uint16_t mb_io_analog_read(void* user, int ch);

// The board's H8 state, for tests and diagnostics.
struct MbH8Board {
    MbH8Cpu sub, io;
    MbH8Periph sub_periph, io_periph;
    MbH8Program sub_program, io_program;
    bool io_loaded, sub_loaded, sub_running;
    uint64_t time;       // main-CPU instructions the CPUs were brought to
    uint64_t releases;   // release events so far (n)
    uint64_t lines;      // line events so far (k)
    uint64_t next_event; // main instruction of the earlier pending event
    uint8_t port8, port10, port11;
    uint8_t sense;       // I/O board port 4 bit 2
    uint8_t irq1_asserted;
    uint8_t adtrg_level; // kept while the sub-CPU's trigger is off
    MbRtc rtc;
    uint8_t latch1, latch2;
    MbReel reel;
    // The fast path: main instructions below which a sleeping CPU has nothing due.
    uint64_t sub_quiet, io_quiet;
    bool lagging;  // CPU states not yet brought to time
};
MbH8Board* mb_h8_board();
// Test aids: clears the board (no CPU loaded, the host's clock); the clock chip's source.
void mb_h8_reset_for_test();
void mb_h8_set_time_source(MbTimeSource source, void* user);
