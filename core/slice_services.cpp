// The real services behind the slice tick.
#include <cstdlib>
#include "core/board_io.h"
#include "core/eeprom.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/slice_driver.h"
#include "host/host.h"
#include "host/recording.h"
#include "net/link_frame.h"
#include "net/net_api.h"
#include "platform/clock.h"
#include "render/render.h"
#include "sound/audio_out.h"
#include "sound/dsp_board.h"
#include "sound/sound_board.h"

namespace {
// Binds the board's level callback, so the table slot can stay free of arguments and the tick
// needs no knowledge of the board.
void service_irqs() { m68k_service_irqs(board_irq_level); }
uint32_t irq_pending() { return board_io_state()->irq_pending; }
uint32_t irq_enable() { return board_io_state()->irq_enable; }
// Whole milliseconds, rounded down: 1999999 ns gives 1.
uint64_t ticks_ms() { return clock_now_ns() / 1000000u; }
// Widened before the multiplication, because 4295 ms in nanoseconds no longer fits 32 bits.
void delay_ms(uint32_t ms) { clock_sleep_ns((uint64_t)ms * 1000000u); }
void process_exit(int status) { exit(status); }

// Filled by position, so the order must follow the fields of SliceServices. Two entries of the
// same signature that change places still compile, and the tick then calls the wrong service.
const SliceServices kReal = {
    rd_probe_abort,   dsp_run_master,  dsp_set_vblank_window, snd_run_slice,
    audio_mix_slice,  dsp_irq_serial,  dsp_irq_vblank,        dsp_slave_active,
    dsp_status_text,  render_scene_walk, board_eeprom_save,   host_frame,
    host_is_paused,   host_shutdown,   net_api_poll,          net_api_poll_idle,
    link_net_online_prompts, link_frame_tick, link_deliver_next, rec_frame,
    rec_record_stop,  board_vblank,    board_env_active,      service_irqs,
    irq_pending,      irq_enable,      audio_close,           ticks_ms,
    delay_ms,         process_exit,
};
}  // namespace

const SliceServices* slice_real_services() { return &kReal; }
