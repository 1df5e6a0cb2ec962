// The program's one profile.
#include "games/testgame_mips/testgame_mips.h"

constinit const MbGameProfile& mb_profile = tm_profile;
