// The game side of network play on the base board: the game's network identity, the
// entry points the start-up, host, menu and frame driver call, and the callbacks that
// carry cabinet link frames through a session.
#include "net/net_api.h"

#include <cstdio>
#include <cstring>

#include "core/board_io.h"
#include "core/core_main.h"
#include "core/eeprom.h"
#include "core/game_descriptor.h"
#include "host/host.h"
#include "host/ui_backend.h"
#include "net/lan_discovery.h"
#include "net/link_frame.h"
#include "net/link_port.h"
#include "net/net_client.h"
#include "net/net_game_tag.h"
#include "net/net_session.h"
#include "platform/env.h"

// Declared ahead because the initialiser of g_config takes the addresses of these functions.
void link_net_session_start(int slot, int players);
void link_net_session_end();
int link_net_poll_frame(uint8_t* buffer);
void link_net_deliver_frame(int slot, const uint8_t* data, uint32_t frame);
void link_net_show_message(const char* text, int frames);

namespace {

NetConfig g_config = {
    {'z', 'v', 0, 0}, 1, 8, 40, nullptr, "race", 1,
    link_net_session_start, link_net_session_end, link_net_poll_frame, link_net_deliver_frame,
    link_net_show_message, nullptr, 0, 0, 0,
};

// In the saved fields -1 means nothing is saved; any other value is the player's own setting, to
// be put back when the session ends.
struct LinkNetState {
    bool configured;
    int net_slot = -1;
    int saved_free_play = -1;
    int saved_car = -1;
    int saved_cabinet = -1;
    int reapply_frames;
    int prompt_frames;
    int autogas_frames;
    unsigned mismatch_count;
    int debug = -1;
    bool in_session;
    bool held_for_save;
};

LinkNetState s;
char g_env_prefix[24];  // "<game prefix>_NET"

// The game descriptor should be in place before the first call, since the tag is taken from it
// only then. The prefix lives in a static buffer because g_config keeps a pointer to it.
void configure_once() {
    if (!s.configured) {
        s.configured = true;
        core_switch_name(g_env_prefix, sizeof g_env_prefix, "NET");
        g_config.env_prefix = g_env_prefix;
        if (game_desc) net_game_tag(game_desc, &g_config);
        net_configure(&g_config);
    }
}

// Zero also covers a game without select_car, so a positive count guards both the call through
// that pointer and the modulo by the count.
int car_count() {
    return game_desc && game_desc->select_car && game_desc->car_count > 0 ? game_desc->car_count : 0;
}
// A car fixed in the host settings (0 or more) wins over the one a session would assign by slot.
bool car_wanted() { return car_count() > 0 && host_settings.car < 0; }

bool net_debug() {
    if (s.debug < 0) {
        char name[48];
        s.debug = env_flag(core_switch_name(name, sizeof name, "NET_DEBUG"), ENV_STARTS_ONE);
    }
    return s.debug > 0;
}

// Keeps the saved values, unlike link_net_session_end, because apply_session_settings needs them
// to go back to the session's settings after a save.
void restore_user_settings() {
    if (s.saved_free_play != -1) board_set_free_play(s.saved_free_play);
    if (s.saved_car != -1 && game_desc && game_desc->select_car) game_desc->select_car(s.saved_car);
    if (s.saved_cabinet != -1) board_set_link_cabinet(s.saved_cabinet);
}

// Only settings that the session had taken over are changed again; a saved value of -1 leaves free
// play or the car alone.
void apply_session_settings() {
    board_set_link_cabinet(s.net_slot);
    if (s.saved_free_play != -1) board_set_free_play(1);
    if (s.saved_car != -1 && car_wanted()) game_desc->select_car(s.net_slot % car_count());
}

}  // namespace

// ---- Callbacks ----

void link_net_show_message(const char* text, int frames) { ui_osd_message(text, frames); }

