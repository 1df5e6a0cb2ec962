// What a game's translated DSP programs give the older board: one step function per DSP
// (the instruction at pc per call, in the C25 contract's form), and the sets of 0xCExx
// low bytes the two programs' control-group routines handle.
#pragma once
#include "sound/c25_contract.h"

// Defined by the translated DSP programs linked into the executable.
bool ob_dsp_master_program(C25State* ctx, uint16_t pc);
bool ob_dsp_slave_program(C25State* ctx, uint16_t pc);

// The board binds these with the programs: indirect modes 1, 2, 6 (master) and 1, 2, 4-7
// (slave, with bit reversal); the accepted 0xCExx low bytes of each.
constexpr uint32_t kObDspMasterArModes = (1u << 1) | (1u << 2) | (1u << 6);
constexpr uint32_t kObDspSlaveArModes = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7);
extern const uint32_t ob_dsp_master_misc[8];
extern const uint32_t ob_dsp_slave_misc[8];
