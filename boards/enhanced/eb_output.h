// The cabinet output server of the enhanced board: lamps and recoil to outside tools.
#pragma once
#include <cstdint>

void eb_out_publish(uint32_t outputs);
void eb_out_close();
