// The DSP pair: start-up from the internal image and the point ROM, the run loop with its
// idle-loop fast-forward, hold, release and slave restart, the 68K windows, both cores'
// memory and port maps, the transfer walk into the inter-DSP FIFO and the polygon output.
#include "boards/older/dsp_pair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/older/dsp_programs.h"
#include "boards/older/older_board.h"
#include "platform/env.h"

// Runs two C25 cores in alternate slices over one shared state block, ob_dsp, and turns their
// output into quads for a sink. The master builds lists in dsp_ram. Its write to port 2 sets head
// and starts a walk that copies records and point ROM data into the FIFO. The slave takes those
// words from port 0 and writes back length-prefixed packets, which are split into quads.
// ob_dsp_init must succeed and ob_dsp_reset(0) must release the pair before ob_dsp_run does any
// work. An error text in ob_dsp stops both cores.
ObDspBoard ob_dsp;

namespace {

ObPolySink g_poly_sink;
ObFrameEndSink g_frame_sink;
bool g_fast_forward = true;
long g_log_level = 0;
bool g_log = false;
const char* g_drava_name = "drava.bin";
const char* g_point_names[6] = {"point0.bin", "point1.bin", "point2.bin", "point3.bin", "point4.bin", "point5.bin"};

constexpr int kPiece = 167;
constexpr uint32_t kWalkBudget = 0x40000;

// Keeps the first message and drops later ones. A non-empty text is also the stop flag that
// run_core, ob_dsp_run and the transfer walk test.
void set_error(const char* text) {
    if (!ob_dsp.error[0]) snprintf(ob_dsp.error, sizeof ob_dsp.error, "%s", text);
}

void frame_end_sink() {
    if (g_frame_sink) g_frame_sink();
}

bool is_master(const C25State* ctx) { return ctx == &ob_dsp.master; }

// Marks the pass idle_check is probing as one that can't be skipped. Outside a probe it does
// nothing, so the memory and port handlers call it freely.
void note_side_effect() {
    if (ob_dsp.probe.active) ob_dsp.probe.side_effect = true;
}

void bind_core(C25State* c, bool master) {
    c->bus = master ? &ob_dsp_master_bus : &ob_dsp_slave_bus;
    c->step = master ? ob_dsp_master_program : ob_dsp_slave_program;
    c->ar_modes = master ? kObDspMasterArModes : kObDspSlaveArModes;
    c->misc_accept = master ? ob_dsp_master_misc : ob_dsp_slave_misc;
    c->user = &ob_dsp;
}

void reset_core(C25State* c) {
    c25_reset(c);
    c->pc = 0;
    c->tim = 0xFFFF;
}

// Adds the core's cycles to its total and starts it again at PC 0.
void restart_core(int i) {
    C25State* c = i ? &ob_dsp.slave : &ob_dsp.master;
    // Banked before the reset, because ob_dsp_export reports cycle_total plus the core's current
    // steps.
    ob_dsp.cycle_total[i] += c->steps;
    reset_core(c);
}

// ---- Data memory, both cores ----

bool onchip_plain(uint16_t a) { return a < 2 || a == 5 || (a >= 0x60 && a < 0x80) || (a >= 0x300 && a < 0x400); }

uint16_t data_read(C25State* ctx, uint16_t a) {
    if (onchip_plain(a)) return ctx->data[a];
    switch (a) {
    case 2:
        if (ob_dsp.probe.active) ob_dsp.probe.timer_touched = true;
        return ctx->tim;
    case 3: return ctx->prd;
    case 4: return ctx->imr;
    default: break;
    }
    // With cnf set this block belongs to program space at 0xFF00, so the data side reads 0.
    if (a >= 0x200 && a < 0x300) return ctx->cnf ? 0 : ctx->data[a];
    if (is_master(ctx)) {
        if (a >= 0x8000) return ob_dsp.dsp_ram[a - 0x8000];
        // The value depends on which instruction reads, not on the address: last_pc 0x8060 gets
        // 0xFE95, 0x8068 gets 0xFFFF and 0x806F gets 0x016A. Reads of this range from other code
        // fall through to 0.
        if (a >= 0x2000 && a < 0x2010 && ctx->last_pc >= 0x8060 && ctx->last_pc < 0x8070) {
            static const uint16_t kTable[16] = {0xFE95, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0x016A};
            return kTable[ctx->last_pc - 0x8060];
        }
    }
    return 0;
}

void data_write(C25State* ctx, uint16_t a, uint16_t v) {
    if (onchip_plain(a)) {
        // Storing the value already there changes nothing, so a wait loop that does it can still
        // be fast-forwarded.
        if (ctx->data[a] != v) note_side_effect();
        ctx->data[a] = v;
        return;
    }
    switch (a) {
    case 2:
        if (ob_dsp.probe.active) ob_dsp.probe.timer_touched = true;
        note_side_effect();
        ctx->tim = v;
        return;
    case 3: ctx->prd = v; return;
    case 4: ctx->imr = v; return;
    default: break;
    }
    if (a >= 0x200 && a < 0x300) {
        if (ctx->cnf) {
            note_side_effect();
            return;
        }
        // The block is kept in both arrays, data 0x200-0x2FF matching program 0xFF00-0xFFFF (0x210
        // + 0xFD00 = 0xFF10). A change of cnf then needs no copying, as long as each write path
        // updates both.
        if (ctx->data[a] != v || ctx->prog[a + 0xFD00] != v) note_side_effect();
        ctx->data[a] = v;
        ctx->prog[a + 0xFD00] = v;
        return;
    }
    note_side_effect();
    if (is_master(ctx) && a >= 0x8000) {
        // Widens one value only: the store to 0x8415 made by the instruction at 0x85BF. It has to
        // happen before the word reaches dsp_ram, since later readers see only the sum.
        if (a == 0x8415 && ctx->last_pc == 0x85BF && ob_dsp.wide_margin) v = (uint16_t)(v + ob_dsp.wide_margin);
        const uint32_t i = a - 0x8000u;
        ob_dsp.dsp_ram[i] = v;
        // A walk that stopped at a self-link waits for its link word to change. With head 0x9000
        // the terminator is at index 0x1000 and the link at 0x1001, so a master write to 0x9001
        // resumes the walk.
        if (ob_dsp.head && i == ((ob_dsp.head & 0x7FFFu) + 1) % kObDspRamWords) ob_idc_transfer(false);
    }
}

// ---- Program memory ----

uint16_t prog_read(C25State* ctx, uint16_t a) {
    // The external program RAM ends at a different address for each core. Reads outside the
    // internal 4K words, this RAM and the cnf block return 0.
    const uint16_t top = is_master(ctx) ? 0xBFFF : 0x8FFF;
    if (a < 0x1000 || (a >= 0x8000 && a <= top)) return ctx->prog[a];
    if (a >= 0xFF00 && ctx->cnf) return ctx->prog[a];
    return 0;
}

void prog_write(C25State* ctx, uint16_t a, uint16_t v) {
    note_side_effect();
    // Addresses below 0x8000 match no branch here, so the internal image loaded by ob_dsp_init
    // can't be overwritten by a running program.
    const uint16_t top = is_master(ctx) ? 0xBFFF : 0x8FFF;
    if (a >= 0x8000 && a <= top) {
        if (g_log_level > 2 && !is_master(ctx) && a <= 0x8003)
            fprintf(stderr, "[PW] slave prog %04X = %04X at pc %04X\n", a, v, ctx->last_pc);
        ctx->prog[a] = v;
    } else if (a >= 0xFF00 && ctx->cnf) {
        ctx->prog[a] = v;
        ctx->data[a - 0xFD00] = v;
    }
}

// ---- Ports ----

uint16_t master_in(C25State*, int port) {
    // Port reads move pointers and counters, so each one counts as a side effect and a loop that
    // polls a port is never skipped.
    note_side_effect();
    switch (port) {
    case 0: {
        // One 24-bit ROM word takes two reads: 0x123456 gives 0x3456 here and latches 0x12 for
        // port 1. The pointer advances on this read only.
        const uint32_t w = ob_dsp.point_rom[ob_dsp.prom_ptr & 0xFFFFF];
        ob_dsp.prom_ptr++;
        ob_dsp.prom_high = (uint8_t)(w >> 16);
        ob_dsp.prom_high_valid = true;
        return (uint16_t)w;
    }
    case 1:
        // The high byte can be read once per port 0 read; after that port 1 answers 0x8000.
        if (ob_dsp.prom_high_valid) {
            ob_dsp.prom_high_valid = false;
            return ob_dsp.prom_high;
        }
        return 0x8000;
    case 8:
    case 11: return 1;
    default: return 0;
    }
}

void master_out(C25State*, int port, uint16_t v) {
    note_side_effect();
    switch (port) {
    case 2:
        ob_dsp.head = v;
        ob_idc_transfer(true);
        break;
    // The pointer is built from two writes, high half first: 0x0001 then 0x2345 gives 0x00012345.
    case 3: ob_dsp.prom_ptr = (ob_dsp.prom_ptr << 16) | v; break;
    case 8:
        // Only a rise of bit 0 counts; writing 1 again without a 0 between has no effect. The same
        // holds for port 11.
        if ((v & 1) && !(ob_dsp.latch8 & 1)) ob_dsp.list_done = true;
        ob_dsp.latch8 = v;
        break;
    case 11:
        if ((v & 1) && !(ob_dsp.latch11 & 1)) {
            // A direct quad is exactly 13 words: an attribute with bit 15 set, then x, y, z for
            // four corners. Any other collection is discarded when the strobe rises.
            if (ob_dsp.master_out_count == 13 && (ob_dsp.master_out[0] & 0x8000))
                ob_dsp_emit_quad(ob_dsp.master_out + 1, ob_dsp.master_out[0]);
            ob_dsp.master_out_count = 0;
        }
        ob_dsp.latch11 = v;
        break;
    case 12:
        if (ob_dsp.master_out_count < kObFifoWords) ob_dsp.master_out[ob_dsp.master_out_count++] = v;
        break;
    default: break;
    }
}

// What a frame end and a slave restart both do: the video's frame end, the master's
// INT0, and the list state cleared for the next frame.
void end_frame() {
    frame_end_sink();
    ob_dsp.master.ifr |= 1;
    // Zeroing head also cancels a walk waiting at its link, so later writes to that word no longer
    // resume it. Words still in the FIFO are left there.
    ob_dsp.head = 0;
    ob_dsp.list_done = false;
    ob_dsp.slave_out_count = 0;
    ob_dsp.fifo_written = false;
}

// Frame end: the slave asks for more with the master's list done and its words sent.
void frame_end_test() {
    // head is still non-zero only if the walk is parked at a self-link; a list that ended with a
    // plain terminator has set it to 0. fifo_written is cleared by end_frame, so the next frame
    // end needs new words first.
    if (!(ob_dsp.fifo_written && ob_dsp.list_done && ob_dsp.head)) return;
    end_frame();
    // Only a flag, because the slave is still inside its IN instruction. run_core restarts the
    // core once that instruction has finished.
    ob_dsp.frame_end = true;
    ob_dsp.frames++;
}

uint16_t slave_in(C25State* ctx, int port) {
    note_side_effect();
    switch (port) {
    case 0: {
        if (ob_dsp.fifo_count == 0) {
            if (g_log_level > 1) fprintf(stderr, "[IDC] slave read EMPTY at %04X\n", ctx->last_pc);
            return 0;
        }
        const uint16_t w = ob_dsp.fifo[ob_dsp.fifo_read];
        ob_dsp.fifo_read = (ob_dsp.fifo_read + 1) % kObFifoWords;
        ob_dsp.fifo_count--;
        if (ob_dsp.announced > 0) ob_dsp.announced--;
        if (g_log_level > 1) fprintf(stderr, "[IDC] slave read %04X at %04X\n", w, ctx->last_pc);
        return w;
    }
    case 2:
        // Each read announces one more queued word. With three words waiting and none announced,
        // reads return 1, 2, 3; the next finds nothing new, tests for the frame end and returns 3
        // again.
        if (ob_dsp.announced < ob_dsp.fifo_count) return (uint16_t)++ob_dsp.announced;
        frame_end_test();
        return (uint16_t)ob_dsp.announced;
    case 15: return 1;
    default: return 0;
    }
}

// One finished output packet of the slave.
void slave_packet() {
    uint16_t* o = ob_dsp.slave_out;
    // o[0] is the number of words that follow. Bit 15 of o[1] marks a single quad with its corners
    // in the packet; otherwise o[1] picks a run of six-byte records in point_ram that index the
    // packet's vertices.
    const uint32_t len = o[0];
    if (o[1] & 0x8000) {
        ob_dsp_emit_quad(o + 2, o[1]);
    } else {
        // Record number to byte offset: 2 gives 12. Each record holds a big-endian attribute and
        // four vertex numbers, and vertex 5 is taken from o[17] to o[19].
        uint32_t at = (6u * o[1]) & 0x1FFFE;
        // The count bounds a run that has no end mark: 21845 records of six bytes are 131070
        // bytes.
        for (int r = 0; r < 21845; r++) {
            uint8_t b[6];
            for (int k = 0; k < 6; k++) b[k] = ob_dsp.point_ram[(at + (uint32_t)k) % kObPointRamBytes];
            at = (at + 6) % kObPointRamBytes;
            const uint16_t attr = (uint16_t)(((b[0] << 8) | b[1]) & 0x7FFF);
            if (g_poly_sink) {
                uint16_t table[12];
                for (int v = 0; v < 4; v++)
                    for (int k = 0; k < 3; k++) table[3 * v + k] = o[2 + 3u * b[2 + v] + (uint32_t)k];
                ob_dsp_emit_quad(table, attr);
            } else {
                // ob_dsp_emit_quad counts the polygon itself, so this branch keeps the total the
                // same when no sink is set.
                ob_dsp.polygons++;
            }
            // Tested after the quad is emitted, because the record carrying the end mark is itself
            // drawn.
            if (b[0] & 0x80) break;
        }
    }
    for (uint32_t i = 0; i <= len && i < kObSlaveOutWords; i++) o[i] = 0xFFFF;
    ob_dsp.slave_out_count = 0;
}

void slave_output(uint16_t v) {
    // Reached when a packet announces more words than the buffer holds. The count is reset before
    // the store below, so the write stays in bounds.
    if (ob_dsp.slave_out_count >= kObSlaveOutWords) {
        char t[64];
        snprintf(t, sizeof t, "slave output overflow (%04X)", ob_dsp.slave_out[0]);
        set_error(t);
        ob_dsp.slave_out_count = 0;
    }
    ob_dsp.slave_out[ob_dsp.slave_out_count++] = v;
    if (ob_dsp.slave_out_count == 1) {
        if (v == 0) {
            set_error("slave output record of length 0");
            ob_dsp.slave_out_count = 0;
        }
        return;
    }
    // The length word doesn't count itself: a quad packet starts with 13 and is complete at 14
    // words.
    if (ob_dsp.slave_out_count == (uint32_t)ob_dsp.slave_out[0] + 1) slave_packet();
}

void slave_out(C25State*, int port, uint16_t v) {
    note_side_effect();
    if (port == 0) slave_output(v);
}

// ---- Idle-loop fast-forward ----

// Steps one instruction of core i; false (with the board error) on a fault.
bool step_core(int i) {
    C25State* c = i ? &ob_dsp.slave : &ob_dsp.master;
    if (!c25_step(c)) {
        char t[kObDspErrorLen];
        snprintf(t, sizeof t, "%s DSP at %04X: %s", i ? "slave" : "master", c->pc, c->error);
        set_error(t);
        return false;
    }
    return true;
}

// The loop at the core's PC, with r cycles left; returns the cycles used (probe steps and
// skip), -1 on a fault.
int32_t idle_check(int i, int32_t r) {
    // Proves a loop idle by running one real pass. If the core returns to the same PC within eight
    // steps, with the same registers and no side effect, further passes would do the same and can
    // be charged without running them.
    C25State* c = i ? &ob_dsp.slave : &ob_dsp.master;
    const uint16_t head = c->pc;
    uint8_t& fails = ob_dsp.idle_fail[i][head];
    // After 16 failed probes in a row a loop head is no longer tried, which saves the snapshot
    // cost on busy loops. A success sets the count back to 0.
    if (fails > 15 || c->idle || c->rptc || r <= 1) return 0;
    C25Regs snap;
    c25_regs_save(c, &snap);
    ob_dsp.probe = ObDspProbe{true, false, false};
    int32_t used = 0, steps = 0;
    bool back = false;
    while (steps < 8 && used < r) {
        const bool ok = step_core(i);
        used++;
        steps++;
        if (!ok) {
            ob_dsp.probe.active = false;
            return -1;
        }
        if (c->pc == head) {
            back = true;
            break;
        }
        if (ob_dsp.probe.side_effect || ob_dsp.frame_end) break;
    }
    const ObDspProbe probe = ob_dsp.probe;
    ob_dsp.probe.active = false;
    if (!back || probe.side_effect || ob_dsp.frame_end || !c25_regs_same(c, &snap, probe.timer_touched)) {
        if (fails < 255) fails++;
        // The probe steps were really executed, so their cycles are charged even when the loop
        // turns out not to be idle.
        return used;
    }
    fails = 0;
    const int32_t left = r - used;
    // Whole passes only, so the core's state still fits the loop head. With 100 cycles left and a
    // three-step loop, the probe uses 3, 97 remain and n is 96.
    const int32_t n = left - left % steps;
    int32_t k = 0;
    if (probe.timer_touched) k = n;
    else if (n > 0) k = c25_timer_advance(c, n, steps);
    if (k > 0) {
        c->steps += (uint64_t)k;
        used += k;
    }
    return used;
}

// Core i for r cycles.
bool run_core(int i, int32_t r) {
    C25State* c = i ? &ob_dsp.slave : &ob_dsp.master;
    while (r > 0 && !ob_dsp.error[0]) {
        // Only the master may run in one batch. The slave is stepped singly because frame_end has
        // to be checked after each of its instructions.
        if (i == 0 && (c->idle || !g_fast_forward)) {
            const uint64_t before = c->steps;
            if (!c25_run(c, r)) {
                char t[kObDspErrorLen];
                snprintf(t, sizeof t, "master DSP at %04X: %s", c->pc, c->error);
                set_error(t);
                return false;
            }
            // c25_run can stop short of r. The missing cycles are added so that the master's count
            // still advances by the full slice.
            if (c->steps - before < (uint64_t)r) c->steps = before + (uint64_t)r;
            return !ob_dsp.error[0];
        }
        if (!step_core(i)) return false;
        r--;
        if (i == 1 && ob_dsp.frame_end) {
            restart_core(1);
            ob_dsp.frame_end = false;
            continue;
        }
        // Picks out short backward jumps. From 0x105 to 0x102 gives 3, while a normal step from
        // 0x100 to 0x101 wraps to 0xFFFF and is ignored.
        const uint16_t d = (uint16_t)(c->last_pc - c->pc);
        if (g_fast_forward && d >= 1 && d <= 8 && r > 1) {
            const int32_t used = idle_check(i, r);
            if (used < 0) return false;
            r -= used;
            // The probe steps inside idle_check can also reach a frame end, so the restart is
            // needed here too.
            if (i == 1 && ob_dsp.frame_end) {
                restart_core(1);
                ob_dsp.frame_end = false;
            }
        }
    }
    return !ob_dsp.error[0];
}

bool ob_dsp_read_rom(const char* folder, const char* name, uint8_t* buf, size_t len) {
    if (ob_read_rom_file(folder, name, buf, len, "[ORVDSP] missing %s\n", "[ORVDSP] short read %s (%zu of %zu)\n"))
        return true;
    snprintf(ob_dsp.error, sizeof ob_dsp.error, "cannot read %s", name);
    return false;
}

void clear_transfer() {
    // Resets the FIFO, list and pointer state only. dsp_ram, point_ram, the windows and the port
    // latches keep their contents.
    ob_dsp.fifo_count = ob_dsp.announced = ob_dsp.fifo_read = 0;
    ob_dsp.head = 0;
    ob_dsp.master_out_count = 0;
    ob_dsp.list_done = false;
    ob_dsp.slave_out_count = 0;
    ob_dsp.fifo_written = false;
    ob_dsp.point_ptr = 0;
    ob_dsp.ctrl = 0;
    ob_dsp.prom_ptr = 0;
    ob_dsp.prom_high_valid = false;
}

}  // namespace

