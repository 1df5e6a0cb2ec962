// Check mode: a checked call runs the translated routine (the lifted run) and then the
// replacement from the same state, compares all the guest could observe, and leaves the
// machine as the lifted run left it. Probes other than the real call roll everything
// back and can be abandoned through their abort point.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/core_main.h"
#include "core/m68k_memory.h"
#include "core/rd_hooks.h"
#include "core/rd_internal.h"
#include "core/rd_probe.h"

namespace {
// Drives a checked call from rd_check_hook through check_call into rd_probe, then continues the
// guest where the lifted run left off. rd_probe snapshots registers, shadow state and the
// write-log position into g_p, makes both runs from that snapshot and hands the results to
// compare. Memory is put back by rolling the write log back to the mark, so written bytes must be
// collected before each rollback. The outcome goes back to the hook through g_cont and
// g_block_end, and into the per-routine statistics that rd_check_report prints.
constexpr int32_t kRealCap = 0x40000000;

// One written byte. seq is its position in the log after the mark and decides which of several
// writes to the same address came first.
struct Collected {
    uint32_t addr;
    uint8_t* host;
    uint8_t before, now;
    uint32_t seq;
};
// The buffer is kept between probes and only grows; n entries are in use out of cap.
struct WriteSet {
    Collected* e;
    uint32_t n, cap;
};

// Probe state lives outside the probe's frame: the abort point longjmps past it.
struct ProbeCtx {
    M68kRegisterFile before, lifted, mine;
    // The sh_ values are from before the call, l_ from after the lifted run and m_ from after the
    // replacement.
    int32_t sh_depth, sh_target, l_depth, l_target, m_depth, m_target;
    uint32_t sh_pc, l_pc, m_pc;
    int32_t open_irq;
    int32_t budget;
    uint32_t mark;
    WriteSet lw, mw;
    RdIoLog lifted_io, mine_io;
    int32_t lifted_reads, mine_reads;
    void (*saved_stop)(const char*);
};
// A single record serves every probe, so one probe must end before another starts.
ProbeCtx g_p;

// Last checked call's outcome for the hook.
uint32_t g_cont;
int g_block_end;

void set_grow(WriteSet* s, uint32_t need) {
    if (need <= s->cap) return;
    // Capacity doubles from 256, so a need of 1000 goes 256, 512, 1024. The old pointer is
    // replaced only after the null check.
    uint32_t cap = s->cap ? s->cap : 256;
    while (cap < need) cap *= 2;
    Collected* n = (Collected*)realloc(s->e, cap * sizeof(Collected));
    if (!n) {
        printf("[RD] out of memory for the write sets\n");
        fflush(stdout);
        exit(7);
    }
    s->e = n;
    s->cap = cap;
}

void probe_fatal_hook(const char*) { rd_probe_abort(); }

const char* reg_name(int k) {
    // There are 15 names, so k must stay within 0 to 14; A7 has no entry and is compared by its
    // own table in compare.
    static const char* const names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7",
                                        "A0", "A1", "A2", "A3", "A4", "A5", "A6"};
    return names[k];
}

void leave_text(char* out, size_t n, uint32_t mine, uint32_t lifted) {
    // Address 0 stands for a normal return, so mine 0 against lifted 1234 reads "leaves by rts
    // 000000, lifted by jump to 001234".
    snprintf(out, n, "leaves by %s %06X, lifted by %s %06X", mine ? "jump to" : "rts", mine,
             lifted ? "jump to" : "rts", lifted);
}

void compare_memory(RdProbeResult* res) {
    uint32_t sp = m68k_reg32(&g_p.lifted, M68K_A7);
    uint32_t i = 0, j = 0;
    const WriteSet &L = g_p.lw, &M = g_p.mw;
    // Merges the two address-sorted sets. Where only one run wrote an address, the other side is
    // represented by the byte from before the call, so storing an unchanged value is no
    // difference.
    while (i < L.n || j < M.n) {
        uint32_t a;
        uint8_t lb, mb;
        if (j >= M.n || (i < L.n && L.e[i].addr < M.e[j].addr)) {
            a = L.e[i].addr, lb = L.e[i].now, mb = L.e[i].before, i++;
        } else if (i >= L.n || M.e[j].addr < L.e[i].addr) {
            a = M.e[j].addr, lb = M.e[j].before, mb = M.e[j].now, j++;
        } else {
            a = L.e[i].addr, lb = L.e[i].now, mb = M.e[j].now, i++, j++;
        }
        // One unsigned test covers the 64 KB under the stack pointer. With sp 00108000, address
        // 00107FFE gives FFFE and is skipped, while 00108000 itself gives 10000 and is compared.
        if (a - (sp - 0x10000u) < 0x10000u) continue;  // below the final stack pointer
        if (lb != mb) {
            res->difference = 1;
            snprintf(res->text, sizeof res->text, "memory %08X = %02X, lifted %02X", a, mb, lb);
            return;
        }
    }
}

