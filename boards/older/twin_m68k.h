// The older board's two 68K runtime instances, master (CPU 0) and slave (CPU 1), each
// on a guest context (fiber) of its own: the scheduler switches into a CPU with a budget;
// translated code yields back at the first block end with the budget spent, keeping its
// native call stack until the next switch.
#pragma once
#include <cstdint>

#include "core/m68k_runtime.h"
#include "platform/guest_context.h"

struct ObCpuInstance {
    M68kCpu cpu;  // register file, shadow stack, statistics, budget (clock.budget), frame
    int index;    // 0 master, 1 slave
    char name[32];
    int32_t requested;   // budget handed to the current run
    GuestContext* guest;
    bool started;        // the guest context exists and has been entered
    bool returned;       // the program left its entry: dead until restarted
    bool regs_cleared;   // the register file was zeroed at the first start
    bool debug_entry;
};
extern ObCpuInstance ob_cpu[2];

// Binds both instances to their dispatch tables and names them "<short>-master" and
// "<short>-slave" (short: "lkv"). Flags and registers start cleared.
void ob_m68k_init(const M68kDispatchTable* master, const M68kDispatchTable* slave, const char* short_name);

// ---- Scheduler and host side ----
int32_t ob_m68k_run(int cpu, int32_t budget);  // instructions executed
void ob_m68k_fiber_restart(int cpu);            // the next run starts from the reset vectors
bool ob_m68k_returned(int cpu);
void ob_m68k_set_frame(int cpu, uint32_t frame);
uint32_t ob_m68k_trap_count(int cpu);
void ob_m68k_set_debug(int cpu, bool on);
bool ob_m68k_load_env(int cpu, const char* path);  // no trace build: false
uint32_t ob_m68k_reg32(int cpu, uint32_t offset);
uint16_t ob_m68k_get_sr(int cpu);

// ---- Translated code side (on m68k_cur) ----
void ob_m68k_yield();
int ob_m68k_debug_entry_hook(uint32_t pc);
inline bool ob_m68k_debug_on(const M68kCpu* c) { return reinterpret_cast<const ObCpuInstance*>(c)->debug_entry; }
