// The 6809 core around its contract: reset and the opcode table that describes every
// handler (opcode bytes, mode, length, cycles). The table feeds the kit that builds
// translated programs and the tools that check them; nothing decodes it at run time.
#pragma once
#include <cstdint>

#include "boards/older/cpu/ob_m6809_contract.h"

// Reset as the sound board performs it: I and F set, DP 0, the waits and the interrupt
// inputs cleared, no pending entry, pc from the big-endian word at 0xFFFE (through read).
// Leaves A, B, X, Y, U, S, cycles and stopped alone.
void ob_m6809_reset(ObM6809State* s);

enum ObM6809Mode : uint8_t {
    OB_M6809_INH,    // no operand
    OB_M6809_IMM8,   // 8-bit immediate
    OB_M6809_IMM16,  // 16-bit immediate
    OB_M6809_DIR,    // direct-page byte
    OB_M6809_IDX,    // post-byte and its offset bytes
    OB_M6809_EXT,    // 16-bit address
    OB_M6809_REL8,   // short branch
    OB_M6809_REL16,  // long branch
    OB_M6809_REG,    // register byte (TFR, EXG, PSHS, PULS)
};

struct ObM6809OpInfo {
    uint16_t opcode;     // 0x10xx / 0x11xx for prefixed opcodes
    ObM6809Mode mode;
    uint8_t length;      // bytes; an indexed form adds its offset bytes to this
    uint8_t cycles;      // base count (indexed: before the extra cycles; long branch: not taken)
    uint8_t cycles_alt;  // long branch taken, RTI with E set; else = cycles
    uint8_t variable;    // the handler's result varies (indexed, long branch, RTI, PSHS, PULS)
    ObM6809Handler fn;
    const char* name;    // handler name without the common prefix, e.g. "lda_idx"
};

constexpr int kObM6809OpCount = 135;
extern const ObM6809OpInfo kObM6809Ops[kObM6809OpCount];

// The row for the opcode at bytes (one or two opcode bytes), or null.
const ObM6809OpInfo* ob_m6809_op_find(const uint8_t* bytes);
// Offset bytes (0, 1 or 2) that an indexed post-byte calls for.
int ob_m6809_postbyte_offset_len(uint8_t postbyte);
// Full length of the instruction at bytes (opcode first), 0 when it is not in the table.
int ob_m6809_insn_length(const uint8_t* bytes);
