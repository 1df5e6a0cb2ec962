// The qx program.
#include "core/core_main.h"
#include "games/qx/qx_descriptor.h"

const GameDescriptor* game_desc = &qx_descriptor;

int main(int argc, char** argv) { return core_main(argc, argv); }
