// 68K guest runtime: shadow call stack, interrupts, traps and fatal stops. Every call
// works on m68k_cur, so a board may run several instances and switch between them.
#include "core/m68k_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs beside the translated code and mirrors the guest's calls and interrupts on a shadow stack
// of return addresses and stack pointers. A return or rte looks for its frame there, cuts the
// stack back to it and leaves the frame index and address in unwind_target and unwind_pc.
// Interrupts push a marked frame, run the handler and insist that its rte named that frame. Traps
// are recorded and counted, and broken stack states end the process through m68k_fatal. The
// current instance must be initialised and selected before code runs.
M68kCpu* m68k_cur = nullptr;

namespace {

constexpr int kTrapsPrinted = 40;
constexpr uint32_t kDivZeroPrinted = 3;

const char* tag_of(const M68kCpu* c) {
    return (c && c->bind.tag && c->bind.tag[0]) ? c->bind.tag : "ZV";
}

const char* last_trap_or_none(const M68kCpu* c) {
    return c->stats.last_trap[0] ? c->stats.last_trap : "none";
}

// The hook may not return, so callers first store whatever has to outlive an abandoned probe.
void probe_abort(M68kCpu* c) {
    if (c->bind.probe_abort) c->bind.probe_abort();
}

bool quiet(const M68kCpu* c) { return c->bind.quiet && *c->bind.quiet; }

void clear_shadow(M68kShadowStack* s) {
    s->depth = 0;
    // -1 means that no unwind is under way; 0 would name the bottom frame.
    s->unwind_target = -1;
    s->unwind_pc = 0;
    s->open_irq_frames = 0;
}

// Pushes a frame with the overflow check shared by calls and interrupts.
int push_frame(M68kCpu* c, uint32_t ret) {
    M68kShadowStack& s = c->shadow;
    // The overflow call does not return, so the index below stays within 0 to M68K_SHADOW_FRAMES -
    // 1.
    if (s.depth > M68K_SHADOW_FRAMES - 1 || s.depth < 0) m68k_shadow_overflow(ret);
    int f = s.depth;
    s.push_count++;
    s.ret[f] = ret;
    // A7 at the time of the push is what m68k_rts_search and m68k_shadow_drop_above_sp later
    // compare with, so it must be right before a frame is pushed.
    s.saved_sp[f] = m68k_reg32(&c->regs, M68K_A7);
    s.depth = f + 1;
    return f;
}

}  // namespace

// Leaves the register file alone; m68k_reset loads it. A null table or binding is replaced by
// zeroes.
void m68k_cpu_init(M68kCpu* cpu, const M68kDispatchTable* table, const M68kBinding* bind) {
    memset(&cpu->shadow, 0, sizeof cpu->shadow);
    clear_shadow(&cpu->shadow);
    memset(&cpu->stats, 0, sizeof cpu->stats);
    if (table) {
        cpu->table = *table;
    } else {
        memset(&cpu->table, 0, sizeof cpu->table);
    }
    if (bind) {
        cpu->bind = *bind;
    } else {
        memset(&cpu->bind, 0, sizeof cpu->bind);
    }
    // Must follow the table copy, since the index is built from the instance's own table.
    m68k_dispatch_index(cpu);
}

// Follows the 68K reset: the long at 0 becomes the stack pointer and the long at 4 is returned as
// the start address, which the caller has to run. Without a read callback both are 0.
uint32_t m68k_reset(bool clear_registers) {
    M68kCpu* c = m68k_cur;
    if (clear_registers) memset(&c->regs, 0, sizeof c->regs);
    clear_shadow(&c->shadow);
    uint32_t ssp = c->bind.read ? c->bind.read(0, 4) : 0;
    m68k_set_reg32(&c->regs, M68K_A7, ssp);
    // Supervisor state with interrupt mask 7, so only level 7 gets through until the guest lowers
    // the mask.
    m68k_set_sr(&c->regs, 0x2700);
    // The sentinel is the bottom frame; it is pushed after A7 is loaded because the frame records
    // A7.
    push_frame(c, M68K_SENTINEL);
    return c->bind.read ? c->bind.read(4, 4) : 0;
}

