/*
 * Reads zip archives held in memory and unpacks the members that match a table's rows into a
 * folder. zip_unpack_file loads the archive and hands it to zip_unpack_rows, which finds the end
 * record, walks the central directory and checks, decodes and stages the matching members. The
 * staged files are renamed into place at the end or dropped, so a refused set does not touch what
 * the folder already holds. UnpackState carries the grades, flags and failure texts of the rows
 * through the walk, also into a zip one level down. ZipArchive and ZipMember only point into the
 * caller's buffer, which must outlive them.
 */
#include "core/zip_reader.h"

// Notes and messages are cut to their buffers on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Replaces malloc when set, for instance to make an allocation fail. Blocks it returns must come
// from malloc's heap, because zip_free passes them to free.
void* (*zip_alloc_hook)(size_t size) = nullptr;

void* zip_alloc(size_t size) {
    if (zip_alloc_hook) return zip_alloc_hook(size);
    return malloc(size);
}

void zip_free(void* p) { free(p); }

// Built from single bytes, since zip fields are little-endian and may lie at odd addresses.
static uint32_t rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
static uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t rd64(const uint8_t* p) { return (uint64_t)rd32(p) | ((uint64_t)rd32(p + 4) << 32); }

// True when [off, off + len) lies within a file of the given size.
static bool within(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

// Finds the end record by searching backwards from the last place it can start, 22 bytes before
// the end. The directory offset it stores is not checked here; zip_next does that for each entry.
bool zip_open_memory(const uint8_t* data, uint64_t size, bool zip64, ZipArchive* out) {
    if (!data || size < 22) return false;
    // The record's comment is at most 65535 bytes, so the signature cannot lie further back than
    // this. For 100000 bytes the search runs from 99978 down to 34442.
    uint64_t lowest = size > 65558 ? size - 65558 : 0;
    for (uint64_t i = size - 22;; i--) {
        const uint8_t* p = data + i;
        if (rd32(p) == 0x06054B50u) {
            out->data = data;
            out->size = size;
            out->entry_count = rd16(p + 10);
            out->dir_offset = rd32(p + 16);
            // A zip64 archive has a 20-byte locator right in front of the end record. Its bytes 8
            // to 15, at p - 12, give the offset of the larger record, whose 64-bit count and
            // directory offset replace the short ones.
            if (zip64 && i >= 20 && rd32(p - 20) == 0x07064B50u) {
                uint64_t off = rd64(p - 12);
                if (within(off, 56, size) && rd32(data + off) == 0x06064B50u) {
                    out->entry_count = rd64(data + off + 32);
                    out->dir_offset = rd64(data + off + 48);
                }
            }
            return true;
        }
        // Tested before the decrement, because i is unsigned and would wrap below 0.
        if (i == lowest) break;
    }
    return false;
}

void zip_cursor_start(const ZipArchive* zip, ZipCursor* cur) {
    cur->pos = zip->dir_offset;
    cur->index = 0;
}

// Reads the entry at the cursor and moves on. False means the end as well as an unreadable entry,
// and the cursor then stays where it is. The member's name points into the archive and has no
// terminating zero.
bool zip_next(const ZipArchive* zip, ZipCursor* cur, bool zip64, ZipMember* out) {
    if (cur->index >= zip->entry_count) return false;
    uint64_t pos = cur->pos;
    if (!within(pos, 46, zip->size)) return false;
    const uint8_t* p = zip->data + pos;
    if (rd32(p) != 0x02014B50u) return false;
    uint32_t name_len = rd16(p + 28), extra_len = rd16(p + 30), comment_len = rd16(p + 32);
    // The comment is not part of this check, since it is never read. If it runs past the end, the
    // next call fails on its own check.
    if (!within(pos, 46ull + name_len + extra_len, zip->size)) return false;
    out->flags = (uint16_t)rd16(p + 8);
    out->method = (uint16_t)rd16(p + 10);
    out->crc = rd32(p + 16);
    out->comp_size = rd32(p + 20);
    out->size = rd32(p + 24);
    out->local_offset = rd32(p + 42);
    out->name = (const char*)(p + 46);
    out->name_len = name_len;
    if (zip64) {
        const uint8_t* x = p + 46 + name_len;
        uint32_t off = 0;
        while (off + 4 <= extra_len) {
            uint32_t id = rd16(x + off), len = rd16(x + off + 2);
            uint32_t avail = extra_len - off - 4;
            // A block that claims more than the extra field holds is cut to what is left, so the
            // reads below stay inside the entry.
            if (len > avail) len = avail;
            if (id == 0x0001) {
                const uint8_t* b = x + off + 4;
                uint32_t at = 0;
                // The zip64 block holds only the values whose 32-bit field is 0xFFFFFFFF, in this
                // fixed order. If only the packed size is saturated, its value is the first in the
                // block, which is why at moves only after a read.
                if (out->size == 0xFFFFFFFFu && at + 8 <= len) { out->size = rd64(b + at); at += 8; }
                if (out->comp_size == 0xFFFFFFFFu && at + 8 <= len) { out->comp_size = rd64(b + at); at += 8; }
                if (out->local_offset == 0xFFFFFFFFu && at + 8 <= len) { out->local_offset = rd64(b + at); at += 8; }
                break;
            }
            off += 4 + len;
        }
    }
    cur->pos = pos + 46 + name_len + extra_len + comment_len;
    cur->index++;
    return true;
}

bool zip_member_is_folder(const ZipMember* m) {
    if (m->name_len == 0) return false;
    char c = m->name[m->name_len - 1];
    return c == '/' || c == '\\';
}

// Index where the name after the last separator begins: 2 for "a/b.bin", 0 for a name without a
// folder.
uint32_t zip_member_base(const ZipMember* m) {
    for (uint32_t i = m->name_len; i > 0; i--) {
        char c = m->name[i - 1];
        if (c == '/' || c == '\\') return i;
    }
    return 0;
}

// Points data at the packed bytes inside the archive and copies nothing. On success the whole
// packed size lies within the archive, which zip_decode relies on.
ZipDataResult zip_member_data(const ZipArchive* zip, const ZipMember* m, const uint8_t** data) {
    uint64_t lo = m->local_offset;
    if (!within(lo, 30, zip->size)) return ZIP_DATA_BAD_HEADER;
    const uint8_t* p = zip->data + lo;
    if (rd32(p) != 0x04034B50u) return ZIP_DATA_BAD_HEADER;
    // The lengths come from the local header, because its extra field may differ from the
    // directory's. A header at 0 with a 5-byte name and no extra field puts the data at 35.
    uint64_t start = lo + 30 + rd16(p + 26) + rd16(p + 28);
    if (!within(start, m->comp_size, zip->size)) return ZIP_DATA_TRUNCATED;
    *data = zip->data + start;
    return ZIP_DATA_OK;
}

// Inflates into a buffer of exactly size bytes. It succeeds only if the stream reaches its end and
// fills the buffer completely.
static ZipDecodeResult inflate_raw(const uint8_t* comp, uint64_t comp_size, uint8_t* out, uint64_t size) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    // Negative window bits select raw Deflate, as zip members carry no zlib header.
    if (inflateInit2_(&zs, -15, "1.3.1", (int)sizeof(z_stream)) != Z_OK) return ZIP_DECODE_SETUP;
    // zlib counts in 32-bit units: feed larger members in pieces (one call for any real ROM).
    uint64_t in_left = comp_size, out_left = size;
    zs.next_in = (Bytef*)comp;
    zs.next_out = out;
    bool ended = false;
    for (;;) {
        if (zs.avail_in == 0 && in_left > 0) {
            uInt c = in_left > UINT_MAX ? UINT_MAX : (uInt)in_left;
            zs.avail_in = c;
            in_left -= c;
        }
        if (zs.avail_out == 0 && out_left > 0) {
            uInt c = out_left > UINT_MAX ? UINT_MAX : (uInt)out_left;
            zs.avail_out = c;
            out_left -= c;
        }
        uInt in_before = zs.avail_in, out_before = zs.avail_out;
        // Z_FINISH may be given only once the last input and the last output space have been
        // handed over.
        int r = inflate(&zs, (in_left == 0 && out_left == 0) ? Z_FINISH : Z_NO_FLUSH);
        if (r == Z_STREAM_END) { ended = true; break; }
        if (r != Z_OK && r != Z_BUF_ERROR) break;
        // No progress: the stream wants more input or room than the member has.
        if (zs.avail_in == in_before && zs.avail_out == out_before) break;
    }
    // Space not yet handed to zlib and space it left unused both count as missing. With size 100
    // and 10 bytes unused the result is 90, and the member is damaged.
    uint64_t produced = size - out_left - zs.avail_out;
    inflateEnd(&zs);
    return (ended && produced == size) ? ZIP_DECODE_OK : ZIP_DECODE_DAMAGED;
}

