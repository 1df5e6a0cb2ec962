/*
 * Walks the running game into its developer screens by overriding cabinet input bits frame by
 * frame. Launching and returning only set a state in ob_debug; ob_debug_frame does the work on its
 * next calls, going through leaving, entering, selecting and running, and through returning back
 * to idle. The menu page and the environment script use the same two entry points, so both behave
 * alike. Input bits are active low: clearing a bit presses or closes it, setting it releases it.
 * The record is edited afresh on each call, so a switch that must stay closed is closed again
 * every frame.
 */
#include "boards/older/host/ob_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/older/host/ob_input.h"
#include "boards/older/older_board.h"
#include "platform/env.h"

ObDebugState ob_debug;

namespace {

struct Screen {
    const char* label;
    const char* help;
    int value;  // developer-menu entry; -1 = the menu itself
};
// The index is the screen number used by the script and the page rows; the last field is the value
// written to the game's selection word. They differ: screen 1 writes 0, and screen 7 writes 7
// because 6 is skipped.
const Screen kScreens[kObDebugScreens] = {
    {"Developer test menu", "TEST MODE MENU: both levers forward/back move the cursor, Gun selects", -1},
    {"Frame buffer object test", "Spivo sprite viewer: link no, offset, position, size, palette, bank", 0},
    {"Polygon object test", "3D object viewer: Gun/Missile = object no +/-, levers move the row / rotate", 1},
    {"Switch test (state & value)", "A/D values and switch bits; both triggers back to the menu", 2},
    {"Adjuster", "3-2-1 countdown, then the levers' positions become their CENTRES (NVRAM)", 3},
    {"Sound test", "voice no, BGM no, sound stop; EXIT + Gun", 4},
    {"Vehicle test (not used)", "the menu's own 'NOT USED': the title backdrop; Gun exits", 5},
    {"Colour check", "the palette as a grid; Gun exits", 7},
};
// Indexed by ObDebugLaunch, so the order must follow that enum.
const char* const kStateNames[6] = {"idle",      "leaving test mode", "entering the developer menu",
                                    "selecting", "running",           "returning"};

// Guest words of the game program that the driver relies on.
constexpr uint32_t kTestModeWord = 0x900010;  // 2 while the game's own test mode runs
constexpr uint32_t kMenuPageWord = 0x100C14;
constexpr uint32_t kMenuWaitWord = 0x900014;
constexpr uint32_t kPausedWord = 0x10C002;
constexpr uint32_t kSelectionWord = 0x902200;

// Rows 0 to 7 are the screens, so ROW_RETURN must equal kObDebugScreens. Adding a screen means
// moving it.
enum Row { ROW_RETURN = 8, ROW_DSW2, ROW_DSW7, ROW_PAUSE, ROW_STEP, ROW_COUNT };

uint16_t guest_word(uint32_t a) { return (uint16_t)ob_board_read_sized(0, a, 2); }

void read_script() {
    ObDebugState& d = ob_debug;
    // Marked as read before parsing, so a missing or malformed script is not looked up again each
    // frame. The -1 values below leave it inactive.
    d.script_read = true;
    d.script_screen = -1;
    d.script_launch = d.script_return = -1;
    char name[48];
    const char* text = env_text(env_name(name, sizeof name, ob_board_prefix(), "DEBUG"));
    ObDebugScript s;
    if (!text || !ob_debug_parse_script(text, &s)) return;
    d.script_screen = s.screen;
    d.script_launch = s.launch;
    d.script_return = s.ret;
}

// Out of the game's test mode for two frames in a row.
bool settled(ObDebugState& d) {
    // One frame with the game back in test mode starts the count again.
    if (guest_word(kTestModeWord) == 2) {
        d.settle = 0;
        return false;
    }
    // The first clear frame counts 1 and is refused, the second counts 2 and passes. The counter
    // is not cleared on success; launch and return zero it before the next wait.
    return ++d.settle > 1;
}

void say(const char* format, unsigned a, unsigned b = 0) {
    printf(format, a, b);
    fflush(stdout);
}

}  // namespace

