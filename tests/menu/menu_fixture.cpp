/*
 * Defines the globals that describe the game to the menu and brings them to a known state around
 * each test. game_desc is pointed at test_desc once, so a descriptor is swapped by overwriting
 * that object. The constructor restores settings, descriptor and environment before starting a
 * headless GUI context, and the destructor closes the menu before shutting that context down.
 */
#include "tests/menu/menu_fixture.h"

#include <stdlib.h>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/host.h"
#include "host/ui_backend.h"
#include "host/ui_menu.h"

GameDescriptor test_desc = zv_descriptor;
const GameDescriptor* game_desc = &test_desc;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};
int g_test_car;

namespace {
// Copied before main runs, so no test has changed host_settings yet.
const HostSettings kBuiltIn = host_settings;
const char* const kCars[3] = {"Alpha", "Beta", "Gamma"};
const TestModeEntry kEntries[2] = {
    {"Sprite viewer", 0x1000, "Gun cycles the sprite number"},
    {"Sound test", 0x2000, nullptr},
};
void select_car(int index) { g_test_car = index; }
int current_car() { return g_test_car; }
}  // namespace

void use_zv_descriptor() { test_desc = zv_descriptor; }

void use_car_descriptor() {
    // Start from a full copy, so that fields an earlier test changed, such as twin_stick, don't
    // carry over.
    test_desc = zv_descriptor;
    test_desc.cars = kCars;
    test_desc.car_count = 3;
    test_desc.select_car = select_car;
    test_desc.current_car = current_car;
    test_desc.test_entries = kEntries;
    test_desc.test_entry_count = 2;
}

MenuTest::MenuTest() {
    host_settings = kBuiltIn;
    use_zv_descriptor();
    g_test_car = 0;
    unsetenv("ENG_SET");
    unsetenv("ZV_UI_DEBUG");
    ui_shutdown();
    ui_init_headless(1.0f);
    ui_menu_reset();
    ui_osd_message(nullptr, 0);
}

MenuTest::~MenuTest() {
    ui_menu_close();
    ui_shutdown();
}

std::string MenuTest::label(int page, int item) {
    char l[64], v[96];
    ui_menu_item_text(page, item, l, sizeof l, v, sizeof v);
    return l;
}

std::string MenuTest::value(int page, int item) {
    char l[64], v[96];
    ui_menu_item_text(page, item, l, sizeof l, v, sizeof v);
    return v;
}
