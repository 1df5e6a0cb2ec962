// The game's network identity on the base board: the two-character tag that every
// message carries and whether the version-1 header is still accepted. zv keeps "zv" and
// the fallback; every other base-board game speaks version 2 under a tag of its own.
#pragma once
#include "core/game_descriptor.h"
#include "net/net_wire.h"

// Sets cfg->game_tag (two characters, two zero bytes) and cfg->legacy from the
// descriptor's set name; other fields are left alone. A null descriptor counts as zv.
void net_game_tag(const GameDescriptor* desc, NetConfig* cfg);
