#include "tests/settings/settings_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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
    std::ofstream f(path(name), std::ios::binary);
    f << text;
    return bool(f);
}

std::string SettingsTest::read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    if (!f) return "<missing>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
