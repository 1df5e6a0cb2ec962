// Stand-in for the output server until it is built: outputs go nowhere.
#include "boards/enhanced/eb_output.h"

void eb_out_publish(uint32_t outputs) {}
void eb_out_close() {}
