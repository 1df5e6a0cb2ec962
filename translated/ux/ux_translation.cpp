// ux's translated 68K program: empty until a translation is supplied, so the program
// stops at its reset address with the runtime's own messages.
#include "core/core_main.h"
#include "core/m68k_runtime.h"

const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};