// The caller provides comp_size readable bytes and room for size bytes. A stored member whose two
// sizes differ is reported as an unsupported method, so the copy never reads past the packed data.
ZipDecodeResult zip_decode(const ZipMember* m, const uint8_t* comp, uint8_t* out) {
    if (m->method == 0 && m->comp_size == m->size) {
        if (m->size) memcpy(out, comp, (size_t)m->size);
        return ZIP_DECODE_OK;
    }
    if (m->method == 8) return inflate_raw(comp, m->comp_size, out, m->size);
    return ZIP_DECODE_METHOD;
}

const char* zip_method_suffix(unsigned method) {
    switch (method) {
    case 12: return " (BZip2)";
    case 14: return " (LZMA)";
    case 9: return " (Deflate64, 7-Zip's \"Ultra\")";
    default: return "";
    }
}

uint32_t zip_crc32(const uint8_t* data, uint64_t len) {
    uLong c = crc32(0L, Z_NULL, 0);
    while (len > 0) {
        uInt n = len > UINT_MAX ? UINT_MAX : (uInt)len;
        c = crc32(c, data, n);
        data += n;
        len -= n;
    }
    return (uint32_t)c;
}

// Loads a whole regular file. On success the caller owns the buffer and releases it with zip_free;
// on failure data stays null and size 0.
ZipReadResult zip_read_file(const char* path, uint64_t min_size, uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    FILE* f = fopen(path, "rb");
    if (!f) return ZIP_READ_OPEN;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        (uint64_t)st.st_size < min_size || (uint64_t)st.st_size > (uint64_t)SIZE_MAX) {
        fclose(f);
        return ZIP_READ_SHORT;
    }
    uint64_t n = (uint64_t)st.st_size;
    // At least one byte is asked for, so a null result means lack of memory and not an empty file.
    uint8_t* buf = (uint8_t*)zip_alloc(n ? (size_t)n : 1);
    if (!buf) {
        fclose(f);
        return ZIP_READ_NOMEM;
    }
    size_t got = fread(buf, 1, (size_t)n, f);
    fclose(f);
    // The file may have shrunk since fstat, and a partial buffer is not handed out.
    if (got != (size_t)n) {
        zip_free(buf);
        return ZIP_READ_SHORT;
    }
    *data = buf;
    *size = n;
    return ZIP_READ_OK;
}

