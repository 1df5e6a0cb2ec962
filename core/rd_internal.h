// State shared by the readable-replacement files of core/: the working table, the logs
// that check mode keeps while a checked call runs, and the probe's abort point.
#pragma once
#include <csetjmp>
#include <cstdint>
#include "core/m68k_runtime.h"
#include "core/rd_layer.h"

struct RdWriteRec {
    uint32_t addr;
    uint8_t* host;
    uint8_t old;
};
struct RdIoRec {
    uint32_t addr;
    int32_t size;
    uint32_t value;
};
struct RdReadRec {
    uint32_t addr;
    uint8_t* host;
};
constexpr int kRdIoLog = 256;
constexpr int kRdPollLog = 2048;
constexpr int kRdPollRegs = 15;  // D0-D7, A0-A6

struct RdIoLog {
    RdIoRec e[kRdIoLog];
    int32_t count;  // goes on counting past kRdIoLog
};
struct RdPollLog {
    uint32_t r[kRdPollLog][kRdPollRegs];
    int32_t count;
};

struct RdState {
    RdMode mode;
    RdTableRef tables[kRdMaxTables];
    int table_count;
    RdReplacement* work;
    uint32_t* addrs;  // work[i].addr, packed: the hook's search touches only these
    RdStats* stats;
    int count;
    uint32_t skip_once;  // 0: none
    uint32_t census_addr[kRdCensusSlots];
    uint32_t census_calls[kRdCensusSlots];
    int fuzz_rounds;     // <prefix>_RD_FUZZ
    int (*check_hook)(uint32_t addr, int index);  // set by rd_init in check mode

    // Logs of a checked call.
    RdWriteRec* wlog;
    uint32_t wlog_len, wlog_cap;
    RdIoLog io_writes;
    RdIoLog io_reads;
    int32_t replay_pos;
    int replay_mismatch;
    RdPollLog poll[2];  // 0 lifted, 1 replacement
    RdReadRec* rlog;
    uint32_t rlog_len, rlog_cap;
    uint8_t rom_bytes[256];
    int rom_byte_count;

    // Probe.
    int in_check;
    int probe_armed;
    jmp_buf probe_jmp;
    long abandoned;
    M68kFn watched_fn;
    int32_t watched_depth;
    int exited;
    uint32_t exit_target;

    // Fuzzing and reports: the random state (0 = not started), the switches looked up once.
    uint32_t rng;
    long leaks;
    int fuzz_env_read, fuzz_trace, leak_check;
    int flags_env_read, flags_on;
    uint32_t flags_reported[4096];
    int flags_reported_count;
};

extern RdState rd;

// Check mode's part of the entry hook: 0 or 1 as the hook returns.
int rd_check_hook(uint32_t addr, int index);
// Appends one byte to the write log before it changes.
void rd_wlog_push(uint32_t addr, uint8_t* host);
// Undoes the write log down to mark, newest first.
void rd_rollback(uint32_t mark);
// The fuzz phase of one checked call (check file calls it before the real probe).
void rd_fuzz_phase(int index);
// Check mode's exit report.
void rd_check_report();
// Slice tick from the layer: the running instance's own slice hook.
inline void rd_slice_if_spent() {
    M68kCpu* c = m68k_cur;
    if (c->clock.budget <= 0 && c->bind.slice) c->bind.slice();
}
