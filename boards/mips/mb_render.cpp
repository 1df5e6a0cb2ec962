// The frame snapshot's two buffers, the submit and the render thread.
#include "boards/mips/mb_render.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_ram3d_word.h"
#include "boards/mips/mb_video.h"
#include "platform/env.h"
#include "platform/thread.h"

namespace {

// Hands a frame's video state from the main thread to a render thread through two buffers. A
// submit waits until pending is 0, fills buf[1 - which] without the lock and sets pending;
// render_main then rasterises, composes and makes in-betweens for that index, flips which and
// clears pending. So pending decides who owns the free buffer, and the mutex covers the small
// integers, not the bulk data. Settings and switches live in g_m and travel as copies inside the
// snapshot. When buffers or thread cannot be had, submits still count and turn the lists over,
// without a picture.
constexpr uint32_t kGorinBase = 0x6A08000;
constexpr uint32_t kGorinDumpBytes = 2048;

// Shared with the render thread: only trivially destructible state (the thread may still
// be finishing a phase while exit runs other handlers).
struct Pipe {
    MbFrameSnapshot* buf[2];
    uint32_t* pic[2];
    MbFrameSnapshot* mid[2][2];  // in-between slots per buffer
    PlatThread* thread;
    PlatMutex* m;
    PlatCond* c;
    // Under m.
    int pending;  // a submitted buffer waits for or is under rendering
    int ready;    // at least one buffer has finished
    int which;    // the newest finished buffer; the next submit fills the other one
    int mid_valid;  // valid in-betweens of the newest buffer
    // Atomic because the render thread polls it between phases without holding m.
    std::atomic<int> quit;
};
static_assert(std::is_trivially_destructible_v<Pipe>);
Pipe g_p;
MbRenderOps g_ops;
bool g_ops_set;

// Main thread only.
struct Main {
    // failed sticks until the test reset, so a broken start is not tried again each frame;
    // exit_hooked outlives even that reset, because an atexit handler cannot be taken back.
    bool allocated, failed, started, exit_hooked, fail_alloc;
    MbRenderSettings set;
    int smooth_set;
    // PIC is applied once, at the first fill; picture settings loaded after that replace it.
    bool pic_env_applied;
    MbRenderSwitches sw;
    unsigned sw_generation;  // 0: not read
    unsigned long entries_total;
    void (*gpu_reader)(uint32_t* dst);
};
Main g_m;
std::atomic<unsigned long> g_snapshots;  // the exit report's frame count

void default_settings() {
    g_m.set = MbRenderSettings{};
    g_m.set.soft_picture = 1;
    g_m.set.inbetweens = 1;
    g_m.set.pic = {100, 100, 100};
    g_m.smooth_set = 0;
    g_m.pic_env_applied = false;
}

// Runs during static initialisation, after g_m above it, so that setters called before the first
// submit change real defaults and are not overwritten later.
struct Init {
    Init() { default_settings(); }
} g_init;

// Falls back to the real entry points on first use unless mb_render_set_ops came first. start()
// calls it before creating the thread, so the thread's own call only reads g_ops.
const MbRenderOps& ops() {
    if (!g_ops_set) {
        g_ops = {mb_raster_render_frame, mb_composite_frame, mb_render_midframe, mb_render_renderer_settings};
        g_ops_set = true;
    }
    return g_ops;
}

// ---- Switches ----

const char* text_of(const char* suffix) {
    char name[64];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}

// Accepts a leading number and ignores what follows, so "12abc" gives 12; without any digits it
// returns false and leaves out untouched.
bool number(const char* v, double* out) {
    if (!v) return false;
    char* end;
    double d = strtod(v, &end);
    if (end == v) return false;
    *out = d;
    return true;
}

// Same rule as number(), in base 10 only: "0x10" yields 0, because parsing stops at the x.
bool integer(const char* v, long* out) {
    if (!v) return false;
    char* end;
    long n = strtol(v, &end, 10);
    if (end == v) return false;
    *out = n;
    return true;
}

void read_switches(MbRenderSwitches* s) {
    *s = MbRenderSwitches{};
    char name[64];
    auto nm = [&](const char* suffix) { return mb_switch_name(name, sizeof name, suffix); };
    s->gamma_tables = env_flag(nm("GAMMA"), ENV_UNLESS_ZERO);
    if (const char* v = text_of("PIC")) {
        MbPicPercent p;
        if (sscanf(v, "%d,%d,%d", &p.gorin, &p.gamma, &p.bright) == 3) {
            s->pic_set = 1;
            s->pic = mb_pic_percent_clamped(p);  // gamma 0 would divide by zero
        } else {
            fprintf(stderr, "[3D] %s: \"%s\" is not gorin,gamma,bright; ignored\n", nm("PIC"), v);
        }
    }
    long n;
    s->gorinram = integer(text_of("GORINRAM"), &n) && n > 0 && n <= INT32_MAX ? (int32_t)n : 0;
    s->rllog = env_flag(nm("RLLOG"), ENV_IS_SET);
    const char* v = text_of("SMOOTH");
    s->smooth_env = v ? v[0] == '1' : -1;

    s->gun_flash_env = -1;
    if (const char* g = env_text("ENG_GUN_FLASH")) {
        long p = integer(g, &n) ? n : 0;
        // 1 means fully on, not one percent: "1" and "150" give 100, "2" gives 2, and "0", a
        // negative or a word gives 0.
        s->gun_flash_env = p > 100 || p == 1 ? 100 : p >= 2 ? (int32_t)p : 0;
    }
    s->gorinframes_first = s->gorinframes_last = -1;
    if (const char* g = text_of("GORINFRAMES")) {
        long a, b;
        // Both ends must parse; otherwise first stays -1, which means off.
        if (sscanf(g, "%ld:%ld", &a, &b) == 2) s->gorinframes_first = a, s->gorinframes_last = b;
    }
    s->gorindump = integer(text_of("GORINDUMP"), &n) && n > 0 ? n : 0;
    // The cap 0x1FFFFF is the largest 21-bit number, as wide as the depth field of zkey (bits
    // 0-20).
    s->zjitter = integer(text_of("ZJITTER"), &n) && n > 0 ? (int32_t)std::min(n, 0x1FFFFFL) : 0;
    s->zfight = integer(text_of("ZFIGHT"), &n) && n >= 0 && n <= INT32_MAX ? (int32_t)n : -1;
    s->polydump = -1;
    if (const char* p = text_of("POLYDUMP")) {
        s->polydump_by_frame = p[0] == 'f';
        if (integer(p + (s->polydump_by_frame ? 1 : 0), &n) && n >= 0) s->polydump = n;
    }
    double d;
    s->zreject = number(text_of("ZREJECT"), &d) && d >= 0 ? (float)d : -1.0f;
    s->znear = number(text_of("ZNEAR"), &d) ? (float)d : 0.0001f;
    s->xycull = number(text_of("XYCULL"), &d) ? (float)d : 4096.0f;
    s->xycull_all = env_flag(nm("XYCULL_ALL"), ENV_IS_SET);
    // HIDEMODEL takes any number, negatives included, so a separate flag tells whether it was
    // given. ONLYMODEL takes 0 and up, which leaves -1 free for unset.
    s->hidemodel_set = integer(text_of("HIDEMODEL"), &n);
    s->hidemodel = s->hidemodel_set ? (int32_t)n : 0;
    s->onlymodel = integer(text_of("ONLYMODEL"), &n) && n >= 0 && n <= INT32_MAX ? (int32_t)n : -1;

    v = text_of("DEPTH");
    s->depth_env = v ? v[0] == '1' : -1;
    // The switch is a percentage: "5" gives 0.95, and "2" equals the default 0.98.
    s->depth_tolerance = number(text_of("DEPTH_TOL"), &d) ? (float)(1.0 - d / 100.0) : 0.98f;
    s->seamtest = integer(text_of("SEAMTEST"), &n) ? (int32_t)n : 0;
    s->seammodel_set = integer(text_of("SEAMMODEL"), &n);
    s->seammodel = s->seammodel_set ? (int32_t)n : 0;
    if (const char* m = text_of("MIDSHOTS")) {
        // Splitting at the last colon lets the folder contain colons itself: "C:\shots:10" gives
        // folder "C:\shots" and every 10.
        const char* colon = strrchr(m, ':');
        size_t len = colon ? (size_t)(colon - m) : 0;
        if (colon && integer(colon + 1, &n) && n >= 1) {
            // Strictly less, so that at least one byte of the zeroed array remains as the
            // terminator after the memcpy.
            if (len < sizeof s->midshots_folder) {
                memcpy(s->midshots_folder, m, len);
                s->midshots_every = n > INT32_MAX ? INT32_MAX : (int32_t)n;
            } else {
                fprintf(stderr, "[3D] %s: the folder name is too long; no in-between shots\n", nm("MIDSHOTS"));
            }
        }
    }
}

// The switches as of the environment's generation (main thread; the render thread reads
// only each snapshot's copy).
const MbRenderSwitches& switches() {
    // Parses again only when the environment's generation has moved, so the calls made for each
    // frame normally cost one comparison. The test reset sets the stored generation to 0 to force
    // a new read.
    if (g_m.sw_generation != env_generation()) {
        read_switches(&g_m.sw);
        g_m.sw_generation = env_generation();
    }
    return g_m.sw;
}

// ---- Render thread ----

bool quitting() { return g_p.quit.load(std::memory_order_acquire) != 0; }

void render_main(void*) {
    const MbRenderOps o = ops();  // set before the thread starts
    plat_mutex_lock(g_p.m);
    for (;;) {
        while (!g_p.pending && !quitting()) plat_cond_wait(g_p.c, g_p.m);
        // Quit wins over pending: a buffer that was submitted but not yet begun is dropped.
        if (quitting()) break;
        int w = g_p.which, was_ready = g_p.ready;
        plat_mutex_unlock(g_p.m);

        // Both buffers are used without the lock. While pending is set the main thread does not
        // write the free one, and the newest one is only read by either side.
        MbFrameSnapshot* cur = g_p.buf[1 - w];
        const MbFrameSnapshot* prev = g_p.buf[w];
        if (o.render) o.render(cur);
        // Returns instead of breaking: the lock is not held here, so the unlock after the loop
        // would be unmatched. The unfinished buffer is not published.
        if (quitting()) return;
        if (cur->settings.soft_picture && o.compose) o.compose(cur, g_p.pic[1 - w]);
        if (quitting()) return;
        int valid = 0;
        // The first snapshot gets no in-between, since prev has not been rendered yet; was_ready
        // was read before this frame could set ready.
        if (cur->settings.smooth && was_ready && o.midframe) {
            int n = cur->settings.inbetweens == 2 ? 2 : 1;
            bool ok = true;
            for (int k = 0; k < n && ok; k++) {
                // One in-between sits at 1/2; two sit at 1/3 and 2/3.
                double t = n == 1 ? 0.5 : (k + 1) / 3.0;
                ok = o.midframe(&g_p.mid[1 - w][k], prev, cur, t) == 1;
                if (quitting()) return;
            }
            // All or nothing: if the second of two fails, the first is not offered either.
            valid = ok ? n : 0;
        }

        plat_mutex_lock(g_p.m);
        // These four change under one lock, so a view cannot pair the new buffer with the old
        // in-between count. Flipping which makes the former newest buffer the free one.
        g_p.mid_valid = valid;
        g_p.ready = 1;
        g_p.pending = 0;
        g_p.which = 1 - w;
        plat_cond_broadcast(g_p.c);
    }
    plat_mutex_unlock(g_p.m);
}

// The thread ends at its next phase boundary; nothing is freed.
void stop_thread() {
    // Makes a repeated stop harmless, such as the exit handler running after a test has already
    // stopped the thread.
    if (!g_p.thread) return;
    plat_mutex_lock(g_p.m);
    // Set under m although it is atomic: otherwise the render thread could test quit, miss the
    // broadcast and then go to sleep, and the join below would wait forever.
    g_p.quit.store(1, std::memory_order_release);
    plat_cond_broadcast(g_p.c);
    plat_mutex_unlock(g_p.m);
    plat_thread_join(g_p.thread);
    g_p.thread = nullptr;
}

void stop_at_exit() { stop_thread(); }

void no_3d(const char* why) {
    fprintf(stderr, "[3D] %s: no 3D picture from here on (the game runs on)\n", why);
    g_m.failed = true;
}

// Buffers, pictures, lock and thread on the first submit; false when any is missing.
bool start() {
    if (g_m.failed) return false;
    if (!g_m.allocated) {
        // With fail_alloc set the loop is skipped, so the pointers stay null and the check below
        // takes its ordinary failure path.
        for (int i = 0; i < 2 && !g_m.fail_alloc; i++) {
            g_p.buf[i] = (MbFrameSnapshot*)calloc(1, sizeof(MbFrameSnapshot));
            g_p.pic[i] = (uint32_t*)calloc(MB_SNAP_PIXELS, sizeof(uint32_t));
        }
        g_m.fail_alloc = false;
        if (!g_p.m) g_p.m = plat_mutex_create();
        if (!g_p.c) g_p.c = plat_cond_create();
        if (!g_p.buf[0] || !g_p.buf[1] || !g_p.pic[0] || !g_p.pic[1] || !g_p.m || !g_p.c) {
            char why[96];
            snprintf(why, sizeof why, "cannot allocate the frame snapshots (%zu KB)",
                     (2 * sizeof(MbFrameSnapshot) + 2 * MB_SNAP_PIXELS * sizeof(uint32_t)) >> 10);
            // One missing piece gives up all four blocks, as free accepts null; the mutex and
            // condition are kept.
            for (int i = 0; i < 2; i++) {
                free(g_p.buf[i]);
                free(g_p.pic[i]);
                g_p.buf[i] = nullptr, g_p.pic[i] = nullptr;
            }
            no_3d(why);
            return false;
        }
        g_m.allocated = true;
    }
    if (!g_m.started) {
        (void)ops();
        // Needed for a restart after a test stop, which leaves quit at 1.
        g_p.quit.store(0);
        g_p.thread = plat_thread_start(render_main, nullptr);
        if (!g_p.thread) {
            no_3d("cannot start the render thread");
            return false;
        }
        if (!g_m.exit_hooked) atexit(stop_at_exit);
        g_m.exit_hooked = true;
        g_m.started = true;
    }
    return true;
}

void gorin_dump(unsigned long n) {
    FILE* f = fopen("work/gorinram.bin", "wb");
    if (!f) return;  // no work folder: no dump
    bool ok = fwrite(mb_window_ptr(kGorinBase, kGorinDumpBytes), 1, kGorinDumpBytes, f) == kGorinDumpBytes;
    // fclose can report a failed write of buffered data, so the message needs both results;
    // calling it first closes the file even when fwrite fell short.
    if (fclose(f) == 0 && ok) fprintf(stderr, "[GORIN] frame %lu -> work/gorinram.bin\n", n);
}

// Main thread only, while pending is 0, because it writes the free buffer without the lock.
void fill(MbFrameSnapshot* s, const MbRenderSwitches& sw) {
    const uint8_t* g = mb_gorin_regs();
    memcpy(s->gorin_regs, g, sizeof s->gorin_regs);
    memcpy(s->pcz_bank, mb_pcz_active_bank(), sizeof s->pcz_bank);
    s->ram3d_ctl_bit0 = mb_ram3d_ctl_bit0();
    mb_frame_gamma_ramps(g, sw.gamma_tables, s->gamma);
    if (!g_m.pic_env_applied) {
        g_m.pic_env_applied = true;
        if (sw.pic_set) g_m.set.pic = sw.pic;
    }
    mb_frame_pic_adjust(s->gamma, g_m.set.pic);
    unsigned long n = g_snapshots.load(std::memory_order_relaxed);
    // n counts the submits before this one, so GORINRAM=1 dumps at the first submit, when n is 0.
    if (sw.gorinram > 0 && n + 1 == (unsigned long)sw.gorinram) gorin_dump(n + 1);
    mb_frame_palette_convert(mb_palette_ram(), s->palette);
    memcpy(s->text_ram, mb_text_ram(), sizeof s->text_ram);
    mb_scroll_table_copy(s->scroll, &s->scroll_base);
    mb_ram3d_store((uint8_t*)s->ram3d_c, mb_ram3d_c());

    // The list built during the previous interval; the 3D is shown one frame late.
    const MbRenderList& l = mb_rlist_finished();
    int count = l.count < 0 ? 0 : l.count > MB_RLIST_MAX ? MB_RLIST_MAX : l.count;
    s->entry_count = count;
    memcpy(s->entries, l.entries, (size_t)count * sizeof(MbRenderEntry));
    g_m.entries_total += (unsigned long)count;
    if (sw.rllog) fprintf(stderr, "[RL] frame %lu entries %d\n", n, count);
    // From here on, views taken earlier stop being current, because their generation holds the old
    // count.
    g_snapshots.store(n + 1, std::memory_order_relaxed);
    // Comes after the entries are copied, since the swap turns the lists over.
    mb_rlist_swap();

    s->snapshot_no = (uint32_t)(n + 1);
    s->board_frame = mb_cur ? mb_cur->frame : 0;
    s->settings = g_m.set;
    s->settings.smooth = mb_smooth_enabled();
    s->settings.depth = 0, s->settings.depth_tolerance = sw.depth_tolerance, s->settings.gun_flash_pct = 100;
    if (ops().settings) ops().settings(&s->settings);
    s->sw = sw;
}

void wait_idle() {
    plat_mutex_lock(g_p.m);
    while (g_p.pending) plat_cond_wait(g_p.c, g_p.m);
    plat_mutex_unlock(g_p.m);
}

// The caller holds m. The pointers stay usable after the unlock because the render thread writes
// only the other index until the next submit is handed over.
MbFrameView view_locked() {
    MbFrameView v{};
    v.generation = (uint32_t)g_snapshots.load(std::memory_order_relaxed);
    if (!g_p.ready) return v;
    int w = g_p.which;
    v.snapshot = g_p.buf[w];
    v.picture = g_p.pic[w];
    v.midframes = g_p.mid_valid;
    for (int k = 0; k < v.midframes && k < 2; k++) v.midframe[k] = g_p.mid[w][k];
    return v;
}

MbFrameView view(bool wait) {
    // Before the first start the mutex may not exist, so this path must not lock.
    if (!g_m.started) return MbFrameView{nullptr, nullptr, 0, {}, (uint32_t)g_snapshots.load()};
    plat_mutex_lock(g_p.m);
    while (wait && g_p.pending) plat_cond_wait(g_p.c, g_p.m);
    MbFrameView v = view_locked();
    plat_mutex_unlock(g_p.m);
    return v;
}

void picture_copy(uint32_t* dst, bool wait) {
    // With the software picture off nothing new is composed into pic, so the picture comes from
    // the GPU reader, after the pending frame if wait is set.
    if (!g_m.set.soft_picture) {
        if (wait && g_m.started) wait_idle();
        if (g_m.gpu_reader)
            g_m.gpu_reader(dst);  // the mutex is not held here
        else
            memset(dst, 0, MB_SNAP_PIXELS * sizeof(uint32_t));
        return;
    }
    if (!g_m.started) {
        memset(dst, 0, MB_SNAP_PIXELS * sizeof(uint32_t));
        return;
    }
    plat_mutex_lock(g_p.m);
    while (wait && g_p.pending) plat_cond_wait(g_p.c, g_p.m);
    // Under the lock: the newest picture is not written while it is the newest.
    if (g_p.ready)
        memcpy(dst, g_p.pic[g_p.which], MB_SNAP_PIXELS * sizeof(uint32_t));
    else
        memset(dst, 0, MB_SNAP_PIXELS * sizeof(uint32_t));
    plat_mutex_unlock(g_p.m);
}

}  // namespace