const char* zip_display_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Makes a member's name printable: control characters become '?', and the text is cut to out_size
// - 1 characters and terminated.
void zip_safe_name(const char* name, uint32_t len, char* out, size_t out_size) {
    if (out_size == 0) return;
    size_t n = 0;
    for (uint32_t i = 0; i < len && n + 1 < out_size; i++) {
        unsigned char c = (unsigned char)name[i];
        out[n++] = (c < 0x20 || c == 0x7F) ? '?' : (char)c;
    }
    out[n] = 0;
}

// ---- Writing a table's rows from one zip ----

int64_t zip_folder_file_size(const char* folder, const char* name) {
    char path[2048];
    int n = snprintf(path, sizeof path, "%s/%s", folder, name);
    // A path that had to be cut would name a different file, so it counts as not found.
    if (n < 0 || (size_t)n >= sizeof path) return -1;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    struct stat st;
    int64_t size = -1;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) size = (int64_t)st.st_size;
    fclose(f);
    return size;
}

// The file exists in the folder as a regular file of exactly this size.
static bool file_has_size(const char* dest, const char* name, uint64_t size) {
    int64_t have = zip_folder_file_size(dest, name);
    return have >= 0 && (uint64_t)have == size;
}

static bool write_whole(const char* path, const uint8_t* data, uint64_t len) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    bool ok = len == 0 || fwrite(data, 1, (size_t)len, f) == (size_t)len;
    // Buffered data may be written only at the close, so a full disk can show up here first.
    if (fclose(f) != 0) ok = false;
    return ok;
}

