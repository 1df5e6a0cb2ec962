// qx on the base board. Titles, file names and ROM names are placeholders (qx_roms.h);
// the input ranges and analog offsets are the board's own until qx's are known.
#include "games/qx/qx_descriptor.h"
#include "games/base/base_board_game.h"
#include "games/qx/qx_hooks.h"
#include "games/qx/qx_roms.h"

namespace {

constexpr GameDescriptor make_qx_descriptor() {
    GameDescriptor d = base_board_descriptor(kQxRomTable, kQxZipNames, kQxZipCount);
    d.set_name = kQxSetName;
    d.title = kQxTitle;
    d.controls_file = "qx_controls.cfg";
    d.eeprom_file = "qx_eeprom.nv";
    d.log_file = "qx.log";
    d.log_tag = "QX";
    d.switch_prefix = "QX";
    d.entry_reset = gp_qx_entry_reset;
    // No idle-loop skip (dsp_idle_pc 0) until qx's DSP program is known.
    return d;
}

}  // namespace

constinit const GameDescriptor qx_descriptor = make_qx_descriptor();