void mb_render_set_ops(const MbRenderOps* o) {
    if (o) {
        // The render thread copies the ops once, when it starts, while fill() looks up the
        // settings entry at each submit.
        g_ops = *o;
        g_ops_set = true;
    } else {
        g_ops_set = false;
    }
}

void mb_frame_snapshot_submit() {
    const MbRenderSwitches& sw = switches();
    if (!start()) {
        // No 3D: the lists still turn over, so the guest's entries are not dropped.
        unsigned long n = g_snapshots.load(std::memory_order_relaxed);
        if (sw.rllog) fprintf(stderr, "[RL] frame %lu entries %d\n", n, mb_rlist_finished().count);
        g_snapshots.store(n + 1, std::memory_order_relaxed);
        mb_rlist_swap();
        return;
    }
    plat_mutex_lock(g_p.m);
    while (g_p.pending) plat_cond_wait(g_p.c, g_p.m);
    // With pending at 0 only this thread can set it again, so which cannot change after the unlock
    // and buf[1 - w] is free to fill.
    int w = g_p.which;
    plat_mutex_unlock(g_p.m);

    fill(g_p.buf[1 - w], switches());

    plat_mutex_lock(g_p.m);
    g_p.pending = 1;
    // Broadcast, because one condition serves both directions: the render thread waiting for work
    // and callers waiting for idle.
    plat_cond_broadcast(g_p.c);
    plat_mutex_unlock(g_p.m);
}

