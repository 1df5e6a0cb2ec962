// The base-board test game: a small guest program in translated form on the real
// start-up, board and slice driver.
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "games/testgame/testgame_roms.h"

void testgame_entry_reset();

namespace {
GameDescriptor make_descriptor() {
    GameDescriptor d{};
    d.set_name = "testgame";
    d.title = "Test Game";
    d.controls_file = "testgame_controls.cfg";
    d.eeprom_file = "testgame_eeprom.nv";
    d.entry_reset = testgame_entry_reset;
    for (int i = 0; i < 4; i++) d.program_roms[i] = kTgRomFiles[i].name;
    // One bank slot per plane: low, middle and upper byte planes.
    for (int p = 0; p < 3; p++) d.point_roms[p * 4] = kTgRomFiles[kTgFirstPointRom + p].name;
    d.point_rom_banks = 1;
    d.sound_program_rom = kTgRomFiles[kTgSoundProgramRom].name;
    for (int w = 0; w < 4; w++)
        d.wave_roms[w] = {kTgRomFiles[kTgFirstWaveRom + w].name, (uint32_t)w * kTgWaveRomBytes};
    d.initial_switches = 0xFEFF;
    d.gas_full = 1552;
    d.brake_full = 1552;
    d.zip_names = kTgZipNames;
    d.zip_count = 1;
    d.rom_files = kTgRomFiles;
    d.rom_file_count = kTgRomFileCount;
    d.log_file = "testgame.log";
    d.log_tag = "TG";
    d.switch_prefix = "TG";
    return d;
}
const GameDescriptor kTestGame = make_descriptor();
}  // namespace

const GameDescriptor* game_desc = &kTestGame;

int main(int argc, char** argv) { return core_main(argc, argv); }