// The control-group routines of the two programs (low bytes, decimal lists).
static constexpr uint32_t misc_set_word(const int* lo, int n, int w) {
    // Builds one 32-bit word of a 256-bit set. Entry 37 lands in word 1 (37 >> 5) at bit 5 (37 &
    // 31).
    uint32_t m = 0;
    for (int i = 0; i < n; i++)
        if (lo[i] >> 5 == w) m |= 1u << (lo[i] & 31);
    return m;
}
static constexpr int kMasterMisc[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 13, 14, 15, 20, 21, 22, 24, 25, 27,
                                      28, 29, 30, 31, 32, 33, 35, 36, 37, 38, 39, 48, 49, 50, 51, 52, 53, 54, 55, 80,
                                      81, 82, 83, 84, 85, 86, 87};
static constexpr int kSlaveMisc[] = {0, 1, 2, 3, 4, 20, 21, 24, 25, 27, 29, 31, 35, 37, 38, 39, 48, 52, 81};
#define OB_MISC_SET(t)                                                                                             \
    {misc_set_word(t, sizeof t / sizeof t[0], 0), misc_set_word(t, sizeof t / sizeof t[0], 1),                  \
     misc_set_word(t, sizeof t / sizeof t[0], 2), misc_set_word(t, sizeof t / sizeof t[0], 3),                  \
     misc_set_word(t, sizeof t / sizeof t[0], 4), misc_set_word(t, sizeof t / sizeof t[0], 5),                  \
     misc_set_word(t, sizeof t / sizeof t[0], 6), misc_set_word(t, sizeof t / sizeof t[0], 7)}