// True tells the caller to print. Address 0x90010234 is noted as page 0x90010000. Once the list is
// full, a page not in it returns true every time.
bool m68k_stats_note_page(M68kStats* st, uint32_t addr) {
    uint32_t page = addr & ~0xFFFu;
    for (uint32_t i = 0; i < st->reported_page_count && i < (uint32_t)M68K_REPORTED_PAGES; i++)
        if (st->reported_pages[i] == page) return false;
    if (st->reported_page_count < (uint32_t)M68K_REPORTED_PAGES) st->reported_pages[st->reported_page_count++] = page;
    return true;
}

void m68k_set_stop_hook(void (*hook)(const char* text)) { m68k_cur->bind.stop_hook = hook; }

// Rebuilds the word from the one-byte flags, which are the live state, and not from the copy at
// M68K_SR_COPY.
uint16_t m68k_get_sr(const M68kRegisterFile* r) {
    const uint8_t* b = r->b;
    return (uint16_t)((b[M68K_FLAG_T] & 1) << 15 | (b[M68K_FLAG_S] & 1) << 13 | (b[M68K_FLAG_IPL] & 7) << 8 |
                      (b[M68K_FLAG_X] & 1) << 4 | (b[M68K_FLAG_N] & 1) << 3 | (b[M68K_FLAG_Z] & 1) << 2 |
                      (b[M68K_FLAG_V] & 1) << 1 | (b[M68K_FLAG_C] & 1));
}

void m68k_set_sr(M68kRegisterFile* r, uint16_t sr) {
    uint8_t* b = r->b;
    b[M68K_FLAG_T] = (sr >> 15) & 1;
    b[M68K_FLAG_S] = (sr >> 13) & 1;
    b[M68K_FLAG_IPL] = (sr >> 8) & 7;
    b[M68K_FLAG_X] = (sr >> 4) & 1;
    b[M68K_FLAG_N] = (sr >> 3) & 1;
    b[M68K_FLAG_Z] = (sr >> 2) & 1;
    b[M68K_FLAG_V] = (sr >> 1) & 1;
    b[M68K_FLAG_C] = sr & 1;
    // The copy keeps the raw word, including bits that have no flag byte, such as bit 12.
    b[M68K_SR_COPY] = (uint8_t)(sr >> 8);
    b[M68K_SR_COPY + 1] = (uint8_t)sr;
}

void m68k_fatal(int status, const char* text) {
    M68kCpu* c = m68k_cur;
    // A probe that is rolled back anyway is abandoned instead (this does not return while
    // one is armed), so the run goes on.
    if (c) probe_abort(c);
    fprintf(stderr, "[%s] %s -- stopping\n", tag_of(c), text);
    fflush(stderr);
    if (c && c->bind.stop_hook) {
        // Cleared first: a hook that fails fatally itself must not come back here.
        void (*hook)(const char*) = c->bind.stop_hook;
        c->bind.stop_hook = nullptr;
        hook(text);
    }
    fflush(stdout);
    fflush(stderr);
    // Reached even when the stop hook returns, so callers may rely on m68k_fatal never coming
    // back.
    exit(status);
}

void m68k_shadow_overflow(uint32_t ret) {
    char msg[64];
    snprintf(msg, sizeof msg, "shadow stack overflow at %08X", ret);
    m68k_fatal(4, msg);
}

void m68k_divide_by_zero(const char* text) {
    M68kCpu* c = m68k_cur;
    // A quiet run neither counts nor prints, so it does not use up the few notices that are
    // printed.
    if (quiet(c)) return;
    c->stats.div_zero_notices++;
    if (c->stats.div_zero_notices <= kDivZeroPrinted)
        fprintf(stderr, "[%s] f%u: %s (the 68K takes vector 5); continuing with 0\n", tag_of(c), c->clock.frame,
                text);
}

