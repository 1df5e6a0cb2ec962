// R4650 runtime: interrupt lines and Cause, interrupt entry and ERET, Count/Compare, the
// slice end, the shadow call stack, the reports and the fatal stop. Everything works on
// mb_cur; the slice end keeps no state outside the instance (handlers re-enter it).
#include "boards/mips/mb_runtime.h"

// The fatal dialog's text is cut to 255 characters on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_profile.h"
#include "platform/env.h"

// The instance the functions below work on. Most of them use it without a null check, so it must
// be set before they are called; mb_print_irqstat and mb_fatally_stopped accept null.
MbCpu* mb_cur = nullptr;

// The first number steps by 8 per register within the general and FPR blocks: sp is register 29,
// so it stands at 29 * 8 = 232. CCR31 is the only row with 4 instead of 8 as its last number.
const MbRegName mb_reg_names[MB_REG_NAME_COUNT] = {
    {"zero", 0, 8}, {"at", 8, 8}, {"v0", 16, 8}, {"v1", 24, 8}, {"a0", 32, 8}, {"a1", 40, 8}, {"a2", 48, 8},
    {"a3", 56, 8}, {"t0", 64, 8}, {"t1", 72, 8}, {"t2", 80, 8}, {"t3", 88, 8}, {"t4", 96, 8}, {"t5", 104, 8},
    {"t6", 112, 8}, {"t7", 120, 8}, {"s0", 128, 8}, {"s1", 136, 8}, {"s2", 144, 8}, {"s3", 152, 8},
    {"s4", 160, 8}, {"s5", 168, 8}, {"s6", 176, 8}, {"s7", 184, 8}, {"t8", 192, 8}, {"t9", 200, 8},
    {"k0", 208, 8}, {"k1", 216, 8}, {"gp", 224, 8}, {"sp", 232, 8}, {"fp", 240, 8}, {"ra", 248, 8},
    {"HI", 12288, 8}, {"LO", 12296, 8},
    {"FPR0", 4096, 8}, {"FPR1", 4104, 8}, {"FPR2", 4112, 8}, {"FPR3", 4120, 8}, {"FPR4", 4128, 8},
    {"FPR5", 4136, 8}, {"FPR6", 4144, 8}, {"FPR7", 4152, 8}, {"FPR8", 4160, 8}, {"FPR9", 4168, 8},
    {"FPR10", 4176, 8}, {"FPR11", 4184, 8}, {"FPR12", 4192, 8}, {"FPR13", 4200, 8}, {"FPR14", 4208, 8},
    {"FPR15", 4216, 8}, {"FPR16", 4224, 8}, {"FPR17", 4232, 8}, {"FPR18", 4240, 8}, {"FPR19", 4248, 8},
    {"FPR20", 4256, 8}, {"FPR21", 4264, 8}, {"FPR22", 4272, 8}, {"FPR23", 4280, 8}, {"FPR24", 4288, 8},
    {"FPR25", 4296, 8}, {"FPR26", 4304, 8}, {"FPR27", 4312, 8}, {"FPR28", 4320, 8}, {"FPR29", 4328, 8},
    {"FPR30", 4336, 8}, {"FPR31", 4344, 8},
    {"SR", 8288, 8}, {"Cause", 8296, 8}, {"EPC", 8304, 8}, {"Count", 8264, 8}, {"Compare", 8280, 8},
    {"BadVAddr", 8256, 8}, {"Index", 8192, 8}, {"Random", 8200, 8}, {"EntryHi", 8272, 8},
    {"LLAddr", 8328, 8}, {"CCR31", 4624, 4},
};

