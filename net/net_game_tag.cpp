// Network tag from the set name.
#include "net/net_game_tag.h"

#include <cstring>

void net_game_tag(const GameDescriptor* desc, NetConfig* cfg) {
    const char* set = desc ? desc->set_name : nullptr;
    if (!set || !set[0] || strcmp(set, "zevrinsp") == 0) {
        memcpy(cfg->game_tag, "zv\0\0", 4);
        cfg->legacy = 1;
        return;
    }
    // qorenhlm's tag is not its first two letters; a name too short to give two keeps it too.
    memcpy(cfg->game_tag, "qx\0\0", 4);
    if (strcmp(set, "qorenhlm") != 0 && set[1]) {
        cfg->game_tag[0] = set[0];
        cfg->game_tag[1] = set[1];
    }
    cfg->legacy = 0;
}
