// Multi-source action bindings, the open input devices and the capture of new bindings.
#include "host/bindings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Maps each action to keys, gamepad inputs and raw joystick inputs, and reads them back as on/off
// states or analogue levels. The bindings live in g and the open devices in g_dev, and nearly
// every function works on these two. input_bindings_init must come first, since it sets the table
// that the other calls check against; loading settings then replaces the defaults. Device events
// keep g_dev current, so a joystick binding is looked up again at each read and survives
// unplugging. Capture compares incoming events with a snapshot of the devices, stores the result
// as a binding and saves it as text.
const BindingActionDef twin_stick_actions[12] = {
    {"Left stick up", "left_up", "E", "-lefty"},
    {"Left stick down", "left_down", "D", "+lefty"},
    {"Left stick left", "left_left", "S", "-leftx"},
    {"Left stick right", "left_right", "F", "+leftx"},
    {"Right stick up", "right_up", "I", "-righty"},
    {"Right stick down", "right_down", "K", "+righty"},
    {"Right stick left", "right_left", "J", "-rightx"},
    {"Right stick right", "right_right", "L", "+rightx"},
    {"Gun trigger", "gun", "Z", "a,+righttrigger"},
    {"Missile", "missile", "X", "b,+lefttrigger"},
    {"View change", "view", "C", "y"},
    {"Strafe (with Turn)", "tank_strafe", "Left Shift,Right Shift", nullptr},
};

