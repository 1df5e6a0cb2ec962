// The enhanced board's sound board: MCU map and ports, board clock and line events,
// reset line, trackball pulser, PCM rendering and dumps, MB87078 mix, Audio items.
#include "boards/enhanced/eb_sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sched.h"
#include "platform/env.h"
#include "sound/audio_mix.h"
#include "sound/audio_ring.h"
#include "sound/m37702_state.h"
#include "sound/pcm_chip.h"
#include "sound/sound_driver.h"
#include "sound/sound_rom.h"

namespace {

constexpr uint32_t kProgramRomBytes = 0x80000;
constexpr uint32_t kWaveRead = 0x400000;
constexpr uint64_t kBoardHz = 16384000;
// Board cycles in one video frame, 525 lines of about 520.94 cycles each, or about 59.9 frames a
// second at 16384000 Hz.
constexpr uint64_t kFrameCycles = 273495;
// Kept as a fraction because a slice is not a whole number of cycles: 16384000000 / 958496 is
// about 17093.45, and sixteen of them make one frame.
constexpr uint64_t kSliceNum = 16384000000ull;
constexpr uint64_t kSliceDen = 958496ull;
constexpr uint64_t kLineNum = 16384000000ull;
constexpr uint64_t kLineDen = 31450650ull;
// Board cycles per PCM output frame: 16384000 / 192 gives about 85333 frames a second.
constexpr uint32_t kFramesPerCycleDiv = 192;
constexpr uint32_t kRenderBlock = 512;
// Trackball speeds are worked out anew every 327680 cycles, which is 20 ms at the board clock.
constexpr uint64_t kTbWindow = 327680;

struct TbChannel {
    int32_t residual;
    uint64_t period;  // 0 = stopped
    // Board time of the next pulse. It has meaning only while period is nonzero.
    uint64_t next;
    uint8_t up;
};

// Turns the movement counters into timed count pulses for two MCU timers. counter wraps at 16
// bits, seen holds its value at the last evaluation, and residual carries movement too large for
// one window into the next.
struct EbTrackballPulser {
    uint16_t counter[2];
    uint16_t seen[2];
    int32_t residual[2];
    TbChannel ch[2];  // A, B
    uint64_t next_eval;
    uint8_t direct;  // 1: no rotation
    int8_t log;      // -1: not looked up
    uint32_t evals;
};

// The whole board state in one plain block, which eb_snd_reset_for_tests clears with memset. A
// member that owns memory or needs a nonzero start value must be saved there or set in
// board_defaults.
struct EbSoundBoard {
    uint8_t initialised, running, halted, audio_live, waves_loaded;
    uint8_t* program_rom;
    uint8_t* wave_memory;
    uint32_t wave_size;
    uint8_t pcm_shadow[4096];
    uint8_t internal_ram[896];
    uint64_t board_cycles, slice_remainder, reset_cycle;
    int64_t line_origin;
    uint64_t next_line;
    // Must be updated whenever next_line or line_origin changes, since deliver_lines and the slice
    // loop compare against this stored time.
    int64_t next_line_time;  // time of event next_line (kept with it)
    uint64_t samples_rendered;
    uint16_t buttons;
    uint16_t analog[8];
    uint8_t p4_last, p5_latch;
    uint8_t outputs[2];
    uint8_t mb_index;
    uint16_t mb_latch[4];
    // Percentages from 0 to 200, in slot order: front, pair 2, pair 3.
    int levels[3];
    double phase;
    uint16_t inputs_clear;
    bool log;
    FILE* dump;
    FILE* vexalog;
    char* vexalog_buffer;
    uint32_t dump_samples;
    EbTrackballPulser tb;
    float matrix[8];
    M377State cpu;
    VexaChip chip;
};

EbSoundBoard g;
EbSndServices g_services;

// Nonzero start values. Latch 0x07F is full gain in latch_gain, and phase 97 places the CPU's
// release 97 lines into a frame. The -1 makes tb_evaluate look up its log switch on first use.
void board_defaults() {
    for (int i = 0; i < 4; i++) g.mb_latch[i] = 0x07F;
    for (int i = 0; i < 3; i++) g.levels[i] = 100;
    g.phase = 97.0;
    g.tb.log = -1;
}

// Runs board_defaults before main. It is defined after g in the same source, so g is already
// constructed when this writes to it.
struct Defaults {
    Defaults() { board_defaults(); }
} g_defaults;

const char* tag() { return eb_desc && eb_desc->tag ? eb_desc->tag : "EB"; }
// Looks up a board-specific variable: tag "EB" with suffix "SNDLOG" reads EB_SNDLOG. The name
// buffer is static and is overwritten by the next call.
const char* tag_env(const char* suffix) {
    static char name[64];
    snprintf(name, sizeof name, "%s_%s", tag(), suffix);
    return env_text(name);
}

uint64_t line_cycles(uint64_t line) { return line * kLineNum / kLineDen; }

// The current board time. While the CPU runs this is its own cycle count offset by the moment of
// its release, so it can be ahead of board_cycles; while stopped, board_cycles is all there is.
uint64_t sound_time() { return g.running ? g.reset_cycle + g.cpu.cycles : g.board_cycles; }

// Raises each line interrupt that has come due, oldest first. Even events raise 16 and odd ones
// 20, matching the two lines per frame in eb_snd_line_event_time. Several can be delivered in one
// call if time has jumped.
void deliver_lines() {
    const int64_t now = (int64_t)sound_time();
    while (g.next_line_time <= now) {
        m377_raise_irq(&g.cpu, (g.next_line & 1) ? 20 : 16);
        g.next_line++;
        g.next_line_time = eb_snd_line_event_time(g.next_line);
    }
}

uint64_t pcm_target(uint64_t cycle) { return cycle / kFramesPerCycleDiv; }

// Called before the MCU touches a chip register, so samples up to this moment are mixed with the
// old register values and a change is heard at the right sample.
void pcm_catch_up() {
    if (g.waves_loaded) eb_snd_render_until(sound_time());
}

// Bit 0x40 clear mutes, 0x100 gives -32 dB, 0x80 gives full level, tested in that order. Otherwise
// the low six bits count half-decibel steps below 63: latch 0x06B holds 43, so 20 steps, -10 dB, a
// gain of about 0.316.
float latch_gain(uint16_t l) {
    if (!(l & 0x40)) return 0.0f;
    if (l & 0x100) return 0.025118863f;
    if (l & 0x80) return 1.0f;
    return (float)std::pow(10.0, -0.5 * (63 - (l & 0x3F)) / 20.0);
}

// Maps the second and third analog inputs to converter channels. A value outside 0 to 7 falls back
// to channel 0, which keeps the array accesses in latch_inputs within bounds.
int analog_index(int i) {
    int v = eb_desc ? eb_desc->analog_index[i] : i + 1;
    return v >= 0 && v < 8 ? v : 0;
}

// Extra output pairs named by the descriptor, in menu order: 2 then 3.
int extra_pairs(int which[2]) {
    int e = 0;
    if (eb_desc && eb_desc->out2_name) which[e++] = 2;
    if (eb_desc && eb_desc->out3_name) which[e++] = 3;
    return e;
}

// Menu item index to level slot (0 front, 1 pair 2, 2 pair 3); -1 outside the list.
int item_slot(int index) {
    int which[2];
    int e = extra_pairs(which);
    // With no extra pair there is no list at all, so even index 0 gives -1.
    if (e == 0 || index < 0 || index > e) return -1;
    // A board with only out3_name has which[0] = 3, so menu index 1 maps to slot 2 and slot 1 is
    // skipped.
    return index == 0 ? 0 : which[index - 1] - 1;
}

// Inputs are cut to 10 bits and written to both the converter's inputs and its result registers.
// If two inputs map to the same channel, the later one wins.
void latch_inputs(uint16_t buttons, int a0, int a1, int a2) {
    g.buttons = buttons;
    const int ch[3] = {0, analog_index(0), analog_index(1)};
    const int v[3] = {a0 & 0x3FF, a1 & 0x3FF, a2 & 0x3FF};
    for (int i = 0; i < 3; i++) {
        g.analog[ch[i]] = (uint16_t)v[i];
        g.cpu.analog_in[ch[i]] = (uint16_t)v[i];
        g.cpu.analog_result[ch[i]] = (uint16_t)v[i];
    }
}

// Clearing running makes sound_time fall back to board_cycles, so board time and PCM output go on
// without the CPU until the next release from reset.
void report_halt() {
    printf("[SND] cannot execute at %06X (op 0x%03X) -- sound halted\n", (unsigned)g.cpu.fault_addr,
           (unsigned)g.cpu.fault_opcode);
    fflush(stdout);
    g.halted = 1;
    g.running = 0;
}

bool tb_game() { return eb_desc && eb_desc->trackball; }

// The earliest moment at which eb_snd_trackball_step has work: the next evaluation or a running
// channel's next pulse. The slice loop stops the CPU there.
uint64_t tb_next_deadline() {
    uint64_t t = g.tb.next_eval;
    for (const TbChannel& c : g.tb.ch)
        if (c.period && c.next < t) t = c.next;
    return t;
}

// Speed 0 stops the channel; full speed 1 gives 16384000 / 1270, a pulse every 12901 cycles.
void tb_set_channel(TbChannel* c, double speed, bool up, uint64_t e) {
    c->up = up ? 1 : 0;
    const double m = std::fabs(speed);
    if (m > 0.0008) {
        uint64_t period = (uint64_t)(0.5 + (double)kBoardHz / (20.0 + 1250.0 * m));
        // A pending pulse may be pulled earlier but is never pushed back. At slow speeds the
        // period is longer than the evaluation window, so restarting the wait each time would keep
        // the pulse from ever coming.
        if (!c->period || e + period < c->next) c->next = e + period;
        c->period = period;
    } else {
        c->period = 0;
    }
}

void tb_evaluate() {
    EbTrackballPulser& t = g.tb;
    const uint64_t e = t.next_eval;
    double speed[2];
    for (int i = 0; i < 2; i++) {
        // The 16-bit difference survives counter wrap: from 0xFFFB to 0x0005 is a movement of 10,
        // not a huge negative one.
        int32_t delta = (int16_t)(uint16_t)(t.counter[i] - t.seen[i]);
        t.seen[i] = t.counter[i];
        int32_t total = t.residual[i] + delta;
        // One window takes at most 127 counts. A movement of 300 is spent as 127, 127 and 46 over
        // three windows, with the rest waiting in residual.
        int32_t step = total > 127 ? 127 : total < -127 ? -127 : total;
        t.residual[i] = total - step;
        speed[i] = step / 127.0;
    }
    double a, b;
    if (t.direct) {
        a = speed[1];
        b = speed[0];
    } else {
        // Without the direct setting, the two axes are rotated by 45 degrees; 0.7071 is one over
        // the square root of two, so the length of the movement is kept.
        a = (speed[0] + speed[1]) * 0.7071067811865476;
        b = (speed[0] - speed[1]) * 0.7071067811865476;
    }
    if (t.log < 0) t.log = tag_env("TBLOG") ? 1 : 0;
    if (++t.evals % 50 == 0 && t.log) {
        const uint8_t* r = g.cpu.sfr;
        printf("[TB] counters %04X %04X  speed x %+.2f y %+.2f  A2 mode %02X reg %02X%02X  A3 mode %02X reg "
               "%02X%02X  start %02X updown %02X\n",
               t.counter[0], t.counter[1], b, a, r[0x58], r[0x4B], r[0x4A], r[0x59], r[0x4D], r[0x4C], r[0x40],
               r[0x44]);
    }
    tb_set_channel(&t.ch[0], a, a >= 0, e);
    // The second channel counts up for a negative or zero speed, the reverse of the first.
    tb_set_channel(&t.ch[1], b, b <= 0, e);
    t.next_eval = e + kTbWindow;
}

void write_u16(FILE* f, int16_t v) {
    uint8_t b[2] = {(uint8_t)v, (uint8_t)((uint16_t)v >> 8)};
    fwrite(b, 1, 2, f);
}

}  // namespace

