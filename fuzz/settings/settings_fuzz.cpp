// Arbitrary bytes as a settings file (read, then rewritten one key at a time) and as a
// ts_ binding value (read, saved, read back to the same slots).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/bindings.h"
#include "host/host.h"
#include "host/settings_file.h"

namespace {
GameDescriptor g_desc = zv_descriptor;
char g_dir[64];
char g_path[64];
bool g_ready;

void quiet_save(const char*, const char*) {}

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
