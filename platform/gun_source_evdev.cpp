// The evdev files, for Wayland (where no client sees another's pointer devices): what a
// node is comes from sysfs, which anyone may read, so only pointer nodes are ever opened
// and a keyboard never is. A node the user may not read stays listed as unreadable.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dir_list.h"
#include "platform/gun_source.h"

namespace {

enum { kMaxNodes = 64, kBits = 768 };

struct Node {
    int number;  // eventN
    int fd;      // -1: cannot be read
    bool absolute;
    int min[2], max[2];
    GunReport pending;  // what came since the last SYN_REPORT
    bool has_pending;
    bool dropped;  // the kernel's buffer ran over: wait for the next SYN_REPORT
    char id[GUN_ID_SIZE];
};
struct Evdev {
    char sys_root[200], dev_root[200];
    Node node[kMaxNodes];
    int count;
    int denied;  // pointer nodes that could not be opened at the last scan
};

// A sysfs capability mask ("hex words, most significant first") into bits.
void read_mask(const char* path, bool* bits) {
    memset(bits, 0, sizeof(bool) * kBits);
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[1024] = "";
    if (!fgets(line, sizeof line, f)) line[0] = 0;
    fclose(f);
    unsigned long long words[kBits / 64];
    int n = 0;
    for (char* p = strtok(line, " \n"); p && n < kBits / 64; p = strtok(nullptr, " \n")) words[n++] = strtoull(p, nullptr, 16);
    for (int w = 0; w < n; w++)  // the last word holds bits 0..63
        for (int b = 0; b < 64; b++)
            if (words[n - 1 - w] >> b & 1) bits[w * 64 + b] = true;
}

long read_hex(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char line[32] = "";
    long v = fgets(line, sizeof line, f) ? strtol(line, nullptr, 16) : -1;
    fclose(f);
    return v;
}

// A pointer: X and Y (relative or absolute) and a left button; any letter key makes it a
// keyboard, which is left alone.
bool is_pointer(const char* sys, bool* absolute) {
    char path[320];
    bool ev[kBits], key[kBits], rel[kBits], abs[kBits];
    snprintf(path, sizeof path, "%s/device/capabilities/ev", sys);
    read_mask(path, ev);
    snprintf(path, sizeof path, "%s/device/capabilities/key", sys);
    read_mask(path, key);
    snprintf(path, sizeof path, "%s/device/capabilities/rel", sys);
    read_mask(path, rel);
    snprintf(path, sizeof path, "%s/device/capabilities/abs", sys);
    read_mask(path, abs);
    for (int k = KEY_Q; k <= KEY_M; k++)
        if (key[k]) return false;
    if (!ev[EV_KEY] || !key[BTN_LEFT]) return false;
    const bool r = ev[EV_REL] && rel[REL_X] && rel[REL_Y];
    const bool a = ev[EV_ABS] && abs[ABS_X] && abs[ABS_Y];
    *absolute = a && !r;
    return r || a;
}

struct Scan {
    Evdev* e;
    int numbers[256];
    int n;
};

bool collect(const char* name, bool, void* ctx) {
    Scan* s = (Scan*)ctx;
    int num = 0;
    char rest = 0;
    if (sscanf(name, "event%d%c", &num, &rest) == 1 && num >= 0 && s->n < 256) s->numbers[s->n++] = num;
    return true;
}

Node* find(Evdev* e, int number) {
    for (int i = 0; i < e->count; i++)
        if (e->node[i].number == number) return &e->node[i];
    return nullptr;
}

// Brings the node list up to date with sysfs: new pointer nodes opened, gone ones closed.
void scan(Evdev* e) {
    Scan s{e, {}, 0};
    dir_list(e->sys_root, collect, &s);
    for (int i = 1; i < s.n; i++)  // event2 before event10
        for (int j = i; j > 0 && s.numbers[j - 1] > s.numbers[j]; j--) {
            int t = s.numbers[j];
            s.numbers[j] = s.numbers[j - 1], s.numbers[j - 1] = t;
        }
    Evdev next{};
    memcpy(next.sys_root, e->sys_root, sizeof next.sys_root);
    memcpy(next.dev_root, e->dev_root, sizeof next.dev_root);
    for (int i = 0; i < s.n && next.count < kMaxNodes; i++) {
        char sys[224];
        snprintf(sys, sizeof sys, "%s/event%d", e->sys_root, s.numbers[i]);
        bool absolute = false;
        if (!is_pointer(sys, &absolute)) continue;
        Node* old = find(e, s.numbers[i]);
        Node& n = next.node[next.count++];
        if (old && old->fd >= 0) {
            n = *old;
            old->fd = -1;  // taken over
            continue;
        }
        n = Node{};
        n.number = s.numbers[i];
        n.absolute = absolute;
        char path[320], tail[16];
        snprintf(path, sizeof path, "%s/device/id/vendor", sys);
        long vendor = read_hex(path);
        snprintf(path, sizeof path, "%s/device/id/product", sys);
        long product = read_hex(path);
        snprintf(tail, sizeof tail, "event%d", n.number);
        gun_make_id(n.id, "evdev", vendor, product, tail);
        snprintf(path, sizeof path, "%s/event%d", e->dev_root, n.number);
        n.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (n.fd < 0) next.denied++;
        for (int a = 0; a < 2; a++) {
            n.min[a] = 0, n.max[a] = 65535;  // when the node does not say
            struct input_absinfo info;
            if (n.fd >= 0 && absolute && ioctl(n.fd, EVIOCGABS(a == 0 ? ABS_X : ABS_Y), &info) == 0 &&
                info.maximum > info.minimum)
                n.min[a] = info.minimum, n.max[a] = info.maximum;
        }
    }
    for (int i = 0; i < e->count; i++)
        if (e->node[i].fd >= 0) close(e->node[i].fd);
    *e = next;
}

void fill(const Node& n, GunDevice* out) {
    *out = GunDevice{};
    out->handle = (uint64_t)n.number + 1;
    memcpy(out->id, n.id, sizeof out->id);
    out->absolute = n.absolute;
    out->readable = n.fd >= 0;
}

void set_status(GunSource* s) {
    Evdev* e = (Evdev*)s->state;
    s->status[0] = 0;
    bool any = false;
    for (int i = 0; i < e->count; i++) any = any || e->node[i].fd >= 0;
    if (!any && e->denied > 0)
        snprintf(s->status, sizeof s->status,
                 "%d pointing device(s) found, none can be read (%.60s/event* needs the input group): the system "
                 "pointer is used",
                 e->denied, e->dev_root);
}

int evdev_enumerate(GunSource* s, GunDevice* out, int max) {
    Evdev* e = (Evdev*)s->state;
    scan(e);
    set_status(s);
    int n = e->count < max ? e->count : max;
    for (int i = 0; i < n; i++) fill(e->node[i], &out[i]);
    return n;
}

bool evdev_describe(GunSource* s, uint64_t handle, GunDevice* out) {
    Evdev* e = (Evdev*)s->state;
    Node* n = find(e, (int)handle - 1);
    if (!n) return false;
    fill(*n, out);
    return true;
}

uint32_t button_bit(int code) {
    switch (code) {
    case BTN_LEFT: return GUN_BUTTON_LEFT;
    case BTN_MIDDLE: return GUN_BUTTON_MIDDLE;
    case BTN_RIGHT: return GUN_BUTTON_RIGHT;
    case BTN_SIDE: return GUN_BUTTON_4;
    case BTN_EXTRA: return GUN_BUTTON_5;
    default: return 0;
    }
}

// One event into the node's pending report; true when a report is complete.
bool apply(Node& n, const input_event& ev) {
    GunReport& r = n.pending;
    if (!n.has_pending) {
        r = GunReport{};
        r.handle = (uint64_t)n.number + 1;
        r.x = r.y = -1.0f;
        n.has_pending = true;
    }
    if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
        n.dropped = true;
        return false;
    }
    if (n.dropped) {
        if (ev.type != EV_SYN || ev.code != SYN_REPORT) return false;
        // Whatever was lost, the buttons are as the device holds them now.
        n.dropped = false;
        r = GunReport{};
        r.handle = (uint64_t)n.number + 1;
        r.x = r.y = -1.0f;
        unsigned char keys[KEY_MAX / 8 + 1] = {};
        if (ioctl(n.fd, EVIOCGKEY(sizeof keys), keys) < 0) return n.has_pending = false, false;
        for (int code = BTN_LEFT; code <= BTN_EXTRA; code++)
            (keys[code / 8] >> (code % 8) & 1 ? r.down : r.up) |= button_bit(code);
        n.has_pending = false;
        return true;
    }
    if (ev.type == EV_REL && (ev.code == REL_X || ev.code == REL_Y)) {
        (ev.code == REL_X ? r.dx : r.dy) += ev.value;
    } else if (ev.type == EV_ABS && (ev.code == ABS_X || ev.code == ABS_Y)) {
        const int a = ev.code == ABS_X ? 0 : 1;
        double f = (double)(ev.value - n.min[a]) / (double)(n.max[a] - n.min[a]);
        (a == 0 ? r.x : r.y) = (float)(f < 0 ? 0 : f > 1 ? 1 : f);
        r.flags |= GUN_REPORT_ABSOLUTE;
    } else if (ev.type == EV_KEY) {
        const uint32_t bit = button_bit(ev.code);
        if (ev.value == 1) r.down |= bit, r.up &= ~bit;
        else if (ev.value == 0) r.up |= bit, r.down &= ~bit;
    } else if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
        n.has_pending = false;
        return r.flags || r.dx || r.dy || r.down || r.up;
    }
    return false;
}

