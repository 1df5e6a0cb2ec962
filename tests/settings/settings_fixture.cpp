/*
 * Gives the settings tests a known start: reset_settings puts back the host settings copied at
 * start-up and a fresh copy of zv's descriptor, and both constructor and destructor clear ENG_SET,
 * so neither changes nor overrides carry into the next test.
 */
#include "tests/settings/settings_fixture.h"

#include <stdlib.h>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"

GameDescriptor test_desc = zv_descriptor;
const GameDescriptor* game_desc = &test_desc;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

namespace {
const HostSettings kBuiltIn = host_settings;
}

void SettingsTest::reset_settings() {
    host_settings = kBuiltIn;
    test_desc = zv_descriptor;
    game_desc = &test_desc;
}

SettingsTest::SettingsTest() {
    reset_settings();
    unsetenv("ENG_SET");
}

SettingsTest::~SettingsTest() { unsetenv("ENG_SET"); }

bool SettingsTest::write(const std::string& name, const std::string& text) const {
    return write_file(path(name), text);
}

std::string SettingsTest::read(const std::string& name) const { return read_file(path(name)); }
