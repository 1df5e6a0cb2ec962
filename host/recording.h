// Input recording and replay: the cabinet inputs of each frame as a text file, with the
// EEPROM image the run started with.
#pragma once
#include <cstdint>

bool rec_record_open(const char* path);
void rec_record_eeprom(const uint8_t* image);  // 8192 bytes
void rec_record_stop();
bool rec_recording();
bool rec_replay_open(const char* path);
bool rec_replaying();
bool rec_replay_eeprom(uint8_t* image);  // 8192 bytes; false when the replay has none
void rec_frame(uint32_t frame);
