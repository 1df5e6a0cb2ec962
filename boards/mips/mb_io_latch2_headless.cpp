// Headless body of the I/O board's second output latch: never written.
#include "boards/mips/mb_outputs.h"

uint8_t mb_io_output_latch2() { return 0; }
