// The base board's DSP glue: point ROM, the master C25 context bound to polygon RAM,
// control-register run/stop/reset, the interrupts and the five port hooks.
#include "sound/dsp_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "platform/env.h"
#include "render/render.h"
#include "sound/c25_core.h"

namespace {

struct DspBoard {
    C25State* ctx;
    int32_t* point_rom;
    uint32_t point_rom_size;
    uint8_t control;
    uint8_t run, irq, slave, fault;
    bool vblank_window;
    uint32_t collected;
    DspPolyRecord collector;
    int32_t upload_state;
    uint16_t upload_addr;
    uint16_t slave_ram[kDspSlaveRamWords];
    char dump_path[1024];
    bool dump_looked_up;
};

DspBoard g_dsp;

void install_hooks(C25State* c) {
    c->point_ram_base = kDspPointRamBase;
    c->hook_poly_word = dsp_poly_word;
    c->hook_block_begin = dsp_poly_block_begin;
    c->hook_pdp_done = dsp_pdp_done;
    c->hook_slave_control = dsp_slave_control;
    c->hook_upload_reset = dsp_slave_upload_reset;
}

void reset_sequence() {
    C25State* c = g_dsp.ctx;
    c25_reset(c);
    g_dsp.fault = 0;
    c->pc = 0;
    install_hooks(c);
}

void write_slave_dump() {
    if (!g_dsp.dump_looked_up) {
        g_dsp.dump_looked_up = true;
        char name[64];
        const char* p = env_text(env_name(name, sizeof name, core_switch_prefix(), "SLAVEDUMP"));
        if (p && std::strlen(p) < sizeof g_dsp.dump_path)
            std::snprintf(g_dsp.dump_path, sizeof g_dsp.dump_path, "%s", p);
        else if (p)
            std::fprintf(stderr, "[DSP] %s: path too long, ignored\n", name);
    }
    if (!g_dsp.dump_path[0]) return;
    uint8_t bytes[kDspSlaveRamWords * 2];
    for (int i = 0; i < kDspSlaveRamWords; i++) {
        bytes[2 * i] = (uint8_t)(g_dsp.slave_ram[i] >> 8);
        bytes[2 * i + 1] = (uint8_t)g_dsp.slave_ram[i];
    }
    FILE* f = std::fopen(g_dsp.dump_path, "wb");
    if (!f) return;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    ok = std::fclose(f) == 0 && ok;
    if (ok) std::fprintf(stderr, "[DSP] slave extram written to %s\n", g_dsp.dump_path);
    else std::fprintf(stderr, "[DSP] cannot write %s\n", g_dsp.dump_path);
}

}  // namespace

// ---- Point ROM ----

bool dsp_load_point_roms(const char* rom_dir) {
    if (!game_desc) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: no game\n");
        return false;
    }
    return dsp_load_point_rom_files(rom_dir, game_desc->point_roms, game_desc->point_rom_banks);
}

bool dsp_load_point_rom_files(const char* rom_dir, const char* const names[12], int32_t n) {
    if (!rom_dir || !names) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: no ROM folder or names\n");
        return false;
    }
    if (n < 1 || n > 4) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: %d chips per plane\n", (int)n);
        return false;
    }
    const size_t chip = kDspPointChipWords;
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
                got = std::fread(planes + ((size_t)row * n + j) * chip, 1, chip, f);
                std::fclose(f);
            }
            if (got != chip) {
                std::fprintf(stderr, "[DSP] cannot read %s\n", path);
                std::free(planes);
                std::free(words);
                return false;
            }
        }
    }
    const uint32_t total = (uint32_t)n * kDspPointChipWords;
    const uint8_t* lo = planes;
    const uint8_t* mid = planes + (size_t)n * chip;
    const uint8_t* hi = planes + (size_t)2 * n * chip;
    for (uint32_t i = 0; i < total; i++) {
        uint32_t v = (uint32_t)hi[i] << 16 | (uint32_t)mid[i] << 8 | lo[i];
        words[i] = (int32_t)(v << 8) >> 8;
    }
    std::free(planes);
    std::free(g_dsp.point_rom);
    g_dsp.point_rom = words;
    g_dsp.point_rom_size = total;
    if (g_dsp.ctx) {
        g_dsp.ctx->point_rom = words;
        g_dsp.ctx->point_rom_size = total;
    }
    return true;
}

// ---- Start-up and control ----

