// lkv's translated sound program. Empty until the real translation is supplied: no page
// has a translation, so the sound CPU stops at its reset address with the core's line.
#include "boards/older/cpu/ob_m6809_contract.h"

namespace {
const ObM6809Program kPages = {};
}  // namespace

int ob_snd_prog_dispatch(ObM6809State* s) { return ob_m6809_dispatch(s, &kPages); }
