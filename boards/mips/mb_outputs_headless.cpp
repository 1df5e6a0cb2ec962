// Headless body of the output server: no thread runs.
#include "boards/mips/mb_outputs.h"

void mb_outputs_stop() {}
void mb_outputs_frame(uint8_t) {}
