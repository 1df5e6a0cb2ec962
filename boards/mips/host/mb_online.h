// The MIPS family's Online page, its windows over the menu (online play, lobby, new room)
// and the chat box over the game: the shared online module (host/ui_online.h) with this
// family's record (the extra action row, side labels, room capacities from the list, the
// "ENG_NET_UI_*" test switches). Only bw2 registers it (profile link_cabinets).
// Main thread only.
#pragma once
#include <cstddef>

struct UixPage;

// First call: the overlay (windows and chat box) joins the menu. Every call: the net_server
// setting (else the public host) becomes the server when this copy neither hosts nor is
// online and has none yet; a non-empty net_name becomes the player name. The page.
const UixPage* mb_online_register();
// (Its extra action, row 7 and the "Online play" window's button, is set through
// mb_online_set_extra_action of boards/mips/mb_net.h.)
// Commits the text being edited in a window (name, server, chat line, room name).
void mb_online_commit_edit();

// The page's operations.
int mb_online_item_count();
bool mb_online_item_enabled(int item);
void mb_online_item_text(int item, char* name, size_t name_size, char* value, size_t value_size);
void mb_online_item_activate(int item, int direction);
void mb_online_item_hint(void (*textf)(const char* format, ...));