void compare_flags(const RdReplacement& e) {
    // The environment switch is read once and remembered, so changing it later in the run has no
    // effect.
    if (!rd.flags_env_read) {
        rd.flags_on = core_switch_text("RD_FLAGS") != nullptr;
        rd.flags_env_read = 1;
    }
    if (!rd.flags_on) return;
    const uint8_t* m = g_p.mine.b;
    const uint8_t* l = g_p.lifted.b;
    // N, Z, V and C are four adjacent bytes from offset 68; X at 67 lies outside this comparison.
    if (memcmp(m + M68K_FLAG_N, l + M68K_FLAG_N, 4) == 0) return;
    for (int i = 0; i < rd.flags_reported_count; i++)
        if (rd.flags_reported[i] == e.addr) return;
    // Each routine is reported once. When 4096 addresses are remembered, further routines are not
    // printed, since they could no longer be held back from repeating.
    if (rd.flags_reported_count >= 4096) return;
    rd.flags_reported[rd.flags_reported_count++] = e.addr;
    printf("[RD] FLAGS %s (%06X): NZVC %d%d%d%d, lifted %d%d%d%d\n", e.name, e.addr, m[M68K_FLAG_N], m[M68K_FLAG_Z],
           m[M68K_FLAG_V], m[M68K_FLAG_C], l[M68K_FLAG_N], l[M68K_FLAG_Z], l[M68K_FLAG_V], l[M68K_FLAG_C]);
}

