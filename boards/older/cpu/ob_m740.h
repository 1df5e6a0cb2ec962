// The M740 core around its contract: the opcode table that describes every handler
// (opcode, mode, length, cycles with T off and on). It feeds the kit that builds
// translated programs and the tests; nothing decodes it at run time.
#pragma once
#include <cstdint>

#include "boards/older/cpu/ob_m740_contract.h"

enum ObM740Mode : uint8_t {
    OB_M740_IMP,    // implied or accumulator
    OB_M740_IMM,    // #imm
    OB_M740_ZP,     // zp
    OB_M740_ZPX,    // zp,X
    OB_M740_ABS,    // abs
    OB_M740_ABSX,   // abs,X
    OB_M740_INDX,   // (zp,X)
    OB_M740_INDY,   // (zp),Y
    OB_M740_REL,    // branch
    OB_M740_IND,    // JMP (zp)
    OB_M740_IMMZP,  // LDM #imm,zp
};

struct ObM740OpInfo {
    uint8_t opcode;
    ObM740Mode mode;
    uint8_t length;
    uint8_t cycles;      // T off (branch: not taken)
    uint8_t cycles_alt;  // T on (branch: taken); = cycles where T changes nothing
    ObM740Handler fn;
    const char* name;    // handler name without the common prefix, e.g. "ora_zp"
    uint16_t single_at;  // the lone address of the game's program that uses it, whose
                         // translation carries the bytes built in; 0 for the others
};

constexpr int kObM740OpCount = 89;
extern const ObM740OpInfo kObM740Ops[kObM740OpCount];

// The row for an opcode, or null.
const ObM740OpInfo* ob_m740_op_find(uint8_t opcode);
