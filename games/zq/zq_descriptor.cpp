// zq on the base board. Titles, file names and ROM names are placeholders (zq_roms.h);
// the input ranges and analog offsets are the board's own until zq's are known.
#include "games/zq/zq_descriptor.h"
#include "games/base/base_board_game.h"
#include "games/zq/zq_hooks.h"
#include "games/zq/zq_roms.h"

namespace {

constexpr GameDescriptor make_zq_descriptor() {
    GameDescriptor d = base_board_descriptor(kZqRomTable, kZqZipNames, kZqZipCount);
    d.set_name = kZqSetName;
    d.title = kZqTitle;
    d.controls_file = "zq_controls.cfg";
    d.eeprom_file = "zq_eeprom.nv";
    d.log_file = "zq.log";
    d.log_tag = "ZQ";
    d.switch_prefix = "ZQ";
    d.entry_reset = gp_zq_entry_reset;
    // No idle-loop skip (dsp_idle_pc 0) until zq's DSP program is known.
    d.ffb_level = gp_zq_ffb_level;
    d.set_free_play = gp_zq_free_play_set;
    d.get_free_play = gp_zq_free_play_get;
    d.set_link_cabinet = gp_zq_cabinet_set;
    d.cars = kZqColourNames;
    d.car_count = kZqColourCount;
    d.select_car = gp_zq_colour_set;
    d.current_car = gp_zq_colour_get;
    return d;
}

}  // namespace

constinit const GameDescriptor zq_descriptor = make_zq_descriptor();