void m68k_trap(uint32_t pc, uint32_t target, const char* text) {
    M68kCpu* c = m68k_cur;
    // Recorded before the probe is abandoned and before the quiet test, so later fatal messages
    // can name this trap in either case.
    snprintf(c->stats.last_trap, sizeof c->stats.last_trap, "frame %u: 0x%06X -> 0x%08X: %s", c->clock.frame, pc,
             target, text);
    probe_abort(c);
    if (quiet(c)) return;
    c->stats.trap_count++;
    if (c->stats.trap_count <= (uint32_t)kTrapsPrinted) {
        fprintf(stderr, "[TRAP] f%u at 0x%06X -> 0x%08X: %s\n", c->clock.frame, pc, target, text);
        if (c->stats.trap_count == (uint32_t)kTrapsPrinted) fprintf(stderr, "[TRAP] (further traps counted, not printed)\n");
    }
}

void m68k_print_shadow_stack() {
    const M68kShadowStack& s = m68k_cur->shadow;
    fprintf(stderr, "  shadow stack:");
    int shown = 0;
    for (int i = s.depth - 1; i >= 0 && shown < 12; i--, shown++) fprintf(stderr, " %08X", s.ret[i]);
    fprintf(stderr, "\n");
}

// The guest stack grows down, so a frame whose saved pointer lies below the current A7 has been
// discarded by the guest. A frame saved at exactly A7 is kept.
int m68k_shadow_drop_above_sp() {
    M68kCpu* c = m68k_cur;
    M68kShadowStack& s = c->shadow;
    uint32_t sp = m68k_reg32(&c->regs, M68K_A7);
    int before = s.depth;
    while (s.depth > 0 && s.saved_sp[s.depth - 1] < sp) s.depth--;
    if (s.depth != before) {
        // Recounted because the dropped frames may include interrupts, and m68k_service_irqs
        // limits nesting by this count.
        int open = 0;
        for (int i = 0; i < s.depth; i++) open += s.ret[i] == M68K_IRQ_FRAME;
        s.open_irq_frames = open;
    }
    return s.depth;
}

void m68k_call_returned_fatal(int frame) {
    M68kCpu* c = m68k_cur;
    probe_abort(c);
    char msg[256];
    snprintf(msg, sizeof msg, "call frame %d returned without rts (last trap: %s)", frame, last_trap_or_none(c));
    m68k_fatal(5, msg);
}

// Returns 1 with the unwind set up, or 0 with the stack unchanged when no frame expects this
// address. The innermost match wins.
int m68k_rts_search(uint32_t ret) {
    M68kCpu* c = m68k_cur;
    M68kShadowStack& s = c->shadow;
    if (s.depth <= 0) return 0;
    uint32_t sp = m68k_reg32(&c->regs, M68K_A7);
    int j = -1;
    for (int i = s.depth - 1; i >= 0; i--) {
        // The rts has already popped its four bytes: a frame saved at 0x1001FFF8 matches when A7
        // is 0x1001FFFC.
        if (s.ret[i] == ret && s.saved_sp[i] + 4 == sp) {
            j = i;
            break;
        }
    }
    if (j < 0) {
        // The guest moved its stack pointer between call and return.
        for (int i = s.depth - 1; i >= 0; i--) {
            // Here the address alone decides; interrupt frames are left out because only rte may
            // close them.
            if (s.ret[i] == ret && s.ret[i] != M68K_IRQ_FRAME) {
                j = i;
                break;
            }
        }
    }
    if (j < 0) return 0;
    // Removes the matched frame together with all frames above it.
    s.depth = j;
    s.unwind_target = j;
    s.unwind_pc = ret;
    return 1;
}

void m68k_shadow_save(int32_t* depth, int32_t* unwind_target, uint32_t* unwind_pc) {
    const M68kShadowStack& s = m68k_cur->shadow;
    *depth = s.depth;
    *unwind_target = s.unwind_target;
    *unwind_pc = s.unwind_pc;
}

