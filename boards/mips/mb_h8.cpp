// The sub-CPU and the JVS I/O board on the MIPS board: memory maps, ports, the JVS byte
// link, the clock chip, the board event schedule and the main CPU's start and stop.
#include "boards/mips/mb_h8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_h8_chip.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_vexa.h"
#include "platform/env.h"

namespace {

// Emulates two H8 CPUs against one board clock counted in main-CPU instructions. mb_h8_run_to
// moves the clock forward, stops at each IRQ1 pin event on the way, and has bring_to run the I/O
// board and then the sub-CPU up to that time in their own state counts. The running CPUs call back
// into the memory and port functions, which work on the shared record g. A sleeping CPU is skipped
// until its quiet time, so code that changes what it could notice must clear that time, and code
// that looks at its state must call settle first.
constexpr uint32_t kSubImage = 0x80000, kIoImage = 0x4000;
constexpr uint32_t kSubRamBase = 0xFFFD10, kSubRamBytes = 512;
constexpr uint32_t kIoRamBase = 0xC000, kIoRamEnd = 0xFF7F;
constexpr uint32_t kSharedBase = 0x080000, kSharedEnd = 0x08FFFF;
constexpr uint32_t kVexaBase = 0x280000, kVexaEnd = 0x287FFF;
constexpr uint32_t kSubIrqAddr = 0x300020;
constexpr uint16_t kSubIrqRaise = 0x3170;
constexpr uint32_t kCtlBase = 0x4C40000, kCtlEnd = 0x4C4000F;
constexpr uint32_t kWaveBytes = 16u << 20, kWaveHalf = 8u << 20;
constexpr int32_t kSubExtBit = 147;
// Board events in board ticks: the sub-CPU's event input is released every 37,476 ticks
// and asserted on the first 72 lines (814 ticks each) of every video frame.
constexpr uint64_t kReleasePeriod = 37476, kReleaseFirst = 36662, kLineTicks = 814;
// As a quiet time it keeps run_cpu and the fast path from running a CPU, and jvs_cross tests for
// it to tell a held CPU from a sleeping one.
constexpr uint64_t kNever = ~0ull;

// Switches read once by read_diag, with the line counters that limit the watch logs and the last
// port values that out_log compares against.
struct Diag {
    bool read;
    bool jvslog, outlog, subirqlog;
    long h8trace;
    long subwatch;  // -1: off
    long iowatch;   // -1: off
    int subwatch_r, subwatch_w, iowatch_n;
    bool swlog;
    long sw_from, sw_to;
    long subpinscan, iopinscan, inrscan;  // -1: off
    uint8_t last_out[2][16];
    bool printed[2][16];
};

MbH8Board g;
uint8_t g_sub_image[kSubImage];
uint8_t g_io_image[kIoImage];
uint8_t g_sub_ram[kSubRamBytes];
uint8_t g_io_ram[kIoRamEnd - kIoRamBase + 1];
std::vector<uint8_t> g_wave;
MbTimeSource g_time_source;
void* g_time_user;
Diag g_d;
int g_stop_lines;  // untranslated-code lines of both CPUs together

uint32_t frame_now() { return mb_cur ? mb_cur->frame : 0; }
const char* sw(const char* suffix) {
    static char name[64];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}
// -1 when unset or no number.
long sw_hex(const char* suffix) {
    char name[64];
    return (long)env_hex(mb_switch_name(name, sizeof name, suffix), (unsigned long)-1);
}
long sw_dec(const char* suffix) {
    char name[64];
    return env_decimal(mb_switch_name(name, sizeof name, suffix), -1);
}
// Reads the switches once; later calls return at the flag. Clearing g_d also resets the log
// counters, so the flag has to be set after that.
void read_diag() {
    if (g_d.read) return;
    g_d = Diag{};
    g_d.read = true;
    g_d.jvslog = sw("JVSLOG") != nullptr;
    g_d.outlog = sw("OUTLOG") != nullptr;
    g_d.subirqlog = sw("SUBIRQLOG") != nullptr;
    long t = sw_dec("H8TRACE");
    g_d.h8trace = t > 0 ? t : 0;
    g_d.subwatch = sw_hex("SUBWATCH");
    g_d.iowatch = sw_hex("IOWATCH");
    if (const char* v = sw("SWLOG")) {
        g_d.swlog = true;
        // Text that is not two numbers joined by a colon gives frames 598 to 645; with "700" the
        // first number is stored, then overwritten here.
        if (sscanf(v, "%ld:%ld", &g_d.sw_from, &g_d.sw_to) != 2) g_d.sw_from = 598, g_d.sw_to = 645;
    }
    g_d.subpinscan = sw_dec("SUBPINSCAN");
    g_d.iopinscan = sw_dec("IOPINSCAN");
    g_d.inrscan = sw_dec("INRSCAN");
}

// A pin scan forces one bit of one port (or register) number to 0, moving on every 40 frames.
uint8_t pin_scan(long from, int number, uint8_t v) {
    if (from < 0) return v;
    uint32_t f = frame_now();
    if ((long)f < from) return v;
    uint64_t d = f - (uint64_t)from;
    if ((int64_t)(d / 320 + 1) != number) return v;
    return (uint8_t)(v & ~(1u << ((d / 40) & 7)));
}

// ---- time ----
uint64_t ticks_to_insns(uint64_t ticks) {
    uint64_t n = mb_profile.ticks_num, d = mb_profile.ticks_den;
    return (ticks * d + n - 1) / n;
}
int64_t sub_states_at(uint64_t t) { return (int64_t)(t / mb_profile.sub_insns_per_state); }
int64_t io_states_at(uint64_t t) { return (int64_t)(t * mb_profile.io_states_num / mb_profile.io_states_den); }
uint64_t release_insn() { return ticks_to_insns(g.releases * kReleasePeriod + kReleaseFirst); }
uint64_t line_insn() { return ticks_to_insns(g.lines * kLineTicks); }
// Has to follow a change of g.releases or g.lines, because the loop and the fast path in
// mb_h8_run_to look only at g.next_event.
void update_next_event() {
    uint64_t r = release_insn(), l = line_insn();
    g.next_event = r < l ? r : l;
}
// The first main instruction at which a CPU would pass states s.
uint64_t sub_insn_past(int64_t s) { return ((uint64_t)s + 1) * mb_profile.sub_insns_per_state; }
// The same inverse for the I/O board, whose rate is a fraction, so the division rounds up to the
// first instruction that reaches state s + 1.
uint64_t io_insn_past(int64_t s) {
    uint64_t n = mb_profile.io_states_num, d = mb_profile.io_states_den;
    return (((uint64_t)s + 1) * d + n - 1) / n;
}
// The state a sleeping CPU can run to without looking: its next peripheral event, when
// nothing is pending.
int64_t quiet_until(MbH8Cpu* c, MbH8Periph* p) {
    if (!c->asleep) return -1;
    bool prio1;
    if (mb_h8_irq_pending(p, &prio1) >= 0) return -1;
    return c->states + mb_h8_periph_next_event(p) - 1;
}

// Runs a CPU to target states at board time t; a sleeping CPU with nothing due before t
// only has its states moved. quiet: the board time up to which that holds afterwards.
void run_cpu(MbH8Cpu* c, MbH8Periph* p, MbH8Program program, uint64_t* quiet, int64_t target, uint64_t t,
             uint64_t (*insn_past)(int64_t)) {
    if (c->states >= target) return;
    // Nothing can wake the CPU before *quiet, so moving its state count gives the same result as
    // running it. This holds only if whoever changes a pin or queue has set the quiet time to 0.
    if (t < *quiet) {
        c->states = target;
        return;
    }
    mb_h8_run(c, p, target, program);
    int64_t q = quiet_until(c, p);
    *quiet = q < 0 ? 0 : insn_past(q);
}
void run_io(uint64_t t) {
    if (g.io_loaded) run_cpu(&g.io, &g.io_periph, g.io_program, &g.io_quiet, io_states_at(t), t, io_insn_past);
}
void run_sub(uint64_t t) {
    if (!g.sub_loaded) return;
    int64_t target = sub_states_at(t);
    // A held sub-CPU executes nothing, but its state count and peripheral time still follow the
    // board, so it has no backlog to run when it starts.
    if (!g.sub_running) {
        g.sub.states = target;
        g.sub_periph.time = target;
        return;
    }
    run_cpu(&g.sub, &g.sub_periph, g.sub_program, &g.sub_quiet, target, t, sub_insn_past);
}
// The I/O board goes first, so bytes it sends are queued before the sub-CPU covers the same
// stretch of time. Bytes sent the other way clear io_quiet, and the I/O board looks at them on the
// next call.
void bring_to(uint64_t t) {
    run_io(t);
    run_sub(t);
    g.time = t;
    g.lagging = false;
}
// Brings lagging CPU states to the board time before anyone looks at them.
void settle() {
    if (g.lagging) bring_to(g.time);
}
// Makes the next run_sub really run the CPU instead of only moving its states, so it notices a
// changed pin.
void sub_touched() { g.sub_quiet = 0; }

// The peripherals are caught up before the pin changes, so that time already passed is handled
// with the old level. A held CPU ignores the change; sub_start applies the level kept in
// g.irq1_asserted.
void set_sub_irq1(int level) {
    if (!g.sub_running) return;
    mb_h8_periph_catch_up(&g.sub_periph);
    mb_h8_set_irq_pin(&g.sub_periph, 1, level);
    sub_touched();
}

// ---- output log ----
void out_log(int cpu, int port, uint8_t data, uint8_t ddr) {
    if (!g_d.outlog || port < 0 || port > 15) return;
    if (g_d.printed[cpu][port] && g_d.last_out[cpu][port] == data) return;
    g_d.printed[cpu][port] = true;
    g_d.last_out[cpu][port] = data;
    fprintf(stderr, "[OUT] frame %u: %s port %d %02X (ddr %02X)\n", frame_now(), cpu ? "io" : "sub", port, data, ddr);
}

// ---- switch and analog bytes ----
// The gun board's view of the switch word: a linked cabinet's held inputs and start pulse.
uint16_t held_switches() {
    uint16_t s = mb_inputs.switches;
    if (mb_link_inputs_held()) s &= kMbLinkHeldMask;
    // The start pulse is added after the mask, so holding the inputs cannot remove it.
    if (mb_link_start_pulse()) s |= 1;
    return s;
}
inline uint8_t bit(uint32_t v, int from, int to) { return (uint8_t)((v >> from & 1) << to); }

// Bits 0 and 1 are not used.
uint8_t gun_byte_a(uint16_t s) {
    return (uint8_t)~(bit(s, 0, 0) | bit(s, 1, 2) | bit(s, 3, 4) | bit(s, 7, 5) | bit(s, 6, 6) | bit(s, 8, 7));
}
// Bit 2 carries the lowest bit of the link id, and the profile's bits are merged before the
// inversion, so a bit set there reads as 0.
uint8_t gun_byte_b(uint16_t s) {
    return (uint8_t)~(bit(s, 4, 0) | bit(s, 5, 1) | (uint8_t)((mb_link_id_current() & 1) << 2) | mb_profile.io_switch_bits);
}
uint8_t reel_byte(uint16_t s) { return (uint8_t)~(bit(s, 3, 0) | bit(s, 6, 1) | bit(s, 7, 2) | bit(s, 4, 3)); }
// Bytes 0 to 2 are the low halves of x, y and y + 1, bytes 3 to 5 their high halves. With y =
// 0x01FF, bytes 2 and 5 read 0x00 and 0x02. With the gun off all six are 0.
uint8_t analog_byte(uint32_t k) {
    uint16_t x = mb_inputs.gun_off ? 0 : mb_inputs.gun_x, y = mb_inputs.gun_off ? 0 : mb_inputs.gun_y;
    uint16_t y1 = mb_inputs.gun_off ? 0 : (uint16_t)(y + 1);
    switch (k) {
        case 0: return (uint8_t)x;
        case 1: return (uint8_t)y;
        case 2: return (uint8_t)y1;
        case 3: return (uint8_t)(x >> 8);
        case 4: return (uint8_t)(y >> 8);
        case 5: return (uint8_t)(y1 >> 8);
        default: return 0;
    }
}
void sw_log(uint32_t a, uint8_t v) {
    if (!g_d.swlog) return;
    long f = (long)frame_now();
    if (f >= g_d.sw_from && f <= g_d.sw_to) fprintf(stderr, "[SW] %04X = %02X frame %u\n", a, v, frame_now());
}
// Addresses with no case here read 0xFF. The analog bytes at 0x7000 to 0x7005 answer for both
// board models; the 0x6000 registers depend on the model. The reel board takes the raw switch
// word, without the link's hold and start pulse.
uint8_t io_board_read(uint32_t a) {
    bool reel = mb_profile.io_board_model != 0;
    if (a >= 0x7000 && a <= 0x7005) return analog_byte(a - 0x7000);
    if (a == 0x7007) return 0;
    uint8_t v = 0xFF;
    bool sw_reg = false;
    if (!reel) {
        if (a == 0x6000) v = gun_byte_a(held_switches()), sw_reg = true;
        if (a == 0x6001) v = gun_byte_b(held_switches()), sw_reg = true;
    } else {
        switch (a) {
            case 0x6000: v = reel_byte(mb_inputs.switches), sw_reg = true; break;
            case 0x6002: v = mb_inputs.switches & 1 ? 0xF7 : 0xFF; break;
            case 0x6003: v = 0xFC; break;
            case 0x6006: v = (uint8_t)g.reel.encoder; break;
            case 0x6007: v = 0; break;
            default: break;
        }
        if (a >= 0x6000 && a <= 0x6003) v = pin_scan(g_d.inrscan, (int)(a - 0x6000 + 1), v);
    }
    if (sw_reg) sw_log(a, v);
    return v;
}
void io_board_write(uint32_t a, uint8_t v) {
    bool reel = mb_profile.io_board_model != 0;
    // Latch 1 sits at 0x6004 on the reel board and at 0x6002 on the other. Address 0x6003 is a
    // second latch only when the profile sets io_board_variant.
    uint32_t l1 = reel ? 0x6004 : 0x6002;
    if (a == l1) {
        if (a == 0x6002 && g_d.outlog && v != g.latch1)
            fprintf(stderr, "[OUT] frame %u: 0x6002 %02X -> %02X\n", frame_now(), g.latch1, v);
        g.latch1 = v;
    } else if (a == 0x6003 && mb_profile.io_board_variant) {
        g.latch2 = v;
    }
}

// ---- wave ROM ----
// One 8 MB half; the first half's failure leaves the chip silent.
bool read_wave(const char* folder, int32_t row, uint8_t* dest, bool first) {
    const MbRomFile* r = mb_profile_row(row);
    if (!r) return false;
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, r->name);
    FILE* f = fopen(path, "rb");
    size_t got = 0;
    if (f) {
        got = fread(dest, 1, kWaveHalf, f);
        fclose(f);
    }
    if (got == 0) {
        fprintf(stderr, "[H8] cannot read %s%s\n", path, first ? ": the Vexa is silent" : "");
        return false;
    }
    return true;
}

