#include "boards/mips/host/mb_online.h"

#include "boards/mips/mb_net.h"
#include "host/settings_store.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/net_api.h"  // the public lobby host
#include "net/net_client.h"
#include "platform/env.h"

namespace {

const char* server_setting() { return cfgx_get("net_server"); }
const char* name_setting() { return cfgx_get("net_name"); }

// Empty texts change nothing; the others take effect and are saved at once.
bool save_server(const char* text) {
    if (!text || !text[0]) return false;
    net_set_server(text);
    cfgx_set("net_server", text);
    return true;
}

bool save_name(const char* text) {
    if (!text || !text[0]) return false;
    net_set_player_name(text);
    cfgx_set("net_name", text);
    return true;
}

// The test switches are the shared "ENG_NET_UI_WINDOW" and "ENG_NET_UI_NEWROOM".
const char* switch_text(const char* suffix) {
    char name[64];
    return env_text(env_name(name, sizeof name, "ENG_NET", suffix));
}

const UiOnlineConfig kConfig = {
    "Tarnlink", kNetPublicLobbyHost, "game", 2, false, "playing", nullptr, nullptr,
    server_setting, name_setting, save_server, save_name, switch_text, uix_is_open, nullptr,
    mb_net_slot_name, true, "Second player on this computer", "Test room",
};

}  // namespace

const UixPage* mb_online_register() { return ui_online_page_init(&kConfig); }

void mb_online_set_extra_action(int (*run)(char*, size_t), const char* label, const char* hint) {
    ui_online_set_extra_action(run, label, hint);
}

void mb_online_commit_edit() { ui_entry_commit(); }

int mb_online_item_count() { return ui_online_page()->count(); }
bool mb_online_item_enabled(int item) { return ui_online_page()->enabled(item); }
void mb_online_item_text(int item, char* name, size_t ns, char* value, size_t vs) {
    ui_online_page()->label(item, name, ns, value, vs);
}
void mb_online_item_activate(int item, int direction) { ui_online_page()->activate(item, direction); }
void mb_online_item_hint(void (*textf)(const char*, ...)) { ui_online_page()->draw_custom(textf); }
