// The older family's Online page: the shared online module with the family's record
// (noun "battle", two players a room, the public service "Tarnlink", the shared host's
// settings), registered in the shared menu.
#pragma once

struct UiOnlineConfig;

// Called by the main after the host started: configures the net glue (once) and adds the
// Online page to the menu.
void ob_net_init();
const UiOnlineConfig* ob_netui_config();
