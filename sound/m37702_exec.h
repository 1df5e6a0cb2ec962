// The M37702 instruction set: one call executes one instruction whose opcode byte has
// just been fetched. Operand bytes come from fetch_ptr when it is set (the translated
// driver hands them over), else from the bus at PG:PC. Every bus byte costs one cycle;
// the caller adds the opcode fetch and one base cycle.
#pragma once
#include <cstdint>
#include "sound/m37702_state.h"

// 1 when the opcode was executed, 0 for the non-executable ones (0x00, 0x12, 0x32,
// 0xD2 and the 0x42 prefix, which the caller consumes and reports through b_select).
int m377_execute(M377State* s, uint8_t opcode);
// One whole instruction from the bus at PG:PC, the 0x42 prefix included: the opcode
// fetch, one base cycle, then m377_execute (fetch_ptr is cleared first). Its result.
int m377_step(M377State* s);

// Fetch.
uint8_t m377_fetch8(M377State* s);
uint16_t m377_fetch16(M377State* s);
uint32_t m377_fetch24(M377State* s);
uint16_t m377_fetch_imm_m(M377State* s);
uint16_t m377_fetch_imm_x(M377State* s);

// Memory at M width, 16 bits, and the stack.
uint16_t m377_read_mem(M377State* s, uint32_t addr);
void m377_write_mem(M377State* s, uint32_t addr, uint16_t value);
uint16_t m377_read16(M377State* s, uint32_t addr);
uint16_t m377_pull16(M377State* s);

// Flags and ALU.
void m377_set_nz(M377State* s, uint32_t value, bool wide);
void m377_compare(M377State* s, uint16_t reg, uint16_t operand, bool wide);
void m377_adc(M377State* s, uint16_t operand);
void m377_sbc(M377State* s, uint16_t operand);
void m377_shift_mem(M377State* s, uint32_t addr, int kind);  // 0 ASL, 1 LSR, 2 ROL, 3 ROR
void m377_set_clear_bits(M377State* s, uint32_t addr, int set);

// The operand of a multiply or divide of the 0x89 page, by the second byte's low bits.
uint16_t m377_read_operand(M377State* s, uint8_t second);

// Effective addresses of the longer modes (each fetches its own operand bytes).
uint32_t m377_ea_abs_x(M377State* s);
uint32_t m377_ea_abs_y(M377State* s);
uint32_t m377_ea_dir_indirect(M377State* s);
uint32_t m377_ea_dir_x_indirect(M377State* s);
uint32_t m377_ea_dir_indirect_y(M377State* s);
uint32_t m377_ea_sr_indirect_y(M377State* s);
uint32_t m377_ea_long_x(M377State* s);
uint32_t m377_ea_dir_long_indirect(M377State* s);

// Length in bytes of the instruction at bytes (opcode first, no 0x42 prefix) decoded
// under M/X value mx ((M << 1) | X); 0 for the non-executable opcodes. The 0x89 page
// needs the second byte.
int m377_insn_length(const uint8_t* bytes, int mx);