namespace {

struct BindingState {
    const BindingActionDef* table;
    int count;
    // Each action's slots are split by class: 0-1 for keys, 2-3 for gamepad inputs, 4-5 for raw
    // joystick inputs.
    ActionBinding slots[kMaxBindingActions][kBindingSlots];
    int deadzone;
    BindingSaveFn save;
    // The action waiting for a new binding, or -1 when no capture is running.
    int capture;
    bool keyboard;
};
// Until init runs the count is 0, so in_table refuses every action and the null table is not
// touched. The dead zone starts at 15 percent.
BindingState g = {nullptr, 0, {}, 15, nullptr, -1, true};
InputDeviceSlot g_dev[kInputDeviceSlots];

bool in_table(int a) { return a >= 0 && a < g.count; }

// Moves the caller's pointer past leading blanks and cuts trailing ones in place, so the text must
// be a writable copy.
void strip_blanks(char** s) {
    while (**s == ' ' || **s == '\t') (*s)++;
    size_t n = strlen(*s);
    while (n > 0 && ((*s)[n - 1] == ' ' || (*s)[n - 1] == '\t')) (*s)[--n] = 0;
}

// First slot of the pair that belongs to a kind. Whatever is neither key nor gamepad lands in the
// joystick pair.
int slot_class_base(int kind) {
    if (kind == BIND_KEY) return 0;
    if (kind == BIND_PAD_BUTTON || kind == BIND_PAD_AXIS) return 2;
    return 4;
}

// Into the first free slot of the class; a third item of a class is dropped.
void put_in_class(ActionBinding* s, const ActionBinding& b) {
    int base = slot_class_base(b.kind);
    for (int i = base; i < base + 2; i++) {
        if (s[i].kind == BIND_EMPTY) {
            s[i] = b;
            return;
        }
    }
}

// Moves the caller's pointer only on success. The limit keeps the value inside int, and it also
// rejects overflow, because strtol then returns its extreme value.
bool read_int(const char** p, int* out) {
    const char* s = *p;
    char* end;
    long v = strtol(s, &end, 10);
    if (end == s || v < -100000000 || v > 100000000) return false;
    *out = (int)v;
    *p = end;
    return true;
}

// "@<ordinal>@<guid>" tail of the joystick items.
bool read_device_tail(const char* p, ActionBinding* b) {
    if (*p != '@') return false;
    p++;
    int ord;
    if (!read_int(&p, &ord) || ord < 0 || ord > 255) return false;
    if (*p != '@') return false;
    p++;
    b->device_ordinal = ord;
    snprintf(b->guid, sizeof b->guid, "%s", p);
    // A cut GUID must not end in blanks, which the item trim would drop on reading back.
    size_t n = strlen(b->guid);
    while (n > 0 && (b->guid[n - 1] == ' ' || b->guid[n - 1] == '\t')) b->guid[--n] = 0;
    return true;
}

// Reads one item of the settings text, the reverse of item_text. On false the binding may already
// be half filled, so the caller must not store it.
bool parse_item(const char* item, ActionBinding* b) {
    memset(b, 0, sizeof *b);
    const char* p;
    int v;
    if (strncmp(item, "kn:", 3) == 0) {
        p = item + 3;
        // The number must end the item: "kn:26" is read, "kn:26x" is refused.
        if (!read_int(&p, &v) || *p || v < 1 || v > 511) return false;
        b->kind = BIND_KEY;
        b->index = v;
        return true;
    }
    if (strncmp(item, "p:", 2) == 0) {
        char name[64];
        snprintf(name, sizeof name, "%s", item + 2);
        // Gamepad items carry no device, because they apply to any open gamepad; anything from an
        // '@' on is dropped.
        if (char* at = strchr(name, '@')) *at = 0;
        if (name[0] == '+' || name[0] == '-') {
            SDL_GameControllerAxis ax = SDL_GameControllerGetAxisFromString(name + 1);
            if (ax == SDL_CONTROLLER_AXIS_INVALID) return false;
            b->kind = BIND_PAD_AXIS;
            b->index = ax;
            b->dir = name[0] == '-' ? -1 : 1;
            return true;
        }
        SDL_GameControllerButton bt = SDL_GameControllerGetButtonFromString(name);
        if (bt == SDL_CONTROLLER_BUTTON_INVALID) return false;
        b->kind = BIND_PAD_BUTTON;
        b->index = bt;
        return true;
    }
    if (strncmp(item, "jb:", 3) == 0) {
        p = item + 3;
        // The upper limit matches the 64 buttons that the snapshot and the capture handle.
        if (!read_int(&p, &v) || v < 0 || v > 63) return false;
        b->kind = BIND_JOY_BUTTON;
        b->index = v;
        return read_device_tail(p, b);
    }
    // Hat number, a dot, then the direction bit: "jh:0.1@0@<guid>" is hat 0 pushed up.
    if (strncmp(item, "jh:", 3) == 0) {
        p = item + 3;
        int bit;
        if (!read_int(&p, &v) || v < 0 || v > 3 || *p != '.') return false;
        p++;
        if (!read_int(&p, &bit)) return false;
        b->kind = BIND_JOY_HAT;
        b->index = v;
        b->dir = bit;
        return read_device_tail(p, b);
    }
    if (strncmp(item, "ja:", 3) == 0) {
        // A bare "ja:" ends here; without this test, item + 4 would point past the terminator.
        if (!item[3]) return false;
        // The sign gives the direction and the number after the dot the rest position, so
        // "ja:+2.-32768@0@<guid>" is axis 2 pushed upward from its lowest value.
        b->dir = item[3] == '-' ? -1 : 1;
        p = item + 4;
        int rest;
        if (!read_int(&p, &v) || v < 0 || v > 15 || *p != '.') return false;
        p++;
        if (!read_int(&p, &rest) || rest < -32768 || rest > 32767) return false;
        b->kind = BIND_JOY_AXIS;
        b->index = v;
        b->rest = rest;
        return read_device_tail(p, b);
    }
    return false;
}

int append(char* out, size_t size, int n, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Adds formatted text at offset n and returns the new length, never more than size - 1. With size
// 8 and n 5, six more characters would make 11, so the text is cut and 7 comes back; a later call
// then adds nothing and stays inside the buffer.
int append(char* out, size_t size, int n, const char* fmt, ...) {
    if (n < 0 || (size_t)n >= size) return n;
    va_list ap;
    va_start(ap, fmt);
    int k = vsnprintf(out + n, size - n, fmt, ap);
    va_end(ap);
    if (k < 0) return n;
    n += k;
    return (size_t)n >= size ? (int)size - 1 : n;
}

// Leaves the text empty for an unused slot or an input SDL has no name for, and the caller skips
// it.
void item_text(const ActionBinding& b, char* out, size_t size) {
    out[0] = 0;
    switch (b.kind) {
    case BIND_KEY:
        snprintf(out, size, "kn:%d", b.index);
        break;
    case BIND_PAD_BUTTON: {
        const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b.index);
        if (n) snprintf(out, size, "p:%s", n);
        break;
    }
    case BIND_PAD_AXIS: {
        const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)b.index);
        if (n) snprintf(out, size, "p:%c%s", b.dir <= 0 ? '-' : '+', n);
        break;
    }
    case BIND_JOY_BUTTON:
        snprintf(out, size, "jb:%d@%d@%s", b.index, b.device_ordinal, b.guid);
        break;
    case BIND_JOY_HAT:
        snprintf(out, size, "jh:%d.%d@%d@%s", b.index, b.dir, b.device_ordinal, b.guid);
        break;
    case BIND_JOY_AXIS:
        snprintf(out, size, "ja:%c%d.%d@%d@%s", b.dir <= 0 ? '-' : '+', b.index, b.rest,
                 b.device_ordinal, b.guid);
        break;
    default:
        break;
    }
}

