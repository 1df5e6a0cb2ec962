// TMS320C25 runtime: the base board's fixed map, point memory, ports, the PDP command
// list, accumulator arithmetic, the call stack, the timer, interrupts and the run loop.
#include "sound/c25_core.h"

#include <cstdio>
#include <cstring>

// A program linked without a DSP translation still runs: the DSP then stops at its
// first instruction with the core's own message.
extern const uint16_t c25_internal_rom_image[4096] __attribute__((weak)) = {};
__attribute__((weak)) bool c25_xlat_step(C25State* ctx, uint16_t pc) {
    (void)pc;
    std::snprintf(ctx->error, sizeof ctx->error, "no program translation");
    return false;
}

// Bit 23 moves into the sign position and the arithmetic shift copies it back down; bits 24-31 of
// the argument are lost. 0x800000 gives -8388608, 0x7FFFFF gives 8388607.
static inline int32_t sext24(uint32_t v) { return (int32_t)(v << 8) >> 8; }

// ---- Point memory ----

int32_t c25_point_read(const C25State* ctx, uint32_t addr) {
    // Callers pass sign-extended cells and a pdp_addr that port accesses increment without a mask,
    // so the address is cut to 24 bits here. ROM wins where ROM and RAM overlap.
    addr &= 0xFFFFFF;
    if (ctx->point_rom && addr < ctx->point_rom_size) return ctx->point_rom[addr];
    // The subtraction is unsigned: an address below the base wraps to a huge offset, so the one
    // comparison rejects both sides of the RAM. With base 0x100, address 0xFF gives 0xFFFFFFFF.
    // Anything unmapped reads as -1.
    uint32_t off = addr - ctx->point_ram_base;
    if (off < kC25PointRamWords) return sext24(ctx->point_ram[off]);
    return -1;
}

void c25_point_write(C25State* ctx, uint32_t addr, uint32_t value) {
    uint32_t off = (addr & 0xFFFFFF) - ctx->point_ram_base;
    // Masking keeps bits 24-31 of point RAM zero, as the context promises. A write outside the RAM
    // is dropped silently.
    if (off < kC25PointRamWords) ctx->point_ram[off] = value & 0xFFFFFF;
}

// ---- Data map ----

uint16_t c25_base_data_read(C25State* ctx, uint16_t addr) {
    // TIM and IMR are served from their own fields because data[2] goes stale with the first timer
    // tick after a write.
    if (addr < 0x4000) {
        if (addr == 2) return ctx->tim;
        if (addr == 4) return ctx->imr;
        return ctx->data[addr];
    }
    if (addr < 0x8000) return ctx->prog[addr];
    if (!ctx->shared) return 0;
    uint32_t cell = (uint32_t)ctx->shared[addr - 0x8000];
    switch (ctx->access_mode & 3) {
    case 0: return (uint16_t)cell;
    case 1: return (uint16_t)(cell >> 16);
    // The read also latches the upper half for the next mode-2 write. Reading 0x12345678 returns
    // 0x5678 and latches 0x1234; writing 0x9999 to some cell then stores 0x12349999 there.
    case 2: ctx->high_latch = (uint16_t)(cell >> 16); return (uint16_t)cell;
    default: return 0;
    }
}

void c25_base_data_write(C25State* ctx, uint16_t addr, uint16_t value) {
    if (addr < 0x4000) {
        if (addr == 2) ctx->tim = value;
        else if (addr == 3) ctx->prd = value;
        else if (addr == 4) ctx->imr = value;
        // The registers land in data as well: the read side has no case for address 3 and serves
        // it from data[3].
        ctx->data[addr] = value;
        return;
    }
    if (addr < 0x8000) {
        // This can change code that is about to run. The dispatcher compares the program words at
        // pc with its variants, so new code must match an accepted variant or the step faults.
        ctx->prog[addr] = value;
        return;
    }
    if (!ctx->shared) return;
    int32_t& cell = ctx->shared[addr - 0x8000];
    uint32_t c = (uint32_t)cell;
    switch (ctx->access_mode & 3) {
    case 0: c = (c & 0xFFFF0000u) | value; break;
    case 1: c = (c & 0x0000FFFFu) | ((uint32_t)value << 16); break;
    case 2: c = ((uint32_t)ctx->high_latch << 16) | value; break;
    default: return;
    }
    cell = (int32_t)c;
}

// ---- PDP command list ----

