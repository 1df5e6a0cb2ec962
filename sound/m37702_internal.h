// Inline bus access shared by the M37702 peripherals, executor and driver.
#pragma once
#include <array>

#include "sound/m37702_state.h"

// The executor's dispatch tables on the opcode (m377_execute picks one by fetch_ptr):
// kM377Ops takes the operand bytes from fetch_ptr, which must be set (the translated
// driver's table); kM377OpsBus fetches them from the bus at PG:PC.
typedef int (*M377OpFn)(M377State*);
extern const std::array<M377OpFn, 256> kM377Ops;
extern const std::array<M377OpFn, 256> kM377OpsBus;

// A read of the on-chip registers (a < 0x80) after its cycle: A/D results, hooked ports.
uint8_t m377_sfr_read(M377State* s, uint32_t a);

// Always inlined: every handler's operand and data bytes go through these.
inline __attribute__((always_inline)) uint8_t m377i_read(M377State* s, uint32_t a) {
    s->cycles++;
    if (__builtin_expect(a < 0x80, 0)) return m377_sfr_read(s, a);
    return s->read8(s->user, a);
}

inline __attribute__((always_inline)) void m377i_write(M377State* s, uint32_t a, uint8_t v) {
    s->cycles++;
    if (__builtin_expect(a < 0x80, 0))
        m377_sfr_write(s, (uint8_t)a, v);
    else
        s->write8(s->user, a, v);
}

// m377_step inline, for loops that step the CPU from the bus.
inline int m377i_step(M377State* s) {
    s->fetch_ptr = nullptr;
    uint8_t op = m377i_read(s, (uint32_t)s->PG << 16 | s->PC);
    s->PC++;
    s->b_select = 0;
    if (op == 0x42) {
        s->b_select = 1;
        op = m377i_read(s, (uint32_t)s->PG << 16 | s->PC);
        s->PC++;
    }
    s->cycles++;
    return kM377OpsBus[op](s);
}