const uint32_t ob_dsp_master_misc[8] = OB_MISC_SET(kMasterMisc);
const uint32_t ob_dsp_slave_misc[8] = OB_MISC_SET(kSlaveMisc);
#undef OB_MISC_SET

const C25Bus ob_dsp_master_bus = {data_read, data_write, prog_read, prog_write, master_in, master_out};
const C25Bus ob_dsp_slave_bus = {data_read, data_write, prog_read, prog_write, slave_in, slave_out};

void ob_dsp_read_env() {
    g_fast_forward = !env_flag("ORVDSP_NOFF", ENV_IS_SET);
    g_log = env_flag("ORVDSP_LOG", ENV_IS_SET);
    // One variable both enables logging and sets its level: above 1 adds the slave's FIFO reads,
    // above 2 its writes to program words 0x8000-0x8003.
    g_log_level = env_decimal("ORVDSP_LOG", g_log ? 1 : 0);
}

// Keeps the pointers, not copies, so the strings must stay valid until ob_dsp_init has read the
// files. Call it before ob_dsp_init.
void ob_dsp_set_rom_files(const char* drava, const char* const point[6]) {
    g_drava_name = drava;
    for (int i = 0; i < 6; i++) g_point_names[i] = point[i];
}

// Either sink may be null. They live outside ob_dsp, so ob_dsp_init doesn't clear them, and it
// already calls the frame-end sink.
void ob_dsp_set_sinks(ObPolySink poly, ObFrameEndSink frame_end) {
    g_poly_sink = poly;
    g_frame_sink = frame_end;
}

