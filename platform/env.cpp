/*
 * Reads switches through getenv and turns their text into flags or numbers, with the caller's
 * default standing in for missing or non-numeric text. The readers all go through env_text, apart
 * from text_u64_auto, which takes its text directly. env_gather_set changes both argv and ENG_SET,
 * so it has to run before anything reads ENG_SET or parses the remaining arguments.
 */
#include "platform/env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kSetBufBytes = 8192;
char g_set_buf[kSetBufBytes];
// Starts at 1, so a cache that holds generation 0 counts as stale on its first check.
unsigned g_generation = 1;
}  // namespace

const char* env_text(const char* name) {
    if (!name || !*name) return nullptr;
    return getenv(name);
}

bool env_flag(const char* name, EnvMode mode) {
    const char* v = env_text(name);
    if (!v) return mode == ENV_UNLESS_ZERO;
    // Just the first character is tested in most modes: "0x1" counts as zero, and an empty value
    // passes ENV_NOT_ZERO.
    switch (mode) {
    case ENV_UNLESS_ZERO: return v[0] != '0';
    case ENV_IS_SET: return true;
    case ENV_NOT_ZERO: return v[0] != '0';
    case ENV_STARTS_ONE: return v[0] == '1';
    case ENV_EXACT_ONE: return v[0] == '1' && v[1] == '\0';
    }
    return false;
}

static long env_number(const char* name, long dflt, int base) {
    const char* v = env_text(name);
    if (!v) return dflt;
    char* end = nullptr;
    // Out-of-range text is clamped by strtol to LONG_MIN or LONG_MAX, not replaced by dflt.
    long n = strtol(v, &end, base);
    // No digits at all counts as "not a number"; trailing text is ignored as atoi would.
    if (end == v) return dflt;
    return n;
}

long env_decimal(const char* name, long dflt) { return env_number(name, dflt, 10); }

long env_auto(const char* name, long dflt) { return env_number(name, dflt, 0); }

unsigned long env_hex(const char* name, unsigned long dflt) {
    const char* v = env_text(name);
    if (!v) return dflt;
    char* end = nullptr;
    unsigned long n = strtoul(v, &end, 16);
    if (end == v) return dflt;
    return n;
}

unsigned long long text_u64_auto(const char* text, unsigned long long dflt) {
    if (!text) return dflt;
    char* end = nullptr;
    unsigned long long n = strtoull(text, &end, 0);
    if (end == text) return dflt;
    return n;
}

unsigned long long env_u64_auto(const char* name, unsigned long long dflt) { return text_u64_auto(env_text(name), dflt); }

char* env_name(char* out, size_t out_size, const char* prefix, const char* suffix) {
    if (!out || out_size == 0) return out;
    size_t n = 0;
    auto put = [&](const char* s) {
        // Stops one byte early to leave room for the terminator: with out_size 4, "TG" and "PACE"
        // give "TG_".
        for (; s && *s && n + 1 < out_size; ++s) out[n++] = *s;
    };
    put(prefix);
    if (prefix && *prefix) put("_");
    put(suffix);
    out[n] = '\0';
    return out;
}

int env_gather_set(int argc, char** argv) {
    const char* old = getenv("ENG_SET");
    snprintf(g_set_buf, sizeof g_set_buf, "%s", old ? old : "");
    size_t pos = strlen(g_set_buf);
    bool taken = false;
    // Kept arguments are compacted in place; out never passes i, so no unread argument is
    // overwritten. A final "--set" without a value is kept as well.
    int out = 1;
    for (int i = 1; i < argc; i++) {
        const char* value = nullptr;
        if (strcmp(argv[i], "--set") == 0 && i + 1 < argc)
            value = argv[++i];
        else if (strncmp(argv[i], "--set=", 6) == 0)
            value = argv[i] + 6;
        else {
            argv[out++] = argv[i];
            continue;
        }
        if (!strchr(value, '=')) {
            fprintf(stderr, "[SET] ignored \"%s\": use --set KEY=VALUE\n", value);
            continue;
        }
        size_t len = strlen(value);
        taken = true;
        // The 2 covers the newline and the terminator; into an empty buffer the longest entry that
        // fits is 8189 bytes.
        if (pos + len + 2 <= kSetBufBytes - 1) {
            if (pos > 0) g_set_buf[pos++] = '\n';
            memcpy(g_set_buf + pos, value, len);
            pos += len;
            g_set_buf[pos] = 0;
        }
    }
    argv[out] = nullptr;
    if (taken) setenv("ENG_SET", g_set_buf, 1);
    return out;
}

unsigned env_generation() { return g_generation; }
void env_reset_for_test() { g_generation++; }