void compare(const RdReplacement& e, int real, int32_t r, RdProbeResult* res) {
    char* t = res->text;
    const size_t tn = sizeof res->text;
    // 1. I/O reads.
    if (g_p.lifted_reads > kRdIoLog) {
        // The count can exceed what the log holds; the replacement then cannot be given all the
        // same inputs, so no verdict is possible.
        res->unverifiable = 1;
    } else if (rd.replay_mismatch || g_p.mine_reads != g_p.lifted_reads) {
        // The same read mismatch is a failure on the real call but leaves any other probe merely
        // undecided.
        if (real) {
            res->difference = 1;
            snprintf(t, tn, "I/O reads differ (%d made, lifted %d)", g_p.mine_reads, g_p.lifted_reads);
        } else {
            res->unverifiable = 1;
        }
    }
    // 2. Leaving.
    if ((uint32_t)r != res->continuation) {
        // Both sides use 0 for a normal return, so this one comparison covers returning against
        // jumping as well as two different jump targets.
        res->difference = 1;
        leave_text(t, tn, (uint32_t)r, res->continuation);
    }
    // 3. I/O writes.
    const RdIoLog &li = g_p.lifted_io, &mi = g_p.mine_io;
    if (li.count > kRdIoLog || mi.count > kRdIoLog) res->unverifiable = 1;
    if (!res->difference && !res->unverifiable) {
        if (mi.count != li.count) {
            res->difference = 1;
            snprintf(t, tn, "%d I/O writes, lifted %d", mi.count, li.count);
        } else {
            for (int k = 0; k < li.count; k++) {
                const RdIoRec &a = mi.e[k], &b = li.e[k];
                if (a.addr != b.addr || a.size != b.size || a.value != b.value) {
                    res->difference = 1;
                    snprintf(t, tn, "I/O write %d: %08X <- %X (size %d), lifted %08X <- %X (size %d)", k, a.addr,
                             a.value, a.size, b.addr, b.value, b.size);
                    break;
                }
            }
        }
    }
    // Taken before the return-path and register checks, so a mismatch found there does not
    // suppress the condition-code log in step 6.
    bool clean_before_regs = !res->difference && !res->unverifiable;
    // 4. Return path.
    if (clean_before_regs && (g_p.m_depth != g_p.l_depth || g_p.m_target != g_p.l_target || g_p.m_pc != g_p.l_pc)) {
        res->difference = 1;
        snprintf(t, tn, "return path differs (shadow %d/%d ret %08X vs lifted %d/%d %08X)", g_p.m_depth,
                 g_p.m_target, g_p.m_pc, g_p.l_depth, g_p.l_target, g_p.l_pc);
    }
    // 5. Registers D0-D7, A0-A5.
    for (int k = 0; k < 14 && !res->difference && !res->unverifiable; k++) {
        // The D and A registers are contiguous, so k = 8 gives offset 32 (A0) and k = 13 gives 52
        // (A5).
        uint32_t off = M68K_D0 + 4u * (uint32_t)k;
        uint32_t before = m68k_reg32(&g_p.before, off), lifted = m68k_reg32(&g_p.lifted, off),
                 mine = m68k_reg32(&g_p.mine, off);
        // Bit k of each mask stands for register k: 0x0101 names D0 and A0. The scratch bit alone
        // lets the values differ, but not when the replacement changed a register the lifted run
        // left as it was; that needs the kill bit too. The kill bit alone still leaves the
        // equality test below in force.
        if (!(e.kill_mask >> k & 1) && mine != before && lifted == before) {
            res->difference = 1;
            snprintf(t, tn, "%s not preserved: %08X, was %08X", reg_name(k), mine, before);
        } else if (!(e.scratch_mask >> k & 1) && mine != lifted) {
            res->difference = 1;
            snprintf(t, tn, "%s = %08X, lifted %08X", reg_name(k), mine, lifted);
        }
    }
    // 6. Condition codes: logged, never a difference.
    if (real && clean_before_regs) compare_flags(e);
    // The first finding stands: the later checks would overwrite its text.
    if (res->difference || res->unverifiable) return;
    // 7. Polls.
    if (real) {
        const RdPollLog &lp = rd.poll[0], &mp = rd.poll[1];
        if (mp.count != lp.count) {
            res->difference = 1;
            snprintf(t, tn, "%d polls, lifted %d", mp.count, lp.count);
            return;
        }
        // The counts above are compared in full, but registers are stored for at most kRdPollLog
        // polls, so only those are examined.
        int n = lp.count < kRdPollLog ? lp.count : kRdPollLog;
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < kRdPollRegs; k++) {
                if (mp.r[i][k] != lp.r[i][k]) {
                    res->difference = 1;
                    snprintf(t, tn,
                             "at poll %d of %d: %s = %08X, lifted %08X (registers must be live at a poll: an "
                             "interrupt saves them)",
                             i + 1, lp.count, reg_name(k), mp.r[i][k], lp.r[i][k]);
                    return;
                }
            }
        }
    }
    // 8. A6 and SP always agree.
    static const struct {
        // These two are outside both masks, so a replacement cannot be excused for them. Checking
        // SP here also means compare_memory may use the lifted SP for both runs.
        uint32_t off;
        const char* name;
    } kFixed[] = {{M68K_A0 + 24, "A6"}, {M68K_A7, "SP"}};
    for (const auto& f : kFixed) {
        uint32_t mine = m68k_reg32(&g_p.mine, f.off), lifted = m68k_reg32(&g_p.lifted, f.off);
        if (mine != lifted) {
            res->difference = 1;
            snprintf(t, tn, "%s = %08X, lifted %08X", f.name, mine, lifted);
            return;
        }
    }
    // 9. Memory.
    compare_memory(res);
}

// Covers registers and shadow state only. Callers roll memory back themselves and set the budget,
// because a second run needs the cap while an ending probe needs the original value.
void restore_before(M68kCpu* c) {
    c->regs = g_p.before;
    m68k_shadow_restore(g_p.sh_depth, g_p.sh_target, g_p.sh_pc);
    c->shadow.open_irq_frames = g_p.open_irq;
}