int64_t eb_snd_line_event_time(uint64_t k) {
    const uint64_t line = (k / 2) * 525 + ((k & 1) ? 480 : 240);
    return g.line_origin + (int64_t)line_cycles(line);
}

// ---- ROMs and start-up ----

bool eb_snd_read_rom(const char* folder, const char* name, uint8_t* buffer, size_t length, bool allow_short) {
    char path[1024];
    long n = snd_rom_read(folder, name, buffer, length, path, sizeof path);
    if (n < 0) return false;
    if ((size_t)n == length || (n > 0 && allow_short)) return true;
    printf("[SND] cannot read %s\n", path);
    return false;
}

// Loads the ROMs, prepares chip, mix and MCU, and opens the optional dumps. The CPU stays stopped
// until eb_snd_syscon_write releases it. Missing wave ROMs do not fail start-up: the MCU still
// runs, but nothing is rendered.
bool eb_snd_init(const char* rom_dir) {
    eb_board_set_snd_reset_hook(eb_snd_syscon_write);
    if (!eb_desc) return false;
    g.log = tag_env("SNDLOG") != nullptr;
    const uint32_t wave_size = eb_desc->wave_size > 0 ? (uint32_t)eb_desc->wave_size : 0;
    if (!g.program_rom) g.program_rom = (uint8_t*)calloc(1, kProgramRomBytes);
    if (!g.wave_memory || g.wave_size != wave_size) {
        free(g.wave_memory);
        // An empty wave area still gets one byte, so a null pointer here means that allocation
        // failed.
        g.wave_memory = (uint8_t*)calloc(1, wave_size ? wave_size : 1);
        g.wave_size = wave_size;
    }
    if (!g.program_rom || !g.wave_memory) return false;
    if (!eb_snd_read_rom(rom_dir, eb_desc->sound_rom, g.program_rom, kProgramRomBytes, false)) return false;
    g.waves_loaded = 0;
    for (int i = 0; i < 2; i++) {
        // The second wave ROM is tried only after the first has loaded. If it is named but fails,
        // waves_loaded becomes 0 and PCM is off altogether.
        if (i == 1 && (!g.waves_loaded || !eb_desc->wave_roms[1])) break;
        const uint32_t off = (uint32_t)eb_desc->wave_offsets[i];
        const uint32_t room = off < wave_size ? wave_size - off : 0;
        const uint32_t len = room < kWaveRead ? room : kWaveRead;
        g.waves_loaded = len > 0 && eb_snd_read_rom(rom_dir, eb_desc->wave_roms[i], g.wave_memory + off, len, true);
    }
    if (g.waves_loaded) {
        for (int i = 0; i < 2; i++) {
            if (!eb_desc->wave_roms[i] || !eb_desc->wave_swap[i]) continue;
            const uint32_t off = (uint32_t)eb_desc->wave_offsets[i];
            // The subtraction cannot wrap: waves_loaded is set only if each named ROM had an
            // offset below wave_size. An odd last byte is then left out of the swapping.
            uint32_t n = wave_size - off < kWaveRead ? wave_size - off : kWaveRead;
            n &= ~1u;
            for (uint32_t k = 0; k < n; k += 2) {
                uint8_t t = g.wave_memory[off + k];
                g.wave_memory[off + k] = g.wave_memory[off + k + 1];
                g.wave_memory[off + k + 1] = t;
            }
        }
        pcm_init(&g.chip, g.wave_memory, wave_size);
        pcm_reset(&g.chip);
    }
    eb_snd_update_mix();
    m377_init(&g.cpu, eb_snd_mem_read, eb_snd_mem_write, nullptr);
    g.cpu.sfr_read_hook = eb_snd_port_read;
    g.cpu.sfr_write_hook = eb_snd_port_write;
    // A translation table that is already installed is left in place.
    if (!snd_xlat_table()) snd_xlat_install(&snd_translated_program);
    eb_m377_banner();
    if (const char* p = tag_env("AUDIODUMP")) {
        g.dump = fopen(p, "wb");
        if (g.dump) {
            // Writes a header for zero samples to reserve its place; eb_snd_close_dumps rewrites
            // it with the real count.
            audio_wav_write_header_at(g.dump, 0, AUDIO_CHIP_RATE);
            printf("[SND] dumping the front pair to %s\n", p);
        } else {
            printf("[SND] cannot write %s\n", p);
        }
    }
    if (const char* p = tag_env("VEXALOG")) {
        g.vexalog = fopen(p, "w");
        if (g.vexalog) {
            if (!g.vexalog_buffer) g.vexalog_buffer = (char*)malloc(1 << 20);
            // setvbuf must come before the first write, and the buffer must outlive the open file.
            if (g.vexalog_buffer) setvbuf(g.vexalog, g.vexalog_buffer, _IOFBF, 1 << 20);
            fprintf(g.vexalog, "# ours: time = MCU cycles / %llu\n", (unsigned long long)kBoardHz);
        }
    }
    if (tag_env("MCUTRAP")) g.cpu.stray_armed = 1;
    if (const char* p = tag_env("SNDPHASE")) {
        char* end = nullptr;
        double v = strtod(p, &end);
        // The whole text must be a finite number. Negative values are accepted and make the
        // release from reset use a line origin of 0.
        if (end != p && *end == 0 && std::isfinite(v) && v <= 525.0) g.phase = v;
        else printf("[SND] %s_SNDPHASE=%s ignored: not a number up to 525\n", tag(), p);
    }
    const char* clear = env_text("KVRA_INPUTS_CLEAR");
    // A hexadecimal mask of input bits that the MCU will read as 0, which is the pressed state
    // because the port is active low.
    g.inputs_clear = clear ? (uint16_t)strtoul(clear, nullptr, 16) : 0;
    g.initialised = 1;
    // Records the neutral state too, with the first axis centred at 512, so a recording starts
    // from the same inputs as the board.
    if (g_services.record_inputs) g_services.record_inputs(0, 512, 0, 0);
    latch_inputs(0, 512, 0, 0);
    return true;
}

