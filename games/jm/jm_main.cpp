// jm's program.
#include "games/jm/jm_game.h"

int main(int argc, char** argv) { return gp_jm_main(argc, argv); }