bool ob_dsp_init(const char* folder) {
    // Clears everything in the board, the wide-screen settings included, so those must be set
    // after this call.
    std::memset(&ob_dsp, 0, sizeof ob_dsp);
    ob_dsp.held = true;  // stays held without its files
    ob_dsp_read_env();
    static uint8_t image[8192];
    if (!ob_dsp_read_rom(folder, g_drava_name, image, sizeof image)) return false;
    static uint8_t chip[3][0x80000];
    for (int half = 0; half < 2; half++) {
        for (int k = 0; k < 3; k++)
            if (!ob_dsp_read_rom(folder, g_point_names[3 * half + k], chip[k], sizeof chip[k])) return false;
        uint32_t* out = ob_dsp.point_rom + half * 0x80000;
        // Each chip supplies one byte of the word, highest first: 0x12, 0x34, 0x56 become
        // 0x123456. The first three chips fill the lower half of the ROM, the other three the
        // upper.
        for (uint32_t i = 0; i < 0x80000; i++) out[i] = (uint32_t)chip[0][i] << 16 | (uint32_t)chip[1][i] << 8 | chip[2][i];
    }
    ob_dsp.loaded = true;
    for (int i = 0; i < 2; i++) {
        C25State* c = i ? &ob_dsp.slave : &ob_dsp.master;
        // Both cores get the same internal image, stored high byte first.
        for (int w = 0; w < 4096; w++) c->prog[w] = (uint16_t)(image[2 * w] << 8 | image[2 * w + 1]);
        bind_core(c, i == 0);
        reset_core(c);
    }
    frame_end_sink();
    frame_end_sink();
    clear_transfer();
    ob_dsp.held = true;
    ob_dsp.restart_armed = true;
    return true;
}

