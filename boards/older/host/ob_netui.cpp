#include "boards/older/host/ob_netui.h"

#include "boards/older/net_glue.h"
#include "boards/older/older_board.h"
#include "host/settings_store.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/net_api.h"  // the public lobby host
#include "net/net_client.h"
#include "platform/env.h"

namespace {

const char* server_setting() { return cfgx_get("net_server"); }
const char* name_setting() { return cfgx_get("net_name"); }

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

const char* switch_text(const char* suffix) {
    char name[64];
    return env_text(env_name(name, sizeof name, ob_board_prefix(), suffix));
}

const UiOnlineConfig kConfig = {
    "Tarnlink", kNetPublicLobbyHost, "battle", 2, false, "playing", nullptr, ob_net_configure,
    server_setting, name_setting, save_server, save_name, switch_text, uix_is_open, nullptr, nullptr, false, nullptr, nullptr,
};

}  // namespace

const UiOnlineConfig* ob_netui_config() { return &kConfig; }

void ob_net_init() {
    ob_net_configure();
    uix_add_page(ui_online_page_init(&kConfig));
}
