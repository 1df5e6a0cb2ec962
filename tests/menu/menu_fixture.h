// Menu tests: each runs in a fresh folder (the setters save the settings file there),
// from the built-in settings, on a GUI context without a window.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/game_descriptor.h"
#include "tests/host/scratch_cwd.h"

// zv's descriptor, or one with three cars and two test-mode entries.
void use_zv_descriptor();
void use_car_descriptor();
extern int g_test_car;  // the car the car descriptor's game has chosen
extern GameDescriptor test_desc;  // the descriptor game_desc points at

class MenuTest : public ::testing::Test {
protected:
    MenuTest();
    ~MenuTest() override;
    // The label and value of an item.
    std::string label(int page, int item);
    std::string value(int page, int item);

private:
    ScratchCwd scratch_;
};