static bool ends_with_zip(const char* name, uint32_t len) {
    // Needs at least one character in front of ".zip".
    if (len < 5) return false;
    const char* e = name + len - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'z' && (e[2] | 0x20) == 'i' && (e[3] | 0x20) == 'p';
}

static bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Decides by how the text begins, so the messages written elsewhere for these errors must keep
// these opening words.
bool zip_error_is_hard(const char* err) { return starts_with(err, "cannot write") || starts_with(err, "out of memory"); }

// Compares without regard to ASCII case. Only a is counted by len; b is zero-terminated, and a
// null b matches nothing, which lets callers pass an absent name.
bool zip_name_equals(const char* a, uint32_t len, const char* b) {
    if (!b || strlen(b) != len) return false;
    for (uint32_t i = 0; i < len; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x | 0x20);
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y | 0x20);
        if (x != y) return false;
    }
    return true;
}

// Turns a missing getter, a null text and an empty text alike into null, so that an empty name
// cannot match.
static const char* present(const char* (*get)(const void*, int), const void* t, int row) {
    const char* s = get ? get(t, row) : nullptr;
    return (s && *s) ? s : nullptr;
}

// Finds the row for a member and grades the match. 2 is the row's zip path (or its name, if it has
// no path) or its alternative name; 1 is the plain name of a row that does have a path; 0 is a
// match on the last path part only. Full names are tried over the whole table first, so a weak
// match in an early row cannot hide a better one further down.
int zip_match_names(const ZipNameRows* rows, const ZipMember* m, int* grade) {
    for (int i = 0; i < rows->count; i++) {
        const char* name = rows->name(rows->table, i);
        const char* zp = present(rows->zip_path, rows->table, i);
        if (zip_name_equals(m->name, m->name_len, zp ? zp : name) ||
            zip_name_equals(m->name, m->name_len, present(rows->alt_name, rows->table, i))) {
            *grade = 2;
            return i;
        }
        if (zp && zip_name_equals(m->name, m->name_len, name)) {
            *grade = 1;
            return i;
        }
    }
    uint32_t base = zip_member_base(m);
    // Without a folder the last part is the whole name, which was compared already.
    if (base == 0) return -1;
    for (int i = 0; i < rows->count; i++) {
        if (zip_name_equals(m->name + base, m->name_len - base, rows->name(rows->table, i)) ||
            zip_name_equals(m->name + base, m->name_len - base, present(rows->alt_name, rows->table, i))) {
            *grade = 0;
            return i;
        }
    }
    return -1;
}

// A member's problem: the row's note (when the caller keeps notes) and the row's own
// failure text, which decides whether the set may be committed.
#define ZIP_NOTE(...)                                                        \
    do {                                                                     \
        snprintf(s->fail[row], ZIP_NOTE_SIZE, __VA_ARGS__);                  \
        if (rules->notes && row < rules->note_slots)                         \
            snprintf(rules->notes[row], ZIP_NOTE_SIZE, "%s", s->fail[row]);  \
    } while (0)

