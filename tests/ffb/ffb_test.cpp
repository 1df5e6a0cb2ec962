/*
 * Runs the force feedback module against a recording back end, so that opening, retries, release
 * and log lines can be checked with no device. The fixture points fk at its own Fake, installs the
 * function table from make_backend and resets the module's state before and after a test. The
 * table's entries write a line into Fake::calls or answer from the switches in Fake and FakeStick.
 * Tests set those switches, drive the module by select, open, update or frame, then compare the
 * calls in order, the levels sent and the captured log. The last test checks the SDL table itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/ffb.h"
#include "tests/host/captured.h"

namespace {
// A joystick of the recording back end; SDL_Joystick* handles point at these.
struct FakeStick {
    // Both the joystick's instance id and the number in the recorded open and close lines.
    int id;
    // May be null; the log then says "joystick".
    const char* name;
    // Decides which direction type is tried first: 3 for a wheel, 1 for other devices.
    bool wheel;
    bool haptic;          // SDL reports it as haptic and the device opens
    uint32_t caps;
    // Indexed by direction_type, the first number in a recorded "new" line.
    bool new_fails[4];    // per direction type
    bool run_fails[4];
};

// How the fake answers and what it records. Assigning Fake{} between cases brings back a running
// subsystem, no failures and effect ids from 10.
struct Fake {
    std::vector<std::string> calls;
    bool running = true;
    bool start_ok = true;
    bool update_fails = false;
    // Refuses creation whatever the direction type, also on a device that opened earlier.
    bool new_fails_all = false;
    bool rerun_fails = false;  // run of an existing effect (keep-alive restart)
    // Answer to a status query: 1 is playing, 0 stopped, -1 an error.
    int status = 1;
    // Moves on just when a creation succeeds, so the ids in the expected calls tell how many
    // effects were made.
    int next_effect = 10;
    // Id and direction type of the effect created but not yet run; -1 when there is none.
    int fresh = -1, fresh_dir = 0;
    int exit_registrations = 0;
    std::vector<int> sent_levels;  // levels of successful updates
};
// Lambdas without captures become plain function pointers and hold no state, so they reach the
// current Fake through this pointer. It must be set before the back end is called.
Fake* fk;

// These two casts undo each other. A handle made by js is a FakeStick address and must not reach
// the real SDL.
FakeStick* stick(SDL_Joystick* j) { return reinterpret_cast<FakeStick*>(j); }
SDL_Joystick* js(FakeStick* f) { return reinterpret_cast<SDL_Joystick*>(f); }
void call(const std::string& s) { fk->calls.push_back(s); }

// The entries are positional and must follow the member order of FfbBackend. The two null ones are
// creating and running an effect, which make_backend fills in.
const FfbBackend kFake = {
    [] { return fk->running; },
    [] {
        // Recorded even if the start fails. running changes only on success, so a later call can
        // try again.
        call("start");
        if (fk->start_ok) fk->running = true;
        return fk->start_ok;
    },
    [](SDL_Joystick* j) { return stick(j)->haptic; },
    [](SDL_Joystick* j) { return stick(j)->id; },
    [](SDL_Joystick* j) { return stick(j)->name; },
    [](SDL_Joystick* j) { return stick(j)->wheel; },
    [](SDL_Joystick* j) -> void* {
        // The attempt is recorded before the answer, so a refused open still shows. The handle
        // returned is the FakeStick itself, which lets the later entries cast it back.
        call("open " + std::to_string(stick(j)->id));
        return stick(j)->haptic ? stick(j) : nullptr;
    },
    [](void* h) { return static_cast<FakeStick*>(h)->caps; },
    [](void*) { return 2; },
    [](void*, int level) {
        call("autocenter " + std::to_string(level));
        return 0;
    },
    [](void*, int gain) {
        call("gain " + std::to_string(gain));
        return 0;
    },
    nullptr,
    nullptr,
    [](void*, int e, const FfbEffectParams* p) {
        // A failure returns before sent_levels grows: calls lists the attempts, sent_levels the
        // successes.
        call("update " + std::to_string(e) + " " + std::to_string(p->level));
        if (fk->update_fails) return -1;
        fk->sent_levels.push_back(p->level);
        return 0;
    },
    [](void*, int) {
        call("status");
        return fk->status;
    },
    [](void*, int e) {
        call("stop " + std::to_string(e));
        return 0;
    },
    [](void*, int e) { call("destroy " + std::to_string(e)); },
    [](void* h) { call("close " + std::to_string(static_cast<FakeStick*>(h)->id)); },
    [](int* a, int* b, int* c) {
        *a = 2;
        *b = 30;
        *c = 1;
    },
    [] { return "Linux"; },
    [] { return "fake error"; },
    [](void (*)()) { fk->exit_registrations++; },
};

// Run failures per direction type need the effect's type: the fake remembers the effect
// created last until it is run.
FfbBackend make_backend() {
    FfbBackend b = kFake;
    b.new_effect = [](void* h, const FfbEffectParams* p) {
        call("new " + std::to_string(p->direction_type) + " " + std::to_string(p->level));
        // A refusal returns before next_effect moves, so it uses up no id: after a failed "new 3
        // 0" the next effect is still 10.
        if (fk->new_fails_all || static_cast<FakeStick*>(h)->new_fails[p->direction_type]) return -1;
        fk->fresh = fk->next_effect;
        fk->fresh_dir = p->direction_type;
        return fk->next_effect++;
    };
    b.run_effect = [](void* h, int e) {
        call("run " + std::to_string(e));
        // The first run of an effect answers by its direction type. Clearing fresh makes later
        // runs of the same id count as restarts, which rerun_fails decides.
        if (e == fk->fresh) {
            fk->fresh = -1;
            return static_cast<FakeStick*>(h)->run_fails[fk->fresh_dir] ? -1 : 0;
        }
        return fk->rerun_fails ? -1 : 0;
    };
    return b;
}
// Lives outside the fixture, so the address given to ffb_set_backend stays valid from one test to
// the next.
FfbBackend g_backend;

// The full set of features, printed as 00007001 in LogLines. Tests leave flags out to get a lesser
// device.
constexpr uint32_t kCaps = kFfbCapConstant | kFfbCapGain | kFfbCapAutocenter | kFfbCapStatus;

class Ffb : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the back end is installed, so that no entry can run with the pointer of an
        // earlier test.
        fk = &fake;
        g_backend = make_backend();
        ffb_set_backend(&g_backend);
        ffb_reset_state();
    }
    void TearDown() override {
        // Reset while the fake is still installed, so that whatever it calls goes to the fake.
        ffb_reset_state();
        ffb_set_backend(nullptr);
    }
    // Offers a single joystick through ffb_select, so the module also remembers the set it tried.
    // The array lives only for this call.
    bool open_one(FakeStick* f) {
        SDL_Joystick* c[] = {js(f)};
        return ffb_select(c, 1);
    }
    // gtest builds a new fixture object for each test, so changes to these members do not carry
    // over. Loops inside a test reset them by hand.
    Fake fake;
    FakeStick wheel{3, "Wheel", true, true, kCaps, {}, {}};
};

TEST(FfbLevel, MotorCommandByte) {
    // The rows fit one rule: bit 1 is the sign, and the upper six bits are read in reverse order
    // and taken from 63. 0x04 has the upper bits 000001, reversed 32, so 63 - 32 = 31; 0x40 gives
    // 63 - 2 = 61. Bit 0 changes nothing (0x81 equals 0x80), and upper bits that are all clear
    // give 0, not 63.
    struct Case {
        uint8_t cmd;
        int level;
    } cases[] = {{0x80, 62}, {0x82, -62}, {0x04, 31}, {0x06, -31}, {0x7C, 1},  {0xFC, 0},  {0x00, 0},
                 {0x81, 62}, {0x40, 61}, {0x42, -61}, {0x08, 47}, {0x7E, -1}, {0xFE, 0}, {0x02, 0}};
    for (const Case& c : cases) EXPECT_EQ(ffb_level_from_outputs(c.cmd), c.level) << std::hex << (int)c.cmd;
    // Both ends of the range give no force, whatever the two low bits hold: 0x00..0x03 and
    // 0xFC..0xFF.
    for (int low = 0; low < 4; low++) {
        EXPECT_EQ(ffb_level_from_outputs((uint8_t)low), 0);
        EXPECT_EQ(ffb_level_from_outputs((uint8_t)(0xFC | low)), 0);
    }
    for (int b = 0; b < 256; b++) {
        int l = ffb_level_from_outputs((uint8_t)b);
        EXPECT_GE(l, -62);
        EXPECT_LE(l, 62);
    }
}

TEST_F(Ffb, UpdateLevels) {
    // Force is clamped to -1..1 before strength is applied: 2.0 at 50 percent, inverted, gives
    // -16383. The result is scaled by 32767 and cut toward zero, so 0.5 gives 16383. A level
    // counts as a fraction of 63: 62 * 32767 / 63 = 32246.9, sent as 32246. Strength outside
    // 0..100 acts like the nearer end.
    struct Case {
        bool by_level;
        double force;
        int level, strength;
        bool invert;
        int want;  // the level sent; 0 means nothing is sent (the effect already holds 0)
    } cases[] = {
        {false, 0.5, 0, 100, false, 16383},  {false, 2.0, 0, 50, true, -16383}, {false, -1.0, 0, 0, false, 0},
        {false, -1.0, 0, 100, false, -32767}, {false, -7.0, 0, 100, true, 32767}, {false, 1.0, 0, 250, false, 32767},
        {false, 0.25, 0, -5, false, 0},       {true, 0, 62, 100, false, 32246},   {true, 0, -31, 100, false, -16123},
        {true, 0, 1, 100, true, -520},        {true, 0, 62, 50, false, 16123},    {true, 0, 0, 100, false, 0},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh effect holding 0; a level left from the row before could hide or
        // add a send.
        ffb_reset_state();
        fake.sent_levels.clear();
        ASSERT_TRUE(open_one(&wheel));
        if (c.by_level)
            ffb_update_level(c.level, c.strength, c.invert);
        else
            ffb_update(c.force, c.strength, c.invert);
        std::vector<int> want;
        if (c.want) want.push_back(c.want);
        EXPECT_EQ(fake.sent_levels, want) << c.force << " " << c.level << " " << c.strength;
    }
    // No wheel: nothing is sent.
    ffb_reset_state();
    fake.calls.clear();
    ffb_update(1.0, 100, false);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Ffb, ConstantForceIsSentOnceThenOnlyOnRestarts) {
    // Status is asked at each 30th update, 6 times in 180, and the keep-alive restart is due at
    // each 60th. With restart off, a stopped effect is restarted at each query, while an error is
    // not taken for stopped. A device without status gets the 60-update restart even when it is
    // switched off.
    struct Case {
        const char* what;
        bool restart_on;
        bool has_status;
        int status;
        std::vector<int> sends;  // update numbers that send
        int statuses;            // status queries over 180 updates
    } cases[] = {
        {"restart on, playing", true, true, 1, {1, 60, 120, 180}, 6},
        {"restart off, playing", false, true, 1, {1}, 6},
        {"restart off, stopped", false, true, 0, {1, 30, 60, 90, 120, 150, 180}, 6},
        {"restart off, status error", false, true, -1, {1}, 6},
        {"restart off, no status", false, false, 1, {1, 60, 120, 180}, 0},
        {"restart on, no status", true, false, 1, {1, 60, 120, 180}, 0},
    };
    for (const Case& c : cases) {
        ffb_reset_state();
        wheel.caps = c.has_status ? kCaps : kCaps & ~kFfbCapStatus;
        fake.status = c.status;
        ffb_set_restart(c.restart_on);
        ASSERT_TRUE(open_one(&wheel)) << c.what;
        std::vector<int> sends;
        int statuses = 0, reruns = 0;
        for (int n = 1; n <= 180; n++) {
            // Cleared each time so that what is found belongs to update n. At n = 1 this also
            // drops the calls of opening, so "run" counts restarts alone.
            fake.calls.clear();
            ffb_update(0.5, 100, false);
            for (const std::string& s : fake.calls) {
                // rfind with position 0 is a test for a prefix.
                if (s.rfind("update", 0) == 0) sends.push_back(n);
                if (s == "status") statuses++;
                if (s.rfind("run", 0) == 0) reruns++;
            }
        }
        EXPECT_EQ(sends, c.sends) << c.what;
        EXPECT_EQ(statuses, c.statuses) << c.what;
        // The send at update 1 carries the new force and needs no run, hence one run less than
        // sends.
        EXPECT_EQ(reruns, (int)c.sends.size() - 1) << c.what;  // each restart runs the effect again
    }
}

TEST_F(Ffb, ThirtyFailedUpdatesRecreateTheEffect) {
    ASSERT_TRUE(open_one(&wheel));  // effect 10
    fake.update_fails = true;
    std::string log;
    // A level that failed to go out is not taken as held, so the same force is tried again at each
    // update and the failures add up silently.
    for (int n = 1; n <= 29; n++) log += captured([] { ffb_update(0.5, 100, false); });
    EXPECT_EQ(log, "");
    fake.calls.clear();
    // The 30th failure replaces the effect. The new one is created with the wanted level, not 0,
    // so no update has to follow.
    log = captured([] { ffb_update(0.5, 100, false); });
    EXPECT_EQ(log, "[FFB] effect recreated\n");
    // The 30th update also asks the effect's status.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"status", "update 10 16383", "destroy 10", "new 3 16383", "run 11"}));
    // The new effect holds the level: an unchanged force is not sent again.
    fake.update_fails = false;
    fake.calls.clear();
    ffb_update(0.5, 100, false);
    EXPECT_TRUE(fake.calls.empty());
    // 0.25 * 32767 = 8191.75, cut to 8191, and sent to the new effect's id.
    ffb_update(0.25, 100, false);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"update 11 8191"}));
}

TEST_F(Ffb, LostEffectIsReopenedByTheNextSelect) {
    // In both rows the old effect is destroyed before a new one is tried. The device itself stays
    // open until the next select, so these lists hold no "close".
    struct Case {
        const char* what;
        bool new_fails, run_fails;
        std::vector<std::string> calls;
    } cases[] = {
        {"creating fails", true, false, {"status", "update 10 16383", "destroy 10", "new 1 16383"}},
        {"running fails", false, true, {"status", "update 10 16383", "destroy 10", "new 1 16383", "run 11", "destroy 11"}},
    };
    for (const Case& c : cases) {
        ffb_reset_state();
        fake = Fake{};
        // Not a wheel, so direction type 1 is in use and run_fails must be set for that type
        // below.
        wheel = FakeStick{3, "Wheel", false, true, kCaps, {}, {}};
        ASSERT_TRUE(open_one(&wheel)) << c.what;
        fake.update_fails = true;
        for (int n = 1; n <= 29; n++) ffb_update(0.5, 100, false);
        // Switched on after opening and 29 failed updates, so that just the re-creation fails.
        fake.new_fails_all = c.new_fails;
        wheel.run_fails[kFfbDirCartesian] = c.run_fails;
        fake.calls.clear();
        std::string log = captured([] { ffb_update(0.5, 100, false); });
        EXPECT_EQ(log, "[FFB] effect lost: fake error (will retry the device)\n") << c.what;
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        // Without an effect nothing is sent.
        fake.calls.clear();
        // A force not used before, so the silence cannot come from the check for an unchanged
        // level.
        ffb_update(0.7, 100, false);
        EXPECT_TRUE(fake.calls.empty()) << c.what;
        // The next select closes the old device and opens the wheel again.
        fake.new_fails_all = false;
        wheel.run_fails[kFfbDirCartesian] = false;
        fake.update_fails = false;
        log = captured([&] { EXPECT_TRUE(open_one(&wheel)) << c.what; });
        EXPECT_EQ(log, "[FFB] Wheel drives the wheel motor\n") << c.what;
        ASSERT_GE(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls[0], "close 3") << c.what;
        EXPECT_EQ(fake.calls[1], "open 3") << c.what;
    }
}

TEST_F(Ffb, FailedKeepAliveRunIsCountedAndRetried) {
    ffb_set_log(true);
    ASSERT_TRUE(open_one(&wheel));
    // Opening has used up the effect's first run, so the runs that fail are the restarts at
    // updates 60 and 120.
    fake.rerun_fails = true;
    std::string log;
    // Lines come at updates 60 and 120, each covering the updates since the last, with two status
    // queries in each. The 0 in 0..16383 is the level the effect was opened with; the second range
    // no longer holds it.
    for (int n = 1; n <= 120; n++) log += captured([] { ffb_update(0.5, 100, false); });
    // The 60th update's restart fails after its log line; the next line counts it.
    EXPECT_NE(log.find("[FFB] level 0..16383 (now 16383), sent 1, status playing 2 stopped 0 error 0, update fails 0, "
                       "restarts 0 (run fails 0)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[FFB] level 16383..16383 (now 16383), sent 1, status playing 2 stopped 0 error 0, update "
                       "fails 0, restarts 1 (run fails 1)\n[FFB]   last SDL error: fake error\n"),
              std::string::npos)
        << log;
}

TEST_F(Ffb, OpeningTriesDirectionTypesInOrder) {
    // A type that cannot be created leaves nothing to destroy. One that is created but does not
    // run is destroyed before the next is tried, so id 10 is used up and the next effect is 11.
    // When both types fail, the device is closed.
    struct Case {
        const char* what;
        bool wheel;
        // Indexed by direction type: the second entry fails type 1, the fourth type 3.
        bool new_fail[4], run_fail[4];
        bool ok;
        std::vector<std::string> effect_calls;  // calls after gain
        const char* log;
    } cases[] = {
        {"wheel: steering axis first", true, {}, {}, true, {"new 3 0", "run 10"}, "[FFB] W drives the wheel motor\n"},
        {"other: cartesian first", false, {}, {}, true, {"new 1 0", "run 10"}, "[FFB] W drives the wheel motor\n"},
        {"wheel: steering cannot be created", true, {false, false, false, true}, {}, true,
         {"new 3 0", "new 1 0", "run 10"}, "[FFB] W drives the wheel motor\n"},
        {"other: cartesian does not run", false, {}, {false, true}, true,
         {"new 1 0", "run 10", "destroy 10", "new 3 0", "run 11"}, "[FFB] W drives the wheel motor\n"},
        {"neither works", true, {false, true, false, true}, {}, false, {"new 3 0", "new 1 0", "close 5"},
         "[FFB] W: fake error\n"},
    };
    for (const Case& c : cases) {
        ffb_reset_state();
        fake = Fake{};
        FakeStick f{5, "W", c.wheel, true, kCaps, {}, {}};
        for (int i = 0; i < 4; i++) {
            f.new_fails[i] = c.new_fail[i];
            f.run_fails[i] = c.run_fail[i];
        }
        std::string log = captured([&] { EXPECT_EQ(ffb_open(js(&f)), c.ok) << c.what; });
        EXPECT_EQ(log, c.log) << c.what;
        // Common start for a device with all features: autocentre goes to 0 and gain to 100 before
        // an effect is created.
        std::vector<std::string> want = {"open 5", "autocenter 0", "gain 100"};
        want.insert(want.end(), c.effect_calls.begin(), c.effect_calls.end());
        EXPECT_EQ(fake.calls, want) << c.what;
        EXPECT_EQ(fake.exit_registrations, c.ok ? 1 : 0) << c.what;
    }
}

TEST_F(Ffb, OpenFailuresAndTheExitRegistration) {
    // One device without haptic support or name, one without constant force, and one with constant
    // force alone, which is enough to open.
    FakeStick plain{7, nullptr, false, false, kCaps, {}, {}};
    FakeStick no_const{8, "Pad", false, true, kFfbCapGain, {}, {}};
    FakeStick bare{9, "Bare", false, true, kFfbCapConstant, {}, {}};
    std::string log = captured([&] { EXPECT_FALSE(ffb_open(js(&plain))); });
    EXPECT_EQ(log, "[FFB] joystick: no force feedback\n");
    // The device now names the joystick that failed: a second open returns at once.
    fake.calls.clear();
    EXPECT_FALSE(ffb_open(js(&plain)));
    EXPECT_TRUE(fake.calls.empty());
    log = captured([&] { EXPECT_FALSE(ffb_open(js(&no_const))); });
    EXPECT_EQ(log, "[FFB] Pad: no constant force\n");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open 8", "close 8"}));
    // Without autocentre and gain support neither is set.
    fake.calls.clear();
    EXPECT_TRUE(ffb_open(js(&bare)));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open 9", "new 1 0", "run 10"}));
    EXPECT_TRUE(ffb_open(js(&bare)));  // the same joystick: stays
    EXPECT_TRUE(ffb_open(js(&wheel)));  // another: the first is closed before
    // Two devices have been opened by now, yet the handler was registered once.
    EXPECT_EQ(fake.exit_registrations, 1);
    ffb_close();
    fake.calls.clear();
    ffb_close();  // the registered close at exit does nothing more
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(ffb_open(nullptr));
}

TEST_F(Ffb, HapticSubsystem) {
    // A subsystem that is down and refuses to start: ffb_init and ffb_open each log the error.
    fake.running = false;
    fake.start_ok = false;
    std::string log = captured([] { ffb_init(); });
    EXPECT_EQ(log, "[FFB] SDL haptic: fake error\n");
    log = captured([&] { EXPECT_FALSE(ffb_open(js(&wheel))); });
    EXPECT_EQ(log, "[FFB] SDL haptic: fake error\n");
    EXPECT_FALSE(ffb_joystick_has_haptic(nullptr));
    captured([&] { EXPECT_FALSE(ffb_joystick_has_haptic(js(&wheel))); });
    // Now the query itself starts the subsystem, which is why ffb_init below finds it running.
    fake.start_ok = true;
    EXPECT_TRUE(ffb_joystick_has_haptic(js(&wheel)));
    FakeStick plain{7, "P", false, false, kCaps, {}, {}};
    EXPECT_FALSE(ffb_joystick_has_haptic(js(&plain)));
    fake.calls.clear();
    ffb_init();  // running: nothing
    EXPECT_TRUE(fake.calls.empty());
}

// Counts exact matches, not prefixes, so "open 1" would not count "open 10".
int count(const std::vector<std::string>& v, const std::string& s) {
    int n = 0;
    for (const std::string& x : v) n += x == s;
    return n;
}

TEST_F(Ffb, SelectKeepsTheWheelAndDoesNotRetryAFailedSet) {
    FakeStick no_const{1, "Pad", false, true, kFfbCapGain, {}, {}};
    FakeStick second{2, "Second", true, true, kCaps, {}, {}};
    // The unusable one comes first, so a select that began again each frame would show up as
    // another "open 1".
    SDL_Joystick* two[] = {js(&no_const), js(&second)};
    captured([&] { EXPECT_TRUE(ffb_select(two, 2)); });
    EXPECT_EQ(count(fake.calls, "open 1"), 1);
    EXPECT_EQ(count(fake.calls, "open 2"), 1);
    // The following frames drive the second without trying the first again.
    fake.calls.clear();
    for (int i = 0; i < 5; i++) EXPECT_TRUE(ffb_select(two, 2));
    EXPECT_TRUE(fake.calls.empty());

    // A set where nothing opens is tried once.
    ffb_close();
    // A is refused at opening. B opens but has no features and is closed again, so calls hold a
    // close for 5 and none for 4.
    FakeStick none_a{4, "A", false, false, kCaps, {}, {}};
    FakeStick none_b{5, "B", false, true, 0, {}, {}};
    SDL_Joystick* bad[] = {js(&none_a), js(&none_b)};
    fake.calls.clear();
    captured([&] { EXPECT_FALSE(ffb_select(bad, 2)); });
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open 4", "open 5", "close 5"}));
    fake.calls.clear();
    // The failed set is remembered; otherwise each frame would open and close the same devices
    // again.
    for (int i = 0; i < 3; i++) EXPECT_FALSE(ffb_select(bad, 2));
    EXPECT_TRUE(fake.calls.empty());
    // The set changes (a wheel is plugged in): the new set is tried once, in order.
    SDL_Joystick* three[] = {js(&none_a), js(&none_b), js(&second)};
    captured([&] { EXPECT_TRUE(ffb_select(three, 3)); });
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open 4", "open 5", "close 5", "open 2", "autocenter 0",
                                                    "gain 100", "new 3 0", "run 11"}));
    // An empty list releases the wheel.
    fake.calls.clear();
    EXPECT_FALSE(ffb_select(nullptr, 0));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"stop 11", "destroy 11", "close 2"}));
    fake.calls.clear();
    // The count decides: with 0 the handles do not matter, and with no device open there is
    // nothing to release.
    EXPECT_FALSE(ffb_select(three, 0));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Ffb, UnplugReleasesAndReplugReopens) {
    FakeStick other{6, "Other", false, true, kCaps, {}, {}};
    ASSERT_TRUE(open_one(&wheel));
    fake.calls.clear();
    ffb_device_removed(6);  // another joystick: nothing
    ffb_device_removed(-1);
    EXPECT_TRUE(fake.calls.empty());
    ffb_device_removed(3);
    // Released from the inside out: the effect is stopped and destroyed before the device it
    // belongs to is closed.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"stop 10", "destroy 10", "close 3"}));
    fake.calls.clear();
    ffb_update(0.5, 100, false);
    EXPECT_TRUE(fake.calls.empty());
    // Plugged back in (same set as before): the next select opens it again.
    captured([&] { EXPECT_TRUE(open_one(&wheel)); });
    // calls was cleared after the removal, so entry 0 is the first call of this select.
    EXPECT_EQ(fake.calls[0], "open 3");
    (void)other;
}

TEST_F(Ffb, LogLines) {
    struct Case {
        const char* what;
        uint32_t caps;
        bool wheel, restart;
        const char* open_line;
        const char* status_text;
    } cases[] = {
        {"full wheel", kCaps, true, true,
         "[FFB] log: Wheel, SDL 2.30.1 (Linux), 2 haptic axes, query 00007001 (status yes, gain yes, autocentre yes), "
         "steering-axis direction, keep-alive restart ON\n",
         "playing 2 stopped 0 error 0"},
        {"bare device", kFfbCapConstant, false, false,
         "[FFB] log: Wheel, SDL 2.30.1 (Linux), 2 haptic axes, query 00000001 (status no, gain no, autocentre no), "
         "cartesian direction, keep-alive restart OFF\n",
         "not reported by the device"},
    };
    for (const Case& c : cases) {
        ffb_reset_state();
        fake = Fake{};
        wheel = FakeStick{3, "Wheel", c.wheel, true, c.caps, {}, {}};
        // Both switches are set before opening, because the description line is written then and
        // names the restart setting.
        ffb_set_log(true);
        ffb_set_restart(c.restart);
        EXPECT_TRUE(ffb_log());
        EXPECT_EQ(ffb_restart(), c.restart);
        std::string log = captured([&] { ASSERT_TRUE(open_one(&wheel)); });
        EXPECT_EQ(log, std::string(c.open_line) + "[FFB] Wheel drives the wheel motor\n") << c.what;
        // Levels swing between -20000 and 30000; the 60th update reports them.
        log.clear();
        for (int n = 1; n <= 60; n++) {
            // 0.1 gives 3276. The two swings last one update each, so the sends are at updates 1,
            // 10, 11, 20 and 21, the 5 in the line. The line is written before update 60 restarts
            // the effect, hence restarts 0.
            double f = n == 10 ? -20000 / 32767.0 : n == 20 ? 30000 / 32767.0 : 0.1;
            log += captured([&] { ffb_update(f, 100, false); });
        }
        std::string want = std::string("[FFB] level -20000..30000 (now 3276), sent 5") +
                           ", status " + c.status_text + ", update fails 0, restarts 0 (run fails 0)\n";
        EXPECT_EQ(log, want) << c.what;
        // Then the range starts again from the level of that update; failed updates add
        // the error line.
        fake.update_fails = true;
        log.clear();
        // 0.3 gives 9830 and fails from 61 to 90, when a new effect takes that level. -0.2 gives
        // -6553 and fails at 100. Update 101 is back at the level held and sends nothing, so the
        // failures are 30 + 1 = 31.
        for (int n = 61; n <= 120; n++) log += captured([&] { ffb_update(n == 100 ? -0.2 : 0.3, 100, false); });
        // Counted since the 60th line: that update's send and restart, then 30 failures
        // (re-created at update 90), one at update 100; update 120 logs before it sends.
        want = "[FFB] level -6553..9830 (now 9830), sent 1, status " + std::string(c.status_text) +
               ", update fails 31, restarts 1 (run fails 0)\n[FFB]   last SDL error: fake error\n";
        EXPECT_NE(log.find("[FFB] effect recreated\n"), std::string::npos) << c.what;
        EXPECT_NE(log.find(want), std::string::npos) << c.what << "\n" << log;
    }
    // Without the log switch: no description and no level lines.
    ffb_reset_state();
    fake = Fake{};
    std::string log = captured([&] {
        ASSERT_TRUE(open_one(&wheel));
        // 120 updates pass both points, 60 and 120, where a level line would be written.
        for (int n = 0; n < 120; n++) ffb_update(0.3, 100, false);
    });
    EXPECT_EQ(log, "[FFB] Wheel drives the wheel motor\n");
}

double game_force() { return -0.5; }

TEST_F(Ffb, FrameStep) {
    SDL_Joystick* c[] = {js(&wheel)};
    // Without a force function the command byte decides: 0x80 is level 62, sent as 32246. The same
    // call also opens the wheel.
    captured([&] { ffb_frame(c, 1, nullptr, 0x80, 100, false); });
    EXPECT_EQ(fake.sent_levels, (std::vector<int>{32246}));
    // The function wins over the byte: -0.5 inverted is 0.5, sent as 16383, where 0x80 inverted
    // would give -32246.
    ffb_frame(c, 1, game_force, 0x80, 100, true);
    EXPECT_EQ(fake.sent_levels, (std::vector<int>{32246, 16383}));
    // No candidate: nothing is sent and the wheel is released.
    fake.calls.clear();
    ffb_frame(c, 0, nullptr, 0x82, 100, false);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"stop 10", "destroy 10", "close 3"}));
}
}  // namespace

namespace {
// The production table has every entry: a missing one would be a null call on a real wheel.
TEST(FfbSdl, BackEndIsComplete) {
    const FfbBackend* b = ffb_sdl_backend();
    ASSERT_NE(b, nullptr);
    // Views the table as an array of pointers, so entries added later are covered without being
    // named. This holds as long as FfbBackend has nothing but pointers as members.
    void* entries[sizeof(FfbBackend) / sizeof(void*)];
    static_assert(sizeof entries == sizeof(FfbBackend));
    // Copied, since reading the struct through a void* array would break the aliasing rules.
    memcpy(entries, b, sizeof entries);
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; i++) EXPECT_NE(entries[i], nullptr) << "entry " << i;
}
}  // namespace
