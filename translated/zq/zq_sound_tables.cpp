// zq's translated sound driver. Empty until the real translation is supplied: the sound
// CPU then stops at its reset address with the driver's "no translation" line.
#include "sound/sound_driver.h"

extern const SndXlatTable snd_translated_program = {nullptr, 0};