void sub_setup() {
    mb_h8_cpu_init(&g.sub, MB_H8_3002, mb_sub_read8, mb_sub_read16, mb_sub_write8, mb_sub_write16, nullptr);
    // Both CPUs point at the same counter, so the limit on these lines is shared rather than one
    // per CPU.
    g.sub.stop_lines = &g_stop_lines;
    mb_h8_periph_init(&g.sub_periph, MB_H8_3002, &g.sub, nullptr);
    g.sub_periph.sci[0].ext_bit_states = g.sub_periph.sci[1].ext_bit_states = kSubExtBit;
    g.sub_periph.cb = MbH8PeriphCallbacks{mb_sub_port_write, mb_sub_port_read, mb_jvs_sub_tx, mb_sub_rtc_read, nullptr};
}
void io_setup() {
    mb_h8_cpu_init(&g.io, MB_H8_3334, mb_io_read8, mb_io_read16, mb_io_write8, mb_io_write16, nullptr);
    g.io.stop_lines = &g_stop_lines;
    mb_h8_periph_init(&g.io_periph, MB_H8_3334, &g.io, nullptr);
    g.io_periph.cb = MbH8PeriphCallbacks{mb_io_port_write, mb_io_port_read, mb_jvs_io_tx, nullptr,
                                         mb_profile.io_board_model ? mb_io_analog_read : nullptr};
}
// Zeroing g also drops the clock chip, reel and program pointers, so they are set up again here.
// The time source lives outside g and survives. No CPU is loaded afterwards.
void clear_board() {
    g = MbH8Board{};
    mb_rtc_init(&g.rtc, g_time_source, g_time_user);
    mb_reel_init(&g.reel);
    g.sub_program = mb_sub_translated();
    g.io_program = mb_io_translated();
    g_stop_lines = 0;
    g.sub_quiet = g.io_quiet = kNever;  // a CPU left out or held never asks for a run
    update_next_event();
}

