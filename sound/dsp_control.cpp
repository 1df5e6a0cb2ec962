// DSP board control: point ROM, context set-up, control byte, run with stop report,
// interrupts, the slave upload protocol and the status text.
#include "sound/dsp_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "sound/c25_core.h"

namespace {

// Runs a master C25 for a board: it loads the point ROM, builds the context, and starts and stops
// it by the control byte. dspc_init must come first, as it binds the config and creates the
// context the other calls test for. A start from stopped goes through reset_sequence, after which
// dspc_run executes slices and the interrupt calls latch IFR bits. A fault from the core sets
// d->fault, which blocks further runs until the next reset. The slave exists only as a flag, a
// word counter and a RAM image fed by the port 7 protocol.
void install_hooks(const DspControlConfig* cfg, C25State* c) {
    c->point_ram_base = cfg->point_ram_base;
    c->hook_poly_word = cfg->hook_poly_word;
    c->hook_block_begin = cfg->hook_block_begin;
    c->hook_pdp_done = cfg->hook_pdp_done;
    c->hook_slave_control = cfg->hook_slave_control;
    c->hook_upload_reset = cfg->hook_upload_reset;
}

// The one place where a stopped or faulted DSP is made ready to run again. PC and hooks are set
// after c25_reset, which leaves both to its caller.
void reset_sequence(DspControl* d) {
    C25State* c = d->ctx;
    c25_reset(c);
    d->fault = 0;
    c->pc = 0;
    install_hooks(d->cfg, c);
}

}  // namespace

// Reads every chip into a scratch buffer before touching d, so a failed load leaves the previous
// ROM in use.
bool dspc_load_point_rom(DspControl* d, const char* rom_dir) {
    const DspControlConfig* cfg = d->cfg;
    const char* const* names = cfg ? cfg->point_rom_names : nullptr;
    const int32_t n = cfg ? cfg->point_rom_banks : 0;
    if (!rom_dir || !names) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: no ROM folder or names\n");
        return false;
    }
    // The bound also keeps row * 4 + j inside the 12 names.
    if (n < 1 || n > 4) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: %d chips per plane\n", (int)n);
        return false;
    }
    const size_t chip = kDspcChipWords;
    uint8_t* planes = (uint8_t*)std::malloc((size_t)n * 3 * chip);
    int32_t* words = (int32_t*)std::malloc((size_t)n * chip * sizeof(int32_t));
    if (!planes || !words) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: out of memory\n");
        std::free(planes);
        std::free(words);
        return false;
    }
    for (int row = 0; row < 3; row++) {
        for (int j = 0; j < n; j++) {
            const char* name = names[row * 4 + j];
            char path[1024];
            int len = std::snprintf(path, sizeof path, "%s/%s", rom_dir, name ? name : "");
            FILE* f = (name && len > 0 && len < (int)sizeof path) ? std::fopen(path, "rb") : nullptr;
            size_t got = 0;
            if (f) {
                // Chips of one plane lie end to end: with n = 2 the low plane fills slots 0-1, the
                // middle 2-3 and the high 4-5.
                got = std::fread(planes + ((size_t)row * n + j) * chip, 1, chip, f);
                std::fclose(f);
            }
            // A null name, an overlong path and a file that does not open all arrive here with got
            // at 0. A longer file passes, with only its first 512 KB used.
            if (got != chip) {
                std::fprintf(stderr, "[DSP] cannot read %s\n", path);
                std::free(planes);
                std::free(words);
                return false;
            }
        }
    }
    const uint32_t total = (uint32_t)n * kDspcChipWords;
    const uint8_t* lo = planes;
    const uint8_t* mid = planes + (size_t)n * chip;
    const uint8_t* hi = planes + (size_t)2 * n * chip;
    for (uint32_t i = 0; i < total; i++) {
        uint32_t v = (uint32_t)hi[i] << 16 | (uint32_t)mid[i] << 8 | lo[i];
        // Carries bit 23 into the top byte, so 0xFFFFFE becomes -2.
        words[i] = (int32_t)(v << 8) >> 8;
    }
    std::free(planes);
    std::free(d->point_rom);
    d->point_rom = words;
    d->point_rom_size = total;
    // An existing context still holds the pointer just freed, so it has to be moved to the new
    // words.
    if (d->ctx) {
        d->ctx->point_rom = words;
        d->ctx->point_rom_size = total;
    }
    return true;
}

// May be called again: the context block is reused, so pointers to it stay valid, while its
// contents start from zero. If the ROM fails to load, it returns before the context or the run
// flags change.
bool dspc_init(DspControl* d, const DspControlConfig* cfg, const char* rom_dir) {
    d->cfg = cfg;
    if (!dspc_load_point_rom(d, rom_dir)) return false;
    C25State* c = d->ctx;
    if (c) {
        std::memset(c, 0, sizeof *c);  // a second start-up begins from a fresh context
    } else {
        c = (C25State*)std::calloc(1, sizeof(C25State));
        if (!c) {
            std::fprintf(stderr, "[DSP] out of memory\n");
            return false;
        }
    }
    // Has to follow the clearing above, which would wipe the program image.
    c25_install_internal_rom(c);
    c->pdp_list_enable = cfg->pdp_list_enable;
    c->shared = cfg->shared;
    c->point_rom = d->point_rom;
    c->point_rom_size = d->point_rom_size;
    c->idle_enable = 1;
    c->port3_bio = 1;
    c->step = cfg->step;
    c->idle_loop_pc = cfg->idle_pc;
    c->idle_loop_word = cfg->idle_word;
    install_hooks(cfg, c);
    d->ctx = c;
    d->control = 0;
    d->run = d->irq = d->slave = d->fault = 0;
    d->upload_state = 0;
    d->uploaded = 0;
    // Makes the next control write look the log switch up again.
    d->log_control = -1;
    return true;
}

