// What the link glue asks of the older board's online play.
#pragma once
#include <cstdint>

// Starts what the environment asks for (server, host, discovery); true when it did.
bool ob_net_autostart();
// Per frame while the net is enabled: the battle start gate.
void ob_net_battle_gate(uint32_t frame);
