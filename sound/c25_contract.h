// What translated TMS320C25 code sees of the DSP runtime, top to bottom: the context
// record, the bus it reaches memory and ports through, the runtime calls, the fixed
// helpers compiled with every translation, the instruction and step function types and
// the variant-guarded dispatcher. Translated DSP code includes nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <climits>

struct C25State;

// ---- Bus: one per core ----
// A null bus (or a null entry) means the base board's fixed map: on-chip registers and
// data RAM, the program-RAM alias at 0x4000, polygon RAM at 0x8000, point memory and the
// port table. Other boards install their own maps and may call the c25_base_* functions.
struct C25Bus {
    uint16_t (*data_read)(C25State* ctx, uint16_t addr);
    void (*data_write)(C25State* ctx, uint16_t addr, uint16_t value);
    uint16_t (*prog_read)(C25State* ctx, uint16_t addr);
    void (*prog_write)(C25State* ctx, uint16_t addr, uint16_t value);
    uint16_t (*port_in)(C25State* ctx, int port);
    void (*port_out)(C25State* ctx, int port, uint16_t value);
};

// The translated program: executes the one instruction at pc; false on a fault.
typedef bool (*C25StepFn)(C25State* ctx, uint16_t pc);
// Optional straight run of the translated program (see c25_straight below): runs 1..n
// instructions from PC, each with the run loop's own bookkeeping, and returns how many,
// 0 when it has nothing at PC (the loop then steps it), or -1 on a fault.
typedef int32_t (*C25RunFn)(C25State* ctx, int32_t n);

constexpr uint32_t kC25SharedCells = 32768;
constexpr uint32_t kC25PointRamWords = 0x20000;
constexpr int kC25ErrorLen = 96;

// ---- The context ----
// Allocated zero-filled by the board and alive for the whole process. c25_reset puts the
// CPU fields into their reset state; memories, bindings and hooks are kept.
struct C25State {
    uint16_t prog[65536];                 // 0x0000-0x0FFF internal image, 0x4000-0x7FFF RAM
    uint16_t data[65536];                 // only 0x0000-0x3FFF reached by the base map
    int32_t* shared;                      // kC25SharedCells cells of 32 bits, or null
    const int32_t* point_rom;             // sign-extended 24-bit words
    uint32_t point_rom_size;
    uint32_t point_ram[kC25PointRamWords];  // 24-bit values, bits 24-31 zero
    uint32_t access_mode;                 // how 0x8000-0xFFFF reach a shared cell (0-3)
    uint16_t high_latch;                  // bits 16-31 of the last mode-2 read
    uint32_t pdp_addr;                    // point address of ports 0, 1 and 3 (bits 0-23)
    uint32_t point_latch;                 // built by port 1 and ORed by port 0
    int32_t bio;                          // BIO input: 1 high, 0 low
    uint16_t pc;
    uint16_t pfc;
    uint16_t tr;
    uint32_t acc;                         // two's complement; high half = acc >> 16
    int32_t p;
    uint16_t ar[8];
    int32_t arp;
    int32_t arb;
    int32_t dp;
    int32_t pm;                           // 0 none, 1 <<1, 2 <<4, 3 >>6 (arithmetic)
    int32_t sxm;
    int32_t ovm;
    int32_t intm;                         // 1 masks every interrupt
    int32_t c;
    int32_t tc;                           // test/control flag
    int32_t cnf;
    uint16_t imr;                         // bits 0-5: INT0 INT1 INT2 TINT RINT XINT
    uint16_t prd;
    uint16_t tim;
    int32_t tint_latch;
    int32_t ov;
    uint32_t point_ram_base;
    uint32_t pdp_list_enable;             // port 2 walks the command list in shared RAM
    int32_t idle;                         // waiting in IDLE
    uint32_t pdp_runs;
    uint16_t ifr;
    // Port hooks; any may be null.
    void (*hook_poly_word)(uint16_t word);        // port 12 write
    void (*hook_block_begin)(C25State* ctx);      // port 8 write
    void (*hook_pdp_done)(C25State* ctx);         // port 2 read
    void (*hook_slave_control)(uint16_t word);    // port 7 write
    void (*hook_upload_reset)(C25State* ctx);     // port 3 read
    uint16_t stack[8];                    // return addresses, entry 0 the oldest
    int32_t stack_depth;                  // 0-8
    uint16_t stack_shift[8];              // the device's stack as a shift register, 7 = top
    int32_t rptc;                         // the next instruction runs rptc + 1 times
    uint16_t last_pc;                     // instruction most recently started
    uint64_t steps;                       // instructions run, plus busy-wait instructions skipped
    char error[kC25ErrorLen];
    int32_t idle_enable;                  // IDLE takes effect
    int32_t port3_bio;                    // a port-3 read sets BIO high
    uint16_t idle_loop_pc;                // the program's busy-wait loop, 0 = none
    uint16_t idle_loop_word;              // its first word
    // Options of the fixed helpers for translations whose routines differ from the base
    // board's (zero: the base forms).
    uint32_t ar_modes;                    // bit m: indirect mode m post-modifies; 0 = 1, 2, 5, 6
    const uint32_t* misc_accept;          // 256-bit set of accepted 0xCExx low bytes; null = base set
    C25StepFn step;
    const uint16_t* cur_words;            // the running instruction's own words, or null
    // Bindings for boards with their own maps.
    const C25Bus* bus;                    // null: the base board's fixed map
    void* user;                           // the board's own pointer
    int32_t bus_fault;                    // set by c25_fail: the run ends false after this step
    C25RunFn run;                         // null: the run loop steps every instruction
    // A straight run's lazy bookkeeping: instructions it has started, and how many of
    // them are in steps and the timer yet. Equal (zero) outside a run.
    uint32_t run_started;
    uint32_t run_booked;
};

