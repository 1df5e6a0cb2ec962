// The R4650 runtime, board and host side: setting up an instance, the interrupt lines and
// their Cause bits, the time base, taking interrupts outside a slice end, the fatal stop
// and the stop on trap. Translated code sees only boards/mips/mb_contract.h.
#pragma once
#include "boards/mips/mb_contract.h"

// Empties the instance (registers, shadow stack, counters, lines), binds it to its table,
// board and RAM (16 MB), and starts a slice of 1000. mb_cur is left alone.
void mb_cpu_init(MbCpu* cpu, const MbDispatchTable* table, const MbBinding* bind, uint8_t* ram);

// Line 0-8 (MbIrqLine) to level 0 or 1; other lines are refused (false).
bool mb_irq_set_line(int line, int level);
int mb_irq_line_level(int line);
uint32_t mb_irq_lines();
// Instructions executed so far, the running slice included.
uint64_t mb_instructions_now();
// Takes a pending interrupt now (after a snapshot start).
void mb_irq_poll();
// Rebuilds the line set from Cause after a snapshot load (a shared pin goes to its lowest line).
void mb_irq_lines_from_cause();
// The host's per-slice callback; null removes it.
void mb_set_slice_callback(void (*fn)());

// "[<tag>] text -- stopping (pc, frame)", exit report, fatal dialog, exit(status).
[[noreturn]] void mb_fatal_stop(int status, const char* text);
bool mb_fatally_stopped();
// With <prefix>_STOP_ON_TRAP set: exit report, then exit status 3.
void mb_trap_stop_check();
// The interrupt statistics line (registered at exit with <prefix>_IRQSTAT).
void mb_print_irqstat();
