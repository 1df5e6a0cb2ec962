// The contract between a translated H8 program and its runtime: the CPU record it is
// given, the memory calls, and the stop for a PC it does not know. A translated program
// is one function that runs instructions from pc while budget > 0 and the CPU is awake,
// takes each instruction's states from budget and adds them to states, reaches memory
// only through the callbacks, sets asleep on SLEEP and returns. Translated H8 code
// includes this header only.
#pragma once
#include <cstdint>

struct MbH8Cpu;
using MbH8Read8 = uint8_t (*)(void* user, uint32_t addr);
using MbH8Read16 = uint16_t (*)(void* user, uint32_t addr);
using MbH8Write8 = void (*)(void* user, uint32_t addr, uint8_t v);
using MbH8Write16 = void (*)(void* user, uint32_t addr, uint16_t v);
using MbH8Program = void (*)(MbH8Cpu* cpu);

enum : uint8_t { MB_H8_CCR_I = 0x80, MB_H8_CCR_UI = 0x40 };
constexpr int MB_H8_VECTORS = 64;
constexpr int MB_H8_STOP_LINES = 20;  // untranslated-code lines for the CPUs of one board

struct MbH8Cpu {
    uint32_t er[8];  // ER7 is the stack pointer
    uint32_t pc;
    uint8_t ccr;
    uint8_t advanced;   // 1: H8/300H advanced mode (sub-CPU); 0: H8/300 (I/O board)
    uint8_t asleep;     // SLEEP or stopped in untranslated code
    uint32_t addr_mask;  // 0xFFFFFF or 0xFFFF
    int64_t states;
    int32_t budget;
    MbH8Read8 read8;
    MbH8Read16 read16;
    MbH8Write8 write8;
    MbH8Write16 write16;
    void* user;
    // Runtime side, not touched by translated code.
    uint64_t irq_taken[MB_H8_VECTORS];
    int* stop_lines;  // shared by the CPUs of one board; own_stop_lines when null
    int own_stop_lines;
};

// 16-bit and 8-bit views of the general registers, in H8 order (R0-R7, E0-E7, R0H ...).
inline uint16_t mb_h8_r(const MbH8Cpu* c, int n) { return (uint16_t)c->er[n]; }
inline uint16_t mb_h8_e(const MbH8Cpu* c, int n) { return (uint16_t)(c->er[n] >> 16); }
inline void mb_h8_set_r(MbH8Cpu* c, int n, uint16_t v) { c->er[n] = (c->er[n] & 0xFFFF0000u) | v; }
inline void mb_h8_set_e(MbH8Cpu* c, int n, uint16_t v) { c->er[n] = (c->er[n] & 0xFFFFu) | (uint32_t)v << 16; }
// 8-bit register n of 0-15: R0H, R1H, ... R7H, R0L ... R7L.
inline uint8_t mb_h8_rb(const MbH8Cpu* c, int n) { return (uint8_t)(c->er[n & 7] >> (n < 8 ? 8 : 0)); }
inline void mb_h8_set_rb(MbH8Cpu* c, int n, uint8_t v) {
    int sh = n < 8 ? 8 : 0;
    c->er[n & 7] = (c->er[n & 7] & ~(0xFFu << sh)) | (uint32_t)v << sh;
}

inline uint8_t mb_h8_rd8(MbH8Cpu* c, uint32_t a) { return c->read8(c->user, a & c->addr_mask); }
inline uint16_t mb_h8_rd16(MbH8Cpu* c, uint32_t a) { return c->read16(c->user, a & c->addr_mask & ~1u); }
inline void mb_h8_wr8(MbH8Cpu* c, uint32_t a, uint8_t v) { c->write8(c->user, a & c->addr_mask, v); }
inline void mb_h8_wr16(MbH8Cpu* c, uint32_t a, uint16_t v) { c->write16(c->user, a & c->addr_mask & ~1u, v); }
// Charges one instruction's states.
inline void mb_h8_charge(MbH8Cpu* c, int n) {
    c->budget -= n;
    c->states += n;
}

// For a PC the translated program does not know: one line (at most 20 per board), then
// the CPU stays stopped with I and UI set.
void mb_h8_untranslated_stop(MbH8Cpu* cpu);
