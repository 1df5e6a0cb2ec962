// The fixture program and its replacement variants.
#include "tests/rd/rd_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include "core/m68k_memory.h"
#include "core/rd_hooks.h"
#include "tests/kit/m68k_kit.h"

// The writes that reached the I/O handler, in order, as text; fx_setup empties it.
std::vector<std::string> fx_io_writes;
// How often the slice callback has run since fx_setup.
int fx_slices = 0;

KIT_DECL(m68k_fn_002000);
KIT_DECL(m68k_fn_001234);

// ---- Translated routines ----
KIT_FN(m68k_fn_002000, 0x2000, 0x2008)
KIT_AT(0x2000) kit_add_l(kit_cpu, 0, 1);                            // ADD.L D1,D0
KIT_AT(0x2002) m68k_write(kFxAddOut, 4, kit_d(kit_cpu, 0));         // MOVE.L D0,out
KIT_AT(0x2008) KIT_RTS(0x2008)
KIT_FN_END(0x200A)

KIT_FN(m68k_fn_002100, 0x2100, 0x2102)
KIT_AT(0x2100) kit_moveq(kit_cpu, 0, 5);                            // MOVEQ #5,D0
KIT_AT(0x2102) KIT_JMP(0x2102, kFxTail)                             // JMP tail
KIT_FN_END(0x2108)

KIT_FN(m68k_fn_001234, 0x1234, 0x1234)
KIT_AT(0x1234) KIT_RTS(0x1234)
KIT_FN_END(0x1236)

KIT_FN(m68k_fn_002200, 0x2200, 0x2206)
KIT_AT(0x2200) m68k_write(kFxIoPort, 4, kit_d(kit_cpu, 0));         // MOVE.L D0,port
KIT_AT(0x2206) KIT_RTS(0x2206)
KIT_FN_END(0x2208)

KIT_FN(m68k_fn_002300, 0x2300, 0x2306)
KIT_AT(0x2300) kit_set_d(kit_cpu, 0, m68k_read(kFxIoIn, 4));        // MOVE.L in,D0
KIT_AT(0x2306) KIT_RTS(0x2306)
KIT_FN_END(0x2308)

KIT_FN(m68k_fn_002400, 0x2400, 0x2408)
KIT_AT(0x2400) kit_moveq(kit_cpu, 1, 2);                            // MOVEQ #2,D1
KIT_AT(0x2402) kit_add_l_imm(kit_cpu, 0, 1);                        // ADDQ.L #1,D0
// DBRA counts D1's low word 2, 1, 0 and stops at FFFF, so the body runs three times and the branch
// back is taken twice. With MOVEQ and RTS that is 1 + 3 * 2 + 1 = 8 instructions.
KIT_AT(0x2404) if (kit_dbra(kit_cpu, 1)) KIT_GOTO_BACK(0x2402)      // DBRA D1,$2402
KIT_AT(0x2408) KIT_RTS(0x2408)
KIT_FN_END(0x240A)

KIT_FN(m68k_fn_002500, 0x2500, 0x2510)
KIT_AT(0x2500) kit_set_d(kit_cpu, 0, (kit_d(kit_cpu, 0) & 0xFFFF0000u) | m68k_read(kFxCmpIn, 2));  // MOVE.W in,D0
KIT_AT(0x2506) kit_cmp_l_imm(kit_cpu, 0, 0);                                 // CMPI.W #$1234,D0 (flags only)
// The comparison is unsigned on the low word, and 0x1234 itself gives 1.
KIT_AT(0x250A) kit_set_d(kit_cpu, 1, (kit_d(kit_cpu, 0) & 0xFFFF) >= 0x1234 ? 1 : 0);
KIT_AT(0x2510) KIT_RTS(0x2510)
KIT_FN_END(0x2512)

KIT_FN(m68k_fn_002600, 0x2600, 0x260C)
KIT_AT(0x2600) m68k_write(kFxIoPort, 4, kit_d(kit_cpu, 0));
KIT_AT(0x2606) kit_set_d(kit_cpu, 0, m68k_read(kFxIoIn, 4));
KIT_AT(0x260C) KIT_RTS(0x260C)
KIT_FN_END(0x260E)