MbFrameView mb_frame_latest() { return view(false); }
MbFrameView mb_frame_latest_wait() { return view(true); }

bool mb_frame_view_current(const MbFrameView& v) {
    // Submits without 3D raise the count too, so they also make a view outdated.
    return v.generation == (uint32_t)g_snapshots.load(std::memory_order_relaxed);
}

#ifndef NDEBUG
void mb_frame_view_check(const MbFrameView& v) { assert(mb_frame_view_current(v) && "frame view used after a submit"); }
#endif

void mb_picture_copy(uint32_t* dst) { picture_copy(dst, false); }
void mb_picture_copy_wait(uint32_t* dst) { picture_copy(dst, true); }
void mb_render_set_gpu_reader(void (*read_picture)(uint32_t*)) { g_m.gpu_reader = read_picture; }

void mb_render_set_soft_picture(int on) { g_m.set.soft_picture = on != 0; }

int mb_smooth_enabled() {
    int env = switches().smooth_env;
    return env >= 0 ? env : g_m.smooth_set;
}

void mb_smooth_set(int on) {
    if (switches().smooth_env < 0) g_m.smooth_set = on != 0;
}

void mb_smooth_set_display_hz(int hz) { g_m.set.inbetweens = hz >= 150 ? 2 : 1; }

