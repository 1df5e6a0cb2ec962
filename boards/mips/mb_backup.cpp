// Backup RAM file: "BW2BKUP1", 64 KB as the guest sees it, big-endian byte sum. Saved
// through a temporary file and a rename, so a kill at any instant leaves old or new.
#include "boards/mips/mb_backup.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_lunet.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "platform/atomic_save.h"
#include "platform/env.h"

namespace {

constexpr char kMagic[8] = {'B', 'W', '2', 'B', 'K', 'U', 'P', '1'};
constexpr size_t kTorskDigits = 262144;

struct Backup {
    char path[PATH_MAX];
    bool on;
    uint8_t saved[MB_BACKUP_BYTES];  // the image as last loaded or saved
};
Backup g_nv;

uint8_t* window0() { return mb_windows(); }

// The largest sum is 65,536 * 255 = 16,711,680, so 32 bits cannot overflow.
uint32_t byte_sum(const uint8_t* p) {
    uint32_t s = 0;
    for (size_t i = 0; i < MB_BACKUP_BYTES; i++) s += p[i];
    return s;
}

// -1: nothing could be read; 0: read but rejected; 1: taken into window 0.
int load_file(const char* path, bool recover) {
    static uint8_t buf[MB_BACKUP_FILE_BYTES];
    int64_t n = load_with_recovery(path, buf, sizeof buf, recover ? sizeof buf : 0, nullptr);
    if (n < 0) return -1;
    if (!mb_backup_image_ok(buf, (size_t)n)) {
        fprintf(stderr, "[NV] %s is damaged or not ours: ignored (the backup RAM starts blank)\n", path);
        return 0;
    }
    // The copy comes after the check, so a rejected file leaves window 0 as it was.
    memcpy(window0(), buf + 8, MB_BACKUP_BYTES);
    fprintf(stderr, "[NV] backup RAM loaded from %s\n", path);
    return 1;
}

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = tolower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The Torsk RAM value: exactly 262,144 hexadecimal digits, four per word. Words read
// before a short or bad value are kept; false stops the reading.
bool read_torsk_ram(FILE* f) {
    int c;
    do c = fgetc(f);
    while (c != EOF && isspace(c));
    uint16_t* ram = mb_torsk_ram();
    uint32_t word = 0;
    size_t i = 0;
    for (; i < kTorskDigits; i++) {
        int d = c == EOF ? -1 : hex_digit(c);
        if (d < 0) break;
        word = word << 4 | (uint32_t)d;
        // Every fourth digit completes a word: "12AB" stores 0x12AB. 262,144 digits make 65,536
        // words, which is exactly the size of the RAM.
        if (i % 4 == 3) ram[i / 4] = (uint16_t)word, word = 0;
        c = fgetc(f);
    }
    // The character after the last digit must end the token, so a value with too many digits is
    // rejected too, although its words are already stored.
    if (i == kTorskDigits && (c == EOF || isspace(c))) return true;
    fprintf(stderr, "[%s] torsk_ram: %zu of %zu hexadecimal digits: the chip file's reading stops\n", mb_tag(),
            i, kTorskDigits);
    return false;
}

}  // namespace

int mb_backup_image_ok(const uint8_t* p, size_t len) {
    // The length is tested first because the sum is read from the fixed offset 8 + 65,536.
    if (len != MB_BACKUP_FILE_BYTES || memcmp(p, kMagic, 8) != 0) return 0;
    const uint8_t* s = p + 8 + MB_BACKUP_BYTES;
    uint32_t stored = (uint32_t)s[0] << 24 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 8 | s[3];
    return stored == byte_sum(p + 8);
}

void mb_backup_load(int wanted) {
    char name[64];
    const char* env = env_text(mb_switch_name(name, sizeof name, "BACKUP"));
    // A variable that is set but empty does not name a file; the default path is then used if
    // wanted is set.
    bool named = env && *env;
    g_nv.on = false;
    g_nv.path[0] = 0;
    if (named) {
        // Refused rather than cut short, since a truncated path would name a different file.
        if (strlen(env) >= sizeof g_nv.path) {
            fprintf(stderr, "[NV] %s is longer than %zu characters: the backup RAM is not kept\n", name,
                    sizeof g_nv.path - 1);
            return;
        }
        snprintf(g_nv.path, sizeof g_nv.path, "%s", env);
    } else if (wanted) {
        char def[64];
        snprintf(def, sizeof def, "%s%s_backup.nv", mb_profile.short_name, mb_instance_suffix());
        snprintf(g_nv.path, sizeof g_nv.path, "%s", def);
    } else {
        return;
    }
    // Set before loading, so a missing or rejected file still leaves saving enabled and the first
    // changed byte creates a good one.
    g_nv.on = true;
    int got = load_file(g_nv.path, true);
    // A suffixed instance without a file of its own may start from the unsuffixed one. This needs
    // the variable to be wholly unset and the first load to return -1; a rejected file does not
    // count. Saves still go to g_nv.path, so the shared file is only read.
    if (got < 0 && !env && *mb_instance_suffix()) {
        char first[64];
        snprintf(first, sizeof first, "%s_backup.nv", mb_profile.short_name);
        FILE* probe = fopen(first, "rb");
        if (probe) {
            fclose(probe);
            fprintf(stderr, "[NV] no %s yet: starting from %s\n", g_nv.path, first);
            got = load_file(first, false);
        }
    }
    if (got < 0)
        fprintf(stderr, "[NV] no %s yet: the backup RAM starts blank (the game sets its defaults)\n", g_nv.path);
    // Nothing is written until the game changes a byte.
    memcpy(g_nv.saved, window0(), MB_BACKUP_BYTES);
}

