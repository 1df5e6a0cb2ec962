// The base-board test game: a small guest program in translated form on the real
// start-up, board and slice driver.
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "games/testgame/testgame_roms.h"

void testgame_entry_reset();

namespace {
const GameDescriptor kTestGame = {
    .set_name = "testgame",
    .title = "Test Game",
    .controls_file = "testgame_controls.cfg",
    .eeprom_file = "testgame_eeprom.nv",
    .builtin_rom_check = 0,
    .entry_reset = testgame_entry_reset,
    .program_roms = {kTgRomFiles[0].name, kTgRomFiles[1].name, kTgRomFiles[2].name, kTgRomFiles[3].name},
    .initial_switches = 0xFEFF,
    .gas_full = 1552,
    .brake_full = 1552,
    .zip_names = kTgZipNames,
    .zip_count = 1,
    .rom_files = kTgRomFiles,
    .rom_file_count = kTgRomFileCount,
    .log_file = "testgame.log",
    .log_tag = "TG",
    .switch_prefix = "TG",
};
}  // namespace

const GameDescriptor* game_desc = &kTestGame;

int main(int argc, char** argv) { return core_main(argc, argv); }
