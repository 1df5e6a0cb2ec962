// The runtime tests' guest program, written with the kit in translated-code form.
#include "tests/runtime/fixture.h"

// Defined ahead of the kit's include so that its memory accesses go to the fake memory.
#define KIT_READ(addr, size) fx::read((addr), (size))
#define KIT_WRITE(addr, size, value) fx::write((addr), (size), (value))
#include "tests/kit/m68k_kit.h"

namespace fx {

uint8_t mem[kMemBytes];
int slices = 0;
int32_t slice_refill = 1000;
int (*slice_irq_level)() = nullptr;
int probe_watch_seen = -1;
uint16_t sr_in_handler = 0;
int max_open_irq = 0;

// Big-endian, as on the 68000: bytes 00 00 10 00 read as 0x1000. The range test subtracts instead
// of adding addr + size, which could wrap. A read that is only partly inside, such as 4 bytes at
// 0x1FFFE, gives 0.
uint32_t read(uint32_t addr, int size) {
    if (addr >= kMemBytes || kMemBytes - addr < (uint32_t)size) return 0;
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | mem[addr + i];
    return v;
}

// Stores from the last byte back, shifting the value down: 0x1234 puts 34 at addr + 1, then 12 at
// addr. A write that doesn't fit is dropped whole, never in part.
void write(uint32_t addr, int size, uint32_t value) {
    if (addr >= kMemBytes || kMemBytes - addr < (uint32_t)size) return;
    for (int i = size - 1; i >= 0; i--, value >>= 8) mem[addr + i] = (uint8_t)value;
}

void poke32(uint32_t addr, uint32_t v) { write(addr, 4, v); }

void slice() {
    slices++;
    // Refilled before interrupts are serviced, because a handler spends from the same budget and
    // IRQ7_HANDLER even sets it to 0.
    m68k_cur->clock.budget = slice_refill;
    if (slice_irq_level) m68k_service_irqs(slice_irq_level);
}

}  // namespace fx

using namespace fx;

// Declared here are the routines that others, or they themselves, name directly as a call or jump
// target. The remaining ones are reached by address through the table.
KIT_DECL(m68k_fn_002000);
KIT_DECL(m68k_fn_003000);
KIT_DECL(m68k_fn_005100);
KIT_DECL(m68k_fn_006100);
KIT_DECL(m68k_fn_006200);
KIT_DECL(m68k_fn_007100);
KIT_DECL(m68k_fn_007200);
KIT_DECL(m68k_fn_009000);
KIT_DECL(m68k_fn_00e100);

// The addresses after the name are the first and last instruction; KIT_FN_END takes the one just
// past them.
KIT_FN(m68k_fn_002000, 0x2000, 0x2004)
KIT_AT(0x2000) kit_add_l_imm(kit_cpu, 1, 1);
KIT_AT(0x2002) kit_add_l_imm(kit_cpu, 2, 1);
KIT_AT(0x2004) KIT_RTS(0x2004)
KIT_FN_END(0x2006)

KIT_FN(m68k_fn_003000, 0x3000, 0x3008)
KIT_AT(0x3000) kit_add_l_imm(kit_cpu, 3, 1);
// The arguments are the BSR's own address, the return address, then the callee as a function and
// as a guest address.
KIT_AT(0x3002) KIT_CALL(0x3002, 0x3006, m68k_fn_002000, 0x2000)
KIT_AT(0x3006) kit_add_l_imm(kit_cpu, 3, 1);
KIT_AT(0x3008) KIT_RTS(0x3008)
KIT_FN_END(0x300A)

KIT_FN(m68k_fn_004000, 0x4000, 0x4006)
KIT_AT(0x4000) KIT_CALL(0x4000, 0x4004, m68k_fn_003000, 0x3000)
KIT_AT(0x4004) KIT_CALL_COMPUTED(0x4004, 0x4006, kit_a(kit_cpu, 0))
KIT_AT(0x4006) KIT_RTS(0x4006)
KIT_FN_END(0x4008)

