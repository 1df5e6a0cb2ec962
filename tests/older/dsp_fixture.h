// The DSP programs of the older board's test binaries: each DSP dispatches over a kit
// program the test sets (none: no translation anywhere).
#pragma once
#include "tests/kit/c25_kit.h"

void dsp_fixture_set(int dsp, const C25KitProgram* program);  // 0 master, 1 slave
