/*
 * Decides when pictures are swapped and when the next game frame may start, with all timing state
 * held in one PictureClock. At the game rate there is one swap per game frame, held back by vsync
 * or by a deadline timer. At a fixed rate two time grids run side by side, game frames and
 * pictures, and a frame shows none, one or several pictures depending on how many picture times
 * fall inside it. With a presenter and no vsync, those pictures can also be swapped from inside
 * the running guest. pace_init must come first, because it clears the whole clock.
 */
#include "host/pacing.h"

#include <cstdio>
#include <cstring>
#include "platform/clock.h"

namespace {

bool swap_interval(const PaceOps* ops, int n) {
    // Without a callback only interval 0 counts as accepted, so a vsync request is reported as
    // refused and the timer takes over.
    return ops->set_swap_interval ? ops->set_swap_interval(ops->ctx, n) : n == 0;
}

void swap(const PaceOps* ops) {
    if (ops->swap) ops->swap(ops->ctx);
}

bool has_between(const PictureClock* pc) {
    const PacePresenter* pr = pc->presenter;
    return pr && pr->has_between && pr->has_between(pr->ctx);
}

const char* label(const PictureClock* pc) {
    const PacePresenter* pr = pc->presenter;
    return pr && pr->label ? pr->label(pr->ctx) : "frame";
}

void draw(const PictureClock* pc, double fraction) {
    const PacePresenter* pr = pc->presenter;
    if (pr && pr->draw) pr->draw(pr->ctx, fraction);
}

void upload(PictureClock* pc) {
    const PacePresenter* pr = pc->presenter;
    if (pr && pr->upload) pr->upload(pr->ctx);
    // A picture drawn ahead came from the previous game frame, so it must be drawn again from the
    // new one.
    pc->drawn_ahead = 0;
}

// The swap-paced picture of a tick: its place in the current game frame's window.
double tick_fraction(const PictureClock* pc, uint64_t tick) {
    // The test keeps the unsigned subtraction from wrapping. At 120 pictures/s the second tick
    // lies 8333333 ns after the base, which gives a fraction of about 0.499.
    return tick > pc->base_ns ? (double)(tick - pc->base_ns) / (double)kGameFrameNs : 0.0;
}

// Asks for vsync; a refusal leaves timer pacing with interval 0.
bool try_vsync(const PaceOps* ops) {
    if (swap_interval(ops, 1)) return true;
    swap_interval(ops, 0);
    return false;
}

void game_rate_setup(PictureClock* pc, const PaceOps* ops) {
    pc->fixed_rate = 0;
    pc->picture_period_ns = kGameFrameNs;
    if (pc->vsync_allowed) {
        pc->vsync_active = try_vsync(ops) ? 1 : 0;
    } else {
        pc->vsync_active = 0;
        swap_interval(ops, 0);
    }
}

void announce(PictureClock* pc) {
    // Zero makes the next pace_fps_stats call open a new window, so pictures counted at the old
    // rate don't mix with the new one.
    pc->fps_window_start_ns = 0;
    pace_restart_timeline(pc);
    char text[64];
    printf("[HOST] pictures: %s\n", pace_pictures_text(pc, text, sizeof text));
}

bool is_fixed_choice(int v) {
    static const int kRates[] = {24, 30, 50, 75, 90, 120, 144, 165, 240};
    for (int r : kRates)
        if (r == v) return true;
    return false;
}

}  // namespace

void pace_wait_until(const PaceOps* ops, uint64_t t) {
    uint64_t now = clock_now_ns();
    if (now >= t) return;
    uint64_t remaining = t - now;
    // With 5 ms left this sleeps 3 ms and spins for the last 2, since a sleep may overrun and a
    // spin ends close to t.
    if (remaining > 2000000 && ops->delay_ms) ops->delay_ms(ops->ctx, (uint32_t)((remaining - 1500000) / 1000000));
    while (clock_now_ns() < t) {
    }
}

void pace_restart_timeline(PictureClock* pc) {
    pc->swap_paced = 0;
    pc->vsync_probe_count = 0;
    pc->base_ns = pc->next_picture_ns = pc->game_deadline_ns = clock_now_ns();
}

