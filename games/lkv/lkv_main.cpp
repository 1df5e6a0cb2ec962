// Lokvar Hover on the older board.
#include "games/lkv/lkv_game.h"

int main(int argc, char** argv) { return ob_main(argc, argv, lkv_game()); }
