// The cabinet side of the MIPS link: which side this copy plays, the linked start and
// the link's per-frame work. Main thread only.
#pragma once
#include <cstddef>

// The link's per-frame step (frame hook, after the host frame).
void mb_link_frame();
// The side the network session gave this copy (0 or 1), or -1 when the session ends;
// set by the link transport's session hooks. It wins over the local side.
void mb_link_set_session_side(int side);
// The linked-start state back to its start (every session start).
void mb_link_linked_start_reset();
// The side label of a slot for chat lines and the lobby ("" for none).
const char* mb_link_hook_slot_name(int slot);
// The Online page's "Second player on this computer": 1 started, 0 not; the message says
// what happened.
int mb_link_start_local_pair(char* message, size_t size);