KIT_FN(m68k_fn_005000, 0x5000, 0x5008)
KIT_AT(0x5000) kit_add_l_imm(kit_cpu, 4, 1);
KIT_AT(0x5002) KIT_CALL(0x5002, 0x5006, m68k_fn_005100, 0x5100)
KIT_AT(0x5006) kit_add_l_imm(kit_cpu, 5, 1);
KIT_AT(0x5008) KIT_RTS(0x5008)
KIT_FN_END(0x500A)

KIT_FN(m68k_fn_005100, 0x5100, 0x5102)
KIT_AT(0x5100) {  // ADDQ.L #2,(A7)
    // POPJMP's call left 0x5006 on the stack. Adding 2 makes it 0x5008, so the RTS passes over
    // D5++ and lands on POPJMP's own RTS.
    uint32_t sp = kit_a7(kit_cpu);
    KIT_WRITE(sp, 4, KIT_READ(sp, 4) + 2);
}
KIT_AT(0x5102) KIT_RTS(0x5102)
KIT_FN_END(0x5104)

KIT_FN(m68k_fn_006000, 0x6000, 0x6006)
KIT_AT(0x6000) KIT_CALL(0x6000, 0x6004, m68k_fn_006100, 0x6100)
KIT_AT(0x6004) kit_add_l_imm(kit_cpu, 6, 1);
KIT_AT(0x6006) KIT_RTS(0x6006)
KIT_FN_END(0x6008)

KIT_FN(m68k_fn_006100, 0x6100, 0x6106)
KIT_AT(0x6100) KIT_CALL(0x6100, 0x6104, m68k_fn_006200, 0x6200)
KIT_AT(0x6104) kit_add_l_imm(kit_cpu, 7, 1);
KIT_AT(0x6106) KIT_RTS(0x6106)
KIT_FN_END(0x6108)

KIT_FN(m68k_fn_006200, 0x6200, 0x6202)
KIT_AT(0x6200) kit_set_a7(kit_cpu, kit_a7(kit_cpu) + 4);  // ADDQ.L #4,A7
// With 0x6104 dropped from the stack, this RTS pops 0x6004 and resumes in SKIP_OUTER, so D6 counts
// and D7 doesn't.
KIT_AT(0x6202) KIT_RTS(0x6202)
KIT_FN_END(0x6204)

KIT_FN(m68k_fn_007000, 0x7000, 0x7008)
KIT_AT(0x7000) sr_in_handler = m68k_get_sr(&kit_cpu->regs);
// SR is copied before this addition so that the copy shows the state on entry, not the flags of
// the ADD.
kit_add_l_imm(kit_cpu, 0, 1);
// The nested calls end in an RTE instead of returning, which leaves both call frames open above
// the interrupt frame. D1 stays unchanged unless control comes back to 0x7006.
KIT_AT(0x7002) KIT_CALL(0x7002, 0x7006, m68k_fn_007100, 0x7100)
KIT_AT(0x7006) kit_add_l_imm(kit_cpu, 1, 1);
KIT_AT(0x7008) KIT_RTE()
KIT_FN_END(0x700A)

KIT_FN(m68k_fn_007100, 0x7100, 0x7104)
KIT_AT(0x7100) KIT_CALL(0x7100, 0x7104, m68k_fn_007200, 0x7200)
KIT_AT(0x7104) KIT_RTS(0x7104)
KIT_FN_END(0x7106)

KIT_FN(m68k_fn_007200, 0x7200, 0x7200)
KIT_AT(0x7200) KIT_RTE()
KIT_FN_END(0x7202)