void save_key(const char* key, const char* value) {
    if (g.save) g.save(key, value);
}

// Tells identical devices apart: the rank is the number of open devices with the same GUID and a
// lower instance id. Two equal sticks with ids 3 and 7 rank 0 and 1; once the first is unplugged,
// the other ranks 0.
int device_rank(int slot) {
    int rank = 0;
    for (int i = 0; i < kInputDeviceSlots; i++) {
        if (i == slot || !g_dev[i].joystick) continue;
        if (strcmp(g_dev[i].guid, g_dev[slot].guid) == 0 && g_dev[i].instance_id < g_dev[slot].instance_id)
            rank++;
    }
    return rank;
}

int slot_of_instance(int32_t id) {
    for (int i = 0; i < kInputDeviceSlots; i++)
        if (g_dev[i].joystick && g_dev[i].instance_id == id) return i;
    return -1;
}

// Clearing the whole entry also frees the slot, since a null joystick is what marks it as unused.
void close_slot(int i) {
    if (g_dev[i].controller) SDL_GameControllerClose(g_dev[i].controller);
    if (g_dev[i].joystick) SDL_JoystickClose(g_dev[i].joystick);
    memset(&g_dev[i], 0, sizeof g_dev[i]);
}

const char* pad_button_label(int b) {
    // In the order of SDL's button numbers 0-14; higher buttons fall back on SDL's own name.
    static const char* const kLabels[15] = {"A", "B", "X", "Y", "Back", "Guide", "Start", "L3",
                                           "R3", "LB", "RB", "D-pad up", "D-pad down",
                                           "D-pad left", "D-pad right"};
    if (b >= 0 && b < 15) return kLabels[b];
    const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b);
    return n ? n : "?";
}

void slot_text(const ActionBinding& b, char* out, size_t size) {
    out[0] = 0;
    switch (b.kind) {
    case BIND_KEY:
        snprintf(out, size, "%s", SDL_GetScancodeName((SDL_Scancode)b.index));
        return;
    case BIND_PAD_BUTTON:
        snprintf(out, size, "Pad %s", pad_button_label(b.index));
        return;
    case BIND_PAD_AXIS: {
        char t[64];
        // Axes 0-5 follow SDL's order: left x and y, right x and y, left and right trigger.
        // Triggers need no direction.
        if (b.index == 0) snprintf(t, sizeof t, "LS %s", b.dir < 0 ? "left" : "right");
        else if (b.index == 1) snprintf(t, sizeof t, "LS %s", b.dir < 0 ? "up" : "down");
        else if (b.index == 2) snprintf(t, sizeof t, "RS %s", b.dir < 0 ? "left" : "right");
        else if (b.index == 3) snprintf(t, sizeof t, "RS %s", b.dir < 0 ? "up" : "down");
        else if (b.index == 4) snprintf(t, sizeof t, "LT");
        else if (b.index == 5) snprintf(t, sizeof t, "RT");
        else {
            const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)b.index);
            snprintf(t, sizeof t, "%c%s", b.dir <= 0 ? '-' : '+', n ? n : "?");
        }
        snprintf(out, size, "Pad %s", t);
        return;
    }
    case BIND_JOY_BUTTON:
    case BIND_JOY_HAT:
    case BIND_JOY_AXIS: {
        char dev[32], ord[16] = "";
        // The binding is kept while its device is absent and is only shown as unplugged.
        int s = input_device_slot_for(&b);
        if (s < 0) {
            snprintf(dev, sizeof dev, "(unplugged)");
        } else {
            const char* n = SDL_JoystickName(g_dev[s].joystick);
            snprintf(dev, sizeof dev, "%.14s", (n && n[0]) ? n : "Joystick");
        }
        // The first of several equal devices gets no number; ordinal 1 shows as " #2".
        if (b.device_ordinal != 0) snprintf(ord, sizeof ord, " #%d", b.device_ordinal + 1);
        if (b.kind == BIND_JOY_BUTTON) snprintf(out, size, "%s%s btn %d", dev, ord, b.index);
        else if (b.kind == BIND_JOY_HAT)
            snprintf(out, size, "%s%s hat %s", dev, ord,
                     b.dir == 1 ? "up" : b.dir == 4 ? "down" : b.dir == 8 ? "left" : "right");
        else snprintf(out, size, "%s%s axis %d%c", dev, ord, b.index, b.dir <= 0 ? '-' : '+');
        return;
    }
    default:
        return;
    }
}

