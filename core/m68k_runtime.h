// The 68K guest runtime shared by every board that runs translated 68K code: register
// file, shadow call stack, interrupts, traps and the dispatcher. One M68kCpu record per
// guest CPU; translated code and the runtime reach the running one through m68k_cur,
// which the board's scheduler sets. Nothing here lives in file-scope state of its own,
// so the older board can run two instances side by side.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/addr_index.h"

// ---- Register file: 2048 bytes, addressed by byte offset from translated code ----
enum : uint32_t {
    M68K_D0 = 0,        // D0-D7, big-endian 32-bit, D(n) at 4n
    M68K_A0 = 32,       // A0-A7, big-endian 32-bit, A(n) at 32 + 4n
    M68K_A7 = 60,       // stack pointer
    M68K_FLAG_T = 64,   // one byte each, 0 or 1 (IPL 0-7)
    M68K_FLAG_S = 65,
    M68K_FLAG_IPL = 66,
    M68K_FLAG_X = 67,
    M68K_FLAG_N = 68,
    M68K_FLAG_Z = 69,
    M68K_FLAG_V = 70,
    M68K_FLAG_C = 71,
    M68K_CONT = 80,     // continuation address: return address popped by the last RTS
    M68K_VBR = 264,
    M68K_CTRL = 268,    // written by translated MOVEC, unused by the runtime
    M68K_SR_COPY = 512, // big-endian 16-bit
    M68K_SCRATCH = 768, // temporaries of translated code
    M68K_REGFILE_BYTES = 2048,
};

struct M68kRegisterFile {
    uint8_t b[M68K_REGFILE_BYTES];
};

// ---- Shadow call stack ----
constexpr int M68K_SHADOW_FRAMES = 4096;
constexpr uint32_t M68K_IRQ_FRAME = 0xFFFFFFFFu;  // return address of an interrupt frame
constexpr uint32_t M68K_SENTINEL = 0xFFFFFFFEu;   // bottom frame pushed at reset

struct M68kShadowStack {
    uint32_t ret[M68K_SHADOW_FRAMES];
    uint32_t saved_sp[M68K_SHADOW_FRAMES];
    int32_t depth;
    int32_t unwind_target;  // -1: no unwind pending
    uint32_t unwind_pc;     // 0xFFFFFFFF for an RTE
    uint32_t push_count;
    int32_t open_irq_frames;
};

// ---- Statistics ----
constexpr int M68K_REPORTED_PAGES = 256;
struct M68kStats {
    uint32_t trap_count;
    char last_trap[160];  // empty until the first trap
    uint32_t div_zero_notices;
    uint32_t irq_taken[8];  // per level, 1-7 used
    uint32_t unmapped_accesses;
    uint32_t rom_writes;
    uint32_t reported_pages[M68K_REPORTED_PAGES];
    uint32_t reported_page_count;
};

// The once-per-page rule of the boards' unmapped-access reports: true when the 4 KB page
// of addr is not yet remembered (it is remembered while fewer than 256 pages are), so
// the report is printed; once 256 pages are kept, every further new page reports again.
bool m68k_stats_note_page(M68kStats* st, uint32_t addr);

// ---- Slice clock: the instruction budget of the running slice ----
struct SliceClock {
    int32_t budget;        // decremented once per translated instruction
    int32_t frame_budget;  // instructions per video frame
    uint32_t slice;        // slices since start
    uint32_t frame;        // frames since start; trap reports name it
};

// ---- Translated code ----
typedef int (*M68kFn)(uint32_t pc);

// The three sorted dispatch tables of a translation.
struct M68kDispatchTable {
    const uint32_t* addrs;  // every translated instruction, ascending, no duplicates
    const uint16_t* index;  // per address: index into fns
    const M68kFn* fns;
    uint32_t count;         // entries of addrs and index
};

// What a board binds an instance to.
struct M68kBinding {
    uint32_t (*read)(uint32_t addr, int size);               // vector fetch and runtime reads
    void (*write)(uint32_t addr, int size, uint32_t value);
    void (*slice)();               // block end with the budget spent (core_slice_tick, a yield)
    void (*probe_abort)();         // trap and call-frame checks; may be null
    void (*stop_hook)(const char* text);  // called once by m68k_fatal; cleared before the call
    const char* tag;               // fatal and notice tag, "ZV" unless a game sets its own
    // Interrupt handlers run through this; null means m68k_dispatch on the instance's table.
    int (*dispatch)(uint32_t target, uint32_t from);
    // While *quiet is non-zero, traps and division notices are neither counted nor
    // printed (the base board's fuzz rounds). Null: never quiet.
    const int* quiet;
    // While *watch is non-zero, m68k_dispatch asks watch_check first and returns its
    // non-zero answer; m68k_dispatch_call clears *watch for the call (the base board's
    // probe exit check). Null: no watch.
    int* watch;
    int (*watch_check)(uint32_t target, uint32_t from);
};

// Bucket index over the dispatch table's addresses, built by m68k_cpu_init.
using M68kDispatchIndex = AddrIndex;

