// The older-board test game: lkv's main with its own record, and small master and slave
// programs in translated form (translated/testgame_older).
#include <cstdio>
#include <cstdlib>

#include "boards/older/older_board.h"
#include "boards/older/older_main.h"
#include "games/testgame_older/testgame_older_roms.h"
#include "platform/env.h"

extern const M68kDispatchTable to_master_table;
extern const M68kDispatchTable to_slave_table;
uint32_t to_native_passes();

namespace {

long g_reset_at = -1;

uint32_t shared32(uint32_t a) {
    return ob_board_read_sized(0, a, 4);
}

// TO_RESET_AT=N: a board reset after frame N (the reset a cabinet's service switch gives).
void after_frame(uint32_t frames) {
    if (g_reset_at > 0 && (long)frames == g_reset_at) ob_board_reset();
}

void at_exit() {
    printf("[TO] vblanks %u, boots master %u slave %u, cross-CPU %u/%u, native %u\n", shared32(kToVblankCount),
           ob_board_read_sized(0, kToMasterBoots, 1), shared32(kToSlaveBoots), shared32(kToMasterCrossCount),
           shared32(kToSlaveCrossCount), to_native_passes());
    ObDspCounters d;
    ob_dsp_export(&d);
    printf("[TO] dsp frames %u, quads %llu\n", d.frames, (unsigned long long)d.polygons);
}

}  // namespace

int main(int argc, char** argv) {
    g_reset_at = env_decimal("TO_RESET_AT", -1);
    static const ObGameRecord g = {
        .title = "Test Game Older", .tag = "TO", .prefix = "TO", .short_name = "to", .log_file = "testgame_older.log",
        .roms = kToRomTable.files, .zips = kToZipNames, .zip_count = 3,
        .master = &to_master_table, .slave = &to_slave_table,
        .after_frame = after_frame, .at_exit = at_exit,
    };
    return ob_main(argc, argv, &g);
}