// Stretches the travel beyond the dead zone back to 0-1, so the level rises from zero at its edge
// instead of jumping. At 15 percent, 0.15 gives 0, 0.575 gives 0.5 and 1.0 gives 1.0. The 50
// percent limit keeps the divisor well above zero.
double dead_zoned(double u) {
    double dz = g.deadzone / 100.0;
    if (u <= dz) return 0.0;
    double r = (u - dz) / (1.0 - dz);
    return r > 1.0 ? 1.0 : r;
}

// Records what is held and where the axes rest when a capture starts, so that a button already
// down or a trigger resting at one end does not bind itself.
void snapshot_devices() {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    for (auto& d : g_dev) {
        if (!d.joystick) continue;
        memset(d.axis_snapshot, 0, sizeof d.axis_snapshot);
        memset(d.button_snapshot, 0, sizeof d.button_snapshot);
        memset(d.hat_snapshot, 0, sizeof d.hat_snapshot);
        // Gamepads are read through SDL's mapping, because capture takes their controller events,
        // which use that numbering; other devices are read raw.
        if (d.controller) {
            for (int a = 0; a < 6; a++)
                d.axis_snapshot[a] = SDL_GameControllerGetAxis(d.controller, (SDL_GameControllerAxis)a);
            for (int b = 0; b < 21; b++)
                d.button_snapshot[b] = SDL_GameControllerGetButton(d.controller, (SDL_GameControllerButton)b);
        } else {
            int na = SDL_JoystickNumAxes(d.joystick), nb = SDL_JoystickNumButtons(d.joystick);
            for (int a = 0; a < 16 && a < na; a++) d.axis_snapshot[a] = SDL_JoystickGetAxis(d.joystick, a);
            for (int b = 0; b < 64 && b < nb; b++) d.button_snapshot[b] = SDL_JoystickGetButton(d.joystick, b);
        }
        int nh = SDL_JoystickNumHats(d.joystick);
        for (int h = 0; h < 4 && h < nh; h++) d.hat_snapshot[h] = SDL_JoystickGetHat(d.joystick, h);
    }
}

}  // namespace

// ---- Set-up and devices ----

void input_bindings_init(const BindingActionDef* table, int count, BindingSaveFn save) {
    g.table = table;
    // A null table or a negative count gives no actions, and a longer table is cut to the slots
    // available.
    g.count = table ? (count < 0 ? 0 : count > kMaxBindingActions ? kMaxBindingActions : count) : 0;
    g.save = save;
    g.capture = -1;
    // Needs the table and count set above.
    for (int a = 0; a < g.count; a++) input_binding_defaults(a);
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) input_device_open(i);
}

void input_device_open(int device_index) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // A device that is already open stops here, so an added event for one that init has opened
    // does not open it twice.
    if (id < 0 || slot_of_instance(id) >= 0) return;
    int s = -1;
    for (int i = 0; i < kInputDeviceSlots && s < 0; i++)
        if (!g_dev[i].joystick) s = i;
    // With all slots taken, the device is ignored.
    if (s < 0) return;
    InputDeviceSlot& d = g_dev[s];
    memset(&d, 0, sizeof d);
    d.joystick = SDL_JoystickOpen(device_index);
    // A failed open leaves the joystick null, so the slot stays free.
    if (!d.joystick) return;
    if (SDL_IsGameController(device_index)) d.controller = SDL_GameControllerOpen(device_index);
    d.instance_id = id;
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(d.joystick), d.guid, sizeof d.guid);
    const char* name = SDL_JoystickName(d.joystick);
    printf("[INPUT] %s %d: %s (%d axes, %d buttons, %d hats)\n", d.controller ? "gamepad" : "joystick", s,
           name ? name : "", SDL_JoystickNumAxes(d.joystick), SDL_JoystickNumButtons(d.joystick),
           SDL_JoystickNumHats(d.joystick));
}

void input_device_event(const SDL_Event* e) {
    if (!e) return;
    // In an added event "which" is a device index, but in a removed event it is an instance id,
    // hence the two different lookups.
    if (e->type == SDL_JOYDEVICEADDED) input_device_open(e->jdevice.which);
    else if (e->type == SDL_JOYDEVICEREMOVED) {
        int s = slot_of_instance(e->jdevice.which);
        if (s >= 0) close_slot(s);
    }
}

// Finds the open device with the binding's GUID and rank. Devices opened as gamepads are passed
// over, since they are reached through the gamepad kinds. Returns -1 when the device is not
// plugged in.
int input_device_slot_for(const ActionBinding* b) {
    if (!b) return -1;
    for (int i = 0; i < kInputDeviceSlots; i++) {
        if (!g_dev[i].joystick || g_dev[i].controller) continue;
        if (strcmp(g_dev[i].guid, b->guid) != 0) continue;
        if (device_rank(i) == b->device_ordinal) return i;
    }
    return -1;
}