// ---- Runtime calls (every data access of translated code goes through these) ----
// Inside a straight run, steps and the timer lag behind the instructions started: every
// way out of translated code (a bus callback, a base access, the 0xCExx group, a status
// load) brings them up to date first, so whatever it reads or calls sees them exact.
void c25_run_book(C25State* ctx);
inline void c25_sync(C25State* ctx) {
    if (__builtin_expect(ctx->run_started != ctx->run_booked, 0)) c25_run_book(ctx);
}
uint16_t c25_base_data_read(C25State* ctx, uint16_t addr);
void c25_base_data_write(C25State* ctx, uint16_t addr, uint16_t value);
uint16_t c25_base_port_in(C25State* ctx, int port);
void c25_base_port_out(C25State* ctx, int port, uint16_t value);

// Plain on-chip words (everything below 0x4000 but TIM, PRD and IMR) are served in line.
inline bool c25_plain_word(uint16_t addr) { return addr < 0x4000 && (uint16_t)(addr - 2) > 2; }
inline uint16_t c25_data_read(C25State* ctx, uint16_t addr) {
    if (!ctx->bus) {
        if (c25_plain_word(addr)) return ctx->data[addr];
        c25_sync(ctx);
        return c25_base_data_read(ctx, addr);
    }
    c25_sync(ctx);
    if (ctx->bus->data_read) return ctx->bus->data_read(ctx, addr);
    return c25_base_data_read(ctx, addr);
}
inline void c25_data_write(C25State* ctx, uint16_t addr, uint16_t value) {
    if (!ctx->bus && c25_plain_word(addr)) {
        ctx->data[addr] = value;
        return;
    }
    c25_sync(ctx);
    if (ctx->bus && ctx->bus->data_write) ctx->bus->data_write(ctx, addr, value);
    else c25_base_data_write(ctx, addr, value);
}
inline uint16_t c25_prog_read(C25State* ctx, uint16_t addr) {
    if (ctx->bus && ctx->bus->prog_read) {
        c25_sync(ctx);
        return ctx->bus->prog_read(ctx, addr);
    }
    return ctx->prog[addr];
}
inline void c25_prog_write(C25State* ctx, uint16_t addr, uint16_t value) {
    if (ctx->bus && ctx->bus->prog_write) {
        c25_sync(ctx);
        ctx->bus->prog_write(ctx, addr, value);
    } else {
        ctx->prog[addr] = value;
    }
}
inline uint16_t c25_port_in(C25State* ctx, int port) {
    c25_sync(ctx);
    if (ctx->bus && ctx->bus->port_in) return ctx->bus->port_in(ctx, port & 15);
    return c25_base_port_in(ctx, port & 15);
}
inline void c25_port_out(C25State* ctx, int port, uint16_t value) {
    c25_sync(ctx);
    if (ctx->bus && ctx->bus->port_out) ctx->bus->port_out(ctx, port & 15, value);
    else c25_base_port_out(ctx, port & 15, value);
}

