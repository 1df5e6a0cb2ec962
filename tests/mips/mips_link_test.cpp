// The cabinet side on the test game's profile, with a fake net core, transport, window host
// and process start: the side and its switches, the linked start's hold and replayed
// presses, the pacing lead, the diagnostics lines, and the second copy's start.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_profile.h"
#include "games/testgame_mips/testgame_mips.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace {

// ---- The fakes ----
using Msg = std::pair<std::string, int>;
// The state behind both function tables. The lambdas capture nothing, so they can become plain
// function pointers, and they share their state through the one global below. The defaults
// describe a started but offline game with no known partner, a free host port, a window and no
// guns.
struct Fake {
    uint32_t frame = 0;
    bool started = true, online = false, hosting = false, host_ok = true;
    // As the hold tests use it, partner -1 is an unknown state, 0 is known but not playing, and 4
    // is a game under way.
    int level = 0, partner = -1, ping = 7;
    unsigned auto_lead = 3;
    // One (lead, timeout) entry for each wait asked for, so an empty list proves that no frame
    // waited.
    std::vector<std::pair<int, uint32_t>> waits;
    int polls = 0, host_starts = 0, reaps = 0;
    // Keeps the values in call order, so a test can tell a start that was armed and then taken
    // back, {2, 0}, from one that was armed once, {2}.
    std::vector<int> autostart;
    const char* name = "Player";
    MbLinkStats stats{};
    int rx_words = 0;
    int age_clears = 0;
    bool path_ok = true, exe_gone = false;
    // A positive result stands for the child's process number. A failure needs a negative one
    // here, with the errno value in spawn_error.
    long spawn_result = 4242;
    int spawn_error = 0;
    int spawns = 0;
    std::string path;
    std::vector<std::string> argv, envp;
    // Window host.
    bool window = true;
    int setting = 0;
    std::map<std::string, int> saved;
    std::vector<std::pair<std::string, int>> messages;
    int display = 1;
    std::vector<std::string> guns;
    int gun_selected = -1;
    // The clock stands still unless step() or a test adds to it, so time limits can be checked
    // without real waiting.
    uint64_t now_ns = 1000000000ull;
};
Fake f;

// Filled by position: the order must follow the fields of MbLinkOps. Several entries have the same
// signature, such as the two void ones that count polls and age clears, so a swapped pair would
// still compile and count in the wrong place.
const MbLinkOps kFakeOps = {
    [] { return f.frame; },
    [] { f.polls++; },
    [](int lead, uint32_t timeout) {
        // Records the request and returns at once, so a hundred paced frames cost no real time.
        f.waits.emplace_back(lead, timeout);
        return 0u;
    },
    [] { return f.auto_lead; },
    [] { return f.ping; },
    [] {
        f.host_starts++;
        // Hosting sticks only after a successful start. LocalPair relies on this: its last call
        // finds hosting on and must not start it again.
        if (f.host_ok) f.hosting = true;
        return f.host_ok;
    },
    [] { return f.hosting; },
    [](int n) { f.autostart.push_back(n); },
    [] { return f.name; },
    [] { return f.started; },
    [] { return f.online; },
    [] { return f.level; },
    [] { return f.partner; },
    [] { return (const MbLinkStats*)&f.stats; },
    [] { f.age_clears++; },
    [] { return f.rx_words; },
    [](int reg) { return (uint16_t)(0x1100 * reg + 1); },
    [] { return f.online; },
    [](const char* text, int frames) { f.messages.emplace_back(text, frames); },
    [](char* out, size_t size, bool* gone) {
        snprintf(out, size, "/opt/games/testgame_mips");
        *gone = f.exe_gone;
        return f.path_ok;
    },
    [](const char* path, const char* const* argv, const char* const* envp, int* error) {
        f.spawns++;
        f.path = path;
        // The lists are copied into strings because the tests read them after the call has
        // returned, when the caller's arrays may be gone. Both end with a null pointer, and
        // clearing first leaves just the latest start on record.
        f.argv.clear();
        f.envp.clear();
        for (; *argv; argv++) f.argv.emplace_back(*argv);
        for (; *envp; envp++) f.envp.emplace_back(*envp);
        *error = f.spawn_error;
        return f.spawn_result;
    },
    [] {
        f.reaps++;
        return 0;
    },
};

