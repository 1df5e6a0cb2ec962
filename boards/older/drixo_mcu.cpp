// The Drixo's board side: memory map and port wiring, A/D converter, interrupt priority,
// reset and the run loop around the translated I/O program.
#include "boards/older/drixo_mcu.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/older/older_board.h"
#include "platform/env.h"

ObDrixo ob_drixo;

namespace {

ObEventGrid* g_grid;
int g_adlog = -1;  // read at first use
unsigned long g_ad_starts;
unsigned long g_ad_reads[8];
unsigned long g_rp_count;
bool g_rp_read;
long g_rp_first = 1, g_rp_last = 0;  // empty range: no dump

constexpr uint8_t kIdle[16] = {0xFF, 0xFF, 0xFF, 0xDF, 0x7F, 0x7F, 0x7F, 0x7F,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// <prefix>_ADLOG (LV_ADLOG for lkv), set to anything.
bool adlog() {
    if (g_adlog < 0) {
        char name[48];
        g_adlog = env_flag(env_name(name, sizeof name, ob_board_prefix(), "ADLOG"), ENV_IS_SET);
    }
    return g_adlog == 1;
}
bool power_of_two(unsigned long n) { return n && !(n & (n - 1)); }

void evaluate(ObDrixo* d) {
    struct Src {
        int source, reg, bit;
    };
    static const Src kSrc[6] = {{2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {11, 1, 3}, {12, 1, 4}, {13, 1, 5}};
    for (const Src& s : kSrc) {
        if ((d->irq_req[s.reg] >> s.bit) & (d->irq_ctl[s.reg] >> s.bit) & 1) {
            d->cpu.irq_pending = 1;
            d->cpu.irq_vector = (uint16_t)(0xFFFC - 2 * s.source);
            return;
        }
    }
    d->cpu.irq_pending = 0;
}

void clear_io(ObDrixo* d) {
    memset(d->port_data, 0, sizeof d->port_data);
    memset(d->port_dir, 0, sizeof d->port_dir);
    memset(d->irq_req, 0, sizeof d->irq_req);
    memset(d->irq_ctl, 0, sizeof d->irq_ctl);
    d->adc_ctl = 0;
    d->adc_done_time = 0;
    d->mux_select = 0;
}

void update_mux(ObDrixo* d) { d->mux_select = ((d->port_data[0] & d->port_dir[0]) >> 7) & 1; }

uint8_t bit(uint8_t v, int n) { return (v >> n) & 1; }

uint8_t multiplexer(const ObDrixo* d) {
    const uint8_t i0 = d->input.b[0], i2 = d->input.b[2];
    const int s = d->mux_select ? 0 : 1;  // s = 0 reads the odd bits
    return (uint8_t)(bit(i0, 6 + s) << 7 | bit(i2, 0 + s) << 6 | bit(i2, 2 + s) << 5 | bit(i2, 4 + s) << 4 |
                     bit(i0, 4 + s) << 3 | bit(i0, 2 + s) << 2 | bit(i0, 0 + s) << 1 | bit(i2, 6 + s));
}

uint8_t read_sfr(ObDrixo* d, uint16_t a) {
    switch (a) {
    case 0xD6: {
        const uint8_t in = (uint8_t)(d->input.b[1] << 4 | d->input.b[1] >> 4);
        return (uint8_t)((in & ~d->port_dir[0]) | (d->port_data[0] & d->port_dir[0]));
    }
    case 0xD7: return d->port_dir[0];
    case 0xD8: return 0;
    case 0xD9: return 0xFF;
    case 0xDA: return (uint8_t)((multiplexer(d) & ~d->port_dir[2]) | (d->port_data[2] & d->port_dir[2]));
    case 0xDB: return d->port_dir[2];
    case 0xDC: return d->port_data[3] & d->port_dir[3];
    case 0xDD: return d->port_dir[3];
    case 0xE2: {
        d->irq_req[1] &= (uint8_t)~0x20;
        evaluate(d);
        const int ch = d->adc_ctl & 7;
        const uint8_t v = d->input.b[4 + ch];
        if (adlog() && power_of_two(++g_ad_reads[ch]))
            fprintf(stderr, "[AD] ch %d read %lu times, value %02X\n", ch, g_ad_reads[ch], v);
        return v;
    }
    case 0xE3: return d->adc_ctl;
    case 0xFC: case 0xFD: return d->irq_req[a - 0xFC];
    case 0xFE: case 0xFF: return d->irq_ctl[a - 0xFE];
    default: return 0;
    }
}

uint8_t read_own(ObDrixo* d, uint16_t a) {
    if (a < 0xC0) return d->ram_zp[a];
    if (a < 0x100) return read_sfr(d, a);
    if (a < 0x200) return d->ram_stack[a - 0x100];
    if (a == 0x2000) return d->input.b[3];
    if (a >= 0x3000 && a <= 0x3003) return d->input.b[12 + (a - 0x3000)];
    if (a >= 0x5000 && a < 0x5800) return d->dpram[a & 0x7FF];
    if (a >= 0x6000 && a < 0x7000) {
        d->irq_req[0] &= (uint8_t)~0x04;
        evaluate(d);
        return 0;
    }
    if (a >= 0x8000) return d->rom[a - 0x8000];
    return 0;
}

// "first,last": two decimal counts with first <= last; anything else dumps nothing.
void read_rpdump() {
    const char* v = getenv("ORV_DRIXO_RPDUMP");
    if (!v) return;
    char* end = nullptr;
    errno = 0;
    const long first = strtol(v, &end, 10);
    if (errno || end == v || *end != ',') return;
    const char* p = end + 1;
    const long last = strtol(p, &end, 10);
    if (errno || end == p || first < 0 || last < first) return;
    g_rp_first = first;
    g_rp_last = last;
}

void pre_step(void* user, ObM740State* s) {
    ObDrixo* d = (ObDrixo*)user;
    if (d->trace_hook && !s->irq_accepted) d->trace_hook(s->fetch_pc, s->cycles, d->trace_user);
    if (d->reset_request) {
        d->reset_request = 0;
        clear_io(d);
        ob_m740_reset(s);
        evaluate(d);
        s->forced_entry = -3;
    }
}

void complete_adc(ObDrixo* d) {
    if (d->adc_done_time == 0 || d->cpu.cycles < d->adc_done_time) return;
    if (g_grid) ob_clock_note(g_grid, d->adc_done_time);
    d->adc_done_time = 0;
    d->adc_ctl |= 0x08;
    d->irq_req[1] |= 0x20;
    evaluate(d);
}

}  // namespace

int ob_drixo_init(const uint8_t* program, uint8_t* dpram, ObEventGrid* grid) {
    ObDrixo* d = &ob_drixo;
    memset(d, 0, sizeof *d);
    d->rom = program;
    d->dpram = dpram;
    g_grid = grid;
    d->cpu.read = ob_drixo_read;
    d->cpu.write = ob_drixo_write;
    d->cpu.pre_step = pre_step;
    d->cpu.user = d;
    d->cpu.forced_entry = -1;
    ob_drixo_input_idle(&d->input);
    d->held = 1;
    return 0;
}

void ob_drixo_reset(int hold) {
    ObDrixo* d = &ob_drixo;
    if (hold) {
        d->held = 1;
        return;
    }
    if (!d->held || !d->rom) return;
    clear_io(d);
    d->held = 0;
    ob_m740_reset(&d->cpu);
    evaluate(d);
}

void ob_drixo_run(int32_t cycles) {
    ObDrixo* d = &ob_drixo;
    if (cycles <= 0) return;
    const uint64_t target = d->cpu.cycles + (uint64_t)cycles;
    for (;;) {
        if (d->held || d->cpu.stopped || !d->rom) {
            d->cpu.cycles = target;
            return;
        }
        ob_drixo_program(&d->cpu);
        complete_adc(d);
        if (d->cpu.cycles >= target) return;
    }
}

uint64_t ob_drixo_clock() { return ob_drixo.cpu.cycles; }

void ob_drixo_vblank() {
    ob_drixo.irq_req[0] |= 0x04;
    evaluate(&ob_drixo);
}

void ob_drixo_set_input(const ObCabinetInput* in) { ob_drixo.input = *in; }
void ob_drixo_get_input(ObCabinetInput* out) { *out = ob_drixo.input; }
void ob_drixo_input_idle(ObCabinetInput* out) { memcpy(out->b, kIdle, sizeof kIdle); }

uint8_t ob_drixo_read(void* user, uint16_t a) {
    ObDrixo* d = (ObDrixo*)user;
    const uint8_t own = read_own(d, a);
    if (!d->port_hook || !((a >= 0xD6 && a <= 0xFF) || (a >= 0x2000 && a < 0x7000))) return own;
    const uint8_t v = d->port_hook(a, own, d->port_user);
    if (!g_rp_read) {
        g_rp_read = true;
        read_rpdump();
    }
    ++g_rp_count;
    if ((long)g_rp_count >= g_rp_first && (long)g_rp_count <= g_rp_last)
        fprintf(stderr, "[DRIXO RP] %lu %X %X ours %X at %04X cyc %llu\n", g_rp_count, a, v, own, d->cpu.fetch_pc,
                (unsigned long long)d->cpu.cycles);
    return v;
}

void ob_drixo_write(void* user, uint16_t a, uint8_t v) {
    ObDrixo* d = (ObDrixo*)user;
    if (a < 0xC0) {
        d->ram_zp[a] = v;
    } else if (a < 0x100) {
        switch (a) {
        case 0xD6: d->port_data[0] = v; update_mux(d); break;
        case 0xD7: d->port_dir[0] = v; update_mux(d); break;
        case 0xD8: d->port_data[1] = v; break;
        case 0xDA: d->port_data[2] = v; break;
        case 0xDB: d->port_dir[2] = v; break;
        case 0xDC: d->port_data[3] = v; break;
        case 0xDD: d->port_dir[3] = v; break;
        case 0xE3:
            d->adc_ctl = v;
            if (!(v & 0x08)) {
                static ObEventGrid none;
                d->adc_done_time = ob_clock_round(g_grid ? g_grid : &none, d->cpu.cycles) + 50;
            }
            if (adlog() && power_of_two(++g_ad_starts))
                fprintf(stderr, "[AD] start #%lu ctrl %02X cyc %llu held %d\n", g_ad_starts, v,
                        (unsigned long long)d->cpu.cycles, d->held);
            break;
        case 0xFC: case 0xFD: d->irq_req[a - 0xFC] = v; evaluate(d); break;
        case 0xFE: case 0xFF: d->irq_ctl[a - 0xFE] = v; evaluate(d); break;
        default: break;
        }
    } else if (a < 0x200) {
        d->ram_stack[a - 0x100] = v;
    } else if (a >= 0x5000 && a < 0x5800) {
        d->dpram[a & 0x7FF] = v;
        if (d->dpram_write_hook) d->dpram_write_hook(a & 0x7FFu, v, d->dpram_write_user);
    }
}

void ob_drixo_set_trace_hook(ObDrixoTraceFn fn, void* user) {
    ob_drixo.trace_hook = fn;
    ob_drixo.trace_user = user;
}
void ob_drixo_set_dpram_write_hook(ObDrixoDpramWriteFn fn, void* user) {
    ob_drixo.dpram_write_hook = fn;
    ob_drixo.dpram_write_user = user;
}
void ob_drixo_set_port_hook(ObDrixoPortHookFn fn, void* user) {
    ob_drixo.port_hook = fn;
    ob_drixo.port_user = user;
    ob_drixo.cpu.irq_inhibit = fn != nullptr;
}
void ob_drixo_force_call(uint16_t addr) { ob_drixo.cpu.forced_entry = addr; }
void ob_drixo_request_reset() { ob_drixo.reset_request = 1; }
