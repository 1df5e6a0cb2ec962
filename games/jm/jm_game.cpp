// jm's game module.
#include "games/jm/jm_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_m377.h"
#include "boards/enhanced/eb_m68k.h"
#include "games/jm/jm_roms.h"
#include "net/lan_discovery.h"
#include "net/net_client.h"
#include "net/net_session.h"
#include "net/net_wire.h"
#include "platform/env.h"

namespace {

// Connects a racing-style cabinet to the enhanced board: descriptor, EEPROM image, scripted input,
// an extra far camera view and an online transport for the cabinet link. The far view works by
// watching and rewriting words in the game's memory. Online, gp_jm_net_setup must run before
// eb_main; from then on the session code calls the joined, fill, store and over functions, and
// gp_jm_net_frame passes the previous cabinet's block to the link. These share g_net, whose ring
// mask is 0 while the cabinet is alone.
constexpr uint32_t kEntry = 0x4000;
constexpr uint32_t kViewWord = 0xE00118;
constexpr uint32_t kCamera[3] = {0xE00422, 0xE00424, 0xE00426};  // distance, height, pitch
constexpr uint16_t kCoin = 0x01, kService = 0x04, kTest = 0x08, kStart = 0x10, kB1 = 0x20, kB2 = 0x40;

const char* const kProgramLanes[4] = {kJmRomFiles[0].name, kJmRomFiles[1].name, kJmRomFiles[2].name,
                                      kJmRomFiles[3].name};
const EbButtonName kButtons[] = {{"coin", kCoin}, {"start", kStart}, {"b1", kB1},
                                 {"b2", kB2},     {"service", kService}, {"test", kTest}};

// pct scales distance, height and pitch in the order of kCamera; prev is the view word as the last
// toggle call left it.
struct FarView {
    bool read = false;
    bool enabled = true;
    int pct[3] = {200, 150, 100};
    bool active = false;
    uint32_t prev = 0;
};
// ring has one bit per linked cabinet. A block counts only while its received flag is set, and the
// flags are cleared every frame.
struct Online {
    uint32_t ring = 0;
    uint8_t blocks[kJmNetSlots][kJmNetBlockBytes] = {};
    bool received[kJmNetSlots] = {};
    bool lead_read = false;
    long lead = -1;  // negative: automatic
};
FarView g_far;
Online g_net;

void far_read() {
    if (g_far.read) return;
    g_far.read = true;
    const char* v = env_text("JM_FAR_VIEW");
    // Unset means on; 0 or text that is not a number means off.
    g_far.enabled = !v || atoi(v) != 0;
    g_far.pct[0] = (int)env_decimal("JM_FAR_D", 200);
    g_far.pct[1] = (int)env_decimal("JM_FAR_H", 150);
    g_far.pct[2] = (int)env_decimal("JM_FAR_P", 100);
}

// Looks at the first character only, so "10" counts too; null does not.
bool starts_with_1(const char* v) { return v && v[0] == '1'; }

}  // namespace

void gp_jm_reset_for_tests() {
    g_far = FarView{};
    g_net = Online{};
}

void gp_jm_entry_reset() { eb_m68k_dispatch(kEntry, kEntry); }

bool gp_jm_load_program_rom(const char* rom_dir) { return eb_board_load_lanes(rom_dir, kProgramLanes, kJmProgramBytes); }

// Keeps the low two bits, so 5 becomes 1. The number goes both into the EEPROM, high byte first at
// 8 and 9, and into the word at 0xE02000 that gp_jm_link_log prints as cab.
void gp_jm_cabinet_set(int n) {
    uint8_t* e = eb_board_mem()->eeprom;
    e[8] = 0;
    e[9] = (uint8_t)(n & 3);
    eb_mem_write(0xE02000, 2, (uint32_t)(n & 3));
}

void gp_jm_link_log(uint32_t frame) {
    auto w = [](uint32_t a) { return (unsigned)eb_mem_read(a, 2); };
    printf("[JM] link f%u game: cab %u ring %u ownret %u ok %u alive %04X objs %04X/%04X rx %u tx %u bad %u nopkt %u\n",
           (unsigned)frame, w(0xE02000), w(0xE02006), w(0xE0200A), w(0xE0200C), w(0xE02010), w(0xE02014),
           w(0xE02018), w(0xE02062), w(0xE02064), w(0xE02066), w(0xE02068));
}