// Also filled by position, in the field order of MbLinkHost.
const MbLinkHost kFakeHost = {
    [] { return f.window ? 1 : 0; },
    [](const char* key, int dflt) { return std::string(key) == "link_id" ? f.setting : dflt; },
    [](const char* key, int v) {
        // A save goes to its own map and leaves f.setting alone. A test can then give the two
        // different values and see whether the code reads the setting again or keeps what it has.
        f.saved[key] = v;
        return true;
    },
    [] { return f.display; },
    [] { return (int)f.guns.size(); },
    [] { return f.gun_selected; },
    [](int i) { return i >= 0 && i < (int)f.guns.size() ? f.guns[i].c_str() : nullptr; },
    nullptr,  // messages come through the fake ops
    nullptr,
};

// The environment belongs to the whole process, so these are removed both before and after each
// test. A test that sets a variable outside this list has to remove it itself.
const char* const kSwitches[] = {"TM_LINKID",  "TM_LINKID_FLIP", "TM_JOIN_WAIT",   "TM_LOCAL2P",
                                 "TM_NET_LEAD", "TM_LINKB",       "TM_NET_DISCOVER", "TM_NET_HOST"};

struct MipsLink : testing::Test {
    void SetUp() override {
        for (const char* s : kSwitches) unsetenv(s);
        // The fake is renewed before the clock and the tables point at it, and the environment and
        // link resets come after that, so they already run against fresh values.
        f = Fake{};
        clock_set_source([](void*) { return f.now_ns; }, nullptr);
        mb_link_set_ops(&kFakeOps);
        mb_link_set_host(&kFakeHost);
        env_reset_for_test();
        mb_link_reset_for_test();
        mb_inputs = MbInputs{};
        // Clears 0x2F3500 to 0x2F39FF, which covers the state byte at 0x2F3502 and both blocks
        // that the LINKB line dumps, at 0x2F3500 and 0x2F3910.
        memset(mb_main_ram() + 0x2F3500, 0, 0x500);
    }
    void TearDown() override {
        for (const char* s : kSwitches) unsetenv(s);
        mb_link_set_ops(nullptr);
        mb_link_set_host(nullptr);
        clock_set_source(nullptr, nullptr);
        env_reset_for_test();
        mb_link_reset_for_test();
    }
    // Setting the variable is paired with an environment reset so the code under test sees the new
    // value. The link module's own state stays; tests that need it to start over call
    // mb_link_reset_for_test() afterwards.
    void set(const char* name, const char* value) {
        setenv(name, value, 1);
        env_reset_for_test();
    }
    // Writes the guest's game state byte straight into main RAM. The tests go from 0 to 4 to play
    // a game that starts.
    static void state(uint8_t v) { mb_main_ram()[0x2F3502] = v; }
    // One frame: the counter moves on and the clock by one frame's time.
    static void step() {
        // The counter moves before the call, so a test that sets f.frame to 59 gets its next step
        // as frame 60.
        f.frame++;
        f.now_ns += 16683000ull;
        mb_link_frame();
    }
    // The "=" is part of the compared prefix, so TM_NET_NAME does not match TM_NET_NAMEX. The
    // "<unset>" result keeps a missing variable apart from one with an empty value.
    std::string env_of(const std::string& name) {
        for (const std::string& e : f.envp)
            if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
        return "<unset>";
    }
};

// ---- Cabinet side ----

