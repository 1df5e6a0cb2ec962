// EEPROM image, its user file and the game settings records.
#include "core/eeprom.h"

#include <cstdio>
#include <cstring>

#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "net/net_api.h"
#include "platform/atomic_save.h"
#include "platform/env.h"

// Keeps the EEPROM image in board memory in step with a user file. The default image goes in
// first, board_eeprom_load lays the file over it and takes the result as the saved baseline, and
// board_eeprom_save writes only when the image has moved away from that baseline. The setters
// patch a field in both copies of a settings record and in live work RAM, unless the game
// descriptor supplies its own hook. Everything shares s_ee, so load must come before save.
static EepromImage s_ee = {board_mem()->eeprom, {}, {}, false, false};

static_assert(sizeof s_ee.saved == kEepromBytes, "saved copy is one image");

// Live copies in zv's work RAM.
constexpr uint32_t kLiveFreePlay = 0x10001043;
constexpr uint32_t kLiveWheelMotor = 0x10001071;
constexpr uint32_t kLiveCabinet = 0x10001060;
constexpr uint32_t kLiveCab2 = 0x10009158;
constexpr uint32_t kLiveCab16 = 0x1000915A;
constexpr uint32_t kLiveCab64 = 0x1000915C;
constexpr uint32_t kLiveCab1 = 0x100091A0;

constexpr uint32_t kFieldFreePlay = 3;
constexpr uint32_t kFieldCabinet = 0;
constexpr uint32_t kFieldWheelMotor = 17;

EepromImage* eeprom_state() { return &s_ee; }

void eeprom_reset_state() {
    s_ee.image = board_mem()->eeprom;
    memset(s_ee.saved, 0, sizeof s_ee.saved);
    s_ee.path[0] = '\0';
    s_ee.loaded = false;
    s_ee.save_failed_logged = false;
}

// Thirty bytes sum to at most 7650, so the 16-bit sum cannot wrap. For a record filled with 0xFF
// the sum is 0x1DE2 and the check 0xE21D, which differs from the stored 0xFFFF, so a blank record
// counts as invalid.
uint16_t eeprom_record_check(const uint8_t* rec) {
    uint32_t sum = 0;
    for (int i = 0; i < 30; i++) sum += rec[i];
    return (uint16_t)~sum;
}

bool eeprom_record_valid(const uint8_t* rec) {
    return (uint16_t)(rec[30] << 8 | rec[31]) == eeprom_record_check(rec);
}

// Leaves an invalid record untouched: recomputing its check word would make the other, unverified
// bytes look valid. After a change the check word must be renewed, or the next call would reject
// the record.
static void set_field(uint32_t rec_offset, uint32_t field, uint8_t value) {
    uint8_t* rec = s_ee.image + rec_offset;
    if (!eeprom_record_valid(rec)) return;
    rec[field] = value;
    board_put16(rec + 30, eeprom_record_check(rec));
}

static void work8(uint32_t addr, uint8_t v) { board_mem()->work_ram[addr - kWorkRamBase] = v; }
static void work16(uint32_t addr, uint16_t v) { board_put16(board_mem()->work_ram + (addr - kWorkRamBase), v); }

void eeprom_fill_default(const char* rom_dir) {
    uint8_t* img = s_ee.image;
    const char* name = game_desc ? game_desc->eeprom_default_rom : nullptr;
    if (name) {
        char path[1024];
        int len = snprintf(path, sizeof path, "%s/%s", rom_dir ? rom_dir : ".", name);
        FILE* f = len > 0 && (size_t)len < sizeof path ? fopen(path, "rb") : nullptr;
        if (!f) {
            fprintf(stderr, "[HW] no %s -- EEPROM blank\n", path);
            memset(img, 0xFF, kEepromBytes);
            return;
        }
        // A short file replaces just the leading bytes; the rest of the image keeps what it held
        // before.
        size_t n = fread(img, 1, kEepromBytes, f);
        fclose(f);
        if (n < kEepromBytes) fprintf(stderr, "[HW] short eeprom\n");
        return;
    }
    char env[64];
    long fill = env_auto(env_name(env, sizeof env, core_switch_prefix(), "EEPROM_FILL"), 0xFF);
    memset(img, (int)(fill & 0xFF), kEepromBytes);
}