// Reads "3@600,r@1200" as screen 3, launch at frame 600, return at frame 1200. The output is
// written only after the whole text has been accepted, so a rejected script leaves it untouched.
bool ob_debug_parse_script(const char* text, ObDebugScript* out) {
    if (!text) return false;
    char* end;
    long screen = strtol(text, &end, 10);
    // strtol leaves end at the start when it finds no digits, which is how a missing number is
    // told from a 0.
    if (end == text || *end != '@') return false;
    const char* p = end + 1;
    long launch = strtol(p, &end, 10);
    if (end == p) return false;
    long ret = -1;
    if (*end == ',') {
        // The tests run left to right and stop at the terminator, so a text that ends after the
        // comma is not read past its end.
        if (end[1] != 'r' || end[2] != '@') return false;
        p = end + 3;
        ret = strtol(p, &end, 10);
        if (end == p) return false;
    }
    if (*end) return false;
    // Keeps the cast to int in range. The -1 put in its place is a screen that ob_debug_launch
    // ignores.
    if (screen < -1000000 || screen > 1000000) screen = -1;
    out->screen = (int)screen;
    out->launch = launch;
    out->ret = ret;
    return true;
}

const char* ob_debug_screen_label(int s) { return s >= 0 && s < kObDebugScreens ? kScreens[s].label : nullptr; }
const char* ob_debug_state_name(int st) { return st >= 0 && st < 6 ? kStateNames[st] : ""; }

void ob_debug_launch(int screen) {
    if (screen < 0 || screen >= kObDebugScreens) return;
    ObDebugState& d = ob_debug;
    // The driver works the test switch bit itself during a launch. With the host's own switch off,
    // it is not left on when the driver goes idle again.
    ob_input_set_test_switch(false);
    // A launch from any state starts here, so changing from one developer screen to another also
    // goes out of test mode first.
    d.launch = OB_DBG_LEAVING;
    d.screen = screen;
    d.settle = d.select = 0;
    printf("[DEBUG] launch: %s (frame %u)\n", kScreens[screen].label, ob_board_frame_number());
    fflush(stdout);
}

void ob_debug_return() {
    ob_debug.launch = OB_DBG_RETURNING;
    ob_debug.settle = 0;
    say("[DEBUG] return to game (frame %u)\n", ob_board_frame_number());
}

void ob_debug_frame(ObCabinetInput* in) {
    ObDebugState& d = ob_debug;
    uint8_t* b = in->b;
    if (!d.script_read) read_script();
    const uint32_t frame = ob_board_frame_number();
    // The match is on the exact frame number, so a launch frame that passed before the first call
    // never fires. If launch and return name the same frame, the launch is made first and the
    // return then replaces it.
    if (d.script_launch >= 0 && frame == (uint32_t)d.script_launch) ob_debug_launch(d.script_screen);
    if (d.script_return >= 0 && frame == (uint32_t)d.script_return && d.launch != OB_DBG_IDLE) ob_debug_return();
    // These two bits are applied in every state; the switch below changes only bit 0 of the same
    // byte.
    if (d.dsw2) b[3] &= (uint8_t)~0x02;
    if (d.dsw7) b[3] &= (uint8_t)~0x40;
    // A pulse set to 6 leaves the button alone for two frames (6 and 5), then presses it for four
    // (4 to 1). Activating the row again in mid-press therefore gives a gap before the new press.
    if (d.pause_pulse > 0) {
        if (d.pause_pulse <= 4) b[0] &= (uint8_t)~0x20;
        d.pause_pulse--;
    }
    if (d.step_pulse > 0) {
        if (d.step_pulse <= 4) b[0] &= (uint8_t)~0x08;
        d.step_pulse--;
    }
    switch (d.launch) {
    case OB_DBG_LEAVING:
        b[3] |= 0x01;
        if (settled(d)) {
            // The developer mode is set while the test switch is still open. The switch closes on
            // the next frame, in the entering state, so the game finds the mode already on.
            ob_debug_set_mode(true);
            d.launch = OB_DBG_ENTERING;
            d.select = 0;
        }
        break;
    case OB_DBG_ENTERING:
        b[3] &= (uint8_t)~0x01;
        // The selection may be written only once test mode is active and both menu words read 0.
        if (ob_debug_test_mode_active() && guest_word(kMenuPageWord) == 0 && guest_word(kMenuWaitWord) == 0) {
            const int value = kScreens[d.screen].value;
            // Screen 0 is the menu itself, so nothing has to be selected.
            if (value < 0) {
                d.launch = OB_DBG_RUNNING;
                say("[DEBUG] developer menu up (frame %u)\n", frame);
            } else {
                ob_board_write_sized(0, kSelectionWord, 2, (uint32_t)value);
                d.launch = OB_DBG_SELECTING;
                d.select = 0;
            }
        }
        break;
    case OB_DBG_SELECTING:
        b[3] &= (uint8_t)~0x01;
        // Gun is held for six frames, select 0 to 5, and then left alone for two. The second of
        // those raises select to 8 and ends the state.
        if (d.select <= 5) {
            b[2] &= (uint8_t)~0x20;
            d.select++;
        } else if (++d.select > 7) {
            d.launch = OB_DBG_RUNNING;
            printf("[DEBUG] %s up (frame %u, page %u)\n", kScreens[d.screen].label, frame, guest_word(kMenuPageWord));
            fflush(stdout);
        }
        break;
    // The switch must stay closed for as long as the screen is in use.
    case OB_DBG_RUNNING: b[3] &= (uint8_t)~0x01; break;
    case OB_DBG_RETURNING:
        b[3] |= 0x01;
        if (settled(d)) {
            // The mode is dropped only after the game has left test mode, not when the return is
            // requested.
            ob_debug_set_mode(false);
            d.launch = OB_DBG_IDLE;
            say("[DEBUG] back in the game (frame %u)\n", frame);
        }
        break;
    default: break;
    }
}