// Accumulator arithmetic on an already shifted operand: OV is set on signed overflow and
// never cleared here; OVM saturates; C is the carry (add) or no-borrow (subtract).
// Inline: most arithmetic instructions end here, and a call would make the compiler
// store and reload the context around it.
inline uint32_t c25_acc_saturate(C25State* ctx, int64_t exact, uint32_t wrapped) {
    if (__builtin_expect(exact > INT32_MAX || exact < INT32_MIN, 0)) {
        ctx->ov = 1;
        if (ctx->ovm) return exact > INT32_MAX ? 0x7FFFFFFFu : 0x80000000u;
    }
    return wrapped;
}
inline void c25_acc_add(C25State* ctx, uint32_t v) {
    const uint32_t old = ctx->acc;
    const uint32_t r = c25_acc_saturate(ctx, (int64_t)(int32_t)old + (int64_t)(int32_t)v, old + v);
    ctx->acc = r;
    ctx->c = r < old ? 1 : 0;
}
inline void c25_acc_sub(C25State* ctx, uint32_t v) {
    const uint32_t old = ctx->acc;
    const uint32_t r = c25_acc_saturate(ctx, (int64_t)(int32_t)old - (int64_t)(int32_t)v, old - v);
    ctx->acc = r;
    ctx->c = old >= r ? 1 : 0;
}

// P shifted by PM, as PAC and APAC use it.
inline uint32_t c25_p_shifted(const C25State* ctx) {
    uint32_t p = (uint32_t)ctx->p;
    switch (ctx->pm & 3) {
    case 1: return p << 1;
    case 2: return p << 4;
    case 3: return (uint32_t)(ctx->p >> 6);
    default: return p;
    }
}

// Call stack: CALL pushes the address after its second word; RET pops.
void c25_push(C25State* ctx, uint16_t value);
uint16_t c25_pop(C25State* ctx);

// Status registers ST0 and ST1 as stored by SST/SST1 and loaded by LST/LST1.
uint16_t c25_st0_pack(const C25State* ctx);
uint16_t c25_st1_pack(const C25State* ctx);
void c25_st0_load(C25State* ctx, uint16_t word);
void c25_st1_load(C25State* ctx, uint16_t word);

// Fetch of an instruction's second word (long immediate, branch target, block-move
// address): from the instruction's own copy when it keeps one, else from program memory
// at PC; PC moves on by one either way.
inline uint16_t c25_fetch2(C25State* ctx) {
    uint16_t w = ctx->cur_words ? ctx->cur_words[1] : ctx->prog[ctx->pc];
    ctx->pc = (uint16_t)(ctx->pc + 1);
    return w;
}

// Sets the error text (when none is set yet) and ends the run after the current step;
// for board maps that meet a fault inside an access.
void c25_fail(C25State* ctx, const char* text);

