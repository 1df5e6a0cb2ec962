// Helpers for H8 programs in the translated form: a board of one CPU, its peripheral
// block and flat memory behind the four memory callbacks, and pseudo-instructions that a
// hand-written program's switch on PC calls. Each charges its states, reaches memory only
// through the callbacks and moves PC on:
//
//   void prog(MbH8Cpu* c) {
//       while (c->budget > 0 && !c->asleep) switch (c->pc) {
//           case 0x100: h8kit::store8(c, 0xFFB3, 0x5A, 4, 0x104); break;
//           case 0x104: h8kit::sleep(c, 2, 0x106); break;
//           default: mb_h8_untranslated_stop(c); return;
//       }
//   }
#pragma once
#include <cstdint>
#include <vector>

#include "boards/mips/mb_h8_periph.h"

namespace h8kit {

struct Board {
    MbH8Cpu cpu;
    MbH8Periph periph;
    std::vector<uint8_t> mem;
    std::vector<uint32_t> writes16;  // addresses of 16-bit writes, in order
};

inline uint8_t rd8(void* u, uint32_t a) {
    Board* b = (Board*)u;
    if (mb_h8_is_periph_addr(&b->periph, a)) return mb_h8_periph_read(&b->periph, a);
    return b->mem[a & (b->mem.size() - 1)];
}
inline uint16_t rd16(void* u, uint32_t a) { return (uint16_t)(rd8(u, a) << 8 | rd8(u, a + 1)); }
inline void wr8(void* u, uint32_t a, uint8_t v) {
    Board* b = (Board*)u;
    if (mb_h8_is_periph_addr(&b->periph, a)) return mb_h8_periph_write(&b->periph, a, v);
    b->mem[a & (b->mem.size() - 1)] = v;
}
inline void wr16(void* u, uint32_t a, uint16_t v) {
    Board* b = (Board*)u;
    b->writes16.push_back(a);
    if (mb_h8_is_periph_addr(&b->periph, a)) return mb_h8_periph_write16(&b->periph, a, v);
    wr8(u, a, (uint8_t)(v >> 8));
    wr8(u, a + 1, (uint8_t)v);
}

// A CPU of the model with its block reset; memory of 64 KB (normal) or 16 MB (advanced).
inline void init(Board* b, MbH8Model model) {
    b->mem.assign(model == MB_H8_3002 ? 1u << 24 : 1u << 16, 0);
    b->writes16.clear();
    mb_h8_cpu_init(&b->cpu, model, rd8, rd16, wr8, wr16, b);
    mb_h8_periph_init(&b->periph, model, &b->cpu, b);
    mb_h8_periph_reset(&b->periph);
}
// Vector v to handler pc, in the model's table layout.
inline void vector(Board* b, int v, uint32_t pc) {
    if (b->cpu.advanced) {
        uint32_t a = (uint32_t)v * 4;
        b->mem[a] = 0;
        b->mem[a + 1] = (uint8_t)(pc >> 16);
        b->mem[a + 2] = (uint8_t)(pc >> 8);
        b->mem[a + 3] = (uint8_t)pc;
    } else {
        b->mem[(uint32_t)v * 2] = (uint8_t)(pc >> 8);
        b->mem[(uint32_t)v * 2 + 1] = (uint8_t)pc;
    }
}

// ---- pseudo-instructions ----
inline void next(MbH8Cpu* c, int states, uint32_t pc) {
    mb_h8_charge(c, states);
    c->pc = pc;
}
inline void store8(MbH8Cpu* c, uint32_t a, uint8_t v, int states, uint32_t pc) {
    mb_h8_wr8(c, a, v);
    next(c, states, pc);
}
inline void store16(MbH8Cpu* c, uint32_t a, uint16_t v, int states, uint32_t pc) {
    mb_h8_wr16(c, a, v);
    next(c, states, pc);
}
// Register byte n (R0H ... R7L) from memory.
inline void load8(MbH8Cpu* c, int n, uint32_t a, int states, uint32_t pc) {
    mb_h8_set_rb(c, n, mb_h8_rd8(c, a));
    next(c, states, pc);
}
// Register byte n (R0H ... R7L) to memory: at an absolute address, or at ERb + disp.
inline void store_rb(MbH8Cpu* c, int n, uint32_t a, int states, uint32_t pc) {
    mb_h8_wr8(c, a, mb_h8_rb(c, n));
    next(c, states, pc);
}
inline void store_rb_disp(MbH8Cpu* c, int n, int b, uint32_t disp, int states, uint32_t pc) {
    mb_h8_wr8(c, c->er[b] + disp, mb_h8_rb(c, n));
    next(c, states, pc);
}
// MOV.L #imm, ERn (MOV.W #imm, Rn on the H8/300).
inline void movl(MbH8Cpu* c, int n, uint32_t v, int states, uint32_t pc) {
    c->er[n] = v;
    next(c, states, pc);
}
// ADDS #k, ERn.
inline void adds(MbH8Cpu* c, int n, uint32_t k, int states, uint32_t pc) {
    c->er[n] += k;
    next(c, states, pc);
}
// ANDC #mask, CCR.
inline void andc(MbH8Cpu* c, uint8_t mask, int states, uint32_t pc) {
    c->ccr &= mask;
    next(c, states, pc);
}
inline void jump(MbH8Cpu* c, int states, uint32_t pc) { next(c, states, pc); }
// A compare or bit test with its conditional branch: to target when taken, else to pc.
inline void branch(MbH8Cpu* c, bool taken, int states, uint32_t target, uint32_t pc) {
    next(c, states, taken ? target : pc);
}
inline void sleep(MbH8Cpu* c, int states, uint32_t pc) {
    next(c, states, pc);
    c->asleep = 1;
}
// RTE: CCR and PC back from the frame the interrupt entry stacked.
inline void rte(MbH8Cpu* c, int states) {
    if (c->advanced) {
        uint32_t sp = c->er[7] & c->addr_mask;
        uint16_t hi = mb_h8_rd16(c, sp), lo = mb_h8_rd16(c, sp + 2);
        c->ccr = (uint8_t)(hi >> 8);
        c->pc = (uint32_t)(hi & 0xFF) << 16 | lo;
        c->er[7] = sp + 4;
    } else {
        uint16_t sp = mb_h8_r(c, 7);
        c->ccr = (uint8_t)mb_h8_rd16(c, sp);
        c->pc = mb_h8_rd16(c, (uint16_t)(sp + 2));
        mb_h8_set_r(c, 7, (uint16_t)(sp + 4));
    }
    mb_h8_charge(c, states);
}

}  // namespace h8kit