void pace_init(PictureClock* pc, const PaceOps* ops, int display_hz, long vsync_env) {
    memset(pc, 0, sizeof *pc);
    pc->display_hz = display_hz;
    // With vsync at the game rate, the display alone sets the game's speed. A 75 Hz display would
    // run it about a quarter too fast, so vsync is the default only near 60 Hz.
    pc->vsync_allowed = display_hz >= 59 && display_hz <= 61;
    if (vsync_env >= 0) pc->vsync_allowed = vsync_env != 0;
    pc->vsync_active = pc->vsync_allowed;
    if (pc->vsync_active) {
        if (!try_vsync(ops)) pc->vsync_active = pc->vsync_allowed = 0;
    } else {
        swap_interval(ops, 0);
    }
    pc->picture_period_ns = kGameFrameNs;
    // No valid choice equals -1, so the first pace_apply_rate call always takes effect.
    pc->rate_choice = -1;
    pace_restart_timeline(pc);
}

const char* pace_pictures_text(const PictureClock* pc, char* buf, size_t size) {
    if (pc->fixed_rate)
        snprintf(buf, size, "%s %d pictures/s%s (game 59.906 Hz)",
                 pc->rate_choice == 0 ? "Auto: the display's" : "locked at", pc->fixed_rate,
                 pc->vsync_active ? ", vsync" : "");
    else
        snprintf(buf, size, "%s", pc->vsync_active ? "vsync" : "timer-paced at 59.906 Hz");
    return buf;
}

// The stored choice is normalized first: an unlisted value such as 100 is kept as 0, so passing it
// again returns false and leaves the timeline alone.
bool pace_apply_rate(PictureClock* pc, const PaceOps* ops, int choice) {
    if (is_fixed_choice(choice)) {
        if (pc->rate_choice == choice) return false;
        pc->rate_choice = pc->fixed_rate = choice;
        pc->picture_period_ns = 1000000000ull / (uint64_t)choice;
        pc->vsync_active = 0;
        swap_interval(ops, 0);
    } else if (choice == 60) {
        if (pc->rate_choice == 60) return false;
        pc->rate_choice = 60;
        game_rate_setup(pc, ops);
    } else {
        if (pc->rate_choice == 0) return false;
        pc->rate_choice = 0;
        int hz = pc->display_hz;
        // Auto on a display near 60 Hz, or of unknown rate, uses the game rate. On a 144 Hz
        // display it becomes a fixed rate with a period of 6944444 ns.
        if ((hz >= 59 && hz <= 61) || hz <= 0) {
            game_rate_setup(pc, ops);
        } else {
            pc->fixed_rate = hz;
            pc->picture_period_ns = 1000000000ull / (uint64_t)hz;
            pc->vsync_active = try_vsync(ops) ? 1 : 0;
        }
    }
    announce(pc);
    return true;
}

void pace_after_swap_game_rate(PictureClock* pc, const PaceOps* ops) {
    if (pc->vsync_active) {
        uint64_t now = clock_now_ns();
        int before = pc->vsync_probe_count++;
        // The first ten swaps after a timeline restart are left out of the measurement.
        if (before == 10) pc->probe_start_ns = now;
        if (pc->vsync_probe_count >= 60) {
            pc->vsync_probe_count = 10;
            uint64_t took = now - pc->probe_start_ns;
            pc->probe_start_ns = now;
            // Game frames held to 59.906 Hz would need about 0.8 s for this window. 0.6 s or less
            // means the swaps return without waiting, so the timer must take over or the game
            // would run too fast. Clearing vsync_allowed keeps a later switch to the game rate
            // from trying vsync again.
            if (took <= 599999999ull) {
                pc->vsync_active = pc->vsync_allowed = 0;
                swap_interval(ops, 0);
                // The deadline stood still while vsync did the pacing, so it has to start again
                // from now.
                pc->game_deadline_ns = now;
                printf("[HOST] vsync does not block here (%.1f ms a frame): timer-paced at 59.906 Hz\n",
                       (double)took / 50.0 / 1e6);
            }
        }
        if (pc->vsync_active) return;
    }
    // Adding to the old deadline rather than to the current time keeps small wait errors from
    // building up into drift.
    pc->game_deadline_ns += kGameFrameNs;
    uint64_t now = clock_now_ns();
    if (now < pc->game_deadline_ns)
        pace_wait_until(ops, pc->game_deadline_ns);
    else if (now - pc->game_deadline_ns > kLateResetNs)
        pc->game_deadline_ns = now;  // drop the debt instead of a burst of frames
}