KIT_FN(m68k_fn_007800, 0x7800, 0x7804)
KIT_AT(0x7800)
if (kit_cpu->shadow.open_irq_frames > max_open_irq) max_open_irq = kit_cpu->shadow.open_irq_frames;
// An empty budget makes the block end below call slice, which can take another interrupt while
// this one is still open. max_open_irq was updated first and so keeps the deepest nesting seen.
KIT_BUDGET = 0;
KIT_AT(0x7802) KIT_BLOCK_END();
KIT_AT(0x7804) KIT_RTE()
KIT_FN_END(0x7806)

KIT_FN(m68k_fn_008000, 0x8000, 0x8002)
KIT_AT(0x8000) kit_add_l_imm(kit_cpu, 0, 1);
KIT_AT(0x8002) kit_add_l_imm(kit_cpu, 0, 1);
KIT_FN_END(0x8004)

KIT_FN(m68k_fn_009000, 0x9000, 0x900A)
KIT_AT(0x9000) kit_cmp_l_imm(kit_cpu, 0, 0);
// Tested before the decrement, so D0 = 0 returns at once and D0 = 3 makes three nested calls,
// ending with D0 = 0.
KIT_AT(0x9002) if (kit_eq(kit_cpu)) KIT_GOTO(0x900A)
KIT_AT(0x9004) kit_sub_l_imm(kit_cpu, 0, 1);
KIT_AT(0x9006) KIT_CALL(0x9006, 0x900A, m68k_fn_009000, 0x9000)
KIT_AT(0x900A) KIT_RTS(0x900A)
KIT_FN_END(0x900C)

KIT_FN(m68k_fn_00a000, 0xA000, 0xA006)
KIT_AT(0xA000) kit_cmp_l_imm(kit_cpu, 0, 0);
KIT_AT(0xA002) if (kit_eq(kit_cpu)) KIT_GOTO(0xA006)
KIT_AT(0xA004) KIT_TRAP_N(0xA004)
kit_sub_l_imm(kit_cpu, 0, 1);
KIT_GOTO_BACK(0xA000)
KIT_AT(0xA006) KIT_RTS(0xA006)
KIT_FN_END(0xA008)

KIT_FN(m68k_fn_00a100, 0xA100, 0xA108)
KIT_AT(0xA100) kit_divu_w(kit_cpu, 1, 0);
KIT_AT(0xA104) kit_divs_w(kit_cpu, 2, 0);
KIT_AT(0xA108) KIT_RTS(0xA108)
KIT_FN_END(0xA10A)

KIT_FN(m68k_fn_00b000, 0xB000, 0xB008)
KIT_AT(0xB000) m68k_set_reg32(&kit_cpu->regs, M68K_CONT, CALLM_CALLEE);
// CONT, loaded just above, names the callee here and must hold the return address by the time of
// the RTM.
KIT_AT(0xB002) KIT_CALLM(0xB002, 0xB006)
KIT_AT(0xB006) kit_add_l_imm(kit_cpu, 2, 1);
KIT_AT(0xB008) KIT_RTS(0xB008)
KIT_FN_END(0xB00A)

KIT_FN(m68k_fn_00b100, 0xB100, 0xB104)
KIT_AT(0xB100) kit_add_l_imm(kit_cpu, 1, 1);
// The return address is fixed, so this callee suits only the CALLM at 0xB002.
KIT_AT(0xB102) m68k_set_reg32(&kit_cpu->regs, M68K_CONT, 0xB006);
KIT_AT(0xB104) KIT_RTM(0xB104)
KIT_FN_END(0xB106)

KIT_FN(m68k_fn_00b200, 0xB200, 0xB204)
KIT_AT(0xB200) KIT_DATA_AS_CODE(0xB200)
KIT_AT(0xB202) kit_add_l_imm(kit_cpu, 3, 1);
KIT_AT(0xB204) KIT_RTS(0xB204)
KIT_FN_END(0xB206)

