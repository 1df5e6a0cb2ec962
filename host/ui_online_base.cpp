// The base board's record of the online module: its texts, the base menu's state record
// as the edit record, the base host's settings and the game's switch prefix.
#include "core/core_main.h"
#include "host/host.h"
#include "host/host_setters.h"
#include "host/ui_menu.h"
#include "host/ui_online.h"
#include "net/net_api.h"

namespace {

UiOnlineEdit* base_edit() { return ui_menu_state(); }
const char* base_server() { return host_settings.net_server; }
const char* base_name() { return host_settings.net_name; }
void base_install() { ui_menu_set_online_windows(ui_online_windows()); }

}  // namespace

const UiOnlineConfig kUiOnlineBase = {
    "Arcade lobby", kNetPublicLobbyHost, "race", 8, true, "racing", base_edit, net_api_configure,
    base_server, base_name, host_set_net_server, host_set_net_name, core_switch_text,
    ui_menu_is_open, base_install, nullptr, false, nullptr, nullptr,
};