const char* ob_dsp_error() { return ob_dsp.error[0] ? ob_dsp.error : nullptr; }

bool ob_dsp_run(int32_t n) {
    // Being held is not an error, so the caller sees success and no cycles are counted.
    if (ob_dsp.held) return true;
    while (n >= 1 && !ob_dsp.error[0]) {
        // Short slices let each core see the other's output soon. The slave gets four cycles per
        // master cycle: n = 400 runs as 167, 167 and 66 for the master, and 668, 668 and 264 for
        // the slave.
        const int32_t c = n < kPiece ? n : kPiece;
        if (!run_core(0, c)) break;
        if (!run_core(1, 4 * c)) break;
        n -= c;
    }
    return !ob_dsp.error[0];
}

void ob_dsp_reset(int hold) {
    if (hold) {
        frame_end_sink();
        frame_end_sink();
        clear_transfer();
        ob_dsp.held = true;
        ob_dsp.restart_armed = true;
        // Drops a slave restart still pending from the last run, which would otherwise fire after
        // the release.
        ob_dsp.frame_end = false;
        return;
    }
    // A release does nothing if the pair is already running or its files never loaded. The cores
    // are reset here, not when the hold begins.
    if (!ob_dsp.held || !ob_dsp.loaded) return;
    restart_core(0);
    restart_core(1);
    ob_dsp.held = false;
}