// ---- MCU memory map ----

uint8_t eb_snd_mem_read(void*, uint32_t a) {
    if (a >= 0x200000 && a < 0x280000) return g.program_rom[a - 0x200000];
    if (a >= 0xC000 && a < 0x10000) return g.program_rom[a];
    // The exclusive-or swaps the bytes of each pair, because the MCU is little-endian and the 68K
    // big-endian: MCU address 0x4000 is byte 1 of the shared RAM. The write path must use the same
    // swap.
    if (a >= 0x4000 && a < 0xC000) return eb_board_mem()->sound_ram[(a - 0x4000) ^ 1];
    if (a >= 0x2000 && a < 0x3000) {
        if (!g.waves_loaded) return 0;
        pcm_catch_up();
        return pcm_window_byte(pcm_read(&g.chip, (a - 0x2000) >> 1), a);
    }
    if (a >= 0x80 && a < 0x400) return g.internal_ram[a - 0x80];
    return 0;
}

void eb_snd_mem_write(void*, uint32_t a, uint8_t v) {
    if (a >= 0x4000 && a < 0xC000) {
        if (a == 0xBD00 || a == 0xBD01) eb_mbox_log(eb_sched_slice_count() / 16, a, v);
        eb_board_mem()->sound_ram[(a - 0x4000) ^ 1] = v;
    } else if (a >= 0x2000 && a < 0x3000) {
        const uint32_t off = a - 0x2000;
        // Each byte is logged as a word with a mask. Writing 0x12 to 0x2003 logs register offset
        // 2, value 1200, mask ff00.
        if (g.vexalog)
            fprintf(g.vexalog, "%.9f %x %x %x\n", (double)sound_time() / (double)kBoardHz, off & ~1u,
                    (off & 1) ? (unsigned)v << 8 : (unsigned)v, (off & 1) ? 0xFF00u : 0x00FFu);
        uint32_t reg;
        uint16_t word;
        // The latch call stands first so the shadow registers follow each write even when no wave
        // ROM is loaded.
        if (pcm_window_latch(g.pcm_shadow, off, v, &reg, &word) && g.waves_loaded) {
            pcm_catch_up();
            pcm_write(&g.chip, reg, word, 0xFFFF);
        }
    } else if (a >= 0x80 && a < 0x400) {
        g.internal_ram[a - 0x80] = v;
    } else if (a == 0x308000) {
        uint16_t& l = g.mb_latch[g.mb_index & 3];
        // Index bits 2 to 4 become latch bits 6 to 8, and the low two bits choose the latch, so
        // the index must be written before the data. Index 0x06 with data 0x3F sets latch 2 to
        // 0x07F.
        uint16_t nv = (uint16_t)(((g.mb_index << 4) & 0x1C0) | (v & 0x3F));
        if (nv != l) {
            l = nv;
            eb_snd_update_mix();
        }
    } else if (a == 0x308002) {
        g.mb_index = v & 0x1F;
    }
}

