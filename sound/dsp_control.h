// Control of a master TMS320C25 on a DSP board, for every board that has one: the point
// ROM as combined words, the context bound to the board's shared RAM, the 68K's
// run/stop/reset control byte, the vblank and timer interrupts, the slave DSP's upload
// protocol and on flag, the stop report and the status text. A board fills a config
// record with its values and keeps one DspControl instance; its own port hooks forward
// to the dspc_* calls on that instance.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sound/c25_contract.h"

constexpr uint32_t kDspcChipWords = 524288;  // one 512 KB byte-plane ROM
constexpr int kDspcSlaveRamWords = 8192;

enum DspcFormat : uint8_t {
    DSPC_BASE,      // one-line stop report, status without the upload count
    DSPC_ENHANCED,  // stop report with program words, status with the upload count
};

struct DspControlConfig {
    int32_t* shared;                     // kC25SharedCells cells (the board's DSP RAM)
    const char* const* point_rom_names;  // 12: rows low, middle, high of 4 banks each
    int32_t point_rom_banks;             // 1-4
    uint32_t point_ram_base;
    uint32_t pdp_list_enable;
    uint16_t idle_pc, idle_word;
    C25StepFn step;
    // Port hooks, installed in the context at every reset (null: none).
    void (*hook_poly_word)(uint16_t word);
    void (*hook_block_begin)(C25State* ctx);
    void (*hook_pdp_done)(C25State* ctx);
    void (*hook_slave_control)(uint16_t word);
    void (*hook_upload_reset)(C25State* ctx);
    uint8_t keep_slave_ram;              // 1: uploaded words land in slave_ram; 0: only counted
    DspcFormat format;
    // Called when the slave is switched on (the base board's slave dump); null: none.
    void (*on_slave_on)();
    // The frame number for the control-write log; null: 0.
    uint32_t (*frame)();
    // Switch that logs every control write ("KVRA_DSPLOG"); null: none.
    const char* control_log_switch;
};

struct DspControl {
    const DspControlConfig* cfg;
    C25State* ctx;
    int32_t* point_rom;
    uint32_t point_rom_size;
    uint8_t control;
    uint8_t run, irq, slave, fault;
    uint8_t vblank_window;
    int8_t log_control;  // -1: not looked up yet
    int32_t upload_state;  // 0 idle, 1 address expected, 2 data words
    uint16_t upload_addr;
    int32_t uploaded;
    uint16_t slave_ram[kDspcSlaveRamWords];
};

// The point ROM from the config's names: word i = sign-extend-24(high << 16 | mid << 8 |
// low). "[DSP] cannot read %s" (the path) and false when a file is missing or short.
bool dspc_load_point_rom(DspControl* d, const char* rom_dir);
// Binds cfg, loads the point ROM and sets up a fresh context (allocated once); the DSP
// stays stopped until the control byte starts it. False when the ROM or memory fails.
bool dspc_init(DspControl* d, const DspControlConfig* cfg, const char* rom_dir);
// 0x00 stop; 0x01 run with interrupts and slave on; 0xFF run without interrupts; a
// start from stopped resets the DSP to PC 0. A repeated value does nothing.
void dspc_control_write(DspControl* d, uint8_t value);
// n instructions; a fault prints the stop report once and stops the DSP until a restart.
void dspc_run(DspControl* d, int32_t n);
void dspc_irq_vblank(DspControl* d);  // IFR bit 0
void dspc_irq_timer(DspControl* d);   // IFR bits 4 and 5
// The slave's three-state upload protocol (port 7) and its reset (port 3).
void dspc_slave_control(DspControl* d, uint16_t word);
void dspc_upload_reset(DspControl* d);
// The status text in the config's format, cut to size; returns the characters written.
int dspc_status(const DspControl* d, char* buf, size_t size);
