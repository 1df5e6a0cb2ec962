// wk's game module.
#include "games/wk/wk_game.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_m68k.h"
#include "games/wk/wk_roms.h"
#include "host/settings_store.h"
#include "platform/env.h"

namespace {

// Gives the enhanced board what wk needs: a descriptor whose function pointers load the program,
// script the inputs and hold the race clock. gp_wk_main passes that descriptor to eb_main, and the
// option page changes the same cached flag that the clock freeze reads. Two file-wide states carry
// data between calls, one for the clock and one for the input generator. Both start as unknown and
// read their switches on first use, so a later change of the environment goes unnoticed until the
// test reset.
constexpr uint32_t kEntry = 0x1074;
constexpr uint16_t kCoin = 0x01, kService = 0x04, kTest = 0x08, kView = 0x10, kB1 = 0x20, kB2 = 0x40, kB3 = 0x80;

const EbButtonName kButtons[] = {{"coin", kCoin}, {"view", kView},       {"b1", kB1},    {"b2", kB2},
                                 {"b3", kB3},     {"service", kService}, {"test", kTest}};
const char* const kAltZips[] = {"wexmoora.zip", nullptr};

struct Course {
    const char* name;
    int steering;
};
// Steering 512 is the neutral value the scripts return to, so "city" drives straight on. The names
// must match the text in stage_list, which is written out separately.
const Course kCourses[] = {{"city", 512}, {"jungle", 100}, {"hill", 620}, {"mountain", 300}, {"snow", 420}};

struct Clock {
    int no_timer = -1;  // -1 unknown
    bool was_on = false;
    uint32_t kept[3] = {};
};
struct Autoplay {
    int mode = -1;  // -1 unknown, 0 attract or set drive, 1 test
    uint64_t seed = 0;
    int steer = 512, accel = 0, brake = 0;
    uint16_t bits = 0;
    int left = 0;
    int drive = -1;  // -1 not read, 0 none, 1 set
    int s1 = 0, s2 = 0;
};
Clock g_clock;
Autoplay g_auto;

// Keeps 31 bits of state. Callers drop the low 16 bits, which repeat with short periods in a
// generator of this kind, and use the rest.
uint32_t lcg(uint64_t* s) {
    *s = (*s * 1103515245ull + 12345ull) & 0x7FFFFFFFull;
    return (uint32_t)*s;
}

void test_drive(int f, uint16_t* buttons, int* a0, int* a1, int* a2) {
    const int t = f - 300;
    // The test switch is held from f = 300 on, but released for 120 frames at each later multiple
    // of 4000, first at f = 4300 to 4419.
    if (t >= 0 && (t < 4000 || t % 4000 >= 120)) *buttons |= kTest;
    if (f > 400 && g_auto.left <= 0) {
        g_auto.steer = 512;
        g_auto.accel = g_auto.brake = 0;
        g_auto.bits = 0;
        const uint32_t m = (lcg(&g_auto.seed) >> 16) % 100;
        // The bounds are inclusive, so 0 to 21 gives the accelerator 22 chances in 100, and 22 to
        // 39 gives one steering side 18. A draw of 97 to 99 matches no branch and leaves
        // everything neutral.
        if (m <= 21)
            g_auto.accel = 300;
        else if (m <= 39)
            g_auto.steer = 292;
        else if (m <= 57)
            g_auto.steer = 732;
        else if (m <= 69)
            g_auto.bits = kB1;
        else if (m <= 79)
            g_auto.bits = kB2;
        else if (m <= 83)
            g_auto.bits = kView;
        else if (m <= 87)
            g_auto.bits = kService;
        else if (m <= 90)
            g_auto.bits = kCoin;
        else if (m <= 93)
            g_auto.bits = kB3;
        else if (m <= 96)
            g_auto.brake = 200;
        // A choice lasts 12 to 31 calls, counting this one, because the decrement below runs in
        // the same call.
        g_auto.left = (int)((lcg(&g_auto.seed) >> 16) % 20 + 12);
    }
    if (f > 400 && g_auto.left > 0) g_auto.left--;
    *buttons |= g_auto.bits;
    *a0 = g_auto.steer;
    *a1 = g_auto.accel;
    *a2 = g_auto.brake;
}

// Takes "first:second" steering offsets: "-100:50" gives -100 and 50, while "80" alone gives 80
// for both. The flag is set to 0 first so that an unset switch is not looked up again.
void read_drive() {
    g_auto.drive = 0;
    const char* v = env_text("WK_DRIVE");
    if (!v) return;
    char* end = nullptr;
    g_auto.s1 = (int)strtol(v, &end, 10);
    g_auto.s2 = *end == ':' ? (int)strtol(end + 1, nullptr, 10) : g_auto.s1;
    g_auto.drive = 1;
}

void attract(int f, uint16_t* buttons, int* a0, int* a1, int* a2) {
    // Kept so that the set drive can later drop the script's own presses without losing those the
    // caller passed in.
    const uint16_t given = *buttons;
    const int m = f % 3600;
    if ((m >= 300 && m <= 305) || (m >= 340 && m <= 345)) *buttons |= kCoin;
    if (f >= 500) {
        if (f % 120 <= 5) *buttons |= kView;
        if (f > 1500) *a1 = 320;
    }
    *a0 = (f / 60) % 2 ? 692 : 332;
    if (g_auto.drive < 0) read_drive();
    if (g_auto.drive) {
        *a0 = 512 + g_auto.s1;
        *a1 = 0;
        *a2 = 0;
        // The set drive has stages: scripted coin and view presses up to 899, only the caller's
        // buttons from 900, accelerator from 1300, and the second steering offset from 2100.
        if (f >= 900) {
            *buttons = given;
            if (f >= 1300) *a1 = 320;
        }
        if (f >= 2100) {
            *a0 = 512 + g_auto.s2;
            *a1 = 320;
        }
        return;
    }
    if (f >= 1801) {
        if (f % 170 <= 4) *buttons |= kB1;
        if (f % 230 <= 4) *buttons |= kB2;
    }
    if (f > 2000 && f % 400 < 40) *a2 = 256;
    if (f > 2200 && f % 900 < 30) *buttons |= kB3;
}

}  // namespace