namespace {
// One set being unpacked: members go into a staging folder inside dest and are moved
// into place only when every row the set tried to supply was read and checked.
struct UnpackState {
    const ZipArchive* zip;
    const ZipRowRules* rules;
    const char* zip_path;
    const char* zip_name;
    const char* dest;
    bool inner;        // walking a zip inside the zip
    char stage[2048];  // "" until the first write
    // Per row, the grade of the copy held so far: -1 for none, 99 for one that no later member may
    // replace.
    int* grade;
    // Per row, 1 once its file lies in the staging folder. Clean-up, commit and the final count go
    // by this flag.
    uint8_t* written;
    char (*fail)[ZIP_NOTE_SIZE];  // per row: why its last member was refused ("" = none)
    char* err;
    size_t err_size;
};
}  // namespace

// Declared early because it and unpack_inner_zip call each other.
static bool walk_members(UnpackState* s, bool inner);

static bool stage_path(UnpackState* s, int row, char* out, size_t out_size) {
    int n = snprintf(out, out_size, "%s/%s", s->stage, s->rules->row_name(s->rules->table, row));
    return n >= 0 && (size_t)n < out_size;
}

// Creates the staging folder on the first write. False with "cannot write" when it cannot.
static bool open_stage(UnpackState* s) {
    if (s->stage[0]) return true;
    int n = snprintf(s->stage, sizeof s->stage, "%s/.unpacking-XXXXXX", s->dest);
    // The folder is made inside dest so that the later rename stays on one file system. mkdtemp
    // replaces the X's with a unique ending.
    if (n < 0 || (size_t)n >= sizeof s->stage || !mkdtemp(s->stage)) {
        snprintf(s->err, s->err_size, "cannot write %s", s->dest);
        // Emptied again, so that drop_stage does not try to remove a folder that was never made.
        s->stage[0] = 0;
        return false;
    }
    return true;
}

// Removes the staged files and the staging folder.
static void drop_stage(UnpackState* s) {
    if (!s->stage[0]) return;
    for (int i = 0; i < s->rules->count; i++) {
        char path[2300];
        // rmdir removes only an empty folder, so each staged file has to go first.
        if (s->written[i] && stage_path(s, i, path, sizeof path)) remove(path);
    }
    rmdir(s->stage);
    s->stage[0] = 0;
}

// Moves every staged row into dest. A move that fails takes back the ones before it.
static bool commit_stage(UnpackState* s) {
    // No staging folder means nothing was written, for instance when the files were there already.
    // That is a success.
    if (!s->stage[0]) return true;
    const ZipRowRules* rules = s->rules;
    for (int i = 0; i < rules->count; i++) {
        if (!s->written[i]) continue;
        char from[2300], to[2300];
        const char* name = rules->row_name(rules->table, i);
        int n = snprintf(to, sizeof to, "%s/%s", s->dest, name);
        if (stage_path(s, i, from, sizeof from) && n >= 0 && (size_t)n < sizeof to && rename(from, to) == 0) continue;
        snprintf(s->err, s->err_size, "cannot write %s", to);
        // Only the rows before i have been moved; those from i on are still staged and go with
        // drop_stage.
        for (int j = 0; j < i; j++) {
            if (!s->written[j]) continue;
            snprintf(to, sizeof to, "%s/%s", s->dest, rules->row_name(rules->table, j));
            remove(to);
        }
        drop_stage(s);
        return false;
    }
    rmdir(s->stage);
    s->stage[0] = 0;
    return true;
}