// True when a joystick axis binding of some action currently resolves to this very device.
bool input_joystick_has_axis_binding(SDL_Joystick* js) {
    if (!js) return false;
    for (int a = 0; a < g.count; a++)
        for (int k = 4; k < 6; k++) {
            const ActionBinding& b = g.slots[a][k];
            if (b.kind != BIND_JOY_AXIS) continue;
            int s = input_device_slot_for(&b);
            if (s >= 0 && g_dev[s].joystick == js) return true;
        }
    return false;
}

// ---- Settings ----

void input_binding_defaults(int a) {
    // The slots are cleared before the table's texts are read, so an action without keys or pad
    // text ends up with those pairs empty.
    if (!in_table(a)) return;
    ActionBinding* s = g.slots[a];
    memset(s, 0, sizeof(ActionBinding) * kBindingSlots);
    const BindingActionDef& d = g.table[a];
    char text[256];
    int stored = 0;
    // strtok writes into its input, so it works on a copy of the table's constant text.
    snprintf(text, sizeof text, "%s", d.keys ? d.keys : "");
    for (char* p = strtok(text, ","); p && stored < 2; p = strtok(nullptr, ",")) {
        strip_blanks(&p);
        SDL_Scancode sc = SDL_GetScancodeFromName(p);
        // An unknown name takes no slot; the next valid one moves up. Splitting at commas alone
        // keeps names with blanks, such as "Left Shift", whole.
        if (sc == SDL_SCANCODE_UNKNOWN) continue;
        s[stored].kind = BIND_KEY;
        s[stored].index = sc;
        stored++;
    }
    stored = 0;
    snprintf(text, sizeof text, "%s", d.pad ? d.pad : "");
    for (char* p = strtok(text, ","); p && stored < 2; p = strtok(nullptr, ",")) {
        strip_blanks(&p);
        // "a,+righttrigger" puts button a in slot 2 and the trigger axis in slot 3.
        ActionBinding& b = s[2 + stored];
        if (p[0] == '+' || p[0] == '-') {
            SDL_GameControllerAxis ax = SDL_GameControllerGetAxisFromString(p + 1);
            if (ax == SDL_CONTROLLER_AXIS_INVALID) continue;
            b.kind = BIND_PAD_AXIS;
            b.index = ax;
            b.dir = p[0] == '-' ? -1 : 1;
        } else {
            SDL_GameControllerButton bt = SDL_GameControllerGetButtonFromString(p);
            if (bt == SDL_CONTROLLER_BUTTON_INVALID) continue;
            b.kind = BIND_PAD_BUTTON;
            b.index = bt;
        }
        stored++;
    }
}

// Adds the items to whatever the slots already hold, so a caller that wants to replace the
// bindings must clear them first. A bad item is logged and skipped, and the rest are still read.
void input_binding_parse(int a, const char* value) {
    if (!in_table(a) || !value) return;
    char text[512];
    snprintf(text, sizeof text, "%s", value);
    char* p = text;
    while (p) {
        char* semi = strchr(p, ';');
        if (semi) *semi = 0;
        char* item = p;
        strip_blanks(&item);
        if (item[0]) {
            ActionBinding b;
            if (parse_item(item, &b)) {
                put_in_class(g.slots[a], b);
            } else {
                char shown[512];
                snprintf(shown, sizeof shown, "%s", item);
                // Keeps the device part of the item out of the log line.
                if (char* at = strchr(shown, '@')) *at = 0;
                printf("[INPUT] ts_%s: cannot read '%s'\n", g.table[a].suffix, shown);
            }
        }
        p = semi ? semi + 1 : nullptr;
    }
}

// A missing or empty value means the defaults, "none" means no binding at all, and any other text
// replaces the defaults completely rather than adding to them.
static void apply_action_value(int a, const char* value) {
    input_binding_defaults(a);
    if (!value || !value[0]) return;
    memset(g.slots[a], 0, sizeof(ActionBinding) * kBindingSlots);
    if (strcmp(value, "none") != 0) input_binding_parse(a, value);
}

static int clamp_deadzone(long v) { return v < 0 ? 0 : v > 50 ? 50 : (int)v; }

// True means the key belongs to the bindings and has been used, even if parts of its value could
// not be read. The dead zone is tested first, before the suffixes of the actions.
bool input_binding_apply_key(const char* key, const char* value) {
    if (!key || strncmp(key, "ts_", 3) != 0) return false;
    if (!value) value = "";
    if (strcmp(key, "ts_deadzone") == 0) {
        g.deadzone = clamp_deadzone(strtol(value, nullptr, 10));
        return true;
    }
    for (int a = 0; a < g.count; a++) {
        if (strcmp(key + 3, g.table[a].suffix) == 0) {
            apply_action_value(a, value);
            return true;
        }
    }
    return false;
}

