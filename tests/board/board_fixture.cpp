/*
 * Gives the board tests one known starting point and a few file and text helpers. A constant
 * descriptor is the master copy; a reset copies it over the global one that game_desc points to,
 * then clears the CPU statistics, memory, handlers, board and EEPROM state and two environment
 * switches. A test may therefore edit the global descriptor, as the next reset undoes it.
 */
#include "tests/board/board_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/board_io.h"
#include "core/eeprom.h"
#include "core/m68k_memory.h"
#include "core/rd_hooks.h"

static const GameDescriptor kBase = [] {
    GameDescriptor d{};
    d.set_name = "testset";
    d.title = "Test";
    d.eeprom_file = "t_eeprom.nv";
    d.program_roms[0] = "p0.bin";
    d.program_roms[1] = "p1.bin";
    d.program_roms[2] = "p2.bin";
    d.program_roms[3] = "p3.bin";
    d.analog_offsets[0] = 32;
    d.analog_offsets[1] = 992;
    d.analog_offsets[2] = 3008;
    d.initial_switches = 0xFEFF;
    d.mode_word_addr = 0x1000A332;
    d.mode_values[0] = 0x0012;
    d.mode_values[1] = 0x0017;
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}();

GameDescriptor g_test_desc = kBase;
const GameDescriptor* game_desc = &g_test_desc;

static M68kCpu s_cpu;

M68kStats* test_stats() { return &s_cpu.stats; }

void board_test_reset() {
    g_test_desc = kBase;
    game_desc = &g_test_desc;
    memset(&s_cpu.stats, 0, sizeof s_cpu.stats);
    m68k_cur = &s_cpu;
    m68k_memory_clear();
    m68k_set_io_handlers(nullptr, nullptr);
    memset(board_io_state(), 0, sizeof(BoardIoState));
    eeprom_reset_state();
    rd_check_active = rd_io_replay = rd_io_write_seen = rd_run_unverifiable = 0;
    rd_read_logging = rd_fuzz_run = 0;
    unsetenv("ZV_DSW");
    unsetenv("ZV_EEPROM_FILL");
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression, so the file is closed after a short write too, and a
    // failed flush counts as an error.
    return fclose(f) == 0 && ok;
}

long file_size(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    // The needle must not be empty, or p would stay where it is and the loop would not end.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
        n++;
    return n;
}
