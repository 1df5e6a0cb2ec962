// The lamp and recoil outputs over the output server's threaded driver.
#include "boards/mips/mb_outputs.h"

#include <cstdio>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_controls.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_contract.h"
#include "net/output_server.h"
#include "platform/env.h"

namespace {

// Handed to the server thread through its configuration, in the same "name = value\r" form as the
// output lines.
constexpr char kStopLine[] = "mame_stop = 1\r";

struct Outputs {
    bool set_up;
    bool debug;
    int net = 1, rumble = 1, lamps = 0;
    MbOutputsStore store;
    // Previous frame.
    bool sent_once;
    // The last frame's bytes, kept up to date even while lamp lines are off.
    uint8_t port, lamp_byte, analog;
    int recoil;
    // Counts only while rumble is on, and a release does not clear it, so the pulse rhythm carries
    // over from one burst to the next.
    uint32_t held;  // frames with recoil on (hexfall kind)
};
Outputs g;
OutputThread g_thread;  // trivially destructible: exit() may come with the thread running

const char* env(const char* suffix) {
    char name[48];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}

// Runs after the settings load and again at the first frame, so the switch also holds when no
// settings were loaded. It can only turn rumble off, and it does not save the change.
void rumble_override() {
    const char* r = env("RUMBLE");
    if (r && r[0] == '0') g.rumble = 0;
}

int get_setting(const char* key, int dflt) { return g.store.get_int ? g.store.get_int(key, dflt) : dflt; }
void save_setting(const char* key, int value) {
    if (g.store.set_int) g.store.set_int(key, value);
}

// Runs at the first frame, so the settings loaded by then go into the thread's configuration.
void set_up() {
    g.set_up = true;
    char name[48];
    g.debug = env_flag(mb_switch_name(name, sizeof name, "OUTDBG"), ENV_STARTS_ONE);
    rumble_override();
    long port = env_decimal(mb_switch_name(name, sizeof name, "OUT_PORT"), 8000);
    // An out-of-range number such as 70000 gets the message and goes on as 0.
    if (port < 0 || port > 65535) {
        fprintf(stderr, "[OUT] %s=%ld is no port (1-65535): outputs are not published\n", name, port);
        port = 0;
    }
    const char* lamps = env("OUT_LAMPS");
    // A set OUT_LAMPS decides for this run without being saved: on if it starts with "1",
    // otherwise off. Unset, the loaded setting stays.
    if (lamps) g.lamps = lamps[0] == '1';
    const OutputThreadConfig cfg = {mb_profile.romset_name, env("OUT_BIND"), port, g.net != 0, kStopLine, stderr};
    // Lines still queue when the thread cannot start; they are never sent then.
    if (output_thread_init(&g_thread, &cfg)) output_thread_start(&g_thread);
}

}  // namespace

void mb_outputs_set_store(const MbOutputsStore* store) { g.store = store ? *store : MbOutputsStore{}; }

void mb_outputs_load_settings() {
    g.net = get_setting("out_net", 1);
    g.rumble = get_setting("out_rumble", 1);
    g.lamps = get_setting("out_lamps", 0);
    rumble_override();
}

void mb_outputs_set_net(int on) {
    g.net = on;
    save_setting("out_net", on);
    // Before the first frame there is no thread to tell; set_up hands over g.net then.
    if (g.set_up) output_thread_set_wanted(&g_thread, on != 0);
}
void mb_outputs_set_rumble(int on) {
    g.rumble = on;
    save_setting("out_rumble", on);
}
void mb_outputs_set_lamps(int on) {
    g.lamps = on;
    save_setting("out_lamps", on);
    // Lamp changes made while the lines were off went unsent, so comparing with the last frame
    // alone would leave clients with old values.
    g.sent_once = false;
}
int mb_outputs_net() { return g.net; }
int mb_outputs_rumble() { return g.rumble; }
int mb_outputs_lamps() { return g.lamps; }

void mb_outputs_send(const char* name, int value) {
    char line[OUTPUT_LINE_CHARS];
    snprintf(line, sizeof line, "%s = %d\r", name, value);
    // Printed ahead of the net test, so the debug log shows the lines even with network output
    // off.
    if (g.debug) fprintf(stderr, "[OUT] f%u %s\n", mb_cur ? mb_cur->frame : 0, line);
    if (!g.net) return;
    output_thread_send(&g_thread, line);
}

void mb_outputs_frame(uint8_t port) {
    const MbOutputsInput in = {port, mb_output_latch(), mb_io_out_latch2(), mb_inputs.switches};
    mb_outputs_frame_from(&in);
}

void mb_outputs_frame_from(const MbOutputsInput* in) {
    if (!g.set_up) set_up();
    const uint8_t o = in->port, l = in->lamps, a = in->analog;
    const bool all = !g.sent_once;
    // A set bit marks a lamp to send. Going from 0x80 to 0x81 leaves 0x01, so only bit 0 goes out,
    // as "lamp7 = 1". The first frame marks all eight.
    const uint8_t lamps_changed = all ? 0xFF : (uint8_t)(l ^ g.lamp_byte);
    const uint8_t outs_changed = all ? 0x07 : (uint8_t)(o ^ g.port);
    char name[16];
    if (g.lamps) {
        for (int bit = 7; bit >= 0; bit--) {
            if (!(lamps_changed >> bit & 1)) continue;
            snprintf(name, sizeof name, "lamp%d", 7 - bit);  // bit 7 is lamp 0
            mb_outputs_send(name, l >> bit & 1);
        }
        if (mb_profile.io_board_variant && (all || a != g.analog)) mb_outputs_send("analog0", a);
    }
    for (int bit = 0; bit < 3; bit++) {
        if (!(outs_changed >> bit & 1)) continue;
        snprintf(name, sizeof name, "out%d", bit);
        mb_outputs_send(name, o >> bit & 1);
    }
    // The hexfall kind fires only while the trigger (switch bit 4) is held.
    const int recoil = mb_profile.outputs_variant ? (o & 1) & (in->switches >> 4 & 1) : (o & 1);
    if (all || recoil != g.recoil) mb_outputs_send("gun_recoil", recoil);
    // One kick as recoil goes from off to on. A full resend is left out, because the stored recoil
    // may then not be a real earlier state.
    if (recoil && !g.recoil && !all && g.rumble) mb_pads_rumble(0xC000, 0xFFFF, 90);
    // While recoil stays on, this kind shakes the pads again at counts 5, 10, 15 and so on.
    if (mb_profile.outputs_variant && recoil && g.rumble && ++g.held % 5 == 0) mb_pads_rumble(0x9000, 0xD000, 110);
    g.port = o;
    g.lamp_byte = l;
    g.analog = a;
    g.recoil = recoil;
    g.sent_once = true;
}

void mb_outputs_stop() { output_thread_stop(&g_thread); }

bool mb_outputs_listening() { return g_thread.listening.load(); }
uint32_t mb_outputs_lines_queued() { return g_thread.lines_queued.load(); }

void mb_outputs_reset_for_test() {
    mb_outputs_stop();
    // The store belongs to the host and not to the run, so it outlives the reset. Clearing the
    // rest also makes the next frame run set_up again.
    const MbOutputsStore store = g.store;
    g = Outputs{};
    g.store = store;
}
