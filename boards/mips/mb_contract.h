// The contract between translated R4650 code and its runtime, top to bottom: the
// register file, the running instance and its budget, the memory calls, the call,
// return, interrupt and ERET protocol, coprocessor hooks, division, traps, FPU helpers,
// the function type and the dispatcher. Translated code includes this header only.
//
// One MbCpu per guest CPU; translated code and the runtime reach the running one through
// mb_cur, which the board sets before it enters guest code.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/addr_index.h"

static_assert(std::endian::native == std::endian::little, "register helpers swap bytes");

// ---- Register file: 8-byte big-endian slots at fixed byte positions ----
enum : uint32_t {
    MB_GPR0 = 0,      // general register n at 8n (zero ... ra)
    MB_FPR0 = 4096,   // FPR n at 4096 + 8n; a single lives in the low word
    MB_FCR0 = 4608,   // implementation register, 4 bytes
    MB_FCSR = 4624,   // CCR31, 4 bytes
    MB_CP0 = 8192,    // CP0 register n at 8192 + 8n
    MB_HI = 12288,
    MB_LO = 12296,
    MB_REGFILE_BYTES = 12304,
};
enum : int {
    MB_CP0_INDEX = 0, MB_CP0_RANDOM = 1, MB_CP0_BADVADDR = 8, MB_CP0_COUNT = 9, MB_CP0_ENTRYHI = 10,
    MB_CP0_COMPARE = 11, MB_CP0_SR = 12, MB_CP0_CAUSE = 13, MB_CP0_EPC = 14, MB_CP0_PRID = 15,
    MB_CP0_LLADDR = 17, MB_CP0_ERROREPC = 30,
};
enum : uint32_t {
    MB_SR_IE = 1u << 0, MB_SR_EXL = 1u << 1, MB_SR_ERL = 1u << 2, MB_SR_IM = 0xFF00u, MB_SR_BEV = 1u << 22,
    MB_CAUSE_EXCCODE = 0x7Cu, MB_CAUSE_IP_HW = 0xFC00u,
};
enum : int { MB_SP = 29, MB_RA = 31 };

// Translated code reaches the slots as 64-bit words (q), so its register stores are not
// taken to alias the budget and the rest of the instance; b is the same bytes.
struct MbGuestRegs {
    union {
        uint8_t b[MB_REGFILE_BYTES];
        uint64_t q[MB_REGFILE_BYTES / 8];
    };
};
static_assert(MB_REGFILE_BYTES % 8 == 0, "whole slots");

// One row of the register-name table {name, position, size} (snapshot files use it).
struct MbRegName {
    const char* name;
    uint32_t pos;
    uint32_t size;
};
constexpr int MB_REG_NAME_COUNT = 77;
extern const MbRegName mb_reg_names[MB_REG_NAME_COUNT];

// ---- Shadow call stack ----
constexpr int MB_SHADOW_FRAMES = 4096;
constexpr uint32_t MB_IRQ_MARKER = 0xFFFFFFFFu;  // return address of an interrupt entry

struct MbShadowStack {
    uint32_t ret[MB_SHADOW_FRAMES];
    uint32_t sp[MB_SHADOW_FRAMES];  // guest sp (low word of register 29) at the call
    int32_t depth;
    int32_t unwind_target;  // index a return or ERET unwound to; -1 when none is pending
    uint32_t last_return;   // where the latest matched return went; 0xFFFFFFFF after ERET
};

// ---- Interrupt lines of the board (bits of the line set) ----
enum MbIrqLine : int {
    MB_IRQ_VBLANK, MB_IRQ_TILKO, MB_IRQ_SUB, MB_IRQ_PADRA, MB_IRQ_LUNET,
    MB_IRQ_MERVA, MB_IRQ_MERVI, MB_IRQ_RS232, MB_IRQ_TIMER, MB_IRQ_LINES,
};

struct MbStats {
    uint64_t irq_count;
    uint32_t trap_count;
    uint32_t fpe_count;
    uint32_t undef_count;
    uint64_t line_raised[MB_IRQ_LINES];  // with the statistics switch
    uint64_t pin_taken[8];               // IP2-IP7 at 2..7
};

// ---- Translated code ----
typedef int (*MbFn)(uint32_t pc);