namespace {

constexpr uint32_t kTrapsPrinted = 40;
constexpr uint32_t kUndefPrinted = 3;
constexpr int32_t kSliceMax = 1000;
// Positions in the form mb_cp0_written receives them: CP0 register n lies 8 * n past MB_CP0.
constexpr uint32_t kPosCompare = MB_CP0 + 8 * MB_CP0_COMPARE;
constexpr uint32_t kPosCause = MB_CP0 + 8 * MB_CP0_CAUSE;

const char* const kLineNames[MB_IRQ_LINES] = {"vblank", "Tilko", "sub", "Padra", "Lunet",
                                              "Merva", "Mervi", "RS232", "timer"};

const char* tag() { return mb_tag(); }

bool switch_set(const char* suffix) {
    char name[64];
    return env_flag(mb_switch_name(name, sizeof name, suffix), ENV_IS_SET);
}

void trace(MbCpu* c, const char* name, uint32_t value) {
    if (c->bind.trace_event) c->bind.trace_event(name, value);
}

// The Cause bits a line drives come from the game profile, with the timer kept in a field of its
// own.
uint32_t line_mask(int line) { return line == MB_IRQ_TIMER ? mb_profile.timer_ip_mask : mb_profile.irq_ip_mask[line]; }

uint32_t ip_of(uint32_t lines) {
    uint32_t ip = 0;
    // Lines may share a pin, so the masks are combined with OR; the pin drops only when the last
    // of its lines does.
    for (int k = 0; k < MB_IRQ_LINES; k++)
        if (lines & (1u << k)) ip |= line_mask(k);
    return ip & MB_CAUSE_IP_HW;
}

// Cause bits 10-15 and the hardware copy from the line set; true when a bit is new.
bool drive_cause(MbCpu* c) {
    uint32_t ip = ip_of(c->lines);
    uint32_t cause = mb_cp0(c, MB_CP0_CAUSE);
    // Only the hardware bits are replaced; the two software interrupt bits and the rest of Cause
    // stay as the guest left them.
    mb_set_cp0(c, MB_CP0_CAUSE, (cause & ~MB_CAUSE_IP_HW) | ip);
    // Compares pins, not lines: a second line raised on a pin that is already high is not new.
    bool rose = (ip & ~c->hw_ip) != 0;
    c->hw_ip = ip;
    return rose;
}

// True when an interrupt can be taken now: none is being handled, interrupts are enabled, neither
// exception level is set, and a pending bit is also unmasked. SR mask and Cause pending bits share
// positions 8-15, so one AND pairs them: SR 0x0401 with Cause 0x0400 is pending, with Cause 0x0800
// it is not.
bool irq_pending(const MbCpu* c) {
    if (c->irq_depth != 0) return false;
    uint32_t sr = mb_cp0(c, MB_CP0_SR);
    if (!(sr & MB_SR_IE) || (sr & (MB_SR_EXL | MB_SR_ERL))) return false;
    return (sr & mb_cp0(c, MB_CP0_CAUSE) & 0xFF00u) != 0;
}

// Runs the guest's handler as a nested call: mb_dispatch returns only after mb_eret has found the
// marker pushed here. EXL and EPC are set before that, because the handler and its eret read them.
void irq_enter(MbCpu* c) {
    // -1 means the switch has not been looked up yet. The lookup happens once per instance, which
    // also keeps the exit report from being registered at each interrupt.
    if (c->irqstat < 0) {
        c->irqstat = switch_set("IRQSTAT") ? 1 : 0;
        if (c->irqstat) atexit(mb_print_irqstat);
    }
    uint32_t sr = mb_cp0(c, MB_CP0_SR), cause = mb_cp0(c, MB_CP0_CAUSE);
    if (c->irqstat) {
        for (int k = 0; k < MB_IRQ_LINES; k++)
            if (c->lines & (1u << k)) c->stats.line_raised[k]++;
        // Counts pins that are both pending and enabled, so a line can be counted as raised
        // without its pin being counted as taken.
        uint32_t taken = sr & cause & MB_SR_IM;
        for (int p = 2; p < 8; p++)
            if (taken & (0x100u << p)) c->stats.pin_taken[p]++;
    }
    mb_set_cp0(c, MB_CP0_SR, sr | MB_SR_EXL);
    mb_set_cp0(c, MB_CP0_EPC, c->pc);
    // Exception code 0 means interrupt on MIPS, so clearing the field is enough.
    mb_set_cp0(c, MB_CP0_CAUSE, cause & ~MB_CAUSE_EXCCODE);
    c->irq_depth++;
    c->stats.irq_count++;
    trace(c, "IRQ", mb_cp0(c, MB_CP0_CAUSE));
    // The marker's frame number is kept to check the way back: mb_eret puts the number of the
    // frame it unwinds to into unwind_target.
    int marker = mb_shadow_push(MB_IRQ_MARKER);
    // BEV selects the boot vector; with it clear the general exception vector in RAM is used.
    uint32_t vector = (sr & MB_SR_BEV) ? 0xBFC00380u : 0x80000180u;
    mb_dispatch(vector, c->pc);
    // Any other target means the handler left by a different route, and the interrupted code
    // cannot be resumed at the right depth.
    if (c->shadow.unwind_target != marker) mb_fatal_stop(6, "the exception handler did not end in eret");
    c->irq_depth--;
    // Ends the unwinding, since the marker frame has been reached; -1 is the idle value
    // mb_cpu_init sets.
    c->shadow.unwind_target = -1;
    trace(c, "ERET", 0);
}

// Steps 1-2 of the slice end: the instructions since the last accounting go to the
// total, Count (at half rate) and the board.
void account(MbCpu* c) {
    // With slice_len 1000 and budget 300, 700 instructions have run. Setting slice_len to the
    // budget marks them as accounted, so a second call straight away adds nothing. A budget below
    // zero counts the overrun as well.
    int64_t executed = (int64_t)c->slice_len - c->budget;
    c->slice_len = c->budget;
    if (executed <= 0) return;
    c->insn_total += (uint64_t)executed;
    uint64_t d = c->count_carry + (uint64_t)executed;
    // The odd instruction is carried over, so halving loses nothing: 7 instructions give 3 ticks
    // and carry 1, and one more gives the fourth tick.
    c->count_carry = (uint32_t)(d & 1);
    uint64_t h = d / 2;
    uint32_t count = mb_cp0(c, MB_CP0_COUNT), compare = mb_cp0(c, MB_CP0_COMPARE);
    // Asks whether Count reaches Compare within these h ticks, correct across the 32-bit wrap.
    // With Count 100 and Compare 105 the left side is 4, so 5 ticks raise the timer and 4 do not.
    // If both are already equal it wraps to 0xFFFFFFFF and nothing is raised. This must run before
    // Count is updated.
    if ((uint64_t)(uint32_t)(compare - 1u - count) < h) mb_irq_set_line(MB_IRQ_TIMER, 1);
    mb_set_cp0(c, MB_CP0_COUNT, count + (uint32_t)h);
    if (c->bind.board_advance) c->bind.board_advance((uint32_t)executed);
}

}  // namespace

