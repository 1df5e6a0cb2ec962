// Headless body of the DSP glue until the real one lands: no DSP, every entry inert.
#include "sound/dsp_board.h"
#include <cstdio>

// Stands in for the board's DSP glue where no DSP is wanted: start-up reports failure, control and
// hook calls do nothing, and queries give fixed answers, with this zeroed array as the slave RAM.
static uint16_t s_slave_ram[kDspSlaveRamWords];

void dsp_set_shared_ram(int32_t*) {}
bool dsp_init(const char*) { return false; }
bool dsp_load_point_roms(const char*) { return false; }
void dsp_control_write(uint8_t) {}
void dsp_run_master(int32_t) {}
void dsp_set_vblank_window(bool) {}
void dsp_irq_vblank() {}
void dsp_irq_serial() {}
int dsp_slave_active() { return 0; }
int32_t dsp_point_ram_read(uint32_t) { return -1; }
int dsp_status_text(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    int n = std::snprintf(buf, size, "dsp: none");
    // snprintf reports the uncut length, so a cut text counts as size - 1: a size of 5 gives 4.
    return n < 0 ? 0 : (size_t)n >= size ? (int)size - 1 : n;
}
void dsp_poly_word(uint16_t) {}
void dsp_poly_block_begin(C25State*) {}
void dsp_pdp_done(C25State*) {}
void dsp_slave_control(uint16_t) {}
void dsp_slave_upload_reset(C25State*) {}
C25State* dsp_context() { return nullptr; }
const uint16_t* dsp_slave_ram() { return s_slave_ram; }
