#include "platform/env.h"

#include <cstdlib>

const char* env_text(const char* name) {
    if (!name || !*name) return nullptr;
    return getenv(name);
}

bool env_flag(const char* name, EnvMode mode) {
    const char* v = env_text(name);
    if (!v) return mode == ENV_UNLESS_ZERO;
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
    long n = strtol(v, &end, base);
    // No digits at all counts as "not a number"; trailing text is ignored as atoi would.
    if (end == v) return dflt;
    return n;
}

long env_decimal(const char* name, long dflt) { return env_number(name, dflt, 10); }

long env_auto(const char* name, long dflt) { return env_number(name, dflt, 0); }

char* env_name(char* out, size_t out_size, const char* prefix, const char* suffix) {
    if (!out || out_size == 0) return out;
    size_t n = 0;
    auto put = [&](const char* s) {
        for (; s && *s && n + 1 < out_size; ++s) out[n++] = *s;
    };
    put(prefix);
    if (prefix && *prefix) put("_");
    put(suffix);
    out[n] = '\0';
    return out;
}