struct M68kCpu {
    M68kRegisterFile regs;
    M68kShadowStack shadow;
    M68kStats stats;
    SliceClock clock;
    M68kDispatchTable table;
    M68kBinding bind;
    M68kDispatchIndex dindex;
};

// The running instance. Set by the board before it enters guest code.
extern M68kCpu* m68k_cur;

// Clears the instance's shadow stack (depth 0, no unwind) and statistics, copies the
// table and binding in and indexes the table. The register file and the slice clock are
// left alone.
void m68k_cpu_init(M68kCpu* cpu, const M68kDispatchTable* table, const M68kBinding* bind);
// Rebuilds the bucket index after a board replaced cpu->table.
void m68k_dispatch_index(M68kCpu* cpu);

// Reset of m68k_cur: optionally clears the register file, empties the shadow stack, loads
// A7 from guest 0 (through bind.read), sets the flag bytes 00 01 07 00 00 00 00 00 and the
// SR copy 0x2700, pushes the bottom sentinel and returns the reset PC (guest 4).
uint32_t m68k_reset(bool clear_registers);

// Settable slot of the running instance's binding.
void m68k_set_stop_hook(void (*hook)(const char* text));

// ---- Runtime calls (on m68k_cur) ----
[[noreturn]] void m68k_fatal(int status, const char* text);
[[noreturn]] void m68k_shadow_overflow(uint32_t ret);
void m68k_divide_by_zero(const char* text);
void m68k_trap(uint32_t pc, uint32_t target, const char* text);
void m68k_print_shadow_stack();
int m68k_shadow_drop_above_sp();
inline int m68k_shadow_push(uint32_t ret);        // inline below: on every guest call
inline int m68k_call_returned(int frame);
inline int m68k_rts(uint32_t ret);
int m68k_rts_search(uint32_t ret);                // m68k_rts beyond the top frame
[[noreturn]] void m68k_call_returned_fatal(int frame);
void m68k_shadow_save(int32_t* depth, int32_t* unwind_target, uint32_t* unwind_pc);
void m68k_shadow_restore(int32_t depth, int32_t unwind_target, uint32_t unwind_pc);
int m68k_rte();
void m68k_take_irq(int level);
// Takes what level_fn reports while it is above the mask (7 always); ack_fn, when given,
// is told each level just before it is taken (the older board's blocks clear auto-acked
// requests there).
void m68k_service_irqs(int (*level_fn)(), void (*ack_fn)(int level) = nullptr);
struct M68kEnvTrace;
void* m68k_env_open(const char* path, const M68kEnvTrace* trace);  // always null here
int m68k_env_active();                                              // always 0 here

// Status register built from the flag bytes.
uint16_t m68k_get_sr(const M68kRegisterFile* r);
void m68k_set_sr(M68kRegisterFile* r, uint16_t sr);

// ---- Dispatcher ----
int m68k_dispatch(uint32_t target, uint32_t from);
int m68k_dispatch_call(uint32_t target, uint32_t from);
M68kFn m68k_lookup(uint32_t target);

// ---- Register access helpers for the runtime, boards and translated code ----
// One 32-bit load or store each: translated code writes a register and reads it back at
// once, and byte-wise stores followed by a wide load would stall store forwarding.
static_assert(std::endian::native == std::endian::little, "register helpers swap bytes");
inline uint32_t m68k_reg32(const M68kRegisterFile* r, uint32_t off) {
    uint32_t v;
    memcpy(&v, r->b + off, 4);
    return __builtin_bswap32(v);
}
inline void m68k_set_reg32(M68kRegisterFile* r, uint32_t off, uint32_t v) {
    v = __builtin_bswap32(v);
    memcpy(r->b + off, &v, 4);
}

// ---- The call protocol's fast paths, inline for translated code ----
inline int m68k_shadow_push(uint32_t ret) {
    M68kCpu* c = m68k_cur;
    M68kShadowStack& s = c->shadow;
    int32_t f = s.depth;
    if ((uint32_t)f >= (uint32_t)M68K_SHADOW_FRAMES) m68k_shadow_overflow(ret);
    s.push_count++;
    s.ret[f] = ret;
    s.saved_sp[f] = m68k_reg32(&c->regs, M68K_A7);
    s.depth = f + 1;
    return f;
}

inline int m68k_call_returned(int frame) {
    M68kShadowStack& s = m68k_cur->shadow;
    if (s.unwind_target >= 0) {
        if (s.unwind_target < frame) return 1;  // the unwind goes to an outer frame
        s.unwind_target = -1;
        return 0;
    }
    m68k_call_returned_fatal(frame);
}

inline int m68k_rts(uint32_t ret) {
    M68kCpu* c = m68k_cur;
    M68kShadowStack& s = c->shadow;
    int32_t top = s.depth - 1;
    // Nearly always the top frame, with the stack pointer as the call left it.
    if (top >= 0 && s.ret[top] == ret && s.saved_sp[top] + 4 == m68k_reg32(&c->regs, M68K_A7)) {
        s.depth = top;
        s.unwind_target = top;
        s.unwind_pc = ret;
        return 1;
    }
    return m68k_rts_search(ret);
}