KIT_FN(m68k_fn_00c000, 0xC000, 0xC002)
KIT_AT(0xC000) kit_add_l_imm(kit_cpu, 0, 1);
// A jump pushes no return address, so LEAF's RTS goes back to whoever called this routine.
KIT_AT(0xC002) KIT_JMP_DIRECT(0xC002, m68k_fn_002000, 0x2000)
KIT_FN_END(0xC004)

KIT_FN(m68k_fn_00c100, 0xC100, 0xC102)
KIT_AT(0xC100) kit_add_l_imm(kit_cpu, 0, 1);
// The target is inside LEAF, past its D1++, so only D2 counts there; the table must therefore list
// 0x2002.
KIT_AT(0xC102) KIT_JMP(0xC102, 0x2002)
KIT_FN_END(0xC104)

KIT_FN(m68k_fn_00d000, 0xD000, 0xD006)
KIT_AT(0xD000) kit_add_l_imm(kit_cpu, 0, 1);
KIT_AT(0xD002) kit_cmp_l_imm(kit_cpu, 0, 100);
// The compare follows the increment: from D0 = 0 the loop makes 100 passes. A start of 100 or more
// would have to count round through 32 bits.
KIT_AT(0xD004) if (kit_ne(kit_cpu)) KIT_GOTO_BACK(0xD000)
KIT_AT(0xD006) KIT_RTS(0xD006)
KIT_FN_END(0xD008)

KIT_FN(m68k_fn_00d100, 0xD100, 0xD100)
KIT_AT(0xD100) probe_watch_seen = rd_probe_watch;
KIT_RTS(0xD100)
KIT_FN_END(0xD102)

KIT_FN(m68k_fn_00d200, 0xD200, 0xD202)
KIT_AT(0xD200) KIT_CALL_COMPUTED(0xD200, 0xD202, WATCH)
KIT_AT(0xD202) KIT_RTS(0xD202)
KIT_FN_END(0xD204)

KIT_FN(m68k_fn_00d300, 0xD300, 0xD300)
KIT_AT(0xD300) kit_add_l_imm(kit_cpu, 0, 1);
KIT_FN_END(0xD302)

KIT_FN(m68k_fn_00e000, 0xE000, 0xE006)
KIT_AT(0xE000) kit_add_l_imm(kit_cpu, 0, 1);
// The call returns before the branch back, so the stack doesn't grow from pass to pass. From zero,
// three passes leave D0 = 3 and D1 = 1 + 2 + 3 = 6.
KIT_AT(0xE002) KIT_CALL(0xE002, 0xE006, m68k_fn_00e100, 0xE100)
KIT_AT(0xE006) KIT_GOTO_BACK(0xE000)
KIT_FN_END(0xE008)

KIT_FN(m68k_fn_00e100, 0xE100, 0xE102)
KIT_AT(0xE100) kit_add_l(kit_cpu, 1, 0);
KIT_AT(0xE102) KIT_RTS(0xE102)
KIT_FN_END(0xE104)

