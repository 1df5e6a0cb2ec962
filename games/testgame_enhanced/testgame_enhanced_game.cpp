// The enhanced test game's descriptor and board hooks.
#include "games/testgame_enhanced/testgame_enhanced_game.h"

#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/eb_m377.h"
#include "core/game_descriptor.h"
#include "games/testgame_enhanced/testgame_enhanced_roms.h"
#include "host/inputx_controls.h"
#include "platform/env.h"

namespace {
// Order matters: lane l holds image bytes l, l + 4, l + 8 and so on, as the ROM generator splits
// them. The stack vector 0x00E3FFF0 at address 0 puts 0x00, 0xE3, 0xFF and 0xF0 first in lanes 0
// to 3.
const char* const kProgramLanes[4] = {kTeRomFiles[0].name, kTeRomFiles[1].name, kTeRomFiles[2].name,
                                      kTeRomFiles[3].name};
// The HUD screen: the text map's first line starts with tile 1 (te_video_scene).
const HudSignature kHudSignatures[] = {{0, 1, 0x0001}};
// These masks have to agree with the ones in kTeActions, with test_bit and service_bit in
// te_controls, and with the bits te_autoplay sets.
const EbButtonName kButtons[] = {{"coin", 0x01}, {"trigger", 0x10}, {"pedal", 0x20}, {"service", 0x04}, {"test", 0x08}};
// A light-gun cabinet like bw's: coin 5, trigger Space or the left mouse button, pedal Z
// or the right one, service 9, test F2 (SDL's scancode and pad-button numbers).
const InputxAction kTeActions[] = {
    {"Coin", "coin", 34, 0, 0x01, 0, 1u << 4, 0},      {"Trigger", "trigger", 44, 0, 0x10, 0, 1u << 0, 1},
    {"Pedal", "pedal", 29, 0, 0x20, 0, 1u << 1, 4},    {"Service", "service", 38, 0, 0x04, 0, 0, 0},
    {"Test", "test", 59, 0, 0x08, 0, 0, 0},
};
}  // namespace

// te_controls hands out the addresses of these three, so they need static storage; the gun starts
// off screen until something writes them.
uint16_t te_gun_x = 381, te_gun_y = 163;
uint8_t te_gun_offscreen = 1;

const InputxControls te_controls = [] {
    InputxControls c{};
    c.actions = kTeActions;
    // Written by hand: it must follow the number of rows in kTeActions.
    c.count = 5;
    // Half of the span 1023 - 1 is 511, which puts the centre at 512.
    c.steer_min = 1, c.steer_max = 1023, c.steer_half = 511, c.steer_speed = 12;
    c.capture_hint = "Enter, then press the new key (Esc cancels)";
    c.apply = eb_input_apply;
    c.test_bit = 0x08, c.service_bit = 0x04;
    c.has_light_gun = true;
    c.gun_x = &te_gun_x, c.gun_y = &te_gun_y, c.gun_offscreen = &te_gun_offscreen;
    return c;
}();

bool te_load_program_rom(const char* rom_dir) { return eb_board_load_lanes(rom_dir, kProgramLanes, kTeProgramBytes); }

bool te_eeprom_default(const char* rom_dir) {
    // Base 0 lets the switch be decimal, 0x hex or octal. Only the low byte is kept, so 0x1FF
    // fills with 0xFF, and text that is no number fills with 0.
    const char* v = env_text("TE_EEPROM_FILL");
    memset(eb_board_mem()->eeprom, v ? (int)(uint8_t)strtol(v, nullptr, 0) : 0xFF, kEbEepromBytes);
    return true;
}

// Coin at 300, then the trigger every 45 frames.
void te_autoplay(int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    // Bits are ORed in, so buttons already set in the word stay set.
    if (t >= 300 && t <= 305) *buttons |= 0x01;
    // The first press after 600 covers frames 630 to 633, the next 675 to 678: four frames held,
    // 41 released.
    if (t > 600 && t % 45 <= 3) *buttons |= 0x10;
}

// The link attach slot: the cabinet number goes where the guest's link routine reads it.
void te_link_attach(int cabinet) { guest_store_be(eb_board_mem()->work_ram + (kTeLinkCabinet - kEbWorkRamBase), 2, (uint32_t)cabinet); }

const EbBoardHooks te_board_hooks = {"TE", te_load_program_rom, te_eeprom_default, nullptr};

// Another unit's static initialiser must not read this record, since the order between units is
// not fixed; tj_descriptor copies it on first use for that reason.
const EbGameDescriptor te_descriptor = [] {
    EbGameDescriptor d{};
    d.title = "Enhanced Test Game";
    d.tag = "TE";
    d.short_name = "testgame_enhanced";
    d.log_name = "testgame_enhanced.log";
    d.board = &te_board_hooks;
    // Low, middle and high byte of each point word, in that order: 0x123456 is stored as 0x56,
    // 0x34 and 0x12 across rows 4 to 6.
    d.point_rom_names[0][0] = kTeRomFiles[4].name;
    d.point_rom_names[1][0] = kTeRomFiles[5].name;
    d.point_rom_names[2][0] = kTeRomFiles[6].name;
    d.point_rom_banks = 1;
    d.dsp_program = te_dsp_step;
    d.sound_rom = kTeRomFiles[7].name;
    d.wave_roms[0] = kTeRomFiles[8].name;
    d.wave_offsets[0] = 0;
    d.wave_offsets[1] = 0x800000;
    d.wave_size = 0x1000000;
    d.input_mask = 0xFFFF;
    d.analog_index[0] = 1;
    d.analog_index[1] = 2;
    d.wave_swap[0] = 1;
    d.texture_roms[0] = kTeRomFiles[9].name;
    d.texmap_rom_low = kTeRomFiles[10].name;
    d.texmap_rom_high = kTeRomFiles[11].name;
    d.sprite_roms[0] = kTeRomFiles[12].name;
    d.sprite_rom_count = 1;
    d.sprite_memory_size = 0x1000000;
    d.sprite_fill = 0xFF;
    d.video_layout = EbVideoLayout{kHudSignatures, 1, 16, -1, 0, 0};
    d.rom_table = kTeRomFiles;
    d.rom_count = kTeRomCount;
    d.controls = &te_controls;
    d.zip_name = "testgame_enhanced.zip";
    d.prune_shadow = 1;
    d.mailbox_catch_up = 1;
    d.recoil_mask = 0x02;
    d.audio_gain = 2.4;
    d.entry_reset = te_entry_reset;
    d.ppf = 67000;
    d.buttons = kButtons;
    d.button_count = (int)(sizeof kButtons / sizeof kButtons[0]);
    d.autoplay = te_autoplay;
    d.idle_skip = &eb_m377_idle_bw;
    // The jm-configured copy replaces this slot with tj_link_attach, which still calls
    // te_link_attach.
    d.link_attach = te_link_attach;
    return d;
}();