void link_net_session_start(int slot, int) {
    // Throws away frames queued before the session, so the first poll cannot send stale data.
    if (!link_net_legacy()) link_tx_pop_latest(nullptr);
    s.in_session = true;
    s.net_slot = slot;
    // Saved only when nothing is saved yet: a second start without an end in between would
    // otherwise store the session's number as the player's.
    if (s.saved_cabinet == -1) s.saved_cabinet = link_own_cabinet() & 7;
    board_set_link_cabinet(slot);
    // Makes the next 360 polls assert the session settings again, in case the game changes them
    // meanwhile.
    s.reapply_frames = 360;
    link_set_net_session(1);
    if (s.saved_free_play == -1) {
        s.saved_free_play = board_get_free_play() ? 1 : 0;
        board_set_free_play(1);
    }
    if (car_wanted()) {
        if (s.saved_car == -1) s.saved_car = game_desc->current_car ? game_desc->current_car() : 0;
        // Spreads the cars over the slots and starts over when they run out: slot 5 with 4 cars
        // gets car 1.
        game_desc->select_car(slot % car_count());
    }
    s.prompt_frames = 1200;
    s.autogas_frames = 0;
}

// Each restored value goes back to -1, so the next session saves afresh. Ending during a save is
// covered too: in_session is then false and net_api_settings_after_save applies nothing.
void link_net_session_end() {
    if (s.saved_free_play != -1) {
        board_set_free_play(s.saved_free_play);
        s.saved_free_play = -1;
    }
    if (s.saved_car != -1 && game_desc && game_desc->select_car) {
        game_desc->select_car(s.saved_car);
        s.saved_car = -1;
    }
    // The cabinet number is the player's setting too.
    if (s.saved_cabinet != -1) {
        board_set_link_cabinet(s.saved_cabinet);
        s.saved_cabinet = -1;
    }
    s.in_session = false;
    link_set_net_session(0);
}

// Hands the session this cabinet's next outgoing frame. Returns 1 with 40 bytes written, or 0 with
// the buffer untouched when the game has sent nothing suitable.
int link_net_poll_frame(uint8_t* buffer) {
    if (s.reapply_frames > 0) {
        board_set_link_cabinet(s.net_slot);
        if (s.saved_free_play != -1 && !board_get_free_play()) board_set_free_play(1);
        if (s.saved_car != -1 && car_wanted()) game_desc->select_car(s.net_slot % car_count());
        s.reapply_frames--;
    }
    LinkFrame f;
    bool have = false;
    if (game_desc && game_desc->link_own_slot_pick) {
        LinkFrame t;
        // Empties the queue and keeps the last frame that carries our slot number; frames with
        // other numbers are dropped.
        while (link_tx_pop(&t))
            if (t.cabinet == s.net_slot) {
                f = t;
                have = true;
            }
        if (!have) return 0;
        // Staged locally as well, so the game also receives its own frame over the link.
        link_rx_stage(&f);
    } else {
        // Normally only the newest frame goes out and older ones are dropped; the legacy handling
        // sends them in order, one per poll.
        have = link_net_legacy() ? link_tx_pop(&f) : link_tx_pop_latest(&f);
        if (!have) return 0;
        // A wrong cabinet number is only counted and the frame still goes out. With debugging on,
        // the 1st, 61st, 121st and so on are printed.
        if (f.cabinet != s.net_slot) {
            if (s.mismatch_count % 60 == 0 && net_debug())
                printf("[NET] staged id %d != slot %d\n", f.cabinet, s.net_slot);
            s.mismatch_count++;
        }
    }
    // The buffer must have room for 40 bytes: 38 of frame data and two zero bytes.
    memcpy(buffer, f.data, kLinkFrameMax);
    buffer[38] = 0;
    buffer[39] = 0;
    return 1;
}

// Stages a session frame for link_deliver_rx; the data must be at least 38 bytes long. Slots
// outside 0-7 are ignored, as there are only eight receive slots.
void link_net_deliver_frame(int slot, const uint8_t* data, uint32_t) {
    if (slot < 0 || slot > 7) return;
    LinkFrame f;
    f.cabinet = (uint8_t)slot;
    memcpy(f.data, data, kLinkFrameMax);
    f.data[0] = 0;
    // Overwrites the sender's cabinet number with the session slot, so the game's view of its
    // peers follows the slots.
    f.data[1] = (uint8_t)slot;
    link_rx_stage(&f);
}

