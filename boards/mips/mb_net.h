// The MIPS family's calls into the network play core (net/): the run-time autostart of
// the second copy and the cabinet side of a slot for the Online page and the lobby.
// Main thread only.
#pragma once
#include <cstddef>

struct NetConfig;

// Turns on this family's options of the core in the family's record: the room of
// "BW2_NET_HELLO_ROOM" in the hello, the delay and jitter of "BW2_NET_SIM", the room in
// the join line.
void mb_net_apply_options(NetConfig* config);

// Sets the autostart count (0 = off) and clears its timer: once the roster has held at
// least max(2, count) players for 2 s this copy readies itself and asks for the start.
void mb_net_set_autostart(int count);
// The configuration's slot_name text for slot; "" without a configuration, a hook, a
// text, or for a negative slot.
const char* mb_net_slot_name(int slot);

// The Online page's extra action ("Second player on this computer"): run (message buffer,
// size) -> 1 done / 0 not, with the text to show in the buffer. Kept here, on the board
// side, so that the link's net start can set it whether or not the host's page
// (boards/mips/host/mb_online.h) is up yet; the page follows every change.
struct MbNetAction {
    int (*run)(char* message, size_t size);
    const char* label;
    const char* hint;
};
void mb_online_set_extra_action(int (*run)(char* message, size_t size), const char* label, const char* hint);
const MbNetAction* mb_net_extra_action();
// The page's listener, called now and at every change (null: none).
void mb_net_set_action_listener(void (*listener)(const MbNetAction* action));
