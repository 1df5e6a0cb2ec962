// bw's program.
#include "games/bw/bw_game.h"

// Hands the command line to gp_bw_main and returns its exit code.
int main(int argc, char** argv) { return gp_bw_main(argc, argv); }
