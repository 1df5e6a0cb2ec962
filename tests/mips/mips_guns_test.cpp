// The light-gun table, choice and mapping over the fake pointer source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "boards/mips/host/mb_guns.h"
#include "platform/env.h"
#include "platform/gun_source.h"

namespace {

struct Guns : testing::Test {
    GunSource src{};
    void SetUp() override {
        unsetenv("TM_GUNLOG");
        env_reset_for_test();
        gun_source_open_fake(&src);
        mb_rawinput_use_source(&src);
    }
    void TearDown() override {
        mb_rawinput_use_source(nullptr);
        unsetenv("TM_GUNLOG");
        env_reset_for_test();
    }
    // Two absolute guns of two makers and a plain mouse without product ids.
    void three() {
        gun_fake_add(&src, "fake:VID_1234&PID_5678:1", 1, 1);
        gun_fake_add(&src, "fake:VID_046D&PID_C52B:2", 1, 1);
        gun_fake_add(&src, "fake:3", 0, 1);
        mb_rawinput_enumerate();
    }
    void push(uint64_t h, float x, float y, int dx = 0, int dy = 0, uint32_t down = 0, uint32_t up = 0) {
        GunReport r{};
        r.handle = h;
        r.flags = x >= 0 || y >= 0 ? (uint32_t)GUN_REPORT_ABSOLUTE : 0u;
        r.x = x, r.y = y, r.dx = dx, r.dy = dy, r.down = down, r.up = up;
        gun_fake_push(&src, &r);
    }
};

TEST_F(Guns, SelectionByNumberIdNameAndRefusals) {
    three();
    ASSERT_EQ(mb_gun_device_count(), 3);
    EXPECT_STREQ(mb_gun_device_label(1), "Mouse VID_046D PID_C52B");
    EXPECT_STREQ(mb_gun_device_label(2), "Mouse");
    struct Case {
        const char* text;
        int index;
    } cases[] = {
        {"2", 1},          {"046d", 1},         {"vid_046D", 1}, {"c52b", 1}, {"fake:3", 2},
        {"mouse", 0},      {"3", 2},            {"4", -1},       {"", -1},
        {"0", 1},  // not a positive number: a part of the second one's name
        {"/dev/input/event3", -1}, {"\\\\?\\HID#VID_046D", -1}, {"C:VID_046D", -1}, {"zz", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mb_gun_select_device(c.text), c.index) << c.text;
        EXPECT_EQ(mb_gun_selected_index(), c.index) << c.text;
    }
    EXPECT_EQ(mb_gun_select_device(nullptr), -1);
    EXPECT_STREQ(mb_gun_selected_id(), "");
    EXPECT_EQ(mb_gun_device_id(3), nullptr);
    EXPECT_EQ(mb_gun_device_label(-1), nullptr);
}

TEST_F(Guns, ReEnumerationKeepsTheDeviceById) {
    const uint64_t a = gun_fake_add(&src, "fake:VID_1234&PID_5678:1", 1, 1);
    gun_fake_add(&src, "fake:VID_046D&PID_C52B:2", 1, 1);
    mb_rawinput_enumerate();
    ASSERT_EQ(mb_gun_select_device("2"), 1);
    // The first one is unplugged and plugged again (now listed last), a third one comes.
    gun_fake_remove(&src, a);
    gun_fake_add(&src, "fake:VID_1234&PID_5678:1", 1, 1);
    gun_fake_add(&src, "fake:VID_AAAA&PID_BBBB:4", 1, 1);
    mb_rawinput_enumerate();
    EXPECT_EQ(mb_gun_selected_index(), 0);
    EXPECT_STREQ(mb_gun_selected_id(), "fake:VID_046D&PID_C52B:2");
    // Gone: the system pointer, and the id waits for the device to come back.
    gun_fake_remove(&src, 2);
    mb_rawinput_enumerate();
    EXPECT_EQ(mb_gun_selected_index(), -1);
    gun_fake_add(&src, "fake:VID_046D&PID_C52B:2", 1, 1);
    mb_rawinput_enumerate();
    EXPECT_EQ(mb_gun_selected_index(), 2);
}

TEST_F(Guns, SeventeenthDeviceIsIgnored) {
    uint64_t last = 0;
    for (int i = 0; i < 17; i++) last = gun_fake_add(&src, ("fake:VID_0001&PID_00" + std::to_string(10 + i)).c_str(), 0, 1);
    mb_rawinput_enumerate();
    EXPECT_EQ(mb_gun_device_count(), 16);
    EXPECT_EQ(mb_gun_device_name(last), -1);
    push(last, -1, -1, 5, 5);
    mb_rawinput_poll();
    EXPECT_EQ(mb_gun_device_count(), 16);
    EXPECT_EQ(mb_gun_select_device("17"), -1);
    EXPECT_EQ(mb_gun_select_device("16"), 15);
}

TEST_F(Guns, ReportsReadsAndNewDevices) {
    three();
    ASSERT_EQ(mb_gun_select_device("1"), 0);
    MbGunReading r{};
    ASSERT_EQ(mb_gun_read(&r), 1);
    EXPECT_FLOAT_EQ(r.x, 0.5f);  // no report yet: the centre
    EXPECT_EQ(r.events, 0u);
    push(1, 0.25f, 0.75f);
    push(1, 0.3f, -1);  // only x moved
    push(1, -1, -1, 0, 0, GUN_BUTTON_LEFT | GUN_BUTTON_4);
    push(1, -1, -1, 0, 0, GUN_BUTTON_LEFT);  // no change: no event
    push(3, -1, -1, 4, -2);
    push(3, -1, -1, 1, 1);
    ASSERT_EQ(mb_gun_read(&r), 1);
    EXPECT_FLOAT_EQ(r.x, 0.3f);
    EXPECT_FLOAT_EQ(r.y, 0.75f);
    EXPECT_EQ(r.buttons, (uint32_t)(GUN_BUTTON_LEFT | GUN_BUTTON_4));
    EXPECT_EQ(r.events, 4u);
    EXPECT_EQ(mb_gun_buttons(), (uint32_t)(GUN_BUTTON_LEFT | GUN_BUTTON_4));
    EXPECT_EQ(mb_gun_device_events(2), 2u);
    push(1, -1, -1, 0, 0, 0, GUN_BUTTON_LEFT);
    ASSERT_EQ(mb_gun_read(&r), 1);
    EXPECT_EQ(r.events, 1u);
    EXPECT_EQ(r.buttons, (uint32_t)GUN_BUTTON_4);
    // The relative one: movement adds up and a read clears it.
    ASSERT_EQ(mb_gun_select_device("3"), 2);
    ASSERT_EQ(mb_gun_read(&r), 1);
    EXPECT_EQ(r.dx, 5);
    EXPECT_EQ(r.dy, -1);
    EXPECT_EQ(r.absolute, 0);
    ASSERT_EQ(mb_gun_read(&r), 1);
    EXPECT_EQ(r.dx, 0);
    // A report from a device plugged in since the list adds it.
    const uint64_t late = gun_fake_add(&src, "fake:VID_0B0B&PID_0C0C:9", 1, 1);
    push(late, 0.1f, 0.2f);
    EXPECT_EQ(mb_gun_device_events(3), 1u);
    EXPECT_STREQ(mb_gun_device_id(3), "fake:VID_0B0B&PID_0C0C:9");
    // Unknown to the source: "?".
    push(77, 0.1f, 0.2f);
    mb_rawinput_poll();
    EXPECT_STREQ(mb_gun_device_id(4), "?");
    EXPECT_STREQ(mb_gun_device_label(4), "Mouse");
    ASSERT_EQ(mb_gun_select_device(nullptr), -1);
    EXPECT_EQ(mb_gun_read(&r), 0);
    EXPECT_EQ(mb_gun_buttons(), 0u);
}

TEST_F(Guns, OtherDeviceAndStatus) {
    EXPECT_EQ(mb_gun_other_device(), -1);  // nothing listed
    three();
    EXPECT_STREQ(mb_rawinput_status(), "");
    EXPECT_EQ(mb_gun_other_device(), 0);  // none chosen: the first
    mb_gun_select_device("1");
    EXPECT_EQ(mb_gun_other_device(), 1);
    mb_gun_select_device("2");
    EXPECT_EQ(mb_gun_other_device(), 0);
    EXPECT_TRUE(mb_gun_device_readable(0));
    EXPECT_FALSE(mb_gun_device_readable(3));
    // Devices that cannot be read: the status says why.
    GunSource other{};
    gun_source_open_fake(&other);
    mb_rawinput_use_source(&other);
    gun_fake_add(&other, "fake:VID_046D&PID_C52B:1", 0, 0);
    mb_rawinput_enumerate();
    EXPECT_FALSE(mb_gun_device_readable(0));
    EXPECT_NE(std::string(mb_rawinput_status()).find("system pointer"), std::string::npos);
    EXPECT_EQ(mb_gun_other_device(), 0);
}

TEST_F(Guns, LogLinesAndMapMode) {
    testing::internal::CaptureStdout();
    gun_fake_add(&src, "fake:VID_0001&PID_0002:7", 0, 1);
    mb_rawinput_enumerate();
    mb_gun_select_device("1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // quiet without the switch
    gun_fake_remove(&src, 1);
    setenv("TM_GUNLOG", "1", 1);
    env_reset_for_test();
    testing::internal::CaptureStdout();
    three();
    mb_gun_select_device("046d");
    mb_gun_select_device("zz");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[GUN] raw input device \"Mouse VID_046D PID_C52B\" id fake:VID_046D&PID_C52B:2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[GUN] raw input device \"Mouse\" id fake:3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[GUN] using \"Mouse VID_046D PID_C52B\" (fake:VID_046D&PID_C52B:2)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[GUN] no device matches \"zz\": the system pointer\n"), std::string::npos) << out;

