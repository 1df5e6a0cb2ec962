/*
 * Ties a network session to the cabinet link. One-time configuration hands the net core a set of
 * callbacks; two of them carry link payloads each way through the link glue. A session start
 * rewrites the NVRAM link byte, resets chip and board and sets linked, which opens the receive
 * path and the per-frame gate. The gate polls the net, waits for the other cabinet and runs the
 * countdown to a forced Start. The session end clears linked and restores the byte.
 */
#include "boards/older/net_glue.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "boards/older/drixo_mcu.h"
#include "boards/older/link_glue.h"
#include "boards/older/older_board.h"
#include "host/ui_backend.h"
#include "net/lan_discovery.h"
#include "net/net_client.h"
#include "net/net_session.h"
#include "platform/env.h"

namespace {

// Order as in ObNetGlue: the first -1 means no link byte saved, the last an automatic lead. Zero
// would not do for the former, as it is a possible byte value. ob_net_reset_for_tests repeats the
// list.
ObNetGlue g = {false, false, -1, 0, 0, false, -1};
NetConfig g_config;
char g_env_prefix[24];  // "<prefix>_NET"

const char* tag() { return ob_board_prefix(); }

char* switch_name(char* out, size_t size, const char* suffix) {
    return env_name(out, size, g_env_prefix, suffix);
}

void fill_config() {
    const char* p = ob_board_prefix();
    env_name(g_env_prefix, sizeof g_env_prefix, p, "NET");
    NetConfig c{};
    c.game_tag[0] = (char)tolower((unsigned char)p[0]);
    // The second character is read only if the first is not the terminator, so an empty prefix
    // gives an empty tag.
    c.game_tag[1] = p[0] ? (char)tolower((unsigned char)p[1]) : 0;
    c.version = 1;
    c.capacity = 2;
    // Must stay equal to the length that ob_net_fill_payload clears and ob_net_take_payload passes
    // on.
    c.frame_size = kObLinkPayloadBytes;
    c.env_prefix = g_env_prefix;
    c.session_noun = "battle";
    c.legacy = 0;
    c.on_go = ob_net_on_session_start;
    c.on_session_end = ob_net_on_session_end;
    c.poll_input = ob_net_fill_payload;
    c.deliver_input = ob_net_take_payload;
    c.show_message = ob_net_on_message;
    g_config = c;
}

// The -1 mark makes a second call do nothing, so the session end and the exit save can both call
// it.
void put_back_link_byte() {
    if (g.saved_link_byte < 0) return;
    ob_board.nvram[kObNetNvramLinkByte] = (uint8_t)g.saved_link_byte;
    g.saved_link_byte = -1;
    ob_link_nvram_checksum();
}

void show(const char* text, int frames) { ob_net_on_message(text, frames); }

}  // namespace

const NetConfig* ob_net_config() {
    fill_config();
    return &g_config;
}

void ob_net_configure() {
    if (g.configured) return;
    g.configured = true;
    fill_config();
    net_configure(&g_config);
    ob_link_enable_net();
}

void ob_net_frame() {
    if (g.configured) net_poll_idle();
}

void ob_net_on_message(const char* text, int frames) { ui_osd_message(text, frames); }

int ob_net_fill_payload(uint8_t* buffer) {
    // Packing writes only the bytes it uses; the rest of the fixed-size payload would otherwise
    // carry old buffer contents.
    memset(buffer, 0, kObLinkPayloadBytes);
    ob_link_fill_payload(buffer, kObLinkPayloadBytes, kObLinkPayloadMessages);
    return 1;
}

void ob_net_take_payload(int, const uint8_t* data, uint32_t) {
    // Payloads outside a session are ignored. The length argument is not used, so data must hold
    // the full kObLinkPayloadBytes.
    if (g.linked) ob_link_take_payload(data, kObLinkPayloadBytes);
}