// An action whose key has no value gets its defaults, while a missing dead zone leaves the current
// one alone.
void input_bindings_load(BindingGetFn getter) {
    if (!getter) return;
    char key[96];
    for (int a = 0; a < g.count; a++) {
        snprintf(key, sizeof key, "ts_%s", g.table[a].suffix);
        apply_action_value(a, getter(key));
    }
    const char* dz = getter("ts_deadzone");
    if (dz && dz[0]) g.deadzone = clamp_deadzone(strtol(dz, nullptr, 10));
}

void input_binding_value(int a, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!in_table(a)) return;
    char value[512] = "";
    int n = 0;
    for (int k = 0; k < kBindingSlots; k++) {
        char item[128];
        item_text(g.slots[a][k], item, sizeof item);
        // An item is added only while fewer than 416 characters are used, which leaves at least 97
        // bytes for the separator, the item and the terminator.
        if (!item[0] || n >= 416) continue;
        n = append(value, sizeof value, n, "%s%s", n ? ";" : "", item);
    }
    // "none" rather than an empty text, because an empty value would bring the defaults back on
    // the next load.
    snprintf(out, size, "%s", n ? value : "none");
}

void input_binding_save(int a) {
    if (!in_table(a)) return;
    char value[512], key[96];
    input_binding_value(a, value, sizeof value);
    snprintf(key, sizeof key, "ts_%s", g.table[a].suffix);
    save_key(key, value);
}

const ActionBinding* input_binding_slots(int a) { return in_table(a) ? g.slots[a] : nullptr; }

// ---- Per-frame reading ----