void c25_pdp_walk(C25State* ctx) {
    int32_t* cells = ctx->shared;
    if (!cells) return;
    // Every list position wraps within the 32768 cells, so operands may run past the end of shared
    // RAM and continue at cell 0.
    auto at = [cells](uint32_t pos) -> uint32_t { return (uint32_t)cells[pos & 0x7FFF]; };
    // The last shared cell holds the start position of the list.
    uint32_t p = at(0x7FFF) & 0x7FFF;
    for (uint32_t steps = 0;; steps++) {
        // Stops a list whose jumps form a loop. The limit counts commands, not the words they
        // copy, and only the error text is set; bus_fault is untouched.
        if (steps >= 200000) {
            std::snprintf(ctx->error, sizeof ctx->error, "PDP runaway");
            return;
        }
        uint32_t cmd = at(p) & 0xFFFF;
        if (cmd < 0xFFF0) return;
        switch (cmd) {
        case 0xFFF0: p = p + 1; break;
        case 0xFFF5: c25_point_write(ctx, at(p + 1), at(p + 2)); p += 3; break;
        case 0xFFF6: cells[at(p + 2) & 0x7FFF] = c25_point_read(ctx, at(p + 1)); p += 3; break;
        case 0xFFF7: {
            // Copies upward one cell at a time, cutting each to a sign-extended 24-bit value.
            // Overlap matters: with d = s + 1 the first word is repeated through the whole
            // destination.
            uint32_t s = at(p + 1), d = at(p + 2), n = at(p + 3) & 0xFFFF;
            for (uint32_t i = 0; i < n; i++) cells[(d + i) & 0x7FFF] = sext24(at(s + i));
            p += 4;
            break;
        }
        case 0xFFF8:
        case 0xFFFE: p += 2; break;
        case 0xFFFA: {
            uint32_t s = at(p + 1), d = at(p + 2), n = at(p + 3) & 0xFFFF;
            for (uint32_t i = 0; i < n; i++) cells[(d + i) & 0x7FFF] = c25_point_read(ctx, s + i);
            p += 4;
            break;
        }
        case 0xFFFB: {
            // The data sits in the list itself. With n = 3 the words are at p + 3 to p + 5 and the
            // next command is at p + 6.
            uint32_t d = at(p + 1), n = at(p + 2) & 0xFFFF;
            for (uint32_t i = 0; i < n; i++) c25_point_write(ctx, d + i, at(p + 3 + i));
            p += 3 + n;
            break;
        }
        case 0xFFFC: {
            uint32_t s = at(p + 1), d = at(p + 2), n = at(p + 3) & 0xFFFF;
            for (uint32_t i = 0; i < n; i++)
                c25_point_write(ctx, d + i, (uint32_t)c25_point_read(ctx, s + i));
            p += 4;
            break;
        }
        // Steps over a counted block without reading it: two cells of header plus the count.
        case 0xFFFD: p += 2 + (at(p + 1) & 0xFFFF); break;
        case 0xFFFF: {
            uint32_t a = at(p + 1) & 0x7FFF;
            // A jump to itself ends the list; without this test it would spin up to the runaway
            // limit. The comparison relies on p being masked after every command.
            if (a == p) return;
            p = a;
            break;
        }
        default: return;  // 0xFFF1-0xFFF4, 0xFFF9: end of list
        }
        p &= 0x7FFF;
    }
}

// ---- Ports ----

uint16_t c25_base_port_in(C25State* ctx, int port) {
    switch (port) {
    // Port 0 leaves the address alone and port 1 advances it, so a point is read low word first.
    // For 0x123456 the two reads give 0x3456 and 0x8012.
    case 0: return (uint16_t)c25_point_read(ctx, ctx->pdp_addr);
    case 1: {
        uint16_t v = (uint16_t)(0x8000 | (((uint32_t)c25_point_read(ctx, ctx->pdp_addr) >> 16) & 0xFF));
        ctx->pdp_addr++;
        return v;
    }
    case 2:
        // The list is finished, the run counted and BIO low before the hook is called, so the hook
        // sees the completed result.
        if (ctx->pdp_list_enable) c25_pdp_walk(ctx);
        ctx->pdp_runs++;
        ctx->bio = 0;
        if (ctx->hook_pdp_done) ctx->hook_pdp_done(ctx);
        return 0;
    case 3:
        if (ctx->port3_bio) ctx->bio = 1;
        if (ctx->hook_upload_reset) ctx->hook_upload_reset(ctx);
        return 0;
    case 9: return 99;
    default: return 0;
    }
}