// A member that supplies no row but is itself a zip: its members join the set, one
// level deep. A damaged inner zip is passed over. Returns false on a hard error.
static bool unpack_inner_zip(UnpackState* s, const ZipMember* m, const char* safe) {
    FILE* log = s->rules->log ? s->rules->log : stdout;
    uint64_t max = s->rules->nested_max ? s->rules->nested_max : 0x7FFFFFFFu;
    // Fewer than 22 bytes cannot hold an end record, and flag bit 0 marks an encrypted member.
    // Neither is an error for the set.
    if (m->size < 22 || (m->flags & 1)) return true;
    if (m->size > max) {
        fprintf(log, "  (%s inside %s is larger than %llu MB -- skipped)\n", safe, s->zip_name,
                (unsigned long long)(max >> 20));
        return true;
    }
    const uint8_t* comp = nullptr;
    if (zip_member_data(s->zip, m, &comp) != ZIP_DATA_OK) return true;
    // Must stay allocated until walk_members returns, because the inner archive and its members
    // point into it.
    uint8_t* buf = (uint8_t*)zip_alloc((size_t)m->size);
    if (!buf) {
        snprintf(s->err, s->err_size, "out of memory");
        return false;
    }
    ZipArchive inner;
    if (zip_decode(m, comp, buf) != ZIP_DECODE_OK || zip_crc32(buf, m->size) != m->crc ||
        !zip_open_memory(buf, m->size, s->rules->zip64, &inner)) {
        zip_free(buf);
        return true;
    }
    fprintf(log, "  reading %s inside %s\n", safe, s->zip_name);
    char path[1600];
    snprintf(path, sizeof path, "%s/%s", s->zip_path, safe);
    // The copy shares the row arrays and the error buffer through their pointers, but the staging
    // path is an array and is copied by value.
    UnpackState in = *s;
    in.zip = &inner;
    in.zip_path = path;
    in.zip_name = zip_display_name(path);
    in.inner = true;
    bool ok = walk_members(&in, true);
    // Brings back a folder the inner walk may have created. Without this the outer walk would make
    // a second one, and the files staged by the inner zip would not be found.
    snprintf(s->stage, sizeof s->stage, "%s", in.stage);
    zip_free(buf);
    return ok;
}

