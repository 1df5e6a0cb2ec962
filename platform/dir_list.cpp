/*
 * Walks folders with readdir and resolves a path one component at a time, trying the exact
 * spelling before it searches the folder's listing. dir_find_ci drives this: it hands ci_visit to
 * dir_list, and the CiSearch on its own stack carries the wanted name in and the best match out.
 * Links are followed throughout, since types come from stat. The functions share no global state.
 */
#include "platform/dir_list.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

static bool is_dir_path(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Joins dir and name into out ("" dir means the current folder); false when it does not fit.
static bool join(char* out, size_t out_size, const char* dir, const char* name, size_t name_len) {
    // A null dir gives length 0 and so no separator. For "ab" and "cd" the need is 2 + 1 + 2 + 1 =
    // 6 bytes, the last one for the terminator; "ab/" needs the same 6, as its own slash serves.
    size_t dl = dir ? strlen(dir) : 0;
    bool sep = dl > 0 && dir[dl - 1] != '/';
    size_t need = dl + (sep ? 1 : 0) + name_len + 1;
    if (need > out_size) return false;
    memcpy(out, dir, dl);
    size_t p = dl;
    if (sep) out[p++] = '/';
    memcpy(out + p, name, name_len);
    out[p + name_len] = '\0';
    return true;
}

bool dir_list(const char* dir, DirEntryFn fn, void* ctx) {
    if (!fn) return false;
    const char* d = (dir && *dir) ? dir : ".";
    DIR* h = opendir(d);
    if (!h) return false;
    char full[PATH_MAX];
    while (dirent* e = readdir(h)) {
        // The name lives in readdir's storage, so a callback that wants to keep it must copy it,
        // as ci_visit does.
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        bool is_dir;
        if (e->d_type == DT_DIR) {
            is_dir = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // Some file systems give no type; links count as what they point to.
            is_dir = join(full, sizeof full, d, n, strlen(n)) && is_dir_path(full);
        } else {
            is_dir = false;
        }
        if (!fn(n, is_dir, ctx)) break;
    }
    // An early stop by the callback still counts as success; false is left for a null callback or
    // a folder that does not open.
    closedir(h);
    return true;
}

// Independent of the locale: bytes outside A to Z, UTF-8 sequences included, must match exactly.
static int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// b is a slice of a longer path and need not end at b_len, while a must end exactly there: "DATA"
// matches the first 4 bytes of "data/x", but "DATA1" does not.
static bool same_ci(const char* a, const char* b, size_t b_len) {
    size_t i = 0;
    for (; i < b_len; ++i) {
        if (a[i] == '\0' || ascii_lower((unsigned char)a[i]) != ascii_lower((unsigned char)b[i]))
            return false;
    }
    return a[i] == '\0';
}

struct CiSearch {
    const char* want;
    size_t want_len;
    char best[NAME_MAX + 1];
    bool found;
};

// Returns true even after a match, because a later entry may sort lower than the best so far.
static bool ci_visit(const char* name, bool is_dir, void* ctx) {
    CiSearch* s = (CiSearch*)ctx;
    if (!same_ci(name, s->want, s->want_len)) return true;
    // Several spellings may exist; take the smallest byte-wise so the choice does not
    // depend on the folder's listing order.
    if (!s->found || strcmp(name, s->best) < 0) {
        snprintf(s->best, sizeof s->best, "%s", name);
        s->found = true;
    }
    return true;
}

bool dir_find_ci(const char* dir, const char* name, char* out, size_t out_size) {
    if (!name || !out || out_size == 0) return false;
    char cur[PATH_MAX];
    char next[PATH_MAX];
    // An empty base stays empty instead of becoming ".", so results come out as "name" and not
    // "./name"; dir_list does its own mapping to ".".
    const char* base = dir ? dir : "";
    if (strlen(base) >= sizeof cur) return false;
    strcpy(cur, base);
    bool any = false;
    const char* p = name;
    while (*p) {
        const char* q = strchr(p, '/');
        size_t len = q ? (size_t)(q - p) : strlen(p);
        const char* after = q ? q + 1 : p + len;
        if (len == 0 || (len == 1 && p[0] == '.')) {
            p = after;
            continue;
        }
        // A lookup stays inside the folder it was given.
        if (len == 2 && p[0] == '.' && p[1] == '.') {
            fprintf(stderr, "[PLAT] refused path with \"..\": %s\n", name);
            return false;
        }
        if (len > NAME_MAX) return false;
        // Trailing slashes do not make another component: in "a/b//", b is still the last one and
        // may be a plain file.
        bool last = true;
        for (const char* r = after; *r; ++r)
            if (*r != '/') { last = false; break; }
        if (!join(next, sizeof next, cur, p, len)) return false;
        struct stat st;
        // A component with more path behind it must be a folder, so an exactly spelled plain file
        // does not count as a match there.
        bool exact = stat(next, &st) == 0 && (last || S_ISDIR(st.st_mode));
        if (!exact) {
            CiSearch s;
            s.want = p;
            s.want_len = len;
            s.found = false;
            if (!dir_list(cur, ci_visit, &s) || !s.found) return false;
            if (!join(next, sizeof next, cur, s.best, strlen(s.best))) return false;
            if (!last && !is_dir_path(next)) return false;
        }
        // From here on the real spelling is the base for the next component.
        strcpy(cur, next);
        any = true;
        p = after;
    }
    // Names such as "", "/" or "./" hold no component to look up and fail, with out left
    // unwritten.
    if (!any) return false;
    size_t cl = strlen(cur);
    if (cl + 1 > out_size) return false;
    memcpy(out, cur, cl + 1);
    return true;
}

int64_t file_size(const char* path) {
    if (!path) return -1;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (int64_t)st.st_size;
}

bool dir_exists(const char* path) { return path && *path && is_dir_path(path); }

bool dir_make(const char* path) {
    if (!path || !*path) return false;
    char buf[PATH_MAX];
    size_t n = strlen(path);
    if (n >= sizeof buf) return false;
    memcpy(buf, path, n + 1);
    // Starting at 1 keeps a leading '/' from being cut to an empty path. For "a/b" the cuts fall
    // at 1 and 3, making "a" and then "a/b"; i == n is the terminator, which covers the full path.
    for (size_t i = 1; i <= n; ++i) {
        if (buf[i] != '/' && buf[i] != '\0') continue;
        char keep = buf[i];
        buf[i] = '\0';
        if (mkdir(buf, 0777) != 0 && errno != EEXIST) {
            buf[i] = keep;
            break;
        }
        buf[i] = keep;
    }
    // The final state decides, not the mkdir results: EEXIST may also mean a plain file is in the
    // way.
    if (!is_dir_path(path)) {
        fprintf(stderr, "[PLAT] cannot make folder %s\n", path);
        return false;
    }
    return true;
}
