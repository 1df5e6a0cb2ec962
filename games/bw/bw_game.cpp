// bw's game module.
#include "games/bw/bw_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_m68k.h"
#include "games/bw/bw_roms.h"
#include "host/inputx_controls.h"
#include "platform/env.h"

// Plugs a light-gun game into the enhanced board: a descriptor and board hooks that point at the
// ROM loader, EEPROM fill, gun registers, input scripts and frame hook below. The three gun
// globals are the shared state. The controls and the descriptor carry pointers to them, the
// scripts write them, and gp_bw_gun_io_read turns them into what the 68K program reads. The
// scripts take a running count t and only OR bits into the buttons they are given. Stage, autoplay
// and hook progress sits in three file-local structs that gp_bw_reset_for_tests puts back to their
// start values.
uint16_t gp_bw_gun_x = 381;
uint16_t gp_bw_gun_y = 163;
uint8_t gp_bw_offscreen = 0;

namespace {

constexpr uint32_t kEntry = 0x110D0;
constexpr uint32_t kModeAddr = 0xE00733;
constexpr uint32_t kLivesAddr = 0xE00791;
constexpr uint32_t kTimeAddr = 0xE00796;
constexpr uint16_t kCoin = 0x01, kService = 0x04, kTest = 0x08, kTrigger = 0x10, kPedal = 0x20;

const char* const kProgramLanes[4] = {kBwRomFiles[0].name, kBwRomFiles[1].name, kBwRomFiles[2].name,
                                      kBwRomFiles[3].name};
const EbButtonName kButtons[] = {{"coin", kCoin}, {"trigger", kTrigger}, {"pedal", kPedal}, {"service", kService},
                                 {"test", kTest}};

// last_t of -1 means the script has not started; origin is the t at which its step 0 falls.
struct StageState {
    int last_t = -1;
    int origin = 0;
};
// The burst fields hold the random input now being played in test mode; read guards the one-time
// look at the environment.
struct AutoplayState {
    bool read = false;
    int seed = 0;
    bool test = false;
    uint64_t rng = 0;
    uint16_t burst_buttons = 0;
    uint8_t burst_offscreen = 0;
    int burst_left = 0;
};
// kept is the highest life count seen in the current play, 0 outside play.
struct HookState {
    bool read = false;
    bool inf_time = false, inf_life = false, lives_log = false;
    bool logged = false;
    int last_mode = 0, last_lives = 0;
    int kept = 0;
};
StageState g_stage;
AutoplayState g_auto;
HookState g_hook;

void aim(uint16_t x, uint16_t y) {
    gp_bw_gun_x = x;
    gp_bw_gun_y = y;
}

// Before a CPU exists the frame is 0, which the stage script treats as still booting.
uint32_t board_frame() { return m68k_cur ? m68k_cur->clock.frame : 0; }

// Modulus 2^31 generator. Its low bits repeat after short periods, so callers shift the result
// right by 16 before taking a remainder.
uint32_t lcg(uint64_t* s) {
    *s = (*s * 1103515245ull + 12345ull) & 0x7FFFFFFFull;
    return (uint32_t)*s;
}

// Holds the test switch from t = 300 on, letting go for the first 120 steps of each later block of
// 4000: r = 4000 to 4119 is t = 4300 to 4419. After t = 400 random button bursts are laid over it.
void test_autoplay(int t, uint16_t* buttons) {
    int r = t - 300;
    if (r < 0) return;
    if (r < 4000 || r % 4000 >= 120) *buttons |= kTest;
    if (t <= 400) return;
    if (g_auto.burst_left == 0) {
        // Out of 100 draws: 25 trigger, 20 trigger off-screen, 25 pedal, 12 service, 6 coin, 12
        // nothing.
        uint32_t e = (lcg(&g_auto.rng) >> 16) % 100;
        g_auto.burst_offscreen = 0;
        if (e <= 24)
            g_auto.burst_buttons = kTrigger;
        else if (e <= 44)
            g_auto.burst_buttons = kTrigger, g_auto.burst_offscreen = 1;
        else if (e <= 69)
            g_auto.burst_buttons = kPedal;
        else if (e <= 81)
            g_auto.burst_buttons = kService;
        else if (e <= 87)
            g_auto.burst_buttons = kCoin;
        else
            g_auto.burst_buttons = 0;
        // The value is 12 to 31 and the drawing step itself is not counted, so a burst lasts 13 to
        // 32 steps.
        g_auto.burst_left = (int)((lcg(&g_auto.rng) >> 16) % 20 + 12);
    } else {
        g_auto.burst_left--;
    }
    *buttons |= g_auto.burst_buttons;
    gp_bw_offscreen = g_auto.burst_offscreen;
    aim(381, 163);
}

}  // namespace