int evdev_poll(GunSource* s, GunReport* out, int max) {
    Evdev* e = (Evdev*)s->state;
    int n = 0;
    for (int i = 0; i < e->count; i++) {
        Node& node = e->node[i];
        if (node.fd < 0) continue;
        input_event ev[64];
        while (n < max) {  // each event completes at most one report: read no more than there is room for
            const size_t room = (size_t)(max - n) < 64 ? (size_t)(max - n) : 64;
            ssize_t got = read(node.fd, ev, room * sizeof ev[0]);
            if (got <= 0) {
                if (got < 0 && errno == ENODEV) close(node.fd), node.fd = -1;  // unplugged
                break;
            }
            for (size_t k = 0; k < (size_t)got / sizeof ev[0]; k++)
                if (apply(node, ev[k])) out[n++] = node.pending;
        }
    }
    return n;
}

void evdev_close(GunSource* s) {
    Evdev* e = (Evdev*)s->state;
    if (!e) return;
    for (int i = 0; i < e->count; i++)
        if (e->node[i].fd >= 0) close(e->node[i].fd);
    free(e);
}

const GunSourceOps kEvdevOps = {"evdev", evdev_enumerate, evdev_describe, evdev_poll, evdev_close};

}  // namespace

bool gun_source_open_evdev(GunSource* s, const char* sys_root, const char* dev_root) {
    *s = GunSource{};
    Evdev* e = (Evdev*)calloc(1, sizeof(Evdev));
    snprintf(e->sys_root, sizeof e->sys_root, "%s", sys_root ? sys_root : "/sys/class/input");
    snprintf(e->dev_root, sizeof e->dev_root, "%s", dev_root ? dev_root : "/dev/input");
    s->ops = &kEvdevOps;
    s->state = e;
    scan(e);
    set_status(s);
    return s->status[0] == 0;
}
