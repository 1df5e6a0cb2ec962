// The enhanced test game's translated sound driver: the kit's translation of its sound
// program (testgame_enhanced_sound.h), installed by the sound board at start-up.
#include "translated/testgame_enhanced/testgame_enhanced_sound.h"

namespace {
SndXlatTable build() {
    static m377kit::Asm a;
    te_sound_program(a);
    return a.table();
}
}  // namespace

extern const SndXlatTable snd_translated_program = build();
