// What translated code, the runtime and the memory map call of the readable-replacement
// layer: its flags and hooks. The flags are plain globals because the translated inner
// loop tests them on every routine entry and block end.
#pragma once
#include <cstdint>

// The two flags the guest memory's inline work-RAM path folds into its gates: each write
// recomputes the gates (m68k_memory_gates_changed), so no writer can leave them stale.
void m68k_memory_gates_changed();
struct RdGateFlag {
    int v;
    operator int() const { return v; }
    RdGateFlag& operator=(int x) {
        v = x;
        m68k_memory_gates_changed();
        return *this;
    }
    RdGateFlag& operator=(const RdGateFlag& o) { return *this = o.v; }
};

// Flags (all off until the layer switches them on).
extern int rd_hook_enabled;    // translated routine entries call rd_entry_hook
extern int rd_poll_side;       // non-zero: block ends call rd_record_poll
extern int rd_probe_watch;     // dispatches and tail jumps call rd_probe_exit_check
extern RdGateFlag rd_check_active;  // the memory map logs writes and holds back I/O
extern int rd_io_replay;       // I/O reads are served from the replay log
extern int rd_io_write_seen;   // an I/O write was held back in this probe
extern int rd_run_unverifiable;
extern RdGateFlag rd_read_logging;  // the memory map logs reads
extern int rd_fuzz_run;        // fuzz round: trap, division and unmapped reports stay silent

// Binds the layer to a 68K instance's binding: its probe abort, the fuzz rounds' quiet
// flag and the probe-exit watch on computed jumps. The base board's instances take it.
struct M68kBinding;
void rd_bind(M68kBinding* b);

// Hooks.
int rd_entry_hook(uint32_t entry);                 // 1: handled, the routine returns at once
int rd_probe_exit_check(uint32_t target, uint32_t from);
void rd_record_poll();
void rd_probe_abort();                             // leaves an armed probe; returns when none
void rd_log_io_read(uint32_t addr, int size, uint32_t value);
void rd_log_io_write(uint32_t addr, int size, uint32_t value);
uint32_t rd_replay_io_read(uint32_t addr, int size);
void rd_log_read(uint32_t addr, const uint8_t* host);
void rd_log_rom_read(uint8_t value);
void rd_log_write(uint32_t addr, const uint8_t* host);