void mb_cpu_init(MbCpu* cpu, const MbDispatchTable* table, const MbBinding* bind, uint8_t* ram) {
    memset(cpu, 0, sizeof *cpu);
    // Fields whose idle value is not zero are set after the memset: -1 stands for no unwinding and
    // for switches not yet looked up.
    cpu->shadow.unwind_target = -1;
    cpu->shadow.last_return = 0xFFFFFFFFu;
    cpu->stop_on_trap = -1;
    cpu->irqstat = -1;
    cpu->slice_len = cpu->budget = kSliceMax;
    if (table) cpu->table = *table;
    // The index is built from the instance's own copy of the table, so the copy has to come first.
    addr_index_build(&cpu->dindex, cpu->table.addrs, cpu->table.count);
    // Without a binding every hook stays null, and the code here tests each hook before calling
    // it.
    if (bind) cpu->bind = *bind;
    cpu->ram = ram;
}

uint32_t mb_bus_read(uint32_t addr, int size) {
    const MbCpu* c = mb_cur;
    return c->bind.bus_read ? c->bind.bus_read(addr, size) : 0;
}

void mb_bus_write(uint32_t addr, int size, uint32_t value) {
    const MbCpu* c = mb_cur;
    if (c->bind.bus_write) c->bind.bus_write(addr, size, value);
}

// ---- Lines ----

