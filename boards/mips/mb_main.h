// Program main of the MIPS family: the command line, the log, the ROM step, the guest's
// power-on or snapshot start on a guest context of its own, and what the runtime calls
// at every slice end (board advance, next slice length) and at a stop (exit report,
// fatal dialog, trace hook).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "boards/mips/mb_contract.h"

// The program's translated dispatch tables; each program defines it (empty in a
// program with no translation yet).
const MbDispatchTable* mb_program_table();

int mb_main(int argc, char** argv);

// Both argument passes in place (ENG_SET and the <prefix>_ switches set, the consumed
// words removed; a lone --fullscreen becomes --window --fullscreen). argv needs room
// for one more entry than argc. Returns the new count; argv[0] stays.
int mb_parse_args(int argc, char** argv);
// "_N" from <prefix>_INSTANCE 2-99, else empty; computed once.
const char* mb_instance_suffix();
// The same, read now (tests).
void mb_instance_suffix_read(char* out, size_t out_size);
// "<short_name><suffix>.log".
void mb_log_name(char* out, size_t out_size);

uint64_t mb_instruction_limit();
void mb_set_instruction_limit(uint64_t n);
uint64_t mb_instruction_total();

void mb_board_advance(uint32_t executed);
uint32_t mb_next_slice_length();
void mb_exit_report();
void mb_host_fatal_dialog(const char* text);
void mb_trace_event(const char* name, uint32_t value);
// The binding of the main CPU to this board.
MbBinding mb_board_binding();

// Guest start states (the CPU must be set up): power-on, or from "<base>.ram" /
// "<base>.regs" (1, or 0 after the log line); the start address in *start.
void mb_power_on(uint32_t* start);
int mb_snapshot_start(const char* base, uint32_t* start);
// The ".regs" text: name / hexadecimal value pairs into c's register file ("PC" sets *pc);
// returns the registers set.
int mb_regs_read(FILE* f, MbCpu* c, uint32_t* pc);