bool input_binding_down(int a) {
    if (!in_table(a)) return false;
    int nkeys = 0;
    const Uint8* keys = SDL_GetKeyboardState(&nkeys);
    for (int k = 0; k < kBindingSlots; k++) {
        const ActionBinding& b = g.slots[a][k];
        switch (b.kind) {
        case BIND_KEY:
            // Switching the keyboard off silences key bindings without removing them.
            if (g.keyboard && keys && b.index >= 0 && b.index < nkeys && keys[b.index]) return true;
            break;
        case BIND_PAD_BUTTON:
            for (auto& d : g_dev)
                if (d.controller && SDL_GameControllerGetButton(d.controller, (SDL_GameControllerButton)b.index))
                    return true;
            break;
        case BIND_JOY_BUTTON: {
            int s = input_device_slot_for(&b);
            // The device's own button count is checked first, as the binding may name a button
            // that it does not have.
            if (s >= 0 && SDL_JoystickNumButtons(g_dev[s].joystick) > b.index &&
                SDL_JoystickGetButton(g_dev[s].joystick, b.index))
                return true;
            break;
        }
        case BIND_JOY_HAT: {
            int s = input_device_slot_for(&b);
            if (s >= 0 && SDL_JoystickNumHats(g_dev[s].joystick) > b.index &&
                (SDL_JoystickGetHat(g_dev[s].joystick, b.index) & b.dir))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

// Each axis binding covers one direction and yields 0-1; the strongest of them wins, so bindings
// do not add up.
double input_binding_axis(int a) {
    if (!in_table(a)) return 0.0;
    double best = 0.0;
    for (int k = 0; k < kBindingSlots; k++) {
        const ActionBinding& b = g.slots[a][k];
        if (b.kind == BIND_PAD_AXIS) {
            for (auto& d : g_dev) {
                if (!d.controller) continue;
                double v = (double)b.dir * SDL_GameControllerGetAxis(d.controller, (SDL_GameControllerAxis)b.index);
                if (v <= 0) continue;
                // The negative side reaches one step further, so each side has its own divisor and
                // full travel gives exactly 1.0 both ways.
                double u = v / (b.dir < 0 ? 32768.0 : 32767.0);
                double r = dead_zoned(u);
                if (r > best) best = r;
            }
        } else if (b.kind == BIND_JOY_AXIS) {
            int s = input_device_slot_for(&b);
            if (s < 0 || SDL_JoystickNumAxes(g_dev[s].joystick) <= b.index) continue;
            // Travel is measured from the rest position to the end in the bound direction. A pedal
            // resting at -32768 and bound upward has a range of 65535, so a reading of 0 gives
            // about 0.5 before the dead zone.
            double range = b.dir < 0 ? b.rest + 32768.0 : 32767.0 - b.rest;
            double v = (double)b.dir * (SDL_JoystickGetAxis(g_dev[s].joystick, b.index) - b.rest);
            // A rest position at the very end leaves no range, and this keeps it from being
            // divided by.
            if (range <= 0 || v <= 0) continue;
            double r = dead_zoned(v / range);
            if (r > best) best = r;
        }
    }
    return best;
}

bool input_action_down(int a) { return in_table(a) && input_binding_down(a); }
double input_action_axis(int a) { return in_table(a) ? input_binding_axis(a) : 0.0; }
// Lets an axis stand in for a button. The 0.5 applies after the dead zone, so at 15 percent the
// stick must pass 57.5 percent of its travel.
bool input_action_pressed(int a) { return input_action_down(a) || input_action_axis(a) > 0.5; }

// Joins two opposite actions into one value from -1 to 1. A single held button gives full
// deflection and overrides the axes; with both or neither held, the difference of the two axis
// levels counts and out_digital is false.
double input_axis_pair(int neg, int pos, bool* out_digital) {
    bool dn = input_action_down(neg), dp = input_action_down(pos);
    if (dn != dp) {
        if (out_digital) *out_digital = true;
        return dp ? 1.0 : -1.0;
    }
    if (out_digital) *out_digital = false;
    return input_action_axis(pos) - input_action_axis(neg);
}

void input_set_keyboard_enabled(bool on) { g.keyboard = on; }
bool input_keyboard_enabled() { return g.keyboard; }

// ---- Menu ----

int input_binding_count() { return g.count; }
const char* input_binding_label(int a) { return in_table(a) ? g.table[a].label : "?"; }
int input_capture_action() { return g.capture; }
int input_deadzone() { return g.deadzone; }

void input_set_deadzone(int percent) {
    g.deadzone = clamp_deadzone(percent);
    char v[16];
    snprintf(v, sizeof v, "%d", g.deadzone);
    save_key("ts_deadzone", v);
}

void input_binding_text(int a, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!in_table(a)) return;
    int n = 0;
    bool any = false;
    for (int k = 0; k < kBindingSlots; k++) {
        const ActionBinding& b = g.slots[a][k];
        if (b.kind == BIND_EMPTY) continue;
        // The separator and terminator alone take four bytes, so with no more than that left there
        // is no room for any text.
        if (size - n <= 4) break;
        char t[96];
        slot_text(b, t, sizeof t);
        n = append(out, size, n, "%s%s", any ? " / " : "", t);
        any = true;
    }
    if (!any) snprintf(out, size, "(none)  Enter to bind");
}

void input_binding_status_text(int a, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!in_table(a)) return;
    if (a == g.capture) snprintf(out, size, "press a key / button or move a stick ... (Esc cancels)");
    else input_binding_text(a, out, size);
}

// A negative mode clears the action, a positive one restores its defaults, and 0 waits for an
// input. A capture already under way is dropped in each case.
void input_capture_start(int a, int mode) {
    if (!in_table(a)) return;
    g.capture = -1;
    if (mode < 0) {
        memset(g.slots[a], 0, sizeof(ActionBinding) * kBindingSlots);
        input_binding_save(a);
        printf("[INPUT] %s: cleared\n", g.table[a].label);
    } else if (mode > 0) {
        input_binding_defaults(a);
        char key[96];
        snprintf(key, sizeof key, "ts_%s", g.table[a].suffix);
        // The empty value is saved instead of the bindings themselves, since loading reads it as
        // the defaults.
        save_key(key, "");
    } else {
        // The snapshot must be fresh, because input_capture_event measures against it.
        snapshot_devices();
        g.capture = a;
        printf("[INPUT] binding %s: press a key or button, or move a stick\n", g.table[a].label);
    }
}

// Stores a captured binding, ends the capture and saves. A key or gamepad input replaces its whole
// pair, while the other classes keep theirs, so a new key does not disturb the joystick.
void input_binding_assign(int a, const ActionBinding* nb) {
    if (!in_table(a) || !nb) return;
    ActionBinding* s = g.slots[a];
    if (nb->kind == BIND_KEY || nb->kind == BIND_PAD_BUTTON || nb->kind == BIND_PAD_AXIS) {
        int base = slot_class_base(nb->kind);
        s[base] = *nb;
        memset(&s[base + 1], 0, sizeof s[base + 1]);
    } else {
        // Joystick inputs are placed by device: first over a binding of the same device, then in a
        // free slot, and otherwise in slot 5. Two different sticks can thus serve one action side
        // by side.
        int k = -1;
        for (int i = 4; i < 6 && k < 0; i++)
            if (s[i].kind != BIND_EMPTY && s[i].device_ordinal == nb->device_ordinal &&
                strcmp(s[i].guid, nb->guid) == 0)
                k = i;
        for (int i = 4; i < 6 && k < 0; i++)
            if (s[i].kind == BIND_EMPTY) k = i;
        if (k < 0) k = 5;
        s[k] = *nb;
    }
    g.capture = -1;
    input_binding_save(a);
    char text[256];
    input_binding_text(a, text, sizeof text);
    printf("[INPUT] %s = %s\n", g.table[a].label, text);
}

// Returns true when no capture is left running, whether it was bound, cancelled or not started,
// and false while it still waits. A null event cancels it.
bool input_capture_event(const SDL_Event* e) {
    if (g.capture < 0) return true;
    if (!e) {
        g.capture = -1;
        return true;
    }
    int a = g.capture;
    ActionBinding nb;
    memset(&nb, 0, sizeof nb);
    switch (e->type) {
    case SDL_KEYDOWN:
        // A key held since before the capture sends repeats, and these must not be taken as the
        // choice.
        if (e->key.repeat) return false;
        // Escape leaves the old bindings as they were, and therefore cannot be bound itself.
        if (e->key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            g.capture = -1;
            return true;
        }
        nb.kind = BIND_KEY;
        nb.index = e->key.keysym.scancode;
        input_binding_assign(a, &nb);
        return true;
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int s = slot_of_instance(e->type == SDL_JOYAXISMOTION  ? e->jaxis.which
                                 : e->type == SDL_JOYHATMOTION ? e->jhat.which
                                                               : e->jbutton.which);
        // SDL reports a gamepad's inputs as raw joystick events too; those are skipped, as the
        // controller events below handle them.
        if (s < 0 || g_dev[s].controller) return false;
        InputDeviceSlot& d = g_dev[s];
        snprintf(nb.guid, sizeof nb.guid, "%s", d.guid);
        nb.device_ordinal = device_rank(s);
        if (e->type == SDL_JOYBUTTONUP) {
            // Letting go of a button that was held at the start makes its next press count.
            if (e->jbutton.button < 64) d.button_snapshot[e->jbutton.button] = 0;
            return false;
        }
        if (e->type == SDL_JOYBUTTONDOWN) {
            int b = e->jbutton.button;
            if (b >= 64 || d.button_snapshot[b]) return false;
            nb.kind = BIND_JOY_BUTTON;
            nb.index = b;
        } else if (e->type == SDL_JOYHATMOTION) {
            int h = e->jhat.hat, v = e->jhat.value;
            // Only the four single directions can be bound. Centre and diagonals are passed over,
            // and so is the direction held when the capture began.
            if (h >= 4 || !(v == 1 || v == 2 || v == 4 || v == 8) || v == d.hat_snapshot[h]) return false;
            nb.kind = BIND_JOY_HAT;
            nb.index = h;
            nb.dir = v;
        } else {
            int ax = e->jaxis.axis;
            if (ax >= 16) return false;
            int diff = (int)e->jaxis.value - d.axis_snapshot[ax];
            // The axis must move 16000 from where it stood, not from zero: one resting at -32768
            // binds once it reaches -16768.
            if (diff < 16000 && diff > -16000) return false;
            nb.kind = BIND_JOY_AXIS;
            nb.index = ax;
            nb.dir = diff > 0 ? 1 : -1;
            int rest = d.axis_snapshot[ax];
            // A rest position near the centre is stored as 0, so small drift does not enter the
            // binding. One further out, such as a pedal's end stop, is kept as the start of its
            // travel.
            nb.rest = (rest >= -4095 && rest <= 4095) ? 0 : rest;
        }
        input_binding_assign(a, &nb);
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        int s = slot_of_instance(e->caxis.which);
        if (s < 0 || !g_dev[s].controller || e->caxis.axis >= 16) return false;
        int diff = (int)e->caxis.value - g_dev[s].axis_snapshot[e->caxis.axis];
        // The same distance rule as for raw axes, but no rest position is stored, since gamepad
        // axes are read from zero.
        if (diff < 16000 && diff > -16000) return false;
        nb.kind = BIND_PAD_AXIS;
        nb.index = e->caxis.axis;
        nb.dir = diff > 0 ? 1 : -1;
        input_binding_assign(a, &nb);
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        int s = slot_of_instance(e->cbutton.which);
        if (s < 0 || !g_dev[s].controller || e->cbutton.button >= 64) return false;
        if (e->type == SDL_CONTROLLERBUTTONUP) {
            g_dev[s].button_snapshot[e->cbutton.button] = 0;
            return false;
        }
        // Still held from before the capture; its release clears the mark.
        if (g_dev[s].button_snapshot[e->cbutton.button]) return false;
        nb.kind = BIND_PAD_BUTTON;
        nb.index = e->cbutton.button;
        input_binding_assign(a, &nb);
        return true;
    }
    default:
        return false;
    }
}