// An abandoned probe jumps past the lines that normally reset these after each run, so the abort
// path has to do it.
void clear_run_flags() {
    rd_poll_side = 0;
    rd_probe_watch = 0;
    rd_io_replay = 0;
    rd_io_write_seen = 0;
    rd_run_unverifiable = 0;
    rd.watched_fn = nullptr;
    rd.skip_once = 0;
}
}  // namespace

// Distinct addresses written since mark, by address, with the byte from before the first
// write since the mark and the current byte.
static void rd_collect_writes(uint32_t mark, WriteSet* out) {
    // A log no longer than the mark yields an empty set instead of a wrapped, huge count.
    uint32_t n = rd.wlog_len > mark ? rd.wlog_len - mark : 0;
    set_grow(out, n);
    for (uint32_t i = 0; i < n; i++) {
        const RdWriteRec& w = rd.wlog[mark + i];
        out->e[i] = Collected{w.addr, w.host, w.old, 0, i};
    }
    std::sort(out->e, out->e + n, [](const Collected& a, const Collected& b) {
        // std::sort is not stable, so the sequence number is needed to keep the earliest write of
        // an address in front.
        return a.addr != b.addr ? a.addr < b.addr : a.seq < b.seq;
    });
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Only the first record per address survives. Writes turning 11 into 22 and then 33 leave
        // before = 11, and the loop below fills in now = 33.
        if (k > 0 && out->e[k - 1].addr == out->e[i].addr) continue;
        out->e[k++] = out->e[i];
    }
    for (uint32_t i = 0; i < k; i++) out->e[i].now = *out->e[i].host;
    out->n = k;
}