// Returns false if the file cannot be opened or is short; in the short case the bytes already read
// stay in the EEPROM.
bool gp_jm_eeprom_defaults(const char* rom_dir) {
    char path[1024];
    const int n = snprintf(path, sizeof path, "%s/jarnosml_defaults.nv", rom_dir);
    // A path cut off by the buffer is treated as a missing file rather than opened under a wrong
    // name, and the message then gives the bare file name.
    FILE* f = n >= 0 && (size_t)n < sizeof path ? fopen(path, "rb") : nullptr;
    if (!f) {
        printf("[JM] no %s -- EEPROM blank\n", (n >= 0 && (size_t)n < sizeof path) ? path : "jarnosml_defaults.nv");
        return false;
    }
    const size_t got = fread(eb_board_mem()->eeprom, 1, kEbEepromBytes, f);
    fclose(f);
    if (got < kEbEepromBytes) {
        printf("[JM] short EEPROM image (%zu bytes)\n", got);
        return false;
    }
    return true;
}

void gp_jm_attract_input(int t, uint16_t* buttons, int* a0, int* a1, int* a2) {
    (void)a2;
    if (t % 600 >= 300 && t % 600 <= 305) *buttons |= kCoin;
    // The t > 400 test skips the press at 150, so the first start comes at 450, after the first
    // coin at 300.
    if (t % 300 >= 150 && t % 300 <= 155 && t > 400) *buttons |= kStart;
    if (t > 700) *a1 = 256;
    *a0 = (t / 90) % 2 ? 768 : 256;
    if (t % 40 <= 3) *buttons |= kB2;
    if (t % 55 <= 3) *buttons |= kB1;
}

// Slips the far view in between views 0 and 1. The first step from 0 to 1 is undone and turns the
// far view on; the next one is let through and turns it off.
void gp_jm_far_view_toggle() {
    far_read();
    uint32_t w = eb_mem_read(kViewWord, 2);
    // View 1 that was not just entered from 0 cannot be the far view.
    if (g_far.prev != 0 && w == 1) g_far.active = false;
    if (g_far.enabled && g_far.prev == 0 && w == 1) {
        if (g_far.active) {
            g_far.active = false;
        } else {
            g_far.active = true;
            eb_mem_write(kViewWord, 2, 0);
            // prev must record the 0 just written, not the 1 that was read, or the next step to 1
            // would not be recognised.
            w = 0;
        }
    }
    g_far.prev = w;
}

// Scales what is in memory at that moment, so it must run once for each fresh set of camera
// values; a second run on the same ones would turn 100 into 200 and then 400.
void gp_jm_far_view_scale() {
    far_read();
    if (!g_far.active) return;
    for (int i = 0; i < 3; i++) {
        // The words are signed: -300 at 150 percent becomes -450.
        const int v = (int16_t)eb_mem_read(kCamera[i], 2);
        eb_mem_write(kCamera[i], 2, (uint32_t)(uint16_t)(v * g_far.pct[i] / 100));
    }
}

// ---- online transport ----

uint32_t gp_jm_net_ring_mask() { return g_net.ring; }
void gp_jm_net_ring_for_tests(uint32_t mask) { g_net.ring = mask; }

// Builds the ring from the roster: slots 0, 2 and 3 give 0xD. A slot of our own outside 0 to 3
// empties the mask, so the cabinet plays alone.
void gp_jm_net_joined(int my_slot, int players) {
    uint32_t mask = 0;
    for (int i = 0; i < net_roster_count(); i++) {
        const int s = net_roster_slot(i);
        if (s >= 0 && s < 4) mask |= 1u << s;
    }
    if (my_slot >= 0 && my_slot < 4) {
        eb_link_set_cabinet(my_slot);
    } else {
        printf("[JM] online: slot %d -- Jarnos Melee links four cabinets (0-3); staying alone\n", my_slot);
        mask = 0;
    }
    // Blocks left from an earlier session must not reach the link.
    memset(g_net.received, 0, sizeof g_net.received);
    g_net.ring = mask;
    eb_link_set_ring_mask(mask);
    printf("[JM] online: cabinet %d of %d, ring %X\n", my_slot, players, (unsigned)mask);
}

void gp_jm_net_session_over() {
    g_net.ring = 0;
    eb_link_set_ring_mask(0);
    printf("[JM] online: session over, cabinet alone\n");
}

int gp_jm_net_fill_local(uint8_t* buffer) {
    // Bytes the link does not fill then go out as 0 instead of old buffer contents.
    memset(buffer, 0, kJmNetBlockBytes);
    eb_link_build_frame(buffer, kJmNetBlockBytes);
    return 1;
}

