// Readable replacements: hand-written native functions that stand in for translated guest
// routines. Tables register here; rd_init builds the working table and picks the mode
// (off, running, check, census); the entry hook of translated code (core/rd_hooks.h)
// runs them. Check mode runs each replacement beside its translated routine and compares
// everything the guest could observe; fuzzing tries it first on perturbed inputs.
#pragma once
#include <cstdint>

// A replacement's result: 0 = returned by RTS, -1 = a nested call unwound past it, else
// the guest address where execution goes on (as after a jump).
typedef int32_t (*RdFn)();
// A translated routine that replacements call, with no arguments (an rd_thunk_XXXXXX).
typedef int (*RdThunk)();

struct RdReplacement {
    uint32_t addr;          // entry of the guest routine replaced
    RdFn fn;
    uint16_t kill_mask;     // bit n = Dn, bit 8 + n = An (n = 0-5)
    uint16_t scratch_mask;  // inside kill_mask: final value need not agree
    int32_t cycles;         // fixed charge after every call
    const char* name;
    int32_t no_fuzz;        // 1: check mode never fuzzes it
};

struct RdTableRef {
    const RdReplacement* entries;
    int32_t count;
};

struct RdStats {
    int32_t hook_calls, checked, passes, failures, unverifiable;
    int32_t fuzz_rounds, fuzz_failures, fuzz_unverifiable;
    int32_t cost_diffs;
    double lifted_total;
    int32_t samples, min, max;
};

enum RdMode { RD_OFF, RD_RUNNING, RD_CHECK, RD_CENSUS };

constexpr int kRdMaxTables = 64;
constexpr int kRdMaxDrawExtra = 24;
constexpr uint32_t kRdCensusSlots = 65536;

// Registers one table; the number of tables registered so far. A 65th ends the process
// with status 7. Programs call it from one explicit list, in a fixed order, before the
// main entry (never from static initialisers spread over files).
int rd_register_table(const RdReplacement* entries, int count);

// Start-up step 10: mode, working table, validation (status 7 on a bad table), switches,
// start line, and rd_exit_report registered at exit.
void rd_init();
// Census file in census mode, check report in check mode; nothing otherwise.
void rd_exit_report();

// A JSR from a replacement into translated code: 0 when the guest came back to ret, -1
// when it unwound past this call, else the address where the guest went on.
int32_t rd_call_lifted(RdThunk fn, uint32_t ret);

// Set by a replacement where its guest code ends a translated block.
extern int rd_block_end;
// Extra track pieces (0-24): the host's draw-distance setting, overridden by <prefix>_DRAW_EXTRA.
extern int rd_draw_extra;
// Set during a checked call's real probe (one replacement counts division overflows then).
extern int rd_real_call;
// The count that replacement keeps; printed by the check report.
extern long rd_divs_overflows;

// ---- State readers (menu, reports, tests) ----
RdMode rd_mode();
int rd_working_count();
const RdReplacement* rd_working_entry(int i);
const RdStats* rd_entry_stats(int i);
uint32_t rd_census_count(uint32_t addr);
long rd_leak_count();
long rd_abandoned_probes();

// Test aid: forgets every table, the working table, the statistics and the census, and
// puts every flag back to off (the random state of fuzzing starts over too).
void rd_reset_for_tests();
