// The Lunet link chip on the main bus (eight registers at 0x6400000-0x640000F, its 16 KB
// link RAM in the Lunet window at 0x6200000, interrupt line 4) and the link's transport
// over the network session: the 1024-byte payload that repeats the recent frames, the
// receive queue, the session hooks and the start of the network side. Only a profile
// with link_cabinets uses the transport; elsewhere the chip stays plain registers.
// Main thread only.
#pragma once
#include <cstdint>

struct NetConfig;

constexpr int MB_LINK_PAYLOAD_BYTES = 1024;
constexpr int MB_LINK_FRAME_MAX = 1024;   // words of one link frame
constexpr int MB_LINK_RECORD_MAX = 1011;  // words that fit one payload record
constexpr int MB_LINK_HISTORY = 64;
constexpr int MB_LINK_QUEUE_WORDS = 8192;
constexpr uint32_t MB_LINK_STATE_BYTE = 0x2F3502;  // guest main RAM: the game's link state

// ---- The chip ----
// Register reg (address / 2) of the register block; any size; true (always handled).
bool mb_lunet_read(uint32_t reg, int size, uint32_t* value);
bool mb_lunet_write(uint32_t reg, int size, uint32_t value);
// Once per slice from the board advance: transmit end and delivery into the ring.
void mb_lunet_advance();
void mb_lunet_set_armed(bool on);
bool mb_lunet_armed();
// Stores register reg (0-7) with no effect (the snapshot's chip file).
void mb_lunet_poke(int reg, uint16_t value);
// Register reg (0-7) as it stands, for the diagnostics.
uint16_t mb_lunet_register(int reg);
// Words of whole frames waiting for the next payload / for the receive ring.
int mb_lunet_tx_queue_words();
int mb_lunet_rx_queue_words();

// ---- The transport (the net core's hooks) ----
// Fills the 1024-byte outgoing payload; 1 (always a frame to send).
int mb_link_hook_fill(uint8_t* payload);
// A peer's payload: taken only from the partner's slot (1 - side) while the link is up.
void mb_link_hook_receive(int slot, const uint8_t* payload, uint32_t frame);
void mb_link_hook_session_start(int slot, int players);
void mb_link_hook_session_end();
void mb_link_hook_message(const char* text, int frames);

// The family's network configuration (tag "b2", version 1, two players, 1024 bytes).
const NetConfig* mb_link_net_game();
// Starts the network side once (link_cabinets only) from the <prefix>_NET_* switches.
void mb_link_net_start();
bool mb_link_net_started();
// True while a session carries the link (a linked game does not pause).
bool mb_link_online();
// The net core's idle poll while the menu or a pause holds the game.
void mb_link_poll_idle();
// -1 without a session, else this copy's slot (0 left/red, 1 right/blue).
int mb_link_session_side();
// The partner's game state byte from its payloads; -1 until one came.
int mb_link_partner_state();
// <prefix>_LINKLOG: 0 off, 1 on, 2 verbose (read once).
int mb_link_log_level();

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


// Test aid: the start-of-process state (chip, transport, switches read again).
void mb_lunet_reset_for_test();
