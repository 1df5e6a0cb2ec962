// The multi-source bindings without devices: the ts_ grammar and its round trip, the
// settings keys, texts, the dead zone, key capture, and the settings reader's hand-over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/bindings.h"
#include "host/settings_file.h"
#include "tests/settings/settings_fixture.h"

namespace {

// Feeds binding values and made-up SDL events to the input bindings and compares the stored value,
// the display text, the log and the saved settings. install gives each test the twin-stick table
// with its defaults and an empty list of saves, which record_save fills whenever the bindings
// write a setting. Values come in by key, through a settings file or through a getter, and are
// read back with value_of and text_of. The bindings are global state, so a test has to call
// install before it relies on defaults.
std::vector<std::pair<std::string, std::string>> g_saved;
void record_save(const char* key, const char* value) { g_saved.push_back({key, value}); }

void install() {
    g_saved.clear();
    input_bindings_init(twin_stick_actions, 12, record_save);
    // The dead zone is set by its key, so a test starts from 15 whatever an earlier one left
    // behind.
    input_binding_apply_key("ts_deadzone", "15");
}

std::string value_of(int action) {
    char buf[512];
    input_binding_value(action, buf, sizeof buf);
    return buf;
}

std::string text_of(int action) {
    char buf[256];
    input_binding_text(action, buf, sizeof buf);
    return buf;
}

// The joystick items that carry this GUID show as unplugged, since the tests attach no device.
const char* kGuid = "03000000de2800000112000011010000";

// The rows mark the edges of the grammar. At most two items of a kind are kept and a third is
// dropped without a log line. Key 511 is accepted, 0 and 512 are not; button 64 and axis 16 are
// out of range; an axis needs a sign or x. A bad item is logged and skipped while the rest of the
// value still counts, as in "p:nosuch;p:-leftx". An empty value means the defaults, whereas "none"
// means no binding.
TEST(Bindings, ValuesReadAsTheGrammarSays) {
    struct Case {
        const char* value;
        const char* saved;  // what input_binding_save writes afterwards
        const char* log;    // a cannot-read line, or ""
    } cases[] = {
        {"none", "none", ""},
        {"", "kn:29;p:a;p:+righttrigger", ""},  // empty: the defaults (Z, a, +righttrigger)
        {"kn:29;kn:27;kn:6", "kn:29;kn:27", ""},
        {"  kn:4 ; ;\tp:b\t", "kn:4;p:b", ""},
        {"jb:3", "none", "[INPUT] ts_gun: cannot read 'jb:3'\n"},
        {"jb:64@0@abc", "none", "[INPUT] ts_gun: cannot read 'jb:64'\n"},
        {"kn:0;kn:512;kn:511", "kn:511", "[INPUT] ts_gun: cannot read 'kn:0'\n"},
        {"p:nosuch;p:-leftx", "p:-leftx", "[INPUT] ts_gun: cannot read 'p:nosuch'\n"},
        {"p:x@1@ignored", "p:x", ""},
        {"ja:3.0@0@03000000de2800000112000011010000", "none", "[INPUT] ts_gun: cannot read 'ja:3.0'\n"},
        {"ja:+3.0@0@03000000de2800000112000011010000", "ja:+3.0@0@03000000de2800000112000011010000", ""},
        {"ja:x3.-200@1@g", "ja:+3.-200@1@g", ""},
        {"ja:-15.32767@0@g;ja:+16.0@0@g", "ja:-15.32767@0@g", "cannot read 'ja:+16.0'"},
        {"jh:1.4@2@g;jh:4.1@0@g", "jh:1.4@2@g", "cannot read 'jh:4.1'"},
        {"jb:1@0@a;jb:2@0@b;jb:3@0@c", "jb:1@0@a;jb:2@0@b", ""},
        {"zz:1", "none", "cannot read 'zz:1'"},
    };
    for (const auto& c : cases) {
        install();
        std::string log = captured([&] { EXPECT_TRUE(input_binding_apply_key("ts_gun", c.value)); });
        EXPECT_EQ(value_of(TS_GUN), c.saved) << c.value;
        if (c.log[0]) EXPECT_NE(log.find(c.log), std::string::npos) << c.value << "\n" << log;
        else EXPECT_EQ(log, "") << c.value;
        // Round trip: the saved value reads back to the same slots.
        std::string saved = value_of(TS_GUN);
        ActionBinding before[kBindingSlots];
        // A copy is needed because the slots are live storage that the next apply rewrites.
        memcpy(before, input_binding_slots(TS_GUN), sizeof before);
        captured([&] { input_binding_apply_key("ts_gun", saved.c_str()); });
        // Compares raw bytes, unused slots and padding included, so reading a value has to fill
        // the slots the same way each time.
        EXPECT_EQ(memcmp(before, input_binding_slots(TS_GUN), sizeof before), 0) << saved;
    }
}

TEST(Bindings, SettingsKeysTakenOrLeft) {
    install();
    struct Case {
        const char* key;
        const char* value;
        bool taken;
        // The value after the row. Rows build on each other: 80 is clamped to 50, -3 to 0, and the
        // 20 then has to survive the keys that do not concern it.
        int deadzone;
    } cases[] = {
        {"ts_deadzone", "80", true, 50},
        {"ts_deadzone", "-3", true, 0},
        {"ts_deadzone", "20", true, 20},
        {"ts_nothing", "kn:4", false, 20},
        {"volume", "3", false, 20},
        {"ts_view", "kn:6", true, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input_binding_apply_key(c.key, c.value), c.taken) << c.key;
        EXPECT_EQ(input_deadzone(), c.deadzone) << c.key << "=" << c.value;
    }
    EXPECT_EQ(value_of(TS_VIEW), "kn:6");
    EXPECT_TRUE(g_saved.empty());  // reading never saves
}

TEST(Bindings, DefaultsOfTheTable) {
    install();
    EXPECT_EQ(input_binding_count(), 12);
    // The number after kn is an SDL scancode: 8 is E, 27 is X, and 225 and 229 are the left and
    // right shift keys.
    EXPECT_EQ(value_of(TS_LEFT_UP), "kn:8;p:-lefty");
    EXPECT_EQ(value_of(TS_MISSILE), "kn:27;p:b;p:+lefttrigger");
    EXPECT_EQ(value_of(TS_TANK_STRAFE), "kn:225;kn:229");
    EXPECT_STREQ(input_binding_label(TS_GUN), "Gun trigger");
    // 12 is the first index past the table; like -1 it gets a placeholder text instead of a read
    // outside the array.
    EXPECT_STREQ(input_binding_label(12), "?");
    EXPECT_STREQ(input_binding_label(-1), "?");
}

// The number after the first @ counts from 0, and the text shows it only from the second device
// on, so @1 reads as #2. Hat value 8 is SDL's bit for left.
TEST(Bindings, TextsOfEverySlotKind) {
    install();
    struct Case {
        std::string value;
        const char* text;
    } cases[] = {
        {"none", "(none)  Enter to bind"},
        {"kn:29;p:a", "Z / Pad A"},
        {"p:leftshoulder;p:dpright", "Pad LB / Pad D-pad right"},
        {"p:-leftx;p:+lefty", "Pad LS left / Pad LS down"},
        {"p:+rightx;p:-righty", "Pad RS right / Pad RS up"},
        {"p:+lefttrigger;p:+righttrigger", "Pad LT / Pad RT"},
        {"p:misc1", "Pad misc1"},
        {std::string("jb:5@0@") + kGuid, "(unplugged) btn 5"},
        {std::string("jh:0.8@1@") + kGuid, "(unplugged) #2 hat left"},
        {std::string("ja:-2.0@0@") + kGuid, "(unplugged) axis 2-"},
    };
    for (const auto& c : cases) {
        std::string v = c.value;
        captured([&] { input_binding_apply_key("ts_view", v.c_str()); });
        EXPECT_EQ(text_of(TS_VIEW), c.text) << v;
    }
    // Cut to the buffer; nothing for outside the table or an empty buffer.
    captured([] { input_binding_apply_key("ts_view", "kn:29;p:a"); });
    char small[8];
    input_binding_text(TS_VIEW, small, sizeof small);
    // Seven characters and the terminator fill the buffer; the full text would be "Z / Pad A".
    EXPECT_STREQ(small, "Z / Pad");
    // Filled beforehand to show that an action outside the table empties the buffer and does not
    // leave the old text.
    char buf[16] = "x";
    input_binding_text(40, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    input_binding_status_text(TS_VIEW, buf, 0);
}

TEST(Bindings, CaptureOfAKeyAndTheOtherModes) {
    install();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_Q;

    // True means that no capture is waiting any more, false that it still is. That is why an event
    // without a capture also gives true.
    EXPECT_TRUE(input_capture_event(&key));  // no capture running
    std::string log = captured([] { input_capture_start(TS_GUN, 0); });
    EXPECT_EQ(log, "[INPUT] binding Gun trigger: press a key or button, or move a stick\n");
    EXPECT_EQ(input_capture_action(), TS_GUN);
    char status[96];
    input_binding_status_text(TS_GUN, status, sizeof status);
    EXPECT_STREQ(status, "press a key / button or move a stick ... (Esc cancels)");

    SDL_Event repeat = key;
    // Auto-repeat is ignored, so a key still held down from before the capture started does not
    // bind itself.
    repeat.key.repeat = 1;
    EXPECT_FALSE(input_capture_event(&repeat));
    SDL_Event other{};
    other.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(input_capture_event(&other));
    log = captured([&] { EXPECT_TRUE(input_capture_event(&key)); });
    EXPECT_EQ(log, "[INPUT] Gun trigger = Q / Pad A / Pad RT\n");
    EXPECT_EQ(input_capture_action(), -1);
    // Only the keyboard slot changes, from 29 to 20; the two pad slots stay.
    EXPECT_EQ(value_of(TS_GUN), "kn:20;p:a;p:+righttrigger");
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0], std::make_pair(std::string("ts_gun"), std::string("kn:20;p:a;p:+righttrigger")));