void c25_base_port_out(C25State* ctx, int port, uint16_t value) {
    switch (port) {
    case 0:
        // Port 1 must start each value, since it replaces the latch while port 0 only ORs into it.
        // Writing 0x0012 to port 1 and 0x3456 to port 0 stores 0x123456 and advances the address.
        ctx->point_latch |= value;
        c25_point_write(ctx, ctx->pdp_addr, ctx->point_latch);
        ctx->pdp_addr++;
        break;
    case 1: ctx->point_latch = (uint32_t)value << 16; break;
    // The address arrives as two writes, high word first: 0x0012 then 0x3456 gives 0x00123456.
    // Older bits fall off the top.
    case 3: ctx->pdp_addr = (ctx->pdp_addr << 16) | value; break;
    case 7:
        if (ctx->hook_slave_control) ctx->hook_slave_control(value);
        break;
    case 8:
        if (ctx->hook_block_begin) ctx->hook_block_begin(ctx);
        break;
    case 12:
        if (ctx->hook_poly_word) ctx->hook_poly_word(value);
        break;
    case 13: ctx->access_mode = value & 3; break;
    default: break;
    }
}

// The null program entries make c25_prog_read and c25_prog_write use prog directly.
const C25Bus c25_base_bus = {c25_base_data_read, c25_base_data_write, nullptr, nullptr,
                             c25_base_port_in, c25_base_port_out};

// ---- Call stack ----

void c25_push(C25State* ctx, uint16_t v) {
    // Both stacks take every push. This one counts its entries and, when full, drops the oldest;
    // stack_shift has no depth and moves each time.
    if (ctx->stack_depth < 8) {
        ctx->stack[ctx->stack_depth++] = v;
    } else {
        std::memmove(ctx->stack, ctx->stack + 1, 7 * sizeof ctx->stack[0]);
        ctx->stack[7] = v;
    }
    std::memmove(ctx->stack_shift, ctx->stack_shift + 1, 7 * sizeof ctx->stack_shift[0]);
    ctx->stack_shift[7] = v;
}

uint16_t c25_pop(C25State* ctx) {
    uint16_t top = ctx->stack_shift[7];
    // Entry 0 keeps its value as the others move up, so it is duplicated. After eight pushes, a
    // ninth pop finds depth 0 and returns the first pushed address again.
    std::memmove(ctx->stack_shift + 1, ctx->stack_shift, 7 * sizeof ctx->stack_shift[0]);
    if (ctx->stack_depth > 0) return ctx->stack[--ctx->stack_depth];
    return top;
}

// ---- Status registers ----

uint16_t c25_st0_pack(const C25State* ctx) {
    // Bit 10 is stored as 1 and ignored on load. With the fields as c25_reset leaves them the word
    // is 0x0400.
    return (uint16_t)(((ctx->arp & 7) << 13) | ((ctx->ov & 1) << 12) | ((ctx->ovm & 1) << 11) |
                      (1 << 10) | ((ctx->intm & 1) << 9) | (ctx->dp & 0x1FF));
}

uint16_t c25_st1_pack(const C25State* ctx) {
    return (uint16_t)(((ctx->arb & 7) << 13) | ((ctx->tc & 1) << 11) | ((ctx->sxm & 1) << 10) |
                      ((ctx->c & 1) << 9) | (ctx->pm & 3));
}

void c25_st0_load(C25State* ctx, uint16_t w) {
    // The new INTM decides whether a pending interrupt may be taken, so a recheck point worked out
    // under the old one no longer holds. The lag is booked before the change.
    c25_sync(ctx);
    ctx->arp = (w >> 13) & 7;
    ctx->ov = (w >> 12) & 1;
    ctx->ovm = (w >> 11) & 1;
    ctx->intm = (w >> 9) & 1;
    ctx->dp = w & 0x1FF;
}

void c25_st1_load(C25State* ctx, uint16_t w) {
    c25_sync(ctx);
    ctx->arb = (w >> 13) & 7;
    // The top three bits go to both ARB and ARP: 0xA000 sets each to 5.
    ctx->arp = (w >> 13) & 7;
    ctx->tc = (w >> 11) & 1;
    ctx->sxm = (w >> 10) & 1;
    ctx->c = (w >> 9) & 1;
    ctx->pm = w & 3;
}