// Starts from the reset vector in image bytes 1 to 3, a 24-bit address, with interrupts masked. A
// start while already running begins again from the vector. The state count is set to the present
// board time, so the CPU does not run through time that passed while it was held.
void sub_start() {
    MbH8Cpu& c = g.sub;
    c.ccr = MB_H8_CCR_I;
    c.states = sub_states_at(g.time);
    c.pc = (uint32_t)g_sub_image[1] << 16 | (uint32_t)g_sub_image[2] << 8 | g_sub_image[3];
    c.asleep = 0;
    mb_h8_periph_reset(&g.sub_periph);
    g.sub_running = true;
    // Comes after the peripheral reset and after sub_running is set, so an IRQ1 level that arrived
    // while the CPU was held is applied to the fresh peripherals.
    mb_h8_set_irq_pin(&g.sub_periph, 1, g.irq1_asserted);
    sub_touched();
    fprintf(stderr, "[H8] sub-CPU started (main frame %u)\n", frame_now());
}

}  // namespace

// ---- Start ----

void mb_h8_load_and_start(const char* rom_folder) {
    read_diag();
    clear_board();
    memset(g_sub_ram, 0, sizeof g_sub_ram);
    memset(g_io_ram, 0, sizeof g_io_ram);
    if (mb_profile.load_sub_program && mb_profile.load_sub_program(rom_folder, g_sub_image, kSubImage)) {
        sub_setup();
        mb_h8_periph_reset(&g.sub_periph);
        // Loaded but not running: sub_quiet stays at kNever until the main CPU writes the control
        // register.
        g.sub_loaded = true;
    } else {
        fprintf(stderr, "[H8] cannot load the sub-CPU program from %s (the [ROM] line names the file): no sub-CPU\n",
                rom_folder);
    }
    if (mb_profile.load_io_program && mb_profile.load_io_program(rom_folder, g_io_image, kIoImage)) {
        io_setup();
        mb_h8_periph_reset(&g.io_periph);
        g.io.pc = (uint32_t)g_io_image[0] << 8 | g_io_image[1];
        g.io.ccr = MB_H8_CCR_I;
        g.io.asleep = 0;
        g.io_loaded = true;
        // The I/O board needs no start from the main CPU; 0 replaces the kNever of clear_board so
        // that the first bring_to runs it.
        g.io_quiet = 0;
    } else {
        fprintf(stderr, "[H8] cannot load the I/O-board program from %s (the [ROM] line names the file): no I/O board\n",
                rom_folder);
    }
    g_wave.assign(kWaveBytes, 0);
    // The second half is tried only after the first was read. The buffer is full size either way,
    // with zeros where nothing was loaded.
    if (read_wave(rom_folder, mb_profile.wave_rom_files[0], g_wave.data(), true))
        read_wave(rom_folder, mb_profile.wave_rom_files[1], g_wave.data() + kWaveHalf, false);
    mb_vexa_init(g_wave.data(), kWaveBytes);
}

