// Headless body of the link chip: its registers are unanswered, no session starts.
#include "boards/mips/mb_lunet.h"

// Stands in for the chip and transport with fixed answers: register accesses report unhandled, the
// link always reads as unarmed and offline, and actions do nothing.
bool mb_lunet_read(uint32_t, int, uint32_t*) { return false; }
bool mb_lunet_write(uint32_t, int, uint32_t) { return false; }
void mb_lunet_advance() {}
void mb_link_net_start() {}
void mb_lunet_poke(int, uint16_t) {}
bool mb_link_net_game() { return false; }
void mb_link_poll_idle() {}
bool mb_lunet_armed() { return false; }
uint16_t mb_lunet_register(int) { return 0; }
int mb_lunet_rx_queue_words() { return 0; }
bool mb_link_net_started() { return false; }
bool mb_link_online() { return false; }
int mb_link_session_side() { return -1; }
int mb_link_partner_state() { return -1; }
int mb_link_log_level() { return 0; }
void mb_link_hook_message(const char*, int) {}
const MbLinkStats* mb_link_stats() {
    // One static, all-zero object, so callers can read the counters without checking for null.
    static const MbLinkStats kNone{};
    return &kNone;
}
void mb_link_stats_clear_age() {}