void gp_bw_reset_for_tests() {
    g_stage = StageState{};
    g_auto = AutoplayState{};
    g_hook = HookState{};
    gp_bw_gun_x = 381;
    gp_bw_gun_y = 163;
    gp_bw_offscreen = 0;
}

void gp_bw_entry_reset() { eb_m68k_dispatch(kEntry, kEntry); }

bool gp_bw_load_program_rom(const char* rom_dir) { return eb_board_load_lanes(rom_dir, kProgramLanes, kBwProgramBytes); }

// Needs no file. The fill value may be decimal or 0x hex because strtol gets base 0, and only its
// low byte is used; unset means 0xFF.
bool gp_bw_eeprom_default(const char* rom_dir) {
    const char* v = env_text("BW_EEPROM_FILL");
    memset(eb_board_mem()->eeprom, v ? (int)(uint8_t)strtol(v, nullptr, 0) : 0xFF, kEbEepromBytes);
    return true;
}

// Answers reads of 0x430000 to 0x43000F; false leaves the value untouched. Each 4-byte group
// carries its register in the upper 16 bits: group 0 is x, groups 4 and 8 are y, group 12 is 0.
// With x = 381 (0x017D) the long is 0x017D0000, so a word read at offset 2 gives 0 and a byte read
// at offset 1 gives 0x7D.
bool gp_bw_gun_io_read(uint32_t addr, int size, uint32_t* value) {
    if (addr < 0x430000 || addr > 0x43000F) return false;
    // Off-screen makes every register read as 0, whatever position is stored.
    if (gp_bw_offscreen) {
        *value = 0;
        return true;
    }
    const uint32_t group = (addr - 0x430000) & ~3u;
    const uint32_t reg = group == 0 ? gp_bw_gun_x : group < 12 ? gp_bw_gun_y : 0;
    const uint32_t v = reg << 16;
    if (size == 4)
        *value = v;
    else if (size == 2)
        *value = (addr & 2) ? 0 : reg;
    else
        *value = (v >> (24 - 8 * (addr & 3))) & 0xFF;
    return true;
}

// Inserts coins, shoots to start, then shoots at the chosen stage's position. Returns false for an
// unknown name and once step 899 has passed; true means the script is still in charge.
bool gp_bw_stage_script(const char* name, int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    int stage;
    if (strcmp(name, "1") == 0)
        stage = 0;
    else if (strcmp(name, "2") == 0)
        stage = 1;
    else if (strcmp(name, "3") == 0)
        stage = 2;
    else
        return false;
    if (t < 0) return true;
    // A first call, or a t that runs backwards, starts the script afresh.
    if (g_stage.last_t == -1 || t < g_stage.last_t) {
        const uint32_t frame = board_frame();
        g_stage.last_t = t;
        if (frame < 300) {
            // Places step 0 at board frame 300: with t = 10 at frame 50 the origin is 260, and t
            // reaches 260 at frame 300.
            g_stage.origin = t - (int)frame + 300;
            return true;
        }
        // The board is already up, so this call itself is step 0 and has to press the coin here.
        g_stage.origin = t;
        gp_bw_offscreen = 0;
        *buttons |= kCoin;
        aim(381, 213);
        return true;
    }
    g_stage.last_t = t;
    const int d = t - g_stage.origin;
    if (d < 0) return true;
    if (d > 899) return false;
    gp_bw_offscreen = 0;
    if ((d >= 0 && d <= 5) || (d >= 40 && d <= 45) || (d >= 80 && d <= 85)) {
        *buttons |= kCoin;
        aim(381, 213);
    } else if (d >= 140 && d <= 329) {
        aim(381, 213);
        // Four steps down in every 40 give separate shots; the first in this phase is at step 160.
        if (d % 40 <= 3) *buttons |= kTrigger;
    } else if (d >= 330) {
        // One x per stage. The aim moves at step 330 and the first shot comes at 360, so the gun
        // rests on the target beforehand.
        static const uint16_t kX[3] = {193, 382, 569};
        aim(kX[stage], 147);
        if (d % 40 <= 3) *buttons |= kTrigger;
    } else {
        aim(381, 213);
    }
    return true;
}