RdProbeResult rd_probe(int index, int real) {
    M68kCpu* c = m68k_cur;
    const RdReplacement& e = rd.work[index];
    // Static for the same reason as g_p: locals changed after setjmp have indeterminate values
    // once longjmp returns there.
    static RdProbeResult res;
    memset(&res, 0, sizeof res);
    const int32_t cap = real ? kRealCap : kRdProbeCap;

    M68kFn fn = m68k_lookup(e.addr);
    if (!fn) {
        printf("[RD] no lifted function at %06X\n", e.addr);
        fflush(stdout);
        exit(7);
    }

    g_p.before = c->regs;
    m68k_shadow_save(&g_p.sh_depth, &g_p.sh_target, &g_p.sh_pc);
    g_p.open_irq = c->shadow.open_irq_frames;
    g_p.budget = c->clock.budget;
    // Rollback goes back to this mark and no further, so log entries from before the probe are
    // untouched.
    g_p.mark = rd.wlog_len;
    g_p.saved_stop = c->bind.stop_hook;

    if (!real) {
        // Returns 0 when armed and non-zero when an abandoned probe jumps back. The jump is valid
        // only while this call of rd_probe is still active.
        if (setjmp(rd.probe_jmp)) {
            clear_run_flags();
            rd_rollback(g_p.mark);
            restore_before(c);
            c->clock.budget = g_p.budget;
            // m68k_fatal clears the hook before calling it, so the saved one must be put back
            // here.
            c->bind.stop_hook = g_p.saved_stop;
            rd.abandoned++;
            memset(&res, 0, sizeof res);
            res.unverifiable = 1;
            snprintf(res.text, sizeof res.text, "probe trapped or ran past %d instructions", kRdProbeCap);
            return res;
        }
        rd.probe_armed = 1;
        // A fatal stop inside a probe that is rolled back anyway abandons the probe.
        c->bind.stop_hook = probe_fatal_hook;
    }

    // Lifted run.
    c->clock.budget = cap;
    rd_run_unverifiable = 0;
    rd_io_write_seen = 0;
    rd_io_replay = 0;
    rd.io_writes.count = 0;
    rd.io_reads.count = 0;
    rd.skip_once = e.addr;
    rd.watched_fn = fn;
    rd.watched_depth = c->shadow.depth;
    rd.exited = 0;
    rd_probe_watch = 1;
    rd_poll_side = 1;
    rd.poll[0].count = 0;
    fn(e.addr);
    rd_poll_side = 0;
    rd_probe_watch = 0;
    rd.skip_once = 0;
    rd.watched_fn = nullptr;
    // 0 records a normal return; otherwise this is the address at which the routine left.
    res.continuation = rd.exited ? rd.exit_target : 0;
    // The budget drops by one per translated instruction, so a run that takes it from cap to cap -
    // 57 counts 57.
    res.lifted_count = cap - c->clock.budget;
    res.unverifiable = rd_run_unverifiable;
    g_p.lifted = c->regs;
    m68k_shadow_save(&g_p.l_depth, &g_p.l_target, &g_p.l_pc);
    // Must come before the rollback, because the final bytes are read from live memory.
    rd_collect_writes(g_p.mark, &g_p.lw);
    g_p.lifted_io = rd.io_writes;
    g_p.lifted_reads = rd.io_reads.count;

    // Reset to the state before the call.
    rd_rollback(g_p.mark);
    restore_before(c);
    c->clock.budget = cap;
    rd_run_unverifiable = 0;
    rd_io_write_seen = 0;
    rd.io_writes.count = 0;
    // Only the replay position restarts. The read log keeps its count and contents, since the
    // replacement is fed from it.
    rd.replay_pos = 0;
    rd.replay_mismatch = 0;
    rd_io_replay = 1;
    rd_block_end = 0;
    rd.poll[1].count = 0;
    rd_poll_side = 2;

    // Replacement run, settled as the hook settles it.
    int32_t r = e.fn();
    if (r == -1) {
        r = 0;
    } else if (r == 0) {
        uint32_t sp = m68k_reg32(&c->regs, M68K_A7);
        uint32_t ret = m68k_read(sp, 4);
        // A7 has to move before m68k_rts, which expects the saved stack pointer plus 4: a call
        // made with SP 1000 matches only once A7 is 1004.
        m68k_set_reg32(&c->regs, M68K_A7, sp + 4);
        m68k_set_reg32(&c->regs, M68K_CONT, ret);
        if (!m68k_rts(ret)) {
            rd_record_poll();
            rd_block_end = 1;
            // No shadow frame took this return address, so the return is treated as a jump to it
            // that ends the block.
            r = (int32_t)ret;
        }
    } else if (rd_block_end) {
        rd_record_poll();
    }
    rd_poll_side = 0;
    rd_io_replay = 0;
    // Translated code called by the replacement uses up budget and e.cycles covers the replacement
    // itself: 12 instructions plus 40 cycles cost 52.
    res.cost = cap - c->clock.budget + e.cycles;
    res.unverifiable |= rd_run_unverifiable;
    res.block_end = rd_block_end;
    g_p.mine = c->regs;
    m68k_shadow_save(&g_p.m_depth, &g_p.m_target, &g_p.m_pc);
    rd_collect_writes(g_p.mark, &g_p.mw);
    g_p.mine_io = rd.io_writes;
    g_p.mine_reads = rd.replay_pos;

    compare(e, real, r, &res);

    rd_rollback(g_p.mark);
    if (real) {
        // The rollback just removed the replacement's writes, so the lifted run's final bytes are
        // stored again directly through the host pointers.
        for (uint32_t i = 0; i < g_p.lw.n; i++) *g_p.lw.e[i].host = g_p.lw.e[i].now;
        int saved = rd_check_active;
        rd_check_active = 0;
        int n = g_p.lifted_io.count < kRdIoLog ? g_p.lifted_io.count : kRdIoLog;
        // Reissues the lifted run's I/O writes in their original order, with rd_check_active
        // cleared for the duration and restored afterwards.
        for (int k = 0; k < n; k++) m68k_write(g_p.lifted_io.e[k].addr, g_p.lifted_io.e[k].size, g_p.lifted_io.e[k].value);
        rd_check_active = saved;
        c->regs = g_p.lifted;
        m68k_shadow_restore(g_p.l_depth, g_p.l_target, g_p.l_pc);
        // The slice is charged what the lifted run used, not the cap or the replacement's cost, so
        // timing follows the translated code.
        c->clock.budget = g_p.budget - res.lifted_count;
    } else {
        restore_before(c);
        c->clock.budget = g_p.budget;
    }
    rd.probe_armed = 0;
    c->bind.stop_hook = g_p.saved_stop;
    return res;
}