namespace fx {

// The tables are static, so the pointer stays good for the whole run and every instance shares
// them. A failed build gives null and is tried again on the next call.
const M68kDispatchTable* program_table() {
    static KitTables t;
    static bool built = false;
    if (!built) {
        // Each row gives the function, its entry and the addresses of its KIT_AT marks; a mark
        // added to a routine has to be added here too.
        built = kit_build_tables(
            &t, {
                    {m68k_fn_002000, 0x2000, {0x2000, 0x2002, 0x2004}},
                    {m68k_fn_003000, 0x3000, {0x3000, 0x3002, 0x3006, 0x3008}},
                    {m68k_fn_004000, 0x4000, {0x4000, 0x4004, 0x4006}},
                    {m68k_fn_005000, 0x5000, {0x5000, 0x5002, 0x5006, 0x5008}},
                    {m68k_fn_005100, 0x5100, {0x5100, 0x5102}},
                    {m68k_fn_006000, 0x6000, {0x6000, 0x6004, 0x6006}},
                    {m68k_fn_006100, 0x6100, {0x6100, 0x6104, 0x6106}},
                    {m68k_fn_006200, 0x6200, {0x6200, 0x6202}},
                    {m68k_fn_007000, 0x7000, {0x7000, 0x7002, 0x7006, 0x7008}},
                    {m68k_fn_007100, 0x7100, {0x7100, 0x7104}},
                    {m68k_fn_007200, 0x7200, {0x7200}},
                    {m68k_fn_007800, 0x7800, {0x7800, 0x7802, 0x7804}},
                    {m68k_fn_008000, 0x8000, {0x8000, 0x8002}},
                    {m68k_fn_009000, 0x9000, {0x9000, 0x9002, 0x9004, 0x9006, 0x900A}},
                    {m68k_fn_00a000, 0xA000, {0xA000, 0xA002, 0xA004, 0xA006}},
                    {m68k_fn_00a100, 0xA100, {0xA100, 0xA104, 0xA108}},
                    {m68k_fn_00b000, 0xB000, {0xB000, 0xB002, 0xB006, 0xB008}},
                    {m68k_fn_00b100, 0xB100, {0xB100, 0xB102, 0xB104}},
                    {m68k_fn_00b200, 0xB200, {0xB200, 0xB202, 0xB204}},
                    {m68k_fn_00c000, 0xC000, {0xC000, 0xC002}},
                    {m68k_fn_00c100, 0xC100, {0xC100, 0xC102}},
                    {m68k_fn_00d000, 0xD000, {0xD000, 0xD002, 0xD004, 0xD006}},
                    {m68k_fn_00d100, 0xD100, {0xD100}},
                    {m68k_fn_00d200, 0xD200, {0xD200, 0xD202}},
                    {m68k_fn_00d300, 0xD300, {0xD300}},
                    {m68k_fn_00e000, 0xE000, {0xE000, 0xE002, 0xE006}},
                    {m68k_fn_00e100, 0xE100, {0xE100, 0xE102}},
                });
    }
    return built ? &t.table : nullptr;
}

// Memory and counters are shared, so setting up a second instance wipes them for the first as
// well. Set up all instances before running guest code on any.
void setup(M68kCpu* cpu, const char* tag) {
    memset(mem, 0, sizeof mem);
    poke32(0, kStackTop);
    poke32(4, kResetPc);
    // Level n has its vector at 0x60 + 4 * n, so level 1 is at 0x64 and level 7 at 0x7C. The loop
    // fills all seven; the lines after it replace 4, 6 and 7.
    for (int level = 1; level <= 7; level++) poke32(0x60 + 4 * level, IRQ_HANDLER);
    poke32(0x60 + 4 * 4, NO_RTE);
    poke32(0x60 + 4 * 6, kUntranslatedVector);
    poke32(0x60 + 4 * 7, IRQ7_HANDLER);
    slices = 0;
    slice_refill = 1000;
    slice_irq_level = nullptr;
    probe_watch_seen = -1;
    sr_in_handler = 0;
    max_open_irq = 0;
    memset(cpu, 0, sizeof *cpu);
    M68kBinding b{};
    b.read = read;
    b.write = write;
    b.slice = slice;
    b.tag = tag;
    rd_bind(&b);
    m68k_cpu_init(cpu, program_table(), &b);
    // m68k_reset takes no instance, so this one must be current first, with the reset vectors
    // already in memory.
    m68k_cur = cpu;
    m68k_reset(true);
    cpu->clock.budget = 1000;
}

// Needs setup first, since it works on m68k_cur. The frame has to exist before the dispatch,
// because the callee's RTS looks for kHostRet; its index then tells m68k_call_returned which call
// to check.
int host_call(uint32_t target) {
    int f = kit_host_call_frame(m68k_cur, kHostRet);
    m68k_dispatch(target, kHostCallPc);
    return m68k_call_returned(f);
}

}  // namespace fx
