/*
 * Hands each message to one process-wide handler, at first SDL's simple box, which falls back to
 * stderr when it cannot be shown.
 */
#include "platform/message_box.h"

#include <SDL.h>
#include <cstdio>

static void sdl_box(MessageBoxKind kind, const char* title, const char* text) {
    Uint32 flags = kind == MSGBOX_ERROR     ? SDL_MESSAGEBOX_ERROR
                   : kind == MSGBOX_WARNING ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, title, text, nullptr) != 0) {
        // No display (or no box support): the text still reaches the log.
        fprintf(stderr, "%s: %s\n", title, text);
    }
}

static MessageBoxFn g_handler = sdl_box;

void message_box(MessageBoxKind kind, const char* title, const char* text) {
    // Null strings become empty here, so handlers need no null check of their own.
    g_handler(kind, title ? title : "", text ? text : "");
}

void message_box_set_handler(MessageBoxFn fn) { g_handler = fn ? fn : sdl_box; }