// Only the depth and the unwind pair come back. The frames themselves are not copied, so those
// below the saved depth must not have been overwritten in between.
void m68k_shadow_restore(int32_t depth, int32_t unwind_target, uint32_t unwind_pc) {
    M68kShadowStack& s = m68k_cur->shadow;
    if (depth < 0) depth = 0;
    if (depth > M68K_SHADOW_FRAMES) depth = M68K_SHADOW_FRAMES;
    s.depth = depth;
    s.unwind_target = unwind_target;
    s.unwind_pc = unwind_pc;
}

// Closes the innermost interrupt and drops any calls left open above it. The status register is
// restored by m68k_take_irq, not here.
int m68k_rte() {
    M68kShadowStack& s = m68k_cur->shadow;
    for (int j = s.depth - 1; j >= 0; j--) {
        if (s.ret[j] == M68K_IRQ_FRAME) {
            s.depth = j;
            s.unwind_target = j;
            s.unwind_pc = M68K_IRQ_FRAME;
            return j;
        }
    }
    m68k_fatal(6, "rte with no interrupt on the shadow stack");
}

// Nothing is written to the guest's stack: the old status word waits in a local variable until the
// handler has ended.
void m68k_take_irq(int level) {
    if (level < 1 || level > 7) return;
    M68kCpu* c = m68k_cur;
    M68kRegisterFile* r = &c->regs;
    uint16_t old_sr = m68k_get_sr(r);
    // Autovectors: level 4 reads its handler from VBR + 0x70.
    uint32_t vec = m68k_reg32(r, M68K_VBR) + 0x60u + 4u * (uint32_t)level;
    uint32_t handler = c->bind.read ? c->bind.read(vec, 4) : 0;
    // 0xD8FF clears the supervisor bit and the mask before they are set anew: 0x2300 at level 4
    // becomes 0x2400.
    uint16_t new_sr = (uint16_t)((old_sr & 0xD8FF) | (level << 8) | 0x2000);
    m68k_set_sr(r, new_sr);
    c->shadow.open_irq_frames++;
    c->stats.irq_taken[level]++;
    int f = push_frame(c, M68K_IRQ_FRAME);
    if (c->bind.dispatch)
        c->bind.dispatch(handler, M68K_IRQ_FRAME);
    else
        m68k_dispatch(handler, M68K_IRQ_FRAME);
    // The rte must have unwound to exactly this frame; any other ending leaves the shadow stack
    // out of step, so it is fatal.
    if (c->shadow.unwind_target != f) {
        char msg[256];
        snprintf(msg, sizeof msg, "irq handler %08X ended without rte (last trap: %s)", handler, last_trap_or_none(c));
        m68k_fatal(6, msg);
    }
    c->shadow.open_irq_frames--;
    // The unwind ends here; left set, it would still name a frame that is gone.
    c->shadow.unwind_target = -1;
    m68k_set_sr(&c->regs, old_sr);
}

void m68k_service_irqs(int (*level_fn)(), void (*ack_fn)(int level)) {
    // Limits nesting: with five interrupt frames open, no further one is taken.
    if (m68k_cur->shadow.open_irq_frames > 4) return;
    int n = level_fn();
    while (n != 0) {
        // With mask 3, level 3 waits and level 4 is taken; level 7 ignores the mask.
        if (n <= (m68k_cur->regs.b[M68K_FLAG_IPL] & 7) && n != 7) return;
        // Acknowledged before the handler runs, so a request raised during the handler is not
        // cleared by this call.
        if (ack_fn) ack_fn(n);
        m68k_take_irq(n);
        int next = level_fn();
        if (next == n) return;  // its source is still pending after its handler ran
        n = next;
    }
}

void* m68k_env_open(const char* path, const M68kEnvTrace* trace) { return nullptr; }
int m68k_env_active() { return 0; }
