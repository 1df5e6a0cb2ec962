// Input recording and replay: the cabinet inputs of each frame as a text file, with the
// EEPROM image the run started with.
#pragma once
#include <cstddef>
#include <cstdint>

bool rec_record_open(const char* path);
void rec_record_eeprom(const uint8_t* image);  // 8192 bytes
void rec_record_stop();
bool rec_recording();
bool rec_replay_open(const char* path);
bool rec_replaying();
bool rec_replay_eeprom(uint8_t* image);  // 8192 bytes; false when the replay has none
void rec_frame(uint32_t frame);

// Starts a recording "<dir>/<prefix>_YYYYMMDD_HHMMSS.inp" with the local time, making dir
// when missing; a name already taken within the same second gets "_2", "_3", ... before
// ".inp". The prefix is the automatic recordings' one (from the EEPROM file name).
// The path used goes to out when given. Result that of rec_record_open.
bool rec_start_timestamped_in(const char* dir, char* out = nullptr, size_t out_size = 0);
// The record toggle (F9 and the menu's Record page): stops a running recording, else
// starts a timestamped one in "recordings".
bool rec_toggle_timestamped();

// Test aids: closes replay and recording and forgets their state; replaces the clock
// of the timestamped names (null restores time()).
void rec_reset_state();
void rec_set_time_source(long long (*now)());
