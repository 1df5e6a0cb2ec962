// The older-board test game's translated sound program: the page tables built from its
// listing, run by the 6809 core through ob_snd_prog_dispatch.
#include "translated/testgame_older/testgame_older_programs.h"

namespace {
m6809kit::Program g_sound;
[[maybe_unused]] const bool g_sound_built = testgame_older_build_sound(&g_sound);
}  // namespace

int ob_snd_prog_dispatch(ObM6809State* s) { return ob_m6809_dispatch(s, &g_sound.table); }