void mb_backup_save() {
    // The comparison with the last loaded or saved image makes repeated calls cheap and keeps an
    // unchanged file untouched.
    if (!g_nv.on || mb_fatally_stopped() || memcmp(window0(), g_nv.saved, MB_BACKUP_BYTES) == 0) return;
    static uint8_t image[MB_BACKUP_FILE_BYTES];
    memcpy(image, kMagic, 8);
    memcpy(image + 8, window0(), MB_BACKUP_BYTES);
    // Summed over the copy in image, so the stored sum belongs to exactly the bytes being written.
    uint32_t sum = byte_sum(image + 8);
    uint8_t* s = image + 8 + MB_BACKUP_BYTES;
    s[0] = (uint8_t)(sum >> 24), s[1] = (uint8_t)(sum >> 16), s[2] = (uint8_t)(sum >> 8), s[3] = (uint8_t)sum;
    switch (save_atomic_step(g_nv.path, image, sizeof image)) {
    case SAVE_OK:
        // Updated on success only. After a failed write or replace the images still differ, so the
        // next call tries again.
        memcpy(g_nv.saved, image + 8, MB_BACKUP_BYTES);
        fprintf(stderr, "[NV] backup RAM saved to %s\n", g_nv.path);
        break;
    case SAVE_CREATE_FAILED:
        fprintf(stderr, "[NV] cannot write %s.tmp\n", g_nv.path);
        // Failing to create the temporary file ends saving for the run, and mb_backup_path then
        // returns "".
        g_nv.on = false;
        break;
    case SAVE_WRITE_FAILED: fprintf(stderr, "[NV] writing %s.tmp failed\n", g_nv.path); break;
    case SAVE_REPLACE_FAILED: fprintf(stderr, "[NV] cannot replace %s\n", g_nv.path); break;
    }
}

int mb_snapshot_load_vram(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    // In window order, without gaps in the file: the sizes add up to 411,648 bytes, while in
    // memory each window starts at its own slot.
    static const uint32_t sizes[MB_WINDOWS] = {65536, 16384, 131072, 196608, 2048};
    size_t total = 0;
    for (int w = 0; w < MB_WINDOWS; w++) {
        size_t got = fread(mb_windows() + (size_t)w * MB_WINDOW_SLOT_BYTES, 1, sizes[w], f);
        total += got;
        // A short file ends the loading here; later windows keep their contents and the result is
        // still 1.
        if (got < sizes[w]) break;
    }
    fclose(f);
    fprintf(stderr, "[%s] %zu bytes of video RAM from %s\n", mb_tag(), total, path);
    return 1;
}

int mb_chips_read(FILE* f) {
    int entries = 0;
    char key[32];
    while (fscanf(f, "%31s", key) == 1) {
        // Counts every token read as a key, known or not. An unknown key's value is read as the
        // next key, so "foo 12" adds two.
        entries++;
        if (strcmp(key, "lunet") == 0) {
            unsigned reg, value;
            if (fscanf(f, "%u %x", &reg, &value) != 2) break;
            if (reg < 8) mb_lunet_poke((int)reg, (uint16_t)value);
        } else if (strcmp(key, "torsk_test") == 0) {
            int v;
            if (fscanf(f, "%d", &v) != 1) break;
            // mb_torsk_set writes event and index together, so the half that is not being loaded
            // is passed back unchanged.
            mb_torsk_set(v, mb_torsk_index());
        } else if (strcmp(key, "torsk_adr") == 0) {
            unsigned v;
            if (fscanf(f, "%x", &v) != 1) break;
            mb_torsk_set(mb_torsk_event(), (uint16_t)v);
        } else if (strcmp(key, "torsk_ram") == 0) {
            if (!read_torsk_ram(f)) break;
        }
    }
    return entries;
}

int mb_snapshot_load_chips(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    int n = mb_chips_read(f);
    fclose(f);
    fprintf(stderr, "[%s] chip state from %s (%d entries)\n", mb_tag(), path, n);
    return 1;
}

const char* mb_backup_path() { return g_nv.on ? g_nv.path : ""; }

void mb_backup_reset_for_test() {
    // Window 0 is not cleared here; mb_bus_reset_for_test does that.
    g_nv.on = false;
    g_nv.path[0] = 0;
    memset(g_nv.saved, 0, sizeof g_nv.saved);
}