// script_read becomes false too, so the next frame reads the environment again.
void ob_debug_reset() { ob_debug = ObDebugState{}; }

// ---- The page ----

namespace {
UixPage g_page = {"Debug", 560, 230, 0, ob_debug_page_count, ob_debug_page_adjustable, ob_debug_page_enabled,
                  ob_debug_page_label, ob_debug_page_activate, ob_debug_page_help};
}

UixPage* ob_debug_page() { return &g_page; }
int ob_debug_page_count() { return ROW_COUNT; }
bool ob_debug_page_adjustable(int row) { return row == ROW_DSW2 || row == ROW_DSW7; }

bool ob_debug_page_enabled(int row) {
    if (row == ROW_RETURN) return ob_debug.launch != OB_DBG_IDLE;
    // Pause and step need DSW7 on. ob_debug_page_activate uses this same test, so a disabled row
    // does nothing there.
    if (row == ROW_PAUSE || row == ROW_STEP) return ob_debug.dsw7;
    return row >= 0 && row < ROW_COUNT;
}

void ob_debug_page_label(int row, char* name, size_t ns, char* value, size_t vs) {
    name[0] = value[0] = 0;
    const ObDebugState& d = ob_debug;
    if (row >= 0 && row < kObDebugScreens) {
        snprintf(name, ns, "%s", kScreens[row].label);
        // The screen launched last shows its progress until the driver is idle again.
        if (d.launch != OB_DBG_IDLE && d.screen == row) snprintf(value, vs, "%s", kStateNames[d.launch]);
        return;
    }
    switch (row) {
    case ROW_RETURN:
        snprintf(name, ns, "Return to game");
        if (d.launch != OB_DBG_IDLE) snprintf(value, vs, "Test switch off: the game resets");
        break;
    case ROW_DSW2:
        snprintf(name, ns, "DSW2: freeze");
        snprintf(value, vs, "%s", d.dsw2 ? "ON (the game stops)" : "OFF");
        break;
    case ROW_DSW7:
        snprintf(name, ns, "DSW7: pause / frame step");
        snprintf(value, vs, "%s", d.dsw7 ? "ON" : "OFF");
        break;
    case ROW_PAUSE:
        snprintf(name, ns, "  Pause / resume");
        // Read from the game's memory, so it shows whether the game really paused, not whether the
        // pulse was sent.
        snprintf(value, vs, "%s", guest_word(kPausedWord) ? "paused" : "running");
        break;
    case ROW_STEP:
        snprintf(name, ns, "  Step one frame");
        snprintf(value, vs, "(while paused)");
        break;
    default: break;
    }
}

void ob_debug_page_activate(int row, int dir) {
    if (!ob_debug_page_enabled(row)) return;
    ObDebugState& d = ob_debug;
    if (row == ROW_DSW2 || row == ROW_DSW7) {
        bool& flag = row == ROW_DSW2 ? d.dsw2 : d.dsw7;
        // The direction is ignored: Left, Right and Enter all flip the switch.
        flag = !flag;
        return;
    }
    if (dir != 0) return;
    if (row >= 0 && row < kObDebugScreens) ob_debug_launch(row);
    else if (row == ROW_RETURN) ob_debug_return();
    else if (row == ROW_PAUSE) d.pause_pulse = 6;
    else if (row == ROW_STEP) d.step_pulse = 6;
}

void ob_debug_page_help(UixTextf textf) {
    textf("Developer screens left in the ROM; the release reaches none of them.");
    for (const Screen& s : kScreens) textf("%s: %s", s.label, s.help);
    textf("In the menu: both levers forward / back move the cursor, Gun selects. EXIT + Gun (or Gun, or both "
          "triggers) back to it.");
    textf("DSW2 / DSW7: the board's developer DIP switches, read by the game every frame (pause input: cabinet MCUB "
          "bits 5 / 3).");
}
