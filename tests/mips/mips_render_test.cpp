// The frame snapshot and the render thread with a recording stub in place of the
// rasteriser and compositor: the hand-off, the order of renders, the settings and switches
// each snapshot carries, the in-betweens, and the stop at exit. No guest context runs here
// (these tests also run under ThreadSanitizer).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_render.h"
#include "platform/env.h"
#include "tests/mips/mips_board_fixture.h"

namespace {

// Runs the cycle of submit, render and read against four stub functions reached through kStub. The
// stubs note in g_seen what each snapshot held and put its number into the picture, so one pixel
// tells a test which snapshot it is looking at. Through atomics the test thread can hold the
// render thread at a gate, slow it down or make an in-between fail. The fixture resets the module,
// these globals and the environment around a test, and tests that loop over cases repeat TearDown
// and SetUp themselves. Switches have to be set, and env_reset_for_test called, before the submit
// that is to see them.
const char* const kSwitches[] = {"TM_GAMMA", "TM_PIC", "TM_SMOOTH", "TM_RLLOG", "TM_GORINRAM", "TM_DEPTH",
                                 "TM_MIDSHOTS", "ENG_GUN_FLASH", "TM_ZNEAR", "TM_HIDEMODEL", "TM_POLYDUMP"};

// What the stub saw, written on the render thread and read after a wait (the lock orders it).
struct Seen {
    uint32_t snapshot_no;
    int entry_count;
    // -1 when the list was empty, so an empty snapshot cannot be mistaken for one whose first
    // model is 0.
    int first_model;
    // Stays 0 when the snapshot was rendered without a soft picture, because then stub_compose is
    // not called for it.
    int composed;
    // Positions between the previous snapshot (0) and the current one (1), in the order asked for;
    // an entry left at 0 means that no such call came.
    double t[2];
    int mids;
};
constexpr int kMaxSeen = 64;
Seen g_seen[kMaxSeen];
// g_renders counts finished renders and is also the index of the next free g_seen entry. g_overlap
// counts renders that began while another was still inside the stub, and has to stay 0.
std::atomic<int> g_renders, g_in_render, g_overlap;
std::atomic<bool> g_gate_open{true}, g_render_started;
std::atomic<int> g_render_ms, g_mid_result;

void stub_render(MbFrameSnapshot* s) {
    // Set before the gate, so a test can wait until a render is surely under way and still hold it
    // there.
    g_render_started = true;
    // fetch_add returns the old value: anything but 0 means a second render came in before the
    // first one left.
    if (g_in_render.fetch_add(1) != 0) g_overlap++;
    while (!g_gate_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (int ms = g_render_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    int i = g_renders.load();
    if (i < kMaxSeen) {
        // entries[0] is read only when the list has an entry.
        g_seen[i] = Seen{s->snapshot_no, s->entry_count, s->entry_count ? s->entries[0].model : -1, 0, {}, 0};
        s->poly_count = (int32_t)s->snapshot_no;  // a render result the picture shows below
    }
    g_in_render--;
    // Raised last, after the g_seen entry is complete. stub_compose and stub_midframe then find
    // the render they belong to at g_renders - 1.
    g_renders.store(i + 1);
}

// Paints every pixel with 0x100000 plus the number stub_render left in poly_count: snapshot 8
// gives 0x100008. The high bit keeps a painted pixel apart from the zeros of an empty picture.
void stub_compose(const MbFrameSnapshot* s, uint32_t* picture) {
    int i = g_renders.load() - 1;
    if (i >= 0 && i < kMaxSeen) g_seen[i].composed = 1;
    for (int p = 0; p < MB_SNAP_PIXELS; p++) picture[p] = 0x100000u | (uint32_t)s->poly_count;
}

// Static storage for the in-betweens, handed out in turn. The turn counter runs on from test to
// test, so the remainder by 4 brings it back to the first store.
MbFrameSnapshot g_mid_store[4];
int stub_midframe(MbFrameSnapshot** slot, const MbFrameSnapshot* prev, const MbFrameSnapshot* cur, double t) {
    if (!*slot) {
        static int next;  // render thread only
        *slot = &g_mid_store[next++ % 4];
    }
    // Only the head is copied from the current snapshot; poly_count is then overwritten with the
    // previous snapshot's number. A test can so check both sources of one in-between.
    memcpy(*slot, cur, MB_SNAPSHOT_HEAD);
    (*slot)->poly_count = (int32_t)prev->snapshot_no;
    int i = g_renders.load() - 1;
    // The position is noted even when the call is about to report failure, and the bound of 2
    // keeps the write inside t.
    if (i >= 0 && i < kMaxSeen && g_seen[i].mids < 2) g_seen[i].t[g_seen[i].mids++] = t;
    return g_mid_result.load();
}

// 1 and 42 are marks that SubmitsRenderInOrderOneFrameLate looks for in the snapshot's settings.
void stub_settings(MbRenderSettings* s) {
    s->depth = 1;
    s->gun_flash_pct = 42;
}

const MbRenderOps kStub = {stub_render, stub_compose, stub_midframe, stub_settings};

// A switch that a test sets must also stand in kSwitches, or it leaks into the next test. The
// reset comes after the unsetenv calls because values already read are kept until then.
void clear_switches() {
    for (const char* s : kSwitches) unsetenv(s);
    env_reset_for_test();
}

class MbRender : public MbBoardFixture {
protected:
    void SetUp() override {
        MbBoardFixture::SetUp();
        clear_switches();
        mb_frame_reset_for_test();
        mb_rlist_reset_for_test();
        // Clears the whole 2 KB window. Zeroed gamma tables count as not written, which the
        // identity case of the gamma test depends on.
        memset(mb_gorin_regs(), 0, 0x800);
        g_renders = 0, g_in_render = 0, g_overlap = 0, g_render_ms = 0, g_mid_result = 1;
        g_gate_open = true, g_render_started = false;
        memset(g_seen, 0, sizeof g_seen);
        mb_render_set_ops(&kStub);
    }
    void TearDown() override {
        // Opened first: a render still held at the gate, say after a failed ASSERT, would
        // otherwise loop there for ever.
        g_gate_open = true;
        mb_frame_reset_for_test();
        clear_switches();
        MbBoardFixture::TearDown();
    }
    // Adds n models numbered marker, marker + 1 and so on to the interval now being filled. The
    // ASSERT leaves only this helper, not the test that called it. marker + i has to fit 16 bits;
    // the largest used here is 807.
    static void add_entries(int n, int marker) {
        for (int i = 0; i < n; i++) {
            MbRenderEntry* e = mb_rlist_add_entry(MB_ENTRY_MODEL);
            ASSERT_NE(e, nullptr);
            e->model = (int16_t)(marker + i);
        }
    }
    // Returns the snapshot of this very submit, or null when there are no snapshots to render
    // into. The pointer is current only until the next submit, so read what is needed before that.
    static const MbFrameSnapshot* submit_and_wait() {
        mb_frame_snapshot_submit();
        return mb_frame_latest_wait().snapshot;
    }
};

TEST_F(MbRender, NothingUntilTheFirstRenderFinishes) {
    // The filler value shows that the copy really writes zeros and does not just leave the buffer
    // alone.
    std::vector<uint32_t> pic(MB_SNAP_PIXELS, 0xDEAD);
    mb_picture_copy(pic.data());  // before any submit
    EXPECT_EQ(pic[0], 0u);
    EXPECT_EQ(mb_frame_latest().snapshot, nullptr);

    // With the gate closed the first render has begun but cannot finish, so there must be neither
    // a snapshot nor a picture to see yet.
    g_gate_open = false;
    mb_frame_snapshot_submit();
    while (!g_render_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MbFrameView v = mb_frame_latest();
    EXPECT_EQ(v.snapshot, nullptr);
    EXPECT_EQ(v.picture, nullptr);
    EXPECT_EQ(v.midframes, 0);
    pic.assign(MB_SNAP_PIXELS, 0xDEAD);
    mb_picture_copy(pic.data());
    EXPECT_EQ(pic[MB_SNAP_PIXELS - 1], 0u);

    g_gate_open = true;
    v = mb_frame_latest_wait();
    ASSERT_NE(v.snapshot, nullptr);
    EXPECT_EQ(v.snapshot->snapshot_no, 1u);
    // 0x100000 with poly_count 1, which stub_render took from snapshot number 1.
    EXPECT_EQ(v.picture[123], 0x100001u);
    mb_picture_copy(pic.data());
    EXPECT_EQ(pic[MB_SNAP_PIXELS - 1], 0x100001u);
    EXPECT_EQ(mb_frame_snapshot_count(), 1u);
}

// Entries added before submit k (interval k) reach snapshot k + 1; each snapshot carries
// the settings of its own submit.
TEST_F(MbRender, SubmitsRenderInOrderOneFrameLate) {
    constexpr int kN = 8;
    g_render_ms = 2;  // the next submit finds the render still busy
    for (int k = 1; k <= kN; k++) {
        add_entries(k, 100 * k);
        // Off for submit 3 alone. The render thread may reach that snapshot after the switch is on
        // again, so composed == 0 for it proves that the value travelled with the snapshot.
        mb_render_set_soft_picture(k != 3);
        mb_frame_snapshot_submit();
    }
    MbFrameView v = mb_frame_latest_wait();
    // One render per submit: a busy render thread delays a submit but drops none.
    ASSERT_EQ(g_renders.load(), kN);
    EXPECT_EQ(g_overlap.load(), 0);
    for (int k = 1; k <= kN; k++) {
        const Seen& s = g_seen[k - 1];
        EXPECT_EQ(s.snapshot_no, (uint32_t)k);
        // Snapshot 3, for example, holds the 2 entries added before submit 2, the first of them
        // model 200. Snapshot 1 is empty.
        EXPECT_EQ(s.entry_count, k - 1) << k;
        EXPECT_EQ(s.first_model, k == 1 ? -1 : 100 * (k - 1)) << k;
        EXPECT_EQ(s.composed, k != 3) << k;
    }
    ASSERT_NE(v.snapshot, nullptr);
    EXPECT_EQ(v.snapshot->snapshot_no, (uint32_t)kN);
    EXPECT_EQ(v.snapshot->settings.depth, 1);  // the renderer's own settings, copied at submit
    EXPECT_EQ(v.snapshot->settings.gun_flash_pct, 42);
    EXPECT_EQ(v.picture[0], 0x100000u | kN);
    EXPECT_EQ(mb_frame_snapshot_count(), (unsigned long)kN);
    // The interval after the last submit is still being filled.
    EXPECT_EQ(mb_rlist_finished().count, kN);
    // Nothing was added after the last submit, while the finished list holds the 8 entries that
    // were added before it.
    EXPECT_EQ(mb_rlist_filling().count, 0);
}

TEST_F(MbRender, ViewIsCurrentUntilTheNextSubmit) {
    mb_frame_snapshot_submit();
    MbFrameView v = mb_frame_latest_wait();
    EXPECT_TRUE(mb_frame_view_current(v));
    // Must return quietly for a current view; the same call on the outdated view ends the process
    // further down.
    mb_frame_view_check(v);
    mb_frame_snapshot_submit();
    EXPECT_FALSE(mb_frame_view_current(v));
    MbFrameView w = mb_frame_latest_wait();
    EXPECT_TRUE(mb_frame_view_current(w));
    EXPECT_NE(w.snapshot, v.snapshot);  // the other buffer
#ifndef NDEBUG
    // The check is expected to abort only in builds without NDEBUG, hence the condition around it.
    EXPECT_DEATH(mb_frame_view_check(v), "after a submit");
#endif
}

// Gorin window with gamma tables whose ramp c at i is 255 - i.
void write_inverted_tables() {
    // Each table takes 512 bytes, two per entry, with the value in the second byte. The last one
    // written is 0x201 + 1024 + 510 = 0x7FF, the window's final byte.
    uint8_t* g = mb_gorin_regs();
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) g[0x201 + 512 * c + 2 * i] = (uint8_t)(255 - i);
}

TEST_F(MbRender, GammaRampsAndPicturePercentages) {
    struct Case {
        const char* gamma;  // TM_GAMMA, null: unset
        bool tables;
        const char* pic;    // TM_PIC
        int settings_gamma;  // pic_gamma from the settings store; 0: not loaded
        // Expected ramp outputs for inputs 64 and 128. Gamma 200 means the exponent 1/2: 64 gives
        // sqrt(64 * 255) = 127.7, rounded to 128, and 128 gives 180.7, rounded to 181. -1 marks
        // the clamped case, which is worked out below.
        int at64, at128;
    } cases[] = {
        {nullptr, false, nullptr, 0, 64, 128},          // tables not written: identity
        {nullptr, true, nullptr, 0, 191, 127},          // the guest's tables
        {"0", true, nullptr, 0, 64, 128},               // switched off
        {"1", true, nullptr, 0, 191, 127},
        {nullptr, false, "100,200,100", 0, 128, 181},   // the switch
        {nullptr, false, nullptr, 200, 128, 181},       // the setting
        {nullptr, false, "100,0,100", 0, -1, -1},       // gamma 0: clamped to 50
        {nullptr, false, "100,100,100", 200, 128, 181},  // a later load replaces the switch's values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gamma ? c.gamma : "-") + " " + (c.pic ? c.pic : "-"));
        // The framework calls these once per test, so each case does it again to start without the
        // ramps, settings and switches of the case before.
        TearDown();
        SetUp();
        if (c.gamma) setenv("TM_GAMMA", c.gamma, 1);
        if (c.pic) setenv("TM_PIC", c.pic, 1);
        // Needed after setenv, as values read before would otherwise still be used.
        env_reset_for_test();
        if (c.tables) write_inverted_tables();
        if (c.pic && c.settings_gamma) submit_and_wait();  // the switch is applied at the first submit
        if (c.settings_gamma) {
            // Static, because a lambda without captures is passed as a plain function and cannot
            // take a local variable with it.
            static int g;
            g = c.settings_gamma;
            mb_picture_settings_load([](const char* key, int dflt) { return strcmp(key, "pic_gamma") == 0 ? g : dflt; });
        }
        const MbFrameSnapshot* s = submit_and_wait();
        ASSERT_NE(s, nullptr);
        if (c.at64 < 0) {
            // gamma 50: x = (v/255)^2 * 255, rounded
            EXPECT_EQ(s->gamma[0][128], (int)(std::pow(128 / 255.0, 2.0) * 255.0 + 0.5));
            continue;
        }
        for (int ch = 0; ch < 3; ch++) {
            EXPECT_EQ(s->gamma[ch][64], c.at64) << ch;
            EXPECT_EQ(s->gamma[ch][128], c.at128) << ch;
        }
    }
}

// Up to 149 Hz one in-between at 1/2 is made, from 150 Hz two at 1/3 and 2/3. TM_SMOOTH, when set,
// decides over mb_smooth_set in both directions. If the first in-between fails, the second is not
// tried: its t stays 0.
TEST_F(MbRender, SmoothingAndInBetweens) {
    struct Case {
        const char* env;  // TM_SMOOTH
        int set;          // mb_smooth_set
        int hz;
        int fail;         // the in-between fails
        int enabled, mids;
        double t0, t1;
    } cases[] = {
        {nullptr, 0, 240, 0, 0, 0, 0, 0},
        {nullptr, 1, 144, 0, 1, 1, 0.5, 0},
        {nullptr, 1, 149, 0, 1, 1, 0.5, 0},
        {nullptr, 1, 150, 0, 1, 2, 1 / 3.0, 2 / 3.0},
        {nullptr, 1, 165, 0, 1, 2, 1 / 3.0, 2 / 3.0},
        {"0", 1, 165, 0, 0, 0, 0, 0},  // the environment wins
        {"1", 0, 60, 0, 1, 1, 0.5, 0},
        {nullptr, 1, 165, 1, 1, 0, 1 / 3.0, 0},  // a failed in-between: none valid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + (c.env ? c.env : "-") + std::to_string(c.set));
        TearDown();
        SetUp();
        if (c.env) setenv("TM_SMOOTH", c.env, 1);
        env_reset_for_test();
        mb_smooth_set(c.set);
        mb_smooth_set_display_hz(c.hz);
        g_mid_result = c.fail ? 0 : 1;
        EXPECT_EQ(mb_smooth_enabled(), c.enabled);
        const MbFrameSnapshot* first = submit_and_wait();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(mb_frame_latest().midframes, 0);  // nothing to go from yet
        EXPECT_EQ(first->settings.smooth, c.enabled);
        submit_and_wait();
        MbFrameView v = mb_frame_latest();
        EXPECT_EQ(v.midframes, c.mids);
        // The second render, the first one that has a previous snapshot to start from.
        const Seen& s = g_seen[1];
        if (c.enabled) {
            EXPECT_NEAR(s.t[0], c.t0, 1e-12);
            EXPECT_NEAR(s.t[1], c.t1, 1e-12);
        } else {
            EXPECT_EQ(s.mids, 0);
        }
        for (int k = 0; k < v.midframes; k++) {
            ASSERT_NE(v.midframe[k], nullptr);
            EXPECT_EQ(v.midframe[k]->snapshot_no, 2u);    // cur's head
            EXPECT_EQ(v.midframe[k]->poly_count, 1);       // made from snapshot 1
        }
    }
}

// Shows how the texts are parsed. "f120" gives the number 120 and the by-frame flag, "a:b:60" is
// split at its last colon so a folder may contain one, and a gun flash of "1" becomes 100 percent.
// hidemodel needs its own set flag because -1 is a value a user can give. onlymodel and xycull are
// not set here and show their defaults.
TEST_F(MbRender, SwitchesAreReadOnceIntoTheRecord) {
    setenv("TM_ZNEAR", "0.5", 1);
    setenv("TM_HIDEMODEL", "-1", 1);
    setenv("TM_POLYDUMP", "f120", 1);
    setenv("TM_DEPTH", "0", 1);
    setenv("ENG_GUN_FLASH", "1", 1);
    setenv("TM_MIDSHOTS", "a:b:60", 1);
    env_reset_for_test();
    const MbFrameSnapshot* s = submit_and_wait();
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->sw.znear, 0.5f);
    EXPECT_EQ(s->sw.hidemodel_set, 1);
    EXPECT_EQ(s->sw.hidemodel, -1);
    EXPECT_EQ(s->sw.polydump_by_frame, 1);
    EXPECT_EQ(s->sw.polydump, 120);
    EXPECT_EQ(s->sw.depth_env, 0);
    EXPECT_EQ(s->sw.gun_flash_env, 100);
    EXPECT_STREQ(s->sw.midshots_folder, "a:b");
    EXPECT_EQ(s->sw.midshots_every, 60);
    EXPECT_EQ(s->sw.onlymodel, -1);
    EXPECT_FLOAT_EQ(s->sw.xycull, 4096.0f);
    // Changed later: the record keeps what was read until the environment's reset.
    setenv("TM_ZNEAR", "2", 1);
    EXPECT_FLOAT_EQ(submit_and_wait()->sw.znear, 0.5f);
    env_reset_for_test();
    EXPECT_FLOAT_EQ(submit_and_wait()->sw.znear, 2.0f);
}

// Five entries go in before each of three submits, yet the log reads 0, 5, 5: it counts the list
// that the snapshot carries, one interval late, and numbers frames from 0.
TEST_F(MbRender, RenderListLog) {
    setenv("TM_RLLOG", "1", 1);
    env_reset_for_test();
    testing::internal::CaptureStderr();
    for (int k = 1; k <= 3; k++) {
        add_entries(5, 0);
        mb_frame_snapshot_submit();
    }
    mb_frame_latest_wait();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[RL] frame 0 entries 0\n[RL] frame 1 entries 5\n[RL] frame 2 entries 5\n");
}

// GORINRAM=N writes the Gorin window at the Nth submit, into the work folder when it exists.
TEST_F(MbRender, GorinWindowDump) {
    // mkdtemp writes the final name into this array, so it must be writable.
    char tmpl[] = "/tmp/mb_gorinram_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);
    setenv("TM_GORINRAM", "1", 1);
    env_reset_for_test();
    testing::internal::CaptureStderr();
    submit_and_wait();  // no work folder: no dump, no message
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Starts the submit count again; without it the submit above would count towards N = 2.
    TearDown();
    SetUp();
    std::filesystem::create_directory("work");
    setenv("TM_GORINRAM", "2", 1);
    env_reset_for_test();
    // Set after SetUp, which zeroes the window. The last byte shows that the dump covers the full
    // length.
    mb_gorin_regs()[0x7FF] = 0x5A;
    testing::internal::CaptureStderr();
    // Three submits but one message: the dump happens at the second submit only.
    for (int k = 0; k < 3; k++) submit_and_wait();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GORIN] frame 2 -> work/gorinram.bin\n");
    std::string dump = mb_read_file("work/gorinram.bin");
    ASSERT_EQ(dump.size(), 2048u);
    EXPECT_EQ((uint8_t)dump[0x7FF], 0x5A);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(tmpl);
}

// With the soft picture off, a copy asks the GPU reader, not the composed picture. Until a reader
// is set the buffer is filled with zeros, even though a composed picture from the submit before
// exists.
TEST_F(MbRender, SoftPictureOffReadsTheGpuPath) {
    submit_and_wait();
    mb_render_set_soft_picture(0);
    std::vector<uint32_t> pic(MB_SNAP_PIXELS, 7);
    mb_picture_copy_wait(pic.data());  // no reader: zeros
    EXPECT_EQ(pic[5], 0u);
    mb_render_set_gpu_reader([](uint32_t* dst) { dst[5] = 0xABCDEF; });
    mb_picture_copy(pic.data());
    EXPECT_EQ(pic[5], 0xABCDEFu);
}

TEST_F(MbRender, FailedAllocationLogsOnceAndRunsOn) {
    setenv("TM_RLLOG", "1", 1);
    env_reset_for_test();
    // Makes the allocation fail, so the submits below have no snapshot to fill.
    mb_frame_fail_alloc_for_test();
    testing::internal::CaptureStderr();
    for (int k = 0; k < 3; k++) {
        add_entries(2, 0);
        mb_frame_snapshot_submit();
    }
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("[3D] cannot allocate the frame snapshots"), 0u) << out;
    // Searching from position 1 skips the message found at 0, so any hit would be a second one.
    EXPECT_EQ(out.find("[3D]", 1), std::string::npos) << out;
    // The render lists still change over at each submit: frame 2 reports the 2 entries added
    // before the submit ahead of it.
    EXPECT_NE(out.find("[RL] frame 2 entries 2\n"), std::string::npos) << out;
    EXPECT_EQ(mb_frame_latest_wait().snapshot, nullptr);
    std::vector<uint32_t> pic(MB_SNAP_PIXELS, 7);
    mb_picture_copy_wait(pic.data());
    EXPECT_EQ(pic[9], 0u);
    EXPECT_EQ(g_renders.load(), 0);
    EXPECT_EQ(mb_frame_snapshot_count(), 3u);
}

// exit(0) while the render thread works (or waits) ends the process with status 0: the
// exit handler stops and joins the thread.
TEST_F(MbRender, ExitMidRenderEndsCleanly) {
    for (int run = 0; run < 50; run++) {
        // The parent does not submit in this test. fork carries only the calling thread into the
        // child, so the render thread has to be started there.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_render_ms = 20;
            mb_frame_snapshot_submit();
            // One run in five exits with the thread idle. The others exit during a render, and the
            // odd ones among them with a second snapshot queued as well.
            if (run % 5 == 4) {
                mb_frame_latest_wait();  // the thread is waiting for the next submit
            } else {
                while (!g_render_started) std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (run % 2) mb_frame_snapshot_submit();  // one more waits behind the render
            }
            // exit, not _exit, since only exit runs the registered handlers.
            exit(0);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int status = -1;
        pid_t got = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so a child that hangs in its
        // exit handler fails the test after 2 seconds and does not block it.
        while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (got == 0) {
            kill(pid, SIGKILL);
            // Collects the killed child, so that it does not remain as a zombie.
            waitpid(pid, &status, 0);
            FAIL() << "run " << run << ": still running after 2 s";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run;
        ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
    }
}

}  // namespace
