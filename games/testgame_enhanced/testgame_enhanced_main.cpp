// The enhanced test game's program.
#include "games/testgame_enhanced/testgame_enhanced_game.h"

int main(int argc, char** argv) { return eb_main(argc, argv, &te_descriptor); }
