// zv's translated sound driver. Empty until the real translation is supplied: the sound
// CPU then stops at its reset address with the driver's "no translation" line.
#include "sound/sound_driver.h"

extern const SndXlatTable zv_sound_xlat;
const SndXlatTable zv_sound_xlat = {nullptr, 0};