// ---- Event schedule ----

void mb_h8_run_to(uint64_t a) {
    if (!g.io_loaded && !g.sub_loaded) return;
    if (a < g.time) a = g.time;  // board time never runs back
    // All three limits must lie ahead: no pin event is due and neither CPU has anything to do
    // before a.
    if (a < g.next_event && a < g.sub_quiet && a < g.io_quiet) {
        // Both asleep with nothing due: their states follow when someone looks.
        if (a > g.time) g.time = a, g.lagging = true;
        mb_vexa_catch_up();
        return;
    }
    while (g.next_event <= a) {
        // The CPUs are run up to the event before its pin changes, so they see the new level at
        // the right instruction and not earlier.
        bring_to(g.next_event);
        // Compares in ticks, since two different tick counts can round to the same instruction. On
        // a tie the line event goes first and the release follows on the next pass.
        uint64_t r = g.releases * kReleasePeriod + kReleaseFirst, l = g.lines * kLineTicks;
        if (r < l) {
            g.port8 |= 0x02;
            g.irq1_asserted = 0;
            set_sub_irq1(0);
            g.releases++;
        } else {
            if ((g.lines + 480) % 525 <= 71) {
                g.port8 &= (uint8_t)~0x02;
                g.irq1_asserted = 1;
                set_sub_irq1(1);
            }
            g.lines++;
        }
        update_next_event();
    }
    bring_to(a);
    mb_vexa_catch_up();
}

