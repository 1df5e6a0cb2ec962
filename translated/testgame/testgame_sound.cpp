// The test game's sound program in translated form: one translation per instruction of
// its listing, sorted by address, for the sound board's driver.
#include "games/testgame/testgame_sound.h"
#include "sound/sound_driver.h"

namespace {
SndXlatTable build_table() {
    static m377kit::Asm listing;
    testgame_sound_listing(listing);
    return listing.table();
}
}  // namespace

const SndXlatTable snd_translated_program = build_table();
