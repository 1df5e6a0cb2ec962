// Variants of the test game for the diagnostics and replacement tests: the program's own
// main under another name, with the descriptor changed before it runs (twin-stick inputs
// so that the stick channels reach the shared RAM) or the replacement tables registered.
#include "core/game_descriptor.h"
#include "games/testgame/testgame_rd.h"

int testgame_plain_main(int argc, char** argv);

int main(int argc, char** argv) {
#if defined(TG_VARIANT_TWIN)
    static GameDescriptor twin = *game_desc;
    twin.twin_stick = 1;
    game_desc = &twin;
#elif defined(TG_VARIANT_RD)
    testgame_rd_register();
#endif
    return testgame_plain_main(argc, argv);
}