void c25_fail(C25State* ctx, const char* text) {
    // The first message is kept, but the fault flag is set regardless. It stays set until
    // c25_reset.
    if (!ctx->error[0]) std::snprintf(ctx->error, sizeof ctx->error, "%s", text);
    ctx->bus_fault = 1;
}

// ---- Reset and image ----

void c25_reset(C25State* ctx) {
    ctx->access_mode = 0;
    ctx->high_latch = 0;
    ctx->pdp_addr = 0;
    ctx->point_latch = 0;
    ctx->bio = 1;
    ctx->pfc = 0;
    ctx->tr = 0;
    ctx->acc = 0;
    ctx->p = 0;
    std::memset(ctx->ar, 0, sizeof ctx->ar);
    ctx->arp = 0;
    ctx->arb = 0;
    ctx->dp = 0;
    ctx->pm = 0;
    ctx->sxm = 1;
    ctx->ovm = 0;
    ctx->intm = 0;
    ctx->c = 0;
    ctx->tc = 0;
    ctx->cnf = 0;
    // INT0 and TINT are enabled and INTM is clear, so both can be taken straight after reset. With
    // PRD and TIM at 0xFFFF the first timer latch comes on tick 65536.
    ctx->imr = 0x0009;
    ctx->prd = 0xFFFF;
    ctx->tim = 0xFFFF;
    ctx->tint_latch = 0;
    ctx->ov = 0;
    ctx->idle = 0;
    ctx->ifr = 0;
    ctx->stack_depth = 0;
    std::memset(ctx->stack_shift, 0, sizeof ctx->stack_shift);
    ctx->rptc = 0;
    ctx->steps = 0;
    // The two counts must be equal, or the next c25_sync would book ticks for instructions that
    // never ran.
    ctx->run_started = ctx->run_booked = 0;
    ctx->error[0] = 0;
    ctx->bus_fault = 0;
}

void c25_install_internal_rom(C25State* ctx) {
    std::memcpy(ctx->prog, c25_internal_rom_image, sizeof c25_internal_rom_image);
}

// ---- Timer ----

// Ticks from tim until the timer next holds prd (the tick that may latch TINT).
static inline uint32_t ticks_to_period(uint32_t tim, uint32_t prd) { return prd < tim ? tim - prd : tim + 1; }

// m ticks at once: the same state as m calls of c25_timer_tick.
static void timer_pass(C25State* ctx, uint32_t m) {
    const uint32_t tim = ctx->tim, prd = ctx->prd;
    // Counting down either meets prd on the way or passes 0 and reloads. From tim 5 with prd 3 it
    // takes 2 ticks; from tim 2 it takes 3 (1, 0, 3). The result is at least 1, so m = 0 changes
    // nothing.
    const uint32_t k = ticks_to_period(tim, prd);
    if (m < k) {
        ctx->tim = (uint16_t)(tim - m);
        return;
    }
    if (ctx->imr & 8) ctx->tint_latch = 1;
    // After k ticks the timer holds prd and then repeats every prd + 1 ticks. For tim 2, prd 3, m
    // 9: k is 3, the remaining 6 leave 2 after the modulo, and tim becomes 1.
    ctx->tim = (uint16_t)(prd - ((m - k) % (prd + 1)));
}

int32_t c25_timer_advance(C25State* ctx, int32_t n, int32_t g) {
    if (n <= 0) return 0;
    const uint32_t tim = ctx->tim, prd = ctx->prd;
    const uint32_t k = ticks_to_period(tim, prd);
    const bool timer_irq = (ctx->imr & 8) != 0;
    // With INTM set no tick can lead to an interrupt, so all n pass at once. Otherwise the advance
    // must not run past the point where the loop has to act.
    if (!ctx->intm) {
        if (ctx->tint_latch) return 0;
        if (timer_irq) {
            // Stops one tick short of the latch, which the loop then reaches with an ordinary
            // tick. Rounding down to a multiple of g keeps whole passes: n 100, k 10, g 2 gives 9,
            // then 8.
            uint32_t m = (uint32_t)n < k - 1 ? (uint32_t)n : k - 1;
            if (g > 1) m -= m % (uint32_t)g;
            ctx->tim = (uint16_t)(tim - m);
            return (int32_t)m;
        }
    }
    timer_pass(ctx, (uint32_t)n);
    return n;
}

// ---- Straight runs ----

