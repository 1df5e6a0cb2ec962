// Recording reduced to opening and closing its file, so that start-up's choices of
// recording and replay can be seen; the input lines come with the recorder itself.
#include <cstdio>
#include <cstring>
#include "core/game_descriptor.h"
#include "host/recording.h"

namespace {
FILE* g_rec;
// Set when a recording opens and never cleared here, because no input lines are written; an EEPROM
// line is therefore accepted for as long as the file is open.
bool g_first_line;
// Stays open after a successful open only as the sign that a replay is running; nothing is read
// from it after that.
FILE* g_replay;
}  // namespace

bool rec_record_open(const char* path) {
    // A running recording wins: the new path is ignored and the result is still true.
    if (g_rec) return true;
    g_rec = fopen(path, "w");
    if (!g_rec) {
        printf("[INPUT] cannot write %s\n", path);
        return false;
    }
    fprintf(g_rec, "# %s input recording: F frame inputs steer gas brake (hex), on change\n",
            game_desc && game_desc->title ? game_desc->title : "");
    fflush(g_rec);
    g_first_line = true;
    printf("[INPUT] recording to %s\n", path);
    return true;
}

void rec_record_eeprom(const uint8_t* image) {
    if (!g_rec || !g_first_line || !image) return;
    fputs("E ", g_rec);
    for (int i = 0; i < 8192; i++) fprintf(g_rec, "%02X", image[i]);
    fputc('\n', g_rec);
    fflush(g_rec);
}

void rec_record_stop() {
    if (!g_rec) return;
    fclose(g_rec);
    g_rec = nullptr;
    printf("[INPUT] recording stopped\n");
}

bool rec_recording() { return g_rec != nullptr; }

bool rec_replay_open(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("[INPUT] cannot open %s\n", path);
        return false;
    }
    char line[160];
    bool found = false;
    // A long EEPROM line arrives in pieces of up to 159 characters. Even a piece that happens to
    // start with F holds no spaces, so it gives at most two numbers and is never taken for an
    // input line.
    while (!found && fgets(line, sizeof line, f)) {
        unsigned fr, a, b, c, d;
        found = sscanf(line, " F %u %x %x %x %x", &fr, &a, &b, &c, &d) == 5;
    }
    if (!found) {
        fclose(f);
        printf("[INPUT] %s holds no input events\n", path);
        return false;
    }
    g_replay = f;
    printf("[INPUT] replaying %s\n", path);
    return true;
}

bool rec_replaying() { return g_replay != nullptr; }
// False even for a recording that has an EEPROM line; the buffer is left untouched.
bool rec_replay_eeprom(uint8_t*) { return false; }
void rec_frame(uint32_t) {}
