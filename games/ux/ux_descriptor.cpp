// ux on the base board. Titles, file names and ROM names are placeholders (ux_roms.h);
// the input ranges and analog offsets are the board's own until ux's are known.
#include "games/ux/ux_descriptor.h"
#include "core/board_io.h"
#include "games/base/base_board_game.h"
#include "games/ux/ux_roms.h"

namespace {

constexpr GameDescriptor make_ux_descriptor() {
    GameDescriptor d = base_board_descriptor(kUxRomTable, kUxZipNames, kUxZipCount);
    d.set_name = kUxSetName;
    d.title = kUxTitle;
    d.controls_file = "ux_controls.cfg";
    d.eeprom_file = "ux_eeprom.nv";
    d.log_file = "ux.log";
    d.log_tag = "UX";
    d.switch_prefix = "UX";
    d.entry_reset = board_entry_reset;
    // No idle-loop skip (dsp_idle_pc 0) until ux's DSP program is known.
    return d;
}

}  // namespace

constinit const GameDescriptor ux_descriptor = make_ux_descriptor();
