// The two 68K instances on guest contexts: start from the reset vectors, run with a
// budget, yield at block ends and take the board's interrupts on each resume.
#include "boards/older/twin_m68k.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "boards/older/older_board.h"

// Runs two translated 68K programs, each on its own guest context, taking turns with the
// scheduler. ob_m68k_init binds them to the board; ob_m68k_run sets the budget and m68k_cur and
// switches in, and the program comes back through ob_m68k_yield, which takes pending interrupts
// once it is resumed. A context is created on an instance's first run, so ob_m68k_init must come
// before it.
ObCpuInstance ob_cpu[2];

static_assert(offsetof(ObCpuInstance, cpu) == 0, "translated code finds its instance from m68k_cur");

namespace {

// The binding's function pointers carry no CPU number, so the template parameter supplies it. The
// mask keeps 24 address bits.
template <int C>
uint32_t bus_read(uint32_t addr, int size) {
    return ob_board_read_sized(C, addr & 0xFFFFFF, size);
}
template <int C>
void bus_write(uint32_t addr, int size, uint32_t value) {
    ob_board_write_sized(C, addr & 0xFFFFFF, size, value);
}
template <int C>
int irq_level() {
    return ob_irq_highest(C);
}
template <int C>
void irq_ack(int level) {
    ob_irq_ack(C, level);
}

ObCpuInstance* running() { return reinterpret_cast<ObCpuInstance*>(m68k_cur); }

void fiber_main(void* arg) {
    ObCpuInstance* in = static_cast<ObCpuInstance*>(arg);
    // Registers are zeroed on the first start only; a restart keeps all but A7 and SR.
    uint32_t pc = m68k_reset(!in->regs_cleared);
    in->regs_cleared = true;
    m68k_dispatch(pc, M68K_IRQ_FRAME);
    fprintf(stderr, "[%s] the program returned from its entry (frame %u)\n", in->name, in->cpu.clock.frame);
    in->returned = true;
    // Keeps this function from ending; with returned set, ob_m68k_run answers 0 without switching
    // here.
    for (;;) guest_context_yield();
}

}  // namespace

void ob_m68k_init(const M68kDispatchTable* master, const M68kDispatchTable* slave, const char* short_name) {
    const M68kDispatchTable* tables[2] = {master, slave};
    for (int c = 0; c < 2; c++) {
        ObCpuInstance* in = &ob_cpu[c];
        // Old contexts go first, so both programs begin again at their reset vectors on the next
        // run.
        if (in->guest) guest_context_destroy(in->guest);
        in->guest = nullptr;
        M68kBinding bind{};
        bind.read = c ? bus_read<1> : bus_read<0>;
        bind.write = c ? bus_write<1> : bus_write<0>;
        bind.slice = ob_m68k_yield;
        bind.tag = "ZV";
        m68k_cpu_init(&in->cpu, tables[c], &bind);
        in->cpu.clock = SliceClock{};
        in->index = c;
        snprintf(in->name, sizeof in->name, "%s-%s", short_name ? short_name : "lkv", c ? "slave" : "master");
        in->requested = 0;
        in->started = in->returned = in->regs_cleared = in->debug_entry = false;
    }
}

int32_t ob_m68k_run(int cpu, int32_t budget) {
    ObCpuInstance* in = &ob_cpu[cpu];
    if (in->returned) return 0;
    if (!in->started) {
        // Never the running context: runs happen on the scheduler's side only.
        if (in->guest) guest_context_destroy(in->guest);
        in->guest = guest_context_create(GUEST_STACK_BYTES, fiber_main, in);
        if (!in->guest) {
            fprintf(stderr, "[%s] CreateFiber failed (%lu)\n", in->name, (unsigned long)errno);
            exit(1);
        }
        in->started = true;
    }
    in->requested = budget;
    in->cpu.clock.budget = budget;
    // Must be set before the switch, since running() finds the instance through it.
    m68k_cur = &in->cpu;
    guest_context_switch(in->guest);
    // Returns the part of the budget used: 1000 requested and -12 left gives 1012.
    return (int32_t)((int64_t)in->requested - in->cpu.clock.budget);
}

void ob_m68k_yield() {
    ObCpuInstance* in = running();
    // Interrupts are taken after the resume, so levels the board raised while this program was
    // suspended are seen.
    guest_context_yield();
    // Resumed by the next run of this instance.
    if (in->index)
        m68k_service_irqs(irq_level<1>, irq_ack<1>);
    else
        m68k_service_irqs(irq_level<0>, irq_ack<0>);
}

// Returns 1 after running the chosen target in place of the entry at pc, and 0 when there is no
// target or no translated function for it.
int ob_m68k_debug_entry_hook(uint32_t pc) {
    ObCpuInstance* in = running();
    uint32_t target = 0;
    if (!ob_debug_launch_target(in->index, pc, &target)) return 0;
    M68kFn fn = m68k_lookup(target);
    if (!fn) {
        fprintf(stderr, "[%s] debug: %06X is not a lifted entry\n", in->name, target);
        return 0;
    }
    fn(target);
    return 1;
}

// Just marks the instance: its next run replaces the context, so nothing is destroyed here.
void ob_m68k_fiber_restart(int cpu) {
    ob_cpu[cpu].started = false;
    ob_cpu[cpu].returned = false;
}
bool ob_m68k_returned(int cpu) { return ob_cpu[cpu].returned; }
void ob_m68k_set_frame(int cpu, uint32_t frame) { ob_cpu[cpu].cpu.clock.frame = frame; }
uint32_t ob_m68k_trap_count(int cpu) { return ob_cpu[cpu].cpu.stats.trap_count; }
void ob_m68k_set_debug(int cpu, bool on) { ob_cpu[cpu].debug_entry = on; }
bool ob_m68k_load_env(int cpu, const char* path) { return m68k_env_open(path, nullptr) != nullptr; }
uint32_t ob_m68k_reg32(int cpu, uint32_t offset) { return m68k_reg32(&ob_cpu[cpu].cpu.regs, offset); }
uint16_t ob_m68k_get_sr(int cpu) { return m68k_get_sr(&ob_cpu[cpu].cpu.regs); }
