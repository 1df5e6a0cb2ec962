// Shared fixture of the settings tests: a temporary folder that is the current folder,
// zv's descriptor in a copy the tests may change, and the settings reset to defaults.
#pragma once
#include <string>

#include "core/game_descriptor.h"
#include "host/host.h"
#include "tests/host/captured.h"
#include "tests/host/scratch_cwd.h"

extern GameDescriptor test_desc;  // a copy of zv's descriptor; game_desc points at it

class SettingsTest {
public:
    SettingsTest();
    ~SettingsTest();
    std::string path(const std::string& name) const { return scratch_.dir / name; }
    bool write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;  // "<missing>" when absent
    // Back to the built-in settings and zv's descriptor.
    static void reset_settings();

private:
    ScratchCwd scratch_;
};
