// The EEPROM image file: loaded once at start, saved on change through "<file>.tmp" and
// an atomic replace, so a kill at any moment leaves a complete old or new image.
#include "boards/enhanced/eb_eeprom.h"

#include <cstdio>
#include <cstring>

#include "boards/enhanced/eb_memory.h"
#include "platform/atomic_save.h"

namespace {

struct EbEeprom {
    uint8_t saved[kEbEepromBytes];
    char path[512];
    bool loaded;
    bool quiet;  // a failure was reported; the next is silent until a save succeeds
};
EbEeprom g_ee;

const char* board_tag() {
    const EbBoardHooks* h = eb_board_hooks();
    return h && h->tag ? h->tag : "EB";
}

}  // namespace

void eb_eeprom_load(const char* path) {
    if (!path) path = "";
    uint8_t* image = eb_board_mem()->eeprom;
    if (strlen(path) >= sizeof g_ee.path) {
        // A cut name would later overwrite some other file.
        printf("[%s] EEPROM file name too long -- not loaded, never saved: %s\n", board_tag(), path);
        g_ee.loaded = false;
        return;
    }
    snprintf(g_ee.path, sizeof g_ee.path, "%s", path);
    static uint8_t buf[kEbEepromBytes + 1];
    int64_t n = g_ee.path[0] ? load_with_recovery(g_ee.path, buf, sizeof buf, kEbEepromBytes, nullptr) : -1;
    if (n == (int64_t)kEbEepromBytes) {
        memcpy(image, buf, kEbEepromBytes);
        printf("[%s] EEPROM loaded from %s\n", board_tag(), g_ee.path);
    } else if (n >= 0) {
        printf("[%s] %s is not an EEPROM image (%zu bytes) -- ignored\n", board_tag(), g_ee.path, (size_t)n);
    }
    memcpy(g_ee.saved, image, kEbEepromBytes);
    g_ee.loaded = true;
    g_ee.quiet = false;
}

void eb_eeprom_save() {
    const uint8_t* image = eb_board_mem()->eeprom;
    if (!g_ee.loaded || memcmp(image, g_ee.saved, kEbEepromBytes) == 0) return;
    // The saved copy must match exactly what reached the file.
    static uint8_t snap[kEbEepromBytes];
    memcpy(snap, image, kEbEepromBytes);
    SaveResult r = save_atomic_step(g_ee.path, snap, kEbEepromBytes);
    if (r == SAVE_OK) {
        memcpy(g_ee.saved, snap, kEbEepromBytes);
        g_ee.quiet = false;
        return;
    }
    if (!g_ee.quiet) {
        if (r == SAVE_CREATE_FAILED)
            printf("[EEPROM] cannot write %s.tmp: options and records will not be saved\n", g_ee.path);
        else if (r == SAVE_WRITE_FAILED)
            printf("[EEPROM] writing %s.tmp failed: options and records not saved\n", g_ee.path);
        else
            printf("[EEPROM] cannot replace %s: options and records not saved\n", g_ee.path);
        fflush(stdout);
    }
    g_ee.quiet = true;
}

void eb_eeprom_reset_for_tests() { g_ee = EbEeprom{}; }
