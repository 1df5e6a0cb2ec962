// wk's program.
#include "games/wk/wk_game.h"

// Hands the command line to wk's game module and returns its result.
int main(int argc, char** argv) { return gp_wk_main(argc, argv); }
