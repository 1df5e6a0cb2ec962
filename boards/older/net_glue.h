// Online battles of the older board: the network session carries the cabinet link. A
// session start plugs the link in (cabinet side, NVRAM link setting, board reset), its
// end unplugs it; per frame the two programs run in lockstep and the battle starts for a
// player who does not press Start. Main thread only.
#pragma once
#include <cstdint>

#include "net/net_wire.h"

constexpr int kObNetNvramLinkByte = 8;
constexpr int kObNetBattleFrames = 1200;  // the countdown to the forced start
constexpr int kObNetForcedStartFrames = 8;

struct ObNetGlue {
    bool configured;
    bool linked;
    int saved_link_byte;  // -1: none saved
    int countdown;
    int auto_start;
    bool lead_read;
    long lead;  // -1 automatic, 1000 or more never waits
};

// The network identity of the running game ("lv", 1, 2, 432, "LV_NET", "battle"): its tag
// and switch prefix come from the board's prefix.
const NetConfig* ob_net_config();
// Configures the net core once and enables the link glue's net side.
void ob_net_configure();
// The host's per-frame idle hook (paused or in the menu): the idle net tick.
void ob_net_frame();
// Per frame while the net is enabled (the link glue's frame start): the battle gate.
void ob_net_battle_gate(uint32_t frame);
// Starts what the environment asks for (<prefix>_NET_HOST, _DISCOVER, _SERVER, in that
// precedence); true when it did. Called once by the link's start-up.
bool ob_net_autostart();
// Before the exit save: the NVRAM link byte back as it was before the session.
void ob_net_restore_nvram();

// The net core's callbacks.
void ob_net_on_session_start(int slot, int players);
void ob_net_on_session_end();
int ob_net_fill_payload(uint8_t* buffer);
void ob_net_take_payload(int slot, const uint8_t* data, uint32_t frame);
void ob_net_on_message(const char* text, int frames);

const ObNetGlue* ob_net_state();
void ob_net_reset_for_tests();