uint64_t mb_h8_time() { return g.time; }

// Puts the level in port 11 bit 7, and passes it to the A/D trigger pin only while the sub-CPU
// runs with external triggering enabled. settle comes first, so the CPU has lived through the time
// before the change.
void mb_h8_vblank_pin(int level) {
    if (!g.sub_loaded) return;
    settle();
    if (level && g_d.h8trace && frame_now() % (uint32_t)g_d.h8trace == 0)
        fprintf(stderr, "[H8T] frame %u sub PC %06X ccr %02X%s io PC %04X sense %d irq 13:%lu 26:%lu 53:%lu io28:%lu\n",
                frame_now(), (unsigned)g.sub.pc, g.sub.ccr, g.sub_running ? "" : " (held)", (unsigned)g.io.pc, g.sense,
                (unsigned long)g.sub.irq_taken[13], (unsigned long)g.sub.irq_taken[26],
                (unsigned long)g.sub.irq_taken[53], (unsigned long)g.io.irq_taken[28]);
    g.port11 = (uint8_t)((g.port11 & 0x7F) | (level ? 0x80 : 0));
    if (g.sub_running && (g.sub_periph.reg[MB_AD_ADCR] & MB_ADCR_TRGE)) {
        mb_h8_adtrg_pin(&g.sub_periph, level);
        sub_touched();
    } else {
        g.adtrg_level = (uint8_t)(level ? 1 : 0);
    }
}

