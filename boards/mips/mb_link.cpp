// The cabinet side, the linked start, the pacing of linked copies and the second copy.
#include "boards/mips/mb_link.h"

#include <cstdio>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_inputs.h"
#include "boards/mips/mb_net.h"
#include "boards/mips/mb_profile.h"
#include "net/net_client.h"  // net_ping_ms, net_player_name
#include "net/net_session.h"
#include "net/net_wire.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/process_spawn.h"

namespace {

// Guest main RAM: the game's link variables.
constexpr uint32_t kStateByte = 0x2F3502;
constexpr uint32_t kRingCopy = 0x2F3500;
constexpr uint32_t kLinkLen = 0x2F3910;
constexpr uint32_t kSilent = 0x2F3504;
constexpr uint32_t kResend = 0x2CEDE6;
constexpr uint32_t kSeq = 0x2CEDD8;
// The game state that means "game under way".
constexpr int kStatePlaying = 4;
// A replayed press: 4 frames down, then at least 36 up.
constexpr int kPulseFrames = 4, kPulseGap = 36;

const char* const kSlotNames[2] = {"Left / Red (Jack)", "Right / Blue (Rhea)"};
const char* const kHint[kMbLinkHintLines] = {
    "Two cabinets stand side by side: left / red (Jack) and",
    "right / blue (Rhea). Alone, either side can be played;",
    "it takes effect at the next game. Online, the",
    "session picks the side (Online page). Two guns on",
    "this PC: Online > Second player on this computer.",
};

uint32_t frame_default() { return mb_cur ? mb_cur->frame : 0; }

// Filled by position, so the order must be that of the fields in MbLinkOps. Several entries share
// a signature, for example net_started and online, and swapping two of those would still compile.
const MbLinkOps kDefaultOps = {
    frame_default,         net_poll,          net_wait_for_peers,      net_auto_lead,           net_ping_ms,
    net_host_start,        net_is_hosting,    mb_net_set_autostart,    net_player_name,         mb_link_net_started,
    mb_link_online,        mb_link_log_level, mb_link_partner_state,   mb_link_stats,           mb_link_stats_clear_age,
    mb_lunet_rx_queue_words, mb_lunet_register, mb_lunet_armed,        mb_link_hook_message,    process_self_path,
    process_spawn,         process_reap,
};

struct Switches {
    unsigned generation;
    bool read;
    int linkid;       // -1 unset, else 0 / 1
    long flip_frame;  // -1 none
    long join_wait;   // frames
    long local2p;     // frame of the second-copy start, -1 none
    long lead;        // -1 automatic, 0..999, >= 1000 no waiting
    long linkb_from, linkb_to;
};

// All state of the link. The initialisers below are the start state that mb_link_reset_for_test
// goes back to, with ops and host carried over.
struct Link {
    const MbLinkOps* ops = &kDefaultOps;
    const MbLinkHost* host = nullptr;
    Switches sw{};
    // Cabinet side.
    bool local_read = false;
    // 0 left, 1 right; a mere default until local_read is set.
    int local_side = 0;
    bool flipped = false;
    int session_side = -1;
    // Linked start.
    int own_state = -1;
    // Frame and clock time at which own_state last changed; the join wait counts from both.
    uint32_t own_frame = 0;
    uint64_t own_ms = 0;
    bool held = false;
    // Above 0: frames left of a replayed press. Below 0: frames left of the gap after it. 0: ready
    // for the next.
    int pulse = 0;
    // Trigger presses made during the hold and not yet replayed.
    int pending = 0;
    bool prev_trigger = false;
    // Diagnostics.
    int logged_state = -1;
    bool clock_based = false;
    uint64_t clock_base = 0;
    bool local2p_done = false;
};
Link g;

const char* sw_name(char* out, size_t size, const char* suffix) { return mb_switch_name(out, size, suffix); }

void read_switches() {
    if (g.sw.read && g.sw.generation == env_generation()) return;
    Switches& s = g.sw;
    s.read = true;
    s.generation = env_generation();
    char n[64];
    s.linkid = env_text(sw_name(n, sizeof n, "LINKID")) ? (env_decimal(n, 0) != 0 ? 1 : 0) : -1;
    s.flip_frame = env_text(sw_name(n, sizeof n, "LINKID_FLIP")) ? env_decimal(n, -1) : -1;
    s.join_wait = env_decimal(sw_name(n, sizeof n, "JOIN_WAIT"), 1500);
    if (s.join_wait < 0) s.join_wait = 0;
    const char* l2 = env_text(sw_name(n, sizeof n, "LOCAL2P"));
    s.local2p = l2 && l2[0] == '1' ? 60 : -1;
    s.lead = env_decimal(sw_name(n, sizeof n, "NET_LEAD"), -1);
    s.linkb_from = 1300;
    s.linkb_to = 2400;
    if (const char* b = env_text(sw_name(n, sizeof n, "LINKB"))) {
        long from = 0, to = 0;
        if (sscanf(b, "%ld-%ld", &from, &to) == 2) s.linkb_from = from, s.linkb_to = to;
    }
}

// Milliseconds since the link's first look at the clock (the game's clock runs from start-up).
uint64_t now_ms() {
    uint64_t ns = clock_now_ns();
    if (!g.clock_based) g.clock_based = true, g.clock_base = ns;
    return (ns - g.clock_base) / 1000000ull;
}

uint8_t ram8(uint32_t a) { return mb_main_ram()[a]; }
uint16_t ram16(uint32_t a) { return (uint16_t)(mb_main_ram()[a] << 8 | mb_main_ram()[a + 1]); }

void message(const char* text, int frames) { g.ops->message(text, frames); }
bool has_window() { return g.host && g.host->has_window && g.host->has_window(); }

void put(char* out, size_t size, const char* text) {
    if (out && size) snprintf(out, size, "%s", text);
}

// Picks the side from the LINKID switch, then the saved setting, then 0. Once local_read is set
// the choice sticks: a later change of the switch or setting is not looked at again until
// mb_link_reset_for_test.
int local_side() {
    read_switches();
    if (!g.local_read) {
        if (g.sw.linkid >= 0) {
            g.local_side = g.sw.linkid;
            g.local_read = true;
        } else if (g.host && g.host->setting_int) {
            g.local_side = g.host->setting_int("link_id", 0) != 0 ? 1 : 0;
            g.local_read = true;
        }
        // Neither yet (the settings come with the window host): the default, read again later.
    }
    // Compares with >= because this may not be called on the exact frame; flipped keeps it to one
    // flip.
    if (!g.flipped && g.sw.flip_frame >= 0 && g.ops->frame() >= (uint32_t)g.sw.flip_frame) {
        g.flipped = true;
        g.local_side ^= 1;
        // Marks a flipped default as final; otherwise a setting read later would overwrite the
        // flip, which is not repeated.
        g.local_read = true;
        fprintf(stderr, "[LINK] f%u Link ID flipped to %d\n", g.ops->frame(), g.local_side);
    }
    return g.local_side;
}

void diagnostics(uint32_t f, int level, int state) {
    if (f % 60 == 0) {
        fprintf(stderr,
                "[LINK] f%u len %u state %u silent %u resend %d seq %u | Lunet st %04X mask %04X ctl %04X cnt %04X rx "
                "%04X tx %04X%s\n",
                f, ram16(kLinkLen), (unsigned)state, ram16(kSilent), (int)(int16_t)ram16(kResend), ram16(kSeq),
                g.ops->lunet_reg(0), g.ops->lunet_reg(1), g.ops->lunet_reg(3), g.ops->lunet_reg(5),
                g.ops->lunet_reg(6), g.ops->lunet_reg(7), g.ops->lunet_armed() ? " ARMED" : "");
    }
    if (state != g.logged_state) {
        if (g.logged_state >= 0)
            fprintf(stderr, "[LINKST] f%u state %u -> %u at %lld ms\n", f, (unsigned)g.logged_state, (unsigned)state,
                    (long long)now_ms());
        g.logged_state = state;
    }
    if (level >= 2 && (long)f >= g.sw.linkb_from && (long)f <= g.sw.linkb_to) {
        // The longest line is 129 characters (19 for the tag and a ten-digit frame, then 72, 2 and
        // 36 for the dumps), so n stays below the size and the subtraction cannot wrap.
        char line[160];
        int n = snprintf(line, sizeof line, "[LINKB] f%u", f);
        for (int i = 0; i < 32; i += 4)
            n += snprintf(line + n, sizeof line - (size_t)n, " %02X%02X%02X%02X", ram8(kRingCopy + i),
                          ram8(kRingCopy + i + 1), ram8(kRingCopy + i + 2), ram8(kRingCopy + i + 3));
        n += snprintf(line + n, sizeof line - (size_t)n, " |");
        for (int i = 0; i < 16; i += 4)
            n += snprintf(line + n, sizeof line - (size_t)n, " %02X%02X%02X%02X", ram8(kLinkLen + i),
                          ram8(kLinkLen + i + 1), ram8(kLinkLen + i + 2), ram8(kLinkLen + i + 3));
        fprintf(stderr, "%s\n", line);
    }
}

// The join wait left, in milliseconds: the shorter of its frame and its clock count.
uint64_t join_wait_left_ms(uint32_t f, uint64_t ms) {
    uint64_t wait_ms = (uint64_t)g.sw.join_wait * 1000 / 60;
    uint64_t by_clock = ms - g.own_ms >= wait_ms ? 0 : wait_ms - (ms - g.own_ms);
    uint64_t frames = f - g.own_frame;
    uint64_t by_frames = frames >= (uint64_t)g.sw.join_wait ? 0 : ((uint64_t)g.sw.join_wait - frames) * 1000 / 60;
    // Whichever count runs out first ends the wait. With 1500 frames to wait, after 600 frames and
    // 12 seconds the clock leaves 13000 ms and the frames leave 900 * 1000 / 60 = 15000 ms, so
    // 13000 is returned.
    return by_clock < by_frames ? by_clock : by_frames;
}

// Moves the replay on by one frame. A press runs 4, 3, 2, 1, then jumps to -36 and counts up to 0,
// and only a later step starts the next, so queued presses begin 41 frames apart. Without the gap
// they would merge into one long press. A new hold keeps further presses from starting but does
// not cut a running one short.
void pulse_step(bool held) {
    if (g.pulse > 0) {
        if (--g.pulse == 0) g.pulse = -kPulseGap;
    } else if (g.pulse < 0) {
        g.pulse++;
    } else if (!held && g.pending > 0) {
        g.pulse = kPulseFrames;
        g.pending--;
    }
}

void statistics(uint32_t f, int level) {
    if (f % (level == 1 ? 600u : 60u) != 0) return;
    const MbLinkStats& s = *g.ops->stats();
    double age = s.age_count ? (double)s.age_sum / (double)s.age_count : 0.0;
    fprintf(stderr,
            "[LINK] f%u link frames out %lu (+%lu resends), in %lu (repeats %lu), ping %d ms, peer payload age %.1f "
            "frames (max %d), %d words waiting for the ring\n",
            f, s.frames_out, s.resends, s.frames_in, s.repeats, g.ops->ping_ms(), age, (int)s.age_max,
            g.ops->rx_words());
    g.ops->stats_clear_age();
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use here; null means a run without
// a host.
void mb_link_set_host(const MbLinkHost* host) { g.host = host; }

void mb_link_host_message(const char* text, int frames) {
    if (g.host && g.host->show_message) g.host->show_message(text, frames);
}

void mb_link_host_close_menu() {
    if (g.host && g.host->close_menu) g.host->close_menu();
}
const MbLinkOps* mb_link_default_ops() { return &kDefaultOps; }
void mb_link_set_ops(const MbLinkOps* ops) { g.ops = ops ? ops : &kDefaultOps; }

// Games without the link always play the left cabinet.
int mb_link_id_current() {
    if (!mb_profile.link_cabinets) return 0;
    return g.session_side >= 0 ? g.session_side : local_side();
}
int mb_link_id_setting() { return local_side(); }

void mb_link_id_set(int side) {
    local_side();  // a pending flip happens before the new value, never after it
    g.local_side = side ? 1 : 0;
    g.local_read = true;
    if (g.host && g.host->save_int) g.host->save_int("link_id", g.local_side);
}

void mb_link_set_session_side(int side) { g.session_side = side == 0 || side == 1 ? side : -1; }
bool mb_link_side_from_session() { return g.session_side >= 0; }

bool mb_link_inputs_held() { return g.held; }
bool mb_link_start_pulse() { return g.pulse > 0; }

// Setting own_state to -1 makes the next full mb_link_frame see a state change, which restarts the
// join wait from that frame. A press being replayed is cut off and queued ones are dropped; the
// cabinet sides stay as they are.
void mb_link_linked_start_reset() {
    g.own_state = -1;
    g.own_frame = 0;
    g.own_ms = 0;
    g.held = false;
    g.pulse = 0;
    g.pending = 0;
    g.prev_trigger = false;
}

// Works in a fixed order: sample the game state, poll the network, decide the hold, count and
// replay trigger presses, announce changes, and last pace this copy against its peers. The I/O
// board picks the result up through mb_link_inputs_held and mb_link_start_pulse.
void mb_link_frame() {
    if (!mb_profile.link_cabinets) return;
    const MbLinkOps& o = *g.ops;
    read_switches();
    // Comes before the net_started return below, so the reaping goes on even when the net has not
    // started.
    o.reap();
    const uint32_t f = o.frame();
    const int level = o.log_level();
    const int state = ram8(kStateByte);
    if (level > 0) diagnostics(f, level, state);
    if (!o.net_started()) return;

    if (!g.local2p_done && g.sw.local2p >= 0 && f >= (uint32_t)g.sw.local2p) {
        // Set before the window test, so the start is tried once and not again if no window exists
        // by then.
        g.local2p_done = true;
        if (has_window()) {
            char text[256];
            mb_link_start_local_pair(text, sizeof text);
            fprintf(stderr, "[%s] %s\n", mb_tag(), text);
        }
    }

    o.net_poll();

    const uint64_t ms = now_ms();
    // Each change of state restarts the join wait, so only an unbroken stay in the playing state
    // counts towards ready.
    if (state != g.own_state) {
        g.own_state = state;
        g.own_frame = f;
        g.own_ms = ms;
    }
    const bool ready = state == kStatePlaying && join_wait_left_ms(f, ms) == 0;

    const bool online = o.online();
    const int partner = o.partner_state();
    // Holds only the right cabinet, and only while the partner's state is known and not yet
    // playing. It ends when the partner reaches state 4, when the session goes, or when this
    // copy's own game has been in state 4 for the whole join wait, so a left player who never
    // starts cannot hold a running right game for good.
    const bool hold = online && g.session_side == 1 && partner >= 0 && partner != kStatePlaying && !ready;
    const bool trigger = (mb_inputs.switches & 1) != 0;
    // Counts the press edge, not the level: a trigger kept down for 100 frames adds one, and one
    // already down when the hold begins adds none. The held mask is not applied to mb_inputs
    // itself, so presses remain visible here during the hold.
    if (hold && trigger && !g.prev_trigger) g.pending++;
    g.prev_trigger = trigger;
    // Runs after the count and with the new hold value, so the first queued press starts on the
    // very frame the hold ends, unless an earlier press or its gap is still running.
    pulse_step(hold);

    if (hold != g.held) {
        g.held = hold;
        if (level > 0)
            fprintf(stderr, "[LINKST] f%u start %s (us %d, partner %d)\n", f, hold ? "HELD" : "free", state, partner);
        if (online) {
            if (hold)
                message(state == kStatePlaying ? "The left player's game is starting -- you can join in a moment"
                                               : "Linked: the LEFT player starts first, then you join",
                        600);
            else if (partner != kStatePlaying)
                message("Linked: press the trigger to join your partner", 300);
        }
    }
    // Refreshed every 60 frames and shown for 90, so the text does not vanish between updates.
    if (g.held && state == kStatePlaying && f % 60 == 0) {
        char text[96];
        // Rounds up: 12001 ms shows as 13. It cannot show 0, because a hold in the playing state
        // means some of the wait is left.
        unsigned secs = (unsigned)((join_wait_left_ms(f, ms) + 999) / 1000);
        snprintf(text, sizeof text, "The left player's game is starting -- you can join in %u s", secs);
        message(text, 90);
    }

    if (online) {
        long lead = g.sw.lead < 0 ? (long)o.auto_lead() : g.sw.lead;
        if (lead < 1000) o.wait_for_peers((int)lead, 1000);
        if (level > 0) statistics(f, level);
    }
}

const char* mb_link_hook_slot_name(int slot) { return slot == 0 || slot == 1 ? kSlotNames[slot] : ""; }

// Refuses during a session, then makes sure this copy hosts before the second is started, since
// that one connects to it on loopback.
int mb_link_start_local_pair(char* out, size_t size) {
    const MbLinkOps& o = *g.ops;
    if (!o.net_started()) {
        put(out, size, "not a twin-cabinet game");
        return 0;
    }
    if (g.session_side >= 0) {
        put(out, size, "Already in a linked game.");
        return 0;
    }
    if (o.is_hosting() || o.host_start()) return mb_link_start_second_copy(out, size);
    if (out && size) snprintf(out, size, "Could not host: UDP port %d is busy (another copy running?).", NET_PORT);
    return 0;
}

int mb_link_start_second_copy(char* out, size_t size) {
    const MbLinkOps& o = *g.ops;
    // Set ahead of the spawn; both failure paths below put it back to 0.
    o.set_autostart(2);
    // The second copy's gun: the first device that is not this copy's.
    const int mine = g.host && g.host->gun_selected ? g.host->gun_selected() : -1;
    const int count = g.host && g.host->gun_count && g.host->gun_id ? g.host->gun_count() : 0;
    const char* gun = nullptr;
    // With no gun chosen here, mine is -1 and the first device with an id goes to the second copy.
    for (int i = 0; i < count && !gun; i++)
        if (i != mine) gun = g.host->gun_id(i);

    // Its environment: ours without the names a copy's start sets, then those. The server
    // is this host on loopback, never a LAN host that answers a discovery first.
    const char* const kDrop[] = {"INSTANCE",  "2P",        "NET_DISCOVER", "NET_AUTOSTART", "NET_NAME",
                                 "GUN_DEVICE", "LOCAL2P", "NET_HOST",     "NET_SERVER"};
    constexpr int kDropCount = (int)(sizeof kDrop / sizeof kDrop[0]);
    char drop_names[kDropCount][48];
    const char* drop[kDropCount];
    for (int i = 0; i < kDropCount; i++) drop[i] = sw_name(drop_names[i], sizeof drop_names[i], kDrop[i]);
    char n[48];
    char add[6][192];
    const int display = has_window() && g.host->window_display ? g.host->window_display() : 0;
    const char* name = o.player_name();
    snprintf(add[0], sizeof add[0], "%s=2", sw_name(n, sizeof n, "INSTANCE"));
    snprintf(add[1], sizeof add[1], "%s=2:%d", sw_name(n, sizeof n, "2P"), display);
    snprintf(add[2], sizeof add[2], "%s=127.0.0.1:%d", sw_name(n, sizeof n, "NET_SERVER"), NET_PORT);
    snprintf(add[3], sizeof add[3], "%s=2", sw_name(n, sizeof n, "NET_AUTOSTART"));
    snprintf(add[4], sizeof add[4], "%s=%.13s 2", sw_name(n, sizeof n, "NET_NAME"), name ? name : "");
    snprintf(add[5], sizeof add[5], "%s=%s", sw_name(n, sizeof n, "GUN_DEVICE"), gun ? gun : "");
    // No gun left means a null entry, not an empty setting. GUN_DEVICE is still dropped, so the
    // second copy does not inherit this copy's gun.
    const char* adds[6] = {add[0], add[1], add[2], add[3], add[4], gun ? add[5] : nullptr};
    ProcessEnv env;
    process_env_build(&env, drop, kDropCount, adds, 6);

    char path[4096];
    bool gone = false;
    if (!o.self_path(path, sizeof path, &gone)) {
        put(out, size, "Could not start a second copy: the program's own path could not be read");
        o.set_autostart(0);
        return 0;
    }
    const char* argv[] = {path, "--window", nullptr};
    int error = 0;
    // By its name (so the copy is called as ours is), or, when a new build has replaced
    // the file since the start, the running program itself.
    if (o.spawn(gone ? kProcessSelfExe : path, argv, env.list.data(), &error) <= 0) {
        if (out && size) snprintf(out, size, "Could not start a second copy: posix_spawn failed (%s)", strerror(error));
        o.set_autostart(0);
        return 0;
    }
    fprintf(stderr, "[%s] two players on this computer: hosting, second copy started (its gun: %s)\n", mb_tag(),
            gun ? gun : mine < 0 ? "none chosen -- both copies read every gun until one is picked" : "none left");
    if (out && size)
        snprintf(out, size,
                 "Second copy started: it joins this game by itself and the game starts when both are in. Put a coin "
                 "in each window (5).%s",
                 mine < 0 ? " Pick this copy's gun in Controls > Gun device." : "");
    message("Starting the second player's copy...", 240);
    return 1;
}

void mb_link_side_text(char* value, size_t size) {
    if (!value || !size) return;
    const bool session = g.session_side >= 0;
    const int side = session ? g.session_side : local_side();
    snprintf(value, size, "%s%s", side ? "Right / Blue (player 2)" : "Left / Red (player 1)",
             session ? " -- set by the online session" : "");
}

const char* mb_link_hint_line(int line) { return line >= 0 && line < kMbLinkHintLines ? kHint[line] : ""; }

// Keeps the installed ops and host, so fakes set by a test stay in place. The clock base is
// forgotten too, so now_ms starts again from 0.
void mb_link_reset_for_test() {
    const MbLinkOps* ops = g.ops;
    const MbLinkHost* host = g.host;
    g = Link{};
    g.ops = ops;
    g.host = host;
}

// Lasts only until the next full mb_link_frame, which decides held afresh and steps the pulse by
// one.
void mb_link_force_for_test(bool held, int pulse) {
    g.held = held;
    g.pulse = pulse;
}