// Two countdowns run one after the other: prompts for up to 1200 frames, then 120 frames of
// automatic gas. Leaving the session cancels both.
void link_net_online_prompts() {
    if (!net_in_session()) {
        s.prompt_frames = s.autogas_frames = 0;
        return;
    }
    CabinetInputs* in = board_inputs();
    if (s.prompt_frames > 0) {
        // Pressing the gas ends the prompts and skips the automatic gas, as autogas_frames is
        // still 0.
        if (in->gas > 512) {
            s.prompt_frames = 0;
            ui_osd_message("Online race: go! Choose your car, then wait for the others at the course select", 240);
            return;
        }
        s.prompt_frames--;
        if (s.prompt_frames == 0) {
            s.autogas_frames = 120;
        } else if (s.prompt_frames % 30 == 0) {
            // Rounds up to whole seconds at 60 frames each: 1170 frames left show 20 s, 1140 show
            // 19 s and 30 show 1 s.
            char text[96];
            snprintf(text, sizeof text, "ONLINE RACE  -  step on the gas to start   (%d s)",
                     (s.prompt_frames + 59) / 60);
            ui_osd_message(text, 45);
        }
        return;
    }
    if (s.autogas_frames > 0) {
        if (s.autogas_frames == 120) ui_osd_message("Online race: starting for you (no gas pressed)", 180);
        s.autogas_frames--;
        // Replaces the player's gas input on each of these frames, so this must run before the
        // game reads the inputs.
        in->gas = (uint16_t)(game_desc ? game_desc->gas_full : 0);
    }
}

// Puts the player's own settings back while a save is made, so the session's temporary ones are
// not stored. Each call needs net_api_settings_after_save afterwards; until then, further calls do
// nothing.
void net_api_settings_for_save() {
    if (!s.in_session || s.held_for_save) return;
    s.held_for_save = true;
    restore_user_settings();
}

void net_api_settings_after_save() {
    if (!s.held_for_save) return;
    s.held_for_save = false;
    // The session may have ended during the save; the player's settings then stay.
    if (s.in_session) apply_session_settings();
}

// ---- Entry points ----

void net_api_configure() { configure_once(); }

// Configuring first gives the network layer its game identity before it gets the server name.
// Later calls cost one flag test.
bool net_api_resolve_server(const char* server) { configure_once(); return net_resolve_server(server); }
const char* net_api_server_name() { return net_server_name(); }
void net_api_set_server(const char* server) { configure_once(); net_set_server(server); }
void net_api_set_player_name(const char* name) { configure_once(); net_set_player_name(name); }
const char* net_api_player_name() { return net_player_name(); }
bool net_api_connect() { configure_once(); return net_connect(); }
void net_api_disconnect() { net_disconnect(); }
void net_api_status_text(char* buf, size_t size) { configure_once(); net_status_text(buf, size); }
bool net_api_is_online() { return net_is_online(); }
bool net_api_in_session() { return net_in_session(); }
bool net_api_roster_entry(int index, char* name, size_t size, int* ready, int* is_me) {
    return net_roster_entry(index, name, size, ready, is_me);
}
int net_api_roster_count() { return net_roster_count(); }
void net_api_set_ready(int flag) { net_set_ready(flag); }
void net_api_request_start() { net_request_start(); }
bool net_api_host_start() { configure_once(); return net_host_start(); }
void net_api_host_stop() { net_host_stop(); }
bool net_api_is_hosting() { return net_is_hosting(); }
void net_api_discover_start() { configure_once(); net_discover_start(); }
bool net_api_discover_active() { return net_discover_active(); }
void net_api_discover_set_autojoin(int on) { net_discover_set_autojoin(on); }
int net_api_discover_count() { return net_discover_count(); }
bool net_api_discover_entry(int index, char* text, size_t ts, char* addr, size_t as) {
    return net_discover_entry(index, text, ts, addr, as);
}
bool net_api_send_chat(const char* text) { return net_send_chat(text); }
int net_api_chat_count() { return net_chat_count(); }
bool net_api_chat_line(int index, char* buf, size_t size) { return net_chat_line(index, buf, size); }
unsigned net_api_chat_serial() { return net_chat_serial(); }
void net_api_chat_clear() { net_chat_clear(); }
int net_api_room_count() { return net_room_count(); }
bool net_api_room_entry(int index, int* id, int* racing, int* players, int* mine, char* name,
                        size_t size) {
    return net_room_entry(index, id, racing, players, mine, name, size);
}
void net_api_join_room(int id) { net_join_room(id); }
void net_api_create_room(const char* name) { net_create_room(name); }
void net_api_close_room(int id) { net_close_room(id); }
bool net_api_is_joining_room() { return net_is_joining_room(); }
// Both polls configure on demand, so the frame driver can call them without net_api_configure
// having run.
void net_api_poll_idle() { configure_once(); net_poll_idle(); }
void net_api_poll() { configure_once(); net_poll(); }
