// Shared-menu tests: each runs in a fresh folder with the display settings loaded from an
// empty settings file there, on a GUI context without a window, with a fresh menu.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "host/uix_menu.h"
#include "tests/host/scratch_cwd.h"

class UixTest : public ::testing::Test {
protected:
    UixTest();
    ~UixTest() override;
    // uix_init with the built-in pages and any added before.
    void init();
    std::string name(const UixPage& page, int item);
    std::string value(const UixPage& page, int item);

private:
    ScratchCwd scratch_;
};
