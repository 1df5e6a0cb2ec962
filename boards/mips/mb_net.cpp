#include "boards/mips/mb_net.h"

#include "net/net_client.h"

void mb_net_set_autostart(int count) { net_set_autostart(count); }

const char* mb_net_slot_name(int slot) {
    const NetConfig* c = net_config();
    if (!c || !c->slot_name || slot < 0) return "";
    const char* s = c->slot_name(slot);
    return s ? s : "";
}
