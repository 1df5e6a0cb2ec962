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

inline uint8_t m377i_read(M377State* s, uint32_t a) {
    s->cycles++;
    if (a < 0x80) {
        if (a >= 0x20 && a < 0x30) {
            uint16_t v = s->analog_result[(a - 0x20) >> 1];
            return (a & 1) ? (uint8_t)(v >> 8) : (uint8_t)v;
        }
        if (s->sfr_read_hook && (a == 0x0A || a == 0x0B || a == 0x0E))
            return s->sfr_read_hook(s->user, (uint8_t)a, s->sfr[a]);
        return s->sfr[a];
    }
    return s->read8(s->user, a);
}

inline void m377i_write(M377State* s, uint32_t a, uint8_t v) {
    s->cycles++;
    if (a < 0x80)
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
