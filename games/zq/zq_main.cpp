// The zq program.
#include "core/core_main.h"
#include "games/zq/zq_descriptor.h"

// Selects zq's descriptor through game_desc and hands control to core_main.
const GameDescriptor* game_desc = &zq_descriptor;

int main(int argc, char** argv) { return core_main(argc, argv); }