// The lag's steps and timer ticks at once: the same state as one c25_timer_tick each.
void c25_run_book(C25State* ctx) {
    const uint32_t m = ctx->run_started - ctx->run_booked;
    ctx->run_booked = ctx->run_started;
    ctx->steps += m;
    timer_pass(ctx, m);
}

C25RunWatch c25_run_watch(const C25State* ctx) {
    C25RunWatch w;
    // 0x10000 can't equal a 16-bit pc, so a run needs no separate test for a missing loop.
    w.idle_pc = ctx->idle_loop_pc ? ctx->idle_loop_pc : 0x10000u;
    // When the timer interrupt is open, the recheck point counts from run_booked because tim is
    // exact only up to there. Booked 100, tim 5, prd 3 gives 102, the instruction whose tick sets
    // the latch.
    if (ctx->intm) w.recheck_at = UINT32_MAX;
    else if (ctx->tint_latch || (ctx->imr & ctx->ifr & 0x3F)) w.recheck_at = 0;  // only RPTC holds it off
    else if (ctx->imr & 8) w.recheck_at = ctx->run_booked + ticks_to_period(ctx->tim, ctx->prd);
    else w.recheck_at = UINT32_MAX;
    return w;
}

C25RunCheck c25_run_recheck(C25State* ctx, int32_t n) {
    // Booking comes first: it may set tint_latch, which c25_straight and the new watch both read.
    // A fault then takes precedence over a used-up budget.
    c25_sync(ctx);
    C25RunCheck r{};
    if (ctx->bus_fault) r.result = -1;
    else if (ctx->run_started == (uint32_t)n || !c25_straight(ctx)) r.result = 1;
    else r.watch = c25_run_watch(ctx);
    return r;
}

// ---- Register snapshot ----

void c25_regs_save(const C25State* ctx, C25Regs* r) {
    // Clears padding too, since c25_regs_same compares whole records with memcmp.
    std::memset(r, 0, sizeof *r);
    r->acc = ctx->acc;
    r->p = ctx->p;
    r->pc = ctx->pc;
    r->tr = ctx->tr;
    r->pfc = ctx->pfc;
    r->imr = ctx->imr;
    r->ifr = ctx->ifr;
    r->prd = ctx->prd;
    r->tim = ctx->tim;
    std::memcpy(r->ar, ctx->ar, sizeof r->ar);
    std::memcpy(r->stack, ctx->stack, sizeof r->stack);
    std::memcpy(r->stack_shift, ctx->stack_shift, sizeof r->stack_shift);
    r->arp = ctx->arp;
    r->arb = ctx->arb;
    r->dp = ctx->dp;
    r->pm = ctx->pm;
    r->sxm = ctx->sxm;
    r->ovm = ctx->ovm;
    r->intm = ctx->intm;
    r->c = ctx->c;
    r->tc = ctx->tc;
    r->cnf = ctx->cnf;
    r->ov = ctx->ov;
    r->bio = ctx->bio;
    r->idle = ctx->idle;
    r->rptc = ctx->rptc;
    r->stack_depth = ctx->stack_depth;
    r->tint_latch = ctx->tint_latch;
}

bool c25_regs_same(const C25State* ctx, const C25Regs* saved, bool with_timer) {
    C25Regs now;
    c25_regs_save(ctx, &now);
    if (!with_timer) {
        // Copying the saved timer values makes them compare equal; imr, ifr and prd still count.
        now.tim = saved->tim;
        now.tint_latch = saved->tint_latch;
    }
    return std::memcmp(&now, saved, sizeof now) == 0;
}

// ---- Interrupts ----

static const uint16_t kVectors[6] = {2, 4, 6, 24, 26, 28};

bool c25_accept_interrupt(C25State* ctx) {
    // A pending repeat count holds interrupts off, so nothing comes between RPT and the
    // instruction it repeats.
    if (ctx->intm || ctx->rptc) return false;
    if (ctx->tint_latch) ctx->ifr |= 8;
    uint32_t pending = (uint32_t)(ctx->imr & ctx->ifr) & 0x3F;
    if (!pending) return false;
    // The lowest pending bit wins. With bits 3 and 5 pending, bit 3 is taken at vector 24 and bit
    // 5 stays in ifr.
    int bit = __builtin_ctz(pending);
    c25_push(ctx, ctx->pc);
    ctx->pc = kVectors[bit];
    ctx->intm = 1;
    ctx->ifr = (uint16_t)(ctx->ifr & ~(1u << bit));
    ctx->idle = 0;
    // The latch must go together with its ifr bit, or the next call would raise the same interrupt
    // again.
    if (bit == 3) ctx->tint_latch = 0;
    return true;
}

