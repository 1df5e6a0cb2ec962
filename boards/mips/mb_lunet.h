// The Lunet link chip on the main bus and the link's net session.
#pragma once
#include <cstdint>

// Register reg (address / 2) of 0x6400000-0x640000F; true when handled.
bool mb_lunet_read(uint32_t reg, int size, uint32_t* value);
bool mb_lunet_write(uint32_t reg, int size, uint32_t value);
// Runs the chip up to the main CPU's current time.
void mb_lunet_advance();
// Starts the link's net session of the headless modes.
void mb_link_net_start();
// Sets register reg (0-7) of the chip as a snapshot's chip file gives it.
void mb_lunet_poke(int reg, uint16_t value);
// True while the link runs over the network (a linked game cannot pause).
bool mb_link_net_game();
// The net core's idle poll while the menu or a pause holds the game.
void mb_link_poll_idle();

// What the cabinet side (mb_link.h) reads of the chip and the transport.
bool mb_lunet_armed();
// Register reg (0-7) as it stands, for the diagnostics.
uint16_t mb_lunet_register(int reg);
// Words of whole frames waiting for the receive ring.
int mb_lunet_rx_queue_words();
bool mb_link_net_started();
// True while a session carries the link (a linked game does not pause).
bool mb_link_online();
// -1 without a session, else this copy's slot (0 left/red, 1 right/blue).
int mb_link_session_side();
// The partner's game state byte from its payloads; -1 until one came.
int mb_link_partner_state();
// <prefix>_LINKLOG: 0 off, 1 on, 2 verbose (read once).
int mb_link_log_level();
// Shows a text on screen for that many frames (nowhere without a window).
void mb_link_hook_message(const char* text, int frames);

// The transport's counters, for the statistics line.
struct MbLinkStats {
    unsigned long frames_out;  // stored in the send history
    unsigned long resends;     // skipped: identical to the frame before
    unsigned long frames_in;   // delivered into the receive queue
    unsigned long repeats;     // received again and dropped
    unsigned long oversize;    // too long for a payload record: never sent
    unsigned long rx_dropped;  // old frames dropped from a full receive queue
    unsigned long tx_dropped;  // frames dropped from a full transmit queue
    unsigned long age_count;   // payload age (own frame - sender's frame) since the last clear
    int64_t age_sum;
    int64_t age_max;
};
const MbLinkStats* mb_link_stats();
void mb_link_stats_clear_age();
