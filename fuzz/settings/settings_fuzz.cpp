// Arbitrary bytes as a settings file (read by the base reader and by the store, then
// rewritten one key at a time, the value set must read back), as ENG_SET (the entries the
// store keeps are well formed), as a ts_ binding value (read, saved, read back to the
// same slots), and as the cabinet input's keys (every value within its range, the axis
// grammar reads back what it writes).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/bindings.h"
#include "host/host.h"
#include "host/inputx.h"
#include "host/inputx_aim.h"
#include "host/inputx_ffb.h"
#include "host/settings_file.h"
#include "host/settings_store.h"

namespace {
GameDescriptor g_desc = zv_descriptor;
char g_dir[64];
char g_path[64];
bool g_ready;

void quiet_save(const char*, const char*) {}

// What the store keeps reads back as the same key from a file line.
void check_store() {
    const SettingsStore* st = cfgx_store();
    if (st->count < 0 || st->count > kSettingsStoreEntries) abort();
    for (int i = 0; i < st->count; i++) {
        const char* k = st->entries[i].key;
        size_t n = strlen(k);
        if (n == 0 || n >= kSettingsKeySize || k[0] == '#' || strchr(k, '=') || cfg_is_space(k[0]) ||
            cfg_is_space(k[n - 1]))
            abort();
        for (int j = 0; j < i; j++)
            if (strcmp(k, st->entries[j].key) == 0) abort();
    }
}

int no_apply(uint16_t, int, int, int) { return 0; }
const InputxAction kActions[2] = {{"Coin", "coin", 34, 0, 1, 0, 0, 0}, {"Left", "left", 80, 0, 0, 1, 0, 0}};

// The cabinet input's settings from the store: each in range, each axis binding formatted
// and parsed back to the same binding.
void check_inputx() {
    InputxControls c{};
    c.actions = kActions;
    c.count = 2;
    c.steer_min = 1, c.steer_max = 1023, c.steer_half = 511, c.steer_speed = 12;
    c.apply = no_apply;
    c.has_light_gun = c.has_trackball = c.has_kick = c.has_ffb_wheel = true;
    inputx_load(&c);
    inputx_aim_load(&c);
    inputx_ffb_load(&c);
    const InputxState* s = inputx_state();
    const InputxGunState* g = inputx_gun();
    const InputxTrackballState* t = inputx_trackball();
    const InputxFfbState* f = inputx_ffb_state();
    if (s->stick_steering < 0 || s->stick_steering > 3) abort();
    if (g->aim_speed < 25 || g->aim_speed > 300 || g->aim_deadzone < 0 || g->aim_deadzone > 40) abort();
    if (t->sens < 25 || t->sens > 400 || t->steer < 10 || t->steer > 100 || t->smooth < 0 || t->smooth > 3 ||
        t->stick_deadzone < 0 || t->stick_deadzone > 40 || t->stick_curve < 10 || t->stick_curve > 30)
        abort();
    if (f->strength < 0 || f->strength > 100 || f->centering < 0 || f->centering > 200 || f->road < 0 ||
        f->road > 200)
        abort();
    for (const InputxAxisBinding* b : {&s->steer, &s->gas, &s->brake}) {
        char text[64];
        cfg_axis_format(b, text, sizeof text);
        InputxAxisBinding back{};
        cfg_axis_parse(&back, text);
        if (back.axis != b->axis || back.invert != b->invert || back.half != b->half || back.direction != b->direction)
            abort();
    }
}

void remove_work() {
    unlink(g_path);
    rmdir(g_dir);
}

void setup() {
    if (g_ready) return;
    g_ready = true;
    g_desc.twin_stick = 1;  // the ts_ keys go through the binding model too
    // A private folder: a predictable name in /tmp could be a planted link. Memory-backed
    // when there is one: each input saves twice with fsync, and a busy disk must not
    // stretch a run into the per-input time limit.
    snprintf(g_dir, sizeof g_dir, "/dev/shm/fuzz_settings_XXXXXX");
    if (!mkdtemp(g_dir)) {
        snprintf(g_dir, sizeof g_dir, "/tmp/fuzz_settings_XXXXXX");
        if (!mkdtemp(g_dir)) abort();
    }
    snprintf(g_path, sizeof g_path, "%s/settings.cfg", g_dir);
    atexit(remove_work);
    if (!freopen("/dev/null", "w", stdout)) abort();
    input_bindings_init(twin_stick_actions, 12, quiet_save);
}
}  // namespace

const GameDescriptor* game_desc = &g_desc;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup();
    FILE* f = fopen(g_path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    cfg_load_controls(g_path);
    cfg_set_key(g_path, "volume", "50");
    cfg_rewrite_key(g_path, "gas", "X", CFG_REPLACE_FIRST_DROP);
    cfg_load_controls(g_path);
    if (host_settings.volume != 50) abort();  // the rewritten key must read back

    cfgx_load(g_path);
    check_store();
    check_inputx();
    int kept = cfgx_store()->count;
    if (!cfgx_set("volume", "51")) abort();
    cfgx_load(g_path);
    check_store();
    const char* v = cfgx_get("volume");
    // Only a store full of earlier keys may leave it out.
    if (v ? strcmp(v, "51") != 0 : kept < kSettingsStoreEntries) abort();

    // One buffer handed to putenv: setenv keeps every value it was given, so a long run
    // would grow by each input.
    static char env[8 + 65536] = "ENG_SET=";
    size_t en = size < sizeof env - 9 ? size : sizeof env - 9;
    memcpy(env + 8, data, en);
    env[8 + en] = 0;
    putenv(env);
    cfgx_load(nullptr);
    check_store();
    cfg_load_controls(nullptr);
    unsetenv("ENG_SET");

    char value[600];
    size_t n = size < sizeof value - 1 ? size : sizeof value - 1;
    memcpy(value, data, n);
    value[n] = 0;
    input_binding_apply_key("ts_gun", value);
    char saved[512];
    input_binding_value(TS_GUN, saved, sizeof saved);
    ActionBinding before[kBindingSlots];
    memcpy(before, input_binding_slots(TS_GUN), sizeof before);
    input_binding_apply_key("ts_gun", saved);
    if (memcmp(before, input_binding_slots(TS_GUN), sizeof before) != 0) abort();
    unlink(g_path);
    return 0;
}