TEST_F(MipsLink, SideFromSwitchSettingAndSession) {
    EXPECT_EQ(mb_link_id_current(), 0);
    set("TM_LINKID", "1");
    mb_link_reset_for_test();
    EXPECT_EQ(mb_link_id_current(), 1);  // right / blue
    mb_link_set_session_side(0);         // the session's slot wins
    EXPECT_EQ(mb_link_id_current(), 0);
    // The session's slot only covers the player's own choice: the setting still reads 1, and it is
    // back in force once the slot is -1.
    EXPECT_EQ(mb_link_id_setting(), 1);
    mb_link_set_session_side(-1);
    EXPECT_EQ(mb_link_id_current(), 1);
    set("TM_LINKID", "7");  // any non-zero number is the right cabinet; text is none
    mb_link_reset_for_test();
    EXPECT_EQ(mb_link_id_current(), 1);
    set("TM_LINKID", "abc");
    mb_link_reset_for_test();
    EXPECT_EQ(mb_link_id_current(), 0);

    // Without the switch the setting decides, and a new side is saved.
    unsetenv("TM_LINKID");
    env_reset_for_test();
    mb_link_reset_for_test();
    f.setting = 1;
    EXPECT_EQ(mb_link_id_setting(), 1);
    mb_link_id_set(0);
    EXPECT_EQ(mb_link_id_current(), 0);
    EXPECT_EQ(f.saved["link_id"], 0);
    f.setting = 1;  // read once: a later change of the file is not seen
    EXPECT_EQ(mb_link_id_current(), 0);

    // Before the window host is there, the default is not kept.
    mb_link_set_host(nullptr);
    mb_link_reset_for_test();
    EXPECT_EQ(mb_link_id_current(), 0);
    mb_link_set_host(&kFakeHost);
    // The setting is still 1 here. Had the 0 given without a host been kept, this would read 0.
    EXPECT_EQ(mb_link_id_current(), 1);
}

TEST_F(MipsLink, SideFlipsOnceAtItsFrame) {
    set("TM_LINKID_FLIP", "100");
    mb_link_reset_for_test();
    f.frame = 99;
    EXPECT_EQ(mb_link_id_current(), 0);
    // The flip comes with the first query at or after frame 100, not at exactly 100, so the log
    // line names frame 150. The later queries would turn the side back or add a second line if it
    // could flip twice.
    f.frame = 150;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mb_link_id_current(), 1);
    EXPECT_EQ(mb_link_id_current(), 1);
    f.frame = 300;
    EXPECT_EQ(mb_link_id_setting(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[LINK] f150 Link ID flipped to 1\n");
}

TEST_F(MipsLink, IoBoardReportsTheSideTheHoldAndThePulse) {
    mb_h8_reset_for_test();
    testing::internal::CaptureStderr();
    mb_h8_load_and_start(TM_BUILD_DIR "/extracted");
    testing::internal::GetCapturedStderr();
    // The port values below come from the loaded I/O program, so there is no point in going on
    // without it.
    ASSERT_TRUE(mb_h8_board()->io_loaded);
    set("TM_LINKID", "1");
    mb_link_reset_for_test();
    // The ports are active low: with nothing pressed every bit reads 1, and 0xFB is 1111 1011,
    // with just the side bit pulled down.
    mb_inputs.switches = 0;
    EXPECT_EQ(mb_io_read8(nullptr, 0x6001), 0xFB);  // bit 2 low: the right cabinet
    mb_link_set_session_side(0);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6001), 0xFF);
    mb_link_set_session_side(-1);
    // Held: the word loses 0x0031 (AND 0xFFCE), every other bit stays.
    EXPECT_EQ(kMbLinkHeldMask, 0xFFCE);
    mb_inputs.switches = 0xFFFF;
    // Read with every switch pressed and no hold, as the baseline. The mask 0x0031 drops word bits
    // 0, 4 and 5; they show up as bit 0 of port 0x6000 and bits 0 and 1 of port 0x6001 going back
    // to 1.
    const uint8_t a_free = mb_io_read8(nullptr, 0x6000), b_free = mb_io_read8(nullptr, 0x6001);
    mb_link_force_for_test(true, 0);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6000), a_free | 0x01);  // trigger released
    EXPECT_EQ(mb_io_read8(nullptr, 0x6001), b_free | 0x03);  // both coins released
    // The second argument is the pulse counter: a positive value presses the trigger even while
    // the hold is on, and a negative one is the pause between two presses.
    mb_link_force_for_test(true, 2);
    EXPECT_EQ(mb_io_read8(nullptr, 0x6000), a_free);  // the replayed press
    mb_link_force_for_test(false, -5);                // the gap after a press is no press
    mb_inputs.switches = 0;
    EXPECT_EQ(mb_io_read8(nullptr, 0x6000), 0xFF);
}