// Copies the block, so the caller's buffer may be reused. A second block for a slot within one
// frame replaces the first.
void gp_jm_net_store_peer(int slot, const uint8_t* data, uint32_t frame) {
    (void)frame;
    if (slot < 0 || slot >= kJmNetSlots) return;
    memcpy(g_net.blocks[slot], data, kJmNetBlockBytes);
    g_net.received[slot] = true;
}

// Runs once per link frame in a fixed order: poll, wait for the peers, deliver, clear.
void gp_jm_net_frame(uint32_t frame) {
    (void)frame;
    net_poll();
    if (!g_net.lead_read) {
        g_net.lead_read = true;
        g_net.lead = env_decimal("JM_NET_LEAD", -1);
    }
    if (g_net.ring != 0) {
        // Negative picks the automatic lead; 1000 or more skips the wait altogether.
        if (g_net.lead < 0)
            net_wait_for_peers((int)net_auto_lead(), 1000);
        else if (g_net.lead < 1000)
            net_wait_for_peers((int)g_net.lead, 1000);
    }
    // Only the block of the cabinet before this one is handed on, and only if it arrived since the
    // last frame.
    const int p = eb_link_predecessor();
    if (g_net.ring != 0 && p >= 0 && p < kJmNetSlots && g_net.received[p])
        eb_link_accept_frame(p, g_net.blocks[p], kJmNetBlockBytes);
    // Clearing after delivery keeps an old block from being delivered twice when a peer falls
    // silent.
    memset(g_net.received, 0, sizeof g_net.received);
}

const NetConfig gp_jm_net_config = {
    {'j', 'm', 0, 0}, 1, 4, kJmNetBlockBytes, "JM_NET", "battle", 0, gp_jm_net_joined, gp_jm_net_session_over,
    gp_jm_net_fill_local, gp_jm_net_store_peer, nullptr, nullptr, 0, 0, 0};

// Returns 0 and changes nothing unless a server, host or discovery is asked for. If several are
// set, hosting wins over discovery and discovery over the server.
int gp_jm_net_setup() {
    const char* server = env_text("JM_NET_SERVER");
    const char* host = env_text("JM_NET_HOST");
    const char* discover = env_text("JM_NET_DISCOVER");
    const char* name = env_text("JM_NET_NAME");
    const bool has_server = server && server[0];
    if (!has_server && !starts_with_1(host) && !starts_with_1(discover)) return 0;
    net_configure(&gp_jm_net_config);
    if (name && name[0]) net_set_player_name(name);
    if (starts_with_1(host)) {
        net_host_start();
    } else if (starts_with_1(discover)) {
        net_discover_set_autojoin(1);
        net_discover_start();
    } else if (has_server && net_resolve_server(server)) {
        net_connect();
    }
    // From here the link gets its frames from the network, also while no session has been joined
    // yet.
    eb_link_set_transport(gp_jm_net_frame);
    // Before eb_main and before any thread: the family main then sets up its link.
    if (!env_text("JM_LINK")) setenv("JM_LINK", "0", 1);
    return 1;
}

// The null last hook means this game has no I/O reads of its own.
const EbBoardHooks gp_jm_board_hooks = {"JM", gp_jm_load_program_rom, gp_jm_eeprom_defaults, nullptr};

const EbGameDescriptor gp_jm_descriptor = [] {
    EbGameDescriptor d{};
    eb_desc_set_board_defaults(&d);
    d.title = "Jarnos Melee";
    d.tag = "JM";
    d.short_name = "jm";
    d.log_name = "jarnosml.log";
    d.board = &gp_jm_board_hooks;
    eb_desc_set_rom_roles(&d, kJmRomFiles, kJmPointRomFirst, 4);
    d.rom_table = kJmRomFiles;
    d.rom_count = kJmRomCount;
    d.zip_name = "jarnosml.zip";
    d.audio_gain = 1.0;
    d.entry_reset = gp_jm_entry_reset;
    d.buttons = kButtons;
    d.button_count = (int)(sizeof kButtons / sizeof kButtons[0]);
    d.autoplay = gp_jm_attract_input;
    d.link_attach = gp_jm_cabinet_set;
    d.link_stats = gp_jm_link_log;
    d.idle_skip = &eb_m377_idle_c12b;
    return d;
}();

int gp_jm_main(int argc, char** argv) {
    // The result is not needed: 0 just means an offline run.
    gp_jm_net_setup();
    return eb_main(argc, argv, &gp_jm_descriptor);
}