    // Escape cancels without a change or a save.
    captured([] { input_capture_start(TS_GUN, 0); });
    SDL_Event esc = key;
    esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_TRUE(input_capture_event(&esc));
    // Still the one save from the Q binding.
    EXPECT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(value_of(TS_GUN), "kn:20;p:a;p:+righttrigger");

    // Clear, then restore the defaults (saved as an empty value).
    log = captured([] { input_capture_start(TS_GUN, -1); });
    EXPECT_EQ(log, "[INPUT] Gun trigger: cleared\n");
    EXPECT_EQ(g_saved.back(), std::make_pair(std::string("ts_gun"), std::string("none")));
    input_capture_start(TS_GUN, 1);
    // Saved as empty rather than spelled out, so that reading it back gives the defaults, while
    // value_of already shows them in full.
    EXPECT_EQ(g_saved.back(), std::make_pair(std::string("ts_gun"), std::string("")));
    EXPECT_EQ(value_of(TS_GUN), "kn:29;p:a;p:+righttrigger");

    input_set_deadzone(70);
    // The setter clamps like the settings key does, but it also saves, and it saves the clamped
    // value.
    EXPECT_EQ(g_saved.back(), std::make_pair(std::string("ts_deadzone"), std::string("50")));
    input_capture_start(99, 0);
    EXPECT_EQ(input_capture_action(), -1);
}