KIT_FN(m68k_fn_002700, 0x2700, 0x2704)
KIT_AT(0x2700) if (kit_d(kit_cpu, 0) >> 31) KIT_GOTO(0x2702)       // BMI.S $2702
KIT_GOTO(0x2704)
KIT_AT(0x2702) KIT_TRAP_N(0x2702)                                    // TRAP #0
KIT_AT(0x2704) KIT_RTS(0x2704)
KIT_FN_END(0x2706)

KIT_FN(m68k_fn_002800, 0x2800, 0x2804)
KIT_AT(0x2800) KIT_CALL(0x2800, 0x2804, m68k_fn_002000, 0x2000)      // BSR $2000
KIT_AT(0x2804) KIT_RTS(0x2804)
KIT_FN_END(0x2806)

KIT_FN(m68k_fn_002900, 0x2900, 0x2904)
KIT_AT(0x2900) if (kit_d(kit_cpu, 0) >> 31) KIT_GOTO(0x2902)
KIT_GOTO(0x2904)
KIT_AT(0x2902) KIT_RTE()                                             // RTE with no interrupt
KIT_AT(0x2904) KIT_RTS(0x2904)
KIT_FN_END(0x2906)

KIT_FN(m68k_fn_002a00, 0x2A00, 0x2A04)
KIT_AT(0x2A00) kit_set_d(kit_cpu, 0, m68k_read(kit_a7(kit_cpu) + 4, 4) + m68k_read(kit_a7(kit_cpu) - 8, 4));
KIT_AT(0x2A04) KIT_RTS(0x2A04)
KIT_FN_END(0x2A06)

KIT_FN(m68k_fn_002b00, 0x2B00, 0x2B02)
KIT_AT(0x2B00) kit_set_a7(kit_cpu, kit_a7(kit_cpu) + 4);             // ADDQ.L #4,SP
// The routine's own return address has just been dropped, so this RTS takes the next one up and
// goes past its direct caller.
KIT_AT(0x2B02) KIT_RTS(0x2B02)
KIT_FN_END(0x2B04)

KIT_FN(m68k_fn_002c00, 0x2C00, 0x2C06)
KIT_AT(0x2C00) KIT_CALL(0x2C00, 0x2C04, m68k_fn_002b00, 0x2B00)      // BSR $2B00
KIT_AT(0x2C04) kit_moveq(kit_cpu, 0, 9);                              // MOVEQ #9,D0
KIT_AT(0x2C06) KIT_RTS(0x2C06)
KIT_FN_END(0x2C08)

int rd_thunk_002b00() { return m68k_fn_002b00(0x2B00); }

// Fixes the entry address, because rd_call_lifted is handed a function without parameters.
int rd_thunk_002000() { return m68k_fn_002000(0x2000); }

