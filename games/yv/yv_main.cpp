// yv's program.
#include "games/yv/yv_game.h"

// Hands the command line to yv's game module and returns its result.
int main(int argc, char** argv) { return gp_yv_main(argc, argv); }
