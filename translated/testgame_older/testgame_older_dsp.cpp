// The older-board test game's translated DSP programs: one kit dispatch table per DSP.
#include "translated/testgame_older/testgame_older_dsp.h"

#include "boards/older/dsp_programs.h"

namespace {
C25KitProgram build(const std::vector<C25KitInsn>& l) {
    C25KitProgram p;
    p.build(l.data(), l.size());
    return p;
}
const C25KitProgram g_master = build(to_dsp::master_listing());
const C25KitProgram g_slave = build(to_dsp::slave_listing());
}  // namespace

bool ob_dsp_master_program(C25State* ctx, uint16_t pc) { return g_master.step(ctx, pc); }
bool ob_dsp_slave_program(C25State* ctx, uint16_t pc) { return g_slave.step(ctx, pc); }