// ---- Run loop ----

static inline bool run_one(C25State* ctx) {
    // The bookkeeping precedes the effect, so an instruction that reads TIM sees its own tick
    // already counted.
    ctx->last_pc = ctx->pc;
    ctx->steps++;
    c25_timer_tick(ctx);
    if (!ctx->step) {
        std::snprintf(ctx->error, sizeof ctx->error, "no program translation");
        return false;
    }
    return ctx->step(ctx, ctx->pc) && !ctx->bus_fault;
}

// The program's busy-wait loop "LAC flag; BNZ loop": skips whole passes while the flag
// word stays non-zero. Returns the instructions consumed (0: not skipped).
static int32_t busy_wait_skip(C25State* ctx, int32_t n) {
    const uint16_t pc = ctx->pc;
    const uint16_t word = ctx->idle_loop_word;
    // The loop is skipped only while program memory still holds it: the expected first word with
    // direct addressing (bit 7 clear), then the branch back to pc.
    if (ctx->prog[pc] != word || (word & 0x80) || ctx->prog[(uint16_t)(pc + 1)] != 0xF580 ||
        ctx->prog[(uint16_t)(pc + 2)] != pc)
        return 0;
    // The data page supplies the upper address bits: DP 6 with low bits 0x10 reads 6 * 128 + 16 =
    // 0x310.
    uint16_t loaded = c25_data_read(ctx, (uint16_t)(ctx->dp * 128 + (word & 0x7F)));
    int64_t value = (ctx->sxm && (loaded & 0x8000)) ? (int64_t)(int16_t)loaded : (int64_t)loaded;
    value = (int64_t)((uint64_t)value << ((word >> 8) & 0xF));
    // A zero flag ends the wait, so the instructions are left to run normally.
    if (value == 0) return 0;
    // One pass is two instructions, hence the even budget and granularity. With n = 1 nothing is
    // skipped.
    int32_t m = c25_timer_advance(ctx, n & ~1, 2);
    if (m > 0) {
        ctx->steps += (uint64_t)m;
        // Leaves ACC as the skipped load would; pc already stands at the loop's start.
        ctx->acc = (uint32_t)value;
    }
    return m;
}

// What follows an instruction: the idle and busy-wait fast-forward. True when the run
// ends here.
static inline bool after_one(C25State* ctx, int32_t& n) {
    if (ctx->idle) {
        if (n > 0) n -= c25_timer_advance(ctx, n, 1);
        return false;
    }
    if (ctx->idle_loop_pc && ctx->idle_loop_pc == ctx->pc) {
        if (n == 0) return true;
        // A pending repeat applies to the loop's first instruction, which therefore has to be
        // stepped.
        if (ctx->rptc) return false;
        n -= busy_wait_skip(ctx, n);
    }
    return false;
}

bool c25_run(C25State* ctx, int32_t n) {
    while (n > 0) {
        // The straight run stops after any instruction the checks below would act on.
        if (ctx->run && ctx->step && c25_straight(ctx)) {
            const int32_t k = ctx->run(ctx, n);
            if (k < 0) return false;
            if (k > 0) {
                n -= k;
                if (after_one(ctx, n)) return true;
                continue;
            }
        }
        if (!(ctx->intm | ctx->rptc) && ((ctx->imr & ctx->ifr & 0x3F) | ctx->tint_latch) &&
            c25_accept_interrupt(ctx)) {
            // the instruction at the vector runs in this pass
        } else if (ctx->idle) {
            // One ordinary tick per pass guarantees progress even when the advance returns 0, and
            // is the tick that can set the latch. The next pass then takes the interrupt and
            // leaves IDLE.
            c25_timer_tick(ctx);
            n--;
            if (n > 0) n -= c25_timer_advance(ctx, n, 1);
            continue;
        }
        if (!run_one(ctx)) return false;
        n--;
        if (after_one(ctx, n)) return true;
    }
    return true;
}

bool c25_step(C25State* ctx) {
    // Single step: an accepted interrupt and the first instruction at its vector run in the same
    // call. In IDLE only the timer moves and steps stays unchanged.
    c25_accept_interrupt(ctx);
    if (ctx->idle) {
        c25_timer_tick(ctx);
        return true;
    }
    return run_one(ctx);
}
