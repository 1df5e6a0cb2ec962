// The older-board test game: lkv's main with its own record, and small master and slave
// programs in translated form (translated/testgame_older).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/older/drixo_mcu.h"
#include "boards/older/older_board.h"
#include "boards/older/older_main.h"
#include "boards/older/sound_board.h"
#include "games/testgame_older/testgame_older_roms.h"
#include "translated/testgame_older/testgame_older_programs.h"
#include "net/net_client.h"
#include "platform/env.h"

extern const M68kDispatchTable to_master_table;
extern const M68kDispatchTable to_slave_table;
uint32_t to_native_passes();

namespace {

long g_reset_at = -1;

uint32_t shared32(uint32_t a) {
    return ob_board_read_sized(0, a, 4);
}

long g_input_at = -1;
long g_leave_at = -1;
bool g_dpram_log = false;
uint8_t g_dpram_last[4];
int g_test_switch = -1;  // byte 3 bit 0 of the last frame's cabinet record; -1 before the first

void print_dpram(uint32_t frames) {
    printf("[TO] dual-port RAM after frame %u: %02X %02X %02X %02X\n", frames, ob_board.dpram[0], ob_board.dpram[1],
           ob_board.dpram[2], ob_board.dpram[3]);
}

// TO_RESET_AT=N: a board reset after frame N (the reset a cabinet's service switch gives).
// TO_INPUT_AT=N: a scripted cabinet input after frame N (a coin, all switches of bytes 0
// and 2 down, A/D channel 0 at 0x42, byte 12 0x5A), with the I/O program's copy of it in
// the dual-port RAM printed after frames N and N + 1.
// TO_DPRAM_LOG set: the dual-port RAM line after each frame that changed the I/O
// program's copy of the input.
// A change of the test switch restarts the program, as the game's own does (its developer
// entry then takes the master's entry at 0x4008).
// TO_NET_LEAVE_AT=N: this copy leaves the network game after frame N (a player who
// disconnects mid-battle).
void after_frame(uint32_t frames) {
    if (g_leave_at > 0 && (long)frames == g_leave_at) net_disconnect();
    ObCabinetInput now;
    ob_drixo_get_input(&now);
    const int test = now.b[3] & 1;
    if (g_test_switch >= 0 && test != g_test_switch) ob_board_reset();
    g_test_switch = test;
    if (g_reset_at > 0 && (long)frames == g_reset_at) ob_board_reset();
    if (g_input_at > 0 && (long)frames == g_input_at) {
        print_dpram(frames);
        ObCabinetInput in;
        ob_drixo_input_idle(&in);
        in.b[0] = in.b[2] = 0x00;
        in.b[1] = 0xFE;
        in.b[4] = 0x42;
        in.b[12] = 0x5A;
        ob_drixo_set_input(&in);
    }
    if (g_input_at > 0 && (long)frames == g_input_at + 1) print_dpram(frames);
    if (g_dpram_log && (frames == 1 || memcmp(g_dpram_last, ob_board.dpram, 4) != 0)) {
        memcpy(g_dpram_last, ob_board.dpram, 4);
        print_dpram(frames);
    }
}

void at_exit() {
    printf("[TO] vblanks %u, boots master %u slave %u, cross-CPU %u/%u, native %u\n", shared32(kToVblankCount),
           ob_board_read_sized(0, kToMasterBoots, 1), shared32(kToSlaveBoots), shared32(kToMasterCrossCount),
           shared32(kToSlaveCrossCount), to_native_passes());
    uint16_t pc = 0;
    const int stopped = ob_snd_stopped(&pc);
    printf("[TO] sound %s, %s, count byte %02X\n", ob_snd_mode_name(), stopped ? "stopped" : "running",
           ob_board.dpram[kToSoundDpramCount & 0x7FF]);
    printf("[TO] link interrupts %u, receive pointer %03X\n", shared32(kToSlaveLinkCount),
           ob_board_read_sized(0, kToSlaveLinkLast, 2));
    printf("[TO] NVRAM link byte %02X, checksum %02X\n", ob_board.nvram[8], ob_board.nvram[0x16]);
    ObDspCounters d;
    ob_dsp_export(&d);
    printf("[TO] dsp frames %u, quads %llu\n", d.frames, (unsigned long long)d.polygons);
}

}  // namespace

int main(int argc, char** argv) {
    g_reset_at = env_decimal("TO_RESET_AT", -1);
    g_input_at = env_decimal("TO_INPUT_AT", -1);
    g_leave_at = env_decimal("TO_NET_LEAVE_AT", -1);
    g_dpram_log = env_text("TO_DPRAM_LOG") != nullptr;
    static const ObGameRecord g = {
        .title = "Test Game Older", .tag = "TO", .prefix = "TO", .short_name = "to", .log_file = "testgame_older.log",
        .roms = kToRomTable.files, .zips = kToZipNames, .zip_count = 3,
        .master = &to_master_table, .slave = &to_slave_table,
        .after_frame = after_frame, .at_exit = at_exit,
        .settings_file = "testgame_older_controls.cfg", .host_tag = "TO", .host_short = "to",
        .nvram_file = "testgame_older.nv",
    };
    return ob_main(argc, argv, &g);
}