bool mb_irq_set_line(int line, int level) {
    if (line < 0 || line >= MB_IRQ_LINES) return false;
    MbCpu* c = mb_cur;
    if (level)
        c->lines |= 1u << line;
    else
        c->lines &= ~(1u << line);
    bool rose = drive_cause(c);
    if (mb_profile.irq_early_slice_end && rose && c->budget > 0) {
        // Ends the slice early so that the interrupt is taken soon. The unused budget leaves both
        // numbers, which keeps their difference: 1000 and 300 become 700 and 0, still 700
        // instructions run.
        c->slice_len -= c->budget;
        c->budget = 0;
    }
    return true;
}

int mb_irq_line_level(int line) {
    if (line < 0 || line >= MB_IRQ_LINES) return 0;
    return (mb_cur->lines >> line) & 1;
}

uint32_t mb_irq_lines() { return mb_cur->lines; }

uint64_t mb_instructions_now() {
    const MbCpu* c = mb_cur;
    // Adds the part of the running slice that account has not yet booked, so the value is current
    // in mid-slice too.
    return c->insn_total + (uint64_t)((int64_t)c->slice_len - c->budget);
}

void mb_irq_poll() {
    if (irq_pending(mb_cur)) irq_enter(mb_cur);
}

// Rebuilds the line set from Cause alone. Lines sharing a pin cannot be told apart there, so the
// lowest-numbered one stands for the pin and later ones are skipped. Lines without a mask stay
// low.
void mb_irq_lines_from_cause() {
    MbCpu* c = mb_cur;
    uint32_t ip = mb_cp0(c, MB_CP0_CAUSE) & MB_CAUSE_IP_HW, taken = 0;
    c->lines = 0;
    for (int k = 0; k < MB_IRQ_LINES; k++) {
        uint32_t m = line_mask(k);
        if (m && (m & ip) && !(m & taken)) {
            c->lines |= 1u << k;
            taken |= m;
        }
    }
    // Writes Cause and hw_ip again from the rebuilt lines, so that all three agree.
    drive_cause(c);
}

void mb_set_slice_callback(void (*fn)()) { mb_cur->slice_callback = fn; }

// ---- Slice end ----

void mb_slice_end() {
    MbCpu* c = mb_cur;
    // Accounting comes first because it moves Count and may raise the timer, which the test below
    // should already see.
    account(c);
    if (irq_pending(c)) {
        irq_enter(c);
        // Books what the handler ran since the last accounting. Slice ends inside the handler come
        // through this function too, but irq_depth keeps them from entering another interrupt.
        account(c);
        // Without this profile flag one slice end takes at most one interrupt, and another pending
        // one waits for the next. With it, handlers run until nothing is pending.
        if (mb_profile.irq_early_slice_end) {
            while (irq_pending(c)) {
                irq_enter(c);
                account(c);
            }
        }
    }
    if (c->slice_callback) c->slice_callback();
    uint32_t n = c->bind.next_slice_length ? c->bind.next_slice_length() : (uint32_t)kSliceMax;
    // Zero or more than 1000 falls back to the full 1000, so each slice has a positive budget.
    if (n < 1 || n > (uint32_t)kSliceMax) n = kSliceMax;
    c->slice_len = c->budget = (int32_t)n;
}

// ---- Shadow stack ----

void mb_shadow_overflow() { mb_fatal_stop(4, "shadow stack overflow"); }

void mb_call_came_back(int frame) {
    char msg[64];
    snprintf(msg, sizeof msg, "call frame %d came back without a return", frame);
    mb_fatal_stop(5, msg);
}

// Finds the frame a guest return belongs to, newest first, and sets it as the unwind target.
// Frames above it are dropped, which covers guest code that returns past several calls at once.
// The result is 0, with the stack unchanged, when no frame has that address.
int mb_shadow_return_search(uint32_t target) {
    MbCpu* c = mb_cur;
    MbShadowStack& s = c->shadow;
    uint32_t sp = mb_gpr(c, MB_SP);
    int j = -1;
    // Address and stack pointer together tell apart recursive calls that share one return address.
    for (int i = s.depth - 1; i >= 0 && j < 0; i--)
        if (s.ret[i] == target && s.sp[i] == sp) j = i;
    // The guest moved its sp between call and return: the address alone.
    for (int i = s.depth - 1; i >= 0 && j < 0; i--)
        if (s.ret[i] == target) j = i;
    if (j < 0) return 0;
    s.depth = j;
    s.unwind_target = j;
    s.last_return = target;
    return 1;
}

