// The older board's Debug page and its frame driver: the developer screens the game ROM
// still holds, reached by walking the game out of its test mode, through the board's
// developer-entry redirect and into its developer menu; the developer DIP switches and
// the pause and step pulses. It only edits the cabinet record built each frame, reads a
// few guest RAM words and writes the developer menu's selection word. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "boards/older/drixo_mcu.h"
#include "host/uix_menu.h"

enum ObDebugLaunch {
    OB_DBG_IDLE,
    OB_DBG_LEAVING,   // test switch off until the game is out of its test mode
    OB_DBG_ENTERING,  // test switch on until the developer menu waits
    OB_DBG_SELECTING, // selection written, Gun pressed
    OB_DBG_RUNNING,
    OB_DBG_RETURNING,
};
constexpr int kObDebugScreens = 8;

struct ObDebugState {
    int launch;  // ObDebugLaunch
    int screen;
    int settle, select;
    bool dsw2, dsw7;
    int pause_pulse, step_pulse;
    bool script_read;
    int script_screen = -1;
    long script_launch = -1, script_return = -1;  // board frames; -1: none
};
extern ObDebugState ob_debug;

struct ObDebugScript {
    int screen;
    long launch, ret;  // ret -1: no return
};
// "<screen>@<frame>" optionally followed by ",r@<frame>"; false for anything else.
bool ob_debug_parse_script(const char* text, ObDebugScript* out);

const char* ob_debug_screen_label(int screen);  // null outside 0..7
const char* ob_debug_state_name(int launch);
// Launches a screen (0..7 only; others do nothing) or returns to the game.
void ob_debug_launch(int screen);
void ob_debug_return();
// The per-frame driver, before the record goes to the I/O MCU. The script
// (<PREFIX>_DEBUG, the board's switch prefix) is read on the first call.
void ob_debug_frame(ObCabinetInput* in);
// Forgets the state and the script (tests).
void ob_debug_reset();

// The host's extend_page: the "Debug" page.
UixPage* ob_debug_page();
int ob_debug_page_count();
bool ob_debug_page_adjustable(int row);
bool ob_debug_page_enabled(int row);
void ob_debug_page_label(int row, char* name, size_t name_size, char* value, size_t value_size);
void ob_debug_page_activate(int row, int direction);
void ob_debug_page_help(UixTextf textf);