void pace_present_game_rate(PictureClock* pc, const PaceOps* ops) {
    pace_swap_logged(pc, ops, "frame");
    pc->fps_pictures++;
    pace_after_swap_game_rate(pc, ops);
}

// Handles one game frame, from game_deadline_ns to h. The first picture due in it is the frame's
// own, and further picture times before h are filled with in-between pictures or re-shows. When
// the caller has already swapped, the test against h gives the same answer as its pace_picture_due
// call, because neither time has changed since.
void pace_present_fixed(PictureClock* pc, const PaceOps* ops, int dw, int dh, bool present_swap) {
    const uint64_t h = pc->game_deadline_ns + kGameFrameNs;
    const uint64_t period = pc->picture_period_ns ? pc->picture_period_ns : kGameFrameNs;
    if (pc->next_picture_ns < h) {
        pc->picture_captured = 1;
        if (present_swap) {
            pace_before_swap(pc, ops, dw, dh);
            pace_swap_logged(pc, ops, "frame");
        }
    } else {
        pc->picture_captured = 0;
    }
    uint64_t now = clock_now_ns();
    // Moves to the latest grid point not after now, which keeps the phase. With a period of 10, a
    // next picture at 0 and now at 37, the result is 30.
    if (pc->next_picture_ns + period < now)
        pc->next_picture_ns = now - ((now - pc->next_picture_ns) % period);  // skip missed pictures
    if (pc->next_picture_ns < h) {
        if (pc->picture_captured) pc->fps_pictures++;
        pc->next_picture_ns += period;
        const bool between = has_between(pc);
        const uint64_t start = pc->game_deadline_ns;
        while (pc->next_picture_ns < h) {
            if (pc->picture_captured && between) {
                const PacePresenter* pr = pc->presenter;
                if (pr->draw_between)
                    pr->draw_between(pr->ctx, (double)(pc->next_picture_ns - start) / (double)kGameFrameNs);
                pace_wait_until(ops, pc->next_picture_ns);
                pace_swap_logged(pc, ops, label(pc));
                pc->fps_pictures++;
            } else if (pc->picture_captured && pc->reshow_texture && ops->reshow) {
                pace_wait_until(ops, pc->next_picture_ns);
                int r = ops->reshow(ops->ctx, pc);
                if (r != PACE_RESHOW_UNCHECKED) {
                    pc->fps_checked++;
                    if (r == PACE_RESHOW_DIFFERS) pc->fps_differing++;
                }
                pace_swap_logged(pc, ops, "again");
                pc->fps_pictures++;
            }
            // The grid advances even when there was nothing to show, otherwise this loop would not
            // end.
            pc->next_picture_ns += period;
        }
    }
    pc->game_deadline_ns = h;
    now = clock_now_ns();
    // A delay of up to 100 ms is kept as debt, and the following frames wait less until it is made
    // up. A longer one restarts both grids.
    if (now > h && now - h > kLateResetNs) {
        pace_restart_timeline(pc);
    } else {
        pace_wait_until(ops, h);
    }
}

bool pace_picture_due(const PictureClock* pc) {
    // At 24 pictures/s the period is 41.67 ms. Starting from a fresh timeline, the first frame
    // ends at 16.69 ms and is due, the second ends at 33.39 ms and is not, and the third ends at
    // 50.08 ms and is.
    return !pc->fixed_rate || pc->next_picture_ns < pc->game_deadline_ns + kGameFrameNs;
}

void pace_before_swap(PictureClock* pc, const PaceOps* ops, int dw, int dh) {
    if (!pc->fixed_rate || !pace_picture_due(pc)) return;
    pace_wait_until(ops, pc->next_picture_ns);
    const uint64_t period = pc->picture_period_ns ? pc->picture_period_ns : kGameFrameNs;
    // The copy has to be taken before the swap, while the picture is still in the back buffer. It
    // is needed only when a frame can hold several pictures and no in-between pictures exist to
    // fill them.
    if (period < kGameFrameNs && dw > 0 && dh > 0 && ops->capture && !has_between(pc))
        ops->capture(ops->ctx, pc, dw, dh);
}

// An undrawn frame is still paced, so skipping pictures doesn't speed up the game.
void pace_after_picture(PictureClock* pc, const PaceOps* ops, bool drawn) {
    if (pc->fixed_rate) {
        pace_present_fixed(pc, ops, 0, 0, false);
        return;
    }
    if (drawn) pc->fps_pictures++;
    pace_after_swap_game_rate(pc, ops);
}