// Clears the exception level that was active, ERL before EXL, and then looks for the newest
// interrupt marker. If there is one, the host calls unwind to irq_enter and the guest resumes
// there, so target is not dispatched. Calls the handler left open above the marker are dropped
// with it.
int mb_eret() {
    MbCpu* c = mb_cur;
    uint32_t sr = mb_cp0(c, MB_CP0_SR), target;
    if (sr & MB_SR_ERL) {
        target = mb_cp0(c, MB_CP0_ERROREPC);
        mb_set_cp0(c, MB_CP0_SR, sr & ~MB_SR_ERL);
    } else {
        target = mb_cp0(c, MB_CP0_EPC);
        mb_set_cp0(c, MB_CP0_SR, sr & ~MB_SR_EXL);
    }
    MbShadowStack& s = c->shadow;
    for (int i = s.depth - 1; i >= 0; i--) {
        if (s.ret[i] == MB_IRQ_MARKER) {
            s.depth = i;
            s.unwind_target = i;
            // The same value as after mb_cpu_init: no guest call has returned to an address here.
            s.last_return = 0xFFFFFFFFu;
            return 1;
        }
    }
    // Not entered through an interrupt (the boot program's jump into the game).
    trace(c, "ERET-JUMP", target);
    return mb_dispatch(target, c->pc);
}

// ---- CP0 ----

void mb_cp0_written(uint32_t pc, uint32_t pos) {
    MbCpu* c = mb_cur;
    // Writing Compare acknowledges the timer interrupt, as on the MIPS hardware.
    if (pos == kPosCompare) {
        mb_irq_set_line(MB_IRQ_TIMER, 0);
    } else if (pos == kPosCause) {
        // The guest's write may have changed the hardware pending bits, which only the lines may
        // drive; they are put back from hw_ip.
        uint32_t cause = mb_cp0(c, MB_CP0_CAUSE);
        mb_set_cp0(c, MB_CP0_CAUSE, (cause & ~MB_CAUSE_IP_HW) | c->hw_ip);
    }
}

// ---- Reports ----

void mb_report_undefined_result(const char* text) {
    MbCpu* c = mb_cur;
    c->stats.undef_count++;
    if (c->stats.undef_count <= kUndefPrinted)
        fprintf(stderr, "[%s] %s at %08X (MIPS: the result is undefined, no exception); continuing with 0\n", tag(),
                text, c->pc);
}

void mb_trap_report(uint32_t from, uint32_t to, const char* text) {
    MbCpu* c = mb_cur;
    c->stats.trap_count++;
    // All traps are counted, but only the first 40 are printed, the last of them with a notice.
    if (c->stats.trap_count <= kTrapsPrinted) {
        fprintf(stderr, "[TRAP] f%u at 0x%08X -> 0x%08X: %s\n", c->frame, from, to, text);
        if (c->stats.trap_count == kTrapsPrinted) fprintf(stderr, "[TRAP] (further traps counted, not printed)\n");
    }
    mb_trap_stop_check();
}

void mb_trap_instruction(uint32_t pc, uint32_t code) { mb_trap_report(pc, code, "trap instruction"); }

void mb_trap_mtc0_unnamed(uint32_t pc) { mb_trap_report(pc, 0, "mtc0 to an unnamed register"); }

