// The ux program.
#include "core/core_main.h"
#include "games/ux/ux_descriptor.h"

// Points the shared core at ux's descriptor and passes it the command line.
const GameDescriptor* game_desc = &ux_descriptor;

int main(int argc, char** argv) { return core_main(argc, argv); }
