// The enhanced board's binding of the DSP board control: DSP RAM as the shared cells,
// point RAM at 0xF80000, the port-2 command list on, no polygon-word port, the slave's
// upload only counted, the enhanced stop report and status line.
#include "boards/enhanced/eb_dsp.h"

#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sched.h"
#include "render/render.h"
#include "sound/c25_core.h"
#include "sound/dsp_control.h"

namespace {

// The one DSP that every function here works on. The configuration and the name table are static
// too, because g_dsp and g_cfg keep pointers to them.
DspControl g_dsp;
DspControlConfig g_cfg;
// Three rows of four flattened into one list: row 2, entry 1 is at index 9.
const char* g_names[12];

void hook_list_done(C25State*) { eb_dsp_hook_list_done(); }
// The window flag is sampled at the moment the DSP finishes, so its value at that time decides how
// the frame is armed.
void hook_pdp_done(C25State*) { render_dsp_frames_arm(g_dsp.vblank_window ? 1 : 0); }
void hook_upload_reset(C25State*) { eb_dsp_upload_reset(); }
// Sixteen slices make a frame: slice 35 belongs to frame 2.
uint32_t frame_now() { return eb_sched_slice_count() / 16; }

// Rebuilds the whole configuration from zero on each call. eb_desc must be set beforehand to have
// any effect; without it the names are null, the numbers 0 and the step function the general one.
void fill_config() {
    for (int row = 0; row < 3; row++)
        for (int j = 0; j < 4; j++) g_names[row * 4 + j] = eb_desc ? eb_desc->point_rom_names[row][j] : nullptr;
    g_cfg = DspControlConfig{};
    // The board's own DSP RAM, not a copy, so eb_dsp_ram_read() sees what the DSP writes.
    g_cfg.shared = (int32_t*)eb_board_mem()->dsp_ram;
    g_cfg.point_rom_names = g_names;
    g_cfg.point_rom_banks = eb_desc ? eb_desc->point_rom_banks : 0;
    g_cfg.point_ram_base = 0xF80000;
    g_cfg.pdp_list_enable = 1;
    g_cfg.idle_pc = eb_desc ? eb_desc->dsp_idle_pc : 0;
    g_cfg.idle_word = eb_desc ? eb_desc->dsp_idle_word : 0;
    // A game's own translated program takes the place of the general step function when the
    // descriptor has one.
    g_cfg.step = eb_desc && eb_desc->dsp_program ? eb_desc->dsp_program : c25_xlat_step;
    g_cfg.hook_block_begin = hook_list_done;
    g_cfg.hook_pdp_done = hook_pdp_done;
    g_cfg.hook_slave_control = eb_dsp_upload_word;
    g_cfg.hook_upload_reset = hook_upload_reset;
    g_cfg.keep_slave_ram = 0;
    g_cfg.format = DSPC_ENHANCED;
    g_cfg.frame = frame_now;
    g_cfg.control_log_switch = "KVRA_DSPLOG";
    // Set here because eb_dsp_load_point_rom() can run without eb_dsp_init() and passes no
    // configuration of its own.
    g_dsp.cfg = &g_cfg;
}

}  // namespace

bool eb_dsp_init(const char* rom_dir) {
    // Hooked up before the set-up and left in place even if that fails.
    eb_board_set_dsp_ctl_hook(eb_dsp_control_write);
    fill_config();
    return dspc_init(&g_dsp, &g_cfg, rom_dir);
}

const int32_t* eb_dsp_point_rom(uint32_t* count) {
    *count = g_dsp.point_rom ? g_dsp.point_rom_size : 0;
    return g_dsp.point_rom;
}

bool eb_dsp_load_point_rom(const char* rom_dir) {
    fill_config();
    return dspc_load_point_rom(&g_dsp, rom_dir);
}

void eb_dsp_control_write(uint8_t value) { dspc_control_write(&g_dsp, value); }
void eb_dsp_run(int32_t steps) { dspc_run(&g_dsp, steps); }
// Only stores the flag; nothing happens until hook_pdp_done() reads it.
void eb_dsp_set_vblank_window(bool up) { g_dsp.vblank_window = up ? 1 : 0; }
void eb_dsp_irq_timer() { dspc_irq_timer(&g_dsp); }
void eb_dsp_irq_vblank() { dspc_irq_vblank(&g_dsp); }
// The mask wraps the index: 0x8001 reads word 1.
uint32_t eb_dsp_ram_read(uint32_t index) { return eb_board_mem()->dsp_ram[index & 0x7FFF]; }
bool eb_dsp_slave_on() { return g_dsp.slave != 0; }
// False before the context exists, whatever the run flag holds.
bool eb_dsp_running() { return g_dsp.ctx && g_dsp.run; }
bool eb_dsp_fault() { return g_dsp.fault != 0; }
unsigned eb_dsp_counter() { return g_dsp.ctx ? g_dsp.ctx->pdp_runs : 0; }
void eb_dsp_status(char* out, size_t size) { dspc_status(&g_dsp, out, size); }
void eb_dsp_upload_word(uint16_t value) { dspc_slave_control(&g_dsp, value); }
void eb_dsp_upload_reset() { dspc_upload_reset(&g_dsp); }
void eb_dsp_hook_list_done() { render_dsp_block_begin(); }

// Cut to 32 bits and then sign-extended: 0xFFFFFFFF becomes -1, not 4294967295.
int64_t eb_c25_preg_shifted(const C25State* ctx) { return (int64_t)(int32_t)c25_p_shifted(ctx); }
void eb_c25_acc_decrement(C25State* ctx) { c25_acc_sub(ctx, 1); }
void eb_c25_stack_push(C25State* ctx, uint16_t value) { c25_push(ctx, value); }
uint16_t eb_c25_indirect_update(C25State* ctx, uint16_t word) { return c25_ar_modify(ctx, word); }

C25State* eb_dsp_context() { return g_dsp.ctx; }
// All three pointers are written without a check, so none may be null.
void eb_dsp_upload_info(int* state, uint16_t* address, int32_t* uploaded) {
    *state = g_dsp.upload_state;
    *address = g_dsp.upload_addr;
    *uploaded = g_dsp.uploaded;
}