void board_eeprom_load(const char* file) {
    if (!file) file = "";
    if (strlen(file) >= sizeof s_ee.path) {
        // A cut name would load and later overwrite some other file.
        fprintf(stderr, "[HW] EEPROM file name too long -- not loaded, never saved: %s\n", file);
        s_ee.path[0] = '\0';
        s_ee.loaded = false;
        return;
    }
    snprintf(s_ee.path, sizeof s_ee.path, "%s", file);
    // One byte larger than an image, so that an overlong file can show up as a wrong size instead
    // of passing as a cut-off image.
    static uint8_t buf[kEepromBytes + 1];
    bool from_tmp = false;
    int64_t n = s_ee.path[0] ? load_with_recovery(s_ee.path, buf, sizeof buf, kEepromBytes, &from_tmp)
                             : -1;
    if (n == (int64_t)kEepromBytes) {
        memcpy(s_ee.image, buf, kEepromBytes);
        fprintf(stderr, "[HW] EEPROM loaded from %s\n", s_ee.path);
    } else if (n >= 0) {
        fprintf(stderr, "[HW] %s is not an EEPROM image (%zu bytes) -- ignored\n", s_ee.path,
                (size_t)n);
    }
    // The baseline is taken from the image even when no file was loaded, so untouched defaults are
    // not written out; the first real change is.
    memcpy(s_ee.saved, s_ee.image, kEepromBytes);
    s_ee.loaded = true;
}

static void save_image() {
    if (memcmp(s_ee.image, s_ee.saved, kEepromBytes) == 0) return;
    // Snapshot first so the saved copy matches exactly what reached the file.
    static uint8_t snap[kEepromBytes];
    memcpy(snap, s_ee.image, kEepromBytes);
    // The baseline moves only after a successful write, so a failed save is tried again at the
    // next call, while the message is logged once.
    if (save_atomic(s_ee.path, snap, kEepromBytes)) {
        memcpy(s_ee.saved, snap, kEepromBytes);
        return;
    }
    if (!s_ee.save_failed_logged) {
        s_ee.save_failed_logged = true;
        fprintf(stderr, "[HW] cannot save the EEPROM to %s; the previous file is kept\n", s_ee.path);
    }
}

void board_eeprom_save() {
    if (!s_ee.loaded) return;
    // A network session's cabinet number, free play and car are not the user's: the file
    // gets the user's own, and the session's come back after the write.
    net_api_settings_for_save();
    save_image();
    net_api_settings_after_save();
}

void board_set_free_play(int on) {
    if (game_desc && game_desc->set_free_play) {
        game_desc->set_free_play(on & 0xFF);
        return;
    }
    set_field(kEeRecPlay, kFieldFreePlay, (uint8_t)on);
    set_field(kEeRecPlayCopy, kFieldFreePlay, (uint8_t)on);
    work8(kLiveFreePlay, (uint8_t)on);
}

bool board_get_free_play() {
    // Without a hook the answer comes from live work RAM, not from the EEPROM record.
    if (game_desc && game_desc->get_free_play) return game_desc->get_free_play() != 0;
    return board_mem()->work_ram[kLiveFreePlay - kWorkRamBase] != 0;
}

void board_set_wheel_motor(int on) {
    // Stored inverted: on = 1 writes 0 and on = 0 writes 1. The xor flips bit 0 alone, so callers
    // must pass 0 or 1.
    uint8_t v = (uint8_t)(on ^ 1);
    set_field(kEeRecCabinet, kFieldWheelMotor, v);
    set_field(kEeRecCabinetCopy, kFieldWheelMotor, v);
    work8(kLiveWheelMotor, v);
}

void board_set_link_cabinet(int n) {
    // Wraps to 0-7, so 9 becomes 1. The work-RAM copies hold ready-made multiples that must change
    // together: n = 3 stores 3, 6, 48, 192 and 3.
    n &= 7;
    if (game_desc && game_desc->set_link_cabinet) {
        game_desc->set_link_cabinet(n);
        return;
    }
    set_field(kEeRecCabinet, kFieldCabinet, (uint8_t)n);
    set_field(kEeRecCabinetCopy, kFieldCabinet, (uint8_t)n);
    work8(kLiveCabinet, (uint8_t)n);
    work16(kLiveCab2, (uint16_t)(2 * n));
    work16(kLiveCab16, (uint16_t)(16 * n));
    work16(kLiveCab64, (uint16_t)(64 * n));
    work16(kLiveCab1, (uint16_t)n);
}
