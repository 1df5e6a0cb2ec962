// The pointer sources: the fake, and the evdev source over a made-up sysfs tree whose
// event nodes are plain files of input events.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/gun_source.h"
#include "tests/platform/temp_dir.h"

namespace {

TEST(GunSourceFake, DevicesReportsAndIds) {
    GunSource s{};
    ASSERT_TRUE(gun_source_open_fake(&s));
    const uint64_t a = gun_fake_add(&s, "fake:1", 1, 1);
    const uint64_t b = gun_fake_add(&s, "fake:2", 0, 0);
    GunDevice d[4];
    ASSERT_EQ(gun_source_enumerate(&s, d, 4), 2);
    EXPECT_EQ(d[1].handle, b);
    EXPECT_EQ(d[1].readable, 0);
    EXPECT_EQ(gun_source_enumerate(&s, d, 1), 1);  // bounded by the caller's room
    GunReport r{};
    r.handle = a;
    // The three reports carry dx 0, 1 and 2, which shows the order they come out in. The first
    // poll has room for 0 and 1, and the second puts the remaining 2 into got[0].
    for (int i = 0; i < 3; i++) r.dx = i, gun_fake_push(&s, &r);
    GunReport got[2];
    ASSERT_EQ(gun_source_poll(&s, got, 2), 2);  // the third waits
    ASSERT_EQ(gun_source_poll(&s, got, 2), 1);
    EXPECT_EQ(got[0].dx, 2);
    gun_fake_remove(&s, a);
    // A handle kept from before the removal must be refused, not answered with old data.
    EXPECT_FALSE(gun_source_describe(&s, a, d));
    gun_source_close(&s);
    EXPECT_EQ(gun_source_enumerate(&s, d, 4), 0);  // closed: nothing

    char id[GUN_ID_SIZE];
    // The ids are written as four upper-case hex digits with leading zeros, so 0x46d becomes 046D.
    // Negative ids leave out the whole vendor and product part.
    gun_make_id(id, "xi2", 0x46d, 0xc52b, "12");
    EXPECT_STREQ(id, "xi2:VID_046D&PID_C52B:12");
    gun_make_id(id, "xi2", -1, -1, "4");
    EXPECT_STREQ(id, "xi2:4");
    GunSource none{};
    // A refused open must still fill in the status, which has to mention the system pointer.
    EXPECT_FALSE(gun_source_open_for(&none, "offscreen"));
    EXPECT_NE(std::string(none.status).find("system pointer"), std::string::npos);
}

struct EvdevTree {
    TempDir dir;
    std::string sys() const { return dir / "sys"; }
    std::string dev() const { return dir / "dev"; }
    EvdevTree() {
        mkdir(sys().c_str(), 0755);
        mkdir(dev().c_str(), 0755);
    }
    // A node's capability masks (sysfs words, most significant first) and ids.
    void node(int n, const char* ev, const char* key, const char* rel, const char* abs, const char* vendor,
              const char* product) {
        const std::string base = sys() + "/event" + std::to_string(n);
        // The empty entry creates the node's own folder first, since mkdir needs the parent to
        // exist.
        for (const char* sub : {"", "/device", "/device/capabilities", "/device/id"})
            mkdir((base + sub).c_str(), 0755);
        write_file(base + "/device/capabilities/ev", std::string(ev) + "\n");
        write_file(base + "/device/capabilities/key", std::string(key) + "\n");
        write_file(base + "/device/capabilities/rel", std::string(rel) + "\n");
        write_file(base + "/device/capabilities/abs", std::string(abs) + "\n");
        write_file(base + "/device/id/vendor", std::string(vendor) + "\n");
        write_file(base + "/device/id/product", std::string(product) + "\n");
    }
    void events(int n, const std::vector<input_event>& list) {
        // The file holds the raw bytes of whole input_event structures, as a read from a real node
        // gives them. The length is passed along because the bytes contain zeros that would
        // otherwise end the string.
        write_file(dev() + "/event" + std::to_string(n),
                   std::string((const char*)list.data(), list.size() * sizeof(input_event)));
    }
};

input_event ev(int type, int code, int value) {
    input_event e{};
    e.type = (unsigned short)type, e.code = (unsigned short)code, e.value = value;
    return e;
}

// Mouse buttons (BTN_LEFT..BTN_EXTRA) in the fifth key word; a keyboard's letters in the first.
const char* kMouseKeys = "1f0000 0 0 0 0";
// BTN_LEFT is 272, which is 4 * 64 + 16, so it sits at bit 16 of the fifth 64-bit word from the
// right. That word is zero here, so this mask has no left button.
const char* kKeyboardKeys = "0 0 0 0 fffffffffffffffe";

// Of the five nodes, three count as pointers: 2, 5 and 10. They are created out of order and must
// come back by number, with event5 before event10, although sorting the names as text would put
// event10 first.
TEST(GunSourceEvdev, PointersOnlyWithTheirReports) {
    EvdevTree t;
    t.node(2, "17", kMouseKeys, "103", "0", "046d", "c52b");  // a mouse
    t.node(3, "120013", kKeyboardKeys, "0", "0", "046d", "c31c");  // a keyboard: never opened
    t.node(10, "b", kMouseKeys, "0", "3", "1234", "5678");  // an absolute gun
    t.node(5, "17", kMouseKeys, "3", "0", "0001", "0002");  // no node to read
    t.node(6, "1b", "0 0 0 0 0 ffff0000 0", "0", "3", "045e", "028e");  // a pad: no left button
    // SYN_REPORT closes a report. The first group gives one report with movement and a press, the
    // wheel group gives none, and the last gives one report holding both a press and a release.
    t.events(2, {ev(EV_REL, REL_X, 5), ev(EV_REL, REL_Y, -3), ev(EV_KEY, BTN_LEFT, 1), ev(EV_SYN, SYN_REPORT, 0),
                 ev(EV_REL, REL_WHEEL, 1), ev(EV_SYN, SYN_REPORT, 0), ev(EV_KEY, BTN_SIDE, 1),
                 ev(EV_KEY, BTN_LEFT, 0), ev(EV_SYN, SYN_REPORT, 0)});
    t.events(3, {ev(EV_KEY, KEY_A, 1), ev(EV_SYN, SYN_REPORT, 0)});
    t.events(10, {ev(EV_ABS, ABS_X, 16384), ev(EV_SYN, SYN_REPORT, 0), ev(EV_ABS, ABS_Y, 65535),
                  ev(EV_SYN, SYN_REPORT, 0)});
    GunSource s{};
    // Opening succeeds with an empty status although event5 cannot be read, because other pointers
    // can.
    EXPECT_TRUE(gun_source_open_evdev(&s, t.sys().c_str(), t.dev().c_str()));
    EXPECT_STREQ(s.status, "");
    GunDevice d[8];
    ASSERT_EQ(gun_source_enumerate(&s, d, 8), 3);
    EXPECT_STREQ(d[0].id, "evdev:VID_046D&PID_C52B:event2");
    EXPECT_EQ(d[0].absolute, 0);
    EXPECT_EQ(d[0].readable, 1);
    EXPECT_STREQ(d[1].id, "evdev:VID_0001&PID_0002:event5");
    EXPECT_EQ(d[1].readable, 0);
    EXPECT_STREQ(d[2].id, "evdev:VID_1234&PID_5678:event10");
    EXPECT_EQ(d[2].absolute, 1);
    GunDevice one{};
    ASSERT_TRUE(gun_source_describe(&s, d[2].handle, &one));
    EXPECT_STREQ(one.id, d[2].id);

    GunReport r[16];
    const int n = gun_source_poll(&s, r, 16);
    // Two reports come from the mouse and two from the absolute gun, grouped by device in listing
    // order.
    ASSERT_EQ(n, 4);  // the wheel alone is no report
    EXPECT_EQ(r[0].handle, d[0].handle);
    EXPECT_EQ(r[0].dx, 5);
    EXPECT_EQ(r[0].dy, -3);
    EXPECT_EQ(r[0].down, (uint32_t)GUN_BUTTON_LEFT);
    EXPECT_EQ(r[1].down, (uint32_t)GUN_BUTTON_4);
    EXPECT_EQ(r[1].up, (uint32_t)GUN_BUTTON_LEFT);
    EXPECT_EQ(r[2].handle, d[2].handle);
    EXPECT_EQ(r[2].flags, (uint32_t)GUN_REPORT_ABSOLUTE);
    // With 65535 as the far edge, 16384 / 65535 is about 0.250004, well inside the tolerance.
    EXPECT_NEAR(r[2].x, 0.25f, 1e-4);
    EXPECT_LT(r[2].y, 0.0f);  // not in this report
    EXPECT_FLOAT_EQ(r[3].y, 1.0f);
    EXPECT_EQ(gun_source_poll(&s, r, 16), 0);
    gun_source_close(&s);
}

TEST(GunSourceEvdev, AnOverrunDropsTheBrokenReport) {
    EvdevTree t;
    t.node(1, "17", kMouseKeys, "3", "0", "046d", "c52b");
    // SYN_DROPPED says that events were lost. The 7 before it belongs to a broken report, and the
    // 100 after it is also thrown away up to the next SYN_REPORT, so only the final movement of 1
    // is left.
    t.events(1, {ev(EV_REL, REL_X, 7), ev(EV_SYN, SYN_DROPPED, 0), ev(EV_REL, REL_X, 100), ev(EV_SYN, SYN_REPORT, 0),
                 ev(EV_REL, REL_X, 1), ev(EV_SYN, SYN_REPORT, 0)});
    GunSource s{};
    ASSERT_TRUE(gun_source_open_evdev(&s, t.sys().c_str(), t.dev().c_str()));
    GunReport r[4];
    ASSERT_EQ(gun_source_poll(&s, r, 4), 1);
    EXPECT_EQ(r[0].dx, 1);
    gun_source_close(&s);
}

TEST(GunSourceEvdev, NothingReadableSaysWhy) {
    EvdevTree t;
    t.node(4, "17", kMouseKeys, "3", "0", "046d", "c52b");
    GunSource s{};
    EXPECT_FALSE(gun_source_open_evdev(&s, t.sys().c_str(), t.dev().c_str()));
    EXPECT_NE(std::string(s.status).find("none can be read"), std::string::npos) << s.status;
    EXPECT_NE(std::string(s.status).find("system pointer"), std::string::npos) << s.status;
    GunDevice d[2];
    // The failed open still leaves the device listed, so a caller can show it, and the source is
    // closed before it is opened again.
    EXPECT_EQ(gun_source_enumerate(&s, d, 2), 1);
    gun_source_close(&s);
    // No tree at all: no devices, nothing to say.
    EXPECT_TRUE(gun_source_open_evdev(&s, (t.dir / "none").c_str(), t.dev().c_str()));
    EXPECT_EQ(gun_source_enumerate(&s, d, 2), 0);
    gun_source_close(&s);
}

}  // namespace
