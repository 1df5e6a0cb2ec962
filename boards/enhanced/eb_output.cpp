// The enhanced board's output server, polled once a frame from the scheduler: lamps and
// recoil to outside tools, and a recoil that switches on rumbles the pads and kicks the wheel.
#include "boards/enhanced/eb_output.h"

#include <cstdio>

#include "boards/enhanced/eb_input.h"
#include "boards/enhanced/eb_main.h"
#include "core/m68k_runtime.h"
#include "net/output_server.h"
#include "platform/env.h"

namespace {

struct OutState {
    bool set_up = false;
    bool debug = false;
    bool rumble = true;
    OutputServer server;
};
OutState g;

void set_up() {
    g.set_up = true;
    g.debug = env_flag("KVRA_OUTDBG", ENV_STARTS_ONE);
    g.rumble = env_flag("KVRA_RUMBLE", ENV_UNLESS_ZERO);
    output_server_init(&g.server, eb_desc ? eb_desc->zip_name : nullptr);
    const char* bind = env_text("KVRA_OUT_BIND");
    output_server_open(&g.server, bind && bind[0] ? bind : "127.0.0.1", env_decimal("KVRA_OUT_PORT", 8000));
}

uint32_t frame_number() { return m68k_cur ? m68k_cur->clock.frame : 0; }

}  // namespace

void eb_out_publish(uint32_t outputs) {
    if (!g.set_up) set_up();
    output_server_accept(&g.server);
    const uint16_t word = (uint16_t)outputs;
    if (word == g.server.previous) return;
    const uint32_t f = frame_number();
    const uint16_t rose = output_server_send_changes(&g.server, word, f, g.debug);
    if (!(rose & (eb_desc ? eb_desc->recoil_mask : 0))) return;
    if (g.debug) {
        printf("[OUT] f%u recoil: pad rumble %s\n", f, g.rumble && eb_input_rumble_enabled() ? "sent" : "OFF");
        fflush(stdout);
    }
    if (g.rumble) eb_input_pad_rumble(0xC000, 0xFFFF, 90);
    eb_input_kick();
}

void eb_out_close() {
    if (g.set_up) output_server_close(&g.server, nullptr);
}