// ---- Fixed helpers compiled with every translation ----
// Guard fault: program memory at pc holds no translated variant.
void c25_xlat_missing(C25State* ctx, uint16_t pc);
// Dispatch fault: the translation has nothing at pc.
void c25_xlat_no_translation(C25State* ctx, uint16_t pc);
// Indirect addressing: returns AR(ARP), then post-modifies it by bits 4-6 of field and
// switches ARP when bit 3 is set. Modes outside ar_modes leave the register; modes 4 and 7
// (when enabled) step by AR0 with the carry running from bit 15 down (bit-reversed).
uint16_t c25_ar_modify(C25State* ctx, uint32_t field);
// The 0xCExx group (EINT ... NORM); false for a word outside it. With misc_accept set,
// only its low bytes run (the whole instruction set's group is there) and any other one
// stops with "CE <low byte> at <pc>".
bool c25_exec_misc(C25State* ctx, uint16_t word, uint16_t pc);

// ---- Translated instructions and the dispatcher ----
// One translated instruction: applies its effect count times (count = RPTC + 1); PC is
// already pc + 1. False on a fault.
typedef bool (*C25InsnFn)(C25State* ctx, int32_t count);

// One accepted variant: the exact words program memory must hold, and the translation.
struct C25Variant {
    uint16_t words[2];
    uint8_t nwords;       // 1 or 2
    uint8_t keeps_words;  // reads its second word while it repeats (block moves)
    C25InsnFn run;
};
// One dispatch entry per program address; count 0 = no translation here.
struct C25Slot {
    const C25Variant* variants;
    uint32_t count;
};

// One step of a translated program: dispatch on pc over slots[0..nslots), guard, then
// PC, repeat count, effect and result in that order. Guard faults change only the error.
inline bool c25_dispatch(C25State* ctx, uint16_t pc, const C25Slot* slots, uint32_t nslots) {
    if (pc >= nslots || slots[pc].count == 0) {
        c25_xlat_no_translation(ctx, pc);
        return false;
    }
    const C25Slot& s = slots[pc];
    const uint16_t w0 = ctx->prog[pc];
    for (uint32_t i = 0; i < s.count; i++) {
        const C25Variant& v = s.variants[i];
        if (v.words[0] != w0) continue;
        if (v.nwords > 1 && v.words[1] != ctx->prog[(uint16_t)(pc + 1)]) continue;
        ctx->pc = (uint16_t)(pc + 1);
        ctx->cur_words = v.keeps_words ? v.words : nullptr;
        const int32_t count = ctx->rptc + 1;
        ctx->rptc = 0;
        const bool ok = v.run(ctx, count);
        ctx->cur_words = nullptr;
        return ok;
    }
    c25_xlat_missing(ctx, pc);
    return false;
}

// The same step in the form a translator emits when it knows every variant at compile
// time: a switch on pc whose case tries the address's variants in order, each one a
// c25_variant call. The guard words and the effect are constants there, so the effect
// compiles inline into the step function: a step costs the run loop's one call and one
// jump-table branch instead of a table walk and a second indirect call. Same order of
// effects as c25_dispatch; true when this variant matched (its result in *ok).
template <uint16_t W0, uint16_t W1, int NWORDS, bool KEEPS, C25InsnFn RUN>
inline bool c25_variant(C25State* ctx, uint16_t pc, bool* ok) {
    static constexpr uint16_t kWords[2] = {W0, W1};
    if (ctx->prog[pc] != W0) return false;
    if (NWORDS > 1 && ctx->prog[(uint16_t)(pc + 1)] != W1) return false;
    ctx->pc = (uint16_t)(pc + 1);
    // cur_words is null between steps: only a variant that keeps its words sets it.
    if (KEEPS) ctx->cur_words = kWords;
    const int32_t count = ctx->rptc + 1;
    ctx->rptc = 0;
    // Unrepeated is the common case: its own copy of the effect has no repeat loop.
    if (__builtin_expect(count == 1, 1)) *ok = RUN(ctx, 1);
    else *ok = RUN(ctx, count);
    if (KEEPS) ctx->cur_words = nullptr;
    return true;
}
// Case body of an address with the given variants (C25V<...> each), then the guard fault.
template <uint16_t W0, uint16_t W1, int NWORDS, bool KEEPS, C25InsnFn RUN>
struct C25V {
    static bool run(C25State* ctx, uint16_t pc, bool* ok) { return c25_variant<W0, W1, NWORDS, KEEPS, RUN>(ctx, pc, ok); }
};
template <class... Vs>
inline bool c25_case(C25State* ctx, uint16_t pc) {
    bool ok = false;
    if ((Vs::run(ctx, pc, &ok) || ...)) return ok;
    c25_xlat_missing(ctx, pc);
    return false;
}