// Register 0x0A returns written pin levels and 0x0B returns the buttons, with the direction
// registers deciding bit by bit whether the latch or the pin is seen. Input bits of 0x0E read 0.
uint8_t eb_snd_port_read(void*, uint8_t reg, uint8_t value) {
    if (reg == 0x0A) {
        const uint8_t dir = g.cpu.sfr[0x0C];
        return (uint8_t)((value & dir) | (g.p4_last & ~dir));
    }
    if (reg == 0x0B) {
        const uint16_t w = (uint16_t)(~g.buttons & (eb_desc ? eb_desc->input_mask : 0xFFFF) & ~g.inputs_clear);
        // Bit 3 of the last value written to 0x0A picks the half: set gives the low byte, clear
        // the high byte. With button bit 0 pressed and a full mask, w is 0xFFFE and the low half
        // reads 0xFE.
        const uint8_t in = (g.p4_last & 0x08) ? (uint8_t)w : (uint8_t)(w >> 8);
        const uint8_t dir = g.cpu.sfr[0x0D];
        return (uint8_t)((in & ~dir) | (value & dir));
    }
    if (reg == 0x0E) return (uint8_t)(value & g.cpu.sfr[0x10]);
    return value;
}

void eb_snd_port_write(void*, uint8_t reg, uint8_t value) {
    if (reg == 0x0B) {
        g.p5_latch = value;
    } else if (reg == 0x0A) {
        // Outputs change on a rising strobe, not on the data write: the MCU writes 0x0B first,
        // then raises bit 5 for output byte 0 or bit 6 for byte 1. Holding a strobe high copies
        // nothing more.
        const uint8_t rising = (uint8_t)(value & ~g.p4_last);
        if (rising & 0x20) g.outputs[0] = g.p5_latch;
        if (rising & 0x40) g.outputs[1] = g.p5_latch;
        g.p4_last = value;
    } else if (reg == 0x32) {
        if (g_services.motor) g_services.motor(value);
    }
}