void mb_fpe_report(uint32_t cause, uint32_t fcsr, char op) {
    static const char* const kNames[6] = {"inexact", "underflow", "overflow", "divide-by-zero", "invalid",
                                          "unimplemented (E: denormal operand / conversion)"};
    MbCpu* c = mb_cur;
    c->stats.fpe_count++;
    if (c->stats.fpe_count <= kTrapsPrinted) {
        char list[160];
        list[0] = 0;
        for (int k = 0; k < 6; k++) {
            // Cause bits start at bit 12 and enable bits at bit 7, in the same order:
            // divide-by-zero (k = 3) needs 0x8000 in cause and 0x400 in fcsr. The unimplemented
            // case has no enable bit, so its cause bit alone counts.
            uint32_t bit = 0x1000u << k;
            bool on = k == 5 ? (cause & bit) != 0 : ((cause & bit) && (fcsr & (0x80u << k)));
            if (!on) continue;
            size_t used = strlen(list);
            snprintf(list + used, sizeof list - used, "%s%s", used ? ", " : "", kNames[k]);
        }
        bool div_raised = op == '/' && (cause & MB_FPC_DIVZERO) && (fcsr & (0x80u << 3));
        fprintf(stderr, "[FPE] f%u at 0x%08X (%c): %s -- the R4650 traps here and the game stops in the boot monitor; %s\n",
                c->frame, c->pc, op, list, div_raised ? "MAME raises it too" : "MAME does not raise it (its result is used)");
        if (c->stats.fpe_count == kTrapsPrinted) fprintf(stderr, "[FPE] (further FP exceptions counted, not printed)\n");
    }
    mb_trap_stop_check();
}

void mb_trap_stop_check() {
    MbCpu* c = mb_cur;
    // Looked up at the first trap and remembered; -1 means not yet asked.
    if (c->stop_on_trap < 0) c->stop_on_trap = switch_set("STOP_ON_TRAP") ? 1 : 0;
    if (!c->stop_on_trap) return;
    // exit does not return to the caller, so the report has to be made before it.
    if (c->bind.exit_report) c->bind.exit_report();
    fflush(stdout);
    fflush(stderr);
    exit(3);
}

void mb_print_irqstat() {
    const MbCpu* c = mb_cur;
    // Runs at exit, when no instance may be current any more.
    if (!c) return;
    fprintf(stderr, "[IRQSTAT]");
    for (int k = 0; k < MB_IRQ_LINES; k++)
        fprintf(stderr, " %s %llu", kLineNames[k], (unsigned long long)c->stats.line_raised[k]);
    fprintf(stderr, "; taken on pin (pending & enabled):");
    for (int p = 2; p < 8; p++) fprintf(stderr, " IP%d %llu", p, (unsigned long long)c->stats.pin_taken[p]);
    fprintf(stderr, "\n");
}

// ---- Hooks (nothing happens in this system) ----
int mb_hook_entry(uint32_t) { return 0; }
int mb_hook_block(uint32_t, uint32_t) { return 0; }
void mb_hook_branch(uint32_t, uint32_t) {}
void mb_hook_cache_op(uint32_t, uint32_t, uint32_t) {}
void mb_hook_jr_isa_bit(uint32_t, uint32_t) {}
void mb_hook_boot_op(uint32_t, uint32_t) {}

// ---- Fatal stop ----

bool mb_fatally_stopped() { return mb_cur && mb_cur->fatal_stopped; }

// Does not return: it reports, shows the dialog if one is bound, and exits with the given status.
void mb_fatal_stop(int status, const char* text) {
    MbCpu* c = mb_cur;
    fprintf(stderr, "[%s] %s -- stopping (pc %08X, frame %u)\n", tag(), text, c->pc, c->frame);
    // Set before the hooks run, so mb_fatally_stopped already answers true inside them.
    c->fatal_stopped = 1;
    // Cleared before the calls: a hook that stops fatally itself must not come back here.
    void (*report)() = c->bind.exit_report;
    void (*dialog_fn)(const char*) = c->bind.fatal_dialog;
    c->bind.exit_report = nullptr;
    c->bind.fatal_dialog = nullptr;
    if (report) report();
    if (dialog_fn) {
        char dialog[256];
        snprintf(dialog, sizeof dialog, "%s\n(pc %08X, frame %u)", text, c->pc, c->frame);
        dialog_fn(dialog);
    }
    fflush(stdout);
    fflush(stderr);
    exit(status);
}
