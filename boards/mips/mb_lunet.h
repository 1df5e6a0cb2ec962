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
// True once mb_link_net_start has installed the family's net configuration.
bool mb_link_net_started();
// The link-up flag: a session carries the link.
bool mb_link_online();
// The link log level: 0 off, 1, 2 (<prefix>_LINKLOG).
int mb_link_log_level();
// The partner's game state byte from its payloads; -1 until one arrived.
int mb_link_partner_state();
// The transport's counters for the statistics line.
struct MbLinkStats {
    unsigned long frames_out, resends, frames_in, repeats;
    unsigned long age_count;  // payloads whose age was taken since the last clear
    long long age_sum;
    int age_max;
    int rx_words;  // receive queue length in words
};
void mb_link_stats(MbLinkStats* out);
// Clears the payload-age figures after a statistics line.
void mb_link_stats_clear_age();
