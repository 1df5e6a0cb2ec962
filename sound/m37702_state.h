// The M37702 sound CPU: its state record, the on-chip registers with their timers,
// A/D converter and interrupt controller, reset and the CPU's bus-access rule. The
// instruction set lives in m37702_exec.h; the translated driver that runs programs on
// this state lives in sound_driver.h. One record per CPU, owned by its board.
#pragma once
#include <cstdint>

struct M377State;
typedef uint8_t (*M377Read8Fn)(void* user, uint32_t addr);
typedef void (*M377Write8Fn)(void* user, uint32_t addr, uint8_t value);
typedef uint8_t (*M377SfrReadHook)(void* user, uint8_t reg, uint8_t stored);
typedef void (*M377SfrWriteHook)(void* user, uint8_t reg, uint8_t value);

// PS bits.
enum : uint16_t {
    M377_C = 0x01,
    M377_Z = 0x02,
    M377_I = 0x04,
    M377_D = 0x08,
    M377_X = 0x10,
    M377_M = 0x20,
    M377_V = 0x40,
    M377_N = 0x80,
    M377_IPL_MASK = 0x0700,
};

struct M377State {
    uint16_t A, B, X, Y;
    uint16_t S;
    uint16_t PC;
    uint16_t DPR;
    uint8_t PG;
    uint8_t DT;
    uint16_t PS;
    uint8_t wait;
    uint16_t pc_history[64];
    uint8_t pc_history_pos;
    uint8_t stray_armed;
    uint64_t irq_count;
    uint32_t pending;
    uint8_t sfr[128];
    uint64_t timer_due[8];
    uint8_t timer_running;
    uint16_t analog_in[8];
    uint16_t analog_result[8];
    uint64_t analog_due;
    uint8_t b_select;
    const uint8_t* fetch_ptr;
    uint64_t cycles;
    M377Read8Fn read8;
    M377Write8Fn write8;
    void* user;
    M377SfrReadHook sfr_read_hook;
    M377SfrWriteHook sfr_write_hook;
    uint32_t fault_addr;
    uint16_t fault_opcode;
    uint8_t halted;
};

// Clears the whole record, then stores the callbacks and the user pointer.
void m377_init(M377State* s, M377Read8Fn read8, M377Write8Fn write8, void* user);
// Power-on/reset: registers, on-chip registers, PC from the reset vector at 0xFFFE.
void m377_reset(M377State* s);
// One CPU bus read (one cycle, counted before the access).
uint8_t m377_read8(M377State* s, uint32_t addr);
// One CPU bus write (one cycle); on-chip registers below 0x80 go to m377_sfr_write.
void m377_write8(M377State* s, uint32_t addr, uint8_t value);
// Every CPU write into the on-chip register range (data and stack alike).
void m377_sfr_write(M377State* s, uint8_t reg, uint8_t value);
// Brings timers and the A/D converter up to cycles, then takes at most one interrupt.
void m377_check_irqs(M377State* s);
// Earliest due cycle of a running timer or conversion; all ones when nothing is due.
uint64_t m377_next_event(const M377State* s);
// Requests the line named by a raise code (vector - 0xFFE0), wakes the CPU, checks.
void m377_raise_irq(M377State* s, int code);
// One count of timer i (0-7) in event-counter mode; input level picks the direction
// when the timer's mode asks for it.
void m377_timer_count(M377State* s, int timer, int level);

// Per-line tables: level register, vector, raise code.
constexpr int kM377Lines = 16;
extern const uint16_t kM377LineVector[kM377Lines];