bool mb_subcpu_control_write(uint32_t addr, int size, uint32_t value) {
    if (addr < kCtlBase || addr > kCtlEnd) return false;
    // A 32-bit write is split with the high half at the lower address. Value 1 written to
    // 0x4C40008 sends 0 to register 4 and 1 to register 5, which starts the sub-CPU.
    if (size == 4) {
        mb_subcpu_control_write(addr, 2, value >> 16);
        mb_subcpu_control_write(addr + 2, 2, value & 0xFFFF);
        return true;
    }
    uint32_t r = (addr - kCtlBase) / 2;
    // Register 2 drops the interrupt line that the sub-CPU raises in mb_sub_write16. Registers
    // other than 2 and 5 are accepted without effect.
    if (r == 2) {
        mb_irq_set_line(MB_IRQ_SUB, 0);
    } else if (r == 5 && g.sub_loaded) {
        settle();
        if ((value & 0xFFFF) != 0) {
            sub_start();
        } else {
            g.sub_running = false;
            g.sub_quiet = kNever;
            fprintf(stderr, "[H8] sub-CPU stopped\n");
        }
    }
    return true;
}

void mb_h8_print_state() {
    settle();
    char line[1024];
    if (g.sub_loaded) {
        mb_h8_state_line(&g.sub, line, sizeof line);
        fprintf(stderr, "%s\n", line);
    }
    if (g.io_loaded) {
        mb_h8_state_line(&g.io, line, sizeof line);
        fprintf(stderr, "%s\n", line);
    }
}

uint8_t mb_io_out_latch() { return g.latch1; }
uint8_t mb_io_out_latch2() { return g.latch2; }
int32_t mb_reel_turn(int32_t step) { return mb_reel_step(&g.reel, step); }

// Settles first, so the caller sees CPU states that match g.time. The pointer is to the live
// board, and changes made through it do not clear the quiet times.
MbH8Board* mb_h8_board() {
    settle();
    return &g;
}
// Dropping the flag makes read_diag look at the environment again, which it otherwise does once
// per run.
void mb_h8_reset_for_test() {
    g_d.read = false;
    read_diag();
    clear_board();
}
void mb_h8_set_time_source(MbTimeSource source, void* user) {
    g_time_source = source;
    g_time_user = user;
    mb_rtc_init(&g.rtc, source, user);
}

// ---- Sub-CPU memory ----

uint8_t mb_sub_read8(void*, uint32_t a) {
    a &= 0xFFFFFF;
    if (a < kSubImage) return g_sub_image[a];
    if (a >= kSharedBase && a <= kSharedEnd) return mb_shared_ram()[a - kSharedBase];
    if (a >= kVexaBase && a <= kVexaEnd) return mb_vexa_window_read8(a);
    if (a >= kSubRamBase && a < kSubRamBase + kSubRamBytes) return g_sub_ram[a - kSubRamBase];
    if (mb_h8_is_periph_addr(&g.sub_periph, a)) return mb_h8_periph_read(&g.sub_periph, a);
    return 0;
}

