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
#include "sound/dsp_control.h"

namespace {

// Binds the shared DSP control code to this board through one static instance, g_dsp, which holds
// the control state, its config and a polygon collector. Start-up fills the config from the game
// descriptor and hands both to dspc_init; the 68K-side entries then forward to the dspc_ calls on
// the same instance. In the other direction, the running DSP program reaches the renderer and the
// slave upload state through the port hooks that fill_config registers. Until dsp_init succeeds
// for the first time there is no context, so control writes and runs have no effect.
struct DspBoard {
    DspControl ctl;
    DspControlConfig cfg;
    uint32_t collected;
    DspPolyRecord collector;
    char dump_path[1024];
    bool dump_looked_up;
};

DspBoard g_dsp;

// Reached through on_slave_on, so the file is rewritten each time port 7 switches the slave on.
// The environment is looked up once; an unset or overlong path leaves dump_path empty, which turns
// the dump off for good.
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
        // High byte first whatever the host's order: the word 0x1234 is stored as 12 34.
        bytes[2 * i] = (uint8_t)(g_dsp.ctl.slave_ram[i] >> 8);
        bytes[2 * i + 1] = (uint8_t)g_dsp.ctl.slave_ram[i];
    }
    FILE* f = std::fopen(g_dsp.dump_path, "wb");
    if (!f) return;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    // fclose stands before ok in the test so that the file is closed even after a short write, and
    // a failure while flushing counts as a failed dump.
    ok = std::fclose(f) == 0 && ok;
    if (ok) std::fprintf(stderr, "[DSP] slave extram written to %s\n", g_dsp.dump_path);
    else std::fprintf(stderr, "[DSP] cannot write %s\n", g_dsp.dump_path);
}

// The base board's values: polygon RAM, point RAM at 0xF00000, no command list, the
// polygon collector on port 12.
void fill_config(const char* const names[12], int32_t n) {
    DspControlConfig& c = g_dsp.cfg;
    // Starts from an empty record, so fields not set below, such as the log switch and the frame
    // callback, are null and the control-write log stays off.
    c = DspControlConfig{};
    c.shared = board_mem()->poly;
    c.point_rom_names = names;
    c.point_rom_banks = n;
    c.point_ram_base = kDspPointRamBase;
    c.pdp_list_enable = 0;
    c.idle_pc = game_desc ? game_desc->dsp_idle_pc : 0;
    c.idle_word = game_desc ? game_desc->dsp_idle_word : 0;
    c.step = c25_xlat_step;
    c.hook_poly_word = dsp_poly_word;
    c.hook_block_begin = dsp_poly_block_begin;
    c.hook_pdp_done = dsp_pdp_done;
    c.hook_slave_control = dsp_slave_control;
    c.hook_upload_reset = dsp_slave_upload_reset;
    c.keep_slave_ram = 1;
    c.format = DSPC_BASE;
    c.on_slave_on = write_slave_dump;
    // The loader reads its names through ctl.cfg, so this link must be in place before
    // dspc_load_point_rom runs.
    g_dsp.ctl.cfg = &c;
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

// Only replaces the ROM words: no context is created, but one that already exists is pointed at
// the new ROM.
bool dsp_load_point_rom_files(const char* rom_dir, const char* const names[12], int32_t n) {
    fill_config(names, n);
    return dspc_load_point_rom(&g_dsp.ctl, rom_dir);
}

// ---- Start-up and control ----

bool dsp_init(const char* rom_dir) {
    if (!game_desc) {
        std::fprintf(stderr, "[DSP] cannot read point ROMs: no game\n");
        return false;
    }
    fill_config(game_desc->point_roms, game_desc->point_rom_banks);
    return dspc_init(&g_dsp.ctl, &g_dsp.cfg, rom_dir);
}

void dsp_control_write(uint8_t value) { dspc_control_write(&g_dsp.ctl, value); }

void dsp_run_master(int32_t n) { dspc_run(&g_dsp.ctl, n); }

void dsp_set_vblank_window(bool inside) { g_dsp.ctl.vblank_window = inside; }

void dsp_irq_vblank() { dspc_irq_vblank(&g_dsp.ctl); }

void dsp_irq_serial() { dspc_irq_timer(&g_dsp.ctl); }

// The flag has two sources: the control byte (0x01 sets it, 0x00 clears it) and the port 7
// commands.
int dsp_slave_active() { return g_dsp.ctl.slave ? 1 : 0; }

int32_t dsp_point_ram_read(uint32_t addr) {
    if (!g_dsp.ctl.ctx) return -1;
    const uint32_t off = addr - kDspPointRamBase;
    if (addr < kDspPointRamBase || off >= kDspPointRamWords) return -1;
    // Moves bit 23 up to the sign bit and back: 0x800000 reads as -8388608.
    return (int32_t)(g_dsp.ctl.ctx->point_ram[off] << 8) >> 8;
}

int dsp_status_text(char* buf, size_t size) { return dspc_status(&g_dsp.ctl, buf, size); }

// ---- Port hooks ----

void dsp_poly_block_begin(C25State*) {
    g_dsp.collected = 0;
    render_dsp_block_begin();
}

// Gathers one 28-word record and pushes it exactly once, on the last word. Further words are
// dropped until the next port 8 write sets the count back to 0, so a block yields at most one
// polygon.
void dsp_poly_word(uint16_t word) {
    if (g_dsp.collected >= 28) return;
    g_dsp.collector.w[g_dsp.collected++] = word;
    if (g_dsp.collected == 28) render_dsp_poly_push(&g_dsp.collector);
}

// Passes 1 only if the read happens while the frame driver has the vblank window open, else 0.
void dsp_pdp_done(C25State*) { render_dsp_frames_arm(g_dsp.ctl.vblank_window ? 1 : 0); }

void dsp_slave_control(uint16_t word) { dspc_slave_control(&g_dsp.ctl, word); }

void dsp_slave_upload_reset(C25State*) { dspc_upload_reset(&g_dsp.ctl); }

C25State* dsp_context() { return g_dsp.ctl.ctx; }
const uint16_t* dsp_slave_ram() { return g_dsp.ctl.slave_ram; }
const int32_t* dsp_point_rom_words() { return g_dsp.ctl.point_rom; }
uint32_t dsp_point_rom_size() { return g_dsp.ctl.point_rom_size; }