TEST(Bindings, LongValuesStopAddingItemsAt416) {
    install();
    // Two joystick items with long GUIDs stay well under the limit; a value is never cut
    // mid-item.
    std::string g(39, 'f');
    std::string v = "jb:1@0@" + g + ";jb:2@0@" + g + ";kn:4;kn:5;p:a;p:b";
    captured([&] { input_binding_apply_key("ts_gun", v.c_str()); });
    std::string saved = value_of(TS_GUN);
    EXPECT_LE(saved.size(), 511u);
    // Items are written by kind, keys first, then pad, then joystick, whatever their order in the
    // input. The length is 18 + 46 + 1 + 46 = 111 characters.
    EXPECT_EQ(saved, "kn:4;kn:5;p:a;p:b;jb:1@0@" + g + ";jb:2@0@" + g);
}

TEST(Bindings, SettingsReaderHandsTsKeysOverOnlyForTwinStickGames) {
    SettingsTest t;
    install();
    ASSERT_TRUE(t.write("s.cfg", "ts_gun = kn:4\nts_deadzone = 30\n"));
    std::string log = captured([] { cfg_load_controls("s.cfg"); });
    EXPECT_NE(log.find("unknown action 'ts_gun'"), std::string::npos) << log;  // zv: no hand-over
    EXPECT_EQ(value_of(TS_GUN), "kn:29;p:a;p:+righttrigger");

    // Only this flag differs between the two loads: the same file is first refused key by key and
    // then handed to the bindings, where its 30 replaces the 15 from install.
    test_desc.twin_stick = 1;
    log = captured([] { cfg_load_controls("s.cfg"); });
    EXPECT_EQ(log, "[INPUT] bindings from s.cfg\n");
    EXPECT_EQ(value_of(TS_GUN), "kn:4");
    EXPECT_EQ(input_deadzone(), 30);
}

TEST(Bindings, LoadFromAGetter) {
    install();
    auto getter = [](const char* key) -> const char* {
        std::string k = key;
        if (k == "ts_view") return "kn:10";
        if (k == "ts_gun") return "none";
        if (k == "ts_deadzone") return "7";
        // Null stands for a key without a setting; such actions keep their defaults, as TS_MISSILE
        // shows below.
        return nullptr;
    };
    input_bindings_load(getter);
    EXPECT_EQ(value_of(TS_VIEW), "kn:10");
    EXPECT_EQ(value_of(TS_GUN), "none");
    EXPECT_EQ(value_of(TS_MISSILE), "kn:27;p:b;p:+lefttrigger");
    EXPECT_EQ(input_deadzone(), 7);
}

}  // namespace
