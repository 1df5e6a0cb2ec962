// Until online play lands: nothing starts from the environment, no battle gate.
#include "boards/older/net_glue.h"

bool ob_net_autostart() { return false; }
void ob_net_battle_gate(uint32_t) {}
