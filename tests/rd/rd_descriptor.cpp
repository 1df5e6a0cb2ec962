// The descriptor of the layer tests: the test game's switch prefix and tag.
#include "core/game_descriptor.h"

namespace {
GameDescriptor make() {
    GameDescriptor d{};
    d.set_name = "testgame";
    d.log_tag = "TG";
    d.switch_prefix = "TG";
    return d;
}
const GameDescriptor kDesc = make();
}  // namespace

const GameDescriptor* game_desc = &kDesc;