// Checks, decodes and stages one matched member. Returns false on a hard error.
static bool unpack_member(UnpackState* s, const ZipMember* m, const char* safe, int row, int grade) {
    // A refused member returns true with its reason in fail, so the walk goes on and another copy
    // may still supply the row. False is kept for lack of memory and failed writes, which end the
    // whole run.
    const ZipRowRules* rules = s->rules;
    const char* zn = s->zip_name;
    uint64_t want = rules->row_size(rules->table, row);
    // Checked before the buffer is allocated, so the size given in the zip cannot ask for more
    // memory than the row needs.
    if (m->size != want) {
        ZIP_NOTE("\"%s\" in %s is %llu bytes, not the %llu bytes this game uses (a different or damaged dump)",
                 safe, zn, (unsigned long long)m->size, (unsigned long long)want);
        return true;
    }
    if (rules->check_encryption && (m->flags & 1)) {
        ZIP_NOTE("\"%s\" in %s is encrypted (password-protected zip)", safe, zn);
        return true;
    }
    const uint8_t* comp = nullptr;
    ZipDataResult dr = zip_member_data(s->zip, m, &comp);
    if (dr == ZIP_DATA_BAD_HEADER) {
        ZIP_NOTE("\"%s\" in %s: the zip is damaged (bad local header)", safe, zn);
        return true;
    }
    if (dr == ZIP_DATA_TRUNCATED) {
        ZIP_NOTE("\"%s\" in %s: the zip is truncated (an incomplete download or copy?)", safe, zn);
        return true;
    }
    uint8_t* buf = (uint8_t*)zip_alloc(m->size ? (size_t)m->size : 1);
    if (!buf) {
        snprintf(s->err, s->err_size, "out of memory");
        return false;
    }
    ZipDecodeResult d = zip_decode(m, comp, buf);
    bool usable = false;
    if (d == ZIP_DECODE_METHOD) {
        ZIP_NOTE("\"%s\" in %s is compressed with method %u%s, which this program cannot read (re-zip it with "
                 "ordinary Deflate or Store)",
                 safe, zn, (unsigned)m->method, zip_method_suffix(m->method));
    } else if (d == ZIP_DECODE_DAMAGED) {
        ZIP_NOTE("\"%s\" in %s cannot be decompressed (the zip is damaged)", safe, zn);
    } else if (d == ZIP_DECODE_OK) {
        // The checksum comes before accept, so the row's own test sees only data that unpacked as
        // the zip describes it.
        if (zip_crc32(buf, m->size) != m->crc) {
            ZIP_NOTE("\"%s\" in %s fails its checksum (the zip is damaged)", safe, zn);
        } else if (rules->accept) {
            char note[ZIP_NOTE_SIZE];
            note[0] = 0;
            usable = rules->accept(rules->table, row, m, safe, zn, buf, m->size, note, sizeof note);
            if (!usable) ZIP_NOTE("%s", note[0] ? note : "refused");
        } else {
            usable = true;
        }
    } else {
        // zlib could not be set up: the member is passed over without a note.
        snprintf(s->fail[row], ZIP_NOTE_SIZE, "\"%s\" in %s could not be decompressed (zlib failed)", safe, zn);
    }
    if (!usable) {
        zip_free(buf);
        return true;
    }
    // Reached only with usable data, so a set without any leaves no folder behind.
    if (!open_stage(s)) {
        zip_free(buf);
        return false;
    }
    char path[2300];
    bool named = stage_path(s, row, path, sizeof path);
    bool ok = named && write_whole(path, buf, m->size);
    zip_free(buf);
    if (!ok) {
        // If the row was staged before, its flag is set and drop_stage removes the file.
        if (named && !s->written[row]) remove(path);  // a part-written file would keep the folder
        snprintf(s->err, s->err_size, "cannot write %s/%s", s->dest, rules->row_name(rules->table, row));
        return false;
    }
    // What a zip inside the zip supplied is kept over any later member of the outer one.
    if (s->inner)
        s->grade[row] = 99;
    else if (rules->grades)
        s->grade[row] = grade;
    s->written[row] = 1;
    // A good copy cancels the complaint about an earlier one.
    s->fail[row][0] = 0;
    return true;
}

// Walks the archive's directory. False on a hard error (err set).
static bool walk_members(UnpackState* s, bool inner) {
    const ZipRowRules* rules = s->rules;
    int count = rules->count > 0 ? rules->count : 0;
    ZipCursor cur;
    zip_cursor_start(s->zip, &cur);
    ZipMember m;
    while (zip_next(s->zip, &cur, rules->zip64, &m)) {
        if (zip_member_is_folder(&m)) continue;
        char safe[256];
        // For messages only; matching uses the raw name.
        zip_safe_name(m.name, m.name_len, safe, sizeof safe);
        int g = -1;
        int row = rules->match(rules->table, count, &m, &g);
        if (row < 0 || row >= count) {
            // Only the outer walk opens a zip inside the zip, which limits the nesting to one
            // level.
            if (rules->nested && !inner && ends_with_zip(m.name, m.name_len) && !unpack_inner_zip(s, &m, safe))
                return false;
            continue;
        }
        // A later copy must match better to replace the one held; on a tie the first stays. A row
        // at 99 is skipped. Without grades, each matching member is unpacked and the last usable
        // one remains.
        if (rules->grades && s->grade[row] >= g) continue;
        if (!unpack_member(s, &m, safe, row, g)) return false;
    }
    return true;
}

// The directory the end record points at holds no readable entry (a cut download).
static bool directory_lost(const ZipArchive* zip, bool zip64) {
    // An archive that states no entries is merely empty.
    if (zip->entry_count == 0) return false;
    ZipCursor cur;
    zip_cursor_start(zip, &cur);
    ZipMember m;
    return !zip_next(zip, &cur, zip64, &m);
}