void ob_dsp_slave_restart() {
    // Works once per hold: ob_dsp_init and a hold arm it, and the first call disarms it. Unlike a
    // normal frame end it doesn't raise the frame count.
    if (!ob_dsp.restart_armed) return;
    ob_dsp.restart_armed = false;
    end_frame();
    restart_core(1);
}

// ---- 68K windows ----

uint16_t ob_dsp_host_ram_read(uint32_t index) { return ob_dsp.dsp_ram[index & 0x7FFF]; }

void ob_dsp_host_ram_write(uint32_t index, uint16_t value, uint16_t mask) {
    const uint32_t i = index & 0x7FFF;
    uint16_t& w = ob_dsp.dsp_ram[i];
    // Set mask bits take the new value: 0x1234 with mask 0xFF00 over 0xABCD leaves 0x12CD.
    w = (uint16_t)((value & mask) | (w & ~mask));
    // The host can extend a waiting list too, so it needs the same resume test as data_write.
    if (ob_dsp.head && i == ((ob_dsp.head & 0x7FFFu) + 1) % kObDspRamWords) ob_idc_transfer(false);
}

void ob_dsp_host_ctrl_write(uint16_t value, uint16_t mask) {
    // Any control write rewinds the point RAM pointer, whatever the value or mask.
    ob_dsp.point_ptr = 0;
    ob_dsp.ctrl = (uint16_t)((value & mask) | (ob_dsp.ctrl & ~mask));
}