TEST_F(MipsLink, SlotNames) {
    EXPECT_EQ(std::string(mb_link_hook_slot_name(0)).rfind("Left / Red (", 0), 0u);
    EXPECT_EQ(std::string(mb_link_hook_slot_name(1)).rfind("Right / Blue (", 0), 0u);
    EXPECT_EQ(std::string(mb_link_hook_slot_name(1)).back(), ')');
    // A slot out of range gives an empty string, not a null pointer, so callers can print the
    // result directly.
    EXPECT_STREQ(mb_link_hook_slot_name(2), "");
    EXPECT_STREQ(mb_link_hook_slot_name(-1), "");
}

// ---- Linked start ----

TEST_F(MipsLink, HeldPressesBecomeFourFramePulses41FramesApart) {
    f.online = true;
    f.partner = 0;
    mb_link_set_session_side(1);
    state(0);
    step();
    ASSERT_TRUE(mb_link_inputs_held());
    EXPECT_EQ(f.messages.back(), Msg("Linked: the LEFT player starts first, then you join", 600));
    // Three presses while held: counted, none passes.
    for (int press = 0; press < 3; press++) {
        // Each press lasts two frames and is then let go for one. Counting is by press, not by
        // frame: six pressed frames must give three pulses later.
        mb_inputs.switches = 1;
        step();
        step();
        mb_inputs.switches = 0;
        step();
        EXPECT_FALSE(mb_link_start_pulse());
    }
    f.partner = 4;  // the left game is under way
    std::vector<uint32_t> on;
    // 200 frames leave ample room: from the first pulse's start to the third one's end takes 2 *
    // 41 + 4 = 86 frames.
    for (int i = 0; i < 200; i++) {
        step();
        if (mb_link_start_pulse()) on.push_back(f.frame);
    }
    EXPECT_FALSE(mb_link_inputs_held());
    ASSERT_EQ(on.size(), 12u);
    // Pulses start at on[0], on[0] + 41 and on[0] + 82, each 4 frames on and 37 off. Measuring
    // from on[0] leaves the delay before the first one open.
    for (int p = 0; p < 3; p++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(on[(size_t)(4 * p + k)], on[0] + 41u * p + k) << p << " " << k;
    // Free with the partner playing: no "press the trigger" notice.
    EXPECT_NE(f.messages.back().first, "Linked: press the trigger to join your partner");
}

TEST_F(MipsLink, HoldNeedsTheRightSlotAKnownPartnerAndTheLink) {
    // The first row meets all the conditions; each later row breaks just one: link down, left
    // slot, no slot, partner unknown, partner already playing.
    struct Case {
        bool online;
        int slot, partner;
        bool held;
    } cases[] = {{true, 1, 0, true}, {false, 1, 0, false}, {true, 0, 0, false},
                 {true, -1, 0, false}, {true, 1, -1, false}, {true, 1, 4, false}};
    for (const Case& k : cases) {
        mb_link_reset_for_test();
        f.online = k.online;
        f.partner = k.partner;
        mb_link_set_session_side(k.slot);
        step();
        EXPECT_EQ(mb_link_inputs_held(), k.held) << k.online << " " << k.slot << " " << k.partner;
    }
    // Free again while the partner is not playing: the join notice.
    f.partner = 0;
    f.online = true;
    mb_link_set_session_side(1);
    mb_link_reset_for_test();
    mb_link_set_session_side(1);
    step();
    ASSERT_TRUE(mb_link_inputs_held());
    // The hold ends through the slot while the partner is still at 0, which is what brings the
    // join notice. In the test above it ended because the partner was playing, and the notice had
    // to stay away.
    mb_link_set_session_side(0);
    step();
    EXPECT_FALSE(mb_link_inputs_held());
    EXPECT_EQ(f.messages.back(), Msg("Linked: press the trigger to join your partner", 300));
}

TEST_F(MipsLink, OwnGameStartedEndsTheHoldAfterTheJoinWait) {
    set("TM_JOIN_WAIT", "120");  // two seconds
    mb_link_reset_for_test();
    f.online = true;
    f.partner = 0;
    mb_link_set_session_side(1);
    state(0);
    // One frame has to see state 0 first, otherwise the 4 below would not be a change and the wait
    // would have no starting point.
    step();
    state(4);
    f.frame = 119;  // the next step is frame 120: the countdown's first notice
    step();
    EXPECT_TRUE(mb_link_inputs_held());
    EXPECT_EQ(f.messages.back(), Msg("The left player's game is starting -- you can join in 2 s", 90));
    // The change was seen at frame 120, so this ends at frame 180 with 60 of the 120 frames gone:
    // one second left.
    for (int i = 0; i < 60; i++) step();
    EXPECT_EQ(f.messages.back(), Msg("The left player's game is starting -- you can join in 1 s", 90));
    // Now 119 frames have passed, and 119 * 16.683 ms is 1.985 s, so neither the frame count nor
    // the clock has reached its limit. The next frame passes both, at 120 frames and 2.002 s.
    for (int i = 0; i < 59; i++) step();
    EXPECT_TRUE(mb_link_inputs_held());
    step();  // 120 frames since the change
    EXPECT_FALSE(mb_link_inputs_held());

    // The clock alone also ends it (frames running slow).
    mb_link_reset_for_test();
    mb_link_set_session_side(1);
    state(0);
    step();
    state(4);
    step();
    EXPECT_TRUE(mb_link_inputs_held());
    // Only one more frame goes by, far short of 120, so the two seconds added here are what ends
    // the hold.
    f.now_ns += 2000000000ull;
    step();
    EXPECT_FALSE(mb_link_inputs_held());
}

TEST_F(MipsLink, PacingLead) {
    f.online = true;
    step();
    ASSERT_EQ(f.waits.size(), 1u);
    EXPECT_EQ(f.waits[0], std::make_pair(3, 1000u));  // automatic
    EXPECT_EQ(f.polls, 1);
    set("TM_NET_LEAD", "5");
    // The new lead counts from the next frame without a link reset, and it replaces the automatic
    // one.
    step();
    EXPECT_EQ(f.waits.back(), std::make_pair(5, 1000u));
    set("TM_NET_LEAD", "1000");
    f.waits.clear();
    for (int i = 0; i < 100; i++) step();
    EXPECT_TRUE(f.waits.empty());  // never waits
    // Two frames before plus these hundred: a lead too large to wait for still polls the network
    // every frame.
    EXPECT_EQ(f.polls, 102);
    // Offline nothing waits; before the network side starts nothing polls either.
    unsetenv("TM_NET_LEAD");
    env_reset_for_test();
    f.online = false;
    step();
    EXPECT_TRUE(f.waits.empty());
    f.started = false;
    step();
    // The offline frame added one poll, the frame before the network start added none.
    EXPECT_EQ(f.polls, 103);
    EXPECT_EQ(f.reaps, 104);  // ended children are reaped every frame
}

// ---- Diagnostics ----

TEST_F(MipsLink, DiagnosticLines) {
    f.level = 2;
    f.online = true;
    set("TM_LINKB", "61-61");
    mb_link_reset_for_test();
    uint8_t* ram = mb_main_ram();
    // Rising bytes make any slip in offset or order visible in the dump. They also feed the status
    // line: bytes 4 and 5 are A4 A5, and 0xA4A5 is the "silent 42149" below.
    for (int i = 0; i < 32; i++) ram[0x2F3500 + i] = (uint8_t)(0xA0 + i);
    ram[0x2F3502] = 2;
    for (int i = 0; i < 16; i++) ram[0x2F3910 + i] = (uint8_t)i;
    // Guest words are big-endian. FF FE is read as signed and gives "resend -2"; 01 02 gives 1 *
    // 256 + 2, the "seq 258".
    ram[0x2CEDE6] = 0xFF, ram[0x2CEDE7] = 0xFE;
    ram[0x2CEDD8] = 0x01, ram[0x2CEDD9] = 0x02;
    // Positional again. The first four values are the out, resend, in and repeat counts; the last
    // three give the payload age: a sum of 10 over 4 samples is 2.5 frames, with 5 as the maximum.
    f.stats = MbLinkStats{10, 2, 9, 4, 0, 0, 0, 4, 10, 5};
    f.rx_words = 12;
    f.frame = 59;
    testing::internal::CaptureStderr();
    step();  // frame 60
    ram[0x2F3502] = 4;
    step();  // frame 61
    std::string log = testing::internal::GetCapturedStderr();
    // The fake register read returns 0x1100 * reg + 1, so each value names its register: mask 1101
    // is register 1, ctl 3301 is register 3 and tx 7701 is register 7.
    EXPECT_NE(log.find("[LINK] f60 len 1 state 2 silent 42149 resend -2 seq 258 | Lunet st 0001 mask 1101 ctl 3301 "
                       "cnt 5501 rx 6601 tx 7701 ARMED\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[LINK] f60 link frames out 10 (+2 resends), in 9 (repeats 4), ping 7 ms, peer payload age "
                       "2.5 frames (max 5), 12 words waiting for the ring\n"),
              std::string::npos)
        << log;
    // The age figures are cleared once they have been printed, so each line covers its own
    // interval. Frame 61 prints no statistics and clears nothing.
    EXPECT_EQ(f.age_clears, 1);
    EXPECT_NE(log.find("[LINKST] f61 state 2 -> 4 at "), std::string::npos) << log;
    // The third byte is 04, not A2, because it is the state byte, changed just before this frame.
    // Both ends of the range "61-61" count, so exactly one frame is dumped.
    EXPECT_NE(log.find("[LINKB] f61 A0A104A3 A4A5A6A7 A8A9AAAB ACADAEAF B0B1B2B3 B4B5B6B7 B8B9BABB BCBDBEBF | "
                       "00010203 04050607 08090A0B 0C0D0E0F\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("[LINKB] f60"), std::string::npos);
    // Level 1: the statistics every 600 frames only.
    f.level = 1;
    // Frame 120 is a multiple of 60 but not of 600, so it tells the two levels apart.
    f.frame = 119;
    testing::internal::CaptureStderr();
    step();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("link frames out"), std::string::npos) << log;
    EXPECT_EQ(log.find("[LINKB]"), std::string::npos) << log;
    f.frame = 599;
    testing::internal::CaptureStderr();
    step();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[LINK] f600 link frames out"), std::string::npos) << log;
}

// ---- Second copy ----

TEST_F(MipsLink, SecondCopyCountdownNeedsAWindow) {
    set("TM_LOCAL2P", "1");
    mb_link_reset_for_test();
    f.window = false;
    testing::internal::CaptureStderr();
    // Well past the 60-frame countdown. Without a window it must run out in silence, with neither
    // hosting nor a second process begun.
    for (int i = 0; i < 200; i++) step();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f.spawns, 0);
    EXPECT_EQ(f.host_starts, 0);
    f.window = true;  // expired: a window now does not start it either
    for (int i = 0; i < 100; i++) step();
    EXPECT_EQ(f.spawns, 0);

    mb_link_reset_for_test();
    f.frame = 0;
    testing::internal::CaptureStderr();
    // The reset arms the countdown again, as the switch is still set. 59 frames must do nothing
    // and the 60th starts the copy.
    for (int i = 0; i < 59; i++) step();
    EXPECT_EQ(f.spawns, 0);
    step();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.spawns, 1);
    EXPECT_EQ(f.host_starts, 1);
    EXPECT_NE(log.find("[TM] two players on this computer: hosting, second copy started (its gun: none chosen -- "
                       "both copies read every gun until one is picked)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[TM] Second copy started: it joins this game by itself"), std::string::npos) << log;
    for (int i = 0; i < 100; i++) step();
    EXPECT_EQ(f.spawns, 1);
}

