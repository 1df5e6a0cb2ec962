// qx's master DSP program: no translation is supplied with this repository, so the
// dispatch table is empty and the internal program image is blank. The DSP stops at its
// first instruction with "no translation for this address"; the board runs on.
#include "sound/c25_contract.h"

const uint16_t c25_internal_rom_image[4096] = {};

bool c25_xlat_step(C25State* ctx, uint16_t pc) { return c25_dispatch(ctx, pc, nullptr, 0); }
