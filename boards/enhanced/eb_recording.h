// The enhanced board's input recording and replay, and its state dumps.
#pragma once
#include <cstdint>

// Replay: opens and checks the file, loads its EEPROM image and first input line.
// 0 ok, 1 not a recording of this game, 2 a short EEPROM block.
int eb_rec_replay_open(const char* path, const char* tag);
bool eb_rec_replay_active();
// Applies every recorded line whose frame is at or below frame.
void eb_rec_replay_apply(uint32_t frame);
// Starts a recording; false: "[%s] cannot write %s" and the run goes on unrecorded.
bool eb_rec_record_open(const char* path, const char* tag);
// The recording hook of the sound glue: one line when an input changed.
void eb_rec_write_frame(uint16_t buttons, int a0, int a1, int a2);
// The path a crash box names, or null when nothing is recorded.
const char* eb_rec_shown_path();
void eb_rec_close();
// The dump files of the current frame into --dump's folder (only work RAM and the
// registers on a --dump-every frame before the stop).
void eb_state_dump();
// Test aid: closes both files and forgets the state.
void eb_rec_reset_for_tests();
