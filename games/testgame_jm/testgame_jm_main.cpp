// The jm-configured test game's program.
#include "games/testgame_jm/testgame_jm_game.h"

int main(int argc, char** argv) { return tj_main(argc, argv); }