// ---- Time ----

void eb_snd_render_until(uint64_t cycle) {
    const uint64_t target = pcm_target(cycle);
    int16_t frames[kRenderBlock * 4];
    while (g.samples_rendered < target) {
        uint64_t left = target - g.samples_rendered;
        const uint32_t n = left < kRenderBlock ? (uint32_t)left : kRenderBlock;
        pcm_mix(&g.chip, frames, n);
        g.samples_rendered += n;
        if (g.audio_live) audio_out_push(frames, (int)n);
        if (g.dump) {
            for (uint32_t i = 0; i < n; i++) {
                write_u16(g.dump, frames[i * 4]);
                write_u16(g.dump, frames[i * 4 + 1]);
            }
            g.dump_samples += n;
        }
    }
}

void eb_snd_slice() {
    if (!g.initialised) return;
    // The remainder carries the fraction between calls. The first two slices advance 17093 cycles
    // and the third 17094, so the long-run rate stays exact.
    g.slice_remainder += kSliceNum;
    const uint64_t adv = g.slice_remainder / kSliceDen;
    g.slice_remainder -= adv * kSliceDen;
    const uint64_t target = g.board_cycles + adv;
    if (!g.running) {
        g.board_cycles = target;
        if (g.waves_loaded) eb_snd_render_until(target);
        return;
    }
    // The CPU may already be past this slice's end, through an earlier overshoot or
    // eb_snd_catch_up. Then only board time moves, and the lead is used up.
    if (g.halted || sound_time() >= target) {
        const uint64_t t = sound_time();
        g.board_cycles = target;
        if (g.waves_loaded) eb_snd_render_until(t > target ? t : target);
        return;
    }
    while (sound_time() < target) {
        deliver_lines();
        // The CPU is stopped at the next line event, pulse or slice end, whichever is first, so
        // interrupts and timer counts reach it close to their due time.
        uint64_t stop = (uint64_t)g.next_line_time;
        if (stop > target) stop = target;
        if (tb_game()) {
            eb_snd_trackball_step();
            const uint64_t d = tb_next_deadline();
            if (d < stop) stop = d;
        }
        // The MCU counts cycles from its own release, so the stop time is converted from board
        // time.
        if (stop > g.reset_cycle) eb_m377_idle_skip(&g.cpu, stop - g.reset_cycle);
        const int64_t diff = (int64_t)stop - (int64_t)sound_time();
        // Runs are at most 64 cycles and shrink as the stop nears, which limits overshoot. When
        // the stop is already reached, a run of 1 keeps the loop moving.
        const uint64_t n = diff < 0 ? 64 : diff == 0 ? 1 : diff < 64 ? (uint64_t)diff : 64;
        eb_m377_run(&g.cpu, n);
        if (g.cpu.halted) {
            report_halt();
            g.board_cycles = target;
            if (g.waves_loaded) eb_snd_render_until(target);
            return;
        }
    }
    const uint64_t t = sound_time();
    g.board_cycles = target;
    if (g.waves_loaded) eb_snd_render_until(t > target ? t : target);
}