// ---- Replacements ----
namespace {
M68kCpu* cpu() { return m68k_cur; }
// Replacements run none of the translated instructions, so they take the routine's instruction
// count off the budget by hand.
void charge(int n) { cpu()->clock.budget -= n; }

// The correct version, on which most of the faulty ones build. Its 3 stands for ADD, MOVE and RTS.
// The return value tells how a replacement leaves: 0 for an RTS, -1 for an unwind, otherwise the
// address to jump to.
int32_t add_ok() {
    kit_add_l(cpu(), 0, 1);
    m68k_write(kFxAddOut, 4, fx_d(0));
    charge(3);
    return 0;
}
int32_t add_reg() {
    add_ok();
    // Changed after the store, so memory holds the right 0x30 and only D0 is off, at 0x31.
    fx_set_d(0, fx_d(0) + 1);
    return 0;
}
int32_t add_d3() {
    add_ok();
    // The routine never touches D3, so its old value should have survived.
    fx_set_d(3, 0xD3D3D3D3);
    return 0;
}
// Written out instead of calling add_ok, so that the wrong value is the only one stored: 0x30 ^ 1
// = 0x31, while D0 stays right.
int32_t add_mem() {
    kit_add_l(cpu(), 0, 1);
    m68k_write(kFxAddOut, 4, fx_d(0) ^ 1);
    charge(3);
    return 0;
}
int32_t add_a6() {
    add_ok();
    kit_set_a(cpu(), 6, 0x66666666);
    return 0;
}
int32_t add_cost() {
    add_ok();
    // On top of add_ok's 3 this makes 5, against 3 instructions in the routine.
    charge(2);
    return 0;
}
int32_t add_fake_unwind() {
    add_ok();
    return -1;  // claims an unwind that never happened
}
int32_t add_leak() {
    add_ok();
    board_mem()->work_ram[0x3000]++;  // past the memory map: nothing can roll it back
    return 0;
}
int32_t add_below_sp() {
    add_ok();
    m68k_write(kFxStack - 0x100, 1, 0x5A);  // dead stack below the final SP
    return 0;
}
int32_t add_flags() {
    add_ok();
    // 0x10 + 0x20 gives no carry, so the flip turns NZVC 0000 into 0001.
    cpu()->regs.b[M68K_FLAG_C] ^= 1;
    return 0;
}
int32_t jump_ok() {
    kit_moveq(cpu(), 0, 5);
    charge(2);
    return (int32_t)kFxTail;
}
int32_t jump_sp() {  // the right jump with a word left on the stack
    // Four bytes too low at the jump: 10017FF8 instead of 10017FFC.
    kit_set_a7(cpu(), kit_a7(cpu()) - 4);
    return jump_ok();
}
int32_t jump_rts() {
    kit_moveq(cpu(), 0, 5);
    charge(2);
    return 0;
}
int32_t tail_jump() {  // the tail routine's stand-in that jumps where its RTS would return
    uint32_t sp = kit_a7(cpu());
    // Pops the return address as an RTS would, but hands it back as a jump target, so the program
    // goes to the same place by another kind of exit.
    uint32_t ret = m68k_read(sp, 4);
    kit_set_a7(cpu(), sp + 4);
    charge(1);
    return (int32_t)ret;
}
int32_t iow_ok() {
    m68k_write(kFxIoPort, 4, fx_d(0));
    charge(2);
    return 0;
}
int32_t iow_value() {
    m68k_write(kFxIoPort, 4, fx_d(0) + 1);
    charge(2);
    return 0;
}
int32_t iow_twice() {
    iow_ok();
    // The same value again, so each write is right by itself and only their number differs. No
    // extra cost is charged.
    m68k_write(kFxIoPort, 4, fx_d(0));
    return 0;
}
int32_t ior_ok() {
    fx_set_d(0, m68k_read(kFxIoIn, 4));
    charge(2);
    return 0;
}
// io_read answers by address alone, so both reads give the same value. D0 ends up right and only
// the number of reads gives the variant away.
int32_t ior_twice() {
    (void)m68k_read(kFxIoIn, 4);
    return ior_ok();
}
int32_t loop_body(int poll_mode) {  // 0 right, 1 no polls, 2 a wrong D0 at the polls
    fx_set_d(1, 2);
    for (int pass = 0; pass < 3; pass++) {
        fx_set_d(0, fx_d(0) + 1);
        // DBRA changes only the low word: 1, then 0, then FFFF after the last pass, while the
        // upper half is kept.
        fx_set_d(1, (fx_d(1) & 0xFFFF0000u) | (uint16_t)(1 - pass));  // DBRA's count
        // Polls belong to the two branches back, after passes 0 and 1; the last pass falls through
        // without one. D0 and D1 are already up to date here, as the poll compares them.
        if (pass < 2 && rd_poll_side && poll_mode != 1) {
            uint32_t d0 = fx_d(0);
            // D0 is wrong only while the poll is recorded and is put back right after, so the
            // final state matches and just the comparison at the poll can catch it.
            if (poll_mode == 2) fx_set_d(0, d0 + 0x100);
            rd_record_poll();
            fx_set_d(0, d0);
        }
    }
    charge(8);
    return 0;
}
int32_t loop_ok() { return loop_body(0); }
int32_t loop_nopoll() { return loop_body(1); }
int32_t loop_badpoll() { return loop_body(2); }
int32_t cmp_common(bool bug) {
    uint32_t w = m68k_read(kFxCmpIn, 2);
    fx_set_d(0, (fx_d(0) & 0xFFFF0000u) | w);
    // The two versions differ for a single input, 0x1234 itself: the right one gives 1, the other
    // 0. For 0x4321 both give 1.
    fx_set_d(1, (bug ? w > 0x1234 : w >= 0x1234) ? 1 : 0);
    kit_cmp_l_imm(cpu(), 0, 0);
    charge(4);
    return 0;
}
int32_t cmp_ok() { return cmp_common(false); }
int32_t cmp_bug() { return cmp_common(true); }
int32_t ioboth_ok() {
    m68k_write(kFxIoPort, 4, fx_d(0));
    fx_set_d(0, m68k_read(kFxIoIn, 4));
    charge(3);
    return 0;
}
int32_t trapper_ok() {
    charge(2);
    if (fx_d(0) >> 31) m68k_trap(0x2702, 0, "unimplemented userop __m68k_trap");
    return 0;
}
int32_t caller_ok() {
    // One for the BSR; the RTS is charged after the call, and the called routine takes its own
    // cost off the budget.
    charge(1);
    int32_t r = rd_call_lifted(rd_thunk_002000, 0x2804);
    // A result other than 0 means the callee did not come back here, so it is passed on and
    // nothing more of this routine may run.
    if (r) return r;
    charge(1);
    return 0;
}
int32_t stack_zero_only() {  // right only while the stack words it reads are 0
    uint32_t sp = kit_a7(cpu());
    // One word lies above the return address and the other in the dead stack below SP, so the
    // result depends on what happens to be there.
    uint32_t v = m68k_read(sp + 4, 4) + m68k_read(sp - 8, 4);
    // Zeros give the right 0, but a sum of 5 gives 6 where the routine gives 5.
    fx_set_d(0, v == 0 ? 0 : v + 1);
    charge(2);
    return 0;
}
int32_t unwinder_ok() {
    charge(1);
    int32_t r = rd_call_lifted(rd_thunk_002b00, 0x2C04);
    if (r) return r;  // -1: the callee went past this routine
    kit_moveq(cpu(), 0, 9);
    // MOVEQ and RTS, reached only when the callee returned normally; the BSR was charged before
    // the call.
    charge(2);
    return 0;
}
int32_t rte_ok() {
    charge(2);
    return 0;
}

// Indexed directly by FxVariant, so rows must stay in the order of that enum. The third field has
// one bit for each data register the routine sets: 1u << 0 for D0, 3u for D0 and D1. A bit in the
// fourth marks a register as scratch, which is how add_reg can pass with its wrong D0.
const RdReplacement kVariants[FX_COUNT] = {
    {kFxAdd, add_ok, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_reg, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_d3, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_mem, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_a6, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_cost, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_fake_unwind, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_leak, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_below_sp, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxJump, jump_ok, 1u << 0, 0, 0, "FUN_00002100", 0},
    {kFxJump, jump_rts, 1u << 0, 0, 0, "FUN_00002100", 0},
    {kFxIoWrite, iow_ok, 0, 0, 0, "FUN_00002200", 0},
    {kFxIoWrite, iow_value, 0, 0, 0, "FUN_00002200", 0},
    {kFxIoWrite, iow_twice, 0, 0, 0, "FUN_00002200", 0},
    {kFxIoRead, ior_ok, 1u << 0, 0, 0, "FUN_00002300", 0},
    {kFxIoRead, ior_twice, 1u << 0, 0, 0, "FUN_00002300", 0},
    {kFxLoop, loop_ok, 3u, 0, 0, "FUN_00002400", 0},
    {kFxLoop, loop_nopoll, 3u, 0, 0, "FUN_00002400", 0},
    {kFxLoop, loop_badpoll, 3u, 0, 0, "FUN_00002400", 0},
    {kFxCmp, cmp_ok, 3u, 0, 0, "FUN_00002500", 0},
    {kFxCmp, cmp_bug, 3u, 0, 0, "FUN_00002500", 0},
    {kFxIoBoth, ioboth_ok, 1u << 0, 0, 0, "FUN_00002600", 0},
    {kFxTrapper, trapper_ok, 0, 0, 0, "FUN_00002700", 0},
    {kFxCaller, caller_ok, 1u << 0, 0, 0, "FUN_00002800", 0},
    {kFxRte, rte_ok, 0, 0, 0, "FUN_00002900", 0},
    {kFxAdd, add_ok, 1u << 0, 1u << 2, 0, "FUN_00002000", 0},
    {kFxAdd, add_reg, 1u << 0, 1u << 0, 0, "FUN_00002000", 0},
    {kFxAdd, add_flags, 1u << 0, 0, 0, "FUN_00002000", 0},
    {kFxTail, tail_jump, 0, 0, 0, "FUN_00001234", 0},
    {kFxStackRead, stack_zero_only, 1u << 0, 0, 0, "FUN_00002a00", 0},
    {kFxJump, jump_sp, 1u << 0, 0, 0, "FUN_00002100", 0},
    {kFxUnwinder, unwinder_ok, 1u << 0, 0, 0, "FUN_00002c00", 0},
};

bool io_read(uint32_t addr, int size, uint32_t* v) {
    // The subtraction is unsigned, so an address below the port wraps to a huge number and this
    // one test covers both ends: 0x40 bytes from the port are handled. False leaves the access
    // unhandled.
    if (addr - kFxIoPort >= 0x40) return false;
    *v = 0xC0DE0000u | (addr & 0xFF);
    return true;
}
bool io_write(uint32_t addr, int size, uint32_t v) {
    if (addr - kFxIoPort >= 0x40) return false;
    char t[64];
    // A long 0x10 written to the port at 50000000 becomes "50000000<-10/4".
    snprintf(t, sizeof t, "%08X<-%X/%d", addr, v, size);
    fx_io_writes.push_back(t);
    return true;
}

void fx_slice() {
    fx_slices++;
    rd_probe_abort();
    // Refills the budget so that the running routine can carry on.
    m68k_cur->clock.budget = 1000;
}

M68kCpu g_cpu;
}  // namespace