uint16_t mb_sub_read16(void*, uint32_t a) {
    a &= 0xFFFFFF;
    uint16_t v;
    // An even Vexa address is read as one 16-bit access. Other reads are two byte reads, high byte
    // first.
    if (a >= kVexaBase && a <= kVexaEnd && !(a & 1))
        v = mb_vexa_window_read16(a);
    else
        v = (uint16_t)(mb_sub_read8(nullptr, a) << 8 | mb_sub_read8(nullptr, (a + 1) & 0xFFFFFF));
    if (g_d.subwatch == (long)a && g_d.subwatch_r < 400) {
        g_d.subwatch_r++;
        fprintf(stderr, "[SUBW] frame %u R %06X = %04X pc %06X\n", frame_now(), a, v, (unsigned)g.sub.pc);
    }
    return v;
}

void mb_sub_write8(void*, uint32_t a, uint8_t v) {
    a &= 0xFFFFFF;
    if (a >= kSharedBase && a <= kSharedEnd) {
        mb_shared_ram()[a - kSharedBase] = v;
    } else if (a >= kVexaBase && a <= kVexaEnd) {
        mb_vexa_window_write8(a, v);
    } else if (a >= kSubRamBase && a < kSubRamBase + kSubRamBytes) {
        g_sub_ram[a - kSubRamBase] = v;
    } else if (mb_h8_is_periph_addr(&g.sub_periph, a)) {
        mb_h8_periph_write(&g.sub_periph, a, v);
    }
}

void mb_sub_write16(void*, uint32_t a, uint16_t v) {
    a &= 0xFFFFFF;
    if (g_d.subwatch == (long)a && g_d.subwatch_w < 400) {
        g_d.subwatch_w++;
        fprintf(stderr, "[SUBW] frame %u W %06X = %04X pc %06X\n", frame_now(), a, v, (unsigned)g.sub.pc);
    }
    if (a >= kVexaBase && a <= kVexaEnd) {
        mb_vexa_window_write16(a, v);
    } else if (a == kSubIrqAddr) {
        if (g_d.subirqlog)
            fprintf(stderr, "[SUBIRQ] %04X frame %u line %llu\n", v, frame_now(), (unsigned long long)g.lines);
        // Only this one value raises the main CPU's interrupt. The line then stays up until the
        // main CPU writes control register 2. Byte writes to this address do nothing.
        if (v == kSubIrqRaise) mb_irq_set_line(MB_IRQ_SUB, 1);
    } else if (mb_h8_is_periph_addr(&g.sub_periph, a)) {
        mb_h8_periph_write16(&g.sub_periph, a, v);
    } else {
        mb_sub_write8(nullptr, a, (uint8_t)(v >> 8));
        mb_sub_write8(nullptr, (a + 1) & 0xFFFFFF, (uint8_t)v);
    }
}

// ---- Sub-CPU ports, clock chip, JVS ----

uint8_t mb_sub_port_read(void*, int port) {
    uint8_t v;
    switch (port) {
        // The I/O board's sense output, set in mb_io_port_write, appears here as bit 1, low while
        // it is set.
        case 6: v = g.sense ? 0xFD : 0xFF; break;
        case 7: v = mb_profile.sub_port_bits; break;
        case 8: v = g.port8; break;
        case 10: v = g.port10; break;
        case 11: v = g.port11; break;
        default: v = 0xFF; break;
    }
    return pin_scan(g_d.subpinscan, port, v);
}

void mb_sub_port_write(void*, int port, uint8_t data, uint8_t ddr) {
    if (port == 8) {
        // Bit 1 is the IRQ1 pin, which belongs to the event schedule; a port write must not change
        // it.
        g.port8 = (uint8_t)((data & ~0x02) | (g.port8 & 0x02));
    } else if (port == 10) {
        g.port10 = data;
        mb_rtc_control(&g.rtc, g.port10, g.port11);
    } else if (port == 11) {
        // The top two bits are inputs and keep their value, among them the vblank level in bit 7.
        // The clock chip is updated after a write to either port because it takes lines from both.
        g.port11 = (uint8_t)((data & 0x3F) | (g.port11 & 0xC0));
        mb_rtc_control(&g.rtc, g.port10, g.port11);
    }
    out_log(0, port, data, ddr);
}

int mb_sub_rtc_read(void*, int ch) { return ch == 1 ? mb_rtc_read(&g.rtc) : -1; }

