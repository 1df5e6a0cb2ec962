// This binary's translated sound and I/O programs: whatever the running test installed,
// with a count of the sound program's dispatches (the fast-forward's skips show in it).
#pragma once
#include <cstdint>

#include "boards/older/cpu/ob_m6809_contract.h"
#include "boards/older/cpu/ob_m740_contract.h"

extern const ObM6809Program* g_sound_prog;
extern const ObM740Program* g_io_prog;
extern uint64_t g_sound_dispatches;
