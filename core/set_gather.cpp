// --set gathering, shared by every board family's main.
#include "core/set_gather.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kSetBufBytes = 8192;
char g_set_buf[kSetBufBytes];
}  // namespace

int core_gather_set(int argc, char** argv) {
    const char* old = getenv("ENG_SET");
    snprintf(g_set_buf, sizeof g_set_buf, "%s", old ? old : "");
    size_t pos = strlen(g_set_buf);
    bool taken = false;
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