namespace {
// A JVS byte into the other CPU's channel-0 queue at its arrival time there.
void jvs_cross(const char* way, uint8_t byte, bool loaded, MbH8Periph* to, uint64_t arrival, uint64_t* quiet) {
    if (g_d.jvslog)
        fprintf(stderr, "[JVS] %s %02X frame %u line %llu\n", way, byte, frame_now(), (unsigned long long)g.lines);
    if (!loaded) return;
    // The byte is queued even while the sub-CPU is held; arrival is in the receiver's own states.
    mb_h8_sci_rx_push(to, 0, byte, (int64_t)arrival);
    if (*quiet != kNever) *quiet = 0;  // a held sub-CPU looks at its queue when it starts
}
uint64_t io_to_sub_den() { return (uint64_t)mb_profile.io_states_num * mb_profile.sub_insns_per_state; }
}  // namespace

// Converts the sender's state count to the sub-CPU's. With 2 I/O states per 3 instructions and 3
// instructions per sub state, I/O state 100 is instruction 150 and arrives at sub state 50.
void mb_jvs_io_tx(void*, int ch, uint8_t byte, int64_t at) {
    if (ch == 0)
        jvs_cross("io->sub", byte, g.sub_loaded, &g.sub_periph, (uint64_t)at * mb_profile.io_states_den / io_to_sub_den(),
                  &g.sub_quiet);
}

void mb_jvs_sub_tx(void*, int ch, uint8_t byte, int64_t at) {
    if (ch == 0)
        jvs_cross("sub->io", byte, g.io_loaded, &g.io_periph, (uint64_t)at * io_to_sub_den() / mb_profile.io_states_den,
                  &g.io_quiet);
}

// ---- I/O-board memory and ports ----

uint8_t mb_io_read8(void*, uint32_t a) {
    a &= 0xFFFF;
    if (a < kIoImage) return g_io_image[a];
    if (a >= kIoRamBase && a <= kIoRamEnd) return g_io_ram[a - kIoRamBase];
    if (mb_h8_is_periph_addr(&g.io_periph, a)) {
        uint8_t v = mb_h8_periph_read(&g.io_periph, a);
        if (a == 0xFFB7 || a == 0xFFBB) sw_log(a, v);
        return v;
    }
    return io_board_read(a);
}

uint16_t mb_io_read16(void*, uint32_t a) {
    a &= 0xFFFF;
    return (uint16_t)(mb_io_read8(nullptr, a) << 8 | mb_io_read8(nullptr, (a + 1) & 0xFFFF));
}

void mb_io_write8(void*, uint32_t a, uint8_t v) {
    a &= 0xFFFF;
    if (a >= kIoRamBase && a <= kIoRamEnd) {
        uint8_t& m = g_io_ram[a - kIoRamBase];
        // The test comes before the store, so the line can show the old value; writes that change
        // nothing are not counted.
        if (g_d.iowatch == (long)a && m != v && g_d.iowatch_n < 200) {
            g_d.iowatch_n++;
            fprintf(stderr, "[IOW] frame %u %04X = %02X (was %02X) pc %04X\n", frame_now(), a, v, m, (unsigned)g.io.pc);
        }
        m = v;
    } else if (mb_h8_is_periph_addr(&g.io_periph, a)) {
        // Writes below 0x4000 match no branch and are dropped, so the program image cannot be
        // overwritten.
        mb_h8_periph_write(&g.io_periph, a, v);
    } else if (a >= kIoImage) {
        io_board_write(a, v);
    }
}

void mb_io_write16(void*, uint32_t a, uint16_t v) {
    a &= 0xFFFF;
    if (mb_h8_is_periph_addr(&g.io_periph, a)) {
        mb_h8_periph_write16(&g.io_periph, a, v);
        return;
    }
    mb_io_write8(nullptr, a, (uint8_t)(v >> 8));
    mb_io_write8(nullptr, (a + 1) & 0xFFFF, (uint8_t)v);
}

uint8_t mb_io_port_read(void*, int port) {
    uint8_t v = 0xFF;
    if (port == 4) v = 0xEF;
    // Bit 4 goes low when switch bit 2 or bit 8 is set.
    if (port == 6) v = (mb_inputs.switches & 0x104) ? 0xEF : 0xFF;
    return pin_scan(g_d.iopinscan, port, v);
}

void mb_io_port_write(void*, int port, uint8_t data, uint8_t ddr) {
    // This bit is the sense line that the sub-CPU reads on its port 6.
    if (port == 4) g.sense = (uint8_t)(data >> 2 & 1);
    out_log(1, port, data, ddr);
}

// Scales the stored input down by 64, so 0x4000 becomes 0x100. The mask keeps the channel within
// the 8 entries used.
uint16_t mb_io_analog_read(void*, int ch) { return (uint16_t)(mb_inputs.analog[ch & 7] >> 6); }