// Lets the CPU run 64 cycles outside a slice. board_cycles is left alone, so the next slice starts
// from the later CPU time and runs that much less.
void eb_snd_catch_up() {
    if (!g.initialised || !g.running || g.halted) return;
    deliver_lines();
    if (tb_game()) eb_snd_trackball_step();
    eb_m377_run(&g.cpu, 64);
    if (g.cpu.halted) report_halt();
}

void eb_snd_syscon_write(uint8_t v) {
    if (!g.initialised || v == g.running) return;
    if (g.log)
        printf("[SND] syscon 0x16 <- %d after %llu board cycles\n", v & 0xFF, (unsigned long long)g.board_cycles);
    if (v == 0) {
        // Holding the CPU in reset only stops it; its registers are reset on the next release.
        g.running = 0;
        return;
    }
    // Samples before the release are mixed first, while the board clock is still the time base.
    if (g.waves_loaded) eb_snd_render_until(g.board_cycles);
    m377_reset(&g.cpu);
    g.halted = 0;  // released from reset: a halted driver starts over
    g.running = 1;
    g.reset_cycle = g.board_cycles;
    m377_raise_irq(&g.cpu, 16);
    m377_raise_irq(&g.cpu, 20);
    g.line_origin = g.phase >= 0 ? (int64_t)(g.board_cycles % kFrameCycles) -
                                       (int64_t)std::trunc(g.phase * (double)kFrameCycles / 525.0)
                                 : 0;
    // Event 2 x (frames - 2) lies before the reset whatever the origin (|origin| < a frame).
    const uint64_t frames = g.board_cycles / kFrameCycles;
    // Starts safely early, then steps to the first event strictly after the release, so events
    // from before it are not delivered in a burst.
    uint64_t k = frames >= 2 ? 2 * (frames - 2) : 0;
    while (eb_snd_line_event_time(k) <= (int64_t)g.board_cycles) k++;
    g.next_line = k;
    g.next_line_time = eb_snd_line_event_time(k);
    printf("[SND] sound CPU out of reset at board cycle %llu, PC=%04X\n", (unsigned long long)g.board_cycles,
           g.cpu.PC);
}

