// The MIPS family's calls into the network play core (net/): the run-time autostart of
// the second copy and the cabinet side of a slot for the Online page and the lobby.
// Main thread only.
#pragma once

// Sets the autostart count (0 = off) and clears its timer: once the roster has held at
// least max(2, count) players for 2 s this copy readies itself and asks for the start.
void mb_net_set_autostart(int count);
// The configuration's slot_name text for slot; "" without a configuration, a hook, a
// text, or for a negative slot.
const char* mb_net_slot_name(int slot);
