// The zv program.
#include "core/core_main.h"
#include "games/zv/zv_descriptor.h"

// Selects zv's descriptor through game_desc and hands control to core_main.
const GameDescriptor* game_desc = &zv_descriptor;

int main(int argc, char** argv) { return core_main(argc, argv); }