// ---- Inputs and outputs ----

void eb_snd_set_inputs(uint16_t buttons, int a0, int a1, int a2) {
    if (g_services.record_inputs) g_services.record_inputs(buttons, a0, a1, a2);
    latch_inputs(buttons, a0, a1, a2);
}

uint32_t eb_snd_outputs() { return (uint32_t)g.outputs[0] | (uint32_t)g.outputs[1] << 8; }
void eb_snd_set_audio_live(bool live) { g.audio_live = live ? 1 : 0; }

// ---- Trackball ----

void eb_snd_trackball_add(int dx, int dy) {
    // Wraps at 16 bits by design; tb_evaluate recovers the signed movement from the difference.
    g.tb.counter[0] = (uint16_t)(g.tb.counter[0] + dx);
    g.tb.counter[1] = (uint16_t)(g.tb.counter[1] + dy);
}
void eb_snd_trackball_get(uint16_t* x, uint16_t* y) {
    *x = g.tb.counter[0];
    *y = g.tb.counter[1];
}
void eb_snd_trackball_set(uint16_t x, uint16_t y) {
    g.tb.counter[0] = x;
    g.tb.counter[1] = y;
}
void eb_snd_trackball_set_direct(int direct) { g.tb.direct = direct == 1 ? 1 : 0; }

// Works through everything due up to now in time order. An evaluation goes before a pulse due at
// the same moment, since it can change that channel's direction or stop it.
void eb_snd_trackball_step() {
    const uint64_t now = sound_time();
    for (;;) {
        const uint64_t e = g.tb.next_eval;
        uint64_t first = e;
        for (const TbChannel& c : g.tb.ch)
            if (c.period && c.next < first) first = c.next;
        if (now < first) return;
        if (first == e) {
            tb_evaluate();
            continue;
        }
        for (int i = 0; i < 2; i++) {
            TbChannel& c = g.tb.ch[i];
            if (c.period && c.next == first) {
                m377_timer_count(&g.cpu, 2 + i, c.up);
                // The next pulse is counted from the due time, not from now, so late calls lose no
                // pulses and the rate does not drift.
                c.next += c.period;
            }
        }
    }
}

// ---- Mix and Audio items ----

void eb_snd_update_mix() {
    float gain[4];
    // The latches are in reverse order: mix channel 0 takes latch 3 and channel 3 takes latch 0.
    for (int c = 0; c < 4; c++) gain[c] = latch_gain(g.mb_latch[3 - c]);
    const float m = gain[0] > gain[1] ? gain[0] : gain[1];
    // Scales all four gains so the louder front channel becomes 1: gains 0.5, 0.25, 0.5 turn into
    // 1, 0.5, 1. If both front channels are muted the division is skipped.
    if (m > 0)
        for (float& x : gain) x /= m;
    float* x = g.matrix;
    for (int i = 0; i < 8; i++) x[i] = 0;
    // Entries 0 to 3 feed the left side and 4 to 7 the right. Front channels go to one side each,
    // while an extra channel goes equally to both.
    x[0] = gain[0] * (float)g.levels[0] / 100.0f;
    x[5] = gain[1] * (float)g.levels[0] / 100.0f;
    if (eb_desc && eb_desc->out2_name) x[2] = x[6] = gain[2] * eb_desc->out2_gain * (float)g.levels[1] / 100.0f;
    if (eb_desc && eb_desc->out3_name) x[3] = x[7] = gain[3] * eb_desc->out3_gain * (float)g.levels[2] / 100.0f;
    audio_out_set_mix(x);
    if (g.log)
        printf("[SND] mix L = %.3f %.3f %.3f %.3f   R = %.3f %.3f %.3f %.3f   (MB87078 latches %03X %03X %03X "
               "%03X)\n",
               x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], g.mb_latch[0], g.mb_latch[1], g.mb_latch[2],
               g.mb_latch[3]);
}

int eb_snd_output_count() {
    int which[2];
    int e = extra_pairs(which);
    return e > 0 ? e + 1 : 0;
}

