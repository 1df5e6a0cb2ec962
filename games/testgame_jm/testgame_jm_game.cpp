// The jm-configured test game.
#include "games/testgame_jm/testgame_jm_game.h"

#include "games/jm/jm_game.h"
#include "games/testgame_enhanced/testgame_enhanced_game.h"

// The test program reads its cabinet number from its own word; jm's writer runs too.
void tj_link_attach(int cabinet) {
    gp_jm_cabinet_set(cabinet);
    te_link_attach(cabinet);
}

// Built on first use: the test game's record is another unit's constant.
const EbGameDescriptor* tj_descriptor() {
    static const EbGameDescriptor d = [] {
        EbGameDescriptor x = te_descriptor;
        x.title = "Enhanced Test Game (jm)";
        x.tag = "JM";
        x.short_name = "testgame_jm";
        x.log_name = "testgame_jm.log";
        x.link_attach = tj_link_attach;
        x.link_stats = gp_jm_link_log;
        return x;
    }();
    return &d;
}

int tj_main(int argc, char** argv) {
    gp_jm_net_setup();
    return eb_main(argc, argv, tj_descriptor());
}