void gp_bw_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    // The environment is read on the first call only; later changes need gp_bw_reset_for_tests.
    if (!g_auto.read) {
        g_auto.read = true;
        const char* seed = env_text("BW_SEED");
        g_auto.seed = seed ? atoi(seed) : 0;
        const char* mode = env_text("BW_AUTOPLAY");
        g_auto.test = mode && strcmp(mode, "test") == 0;
        if (g_auto.test) {
            const char* ts = env_text("BW_TEST_SEED");
            g_auto.rng = ts ? strtoull(ts, nullptr, 0) : 12345;
        }
    }
    if (g_auto.test) {
        test_autoplay(t, buttons);
        return;
    }
    // The three coin presses come round again every 7000 steps.
    const int m = t % 7000;
    if ((m >= 300 && m <= 305) || (m >= 340 && m <= 345) || (m >= 380 && m <= 385)) *buttons |= kCoin;
    if (t <= 600) return;
    if (g_auto.seed == 0) {
        if (t % 45 <= 3) *buttons |= kTrigger;
        if (t > 1500 && t % 300 < 90) *buttons |= kPedal;
        return;
    }
    // Hashes the seed with t / 12, so aim and choices hold for 12 steps and the same seed and t
    // give the same input with no stored state.
    uint32_t c = (uint32_t)g_auto.seed * 40503u;
    c ^= (uint32_t)(t / 12) * 0x9E3779B1u;
    c ^= c >> 15;
    c *= 0x85EBCA77u;
    c ^= c >> 13;
    gp_bw_offscreen = (c & 0xF) == 0;
    // x falls in 68 to 693 and y in 43 to 283.
    aim((uint16_t)((c >> 4) % 626 + 68), (uint16_t)((c >> 14) % 241 + 43));
    // One window in four shoots, for its first 5 steps. Bit 3 is also part of the off-screen test
    // above, so off-screen windows shoot half the time.
    if ((c & 0x18) == 0 && t % 12 <= 4) *buttons |= kTrigger;
    if (((c >> 8) & 0xE) == 0) *buttons |= kPedal;
}

void gp_bw_frame_hook(uint32_t frame) {
    if (!g_hook.read) {
        g_hook.read = true;
        g_hook.inf_time = env_text("BW_INF_TIME") != nullptr;
        g_hook.inf_life = env_text("BW_INF_LIFE") != nullptr;
        g_hook.lives_log = env_text("BW_LIVESLOG") != nullptr;
    }
    // The first 600 frames are left alone, so the game's memory is neither read nor changed during
    // start-up.
    if (frame <= 599) {
        g_hook.kept = 0;
        return;
    }
    const int mode = (int)eb_mem_read(kModeAddr, 1);
    const int lives = (int)eb_mem_read(kLivesAddr, 1);
    if (g_hook.lives_log && (!g_hook.logged || mode != g_hook.last_mode || lives != g_hook.last_lives)) {
        printf("[LIVES] frame %ld mode %d lives %d\n", (long)frame, mode, lives);
        g_hook.logged = true;
        g_hook.last_mode = mode;
        g_hook.last_lives = lives;
    }
    // Leaving mode 3 forgets the kept lives, so the next play starts from its own count.
    if (mode != 3) {
        g_hook.kept = 0;
        return;
    }
    if (g_hook.inf_time) {
        uint32_t t = eb_mem_read(kTimeAddr, 2);
        // Refills to 0x0E10 = 3600 once the value drops below 600; a value of 0 is not touched.
        if (t >= 1 && t <= 599) eb_mem_write(kTimeAddr, 2, 0x0E10);
    }
    if (g_hook.inf_life) {
        // Follows the count upwards and writes it back when it falls: 3 lives keep 3, a drop to 2
        // is set to 3 again, a gain to 4 keeps 4. Values above 9 are never taken as the new kept
        // count.
        if (lives <= 9 && g_hook.kept < lives)
            g_hook.kept = lives;
        else if (g_hook.kept > lives)
            eb_mem_write(kLivesAddr, 1, (uint32_t)g_hook.kept);
    }
}