const char* eb_snd_output_label(int index) {
    const int s = item_slot(index);
    if (s == 0) return "Front speakers";
    if (s == 1) return eb_desc->out2_name;
    if (s == 2) return eb_desc->out3_name;
    return "";
}

int eb_snd_output_level(int index) {
    const int s = item_slot(index);
    return s < 0 ? 0 : g.levels[s];
}

void eb_snd_set_output_level(int index, int level) {
    static const char* const kKeys[3] = {"mix_front", "mix_out2", "mix_out3"};
    const int s = item_slot(index);
    if (s < 0) return;
    // The clamped value is stored and saved, so the setting and the mix agree.
    g.levels[s] = level < 0 ? 0 : level > 200 ? 200 : level;
    if (g_services.set_int) g_services.set_int(kKeys[s], g.levels[s]);
    eb_snd_update_mix();
}

void eb_snd_load_mix() {
    static const char* const kKeys[3] = {"mix_front", "mix_out2", "mix_out3"};
    for (int s = 0; s < 3; s++) {
        int v = g_services.get_int ? g_services.get_int(kKeys[s], 100) : 100;
        g.levels[s] = v < 0 ? 0 : v > 200 ? 200 : v;
    }
    eb_snd_update_mix();
}

// ---- Dumps and status ----

void eb_snd_close_dumps() {
    // Clearing the pointers makes a second call harmless. The header is rewritten here because the
    // sample count is known only now.
    if (g.dump) {
        audio_wav_write_header_at(g.dump, g.dump_samples, AUDIO_CHIP_RATE);
        fclose(g.dump);
        g.dump = nullptr;
        printf("[SND] wrote %u samples (%.1f s)\n", g.dump_samples, g.dump_samples / 85333.0);
    }
    if (g.vexalog) {
        fclose(g.vexalog);
        g.vexalog = nullptr;
    }
}

void eb_snd_status(char* out, size_t size) {
    if (!out || size == 0) return;
    if (!g.initialised) {
        snprintf(out, size, "snd: none");
        return;
    }
    // Shows the buttons as masked by the descriptor; the bits that inputs_clear forces to 0 at the
    // port are not applied here.
    const uint16_t in = (uint16_t)(~g.buttons & (eb_desc ? eb_desc->input_mask : 0xFFFF));
    snprintf(out, size, "snd: run %d fault %d pc %02X%04X irqs %llu cycles %llu ps %04X out %04X in %04X ad %03X/%03X/%03X",
             g.running, g.halted, g.cpu.PG, g.cpu.PC, (unsigned long long)g.cpu.irq_count,
             (unsigned long long)g.cpu.cycles, g.cpu.PS, (unsigned)eb_snd_outputs(), in, g.analog[0],
             g.analog[analog_index(0)], g.analog[analog_index(1)]);
}

bool eb_snd_halted() { return g.halted != 0; }

// Copies the table, so the caller's need not stay alive. Null clears every service, including a
// record hook set separately.
void eb_snd_set_services(const EbSndServices* services) { g_services = services ? *services : EbSndServices{}; }
void eb_snd_set_record_hook(void (*hook)(uint16_t buttons, int a0, int a1, int a2)) { g_services.record_inputs = hook; }

M377State* eb_snd_cpu() { return &g.cpu; }
uint64_t eb_snd_board_cycles() { return g.board_cycles; }
uint64_t eb_snd_time() { return sound_time(); }
bool eb_snd_running() { return g.running != 0; }
int64_t eb_snd_line_origin() { return g.line_origin; }
uint64_t eb_snd_next_line() { return g.next_line; }
const float* eb_snd_mix_matrix() { return g.matrix; }
uint16_t eb_snd_mb_latch(int index) { return g.mb_latch[index & 3]; }
uint64_t eb_snd_samples_rendered() { return g.samples_rendered; }

void eb_snd_reset_for_tests() {
    // Files are closed before the memset would lose their handles. The ROM, wave and log buffers
    // are carried over so that the next eb_snd_init can reuse them.
    eb_snd_close_dumps();
    uint8_t* rom = g.program_rom;
    uint8_t* wave = g.wave_memory;
    uint32_t wave_size = g.wave_size;
    char* vb = g.vexalog_buffer;
    memset(&g, 0, sizeof g);
    g.program_rom = rom;
    g.wave_memory = wave;
    g.wave_size = wave_size;
    g.vexalog_buffer = vb;
    board_defaults();
    g_services = EbSndServices{};
}

int32_t eb_snd_trackball_residual(int i) { return g.tb.residual[i & 1]; }
uint64_t eb_snd_trackball_period(int ch) { return g.tb.ch[ch & 1].period; }
void eb_snd_set_board_cycles_for_tests(uint64_t cycles) { g.board_cycles = cycles; }
