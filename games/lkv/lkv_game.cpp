#include "games/lkv/lkv_game.h"

#include "games/lkv/lkv_roms.h"

// The translated master and slave programs (translated/lkv).
extern const M68kDispatchTable lkv_master_table;
extern const M68kDispatchTable lkv_slave_table;

const ObGameRecord* lkv_game() {
    static const ObGameRecord g = {
        .title = "Lokvar Hover", .tag = "lkv", .prefix = "LV", .short_name = "lkv", .log_file = "lokvhovr.log",
        .roms = kLkvRomTable.files, .zips = kLkvZipNames, .zip_count = 3,
        .master = &lkv_master_table, .slave = &lkv_slave_table,
        .after_frame = nullptr, .at_exit = nullptr,
        .settings_file = "lkv_controls.cfg", .host_tag = "LV", .host_short = "lv", .nvram_file = "lkv.nv",
    };
    return &g;
}
