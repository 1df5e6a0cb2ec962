// Stand-in for recording, replay and state dumps until they are built.
#include <cstdio>

#include "boards/enhanced/eb_recording.h"

int eb_rec_replay_open(const char* path, const char* tag) { return 1; }
bool eb_rec_replay_active() { return false; }
void eb_rec_replay_apply(uint32_t frame) {}
bool eb_rec_record_open(const char* path, const char* tag) {
    printf("[%s] cannot write %s\n", tag, path);
    return false;
}
const char* eb_rec_shown_path() { return nullptr; }
void eb_rec_close() {}
void eb_state_dump() {}
