#include "tests/settings/settings_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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
    char tmpl[] = "/tmp/eng_settings_XXXXXX";
    char* d = mkdtemp(tmpl);
    dir_ = d ? d : "/tmp";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "chdir " << dir_;
    reset_settings();
    unsetenv("ENG_SET");
}

SettingsTest::~SettingsTest() {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (dir_.rfind("/tmp/eng_settings_", 0) == 0 && system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    unsetenv("ENG_SET");
}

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

std::string capture_begin_end(void (*fn)(void*), void* arg) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn(arg);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
