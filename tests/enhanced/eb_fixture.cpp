/*
 * Puts the enhanced board into a known state for unit tests and supplies a minimal game record,
 * plus helpers for temporary files. Set-up resets the board before it selects the descriptor,
 * since options and hooks are taken from that descriptor, and then binds and resets the 68K. It
 * works on shared global state, so a test calls it before it touches the board.
 */
#include "tests/enhanced/eb_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {
const EbButtonName kButtons[] = {{"coin", 0x01}, {"trigger", 0x10}};
const EbBoardHooks kHooks = {"FX", nullptr, nullptr, nullptr};
void no_entry() {}
}  // namespace

const EbGameDescriptor eb_fixture_desc = [] {
    EbGameDescriptor d{};
    d.title = "Fixture Game";
    d.tag = "FX";
    d.short_name = "fx";
    d.log_name = "fx.log";
    d.board = &kHooks;
    d.analog_index[0] = 1;
    d.analog_index[1] = 2;
    d.wave_size = 0x1000000;
    d.sprite_memory_size = 0x1000000;
    d.entry_reset = no_entry;
    d.ppf = 67000;
    d.buttons = kButtons;
    d.button_count = 2;
    d.pedal_value = 700;
    return d;
}();

void eb_fixture_setup(const EbGameDescriptor* desc, const M68kDispatchTable* table) {
    eb_board_reset_for_tests();
    eb_desc = desc ? desc : &eb_fixture_desc;
    eb_options_reset(&eb_opts, eb_desc);
    eb_board_set_hooks(eb_desc->board);
    eb_sched_set_services(nullptr);
    eb_sched_reset();
    // Static, because the CPU stays bound to the table after this function returns.
    static const M68kDispatchTable kEmpty = {nullptr, nullptr, nullptr, 0};
    eb_m68k_bind(table ? table : &kEmpty);
    M68kCpu* c = eb_m68k_cpu();
    // Clearing comes before A7 and SR are set, or it would wipe them.
    memset(&c->regs, 0, sizeof c->regs);
    memset(&c->clock, 0, sizeof c->clock);
    m68k_set_reg32(&c->regs, M68K_A7, 0xE3FF00);
    // 0x2000 sets only the supervisor bit, which leaves the interrupt mask at 0.
    m68k_set_sr(&c->regs, 0x2000);
    m68k_shadow_push(M68K_SENTINEL);
    c->clock.budget = 1 << 30;
}

std::string eb_temp_dir(const char* prefix) {
    std::string d = std::string("/tmp/") + prefix + "_XXXXXX";
    // mkdtemp fills in the X characters inside d itself, so d then holds the real path.
    return mkdtemp(d.data()) ? d : "";
}

void eb_write_file(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}
