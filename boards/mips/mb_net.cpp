/*
 * Keeps the Online page's one extra action and passes the family's few settings on to the network
 * play core. Setting an action and registering a listener both call the listener, so the two may
 * come in either order.
 */
#include "boards/mips/mb_net.h"

#include "net/net_client.h"

namespace {

// Zeroed at start, so a listener registered before the first set gets null fields.
MbNetAction g_action;
void (*g_listener)(const MbNetAction*) = nullptr;

}  // namespace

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

void mb_online_set_extra_action(int (*run)(char*, size_t), const char* label, const char* hint) {
    g_action = MbNetAction{run, label, hint};
    if (g_listener) g_listener(&g_action);
}

const MbNetAction* mb_net_extra_action() { return &g_action; }

void mb_net_set_action_listener(void (*listener)(const MbNetAction*)) {
    g_listener = listener;
    if (g_listener) g_listener(&g_action);
}
