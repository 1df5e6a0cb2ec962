// The TMS320C25 runtime that serves a translated DSP program: reset, the on-chip timer,
// interrupt acceptance, the run loop with its idle and busy-wait fast-forward, and the
// single step. One core for every board; each board binds its context (memories, bus,
// hooks, step function) and drives it. The core prints nothing: a fault is the result
// false with the context's error text and last PC.
#pragma once
#include "sound/c25_contract.h"

// The base board's fixed map as a bus record (the same as a null bus).
extern const C25Bus c25_base_bus;

// Reset values of the CPU fields; the caller then sets PC and re-binds what it needs.
void c25_reset(C25State* ctx);
// Copies the translation's internal program image into program memory 0x0000-0x0FFF.
void c25_install_internal_rom(C25State* ctx);

// Runs n instructions (or their time, for idle and busy-wait stretches); false on a
// fault. c25_step runs one instruction with interrupt acceptance and no fast-forward.
bool c25_run(C25State* ctx, int32_t n);
bool c25_step(C25State* ctx);

// c25_timer_tick (one timer tick) lives in the contract: run functions tick it too.
// Consumes up to n ticks at once (granule 1 or 2); returns the ticks consumed. While the
// timer interrupt could be taken it stops one tick short of the timer event.
int32_t c25_timer_advance(C25State* ctx, int32_t n, int32_t granule);

// The architectural registers and flags but the timer pair (TIM and its interrupt latch),
// for an idle check's before and after comparison.
struct C25Regs {
    uint32_t acc;
    int32_t p;
    uint16_t pc, tr, pfc, imr, ifr, prd, tim;
    uint16_t ar[8];
    uint16_t stack[8], stack_shift[8];
    int32_t arp, arb, dp, pm, sxm, ovm, intm, c, tc, cnf, ov, bio, idle, rptc, stack_depth, tint_latch;
};
void c25_regs_save(const C25State* ctx, C25Regs* out);
// True when the context's registers equal the saved ones; with_timer adds TIM and the latch.
bool c25_regs_same(const C25State* ctx, const C25Regs* saved, bool with_timer);

// Takes the highest-priority pending interrupt when INTM and RPTC allow; true if taken.
bool c25_accept_interrupt(C25State* ctx);

// Point memory at a 24-bit address: ROM word, point RAM word (sign-extended) or -1.
int32_t c25_point_read(const C25State* ctx, uint32_t addr);
// Point RAM write (24 bits kept); dropped outside the point RAM window.
void c25_point_write(C25State* ctx, uint32_t addr, uint32_t value);
// The port-2 command list in shared RAM (boards with the list enable set).
void c25_pdp_walk(C25State* ctx);
