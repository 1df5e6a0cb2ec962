#include "boards/mips/mb_net.h"

#include "net/net_client.h"

void mb_net_apply_options(NetConfig* config) {
    if (!config) return;
    config->hello_room_switch = 1;
    config->sim_delay = 1;
    config->join_line_room = 1;
}

void mb_net_set_autostart(int count) { net_set_autostart(count); }

const char* mb_net_slot_name(int slot) {
    const NetConfig* c = net_config();
    if (!c || !c->slot_name || slot < 0) return "";
    const char* s = c->slot_name(slot);
    return s ? s : "";
}