void mb_picture_settings_load(int (*get_int)(const char* key, int dflt)) {
    if (!get_int) return;
    // A missing key reads as 100 percent. Loaded before the first fill, these values still give
    // way to PIC.
    g_m.set.pic = mb_pic_percent_clamped({get_int("pic_gorin", 100), get_int("pic_gamma", 100), get_int("pic_bright", 100)});
}

const MbRenderSwitches& mb_render_switches() { return switches(); }
unsigned long mb_frame_snapshot_count() { return g_snapshots.load(std::memory_order_relaxed); }

void mb_frame_reset_for_test() {
    // Must come first: the state below is cleared without the lock. The buffers are zeroed but
    // stay allocated, so the next submit only has to start a thread.
    stop_thread();
    g_p.pending = g_p.ready = g_p.which = g_p.mid_valid = 0;
    for (int i = 0; i < 2; i++) {
        if (g_p.buf[i]) memset(g_p.buf[i], 0, sizeof(MbFrameSnapshot));
        if (g_p.pic[i]) memset(g_p.pic[i], 0, MB_SNAP_PIXELS * sizeof(uint32_t));
    }
    g_m.started = false;
    g_m.failed = false;
    g_m.sw_generation = 0;
    g_m.entries_total = 0;
    g_m.gpu_reader = nullptr;
    default_settings();
    g_snapshots.store(0);
    g_ops_set = false;
}

void mb_frame_fail_alloc_for_test() {
    // The thread may still be drawing into the buffers, so it has to end before they are freed.
    stop_thread();
    g_m.started = false;
    for (int i = 0; i < 2; i++) {
        free(g_p.buf[i]);
        free(g_p.pic[i]);
        g_p.buf[i] = nullptr, g_p.pic[i] = nullptr;
    }
    g_m.allocated = false;
    g_m.fail_alloc = true;
}

// ---- The frame hook's names ----

void mb_render_submit_frame() { mb_frame_snapshot_submit(); }
void mb_render_wait() { (void)mb_frame_latest_wait(); }
void mb_render_finished_picture(uint32_t* picture) { mb_picture_copy(picture); }
