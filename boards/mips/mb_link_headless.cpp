// Headless body of the cabinet side: no side or linked start of its own yet; the frame
// step runs only the net core's poll, so a session carries the link.
#include "boards/mips/mb_link.h"

#include "boards/mips/mb_lunet.h"
#include "net/net_session.h"

void mb_link_frame() {
    if (mb_link_net_started()) net_poll();
}
void mb_link_set_session_side(int) {}
void mb_link_linked_start_reset() {}
const char* mb_link_hook_slot_name(int) { return ""; }
