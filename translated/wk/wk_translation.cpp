// wk's translated 68K program: not in this repository. Until it is supplied the tables
// are empty, and the program stops at its reset address with the runtime's trap line.
#include "boards/enhanced/eb_m68k.h"

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};
