// The light guns under a virtual X display: XTest input reaching the XInput2 source and
// the device table, and the mapping on a real window (the binary starts itself under
// xvfb-run; without a display the tests skip).
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "boards/mips/host/mb_guns.h"
#include "platform/env.h"
#include "platform/gun_source.h"

namespace {

// Polls until the table's device with this id has seen events, at most about a second.
int wait_for_events(const char* id_part) {
    for (int round = 0; round < 100; round++) {
        mb_rawinput_poll();
        for (int i = 0; i < mb_gun_device_count(); i++)
            if (strstr(mb_gun_device_id(i), id_part) && mb_gun_device_events(i) > 0) return i;
        usleep(10000);
    }
    return -1;
}

TEST(GunsXi2, XTestMotionReachesTheTable) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) GTEST_SKIP() << "no X display";
    GunSource xi2{};
    if (!gun_source_open_xi2(&xi2, nullptr)) {
        XCloseDisplay(dpy);
        GTEST_SKIP() << xi2.status;
    }
    EXPECT_STREQ(xi2.status, "");
    GunDevice listed[16];
    const int n = gun_source_enumerate(&xi2, listed, 16);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(strncmp(listed[i].id, "xi2:", 4), 0) << listed[i].id;
    }
    mb_rawinput_use_source(&xi2);
    mb_rawinput_enumerate();
    const int before = mb_gun_device_count();
    EXPECT_EQ(before, n);

    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    XTestFakeMotionEvent(dpy, -1, (w - 1) / 4, (h - 1) / 2, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XFlush(dpy);
    // The XTest pointer is not listed; its first report adds it.
    const int i = wait_for_events("xi2:");
    ASSERT_GE(i, 0);
    EXPECT_EQ(mb_gun_device_count(), before + 1);
    ASSERT_GE(mb_gun_select_device(mb_gun_device_id(i)), 0);
    MbGunReading r{};
    for (int round = 0; round < 100 && !(r.buttons & GUN_BUTTON_LEFT); round++) {
        ASSERT_EQ(mb_gun_read(&r), 1);
        if (!(r.buttons & GUN_BUTTON_LEFT)) usleep(10000);
    }
    EXPECT_EQ(r.absolute, 1);
    EXPECT_NEAR(r.x, 0.25f, 0.01f);
    EXPECT_NEAR(r.y, 0.5f, 0.01f);
    EXPECT_EQ(r.buttons, (uint32_t)GUN_BUTTON_LEFT);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XFlush(dpy);
    for (int round = 0; round < 100 && mb_gun_buttons(); round++) usleep(10000);
    EXPECT_EQ(mb_gun_buttons(), 0u);

    // Vendor and product from the device's product property (set here on the virtual
    // server's own mouse, which has none).
    if (n > 0) {
        const int device = (int)listed[0].handle;
        uint32_t ids[2] = {0x046D, 0xC52B};  // 32-bit items in XI2
        XIChangeProperty(dpy, device, XInternAtom(dpy, "Device Product ID", False), XA_INTEGER, 32,
                         PropModeReplace, (unsigned char*)ids, 2);
        XSync(dpy, False);
        mb_rawinput_enumerate();
        const std::string want = "xi2:VID_046D&PID_C52B:" + std::to_string(device);
        EXPECT_STREQ(mb_gun_device_id(0), want.c_str());
        EXPECT_STREQ(mb_gun_device_label(0), "Mouse VID_046D PID_C52B");
        EXPECT_EQ(mb_gun_select_device("046d"), 0);
    }

    mb_rawinput_use_source(nullptr);
    gun_source_close(&xi2);
    XCloseDisplay(dpy);
}

float g_area[4] = {240, 0, 1440, 1080};
int fixed_area(float* x, float* y, float* w, float* h) {
    *x = g_area[0], *y = g_area[1], *w = g_area[2], *h = g_area[3];
    return g_area[2] > 0;
}

TEST(GunsWindow, MapOnAWindowAndItsLogLine) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    SDL_Window* win = SDL_CreateWindow("guns", 0, 0, 1920, 1080, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (!win) {
        SDL_Quit();
        GTEST_SKIP() << SDL_GetError();
    }
    int dx = 0, dy = 0, dw = 0, dh = 0;
    mb_host_desktop_bounds(&dx, &dy, &dw, &dh);
    EXPECT_EQ(dw, 1920);
    EXPECT_EQ(dh, 1080);

    setenv("TM_GUNLOG", "1", 1);
    env_reset_for_test();
    GunSource fake{};
    gun_source_open_fake(&fake);
    mb_rawinput_use_source(&fake);
    const uint64_t gun = gun_fake_add(&fake, "fake:VID_046D&PID_C52B:1", 1, 1);
    testing::internal::CaptureStdout();
    mb_rawinput_enumerate();
    MbGunAim aim{};
    auto map = [&] { return mb_gun_map(&aim.x, &aim.y, &aim.on_picture, &aim.buttons, &aim.events); };
    EXPECT_FALSE(map());  // no window yet
    mb_rawinput_register(win, fixed_area);
    EXPECT_FALSE(map());  // no device chosen
    ASSERT_EQ(mb_gun_select_device("1"), 0);
    mb_gun_set_map_mode(2);
    GunReport r{};
    r.handle = gun, r.flags = GUN_REPORT_ABSOLUTE, r.x = 0.5f, r.y = 0.5f, r.down = GUN_BUTTON_LEFT;
    gun_fake_push(&fake, &r);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(win, &ww, &wh);
    ASSERT_TRUE(map());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ww, 1920);  // the virtual screen's size, no window manager
    EXPECT_EQ(wh, 1080);
    if (ww == 1920 && wh == 1080) {
        EXPECT_NEAR(aim.x, 0.5f, 1e-4);
        EXPECT_NEAR(aim.y, 0.5f, 1e-4);
        EXPECT_TRUE(aim.on_picture);
        EXPECT_NE(out.find("[GUN] map 2: device 0.500,0.500 -> window 960,540 of 1920x1080 (at "), std::string::npos)
            << out;
        EXPECT_NE(out.find("desktop 0,0 1920x1080; picture 240,0 1440x1080) -> 0.500,0.500\n"), std::string::npos)
            << out;
    }
    EXPECT_EQ(aim.buttons, (uint32_t)GUN_BUTTON_LEFT);
    EXPECT_EQ(aim.events, 2u);
    // Aimed at a bar: off, and the next log line only 60 calls later.
    r = GunReport{};
    r.handle = gun, r.flags = GUN_REPORT_ABSOLUTE, r.x = 0.02f, r.y = 0.5f;
    gun_fake_push(&fake, &r);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 60; i++) ASSERT_TRUE(map());
    out = testing::internal::GetCapturedStdout();
    EXPECT_LT(aim.x, 0.0f);
    EXPECT_FALSE(aim.on_picture);
    EXPECT_NE(out.find(" (off)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[GUN] map"), out.rfind("[GUN] map")) << out;
    g_area[2] = 0;  // no game area yet
    EXPECT_FALSE(map());

    mb_rawinput_use_source(nullptr);
    unsetenv("TM_GUNLOG");
    env_reset_for_test();
    SDL_DestroyWindow(win);
    SDL_Quit();
}

}  // namespace