// Returns the number of rows written, or -1 with err set. Rows whose file was in dest beforehand
// are not counted, so 0 can also mean there was nothing to do.
int zip_unpack_rows(const uint8_t* data, uint64_t size, const char* zip_path, const char* dest,
                    const ZipRowRules* rules, char* err, size_t err_size, bool inner) {
    int count = rules->count > 0 ? rules->count : 0;
    size_t slots = (size_t)(count ? count : 1);
    int* grade = (int*)zip_alloc(sizeof(int) * slots);
    uint8_t* written = (uint8_t*)zip_alloc(slots);
    char(*fail)[ZIP_NOTE_SIZE] = (char(*)[ZIP_NOTE_SIZE])zip_alloc(ZIP_NOTE_SIZE * slots);
    // Also serves when only some of the allocations worked, as free accepts null.
    auto release = [&] {
        zip_free(grade);
        zip_free(written);
        zip_free(fail);
    };
    if (!grade || !written || !fail) {
        release();
        snprintf(err, err_size, "out of memory");
        return -1;
    }
    for (int i = 0; i < count; i++) {
        written[i] = 0;
        fail[i][0] = 0;
        // A file of the right size counts as present, by its size alone. The 99 keeps it from
        // being unpacked again when the rules use grades.
        grade[i] = file_has_size(dest, rules->row_name(rules->table, i), rules->row_size(rules->table, i)) ? 99 : -1;
    }
    ZipArchive zip;
    if (!zip_open_memory(data, size, rules->zip64, &zip)) {
        snprintf(err, err_size, rules->not_zip_text ? rules->not_zip_text : "%s is not a zip file (or is damaged)",
                 zip_path);
        release();
        return -1;
    }
    if (directory_lost(&zip, rules->zip64)) {
        snprintf(err, err_size,
                 "%s is damaged (its central directory is not where its end record says: a cut or damaged download?)",
                 zip_path);
        release();
        return -1;
    }
    mkdir(dest, 0777);  // one level; an existing folder is fine, a failure shows at the write
    UnpackState s{&zip, rules, zip_path, zip_display_name(zip_path), dest, false, "", grade, written, fail, err, err_size};
    bool ok = walk_members(&s, inner);
    int failed = -1;
    // Looks for the first row that was tried but never supplied. A row with no member at all has
    // no failure text and does not stop the set.
    for (int i = 0; ok && failed < 0 && i < count; i++)
        if (fail[i][0] && !written[i]) failed = i;
    if (!ok) {
        drop_stage(&s);
    } else if (failed >= 0 && !rules->keep_usable) {
        // One row the set should supply is unusable: none of the set is kept.
        snprintf(err, err_size, "%s; nothing was unpacked from %s", fail[failed], s.zip_name);
        drop_stage(&s);
        ok = false;
    } else {
        ok = commit_stage(&s);
    }
    int n = 0;
    for (int i = 0; i < count; i++) n += written[i] ? 1 : 0;
    release();
    return ok ? n : -1;
}

int zip_unpack_file(const char* zip_path, const char* dest, const ZipRowRules* rules, char* err, size_t err_size) {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    // 22 bytes is the size of the smallest zip, a bare end record. Shorter files are reported as
    // unreadable.
    switch (zip_read_file(zip_path, 22, &data, &size)) {
    case ZIP_READ_OPEN: snprintf(err, err_size, "cannot open %s", zip_path); return -1;
    case ZIP_READ_SHORT: snprintf(err, err_size, "cannot read %s", zip_path); return -1;
    case ZIP_READ_NOMEM: snprintf(err, err_size, "out of memory"); return -1;
    case ZIP_READ_OK: break;
    }
    int r = zip_unpack_rows(data, size, zip_path, dest, rules, err, err_size, false);
    // Freed only now, since the archive was read in place during the unpacking.
    zip_free(data);
    return r;
}
