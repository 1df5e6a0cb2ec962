// The shared hosts' settings store: key/value texts in memory, loaded once from the
// settings file plus the ENG_SET overrides of this run, every change written back to the
// file at once with all its other lines kept. Main thread only.
#pragma once
#include <cstddef>

constexpr int kSettingsStoreEntries = 160;
constexpr size_t kSettingsKeySize = 48;     // 47 characters
constexpr size_t kSettingsValueSize = 112;  // 111 characters

struct SettingsEntry {
    char key[kSettingsKeySize];
    char value[kSettingsValueSize];
};
struct SettingsStore {
    char path[512];  // empty: no file, changes stay in memory
    int count;
    SettingsEntry entries[kSettingsStoreEntries];  // in the order keys were first seen
};
const SettingsStore* cfgx_store();

// Clears the store, remembers path (null = none), reads the file, then applies ENG_SET
// (logged, never written). A file line or override whose key is longer than 47
// characters is not kept (no rewrite could find the entry by the cut name); values are
// cut to 111 characters. Later lines of a key win; a 161st key is dropped.
void cfgx_load(const char* path);
// The stored value, or null when the key is not stored.
const char* cfgx_get(const char* key);
// The value's leading number (0 for text that is none) when stored and not empty, else dflt.
int cfgx_get_int(const char* key, int dflt);
// Stores the value (when the key fits and the store has room) and writes the key to the
// file; true when the file was written, false without a path or when the write failed.
bool cfgx_set(const char* key, const char* value);
bool cfgx_set_int(const char* key, int n);
// Rewrites the file: the key's first line gets the value, later lines of it are left
// out, all other lines are kept; the line is appended when the key is absent. Atomic.
bool cfgx_write_key(const char* key, const char* value);