static void check_call(int index) {
    const RdReplacement& e = rd.work[index];
    RdStats& st = rd.stats[index];
    rd_check_active = 1;
    rd.wlog_len = 0;
    // The fuzz phase runs ahead of the real probe, and only while fewer than 300 calls of this
    // routine have been checked.
    if (rd.fuzz_rounds != 0 && !e.no_fuzz && st.checked <= 299) rd_fuzz_phase(index);

    rd_real_call = 1;
    RdProbeResult res = rd_probe(index, 1);
    rd_real_call = 0;
    rd.wlog_len = 0;
    rd_check_active = 0;
    g_cont = res.continuation;
    g_block_end = res.block_end;

    st.checked++;
    st.lifted_total += res.lifted_count;
    st.samples++;
    // A min of 0 means no sample has been taken yet.
    if (st.min == 0 || res.lifted_count < st.min) st.min = res.lifted_count;
    if (res.lifted_count > st.max) st.max = res.lifted_count;
    if (res.unverifiable) {
        st.unverifiable++;
        // An undecided call still counts in the instruction statistics above, but as neither pass
        // nor failure, and its cost is not judged.
        return;
    }
    if (res.cost != res.lifted_count) {
        if (++st.cost_diffs == 1)
            printf("[RD] COST %s (%06X): charges %d, lifted ran %d instructions\n", e.name, e.addr, res.cost,
                   res.lifted_count);
    }
    if (res.difference) {
        // Every mismatch is counted, but only the first three per routine are printed.
        if (++st.failures <= 3)
            printf("[RD] MISMATCH %s (%06X), call %ld: %s\n", e.name, e.addr, (long)st.checked, res.text);
    } else {
        st.passes++;
    }
}

int rd_check_hook(uint32_t addr, int index) {
    // Hooks reached while a check is running decline at once, which keeps g_p and the logs from
    // being reused by a nested check.
    if (rd.in_check) return 0;
    int n = ++rd.stats[index].hook_calls;
    // Calls 1 and 2 are checked, then only even ones: 3 is declined, 4 checked, 5 declined.
    if (n > 2 && (n & 1)) return 0;
    rd.in_check = 1;
    check_call(index);
    rd.in_check = 0;
    // The lifted run returned normally and its pending unwind was restored by rd_probe, so there
    // is nothing left to dispatch.
    if (g_cont == 0) return 1;
    if (g_block_end) {
        if (rd_poll_side) rd_record_poll();
        rd_slice_if_spent();
    }
    m68k_dispatch(g_cont, addr);
    return 1;
}

void rd_check_report() {
    int pass = 0, fail = 0, unverif = 0, not_called = 0;
    for (int i = 0; i < rd.count; i++) {
        const RdReplacement& e = rd.work[i];
        const RdStats& s = rd.stats[i];
        // The first match wins: a single pass among otherwise undecided calls shows "pass", while
        // one failure outweighs any number of passes.
        const char* status = s.fuzz_failures    ? "FUZZFAIL"
                             : s.checked == 0   ? "NOT CALLED"
                             : s.failures       ? "FAIL"
                             : s.passes         ? "pass"
                                                : "unverifiable";
        printf("[RD] %-8s %06X %-14s calls %7ld pass %7ld fail %5ld unverif %5ld | fuzz %6ld fail %4ld unverif %4ld | "
               "cost %.1f (%d..%d)\n",
               status, e.addr, e.name, (long)s.checked, (long)s.passes, (long)s.failures, (long)s.unverifiable,
               (long)s.fuzz_rounds, (long)s.fuzz_failures, (long)s.fuzz_unverifiable,
               s.samples ? s.lifted_total / s.samples : 0.0, s.min, s.max);
        if (s.cost_diffs)
            printf("[RD]          %ld calls charged a different instruction count (timing only)\n", (long)s.cost_diffs);
        if (s.checked == 0)
            not_called++;
        else if (s.failures || s.fuzz_failures)
            fail++;
        else if (s.passes)
            pass++;
        else
            unverif++;
    }
    printf("[RD] %d replacements: %d pass, %d FAIL, %d unverifiable, %d not called\n", rd.count, pass, fail, unverif,
           not_called);
    if (rd.abandoned)
        printf("[RD] %ld probes abandoned (trap, or past the %d-instruction cap; counted unverifiable)\n", rd.abandoned,
               kRdProbeCap);
    printf("[RD] divs.w overflows in FUN_0003124e on REAL calls (lifted + readable run each): %ld\n", rd_divs_overflows);
}