TEST_F(MipsLink, SecondCopyEnvironmentAndArguments) {
    // These switches are for this copy and must not be inherited. A child that kept TM_LOCAL2P,
    // for one, would count down to a second copy of its own.
    setenv("TM_NET_DISCOVER", "1", 1);
    setenv("TM_NET_HOST", "1", 1);
    setenv("TM_LOCAL2P", "1", 1);
    // Begins with the name of a variable that the child gets replaced, so it shows that whole
    // names are compared and not just their beginnings.
    setenv("TM_NET_NAMEX", "kept", 1);
    f.name = "A very long player name";
    f.guns = {"/dev/input/event5", "/dev/input/event7"};
    f.gun_selected = 0;
    char msg[512];
    testing::internal::CaptureStderr();
    ASSERT_EQ(mb_link_start_second_copy(msg, sizeof msg), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.path, "/opt/games/testgame_mips");
    EXPECT_EQ(f.argv, (std::vector<std::string>{"/opt/games/testgame_mips", "--window"}));
    EXPECT_EQ(env_of("TM_INSTANCE"), "2");
    EXPECT_EQ(env_of("TM_2P"), "2:1");
    EXPECT_EQ(env_of("TM_NET_SERVER"), "127.0.0.1:27750");
    EXPECT_EQ(env_of("TM_NET_AUTOSTART"), "2");
    // The name is cut to 13 characters so that the " 2" still fits: 15 in all.
    EXPECT_EQ(env_of("TM_NET_NAME"), "A very long p 2");
    EXPECT_EQ(env_of("TM_GUN_DEVICE"), "/dev/input/event7");
    EXPECT_EQ(env_of("TM_NET_DISCOVER"), "<unset>");
    EXPECT_EQ(env_of("TM_NET_HOST"), "<unset>");
    EXPECT_EQ(env_of("TM_LOCAL2P"), "<unset>");
    EXPECT_EQ(env_of("TM_NET_NAMEX"), "kept");
    EXPECT_EQ(env_of("PATH"), getenv("PATH"));
    // Ours is as it was.
    EXPECT_STREQ(getenv("TM_NET_DISCOVER"), "1");
    EXPECT_STREQ(getenv("TM_LOCAL2P"), "1");
    EXPECT_EQ(getenv("TM_INSTANCE"), nullptr);
    EXPECT_EQ(getenv("TM_NET_SERVER"), nullptr);
    // This copy arms its own automatic start with the same value the child gets, so both sides
    // wait for two players.
    EXPECT_EQ(f.autostart, std::vector<int>{2});
    EXPECT_NE(log.find("(its gun: /dev/input/event7)\n"), std::string::npos) << log;
    EXPECT_STREQ(msg, "Second copy started: it joins this game by itself and the game starts when both are in. Put a "
                      "coin in each window (5).");
    EXPECT_EQ(f.messages.back(), Msg("Starting the second player's copy...", 240));
    unsetenv("TM_NET_NAMEX");

    // The only gun is this copy's: none left, and no device for the child.
    f.guns = {"/dev/input/event5"};
    testing::internal::CaptureStderr();
    ASSERT_EQ(mb_link_start_second_copy(msg, sizeof msg), 1);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("(its gun: none left)\n"), std::string::npos) << log;
    EXPECT_EQ(env_of("TM_GUN_DEVICE"), "<unset>");
    // None chosen here: the child gets the first device, and the message asks for a pick.
    f.gun_selected = -1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(mb_link_start_second_copy(msg, sizeof msg), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(env_of("TM_GUN_DEVICE"), "/dev/input/event5");
    EXPECT_NE(std::string(msg).find("(5). Pick this copy's gun in Controls > Gun device."), std::string::npos) << msg;
    // The first other device, before the chosen one too.
    f.guns = {"/dev/input/event2", "/dev/input/event5", "/dev/input/event9"};
    // The search runs from the start of the list and skips just the chosen entry, so index 0 wins
    // over index 2.
    f.gun_selected = 1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(mb_link_start_second_copy(msg, sizeof msg), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(env_of("TM_GUN_DEVICE"), "/dev/input/event2");
    // A new build replaced the file: the running program itself starts, under its name.
    f.exe_gone = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(mb_link_start_second_copy(msg, sizeof msg), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.path, "/proc/self/exe");
    // Only the path to start changes; the first argument keeps the program's own name.
    EXPECT_EQ(f.argv[0], "/opt/games/testgame_mips");
    // Without a window the display index is 0.
    f.window = false;
    testing::internal::CaptureStderr();
    mb_link_start_second_copy(msg, sizeof msg);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(env_of("TM_2P"), "2:0");
}

TEST_F(MipsLink, SecondCopyFailures) {
    char msg[256];
    f.spawn_result = -1;
    f.spawn_error = ENOENT;
    EXPECT_EQ(mb_link_start_second_copy(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Could not start a second copy: posix_spawn failed (No such file or directory)");
    // The automatic start is armed before the process start and taken back when that fails, so
    // this copy is not left waiting for a partner that will not come.
    EXPECT_EQ(f.autostart, (std::vector<int>{2, 0}));
    f.path_ok = false;
    EXPECT_EQ(mb_link_start_second_copy(msg, sizeof msg), 0);
    EXPECT_EQ(std::string(msg).rfind("Could not start a second copy: ", 0), 0u) << msg;
    EXPECT_EQ(f.autostart.back(), 0);
    // The "Starting the second player's copy..." notice belongs to a start that worked. A failure
    // is reported only through the caller's buffer.
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(mb_link_start_second_copy(nullptr, 0), 0);  // no message buffer: no crash
}

TEST_F(MipsLink, LocalPair) {
    char msg[256];
    f.started = false;
    EXPECT_EQ(mb_link_start_local_pair(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "not a twin-cabinet game");
    f.started = true;
    // Any slot counts as being in a session, the left one's 0 included; only -1 means there is
    // none.
    mb_link_set_session_side(0);
    EXPECT_EQ(mb_link_start_local_pair(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Already in a linked game.");
    mb_link_set_session_side(-1);
    f.host_ok = false;
    EXPECT_EQ(mb_link_start_local_pair(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Could not host: UDP port 27750 is busy (another copy running?).");
    // Hosting comes before the process start, so a busy port leaves no second copy running without
    // a game to join.
    EXPECT_EQ(f.spawns, 0);
    f.host_ok = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mb_link_start_local_pair(msg, sizeof msg), 1);
    // One failed attempt and one that worked; the fake counts both.
    EXPECT_EQ(f.host_starts, 2);
    EXPECT_EQ(mb_link_start_local_pair(msg, sizeof msg), 1);  // hosting already: no second start
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.host_starts, 2);
    EXPECT_EQ(f.spawns, 2);
}

}  // namespace