void gp_wk_reset_for_tests() {
    g_clock = Clock{};
    g_auto = Autoplay{};
}

void gp_wk_entry_reset() { eb_m68k_dispatch(kEntry, kEntry); }

bool gp_wk_eeprom_fill(const char* rom_dir) {
    (void)rom_dir;
    // Only the low eight bits of the setting count, and they fill every byte; rom_dir is not
    // consulted.
    memset(eb_board_mem()->eeprom, (int)(env_u64_auto("WK_EEPROM_FILL", 0xFF) & 0xFF), kEbEepromBytes);
    return true;
}

// Interleaves the two halves word by word and swaps the bytes of each word. It relies on the first
// two entries of kWkRomFiles being the even and then the odd half. A failure in the second file
// returns false with the first half already in memory.
bool gp_wk_load_program_rom(const char* rom_dir) {
    uint8_t* rom = eb_board_mem()->program_rom;
    for (int k = 0; k < 2; k++) {  // the half ending in 2 holds the even words
        char path[1024];
        snprintf(path, sizeof path, "%s/%s", rom_dir, kWkRomFiles[k].name);
        FILE* f = fopen(path, "rb");
        if (!f) {
            fprintf(stderr, "cannot open %s\n", path);
            return false;
        }
        for (uint32_t i = 0; i < kWkHalfBytes / 2; i++) {
            uint8_t pair[2];
            if (fread(pair, 1, 2, f) != 2) {
                fclose(f);
                fprintf(stderr, "short %s\n", path);
                return false;
            }
            // For k = 1 and i = 3, file bytes 6 and 7 land at 15 and 14.
            rom[4 * i + 2 * k] = pair[1];
            rom[4 * i + 2 * k + 1] = pair[0];
        }
        fclose(f);
    }
    return true;
}

// The environment switch wins over the saved setting, and the answer is cached. A later toggle on
// the page replaces the cached value, even if the switch was set.
bool gp_wk_no_timer() {
    if (g_clock.no_timer < 0) {
        const char* v = env_text("WK_NOTIMER");
        g_clock.no_timer = v ? atoi(v) != 0 : cfgx_get_int("no_timer", 0) != 0;
    }
    return g_clock.no_timer != 0;
}

// Undoes a fall of exactly one since the last call and accepts any other change as a new value.
// With 60 kept, 59 is written back as 60, while 75 or 58 becomes the new kept value. It therefore
// has to run often enough to see each single step.
void gp_wk_timer_freeze(uint32_t frame) {
    (void)frame;
    if (!gp_wk_no_timer()) {
        // Makes the next frozen frame take fresh readings instead of restoring values kept from
        // before the option was off.
        g_clock.was_on = false;
        return;
    }
    for (int i = 0; i < 3; i++) {
        const uint32_t now = eb_mem_read(kWkClockWords[i], 2);
        if (g_clock.was_on && g_clock.kept[i] == now + 1)
            eb_mem_write(kWkClockWords[i], 2, g_clock.kept[i]);
        else
            g_clock.kept[i] = now;
    }
    g_clock.was_on = true;
}

