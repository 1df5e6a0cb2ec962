// zv (Zevrin Sprint) on the base board.
#include "games/zv/zv_descriptor.h"
#include "core/board_io.h"
#include "games/base/base_board_game.h"
#include "games/zv/zv_roms.h"

namespace {

// The set's wave ROM 2 lies below ROM 1 in wave memory.
constexpr BaseWaveOrder kZvWaves = {{BASE_ROM_WAVE0, BASE_ROM_WAVE2, BASE_ROM_WAVE1, BASE_ROM_WAVE3}};

constexpr GameDescriptor make_zv_descriptor() {
    GameDescriptor d = base_board_descriptor(kZvRomTable, nullptr, 0, kZvWaves);
    // zv's folder is checked against the built-in list (builtin_rom_check), not a table.
    d.rom_files = nullptr;
    d.rom_file_count = 0;
    d.set_name = "zevrinsp";
    d.title = "Zevrin Sprint";
    d.controls_file = "zv_controls.cfg";
    d.eeprom_file = "zv_eeprom.nv";
    d.log_file = "zevrinsprint.log";
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    d.builtin_rom_check = 1;
    d.entry_reset = board_entry_reset;
    d.dsp_idle_pc = 0x452D;
    d.dsp_idle_word = 0x2000;
    d.mode_word_addr = 0x1000A332;
    d.mode_values[0] = 0x0012;
    d.mode_values[1] = 0x0017;
    return d;
}

}  // namespace

constinit const GameDescriptor zv_descriptor = make_zv_descriptor();
