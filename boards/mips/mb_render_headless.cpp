#include "boards/mips/mb_raster.h"

// Until the subtitles land: none are shown.
void mb_subtitles_frame(uint32_t) {}
