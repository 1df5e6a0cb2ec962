// XInput2 on a connection of our own: raw events of the slave pointers, selected on the
// root window, arrive whatever window has the focus and whoever grabs the pointer, and
// they name the device that sent them. The XTest pointer is no device in anyone's hand:
// it is not listed, but its reports add it (as injected input does elsewhere), and its raw
// values are screen positions whatever mode its valuators claim.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gun_source.h"

namespace {

struct Axis {
    bool absolute;
    double min, max;
};
struct Xi2Device {
    int id;
    Axis axis[2];
};
struct Xi2 {
    Display* dpy;
    int opcode;
    Xi2Device dev[64];
    int count;
};

// Xlib's default error handler ends the program; a device unplugged between the list
// and a property read gives BadDevice, which is no reason to. The handler is the process's,
// so ours stands only around our own requests.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Vendor and product from the "Device Product ID" property (-1 when it has none).
void product_ids(Display* dpy, int device, long* vendor, long* product) {
    *vendor = *product = -1;
    Atom prop = XInternAtom(dpy, "Device Product ID", True);
    if (prop == None) return;
    XSync(dpy, False);
    int (*old)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_error);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(dpy, device, prop, 0, 2, False, XA_INTEGER, &type, &format, &items, &after, &data) ==
            Success &&
        type == XA_INTEGER && format == 32 && items >= 2 && data) {
        uint32_t v[2];  // XI2 hands format 32 over as 32-bit items (not as longs, as core Xlib does)
        memcpy(v, data, sizeof v);
        *vendor = (long)v[0], *product = (long)v[1];
    }
    if (data) XFree(data);
    XSync(dpy, False);
    XSetErrorHandler(old);
}

bool is_xtest(const XIDeviceInfo* info) { return info->name && strstr(info->name, "XTEST"); }

void fill(Xi2* x, const XIDeviceInfo* info, GunDevice* out) {
    *out = GunDevice{};
    out->handle = (uint64_t)info->deviceid;
    long vendor, product;
    product_ids(x->dpy, info->deviceid, &vendor, &product);
    char tail[16];
    snprintf(tail, sizeof tail, "%d", info->deviceid);
    gun_make_id(out->id, "xi2", vendor, product, tail);
    out->readable = 1;
    for (int c = 0; c < info->num_classes; c++) {
        if (info->classes[c]->type != XIValuatorClass) continue;
        const XIValuatorClassInfo* v = (const XIValuatorClassInfo*)info->classes[c];
        if (v->number <= 1 && v->mode == XIModeAbsolute) out->absolute = 1;
    }
    if (is_xtest(info)) out->absolute = 1;
}

// Rebuilds the valuator table from the server's list; the slave pointers only.
int list(Xi2* x, GunDevice* out, int max) {
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(x->dpy, XIAllDevices, &n);
    x->count = 0;
    int listed = 0;
    for (int i = 0; i < n; i++) {
        if (info[i].use != XISlavePointer || !info[i].enabled) continue;
        if (x->count < (int)(sizeof x->dev / sizeof x->dev[0])) {
            Xi2Device& d = x->dev[x->count++];
            d = Xi2Device{};
            d.id = info[i].deviceid;
            for (int c = 0; c < info[i].num_classes; c++) {
                if (info[i].classes[c]->type != XIValuatorClass) continue;
                const XIValuatorClassInfo* v = (const XIValuatorClassInfo*)info[i].classes[c];
                if (v->number > 1) continue;
                d.axis[v->number] = Axis{v->mode == XIModeAbsolute, v->min, v->max};
            }
            if (is_xtest(&info[i])) {
                const int screen = DefaultScreen(x->dpy);
                d.axis[0] = Axis{true, 0, (double)DisplayWidth(x->dpy, screen) - 1};
                d.axis[1] = Axis{true, 0, (double)DisplayHeight(x->dpy, screen) - 1};
            }
        }
        if (out && listed < max && !is_xtest(&info[i])) fill(x, &info[i], &out[listed++]);
    }
    if (info) XIFreeDeviceInfo(info);
    return listed;
}

int xi2_enumerate(GunSource* s, GunDevice* out, int max) { return list((Xi2*)s->state, out, max); }

bool xi2_describe(GunSource* s, uint64_t handle, GunDevice* out) {
    Xi2* x = (Xi2*)s->state;
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(x->dpy, XIAllDevices, &n);
    bool found = false;
    for (int i = 0; i < n && !found; i++)
        if ((uint64_t)info[i].deviceid == handle && info[i].use == XISlavePointer) fill(x, &info[i], out), found = true;
    if (info) XIFreeDeviceInfo(info);
    return found;
}

