// Input recording and replay. A recording is a text file: a header, an optional EEPROM
// line and one input line per frame on which the inputs changed. A replay applies each
// line at its frame, in file order.
#include "host/recording.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/board_io.h"
#include "core/core_main.h"
#include "core/game_descriptor.h"

namespace {
constexpr int kEepromBytes = 8192;
constexpr int kLineMax = 160;  // 159 characters and the terminator

struct Recorder {
    FILE* file;
    bool first_line;
    uint16_t last[4];
};

struct Replay {
    FILE* file;
    uint8_t eeprom[kEepromBytes];
    bool eeprom_complete;
    bool has_pending;
    uint32_t pending_frame;  // all ones when there is none
    uint16_t pending[4];
};

Recorder s_rec;
Replay s_play;
long long (*s_now)() = nullptr;

// One line of at most 159 characters; the rest of a longer line is dropped so that its
// tail is never read as a line of its own. False at the end of the file.
bool read_line(FILE* f, char* buf) {
    if (!fgets(buf, kLineMax, f)) return false;
    size_t n = strlen(buf);
    if (n == kLineMax - 1 && buf[n - 1] != '\n') {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

// " F %u %x %x %x %x": the frame and four values; true when all five numbers are there.
bool parse_input_line(const char* s, uint32_t* frame, uint16_t* v) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\v' || *s == '\f') s++;
    if (*s != 'F') return false;
    s++;
    unsigned long n[5];
    for (int i = 0; i < 5; i++) {
        char* end = nullptr;
        n[i] = strtoul(s, &end, i == 0 ? 10 : 16);
        if (end == s) return false;
        s = end;
    }
    *frame = (uint32_t)n[0];
    for (int i = 0; i < 4; i++) v[i] = (uint16_t)n[i + 1];
    return true;
}

// Reads lines until one is an input line; it becomes the pending line.
void read_pending() {
    char line[kLineMax];
    s_play.has_pending = false;
    s_play.pending_frame = 0xFFFFFFFFu;
    while (read_line(s_play.file, line)) {
        if (parse_input_line(line, &s_play.pending_frame, s_play.pending)) {
            s_play.has_pending = true;
            return;
        }
    }
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Every hex digit of every line that starts with 'E', paired high then low nibble.
void read_eeprom(FILE* f) {
    int filled = 0, nibbles = 0, high = 0;
    bool line_start = true, in_e = false;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (line_start) {
            in_e = c == 'E';
            line_start = c == '\n';
            continue;
        }
        if (c == '\n') {
            line_start = true;
            continue;
        }
        if (!in_e) continue;
        int h = hex_value(c);
        if (h < 0) continue;
        if (nibbles++ & 1) {
            if (filled < kEepromBytes) s_play.eeprom[filled++] = (uint8_t)(high << 4 | h);
        } else {
            high = h;
        }
    }
    s_play.eeprom_complete = filled == kEepromBytes;
}

void apply(const uint16_t* v) {
    CabinetInputs* in = board_inputs();
    in->switches = v[0];
    in->steer = v[1];
    in->gas = v[2];
    in->brake = v[3];
}

long long now_seconds() { return s_now ? s_now() : (long long)time(nullptr); }
}  // namespace

bool rec_record_open(const char* path) {
    if (s_rec.file) return true;
    if (!path) return false;
    FILE* f = fopen(path, "w");
    if (!f) {
        printf("[INPUT] cannot write %s\n", path);
        return false;
    }
    fprintf(f, "# %s input recording: F frame inputs steer gas brake (hex), on change\n",
            game_desc && game_desc->title ? game_desc->title : "");
    fflush(f);
    s_rec.file = f;
    s_rec.first_line = true;
    printf("[INPUT] recording to %s\n", path);
    return true;
}

void rec_record_eeprom(const uint8_t* image) {
    if (!s_rec.file || !s_rec.first_line || !image) return;
    static const char kHex[] = "0123456789ABCDEF";
    char line[2 + kEepromBytes * 2 + 1];
    line[0] = 'E';
    line[1] = ' ';
    for (int i = 0; i < kEepromBytes; i++) {
        line[2 + 2 * i] = kHex[image[i] >> 4];
        line[3 + 2 * i] = kHex[image[i] & 15];
    }
    line[sizeof line - 1] = '\n';
    fwrite(line, 1, sizeof line, s_rec.file);
    fflush(s_rec.file);
}

void rec_record_stop() {
    if (!s_rec.file) return;
    fclose(s_rec.file);
    s_rec.file = nullptr;
    printf("[INPUT] recording stopped\n");
}

bool rec_recording() { return s_rec.file != nullptr; }

bool rec_replay_open(const char* path) {
    if (!path) return false;
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("[INPUT] cannot open %s\n", path);
        return false;
    }
    // A replay already open is replaced by the new one.
    if (s_play.file) fclose(s_play.file);
    s_play = Replay{};
    s_play.file = f;
    read_eeprom(f);
    rewind(f);
    read_pending();
    if (!s_play.has_pending) {
        fclose(f);
        s_play = Replay{};
        printf("[INPUT] %s holds no input events\n", path);
        return false;
    }
    printf("[INPUT] replaying %s\n", path);
    return true;
}

