// The program's one profile.
#include "boards/mips/mb_main.h"
#include "games/testgame_mips/testgame_mips.h"

// Supplies the profile and the dispatch table the MIPS board code links against.
constinit const MbGameProfile& mb_profile = tm_profile;

const MbDispatchTable* mb_program_table() { return tm_translation(); }