const RdReplacement* fx_variant(FxVariant v) { return &kVariants[v]; }

uint32_t fx_d(int n) { return kit_d(m68k_cur, n); }
void fx_set_d(int n, uint32_t v) { kit_set_d(m68k_cur, n, v); }
uint32_t fx_a(int n) { return kit_a(m68k_cur, n); }

void fx_setup() {
    // Built on the first call and then shared by every later setup. They are static because the
    // CPU is given their address and goes on using them after this function returns.
    static KitTables tables;
    static bool built = false;
    if (!built) {
        built = true;
        // Each row gives a function, its entry and the address of each of its KIT_AT steps; keep
        // the rows in line with the routines above.
        kit_build_tables(&tables, {
                                      {m68k_fn_001234, 0x1234, {0x1234}},
                                      {m68k_fn_002000, 0x2000, {0x2000, 0x2002, 0x2008}},
                                      {m68k_fn_002100, 0x2100, {0x2100, 0x2102}},
                                      {m68k_fn_002200, 0x2200, {0x2200, 0x2206}},
                                      {m68k_fn_002300, 0x2300, {0x2300, 0x2306}},
                                      {m68k_fn_002400, 0x2400, {0x2400, 0x2402, 0x2404, 0x2408}},
                                      {m68k_fn_002500, 0x2500, {0x2500, 0x2506, 0x250A, 0x2510}},
                                      {m68k_fn_002600, 0x2600, {0x2600, 0x2606, 0x260C}},
                                      {m68k_fn_002700, 0x2700, {0x2700, 0x2702, 0x2704}},
                                      {m68k_fn_002800, 0x2800, {0x2800, 0x2804}},
                                      {m68k_fn_002900, 0x2900, {0x2900, 0x2902, 0x2904}},
                                      {m68k_fn_002a00, 0x2A00, {0x2A00, 0x2A04}},
                                      {m68k_fn_002b00, 0x2B00, {0x2B00, 0x2B02}},
                                      {m68k_fn_002c00, 0x2C00, {0x2C00, 0x2C04, 0x2C06}},
                                  });
    }
    // Drops the replacements of the setup before, so fx_init starts with an empty layer.
    rd_reset_for_tests();
    m68k_memory_clear();
    uint8_t* rom = board_mem()->program_rom;
    // The 68000 loads its first stack pointer from the long at address 0, high byte first. So
    // these bytes go in after memory is cleared and before m68k_reset.
    rom[0] = (uint8_t)(kFxStack >> 24), rom[1] = (uint8_t)(kFxStack >> 16);
    rom[2] = (uint8_t)(kFxStack >> 8), rom[3] = (uint8_t)kFxStack;
    // The compare routine's code words: CMPI.W #$1234,D0 ... RTS.
    rom[0x2506] = 0x0C, rom[0x2507] = 0x40, rom[0x2508] = 0x12, rom[0x2509] = 0x34;
    rom[0x2510] = 0x4E, rom[0x2511] = 0x75;
    M68kBinding b{};
    b.read = m68k_read;
    b.write = m68k_write;
    b.slice = fx_slice;
    // Comes once the callbacks are filled in and before the CPU gets the binding, so that what the
    // layer does to it takes effect.
    rd_bind(&b);
    b.tag = "TG";
    m68k_cur = &g_cpu;
    m68k_cpu_init(&g_cpu, &tables.table, &b);
    m68k_reset(true);
    g_cpu.clock.frame_budget = 16000;
    // Far more than the handful of instructions a fixture routine runs, so an ordinary call does
    // not use up its slice.
    g_cpu.clock.budget = 100000;
    m68k_set_io_handlers(io_read, io_write, 1u << 5);
    fx_io_writes.clear();
    fx_slices = 0;
}

