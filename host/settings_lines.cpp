// The settings line format every settings file shares: reading, splitting, the ENG_SET
// walker, the one-key atomic rewrite and the number rule.
#include "host/settings_lines.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_save.h"
#include "platform/env.h"

// Appends n bytes and a NUL that size does not count, which is why the room test adds one. On
// false, data and size are as before and the caller still has to free data.
bool cfg_image_put(CfgImage* im, const char* s, size_t n) {
    if (im->size + n + 1 > im->cap) {
        // Doubling keeps reallocations few: an empty image asked for 20000 bytes goes from 16384
        // to 32768.
        size_t cap = im->cap ? im->cap : 16384;
        while (im->size + n + 1 > cap) cap *= 2;
        // A failed realloc leaves the old block allocated, so the result goes through p first;
        // assigned straight to im->data it would lose that block.
        char* p = (char*)realloc(im->data, cap);
        if (!p) return false;
        im->data = p;
        im->cap = cap;
    }
    memcpy(im->data + im->size, s, n);
    im->size += n;
    im->data[im->size] = 0;
    return true;
}

namespace {

// Builds "key = value" and its line feed in four puts. A failure part way leaves a piece of the
// line in the image, so callers give up the image on false.
bool image_line(CfgImage* im, const char* key, const char* value) {
    return cfg_image_put(im, key, strlen(key)) && cfg_image_put(im, " = ", 3) &&
           cfg_image_put(im, value, strlen(value)) && cfg_image_put(im, "\n", 1);
}

struct Span {
    const char* p;
    size_t n;
};

// The one definition of a settings line (see the header), without touching the line.
bool line_spans(const char* line, size_t len, CfgCommentRule rule, Span* key, Span* value) {
    const char* s = line;
    const char* end = line + strnlen(line, len);
    if (rule == CFG_COMMENT_FROM_HASH) {
        const char* hash = (const char*)memchr(s, '#', (size_t)(end - s));
        if (hash) end = hash;
    }
    while (s < end && cfg_is_space(*s)) s++;
    if (s == end || *s == '#') return false;
    // The first '=' splits, so "a = b=c" gives key "a" and value "b=c".
    const char* eq = (const char*)memchr(s, '=', (size_t)(end - s));
    if (!eq) return false;
    const char* ke = eq;
    while (ke > s && cfg_is_space(ke[-1])) ke--;
    if (ke == s) return false;
    const char* v = eq + 1;
    while (v < end && cfg_is_space(*v)) v++;
    const char* ve = end;
    while (ve > v && cfg_is_space(ve[-1])) ve--;
    *key = Span{s, (size_t)(ke - s)};
    *value = Span{v, (size_t)(ve - v)};
    return true;
}

// The lengths are compared first, so "GAS" does not match "GAS2" and memcmp never reads past the
// shorter key.
bool line_has_key(const char* line, size_t len, const char* key, size_t key_len) {
    Span k, v;
    return line_spans(line, len, CFG_COMMENT_WHOLE_LINE, &k, &v) && k.n == key_len &&
           memcmp(k.p, key, key_len) == 0;
}

// A copy without line breaks (malloc'd; null when memory is short).
char* without_breaks(const char* src) {
    char* out = (char*)malloc(strlen(src) + 1);
    if (!out) return nullptr;
    size_t n = 0;
    for (; *src; src++)
        if (*src != '\n' && *src != '\r') out[n++] = *src;
    out[n] = 0;
    return out;
}

// The whole file as bytes (a stray NUL cannot cut a line short); false when unreadable
// or memory is short.
bool read_image(const char* path, CfgImage* im) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    bool ok = true;
    char chunk[4096];
    size_t n;
    while (ok && (n = fread(chunk, 1, sizeof chunk, f)) > 0) ok = cfg_image_put(im, chunk, n);
    if (ferror(f)) ok = false;
    fclose(f);
    // An empty file yields no chunk and leaves data null; this empty put allocates it, so a
    // successful read always has a terminated image.
    if (ok && !im->data) ok = cfg_image_put(im, "", 0);
    return ok;
}

}  // namespace

