/*
 * Puts the process-wide environment, settings, GUI and menu state into a known condition before a
 * test and tears the GUI and menu down after it, leaving init to the test so it can add pages or
 * options first.
 */
#include "tests/uix/uix_fixture.h"

#include <stdlib.h>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/display_settings.h"
#include "host/ui_backend.h"
#include "host/uix_pages.h"
#include "host/xhair_image.h"

// The host library links the base board's records; the shared menu uses none of them.
const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

UixTest::UixTest() {
    unsetenv("ENG_SET");
    unsetenv("ENG_UI_OPEN");
    unsetenv("ENG_WIDESCREEN");
    unsetenv("ENG_RESOLUTION");
    unsetenv("ENG_WIDE_HUD");
    cfgx_load_display("settings.cfg", 0, false);
    xhair_scan_bases(nullptr);
    ui_shutdown();
    ui_init_headless(1.0f);
    uix_reset();
    uix_set_light_gun(false);
    ui_osd_message(nullptr, 0);
}

UixTest::~UixTest() {
    uix_reset();
    ui_shutdown();
    // EngUiOpenSelectsAndOpens leaves this variable set, and the environment outlives the test.
    unsetenv("ENG_UI_OPEN");
}

// A failed ASSERT returns from init alone; the calling test goes on.
void UixTest::init() { ASSERT_EQ(uix_init(nullptr, "test"), 1); }

std::string UixTest::name(const UixPage& page, int item) {
    char n[kUixNameBytes], v[kUixValueBytes];
    page.label(item, n, sizeof n, v, sizeof v);
    return n;
}

std::string UixTest::value(const UixPage& page, int item) {
    char n[kUixNameBytes], v[kUixValueBytes];
    page.label(item, n, sizeof n, v, sizeof v);
    return v;
}
