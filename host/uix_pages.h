// The shared menu's built-in pages File, Display and Audio (always the first three; see
// host/uix_menu.h). They present and step the display settings (host/display_settings.h)
// and the crosshair choice (host/xhair_image.h). Main thread only.
#pragma once
#include <cstddef>

#include "host/uix_menu.h"

extern const UixPage kUixFilePage;
extern const UixPage kUixDisplayPage;
extern const UixPage kUixAudioPage;

// The game aims a light gun: the Display page shows the two crosshair items.
void uix_set_light_gun(bool on);

int uix_file_count();
bool uix_file_adjustable(int item);
void uix_file_label(int item, char* name, size_t name_size, char* value, size_t value_size);
void uix_file_activate(int item, int direction);

int uix_display_count();
bool uix_display_enabled(int item);
void uix_display_label(int item, char* name, size_t name_size, char* value, size_t value_size);
void uix_display_activate(int item, int direction);
void uix_display_draw_custom(UixTextf textf);

int uix_audio_count();
void uix_audio_label(int item, char* name, size_t name_size, char* value, size_t value_size);
void uix_audio_activate(int item, int direction);
void uix_audio_draw_custom(UixTextf textf);

// The master volume the Audio page's first slider shows and sets.
int uix_master_volume();
void uix_set_master_volume(int percent);
