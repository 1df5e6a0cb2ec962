// The MIPS menu's Controls page over the loaded control table: the test switch and the
// service button, the gun rows (flash, border, aim and mouse speed, dead zone, device,
// mapping), the keyboard reset, stick steering and one row per action, whose Enter
// starts a binding capture. Main thread.
#pragma once
#include <SDL.h>
#include <cstddef>

#include "host/uix_menu.h"

extern const UixPage kMbControlsPage;

int mb_controls_count();
bool mb_controls_adjustable(int item);
void mb_controls_item_text(int item, char* name, size_t name_size, char* value, size_t value_size);
void mb_controls_item_adjust(int item, int direction);
void mb_controls_help(UixTextf textf);
// The modal capture while an action row is being bound; true when it has ended.
bool mb_controls_capture_event(const SDL_Event* event);
