// What every board's Controls page does the same way on the shared input (host/inputx.h):
// the binding capture of an action row (key, joystick button or axis), the action rows'
// value text, the stick-steering curve row and the keyboard reset. Main thread.
#pragma once
#include <SDL.h>
#include <cstddef>

#include "host/inputx.h"
#include "host/uix_menu.h"

// "Linear", "Medium", "Smooth", "Very smooth".
const char* inputx_stick_name(int stick_steering);
// Next (dir 0 wraps, +1) or previous (-1, stops at the ends) curve; saved and logged.
void inputx_stick_step(int dir);
// Every action (of the first 16) whose key is not its default gets it back (saved);
// stick steering back to 1 ("Medium") when it differs (saved and logged).
void inputx_reset_keys();

// The row text of an action: its key or "(none)", " / button %d", for axis roles
// " / axis %d" with " (inv)" and " (disconnected)"; the prompt while it is captured.
void inputx_action_text(int action, char* out, size_t size);
// Saves an axis binding as "joy_%s", "joy_%s_guid" and "joy_%s_shape" (cleared: empty).
void inputx_save_axis(const char* name, const InputxAxisBinding* binding, bool cleared);

// Starts capturing an action's binding, with a snapshot of every joystick's axes and
// held buttons.
void inputx_capture_start(int action);
// The action being captured, -1 when none.
int inputx_capturing();
// Feeds one event (null cancels); true when the capture has ended.
bool inputx_capture_event(const SDL_Event* event);

// The help lines every Controls page starts with (and the force-feedback wheel's).
void inputx_page_help(UixTextf textf);