// Reading doesn't advance the pointer; only a write that includes the low byte does.
uint16_t ob_dsp_host_point_read() { return ob_dsp.point_ram[ob_dsp.point_ptr]; }

void ob_dsp_host_point_write(uint16_t value, uint16_t mask) {
    if (!(mask & 0xFF)) return;
    ob_dsp.point_ram[ob_dsp.point_ptr] = (uint8_t)value;
    ob_dsp.point_ptr = (ob_dsp.point_ptr + 1) % kObPointRamBytes;
}

// Bit 5 of the control word selects which of the two banks the host sees.
uint16_t ob_dsp_host_window_read(uint32_t index) { return ob_dsp.window[(ob_dsp.ctrl >> 5) & 1][index & 0x3FF]; }

void ob_dsp_host_window_write(uint32_t index, uint16_t value, uint16_t mask) {
    if (!(mask & 0xFF)) return;
    ob_dsp.window[(ob_dsp.ctrl >> 5) & 1][index & 0x3FF] = value;
}

// Clamped to 0-0x3000. data_write adds it to one word the master stores.
void ob_dsp_set_wide_margin(int32_t m) { ob_dsp.wide_margin = (uint32_t)(m < 0 ? 0 : m > 0x3000 ? 0x3000 : m); }
void ob_dsp_set_wide_columns(int32_t c) { ob_dsp.wide_columns = c < 0 ? 0 : c; }
int32_t ob_dsp_wide_columns() { return ob_dsp.wide_columns; }

void ob_dsp_export(ObDspCounters* out) {
    out->cycles[0] = ob_dsp.cycle_total[0] + ob_dsp.master.steps;
    out->cycles[1] = ob_dsp.cycle_total[1] + ob_dsp.slave.steps;
    out->frames = ob_dsp.frames;
    out->polygons = ob_dsp.polygons;
    out->fifo_count = ob_dsp.fifo_count;
    out->announced = ob_dsp.announced;
    out->pc[0] = ob_dsp.master.pc;
    out->pc[1] = ob_dsp.slave.pc;
    out->held = ob_dsp.held;
}

// ---- FIFO, transfer walk, quads ----

void ob_idc_put(uint16_t w) {
    if (g_log && ob_dsp.puts_logged < 40) {
        ob_dsp.puts_logged++;
        fprintf(stderr, "[IDC] put %04X (avail %d) src %04X\n", w, (int)ob_dsp.fifo_count, ob_dsp.head);
    }
    if (ob_dsp.fifo_count >= kObFifoWords) return;  // full: dropped (the DSPs have stopped)
    ob_dsp.fifo[(ob_dsp.fifo_read + ob_dsp.fifo_count) % kObFifoWords] = w;
    ob_dsp.fifo_count++;
    ob_dsp.fifo_written = true;
    // The word that fills the last slot is stored and still raises the error, so a full FIFO
    // always stops the pair.
    if (ob_dsp.fifo_count == kObFifoWords) set_error("IDC overflow");
}

