// Shared fixture of the runtime tests: a small fake guest memory, an instance bound to
// it, and the hand-written guest program (fixture_program.cpp) with its tables.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/m68k_runtime.h"

namespace fx {

constexpr uint32_t kMemBytes = 0x20000;
constexpr uint32_t kStackTop = 0x1F000;  // reset A7
constexpr uint32_t kResetPc = 0x1000;
constexpr uint32_t kHostCallPc = 0xF000;  // where the test "calls" from
constexpr uint32_t kHostRet = 0xF004;

extern uint8_t mem[kMemBytes];
uint32_t read(uint32_t addr, int size);
void write(uint32_t addr, int size, uint32_t value);
void poke32(uint32_t addr, uint32_t v);

// Slice hook counters; the default slice refills the budget with slice_refill.
extern int slices;
extern int32_t slice_refill;
extern int (*slice_irq_level)();  // non-null: the slice also services interrupts
void slice();

// The fixture program's routines and tables.
const M68kDispatchTable* program_table();

// Prepares `cpu` as m68k_cur on the fixture program: memory cleared with the reset
// vectors and the interrupt vectors, init, reset (sentinel at depth 1), budget 1000.
void setup(M68kCpu* cpu, const char* tag = nullptr);

// A guest call made from kHostCallPc with return address kHostRet, as a translated
// caller would make it. Returns m68k_call_returned's result (0 when the callee's RTS
// came back here).
int host_call(uint32_t target);

// Values the routines record.
extern int probe_watch_seen;
extern uint16_t sr_in_handler;
extern int max_open_irq;

// Guest addresses of the program (see fixture_program.cpp).
enum : uint32_t {
    LEAF = 0x2000,        // D1++, D2++, RTS (0x2002: D2++ only)
    MID = 0x3000,         // D3++, BSR LEAF, D3++, RTS
    TOP = 0x4000,         // BSR MID, JSR (A0), RTS
    POPJMP = 0x5000,      // D4++, BSR POPPER, D5++ (skipped), RTS
    POPPER = 0x5100,      // return address += 2, RTS (to an address no frame holds)
    SKIP_OUTER = 0x6000,  // BSR SKIP_MID, D6++, RTS
    SKIP_MID = 0x6100,    // BSR SKIP_INNER, D7++ (skipped), RTS
    SKIP_INNER = 0x6200,  // A7 += 4, RTS (returns from its caller)
    IRQ_HANDLER = 0x7000, // D0++, BSR IRQ_NEST, D1++ (skipped), RTE
    IRQ_NEST = 0x7100,    // BSR IRQ_RTE
    IRQ_RTE = 0x7200,     // RTE with two call frames above the interrupt frame
    IRQ7_HANDLER = 0x7800,// budget 0, block end (slice services interrupts), RTE
    FELL_OFF = 0x8000,    // D0++, D0++, falls past its end
    RECURSE = 0x9000,     // D0 == 0 ? RTS : D0--, BSR RECURSE, RTS
    TRAPS = 0xA000,       // TRAP #n D0 times, RTS
    DIVZERO = 0xA100,     // DIVU.W #0,D1; DIVS.W #0,D2; RTS
    CALLM = 0xB000,       // CONT = CALLM_CALLEE, CALLM, D2++, RTS
    CALLM_CALLEE = 0xB100,// D1++, CONT = 0xB006, RTM
    DATA = 0xB200,        // data taken for code, D3++, RTS
    TAIL_DIRECT = 0xC000, // D0++, JMP LEAF (direct form)
    TAIL_DISPATCH = 0xC100,// D0++, JMP 0x2002 (dispatch form)
    LOOP = 0xD000,        // D0++, CMPI #100,D0, BNE 0xD000, RTS
    WATCH = 0xD100,       // records rd_probe_watch, RTS
    CALL_WATCH = 0xD200,  // JSR (A0) -> WATCH, RTS
    NO_RTE = 0xD300,      // interrupt handler ending in RTS to an address no frame holds
    SPIN = 0xE000,        // D0++, BSR SPIN_ADD, BRA 0xE000 (never returns)
    SPIN_ADD = 0xE100,    // ADD.L D0,D1, RTS
};
constexpr uint32_t kUntranslatedVector = 0x9999;  // level-6 vector: no translation there

}  // namespace fx
