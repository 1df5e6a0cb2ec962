// A small guest program in translated form with hand-written replacements for its
// routines: ones that match, and ones that differ in exactly one observable way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "core/rd_layer.h"

// Guest routines of the fixture program.
constexpr uint32_t kFxAdd = 0x2000;      // D0 += D1; D0 -> RAM kFxAddOut; RTS
constexpr uint32_t kFxJump = 0x2100;     // MOVEQ #5,D0; JMP kFxTail
constexpr uint32_t kFxTail = 0x1234;     // RTS
constexpr uint32_t kFxIoWrite = 0x2200;  // D0 -> I/O kFxIoPort; RTS
constexpr uint32_t kFxIoRead = 0x2300;   // I/O kFxIoIn -> D0; RTS
constexpr uint32_t kFxLoop = 0x2400;     // three passes of D0 += 1, two block ends; RTS
constexpr uint32_t kFxCmp = 0x2500;      // D1 = (word at kFxCmpIn >= 0x1234); RTS
constexpr uint32_t kFxIoBoth = 0x2600;   // writes kFxIoPort, then reads kFxIoIn; RTS
constexpr uint32_t kFxTrapper = 0x2700;  // traps when D0 is negative; RTS
constexpr uint32_t kFxCaller = 0x2800;   // BSR kFxAdd; RTS
constexpr uint32_t kFxRte = 0x2900;      // a stray RTE when D0 is negative; RTS
constexpr uint32_t kFxPopper = 0x2B00;     // ADDQ.L #4,SP; RTS: returns to its caller's caller
constexpr uint32_t kFxUnwinder = 0x2C00;   // BSR kFxPopper; MOVEQ #9,D0; RTS
constexpr uint32_t kFxStackRead = 0x2A00;  // D0 = long at SP + 4 + long at SP - 8; RTS

constexpr uint32_t kFxAddOut = 0x10001000;
constexpr uint32_t kFxCmpIn = 0x10002000;
constexpr uint32_t kFxIoPort = 0x50000000;
constexpr uint32_t kFxIoIn = 0x50000010;
constexpr uint32_t kFxStack = 0x10018000;  // 64 KB above the data it writes
constexpr uint32_t kFxRet = 0x00ABCDE0;  // return address of calls made by the tests

// Replacement variants, one table each (by name).
enum FxVariant {
    FX_ADD_OK, FX_ADD_REG, FX_ADD_D3, FX_ADD_MEM, FX_ADD_A6, FX_ADD_COST, FX_ADD_FAKE_UNWIND, FX_ADD_LEAK,
    FX_ADD_BELOW_SP, FX_JUMP_OK, FX_JUMP_RTS, FX_IOW_OK, FX_IOW_VALUE, FX_IOW_TWICE, FX_IOR_OK, FX_IOR_TWICE,
    FX_LOOP_OK, FX_LOOP_NOPOLL, FX_LOOP_BADPOLL, FX_CMP_OK, FX_CMP_BUG, FX_IOBOTH_OK, FX_TRAPPER_OK,
    FX_CALLER_OK, FX_RTE_OK, FX_ADD_SCRATCH_BAD, FX_ADD_SCRATCH_D0, FX_ADD_FLAGS, FX_TAIL_JUMP, FX_STACK_ZERO_ONLY, FX_JUMP_SP, FX_UNWINDER_OK,
    FX_COUNT
};
const RdReplacement* fx_variant(FxVariant v);

// Fresh machine: memory cleared, the layer reset, the fixture's dispatch table bound,
// A7 = kFxStack, the I/O port served and its log emptied.
void fx_setup();
// Registers the variants' tables (in this order) and runs rd_init.
void fx_init(const std::vector<FxVariant>& variants);

// Calls a routine as a JSR from kFxRet; false when it did not come back there.
bool fx_call(uint32_t entry);
// Calls it n times, each expected to come back; what was printed meanwhile.
std::string fx_call_logged(uint32_t entry, int n = 1);

// A switch a test sets before rd_init.
struct FxEnv {
    const char* name;
    const char* value;
};
// Unsets every switch the layer reads (fixture prefix "TG").
void fx_clear_switches();

// I/O writes the port saw, as "addr<-value/size".
extern std::vector<std::string> fx_io_writes;
extern int fx_slices;  // slice-hook calls

uint32_t fx_d(int n);
void fx_set_d(int n, uint32_t v);
uint32_t fx_a(int n);
