// The enhanced board's "Controls" menu page: one row per setting of the game's controls
// record and one per action, with key, button and axis capture; every change is saved.
#pragma once
#include <SDL.h>
#include <cstddef>

#include "host/uix_menu.h"

UixPage* eb_ctl_page();
int eb_ctl_page_count();
bool eb_ctl_page_adjustable(int row);
void eb_ctl_page_label(int row, char* name, size_t name_size, char* value, size_t value_size);
void eb_ctl_page_activate(int row, int direction);
void eb_ctl_page_help(UixTextf textf);
// The action capture's modal handler (null event: the menu closed or opened); true when over.
bool eb_ctl_capture_event(const SDL_Event* event);
bool eb_ctl_capture_hook(const SDL_Event* event);
void eb_ctl_cfg_set(const char* key, const char* value);
// The action being captured, -1 when none.
int eb_ctl_capturing();
// Starts an action capture on the row's action without the menu's modal slot (tests).
void eb_ctl_capture_start(int action);
