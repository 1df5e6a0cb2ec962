/*
 * Sets up the shared online page for this board and passes the menu's item calls on to it.
 * Registering gives the page its fixed configuration and then subscribes to the net code's
 * actions, each of which becomes the page's extra action. The item functions hold no state of
 * their own and fetch the page anew on each call.
 */
#include "boards/mips/host/mb_online.h"

#include "boards/mips/mb_net.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/net_api.h"  // the public lobby host
#include "platform/env.h"

namespace {

// The test switches are the shared "ENG_NET_UI_WINDOW" and "ENG_NET_UI_NEWROOM".
const char* switch_text(const char* suffix) {
    char name[64];
    return env_text(env_name(name, sizeof name, "ENG_NET", suffix));
}

const UiOnlineConfig kConfig = {
    "Tarnlink", kNetPublicLobbyHost, "game", 2, false, "playing", nullptr, nullptr,
    ui_online_stored_server, ui_online_stored_name, ui_online_store_server, ui_online_store_name, switch_text,
    uix_is_open, nullptr,
    mb_net_slot_name, true, "Second player on this computer", "Test room",
};

void take_action(const MbNetAction* a) { ui_online_set_extra_action(a->run, a->label, a->hint); }

}  // namespace

const UixPage* mb_online_register() {
    // The page is initialised before the listener is set, so an action reported from then on
    // reaches a configured page.
    const UixPage* page = ui_online_page_init(&kConfig);
    mb_net_set_action_listener(take_action);
    return page;
}

void mb_online_commit_edit() { ui_entry_commit(); }

int mb_online_item_count() { return ui_online_page()->count(); }
bool mb_online_item_enabled(int item) { return ui_online_page()->enabled(item); }
void mb_online_item_text(int item, char* name, size_t ns, char* value, size_t vs) {
    ui_online_page()->label(item, name, ns, value, vs);
}
void mb_online_item_activate(int item, int direction) { ui_online_page()->activate(item, direction); }
void mb_online_item_hint(void (*textf)(const char*, ...)) { ui_online_page()->draw_custom(textf); }