// Bit 15 of head selects the list format: clear for plain records up to 0xFFFF, set for linked
// lists that pull objects from the point ROM. start is true only for the master's port 2 write; a
// resumed walk passes false.
void ob_idc_transfer(bool start) {
    const uint16_t* R = ob_dsp.dsp_ram;
    auto at = [R](uint32_t i) -> uint16_t { return R[i & 0x7FFF]; };
    uint32_t h = ob_dsp.head & 0x7FFF;
    if (h == 0) return;
    const uint32_t* prom = ob_dsp.point_rom;
    if (!(ob_dsp.head & 0x8000)) {
        for (uint32_t budget = 0;; budget++) {
            if (budget >= kWalkBudget || ob_dsp.error[0]) break;
            const uint16_t n = at(h);
            if (n == 0xFFFF) {
                ob_dsp.head = 0;
                return;
            }
            ob_idc_put(n);
            // A plain record goes out with its count: n = 3 at 0x100 sends four words and the next
            // record is at 0x104.
            for (uint32_t i = 1; i <= n; i++) ob_idc_put(at(h + i));
            h = (h + 1 + n) & 0x7FFF;
        }
    } else {
        bool first = start;
        for (uint32_t budget = 0;; budget++) {
            if (budget >= kWalkBudget || ob_dsp.error[0]) break;
            const uint16_t n = at(h);
            if (n == 0xFFFF) {
                const uint16_t link = at(h + 1);
                // head is saved before the self-link test, so when the walk waits the write
                // handlers know which link word to watch.
                ob_dsp.head = link;
                if ((link & 0x7FFFu) == h) return;  // waits here for a new link
                h = link & 0x7FFF;
                first = false;
                continue;
            }
            if (first) {
                // The first record of a fresh list is copied as it stands, but its length word is
                // sent as n + 1, so that it counts itself.
                ob_idc_put((uint16_t)(n + 1));
                for (uint32_t i = 1; i <= n; i++) ob_idc_put(at(h + i));
                h = (h + 1 + n) & 0x7FFF;
                first = false;
                continue;
            }
            // Later records hold a point ROM index n, a parameter count p and p parameters.
            // prom[n] gives the address of a list of object addresses that ends at 0xFFFFFF.
            const uint16_t p = at(h + 1);
            const uint32_t list = prom[n] & 0xFFFFF;
            for (uint32_t k = 0; k < 0x10000 && !ob_dsp.error[0]; k++) {
                const uint32_t e = prom[(list + k) & 0xFFFFF];
                if (e == 0xFFFFFF) break;
                const uint32_t c = prom[e & 0xFFFFF] & 0xFFFF;
                if (c <= 2) continue;
                // The parameters are repeated ahead of each object, and each block is led by 0 and
                // a length that counts itself. With p = 10 and c = 20 one object takes 34 words.
                ob_idc_put(0);
                ob_idc_put((uint16_t)(p + 1));
                for (uint32_t i = 0; i < p; i++) ob_idc_put(at(h + 2 + i));
                ob_idc_put(0);
                ob_idc_put((uint16_t)(c + 1));
                for (uint32_t i = 1; i <= c; i++) ob_idc_put((uint16_t)prom[(e + i) & 0xFFFFF]);
            }
            h = (h + 2 + p) & 0x7FFF;
        }
    }
    // Only the breaks lead here: the walk ran out of budget or an error was raised. An existing
    // error, such as a full FIFO, is kept as the cause.
    if (!ob_dsp.error[0]) {
        char t[64];
        snprintf(t, sizeof t, "IDC transfer runaway at %04X", ob_dsp.head);
        set_error(t);
    }
}

void ob_dsp_emit_quad(const uint16_t* t, uint16_t attr) {
    ObPolyQuad q{};
    for (int k = 0; k < 4; k++) {
        q.x[k] = (int16_t)t[3 * k];
        q.y[k] = (int16_t)t[3 * k + 1];
        q.z[k] = (int16_t)t[3 * k + 2];
    }
    q.attr = attr;
    ob_dsp.polygons++;
    // q is a local, so the pointer is valid only during the call and a sink that needs the quad
    // later must copy it.
    if (g_poly_sink) g_poly_sink(&q);
}
