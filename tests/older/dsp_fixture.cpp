// Step functions over the programs a test sets.
#include "tests/older/dsp_fixture.h"

#include "boards/older/dsp_programs.h"

namespace {
const C25KitProgram* g_programs[2];
bool run(int dsp, C25State* ctx, uint16_t pc) {
    if (!g_programs[dsp]) return c25_dispatch(ctx, pc, nullptr, 0);
    return g_programs[dsp]->step(ctx, pc);
}
}  // namespace

// The slot keeps the pointer, not a copy, so the program must live as long as steps may run. The
// mask keeps the index in range: 3 lands on slot 1.
void dsp_fixture_set(int dsp, const C25KitProgram* program) { g_programs[dsp & 1] = program; }
bool ob_dsp_master_program(C25State* ctx, uint16_t pc) { return run(0, ctx, pc); }
bool ob_dsp_slave_program(C25State* ctx, uint16_t pc) { return run(1, ctx, pc); }
