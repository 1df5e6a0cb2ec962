// The base-board test game: a small guest program in translated form on the real
// start-up, board and slice driver.
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "games/testgame/testgame_roms.h"

void testgame_entry_reset();

namespace {

// The picture's colours, as the game's start-up would write them before its reset
// routine: palette bank 1 for the DSP square, a background colour, unity mixer gains and
// a see-through text layer (tile 0, which the cleared tile map shows, all pen 15).
void testgame_boot() {
    for (int i = 0; i < 256; i++) {
        uint8_t r, g, b;
        testgame_cg_colour(i, &r, &g, &b);
        m68k_write(kPaletteBase + 256 + i, 1, r);
        m68k_write(kPaletteBase + 0x8000 + 256 + i, 1, g);
        m68k_write(kPaletteBase + 0x10000 + 256 + i, 1, b);
    }
    m68k_write(kPaletteBase + 255, 1, 0x20);
    m68k_write(kPaletteBase + 0x8000 + 255, 1, 0x30);
    m68k_write(kPaletteBase + 0x10000 + 255, 1, 0x60);
    for (uint32_t off = 0x11; off <= 0x15; off += 2) m68k_write(kMixerBase + off, 2, 0x100);
    for (uint32_t off = 0; off < 128; off += 4) m68k_write(kCharRamBase + off, 4, 0xFFFFFFFFu);
    testgame_entry_reset();
}
GameDescriptor make_descriptor() {
    GameDescriptor d{};
    d.set_name = "testgame";
    d.title = "Test Game";
    d.controls_file = "testgame_controls.cfg";
    d.eeprom_file = "testgame_eeprom.nv";
    d.entry_reset = testgame_boot;
    for (int i = 0; i < 4; i++) d.program_roms[i] = kTgRomFiles[i].name;
    // One bank slot per plane: low, middle and upper byte planes.
    for (int p = 0; p < 3; p++) d.point_roms[p * 4] = kTgRomFiles[kTgFirstPointRom + p].name;
    d.point_rom_banks = 1;
    d.sound_program_rom = kTgRomFiles[kTgSoundProgramRom].name;
    for (int w = 0; w < 4; w++)
        d.wave_roms[w] = {kTgRomFiles[kTgFirstWaveRom + w].name, (uint32_t)w * kTgWaveRomBytes};
    d.cg_roms[0] = kTgRomFiles[kTgFirstCgRom].name;
    d.ccr_rom_low = kTgRomFiles[kTgFirstCgRom + 1].name;
    d.ccr_rom_high = kTgRomFiles[kTgFirstCgRom + 2].name;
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
