/*
 * Hands the shared online page this family's settings and callbacks and adds the page to the menu;
 * environment switches are looked up under the running board's prefix.
 */
#include "boards/older/host/ob_netui.h"

#include "boards/older/net_glue.h"
#include "boards/older/older_board.h"
#include "host/ui_online.h"
#include "host/uix_menu.h"
#include "net/net_api.h"  // the public lobby host
#include "platform/env.h"

namespace {

const char* switch_text(const char* suffix) {
    char name[64];
    return env_text(env_name(name, sizeof name, ob_board_prefix(), suffix));
}

const UiOnlineConfig kConfig = {
    "Tarnlink", kNetPublicLobbyHost, "battle", 2, false, "playing", nullptr, ob_net_configure,
    ui_online_stored_server, ui_online_stored_name, ui_online_store_server, ui_online_store_name, switch_text,
    uix_is_open, nullptr, nullptr, false, nullptr, nullptr,
};

}  // namespace

const UiOnlineConfig* ob_netui_config() { return &kConfig; }

// The page's record holds ob_net_configure too; configuring twice is harmless because it returns
// early once done.
void ob_net_init() {
    ob_net_configure();
    uix_add_page(ui_online_page_init(&kConfig));
}