void pace_present(PictureClock* pc, const PaceOps* ops, int dw, int dh) {
    if (pc->fixed_rate)
        pace_present_fixed(pc, ops, dw, dh, true);
    else
        pace_present_game_rate(pc, ops);
}

void pace_fps_stats(PictureClock* pc, uint64_t now) {
    if (!pc->fixed_rate && !pc->fps_log) return;
    if (pc->fps_window_start_ns == 0) {
        pc->fps_window_start_ns = now;
        pc->fps_frames = pc->fps_pictures = pc->fps_checked = pc->fps_differing = 0;
        return;
    }
    // The call that opened the window isn't counted, so the 600th counted frame closes exactly 600
    // frame intervals.
    if (++pc->fps_frames <= 599) return;
    double secs = (double)(now - pc->fps_window_start_ns) / 1e9;
    if (secs <= 0) secs = 1e-9;
    char suffix[80] = "";
    if (pc->vsync_check != 0)
        snprintf(suffix, sizeof suffix, "; re-shown pictures checked %u, differing %u", pc->fps_checked,
                 pc->fps_differing);
    else if (pc->swap_paced)
        snprintf(suffix, sizeof suffix, "; %u pictures over half a tick late", pc->late_pictures);
    const char* mode = pc->fixed_rate ? "locked" : pc->vsync_active ? "vsync" : "timer-paced at 59.906 Hz";
    printf("[FPS] %s: %.2f pictures/s (%u game frames, %.2f/s)%s\n", mode, pc->fps_pictures / secs,
           pc->fps_frames, pc->fps_frames / secs, suffix);
    pc->fps_window_start_ns = now;
    pc->fps_frames = pc->fps_pictures = pc->fps_checked = pc->fps_differing = 0;
    pc->late_pictures = 0;
}

void pace_swap_logged(PictureClock* pc, const PaceOps* ops, const char* text) {
    if (pc->swap_log_path && !pc->swap_log) {
        pc->swap_log = fopen(pc->swap_log_path, "we");  // open for the run: never a child's
        if (!pc->swap_log) pc->swap_log_path = nullptr;  // tried once
    }
    swap(ops);
    if (pc->swap_log) {
        // The time is read after the swap returns, so a blocking swap shows up in the log as a
        // later time.
        fprintf(pc->swap_log, "%llu %s\n", (unsigned long long)clock_now_ns(), text ? text : "-");
        fflush(pc->swap_log);
    }
}

namespace {

// Presents every tick due since the call began: the picture for the tick (unless drawn in
// advance), a timed swap, and the next tick's picture drawn ahead while it is in this game
// frame's window.
void slice_pass(PictureClock* pc, const PaceOps* ops) {
    // Fixed on entry, so ticks that fall due during these swaps are left for a later call and the
    // guest gets control back.
    const uint64_t start = clock_now_ns();
    const uint64_t period = pc->picture_period_ns ? pc->picture_period_ns : kGameFrameNs;
    while (start >= pc->next_picture_ns && !pc->swap_blocks) {
        uint64_t now = clock_now_ns();
        if (pc->next_picture_ns + period < now)
            pc->next_picture_ns = now - ((now - pc->next_picture_ns) % period);
        if (now > pc->next_picture_ns + period / 2) pc->late_pictures++;
        if (!pc->drawn_ahead) draw(pc, tick_fraction(pc, pc->next_picture_ns));
        uint64_t t0 = clock_now_ns();
        pace_swap_logged(pc, ops, label(pc));
        if (clock_now_ns() - t0 > period / 2) {
            // One slow swap can be chance, so it takes eight in a row, each longer than half a
            // period. At 120 pictures/s that is over 4.17 ms. A quick swap resets the count.
            if (++pc->slow_swaps == 8) {
                pc->swap_blocks = 1;
                printf("[HOST] the swap blocks (vsync forced by the driver?): pictures paced by the frame loop\n");
            }
        } else {
            pc->slow_swaps = 0;
        }
        pc->fps_pictures++;
        pc->drawn_ahead = 0;
        pc->next_picture_ns += period;
        // Drawing ahead leaves only the swap to do when the tick arrives. Ticks past the window
        // are left out because they belong to the next game frame's picture.
        if (pc->next_picture_ns < pc->base_ns + kGameFrameNs) {
            draw(pc, tick_fraction(pc, pc->next_picture_ns));
            pc->drawn_ahead = 1;
        }
    }
}

void swap_paced_frame(PictureClock* pc, const PaceOps* ops) {
    if (!pc->swap_paced) {
        pc->swap_paced = 1;
        // The first frame in this mode puts the window, the next tick and the deadline at the same
        // instant, so slice_pass shows its picture at once.
        pc->base_ns = pc->next_picture_ns = pc->game_deadline_ns = clock_now_ns();
        upload(pc);
        slice_pass(pc, ops);
        return;
    }
    // Ticks the guest's slices didn't reach are shown here, before upload replaces the picture
    // they belong to.
    while (pc->next_picture_ns < pc->base_ns + kGameFrameNs && !pc->swap_blocks) {
        pace_wait_until(ops, pc->next_picture_ns);
        slice_pass(pc, ops);
    }
    upload(pc);
    const uint64_t end = pc->base_ns + kGameFrameNs;
    uint64_t now = clock_now_ns();
    if (now > end && now - end > kLateResetNs) {
        pc->next_picture_ns = pc->base_ns = pc->game_deadline_ns = now;
    } else {
        pace_wait_until(ops, end);
        // The new window starts at the planned end of the old one, not at the current time, so
        // windows follow each other without drift.
        pc->base_ns = pc->game_deadline_ns = end;
    }
    slice_pass(pc, ops);
}

}  // namespace