bool rec_replaying() { return s_play.file != nullptr; }

bool rec_replay_eeprom(uint8_t* image) {
    if (!s_play.file || !s_play.eeprom_complete || !image) return false;
    memcpy(image, s_play.eeprom, kEepromBytes);
    printf("[INPUT] the EEPROM from the recording\n");
    return true;
}

void rec_frame(uint32_t frame) {
    if (s_play.file) {
        while (s_play.has_pending && frame >= s_play.pending_frame) {
            apply(s_play.pending);
            read_pending();
        }
    }
    if (s_rec.file) {
        const CabinetInputs* in = board_inputs();
        uint16_t v[4] = {in->switches, in->steer, in->gas, in->brake};
        if (s_rec.first_line || memcmp(v, s_rec.last, sizeof v) != 0) {
            fprintf(s_rec.file, "F %u %04X %03X %03X %03X\n", frame, v[0], v[1], v[2], v[3]);
            fflush(s_rec.file);
            s_rec.first_line = false;
            memcpy(s_rec.last, v, sizeof v);
        }
    }
}

bool rec_start_timestamped_in(const char* dir, char* out, size_t out_size) {
    if (!dir) return false;
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        printf("[INPUT] cannot make %s\n", dir);
        return false;
    }
    char prefix[64];
    core_record_prefix(game_desc ? game_desc->eeprom_file : nullptr, prefix, sizeof prefix);
    time_t t = (time_t)now_seconds();
    struct tm lt {};
    localtime_r(&t, &lt);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    char path[512];
    bool free_name = false;
    // A second recording within the same second must not replace the first.
    for (int n = 1; n <= 999 && !free_name; n++) {
        int len = n == 1 ? snprintf(path, sizeof path, "%s/%s_%s.inp", dir, prefix, stamp)
                         : snprintf(path, sizeof path, "%s/%s_%s_%d.inp", dir, prefix, stamp, n);
        if (len < 0 || (size_t)len >= sizeof path) {
            printf("[INPUT] recording path too long in %s\n", dir);
            return false;
        }
        struct stat st;
        free_name = stat(path, &st) != 0 && errno == ENOENT;
    }
    if (!free_name) {
        printf("[INPUT] no free recording name in %s\n", dir);
        return false;
    }
    if (out && out_size) snprintf(out, out_size, "%s", path);
    return rec_record_open(path);
}

bool rec_toggle_timestamped() {
    if (rec_recording()) {
        rec_record_stop();
        return true;
    }
    return rec_start_timestamped_in("recordings");
}

void rec_reset_state() {
    if (s_rec.file) fclose(s_rec.file);
    if (s_play.file) fclose(s_play.file);
    s_rec = Recorder{};
    s_play = Replay{};
}

void rec_set_time_source(long long (*now)()) { s_now = now; }