// The sorted dispatch tables of one program.
struct MbDispatchTable {
    const uint32_t* addrs;  // ascending, no duplicates
    const uint16_t* index;  // per address: handler number
    const MbFn* fns;
    uint32_t count;
};

// What a board binds an instance to. Every slot may be null (nothing happens, reads 0).
struct MbBinding {
    uint32_t (*bus_read)(uint32_t addr, int size);  // the unmasked address
    void (*bus_write)(uint32_t addr, int size, uint32_t value);
    void (*board_advance)(uint32_t executed);       // after every slice with instructions
    uint32_t (*next_slice_length)();                // instructions until the next video event
    void (*exit_report)();                          // before a fatal or trap stop
    void (*fatal_dialog)(const char* text);         // shows the stop to the user
    void (*trace_event)(const char* name, uint32_t value);
};

struct MbCpu {
    int32_t budget;         // instructions left in the running slice
    uint32_t pc;            // guest address last recorded by translated code
    uint8_t* ram;           // 16 MB main RAM, guest byte order (owned by the board)
    MbGuestRegs regs;
    int32_t slice_len;      // budget at the start of the running slice (less any early end)
    uint64_t insn_total;    // instructions before the running slice
    uint32_t count_carry;   // odd instruction left over by the last Count advance
    int32_t irq_depth;      // 1 while a handler runs
    uint32_t lines;         // MbIrqLine bits
    uint32_t hw_ip;         // Cause IP2-IP7 bits the lines drive
    uint32_t frame;         // advanced by the video timing at vblank start
    uint8_t fatal_stopped;  // backup RAM is never saved after this
    int8_t stop_on_trap;    // -1 until read
    int8_t irqstat;         // -1 until read
    uint8_t entry_hook_on, jump_hook_on, branch_trace_on;  // never set in this system
    MbShadowStack shadow;
    MbStats stats;
    MbDispatchTable table;
    AddrIndex dindex;  // over table.addrs, built by mb_cpu_init
    MbBinding bind;
    void (*slice_callback)();  // the host's slice presenter; null: none
};

extern MbCpu* mb_cur;

// ---- Registers ----
inline uint32_t mb_rd_be32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void mb_wr_be32(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}
// Low word of a slot; a write stores the word sign-extended.
inline uint32_t mb_reg(const MbCpu* c, uint32_t pos) { return (uint32_t)__builtin_bswap64(c->regs.q[pos / 8]); }
inline void mb_set_reg(MbCpu* c, uint32_t pos, uint32_t v) {
    c->regs.q[pos / 8] = __builtin_bswap64((uint64_t)(int64_t)(int32_t)v);
}
// The whole 64-bit slot.
inline uint64_t mb_reg64(const MbCpu* c, uint32_t pos) { return __builtin_bswap64(c->regs.q[pos / 8]); }
inline void mb_set_reg64(MbCpu* c, uint32_t pos, uint64_t v) { c->regs.q[pos / 8] = __builtin_bswap64(v); }
inline uint32_t mb_gpr(const MbCpu* c, int n) { return mb_reg(c, MB_GPR0 + 8u * (uint32_t)n); }
inline void mb_set_gpr(MbCpu* c, int n, uint32_t v) { mb_set_reg(c, MB_GPR0 + 8u * (uint32_t)n, v); }
inline uint32_t mb_cp0(const MbCpu* c, int n) { return mb_reg(c, MB_CP0 + 8u * (uint32_t)n); }
inline void mb_set_cp0(MbCpu* c, int n, uint32_t v) { mb_set_reg(c, MB_CP0 + 8u * (uint32_t)n, v); }
// A single-precision FPR: the low word of its slot, as bits; the upper word is kept.
inline uint32_t mb_fpr(const MbCpu* c, int n) { return mb_reg(c, MB_FPR0 + 8u * (uint32_t)n); }
inline void mb_set_fpr(MbCpu* c, int n, uint32_t bits) {
    uint32_t pos = MB_FPR0 + 8u * (uint32_t)n;
    mb_set_reg64(c, pos, (mb_reg64(c, pos) & 0xFFFFFFFF00000000ull) | bits);
}
// FCSR: the 4-byte big-endian slot at 4624 (the first half of its 8 bytes).
inline uint32_t mb_fcsr(const MbCpu* c) { return (uint32_t)(mb_reg64(c, MB_FCSR) >> 32); }
inline void mb_set_fcsr(MbCpu* c, uint32_t v) {
    mb_set_reg64(c, MB_FCSR, (uint64_t)v << 32 | (mb_reg64(c, MB_FCSR) & 0xFFFFFFFFu));
}