int32_t cfg_number(const char* text) {
    errno = 0;
    // strtoll itself stops at the long long limits, and the two tests narrow that to int32:
    // "99999999999" gives 2147483647, "12abc" gives 12.
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

bool cfg_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool cfg_split_line(char* line, size_t len, CfgCommentRule rule, CfgLine* out) {
    Span k, v;
    if (!line_spans(line, len, rule, &k, &v)) return false;
    out->key = line + (k.p - line);
    out->value = line + (v.p - line);
    // The key's NUL lands at the latest on the '=', before the value starts. The value's may land
    // on line[len], so the buffer needs a writable byte there.
    out->key[k.n] = 0;
    out->value[v.n] = 0;
    return true;
}

// fn gets pointers into the image, which is freed before the return, so it must copy whatever it
// wants to keep.
bool cfg_read_file(const char* path, CfgCommentRule rule, CfgPairFn fn, void* ctx) {
    CfgImage im{};
    if (!path || !path[0] || !read_image(path, &im)) {
        free(im.data);
        return false;
    }
    // Each line is split in place: its line feed (or the image's end NUL) takes the
    // value's terminator.
    for (size_t at = 0; at < im.size;) {
        char* line = im.data + at;
        char* nl = (char*)memchr(line, '\n', im.size - at);
        size_t len = nl ? (size_t)(nl - line) : im.size - at;
        CfgLine l;
        if (cfg_split_line(line, len, rule, &l)) fn(l.key, l.value, ctx);
        at += len + 1;
    }
    free(im.data);
    return true;
}

void cfg_walk_overrides(CfgPairFn fn, void* ctx) {
    const char* all = env_text("ENG_SET");
    if (!all || !all[0]) return;
    // Splitting writes NULs, so it works on a copy and the environment's text stays whole.
    char* text = strdup(all);
    if (!text) return;
    for (char* p = text; *p;) {
        char* nl = strchr(p, '\n');
        size_t len = nl ? (size_t)(nl - p) : strlen(p);
        CfgLine l;
        if (cfg_split_line(p, len, CFG_COMMENT_WHOLE_LINE, &l)) {
            printf("[SET] %s = %s (command line, this run only)\n", l.key, l.value);
            fn(l.key, l.value, ctx);
        }
        // len was measured before the split, and nl still marks the old line feed's place even if
        // a NUL now stands there, so the walk does not stop early.
        p += len;
        if (nl) p++;
    }
    free(text);
}

bool cfg_rewrite_key(const char* path, const char* key_in, const char* value_in,
                     CfgDuplicateLines policy) {
    char* key = without_breaks(key_in);
    char* value = without_breaks(value_in);
    bool ok = key && value;
    size_t key_len = key ? strlen(key) : 0;
    if (ok) {
        // The new line must read back as this key, or later loads would not find it.
        CfgImage probe{};
        Span k, v;
        // A key "a=b" would be written as "a=b = " and read back as "a", length 1 against 3, so it
        // is refused before the file is touched.
        ok = image_line(&probe, key, "") && line_spans(probe.data, probe.size, CFG_COMMENT_WHOLE_LINE, &k, &v) &&
             k.n == key_len && memcmp(k.p, key, key_len) == 0;
        free(probe.data);
        if (!ok) {
            printf("[INPUT] %s: '%s' cannot be a settings key\n", path, key);
            free(key);
            free(value);
            return false;
        }
    }
    CfgImage old{}, im{};
    if (ok) {
        FILE* f = fopen(path, "rb");
        // A file that does not exist yet is no failure: old stays empty and the new image is just
        // the line appended below.
        if (f) {
            fclose(f);
            ok = read_image(path, &old);
        }
    }
    bool matched = false;
    for (size_t at = 0; ok && at < old.size;) {
        const char* line = old.data + at;
        const char* nl = (const char*)memchr(line, '\n', old.size - at);
        size_t len = nl ? (size_t)(nl - line) : old.size - at;
        if (line_has_key(line, len, key, key_len)) {
            // With two lines for the key, CFG_REPLACE_EVERY writes the new line twice, while
            // CFG_REPLACE_FIRST_DROP writes it once, at the first line's place.
            if (!matched || policy == CFG_REPLACE_EVERY) ok = image_line(&im, key, value);
            matched = true;
        } else {
            ok = cfg_image_put(&im, line, nl ? len + 1 : len);
        }
        at += nl ? len + 1 : len;
    }
    free(old.data);
    if (ok && !matched) {
        // A last line without its line feed must not swallow the new one.
        if (im.size > 0 && im.data[im.size - 1] != '\n') ok = cfg_image_put(&im, "\n", 1);
        if (ok) ok = image_line(&im, key, value);
    }
    if (ok) {
        ok = save_atomic(path, im.data, im.size);
    } else if (key) {
        printf("[INPUT] %s: cannot rebuild the file for %s\n", path, key);
    }
    free(im.data);
    free(key);
    free(value);
    return ok;
}

bool cfg_set_key(const char* path, const char* key, const char* value) {
    return cfg_rewrite_key(path, key, value, CFG_REPLACE_EVERY);
}
