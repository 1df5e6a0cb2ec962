/*
 * Dispatches pointer-device calls through the ops table in a GunSource, and implements one such
 * backend in memory for tests. gun_source_open_for picks a real backend from the video driver's
 * name; enumerate, describe and poll then forward to it, and return 0 or false while no ops are
 * set. The fake backend keeps its devices and reports in g_fake, which the gun_fake calls fill and
 * the ops read.
 */
#include "platform/gun_source.h"

#include <cstdio>
#include <cstring>

namespace {

// The fake: a device list and a report queue that tests fill.
struct Fake {
    GunDevice dev[32];
    int count;
    // Counts up from 1, because 0 is gun_fake_add's failure value. Removing a device does not free
    // its handle for reuse.
    uint64_t next_handle;
    GunReport queue[256];
    int queued;
};
Fake g_fake;  // one fake at a time is all the tests need

int fake_enumerate(GunSource*, GunDevice* out, int max) {
    int n = g_fake.count < max ? g_fake.count : max;
    for (int i = 0; i < n; i++) out[i] = g_fake.dev[i];
    return n;
}

bool fake_describe(GunSource*, uint64_t handle, GunDevice* out) {
    for (int i = 0; i < g_fake.count; i++)
        if (g_fake.dev[i].handle == handle) return *out = g_fake.dev[i], true;
    return false;
}

// Hands out the oldest reports first and closes the gap: with 5 queued and max 2, it copies two
// and moves the other 3 to the front. A negative max would break the sizes; gun_source_poll
// filters it out.
int fake_poll(GunSource*, GunReport* out, int max) {
    int n = g_fake.queued < max ? g_fake.queued : max;
    memcpy(out, g_fake.queue, sizeof(GunReport) * (size_t)n);
    memmove(g_fake.queue, g_fake.queue + n, sizeof(GunReport) * (size_t)(g_fake.queued - n));
    g_fake.queued -= n;
    return n;
}

void fake_close(GunSource*) {}

const GunSourceOps kFakeOps = {"fake", fake_enumerate, fake_describe, fake_poll, fake_close};

}  // namespace

bool gun_source_open_fake(GunSource* s) {
    // The state is shared, so opening a second fake also empties the first one.
    g_fake = Fake{};
    g_fake.next_handle = 1;
    *s = GunSource{};
    s->ops = &kFakeOps;
    s->state = &g_fake;
    return true;
}

uint64_t gun_fake_add(GunSource* s, const char* id, int absolute, int readable) {
    // Comparing the ops pointer keeps the fake helpers from acting on a real or closed source.
    if (!s || s->ops != &kFakeOps || g_fake.count >= (int)(sizeof g_fake.dev / sizeof g_fake.dev[0])) return 0;
    GunDevice& d = g_fake.dev[g_fake.count++];
    d = GunDevice{};
    d.handle = g_fake.next_handle++;
    snprintf(d.id, sizeof d.id, "%s", id ? id : "");
    d.absolute = absolute;
    d.readable = readable;
    return d.handle;
}

void gun_fake_remove(GunSource* s, uint64_t handle) {
    if (!s || s->ops != &kFakeOps) return;
    for (int i = 0; i < g_fake.count; i++)
        if (g_fake.dev[i].handle == handle) {
            // Keeps the order of the remaining devices: removing index 1 of 5 moves 5 - 1 - 1 = 3
            // entries down. Reports already queued stay.
            memmove(&g_fake.dev[i], &g_fake.dev[i + 1], sizeof(GunDevice) * (size_t)(g_fake.count - i - 1));
            g_fake.count--;
            return;
        }
}

void gun_fake_push(GunSource* s, const GunReport* r) {
    if (!s || s->ops != &kFakeOps || g_fake.queued >= (int)(sizeof g_fake.queue / sizeof g_fake.queue[0])) return;
    g_fake.queue[g_fake.queued++] = *r;
}

bool gun_source_open_for(GunSource* s, const char* video_driver) {
    *s = GunSource{};
    if (video_driver && strcmp(video_driver, "x11") == 0) return gun_source_open_xi2(s, nullptr);
    if (video_driver && strcmp(video_driver, "wayland") == 0) return gun_source_open_evdev(s, nullptr, nullptr);
    // ops stays null on this path, so later calls on the source are harmless no-ops and status
    // holds the reason.
    snprintf(s->status, sizeof s->status, "no raw pointer input under the \"%s\" video driver: the system pointer is used",
             video_driver ? video_driver : "?");
    return false;
}

void gun_source_close(GunSource* s) {
    // The backend closes while ops and state are still set; clearing them afterwards makes a
    // second close do nothing.
    if (s && s->ops) s->ops->close(s);
    if (s) s->ops = nullptr, s->state = nullptr;
}

int gun_source_enumerate(GunSource* s, GunDevice* out, int max) {
    return s && s->ops && max > 0 ? s->ops->enumerate(s, out, max) : 0;
}

bool gun_source_describe(GunSource* s, uint64_t handle, GunDevice* out) {
    return s && s->ops && handle && s->ops->describe(s, handle, out);
}

int gun_source_poll(GunSource* s, GunReport* out, int max) {
    return s && s->ops && max > 0 ? s->ops->poll(s, out, max) : 0;
}

// out must hold GUN_ID_SIZE bytes. A negative vendor or product means unknown and drops the whole
// VID/PID part; otherwise 0x12 and 0xAB give "VID_0012&PID_00AB", each masked to 16 bits.
void gun_make_id(char* out, const char* kind, long vendor, long product, const char* tail) {
    if (vendor >= 0 && product >= 0)
        snprintf(out, GUN_ID_SIZE, "%s:VID_%04lX&PID_%04lX:%s", kind, vendor & 0xFFFF, product & 0xFFFF, tail);
    else
        snprintf(out, GUN_ID_SIZE, "%s:%s", kind, tail);
}
