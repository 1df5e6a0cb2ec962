// Every message box goes through here: a real box blocks under a virtual display, so
// tests and windowless runs replace it.
#pragma once

enum MessageBoxKind { MSGBOX_ERROR, MSGBOX_WARNING, MSGBOX_INFO };
typedef void (*MessageBoxFn)(MessageBoxKind kind, const char* title, const char* text);

void message_box(MessageBoxKind kind, const char* title, const char* text);
void message_box_set_handler(MessageBoxFn fn);  // null restores SDL's box
