// Light-gun raw input and gun mapping: the raw-input device list as others read it.
#pragma once

int mb_gun_device_count();
// The device id of an index (the raw input device name); null out of range.
const char* mb_gun_device_id(int index);
// This copy's chosen device, or -1 (the system pointer).
int mb_gun_selected_index();