void dspc_control_write(DspControl* d, uint8_t value) {
    if (d->log_control < 0)
        d->log_control = d->cfg && d->cfg->control_log_switch && env_text(d->cfg->control_log_switch) ? 1 : 0;
    // Logged before the repeat test, so ignored writes show up as well.
    if (d->log_control)
        std::printf("[DSP] control write %02X (was %02X, running %d) frame %u\n", value, d->control, d->run,
                    d->cfg->frame ? d->cfg->frame() : 0u);
    // A repeat must not disturb a running program. The byte starts at 0 after dspc_init, so a
    // first write of 0x00 is also a repeat.
    if (!d->ctx || value == d->control) return;
    d->control = value;
    switch (value) {
    case 0x00:
        d->run = d->irq = d->slave = 0;
        break;
    case 0x01:
        // Switching between 0x01 and 0xFF while running changes only the flags; the program
        // carries on where it was.
        if (!d->run) reset_sequence(d);
        d->run = d->irq = d->slave = 1;
        break;
    case 0xFF:
        if (!d->run) reset_sequence(d);
        d->run = 1;
        d->irq = 0;
        break;
    // Other values change no flag but are remembered: after 01, 55, 01 the last write is no repeat
    // and sets the flags again, without a reset.
    default:
        break;
    }
}

void dspc_run(DspControl* d, int32_t n) {
    C25State* c = d->ctx;
    if (!c || !d->run || d->fault || n <= 0) return;
    if (c25_run(c, n)) return;
    // run stays set after a fault, so the control byte has to pass through 0x00 before 0x01 or
    // 0xFF resets the DSP and clears this.
    d->fault = 1;
    if (d->cfg->format == DSPC_BASE) {
        std::fprintf(stderr, "[DSP] master stopped at %04X: %s\n", c->last_pc, c->error);
        return;
    }
    std::printf("[DSP] master stopped at %04X: %s\n", c->last_pc, c->error);
    std::printf("[DSP] program memory 0x4000:");
    for (int i = 0; i < 16; i++) std::printf(" %04X", c->prog[0x4000 + i]);
    std::printf("\n[DSP] around the stop:");
    // The cast wraps the address within 64K: for a stop at 0x0002 the listing begins at 0xFFFE.
    for (int i = -4; i <= 7; i++) std::printf(" %04X", c->prog[(uint16_t)(c->last_pc + i)]);
    std::printf("\n");
}

void dspc_irq_vblank(DspControl* d) {
    if (d->ctx && d->run && d->irq) d->ctx->ifr |= 0x01;
}

void dspc_irq_timer(DspControl* d) {
    if (d->ctx && d->run && d->irq) d->ctx->ifr |= 0x30;
}

// State 0 takes commands, and words other than 0, 1, 3 and 16 are ignored there. The sequence 1,
// 0x0100, 0xAAAA, 0xBBBB stores the last two words at 0x0100 and 0x0101 and adds 2 to uploaded.
// From then on every word is data, even a 0 or 3, until dspc_upload_reset.
void dspc_slave_control(DspControl* d, uint16_t word) {
    switch (d->upload_state) {
    case 0:
        if (word == 0) {
            d->slave = 0;
        } else if (word == 1) {
            d->upload_state = 1;
        } else if (word == 3 || word == 16) {
            d->slave = 1;
            if (d->cfg && d->cfg->on_slave_on) d->cfg->on_slave_on();
        }
        break;
    case 1:
        d->upload_addr = word;
        d->upload_state = 2;
        break;
    default:
        // The address wraps at 8192 words, so 0x2000 lands at 0. Without keep_slave_ram the word
        // is only counted.
        if (d->cfg && d->cfg->keep_slave_ram) d->slave_ram[d->upload_addr % kDspcSlaveRamWords] = word;
        d->upload_addr = (uint16_t)(d->upload_addr + 1);
        d->uploaded++;
        break;
    }
}

void dspc_upload_reset(DspControl* d) { d->upload_state = 0; }

int dspc_status(const DspControl* d, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    int n;
    const C25State* c = d->ctx;
    if (!c) {
        n = std::snprintf(buf, size, "dsp: none");
    } else if (d->cfg->format == DSPC_BASE) {
        n = std::snprintf(buf, size,
                          "dsp: ctrl %02X run %d irq %d slave %d fault %d pc %04X idle %d imr %X ifr %X "
                          "intm %d pdp %u steps %llu",
                          d->control, d->run, d->irq, d->slave, d->fault, c->pc, c->idle ? 1 : 0, c->imr, c->ifr,
                          c->intm, c->pdp_runs, (unsigned long long)c->steps);
    } else {
        n = std::snprintf(buf, size,
                          "dsp: ctrl %02X run %d irq %d slave %d (%ld words uploaded) fault %d pc %04X idle %d "
                          "imr %X ifr %X intm %d pdp %u steps %llu%s",
                          d->control, d->run, d->irq, d->slave, (long)d->uploaded, d->fault, c->pc,
                          c->idle ? 1 : 0, c->imr, c->ifr, c->intm, c->pdp_runs, (unsigned long long)c->steps, "");
    }
    if (n < 0) return 0;
    // snprintf gives the length the full text would have had; a cut text fills size - 1
    // characters, and that is what is returned.
    return (size_t)n >= size ? (int)(size - 1) : n;
}