void fx_init(const std::vector<FxVariant>& variants) {
    // Every variant is registered before rd_init runs, one row at a time, so a test picks just the
    // ones it wants.
    for (FxVariant v : variants) rd_register_table(&kVariants[v], 1);
    rd_init();
}

// Runs one routine as if the host had called it with kFxRet as the return address. The result is
// true only if the entry has a function and the routine ended by going back to kFxRet.
bool fx_call(uint32_t entry) {
    M68kCpu* c = m68k_cur;
    int f = kit_host_call_frame(c, kFxRet);
    M68kFn fn = m68k_lookup(entry);
    if (!fn) return false;
    fn(entry);
    if (m68k_call_returned(f)) return false;
    return c->shadow.unwind_pc == kFxRet;
}

std::string fx_call_logged(uint32_t entry, int n) {
    testing::internal::CaptureStdout();
    // Registers and memory are not reset between the calls, so each one starts from what the last
    // one left. A failed call is reported with its index and the rest still run.
    for (int i = 0; i < n; i++) EXPECT_TRUE(fx_call(entry)) << i;
    return testing::internal::GetCapturedStdout();
}

void fx_clear_switches() {
    // A switch left by an earlier test or set in the user's environment would change the results.
    // One that is missing from this list would stay set, so new switches have to be added here.
    static const char* const kSwitches[] = {"TG_RD",      "TG_RD_SKIP",  "TG_RD_ONLY",      "TG_DRAW_EXTRA",  "TG_RD_FUZZ",
                                            "TG_RD_COV",  "TG_RD_FLAGS", "TG_RD_LEAKCHECK", "TG_RD_FUZZTRACE"};
    for (const char* n : kSwitches) unsetenv(n);
}
