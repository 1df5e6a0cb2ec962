// yv's game module.
#include "games/yv/yv_game.h"

#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_sound.h"
#include "games/yv/yv_roms.h"
#include "platform/env.h"

namespace {

// Gives the enhanced board yv's descriptor, with its program loader, EEPROM fill and input
// generator. On its first call the generator picks a seeded random drive or a fixed attract script
// and keeps that choice in one file-wide state. Buttons are merged into the caller's bits, while
// ball movement goes straight to the board's sound module as relative steps.
constexpr uint32_t kEntry = 0x4000;
constexpr uint16_t kCoin = 0x01, kService = 0x04, kTest = 0x08, kFire = 0x100;

// Lane order comes from the first four table entries, so reordering kYvRomFiles changes how the
// program is loaded.
const char* const kProgramLanes[4] = {kYvRomFiles[0].name, kYvRomFiles[1].name, kYvRomFiles[2].name,
                                      kYvRomFiles[3].name};
const EbButtonName kButtons[] = {{"coin", kCoin}, {"fire", kFire}, {"service", kService}, {"test", kTest}};

struct State {
    int mode = -1;  // -1 unknown, 0 attract, 1 test
    uint64_t seed = 0;
    int dx = 0, dy = 0;
    uint16_t bits = 0;
    int left = 0;
    // Tells "not read yet" apart from "read and unset", since roll is null in both cases.
    bool roll_read = false;
    const char* roll = nullptr;
};
State g;

uint32_t lcg(uint64_t* s) {
    *s = (*s * 1103515245ull + 12345ull) & 0x7FFFFFFFull;
    return (uint32_t)*s;
}

void test_drive(int f, uint16_t* buttons) {
    const int t = f - 300;
    if (t < 0) return;
    if (t < 4000 || t % 4000 >= 120) *buttons |= kTest;
    if (f <= 400) return;
    if (g.left <= 0) {
        g.dx = g.dy = 0;
        g.bits = 0;
        const uint32_t m = (lcg(&g.seed) >> 16) % 100;
        // Inclusive bounds: 22 chances in 100 for each vertical direction, 10 for each horizontal
        // one, 20 for fire. A draw of 94 to 99 leaves ball and buttons at rest.
        if (m <= 21)
            g.dy = 40;
        else if (m <= 43)
            g.dy = -40;
        else if (m <= 53)
            g.dx = 40;
        else if (m <= 63)
            g.dx = -40;
        else if (m <= 83)
            g.bits = kFire;
        else if (m <= 89)
            g.bits = kService;
        else if (m <= 93)
            g.bits = kCoin;
        // The count starts falling on the next call, so a choice lasts 13 to 32 calls in all.
        g.left = (int)((lcg(&g.seed) >> 16) % 20 + 12);
    } else {
        g.left--;
    }
    *buttons |= g.bits;
    // The step is added again on each call, so the ball keeps rolling for as long as the choice
    // lasts.
    if (g.dx || g.dy) eb_snd_trackball_add(g.dx, g.dy);
}

void attract(int f, uint16_t* buttons) {
    const int m = f % 4800;
    // Gives five coin presses of eight frames each, starting at 300, 360, 420, 480 and 540 of
    // every 4800 frames.
    if (m >= 300 && m <= 599 && (m - 300) % 60 <= 7) *buttons |= kCoin;
    if (f < 600) return;
    if (!g.roll_read) {
        g.roll_read = true;
        g.roll = env_text("YV_ROLL_FULL");
    }
    if (f % 90 < 6) *buttons |= kFire;
    if (f == 600) return;
    if (g.roll) {
        // "x25" rolls 25 per frame on the first axis; "-30" rolls -30 on the second.
        if (g.roll[0] == 'x')
            eb_snd_trackball_add((int)strtol(g.roll + 1, nullptr, 10), 0);
        else
            eb_snd_trackball_add(0, (int)strtol(g.roll, nullptr, 10));
        return;
    }
    // The first axis reverses every 70 frames. The second moves by 4 for 300 frames, as at 601 to
    // 899, then by 28 for 600.
    eb_snd_trackball_add((f / 70) % 2 ? 14 : -14, (f / 300) % 3 == 2 ? 4 : 28);
}

}  // namespace

void gp_yv_reset_for_tests() { g = State{}; }

void gp_yv_entry_reset() { eb_m68k_dispatch(kEntry, kEntry); }

bool gp_yv_load_program_rom(const char* rom_dir) { return eb_board_load_lanes(rom_dir, kProgramLanes, kYvProgramBytes); }

bool gp_yv_eeprom_fill(const char* rom_dir) {
    (void)rom_dir;
    memset(eb_board_mem()->eeprom, (int)(env_u64_auto("YV_EEPROM_FILL", 0xFF) & 0xFF), kEbEepromBytes);
    return true;
}

void gp_yv_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    (void)a0, (void)a1, (void)a2;
    if (g.mode < 0) {
        const char* v = env_text("YV_AUTOPLAY");
        // Anything but the exact text "test" means the attract script, which needs no seed.
        g.mode = v && strcmp(v, "test") == 0;
        if (g.mode) g.seed = env_u64_auto("YV_TEST_SEED", 12345);
    }
    if (g.mode)
        test_drive(t, buttons);
    else
        attract(t, buttons);
}

const EbBoardHooks gp_yv_board_hooks = {"YV", gp_yv_load_program_rom, gp_yv_eeprom_fill, nullptr};

const EbGameDescriptor gp_yv_descriptor = [] {
    EbGameDescriptor d{};
    eb_desc_set_board_defaults(&d);
    d.title = "YV";
    d.tag = "YV";
    d.short_name = "yv";
    d.log_name = "yv.log";
    d.board = &gp_yv_board_hooks;
    // Index 4 skips the four program lanes that precede the point ROMs.
    eb_desc_set_rom_roles(&d, kYvRomFiles, kYvPointRomFirst, 4);
    d.trackball = 1;
    d.rom_table = kYvRomFiles;
    d.rom_count = kYvRomCount;
    d.zip_name = "yv.zip";
    d.audio_gain = 1.0;
    d.entry_reset = gp_yv_entry_reset;
    d.buttons = kButtons;
    d.button_count = (int)(sizeof kButtons / sizeof kButtons[0]);
    d.autoplay = gp_yv_autoplay;
    d.idle_skip = &eb_m377_idle_c12b;
    return d;
}();

int gp_yv_main(int argc, char** argv) { return eb_main(argc, argv, &gp_yv_descriptor); }