void pace_slice_due(PictureClock* pc, const PaceOps* ops) {
    if (clock_now_ns() < pc->next_picture_ns) return;
    slice_pass(pc, ops);
}

bool pace_frame_present(PictureClock* pc, const PaceOps* ops, const PaceFrame* f) {
    if (pc->fixed_rate && !pc->vsync_active && !pc->swap_blocks && f->play && f->game_frame) {
        swap_paced_frame(pc, ops);
        return true;
    }
    // Leaving the swap-paced mode needs a fresh timeline, which also clears swap_paced and so
    // stops the slice presenter from swapping.
    if (pc->swap_paced) pace_restart_timeline(pc);
    if (f->game_frame) upload(pc);
    const bool due = pace_picture_due(pc);
    if (due) {
        draw(pc, 0.0);
        if (f->after_draw) f->after_draw(f->ctx);
        // Comes after the draw and its callback, so a copy kept for re-showing holds the finished
        // picture.
        pace_before_swap(pc, ops, f->drawable_w, f->drawable_h);
        pace_swap_logged(pc, ops, label(pc));
    }
    pace_after_picture(pc, ops, due);
    return false;
}

void pace_stats_hold(PaceStats* ps) {
    ps->warmup = 60;
    // Zero end times keep the held stretch from being measured as one very long interval.
    ps->previous_end_ns = ps->last_end_ns = 0;
}

// Call it before pace_stats_frame in the same frame, since that call overwrites the end time
// measured from here.
void pace_stats_work(PaceStats* ps, uint64_t now) {
    if (!ps->last_end_ns || ps->warmup != 0) return;
    double ms = (double)(now - ps->last_end_ns) / 1e6;
    ps->work_total_ms += ms;
    if (ms > ps->work_max_ms) ps->work_max_ms = ms;
}

void pace_stats_frame(PaceStats* ps, uint64_t now, const char* name) {
    if (ps->warmup > 0) {
        ps->warmup--;
    } else if (ps->previous_end_ns) {
        double ms = (double)(now - ps->previous_end_ns) / 1e6;
        ps->interval_total_ms += ms;
        if (ms > ps->interval_max_ms) ps->interval_max_ms = ms;
        if (ms > 20.0) ps->over_20ms++;
        if (++ps->frames >= 600) {
            printf("[PACE] %s %u frames: interval mean %.2f ms, max %.2f, %u over 20 ms (a missed vsync); "
                   "work mean %.2f ms, max %.2f\n",
                   name, 600u, ps->interval_total_ms / 600, ps->interval_max_ms, ps->over_20ms,
                   ps->work_total_ms / 600, ps->work_max_ms);
            ps->frames = ps->over_20ms = 0;
            ps->interval_total_ms = ps->interval_max_ms = ps->work_total_ms = ps->work_max_ms = 0;
        }
    }
    // End times are stored during the warm-up too, so the first counted interval starts from a
    // real frame end.
    ps->previous_end_ns = now;
    ps->last_end_ns = now;
}