const Xi2Device* find(Xi2* x, int id) {
    for (int i = 0; i < x->count; i++)
        if (x->dev[i].id == id) return &x->dev[i];
    return nullptr;
}

uint32_t button_bit(int button) {
    switch (button) {
    case 1: return GUN_BUTTON_LEFT;
    case 2: return GUN_BUTTON_MIDDLE;
    case 3: return GUN_BUTTON_RIGHT;
    case 8: return GUN_BUTTON_4;
    case 9: return GUN_BUTTON_5;
    default: return 0;  // 4..7 are the wheel
    }
}

float scaled(const Axis& a, double v) {
    if (a.max <= a.min) return 0.5f;
    double f = (v - a.min) / (a.max - a.min);
    return (float)(f < 0 ? 0 : f > 1 ? 1 : f);
}

// One raw event as a report; false when it says nothing about position or buttons.
bool convert(Xi2* x, const XIRawEvent* e, GunReport* r) {
    *r = GunReport{};
    r->handle = (uint64_t)e->sourceid;
    if (e->evtype == XI_RawButtonPress || e->evtype == XI_RawButtonRelease) {
        uint32_t bit = button_bit(e->detail);
        if (!bit) return false;
        (e->evtype == XI_RawButtonPress ? r->down : r->up) = bit;
        return true;
    }
    if (e->evtype != XI_RawMotion) return false;
    const Xi2Device* d = find(x, e->sourceid);
    if (!d) {  // plugged in since the last list
        list(x, nullptr, 0);
        d = find(x, e->sourceid);
    }
    double value[2] = {0, 0};
    bool has[2] = {false, false};
    const double* raw = e->raw_values;
    for (int i = 0; i < e->valuators.mask_len * 8; i++) {
        if (!XIMaskIsSet(e->valuators.mask, i)) continue;
        if (i <= 1) value[i] = *raw, has[i] = true;
        raw++;
    }
    if (!has[0] && !has[1]) return false;
    if (d && (d->axis[0].absolute || d->axis[1].absolute)) {
        // An absolute report names only the axes that changed: the other keeps its place
        // (the receiver's table holds it), so both are sent with a mask of what is new.
        r->flags = GUN_REPORT_ABSOLUTE;
        r->x = has[0] ? scaled(d->axis[0], value[0]) : -1.0f;
        r->y = has[1] ? scaled(d->axis[1], value[1]) : -1.0f;
        return true;
    }
    r->dx = (int32_t)value[0], r->dy = (int32_t)value[1];
    return r->dx || r->dy;
}

int xi2_poll(GunSource* s, GunReport* out, int max) {
    Xi2* x = (Xi2*)s->state;
    int n = 0;
    while (n < max && XPending(x->dpy) > 0) {
        XEvent ev;
        XNextEvent(x->dpy, &ev);
        XGenericEventCookie* c = &ev.xcookie;
        if (c->type != GenericEvent || c->extension != x->opcode || !XGetEventData(x->dpy, c)) continue;
        if (c->evtype == XI_RawMotion || c->evtype == XI_RawButtonPress || c->evtype == XI_RawButtonRelease) {
            if (convert(x, (const XIRawEvent*)c->data, &out[n])) n++;
        }
        XFreeEventData(x->dpy, c);
    }
    return n;
}

void xi2_close(GunSource* s) {
    Xi2* x = (Xi2*)s->state;
    if (!x) return;
    if (x->dpy) XCloseDisplay(x->dpy);
    free(x);
}

const GunSourceOps kXi2Ops = {"xi2", xi2_enumerate, xi2_describe, xi2_poll, xi2_close};

}  // namespace

bool gun_source_open_xi2(GunSource* s, const char* display) {
    *s = GunSource{};
    Display* dpy = XOpenDisplay(display);
    if (!dpy) {
        snprintf(s->status, sizeof s->status, "cannot open the X display: the system pointer is used");
        return false;
    }
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2) {
        XCloseDisplay(dpy);
        snprintf(s->status, sizeof s->status, "the X server has no XInput 2: the system pointer is used");
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XFlush(dpy);
    Xi2* x = (Xi2*)calloc(1, sizeof(Xi2));
    x->dpy = dpy;
    x->opcode = opcode;
    list(x, nullptr, 0);
    s->ops = &kXi2Ops;
    s->state = x;
    return true;
}
