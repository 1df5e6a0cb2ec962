#include "games/lkv/lkv_game.h"

#include "games/lkv/lkv_roms.h"

// The translated master and slave programs (translated/lkv).
extern const M68kDispatchTable lkv_master_table;
extern const M68kDispatchTable lkv_slave_table;

const ObGameRecord* lkv_game() {
    static ObGameRecord g = [] {
        ObGameRecord r{};
        r.title = "Lokvar Hover";
        r.tag = "lkv";
        r.prefix = "LV";
        r.short_name = "lkv";
        r.log_file = "lokvhovr.log";
        r.roms = kLkvRomTable.files;
        r.zips = kLkvZipNames;
        r.zip_count = 3;
        r.master = &lkv_master_table;
        r.slave = &lkv_slave_table;
        return r;
    }();
    return &g;
}