// ---- The straight-run form ----
// Stepping costs the run loop's call and the step's own branch on pc for every
// instruction. A translation may also bind a run function: a switch on PC in a loop whose
// cases fall through in program order, each running its instruction with C25_RUN_*
// (tests/kit/c25_kit.h shows the form). Branches go round the switch; everything the
// loop itself must handle (an interrupt to take, IDLE, the busy-wait loop, a fault) ends
// the run after the instruction that caused it, so the loop sees the same sequence.
//
// The loop's bookkeeping of a started instruction (last_pc, steps, one timer tick) is
// lazy there: last_pc is stored, the instruction is counted in run_started, and steps
// and the timer catch up (c25_run_book) only before a way out of translated code (see
// c25_sync), at the tick that may latch a timer interrupt the loop would take, and when
// the run ends. The loop's own checks can change only through those ways out, so an
// instruction that took none needs none of them but the busy-wait pc: effects change
// IDLE, INTM, IMR, IFR, the timer and the fault only through runtime calls.

// One timer tick, as every started instruction and every idle pass gives.
inline void c25_timer_tick(C25State* ctx) {
    if (ctx->tim == 0) ctx->tim = ctx->prd;
    else ctx->tim = (uint16_t)(ctx->tim - 1);
    if (ctx->tim == ctx->prd && (ctx->imr & 8)) ctx->tint_latch = 1;
}
// True when the run loop has nothing of its own to do before the next instruction.
// One branch: this runs after every instruction.
inline bool c25_straight(const C25State* ctx) {
    const bool irq = ((ctx->intm | ctx->rptc) == 0) & (((ctx->imr & ctx->ifr & 0x3F) | ctx->tint_latch) != 0);
    const bool wait_loop = (ctx->idle_loop_pc != 0) & (ctx->idle_loop_pc == ctx->pc);
    return !((ctx->idle | ctx->bus_fault) != 0 || irq || wait_loop);
}
// What a run keeps in host registers between the loop's full checks: the run_started
// count after which the loop must look again (the timer may latch its interrupt, or one
// is pending already), and the busy-wait pc (0x10000: none).
struct C25RunWatch {
    uint32_t recheck_at;
    uint32_t idle_pc;
};
C25RunWatch c25_run_watch(const C25State* ctx);
// The loop's full check after an instruction that left translated code or reached
// recheck_at: books the lag, then result -1 on a fault, 1 when the run ends here, 0 to
// go on with the new watch. By value, so the run's watch stays in registers.
struct C25RunCheck {
    int32_t result;
    C25RunWatch watch;
};
C25RunCheck c25_run_recheck(C25State* ctx, int32_t n);
// The run's end: books the lag and gives back its result.
inline int32_t c25_run_close(C25State* ctx, int32_t result) {
    c25_sync(ctx);
    ctx->run_started = ctx->run_booked = 0;
    return result;
}

// Defined by the translated program linked into the executable.
bool c25_xlat_step(C25State* ctx, uint16_t pc);
extern const uint16_t c25_internal_rom_image[4096];
