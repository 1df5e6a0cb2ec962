// Picture pacing of the hosts: one picture per game frame (by vsync or a timer), or a
// fixed picture rate with frames dropped or re-shown, plus the [FPS] and [PACE] figures.
// Time is clock_now_ns() (platform/clock.h, injectable); swaps, the swap interval, sleeps
// and the GL side of re-showing go through PaceOps, so a fake drives it in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint64_t kGameFrameNs = 16693000;  // 59.906 Hz
constexpr uint64_t kLateResetNs = 100000000;

// A host that draws pictures for a fraction of the game frame (in-between pictures) and
// may present from inside the running guest program (the MIPS host). Optional.
struct PacePresenter {
    void (*upload)(void* ctx);                   // the game frame's new picture
    void (*draw)(void* ctx, double fraction);    // the picture for a fraction of the frame
    void (*draw_between)(void* ctx, double fraction);  // in-between presenter (no menu)
    bool (*has_between)(void* ctx);              // in-between pictures exist this frame
    const char* (*label)(void* ctx);             // the picture on screen: "frame", "at0.50"
    void* ctx;
};

struct PictureClock {
    uint8_t vsync_active;
    uint8_t vsync_allowed;
    int32_t display_hz;
    int32_t vsync_probe_count;
    int32_t fixed_rate;
    int32_t rate_choice;
    uint64_t probe_start_ns;
    uint64_t game_deadline_ns;
    uint64_t picture_period_ns;
    uint64_t next_picture_ns;
    uint8_t picture_captured;
    uint32_t reshow_texture;
    int32_t reshow_tex_w, reshow_tex_h;
    int32_t captured_w, captured_h;
    uint8_t reference_pixels[16][4];
    int32_t vsync_check;  // 0 off, -1 requested, 1 reference taken
    uint32_t fps_frames, fps_pictures, fps_checked, fps_differing;
    uint64_t fps_window_start_ns;
    int32_t fps_log;
    uint8_t rate_locked;
    uint8_t screenshot_pending;
    // The presenting host's options (all zero for the hosts that have none).
    const PacePresenter* presenter;
    uint8_t swap_paced;   // pictures between game frames come from the slice presenter
    uint8_t drawn_ahead;  // the next tick's picture is in the back buffer already
    uint8_t swap_blocks;  // once set stays: the frame loop paces locked rates
    int32_t slow_swaps;   // in a row
    uint32_t late_pictures;
    uint32_t slice_calls;
    uint64_t base_ns;  // start of the current game frame's picture window
    const char* swap_log_path;  // ENG_SWAPLOG; opened at the first swap
    FILE* swap_log;
};

struct PaceStats {
    uint64_t previous_end_ns;
    uint64_t last_end_ns;
    uint32_t frames;
    uint32_t over_20ms;
    double interval_total_ms, interval_max_ms;
    double work_total_ms, work_max_ms;
    int32_t warmup;
};

// Reshow results.
enum { PACE_RESHOW_UNCHECKED = -1, PACE_RESHOW_SAME = 0, PACE_RESHOW_DIFFERS = 1 };

struct PaceOps {
    void (*swap)(void* ctx);
    bool (*set_swap_interval)(void* ctx, int interval);  // false when refused
    void (*delay_ms)(void* ctx, uint32_t ms);
    // Copies the back buffer (drawable w x h) into pc->reshow_texture and, when
    // pc->vsync_check is not 0, takes the reference pixels. Optional.
    void (*capture)(void* ctx, PictureClock* pc, int w, int h);
    // Draws the captured picture again; returns a PACE_RESHOW_* result. Optional.
    int (*reshow)(void* ctx, PictureClock* pc);
    void* ctx;
};

// Sleeps down to 1.5 ms before t (only when more than 2 ms remain), then spins.
void pace_wait_until(const PaceOps* ops, uint64_t t);