    // The mapping mode is kept in range.
    mb_gun_set_map_mode(-3);
    EXPECT_EQ(mb_gun_map_mode(), 0);
    mb_gun_set_map_mode(9);
    EXPECT_EQ(mb_gun_map_mode(), 2);
}

// A 1920x1080 window at 100,50 on a desktop of two 1920x1080 displays, the 4:3 game area
// in its middle (black bars of 240 pixels each side).
MbGunView full_hd() {
    MbGunView v{};
    v.window_w = 1920, v.window_h = 1080, v.drawable_w = 1920, v.drawable_h = 1080;
    v.window_x = 100, v.window_y = 50;
    v.window_display_known = true, v.window_display = MbGunRect{0, 0, 1920, 1080};
    v.display0_known = true, v.display0 = MbGunRect{0, 0, 1920, 1080};
    v.desktop = MbGunRect{0, 0, 3840, 1080};
    v.area_x = 240, v.area_y = 0, v.area_w = 1440, v.area_h = 1080;
    return v;
}

TEST(GunMapping, AbsoluteModesAndBars) {
    const MbGunView v = full_hd();
    float cursor[2] = {-1, -1};
    MbGunAim aim{};
    float wx = 0, wy = 0;
    // Mode 2, the window: the middle maps to the middle.
    MbGunReading r{0.5f, 0.5f, 0, 0, 1, 3, 1, 0};
    mb_gun_map_view(&v, 2, &r, cursor, &aim, &wx, &wy);
    EXPECT_FLOAT_EQ(aim.x, 0.5f);
    EXPECT_FLOAT_EQ(aim.y, 0.5f);
    EXPECT_TRUE(aim.on_picture);
    EXPECT_EQ(aim.buttons, 1u);
    EXPECT_EQ(aim.events, 3u);
    // On the left bar: outside 0..1, not on the picture.
    r.x = 0.05f;
    mb_gun_map_view(&v, 2, &r, cursor, &aim, nullptr, nullptr);
    EXPECT_LT(aim.x, 0.0f);
    EXPECT_FALSE(aim.on_picture);
    r.x = 0.95f;
    mb_gun_map_view(&v, 2, &r, cursor, &aim, nullptr, nullptr);
    EXPECT_GT(aim.x, 1.0f);
    EXPECT_FALSE(aim.on_picture);
    // Mode 0, the whole desktop: x 0.25 of 3840 is 960, 860 in the window.
    r.x = 0.25f;
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 860.0f);
    EXPECT_FLOAT_EQ(wy, 490.0f);
    EXPECT_NEAR(aim.x, (860.0f - 240) / 1440, 1e-6);
    // Mode 1, the window's monitor.
    mb_gun_map_view(&v, 1, &r, cursor, &aim, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 380.0f);
    // The device's own edges are off even where they land on the picture.
    r.x = 0.0f;
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_FALSE(aim.on_picture);
    // A window of half the drawable's units (high density): the same fractions.
    MbGunView hd = v;
    hd.window_w = 960, hd.window_h = 540;
    r.x = 0.5f, r.y = 0.25f;
    mb_gun_map_view(&hd, 2, &r, cursor, &aim, nullptr, nullptr);
    EXPECT_FLOAT_EQ(aim.x, 0.5f);
    EXPECT_FLOAT_EQ(aim.y, 0.25f);
}

TEST(GunMapping, RelativeMouseAtTheRightEdgeIsOff) {
    MbGunView v = full_hd();
    float cursor[2] = {-1, -1};
    MbGunAim aim{};
    float wx = 0, wy = 0;
    MbGunReading r{};  // relative: starts at the window centre
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 960.0f);
    EXPECT_TRUE(aim.on_picture);
    r.dx = 800;  // 1760: on the right bar
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 1760.0f);
    EXPECT_GT(aim.x, 1.0f);
    EXPECT_FALSE(aim.on_picture);
    r.dx = 5000;  // pressed against the edge
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 1919.0f);
    EXPECT_FALSE(aim.on_picture);
    // A window filled by the picture: the edge alone makes it off.
    v.area_x = 0, v.area_w = 1920;
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_LE(aim.x, 1.0f);
    EXPECT_FALSE(aim.on_picture);
    r.dx = -10;
    mb_gun_map_view(&v, 0, &r, cursor, &aim, &wx, &wy);
    EXPECT_TRUE(aim.on_picture);
}

}  // namespace