// ---- Memory: RAM fast path inline, everything else through the board's bus ----
// mask is the game's address mask (0x0FFFFFFF, or 0x1FFFFFFF with the second map),
// compiled into its translated code. No alignment checks: RAM is mirrored through the
// masked space, which makes the cached and uncached segments one memory.
uint32_t mb_bus_read(uint32_t addr, int size);
void mb_bus_write(uint32_t addr, int size, uint32_t value);

inline uint32_t mb_lw(uint32_t mask, uint32_t a) {
    uint32_t m = a & mask;
    if (m > 0xFFFFFCu) return mb_bus_read(a, 4);
    return mb_rd_be32(mb_cur->ram + m);
}
inline void mb_sw(uint32_t mask, uint32_t a, uint32_t v) {
    uint32_t m = a & mask;
    if (m > 0xFFFFFCu) return mb_bus_write(a, 4, v);
    mb_wr_be32(mb_cur->ram + m, v);
}
inline uint32_t mb_lhu(uint32_t mask, uint32_t a) {
    uint32_t m = a & mask;
    if (m > 0xFFFFFEu) return mb_bus_read(a, 2) & 0xFFFFu;
    const uint8_t* p = mb_cur->ram + m;
    return (uint32_t)p[0] << 8 | p[1];
}
inline void mb_sh(uint32_t mask, uint32_t a, uint32_t v) {
    uint32_t m = a & mask;
    if (m > 0xFFFFFEu) return mb_bus_write(a, 2, v & 0xFFFFu);
    uint8_t* p = mb_cur->ram + m;
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
inline uint32_t mb_lbu(uint32_t mask, uint32_t a) {
    if (a & (mask & 0xFF000000u)) return mb_bus_read(a, 1) & 0xFFu;
    return mb_cur->ram[a & mask];
}
inline void mb_sb(uint32_t mask, uint32_t a, uint32_t v) {
    if (a & (mask & 0xFF000000u)) return mb_bus_write(a, 1, v & 0xFFu);
    mb_cur->ram[a & mask] = (uint8_t)v;
}
// LD, SD, LDC1, SDC1: the upper word at a, the lower at a + 4, each with its own test.
inline uint64_t mb_ld(uint32_t mask, uint32_t a) { return (uint64_t)mb_lw(mask, a) << 32 | mb_lw(mask, a + 4); }
inline void mb_sd(uint32_t mask, uint32_t a, uint64_t v) {
    mb_sw(mask, a, (uint32_t)(v >> 32));
    mb_sw(mask, a + 4, (uint32_t)v);
}

// ---- Budget ----
// Every instruction costs 1, a branch or jump with its delay slot 2, DIV and DIVU 36.
// At each taken branch, jump, call and return translated code calls mb_slice_end when
// the budget is at or below 0; interrupts are taken only there.
constexpr int32_t MB_COST_BRANCH = 2;
constexpr int32_t MB_COST_DIV = 36;
void mb_slice_end();

// ---- Calls and returns on the shadow stack ----
// JAL: ra = return address (upper word 0), delay slot, f = mb_shadow_push(ret), budget
// test, the callee, then r = mb_shadow_check_return(f): non-zero is returned, 0 goes on
// at shadow.last_return. JR: mb_shadow_return(target) 1 ends the function; 0 is a jump.
// ERET: return mb_eret() at once.
[[noreturn]] void mb_shadow_overflow();
[[noreturn]] void mb_call_came_back(int frame);
int mb_shadow_return_search(uint32_t target);

inline int mb_shadow_push(uint32_t ret) {
    MbCpu* c = mb_cur;
    MbShadowStack& s = c->shadow;
    int32_t f = s.depth;
    if ((uint32_t)f >= (uint32_t)MB_SHADOW_FRAMES) mb_shadow_overflow();
    s.ret[f] = ret;
    s.sp[f] = mb_gpr(c, MB_SP);
    s.depth = f + 1;
    return f;
}
inline int mb_shadow_check_return(int frame) {
    MbShadowStack& s = mb_cur->shadow;
    if (s.unwind_target < 0) mb_call_came_back(frame);
    if (s.unwind_target < frame) return 1;  // the unwind goes on to an outer frame
    s.unwind_target = -1;
    return 0;
}
inline int mb_shadow_return(uint32_t target) {
    MbCpu* c = mb_cur;
    MbShadowStack& s = c->shadow;
    int32_t top = s.depth - 1;
    // Nearly always the top entry with the sp the call left.
    if (top >= 0 && s.ret[top] == target && s.sp[top] == mb_gpr(c, MB_SP)) {
        s.depth = top;
        s.unwind_target = top;
        s.last_return = target;
        return 1;
    }
    return mb_shadow_return_search(target);
}
int mb_eret();

// ---- Coprocessor 0 ----
// After every MTC0 (the slot copied): pos = 8192 + 8 x register number.
void mb_cp0_written(uint32_t pc, uint32_t pos);

// ---- Reports (the guest goes on) ----
void mb_report_undefined_result(const char* text);
void mb_trap_report(uint32_t from, uint32_t to, const char* text);
void mb_trap_instruction(uint32_t pc, uint32_t code);
void mb_trap_mtc0_unnamed(uint32_t pc);
void mb_fpe_report(uint32_t cause, uint32_t fcsr, char op);

// ---- Hooks: all do nothing here ----
int mb_hook_entry(uint32_t pc);
int mb_hook_block(uint32_t target, uint32_t from);
void mb_hook_branch(uint32_t from, uint32_t to);
void mb_hook_cache_op(uint32_t pc, uint32_t op, uint32_t addr);
void mb_hook_jr_isa_bit(uint32_t pc, uint32_t bit0);
void mb_hook_boot_op(uint32_t pc, uint32_t arg);

// ---- Division: edge cases decided before any host arithmetic ----
inline void mb_div(MbCpu* c, uint32_t rs, uint32_t rt) {
    int32_t a = (int32_t)rs, b = (int32_t)rt;
    if (b == 0) {
        mb_report_undefined_result("signed divide by zero");
        mb_report_undefined_result("signed divide by zero");
        mb_set_reg(c, MB_LO, 0);
        mb_set_reg(c, MB_HI, 0);
        return;
    }
    if (b == -1) {  // also 0x80000000 / -1, which the host would fault on
        mb_set_reg(c, MB_LO, 0u - rs);
        mb_set_reg(c, MB_HI, 0);
        return;
    }
    mb_set_reg(c, MB_LO, (uint32_t)(a / b));
    mb_set_reg(c, MB_HI, (uint32_t)(a % b));
}
inline void mb_divu(MbCpu* c, uint32_t rs, uint32_t rt) {
    if (rt == 0) {
        mb_report_undefined_result("unsigned divide by zero");
        mb_report_undefined_result("unsigned divide by zero");
        mb_set_reg(c, MB_LO, 0);
        mb_set_reg(c, MB_HI, 0);
        return;
    }
    mb_set_reg(c, MB_LO, rs / rt);
    mb_set_reg(c, MB_HI, rs % rt);
}

// ---- FPU helpers: size 4 single (the games' only kind, with FCSR), 8 double ----
// Values are bit patterns; a single is the low 32 bits.
constexpr uint32_t MB_FPC_INEXACT = 0x1000, MB_FPC_UNDERFLOW = 0x2000, MB_FPC_OVERFLOW = 0x4000,
                   MB_FPC_DIVZERO = 0x8000, MB_FPC_INVALID = 0x10000, MB_FPC_UNIMPL = 0x20000;
void mb_gen_fcsr_update(uint32_t cause, char op);
uint32_t mb_gen_fp_classify(uint32_t a, uint32_t b, char op, uint32_t result);
uint64_t mb_gen_fp_arith(int size, uint64_t a, uint64_t b, char op);
uint64_t mb_gen_fp_convert(int src_size, uint64_t value, int dst_size);
uint64_t mb_gen_fp_sqrt(int size, uint64_t value);
bool mb_gen_fp_compare(int size, uint64_t a, uint64_t b, char cond);

// ---- Dispatcher ----
// Binary search of the running instance's table (narrowed by its bucket index); an unknown target is a trap report and
// abandons the jumping path (the function returns 0 and the next check stops the run).
int mb_dispatch(uint32_t target, uint32_t from);
int mb_dispatch_nohook(uint32_t target, uint32_t from);