const EbBoardHooks gp_bw_board_hooks = {"BW", gp_bw_load_program_rom, gp_bw_eeprom_default, gp_bw_gun_io_read};

namespace {
// SDL's numbers: scancodes 5 = 34, 6 = 35, 9 = 38, Space = 44, Return = 40, Z = 29, X = 27,
// F2 = 59; pad buttons A 0, B 1, Back 4, left shoulder 9, right shoulder 10.
const InputxAction kBwActions[] = {
    {"Insert coin", "coin", 34, 35, 1, 0, 1u << 4, 0},
    {"Gun trigger", "trigger", 44, 40, 16, 0, 1u << 0 | 1u << 10, 1},
    {"Foot pedal", "pedal", 29, 27, 32, 0, 1u << 1 | 1u << 9, 2 | 4},
    {"Service", "service", 38, 0, 4, 0, 0, 0},
    {"Test", "test", 59, 0, 8, 0, 0, 0},
};
// count must match the rows of kBwActions, whose masks repeat kCoin, kTrigger, kPedal, kService
// and kTest as plain numbers; test_bit and service_bit do the same.
const InputxControls kBwControls = [] {
    InputxControls c{};
    c.actions = kBwActions;
    c.count = 5;
    c.steer_min = 1, c.steer_max = 1023, c.steer_half = 511, c.steer_speed = 12;
    c.capture_hint = "Enter, then press the new key (Esc cancels)";
    c.help1 = "Mouse / absolute-mouse gun aims: left = trigger, right/middle = pedal; screen edge, R or side button = "
              "off-screen (reload). F8 = gun border";
    c.help2 = "Pad: either stick or the D-pad aims, A/RB trigger, B/LB pedal, Back coin. Arrow keys aim too; 5 = coin";
    c.apply = eb_input_apply;
    c.test_bit = 8, c.service_bit = 4;
    c.has_light_gun = true;
    c.gun_x = &gp_bw_gun_x, c.gun_y = &gp_bw_gun_y, c.gun_offscreen = &gp_bw_offscreen;
    return c;
}();
}  // namespace

const EbGameDescriptor gp_bw_descriptor = [] {
    EbGameDescriptor d{};
    eb_desc_set_board_defaults(&d);
    d.title = "Brisk Warden";
    d.tag = "BW";
    d.short_name = "bw";
    d.log_name = "brskward.log";
    d.board = &gp_bw_board_hooks;
    // 4 is the table row of the first point ROM, after the program lanes, and 3 the number of
    // point banks.
    eb_desc_set_rom_roles(&d, kBwRomFiles, 4, 3);
    d.rom_table = kBwRomFiles;
    d.rom_count = kBwRomCount;
    d.controls = &kBwControls;
    d.zip_name = "brskward.zip";
    d.prune_shadow = 1;
    d.mailbox_catch_up = 1;
    d.recoil_mask = 0x02;
    d.audio_gain = 2.4;
    d.entry_reset = gp_bw_entry_reset;
    d.dsp_lead = 0;
    d.buttons = kButtons;
    d.button_count = (int)(sizeof kButtons / sizeof kButtons[0]);
    d.autoplay = gp_bw_autoplay;
    d.idle_skip = &eb_m377_idle_bw;
    d.gun_x = &gp_bw_gun_x;
    d.gun_y = &gp_bw_gun_y;
    d.gun_offscreen = &gp_bw_offscreen;
    d.stage_script = gp_bw_stage_script;
    d.stage_list = "1, 2, 3";
    d.frame_hook = gp_bw_frame_hook;
    return d;
}();

int gp_bw_main(int argc, char** argv) { return eb_main(argc, argv, &gp_bw_descriptor); }
