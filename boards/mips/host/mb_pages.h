// The MIPS menu's own Display, Audio and Cabinet pages (File is the shared one): their item
// texts and steps over the display settings, the picture, depth and smoothing switches,
// the outputs, the four volumes and the cabinet side; and the Subtitles page of a game with
// a caption table (its item is mb_subtitles_overlay.h's). Main thread.
#pragma once
#include <cstddef>

#include "host/uix_menu.h"

extern const UixPage kMbDisplayPage;
extern const UixPage kMbAudioPage;
extern const UixPage kMbSubtitlesPage;
// The Cabinet page (games with linked cabinets): the side this copy plays.
extern const UixPage kMbCabinetPage;

// Before the host has started the Display page shows its first 13 items only.
void mb_pages_set_started(bool started);

int mb_display_count();
bool mb_display_enabled(int item);
void mb_display_label(int item, char* name, size_t name_size, char* value, size_t value_size);
void mb_display_activate(int item, int direction);

int mb_audio_count();
void mb_audio_label(int item, char* name, size_t name_size, char* value, size_t value_size);
void mb_audio_activate(int item, int direction);
// The Audio page's sliders (0..100).
int mb_audio_slider_get(int item, int* max);
void mb_audio_slider_set(int item, int value);

int mb_cabinet_count();
bool mb_cabinet_enabled(int item);
void mb_cabinet_label(int item, char* name, size_t name_size, char* value, size_t value_size);
void mb_cabinet_activate(int item, int direction);
