// lkv's DSP programs: empty tables until the real translation is supplied, so both DSPs
// stop at their reset address with the core's own message.
#include "boards/older/dsp_programs.h"

bool ob_dsp_master_program(C25State* ctx, uint16_t pc) { return c25_dispatch(ctx, pc, nullptr, 0); }
bool ob_dsp_slave_program(C25State* ctx, uint16_t pc) { return c25_dispatch(ctx, pc, nullptr, 0); }