bool gp_wk_stage_input(const char* name, int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    (void)a2;
    const Course* c = nullptr;
    for (const Course& k : kCourses)
        if (strcasecmp(name, k.name) == 0) c = &k;
    if (!c) return false;
    // A negative t only asks whether the name is known; the inputs stay untouched.
    if (t < 0) return true;
    if (t >= 900) return false;
    if ((t >= 300 && t <= 305) || (t >= 340 && t <= 345)) *buttons |= kCoin;
    *a0 = t >= 400 && t < 720 ? c->steering : 512;
    // Within the 900-frame script this presses the accelerator at 620 to 659 and 820 to 859;
    // elsewhere the caller's value stands.
    if (t >= 620 && (t - 620) % 200 < 40) *a1 = 320;
    return true;
}

void gp_wk_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    if (g_auto.mode < 0) {
        const char* v = env_text("WK_AUTOPLAY");
        // Only the exact text "test" selects the random drive; any other value, or none, runs the
        // attract script.
        g_auto.mode = v && strcmp(v, "test") == 0;
        if (g_auto.mode) g_auto.seed = env_u64_auto("WK_TEST_SEED", 12345);
    }
    if (g_auto.mode)
        test_drive(t, buttons, a0, a1, a2);
    else
        attract(t, buttons, a0, a1, a2);
}

// ---- the "Wexmoor Trail" page ----

int gp_wk_page_count() { return 1; }

void gp_wk_page_label(int row, char* name, size_t name_size, char* value, size_t value_size) {
    (void)row;
    snprintf(name, name_size, "Time limit");
    snprintf(value, value_size, "%s", gp_wk_no_timer() ? "OFF (race with no clock)" : "ON (as the arcade)");
}

void gp_wk_page_activate(int row, int direction) {
    (void)row, (void)direction;
    // Toggles whichever direction was pressed. Going through the getter loads a still unknown
    // option first, and the clock freeze follows on its next call.
    g_clock.no_timer = !gp_wk_no_timer();
    cfgx_set_int("no_timer", g_clock.no_timer);
}

void gp_wk_page_draw_help(UixTextf textf) {
    textf("OFF: the TIME counter stops falling, so a race never");
    textf("ends on time -- drive a course as long as you like.");
    textf("Checkpoints and new stages still set the time.");
}

UixPage* gp_wk_menu_page() {
    // Static, so the returned pointer stays valid and each call gives the same page.
    static UixPage page = {"Wexmoor Trail",    380, 120, 0, gp_wk_page_count, nullptr, nullptr, gp_wk_page_label,
                           gp_wk_page_activate, gp_wk_page_draw_help};
    return &page;
}

const EbBoardHooks gp_wk_board_hooks = {"WK", gp_wk_load_program_rom, gp_wk_eeprom_fill, nullptr};

const EbGameDescriptor gp_wk_descriptor = [] {
    EbGameDescriptor d{};
    // The defaults go in first so that the assignments below can override them.
    eb_desc_set_board_defaults(&d);
    d.title = "Wexmoor Trail";
    d.tag = "WK";
    d.short_name = "wk";
    d.log_name = "wexmoor.log";
    d.board = &gp_wk_board_hooks;
    // The point ROMs start at index 2, after the two program halves, in planes of four banks.
    eb_desc_set_rom_roles(&d, kWkRomFiles, kWkPointRomFirst, 4);
    d.rom_table = kWkRomFiles;
    d.rom_count = kWkRomCount;
    d.zip_name = "wexmoor.zip";
    d.alt_zips = kAltZips;
    d.audio_gain = 1.0;
    d.entry_reset = gp_wk_entry_reset;
    d.buttons = kButtons;
    d.button_count = (int)(sizeof kButtons / sizeof kButtons[0]);
    d.autoplay = gp_wk_autoplay;
    d.stage_script = gp_wk_stage_input;
    d.stage_list = "city, jungle, hill, mountain, snow";
    d.pedal_value = 0;
    d.frame_hook = gp_wk_timer_freeze;
    d.extend_page = gp_wk_menu_page;
    d.idle_skip = &eb_m377_idle_c12b;
    return d;
}();

int gp_wk_main(int argc, char** argv) { return eb_main(argc, argv, &gp_wk_descriptor); }
