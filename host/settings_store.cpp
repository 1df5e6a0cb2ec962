/*
 * Keeps the settings in one fixed table in memory and passes changes on to the settings file. A
 * load clears the table, then sends the file's pairs and the ENG_SET pairs through the same
 * insert, so an override replaces the file's value. Lookups scan the table; a set changes the
 * table first and then rewrites the one key on disk. The load has to come first, since it sets the
 * path the writes use.
 */
#include "host/settings_store.h"

#include <cstdio>
#include <cstring>

#include "host/settings_lines.h"

namespace {
SettingsStore g_store;

SettingsEntry* find(const char* key) {
    for (int i = 0; i < g_store.count; i++)
        if (strcmp(g_store.entries[i].key, key) == 0) return &g_store.entries[i];
    return nullptr;
}

// Replace or append; a key that does not fit, or a new key in a full store, is not kept.
void put(const char* key, const char* value) {
    if (!key[0] || strlen(key) >= kSettingsKeySize) return;
    // A key already stored is updated even when the store is full; only a new one needs a free
    // entry.
    SettingsEntry* e = find(key);
    if (!e) {
        if (g_store.count >= kSettingsStoreEntries) return;
        e = &g_store.entries[g_store.count++];
        snprintf(e->key, sizeof e->key, "%s", key);
    }
    snprintf(e->value, sizeof e->value, "%s", value);
}

void put_pair(const char* key, const char* value, void*) { put(key, value); }
}  // namespace

const SettingsStore* cfgx_store() { return &g_store; }

void cfgx_load(const char* path) {
    memset(&g_store, 0, sizeof g_store);
    if (path && strlen(path) >= sizeof g_store.path) {
        // A cut path would read and write some other file.
        printf("[HOST] settings path too long (%zu characters); settings stay in memory\n", strlen(path));
        path = nullptr;
    }
    if (path) snprintf(g_store.path, sizeof g_store.path, "%s", path);
    cfg_read_file(g_store.path, CFG_COMMENT_WHOLE_LINE, put_pair, nullptr);
    cfg_walk_overrides(put_pair, nullptr);
}

const char* cfgx_get(const char* key) {
    if (!key) return nullptr;
    SettingsEntry* e = find(key);
    return e ? e->value : nullptr;
}

int cfgx_get_int(const char* key, int dflt) {
    const char* v = cfgx_get(key);
    return v && v[0] ? (int)cfg_number(v) : dflt;
}

bool cfgx_set(const char* key, const char* value) {
    if (!key) return false;
    if (!value) value = "";
    put(key, value);
    // The file gets the value as passed in, not the table's copy, which may be cut.
    return g_store.path[0] ? cfgx_write_key(key, value) : false;
}

bool cfgx_set_int(const char* key, int n) {
    // Room for the longest int, "-2147483648": 11 characters and the NUL.
    char text[16];
    snprintf(text, sizeof text, "%d", n);
    return cfgx_set(key, text);
}

bool cfgx_write_key(const char* key, const char* value) {
    if (!g_store.path[0] || !key) return false;
    return cfg_rewrite_key(g_store.path, key, value ? value : "", CFG_REPLACE_FIRST_DROP);
}
