// Headless body of the cabinet side: no side or linked start of its own yet; the frame
// step runs only the net core's poll, so a session carries the link.
#include "boards/mips/mb_link.h"

#include <cstdio>

#include "boards/mips/mb_lunet.h"
#include "net/net_session.h"

void mb_link_frame() {
    if (mb_link_net_started()) net_poll();
}
void mb_link_set_session_side(int) {}
void mb_link_linked_start_reset() {}
const char* mb_link_hook_slot_name(int) { return ""; }
int mb_link_start_local_pair(char* message, size_t size) {
    snprintf(message, size, "Could not start a second copy: not in this build");
    return 0;
}