bool dsp_init(const char* rom_dir) {
    if (!dsp_load_point_roms(rom_dir)) return false;
    C25State* c = g_dsp.ctx;
    if (c) {
        std::memset(c, 0, sizeof *c);  // a second start-up begins from a fresh context
    } else {
        c = (C25State*)std::calloc(1, sizeof(C25State));
        if (!c) {
            std::fprintf(stderr, "[DSP] out of memory\n");
            return false;
        }
    }
    c25_install_internal_rom(c);
    c->point_ram_base = kDspPointRamBase;
    c->pdp_list_enable = 0;
    c->shared = board_mem()->poly;
    c->point_rom = g_dsp.point_rom;
    c->point_rom_size = g_dsp.point_rom_size;
    c->idle_enable = 1;
    c->port3_bio = 1;
    c->step = c25_xlat_step;
    c->idle_loop_pc = game_desc->dsp_idle_pc;
    c->idle_loop_word = game_desc->dsp_idle_word;
    install_hooks(c);
    g_dsp.ctx = c;
    // A fresh context is stopped until the 68K writes the control register.
    g_dsp.control = 0;
    g_dsp.run = g_dsp.irq = g_dsp.slave = g_dsp.fault = 0;
    return true;
}

void dsp_control_write(uint8_t value) {
    if (!g_dsp.ctx || value == g_dsp.control) return;
    g_dsp.control = value;
    switch (value) {
    case 0x00:
        g_dsp.run = g_dsp.irq = g_dsp.slave = 0;
        break;
    case 0x01:
        if (!g_dsp.run) reset_sequence();
        g_dsp.run = g_dsp.irq = g_dsp.slave = 1;
        break;
    case 0xFF:
        if (!g_dsp.run) reset_sequence();
        g_dsp.run = 1;
        g_dsp.irq = 0;
        break;
    default:
        break;
    }
}

void dsp_run_master(int32_t n) {
    C25State* c = g_dsp.ctx;
    if (!c || !g_dsp.run || g_dsp.fault || n <= 0) return;
    if (!c25_run(c, n)) {
        std::fprintf(stderr, "[DSP] master stopped at %04X: %s\n", c->last_pc, c->error);
        g_dsp.fault = 1;
    }
}

void dsp_set_vblank_window(bool inside) { g_dsp.vblank_window = inside; }

void dsp_irq_vblank() {
    if (g_dsp.ctx && g_dsp.run && g_dsp.irq) g_dsp.ctx->ifr |= 0x01;
}

void dsp_irq_serial() {
    if (g_dsp.ctx && g_dsp.run && g_dsp.irq) g_dsp.ctx->ifr |= 0x30;
}

int dsp_slave_active() { return g_dsp.slave ? 1 : 0; }

int32_t dsp_point_ram_read(uint32_t addr) {
    if (!g_dsp.ctx) return -1;
    const uint32_t off = addr - kDspPointRamBase;
    if (addr < kDspPointRamBase || off >= kDspPointRamWords) return -1;
    return (int32_t)(g_dsp.ctx->point_ram[off] << 8) >> 8;
}

int dsp_status_text(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    int n;
    const C25State* c = g_dsp.ctx;
    if (!c) {
        n = std::snprintf(buf, size, "dsp: none");
    } else {
        n = std::snprintf(buf, size,
                          "dsp: ctrl %02X run %d irq %d slave %d fault %d pc %04X idle %d imr %X ifr %X "
                          "intm %d pdp %u steps %llu",
                          g_dsp.control, g_dsp.run, g_dsp.irq, g_dsp.slave, g_dsp.fault, c->pc,
                          c->idle ? 1 : 0, c->imr, c->ifr, c->intm, c->pdp_runs,
                          (unsigned long long)c->steps);
    }
    if (n < 0) return 0;
    return (size_t)n >= size ? (int)(size - 1) : n;
}

// ---- Port hooks ----

void dsp_poly_block_begin(C25State*) {
    g_dsp.collected = 0;
    render_dsp_block_begin();
}

void dsp_poly_word(uint16_t word) {
    if (g_dsp.collected >= 28) return;
    g_dsp.collector.w[g_dsp.collected++] = word;
    if (g_dsp.collected == 28) render_dsp_poly_push(&g_dsp.collector);
}

void dsp_pdp_done(C25State*) { render_dsp_frames_arm(g_dsp.vblank_window ? 1 : 0); }

void dsp_slave_control(uint16_t word) {
    switch (g_dsp.upload_state) {
    case 0:
        if (word == 0) {
            g_dsp.slave = 0;
        } else if (word == 1) {
            g_dsp.upload_state = 1;
        } else if (word == 3 || word == 16) {
            g_dsp.slave = 1;
            write_slave_dump();
        }
        break;
    case 1:
        g_dsp.upload_addr = word;
        g_dsp.upload_state = 2;
        break;
    default:
        g_dsp.slave_ram[g_dsp.upload_addr % kDspSlaveRamWords] = word;
        g_dsp.upload_addr = (uint16_t)(g_dsp.upload_addr + 1);
        break;
    }
}

void dsp_slave_upload_reset(C25State*) { g_dsp.upload_state = 0; }

C25State* dsp_context() { return g_dsp.ctx; }
const uint16_t* dsp_slave_ram() { return g_dsp.slave_ram; }
const int32_t* dsp_point_rom_words() { return g_dsp.point_rom; }
uint32_t dsp_point_rom_size() { return g_dsp.point_rom_size; }