// Start-up: display rate, the vsync choice (vsync_env < 0: no switch; else its value),
// the game-rate period and a fresh timeline. The clock is cleared first.
void pace_init(PictureClock* pc, const PaceOps* ops, int display_hz, long vsync_env);
// Timeline restart: swap-paced mode off, probe count 0, base, next picture and game
// deadline = now.
void pace_restart_timeline(PictureClock* pc);

// The picture-rate choice (0 auto, 60 game rate, a fixed rate, anything else auto).
// Returns true when it changed the clock (the "[HOST] pictures:" line was printed).
bool pace_apply_rate(PictureClock* pc, const PaceOps* ops, int choice);
// "locked at 120 pictures/s (game 59.906 Hz)", "vsync", "timer-paced at 59.906 Hz", ...
const char* pace_pictures_text(const PictureClock* pc, char* buf, size_t size);

// After the game-rate swap: the non-blocking-vsync probe, then timer pacing.
void pace_after_swap_game_rate(PictureClock* pc, const PaceOps* ops);
// Base-board present at the game rate: swap, count, pace.
void pace_present_game_rate(PictureClock* pc, const PaceOps* ops);
// Present and pace at a fixed rate; present_swap = false when the caller already swapped
// (after its own draw) and only the timing and re-shows are left.
void pace_present_fixed(PictureClock* pc, const PaceOps* ops, int drawable_w, int drawable_h,
                        bool present_swap);
// Whether this game frame shows a picture: always at the game rate, at a fixed rate only
// when the next picture falls before the frame's end (else nothing is composed).
bool pace_picture_due(const PictureClock* pc);
// At a fixed rate, just before the swap of a due picture: waits for its time and keeps a
// copy for re-showing when pictures outnumber game frames. Nothing at the game rate.
void pace_before_swap(PictureClock* pc, const PaceOps* ops, int drawable_w, int drawable_h);
// After the frame's picture (drawn: it was composed and swapped): counts it, then paces
// the game frame by either rule, re-showing where the fixed rate asks.
void pace_after_picture(PictureClock* pc, const PaceOps* ops, bool drawn);
// Either of the above by pc->fixed_rate.
void pace_present(PictureClock* pc, const PaceOps* ops, int drawable_w, int drawable_h);

// ---- The presenting host's paths ----
// One swap, timed into the swap log with the picture's label ("-" for none).
void pace_swap_logged(PictureClock* pc, const PaceOps* ops, const char* label);

struct PaceFrame {
    bool game_frame;  // the first host frame of a game frame (else a held frame)
    bool play;        // window present, menu closed, game not paused
    int drawable_w, drawable_h;
    void (*after_draw)(void* ctx);  // window shots and work time, after the frame's draw
    void* ctx;
};
// Present and pace one host frame through pc->presenter: the swap-paced path (locked
// rate, no vsync, swap not known to block, in play, a game frame) or the standard one.
// Returns true when the slice presenter must be installed until the next host frame.
bool pace_frame_present(PictureClock* pc, const PaceOps* ops, const PaceFrame* f);
// The slice presenter's work once a slice end finds a tick due (see pace_slice_end).
void pace_slice_due(PictureClock* pc, const PaceOps* ops);
// At the end of every guest slice: acts on every eighth call only, and only when the
// next tick is due; returns at once otherwise (the guest's hot path).
inline void pace_slice_end(PictureClock* pc, const PaceOps* ops) {
    if ((++pc->slice_calls & 7) != 0) return;
    if (!pc->swap_paced || pc->swap_blocks) return;
    pace_slice_due(pc, ops);
}
// [FPS] window (only when a fixed rate is used or fps_log is set).
void pace_fps_stats(PictureClock* pc, uint64_t now);

// [PACE]: held frames (menu, pause) set the warm-up; work is measured from the end of
// the previous frame to the present; the line every 600 counted intervals.
void pace_stats_hold(PaceStats* ps);
void pace_stats_work(PaceStats* ps, uint64_t now);
void pace_stats_frame(PaceStats* ps, uint64_t now, const char* name);