void ob_net_on_session_start(int slot, int players) {
    if (slot < 0 || slot > 1) {
        printf("[%s] online: slot %d -- Lokvar Hover links two cabinets (0 LEFT, 1 RIGHT); staying alone\n", tag(),
               slot);
        return;
    }
    ob_link_set_position(slot, false);
    // Saved only once: a second start without an end between would otherwise store the 1 written
    // here as the original.
    if (g.saved_link_byte < 0) {
        g.saved_link_byte = ob_board.nvram[kObNetNvramLinkByte];
        ob_board.nvram[kObNetNvramLinkByte] = 1;
        ob_link_nvram_checksum();
    }
    g.countdown = kObNetBattleFrames;
    g.auto_start = 0;
    // The chip reset lifts mode none to unplugged, which ob_link_set_online needs, as it ignores
    // mode none. NVRAM is already set when the board restarts.
    ob_link_reset_chip();
    ob_board_reset();
    ob_link_set_online(0);
    g.linked = true;
    printf("[%s] online: cabinet %d (%s) of %d, link plugged in at frame %u\n", tag(), slot,
           slot == 0 ? "LEFT" : "RIGHT", players, ob_board.frame);
    fflush(stdout);
}

void ob_net_on_session_end() {
    g.linked = false;
    g.auto_start = 0;
    g.countdown = 0;
    put_back_link_byte();
    ob_link_set_online(1);
    printf("[%s] online: session over at frame %u, link unplugged\n", tag(), ob_board.frame);
    fflush(stdout);
}

void ob_net_restore_nvram() { put_back_link_byte(); }

void ob_net_battle_gate(uint32_t) {
    net_poll();
    // Read once and kept; any negative value becomes -1.
    if (!g.lead_read) {
        g.lead_read = true;
        char name[48];
        g.lead = env_decimal(switch_name(name, sizeof name, "LEAD"), -1);
        if (g.lead < 0) g.lead = -1;
    }
    if (!g.linked) return;
    if (g.lead < 1000) {
        int limit = g.lead < 0 ? (int)net_auto_lead() : (int)g.lead;
        ob_link_add_wait(net_wait_for_peers(limit, 1000));
    }
    // Checked again because the session-end callback may have cleared it during the wait.
    if (!g.linked) return;
    ObCabinetInput in;
    if (g.countdown > 0) {
        ob_drixo_get_input(&in);
        if (in.b[0] & 0x80) {  // active low: Start not pressed
            // The text comes every 30 frames for 45, so each one overlaps the next. Seconds round
            // up: 1170 frames left shows 20, 30 left shows 1.
            if (--g.countdown == 0) {
                g.auto_start = kObNetForcedStartFrames;
            } else if (g.countdown % 30 == 0) {
                char text[80];
                snprintf(text, sizeof text, "ONLINE BATTLE  -  press Start   (%d s)", (g.countdown + 59) / 60);
                show(text, 45);
            }
        } else {
            // A press ends the countdown with auto_start still 0, so no forced Start follows.
            g.countdown = 0;
            show("Online battle: go! Pick your course, then wait for your opponent", 240);
        }
    } else if (g.auto_start > 0) {
        ob_drixo_get_input(&in);
        // Clears the active-low Start bit for eight frames, beginning with the gate call after the
        // countdown ran out.
        in.b[0] &= 0x7F;
        ob_drixo_set_input(&in);
        if (g.auto_start == kObNetForcedStartFrames) show("Online battle: starting for you (Start was not pressed)", 180);
        g.auto_start--;
    }
}

bool ob_net_autostart() {
    const char* p = ob_board_prefix();
    char name[48];
    // switch_name needs this prefix now, before ob_net_configure has filled it.
    env_name(g_env_prefix, sizeof g_env_prefix, p, "NET");
    const bool host = env_flag(switch_name(name, sizeof name, "HOST"), ENV_EXACT_ONE);
    const bool discover = env_flag(switch_name(name, sizeof name, "DISCOVER"), ENV_EXACT_ONE);
    const char* server = env_text(switch_name(name, sizeof name, "SERVER"));
    const bool has_server = server && server[0];
    if (!host && !discover && !has_server) return false;
    ob_net_configure();
    ob_link_standby();
    const char* player = env_text(switch_name(name, sizeof name, "NAME"));
    if (player && player[0]) net_set_player_name(player);
    if (host) {
        net_host_start();
        printf("[%s] online: %s\n", tag(), "hosting a LAN game");
    } else if (discover) {
        net_discover_set_autojoin(1);
        net_discover_start();
        printf("[%s] online: %s\n", tag(), "looking for a LAN host");
    } else {
        if (net_resolve_server(server)) net_connect();
        printf("[%s] online: %s\n", tag(), server);
    }
    fflush(stdout);
    return true;
}

const ObNetGlue* ob_net_state() { return &g; }

void ob_net_reset_for_tests() { g = ObNetGlue{false, false, -1, 0, 0, false, -1}; }
