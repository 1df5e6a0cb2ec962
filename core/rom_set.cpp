/*
 * Finds zips in a short list of folders, unpacks a game's ROM files from them and, if files are
 * still missing, explains why. rom_unpack_sets wraps a RomFileSpec table in RomSearchRules and
 * passes it to rom_search_unpack, which knows the table only through callbacks. The search tries
 * the named zips first, then scans the same folders for names with a fitting beginning, and stops
 * once first_missing finds nothing. Both passes feed try_candidate, which keeps its bookkeeping in
 * one Search. The notes, the Search and the scan list are static, so searches must not overlap.
 */
#include "core/rom_set.h"

// Messages are cut to their buffers on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/rom_set_internal.h"
#include "core/zip_reader.h"
#include "platform/dir_list.h"
#include "platform/env.h"

// One slot per table row. rom_zip_extract hands these to the unpacker and rom_unpack_sets hands
// the same array to the search, so the final message can quote the note of the row that is still
// missing.
static char g_notes[ZIP_NOTE_SLOTS][ZIP_NOTE_SIZE];

const char* rom_problem_note(int index) {
    if (index < 0 || index >= ZIP_NOTE_SLOTS) return "";
    return g_notes[index];
}

// Returns the first row that is absent or has the wrong size, or -1. A negative size excuses an
// optional row, but an optional file that is present with the wrong size is still reported.
static int find_missing_index(const char* folder, const RomFileSpec* table, int count) {
    for (int i = 0; i < count; i++) {
        int64_t size = zip_folder_file_size(folder, table[i].name);
        if (size < 0 && table[i].optional) continue;
        if (size != (int64_t)table[i].size) return i;
    }
    return -1;
}

const char* rom_find_missing(const char* folder, const RomFileSpec* table, int count) {
    int i = find_missing_index(folder, table, count);
    return i < 0 ? nullptr : table[i].name;
}

bool rom_eq_ci(const char* a, uint32_t a_len, const char* b) { return zip_name_equals(a, a_len, b); }

// ---- RomFileSpec rows for the zip reader ----

const char* rom_spec_name(const void* t, int i) { return ((const RomFileSpec*)t)[i].name; }
uint64_t rom_spec_size(const void* t, int i) { return ((const RomFileSpec*)t)[i].size; }
static const char* spec_zip_path(const void* t, int i) { return ((const RomFileSpec*)t)[i].zip_path; }

static const char* spec_alt_name(const void* t, int i) { return ((const RomFileSpec*)t)[i].alt_name; }

static int spec_match(const void* t, int count, const ZipMember* m, int* grade) {
    ZipNameRows rows{t, count, rom_spec_name, spec_zip_path, spec_alt_name};
    return zip_match_names(&rows, m, grade);
}

// Does not clear the notes itself; rom_search_unpack does so once at its start, before the zips of
// that search are read.
int rom_zip_extract(const char* zip_path, const char* dest, const RomFileSpec* table, int count, char* err,
                    size_t err_size) {
    ZipRowRules rules{};
    rules.table = table;
    rules.count = count;
    rules.row_name = rom_spec_name;
    rules.row_size = rom_spec_size;
    rules.match = spec_match;
    rules.notes = g_notes;
    rules.note_slots = ZIP_NOTE_SLOTS;
    rules.zip64 = true;
    rules.grades = true;
    rules.check_encryption = true;
    return zip_unpack_file(zip_path, dest, &rules, err, err_size);
}

// The length test keeps the stem and the extension from sharing characters. With stem "abc",
// "ABC.zip" passes (7 characters, 3 + 4 needed) and "abc1.ZIP" passes too, while "ab.zip" with 6
// is refused.
bool rom_is_zip_named(const char* file_name, const char* stem) {
    if (!file_name || !stem) return false;
    size_t n = strlen(file_name), s = strlen(stem);
    if (n <= 3 || n < s + 4) return false;
    if (strncasecmp(file_name, stem, s) != 0) return false;
    return strcasecmp(file_name + n - 4, ".zip") == 0;
}

// ---- The search ----

enum { kFolderMax = kRomFolderMax, kMaxProcessed = 24, kMaxCandidates = 64, kNameMax = kRomNameMax, kPathMax = kRomPathMax };

namespace {
// A zip already read in this search: the same file, whatever path reached it.
struct Processed {
    uint64_t dev;
    uint64_t ino;
};

// State of one search, used by both passes. The err pointer is the caller's buffer, while
// zip_error holds the first soft failure until the final message is chosen.
struct Search {
    const RomSearchRules* rules;
    const char* dest;
    char summary[600];
    Processed done[kMaxProcessed];
    int processed;
    char* err;
    size_t err_size;
    bool failed;  // hard error: err holds the caller's message
    char zip_error[300];  // why the first zip that was passed over could not be used
};

// Context of scan_entry for one folder. The stems stay the same for the whole scan pass, but count
// restarts at 0 for each folder. The two extra stem places are for the set's own stem and the
// fixed word.
struct ScanList {
    const char* stems[kMaxCandidates + 2];
    int stem_count;
    char names[kMaxCandidates][kNameMax];
    int count;
};
}  // namespace

// Asks the destination folder afresh each time, so files written by the zip just read are taken
// into account.
static bool search_missing(Search* s) { return s->rules->first_missing(s->dest, s->rules->table, s->rules->count) >= 0; }

// One candidate zip path: checks, bookkeeping, unpack. False after a hard error.
static bool try_candidate(Search* s, const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // Device and inode identify the file, so a link or a second path to the same zip is not read
    // twice. The scan pass relies on this too, since it meets the named zips again.
    for (int i = 0; i < s->processed; i++)
        if (s->done[i].dev == (uint64_t)st.st_dev && s->done[i].ino == (uint64_t)st.st_ino) return true;
    if (s->processed >= kMaxProcessed) return true;
    // Recorded before extraction, so a zip that fails is not tried again through another path.
    s->done[s->processed++] = Processed{(uint64_t)st.st_dev, (uint64_t)st.st_ino};
    size_t used = strlen(s->summary), add = strlen(path);
    // The 4 spare bytes cover the separator and the terminator. A path that does not fit is left
    // out of the summary, but its zip is still read.
    if (used + add + 4 < sizeof s->summary) {
        if (used) strcat(s->summary, ", ");
        strcat(s->summary, path);
    }
    FILE* log = s->rules->log ? s->rules->log : stdout;
    char zerr[300];
    zerr[0] = 0;
    int r = -1;
    if (st.st_size == 0) {
        snprintf(zerr, sizeof zerr, "%s is empty (0 bytes: an incomplete download or copy?)", path);
    } else {
        fprintf(log, "Unpacking ROMs from %s into %s ...\n", path, s->dest);
        fflush(log);
        r = s->rules->extract(path, s->dest, s->rules->table, s->rules->count, zerr, sizeof zerr);
    }
    if (r < 0) {
        // A hard error goes straight to the caller's buffer and ends the search. Other errors are
        // logged, the first one is kept for the final message, and the search goes on with the
        // next zip.
        if (zip_error_is_hard(zerr)) {
            snprintf(s->err, s->err_size, "%s", zerr);
            s->failed = true;
            return false;
        }
        fprintf(log, "  (%s -- skipped)\n", zerr);
        if (!s->zip_error[0]) snprintf(s->zip_error, sizeof s->zip_error, "%s", zerr);
    }
    return true;
}

static bool is_pattern(const RomSearchRules* r, const char* name) { return r->patterns && strchr(name, '*'); }

// Called for each directory entry. The break lets a name that fits several stems take one slot
// only, and the return value turns false once 64 names are held, so the index never passes the end
// of names.
static bool scan_entry(const char* name, bool is_dir, void* ctx) {
    ScanList* l = (ScanList*)ctx;
    if (is_dir || strlen(name) >= kNameMax) return true;
    for (int i = 0; i < l->stem_count; i++) {
        if (rom_is_zip_named(name, l->stems[i])) {
            snprintf(l->names[l->count++], kNameMax, "%s", name);
            break;
        }
    }
    return l->count < kMaxCandidates;
}

// Finds folder/name whatever the case of the name's letters; the path is built as
// "%s/%s" from the folder and the name as it is on disk (bare_dot: the name alone for ".").
bool rom_find_named(const char* folder, const char* name, bool bare_dot, char* out, size_t out_size) {
    char real[kPathMax];
    if (!dir_find_ci(folder, name, real, sizeof real)) return false;
    const char* rel = real;
    size_t fl = strlen(folder);
    // Cuts the folder off the path that was found and joins it again below, so the result has one
    // form. For folder "." and "./Roms/A.zip" the rest is "Roms/A.zip", which bare_dot returns as
    // it is.
    if (strncmp(real, folder, fl) == 0) {
        rel = real + fl;
        while (*rel == '/') rel++;
    } else {
        rel = zip_display_name(real);
    }
    int n = (bare_dot && strcmp(folder, ".") == 0) ? snprintf(out, out_size, "%s", rel) : snprintf(out, out_size, "%s/%s", folder, rel);
    // A path cut short by the buffer counts as not found, since it would name another file.
    return n >= 0 && (size_t)n < out_size;
}

bool rom_search_unpack(const char* dest, const char* base_path, const RomSearchRules* rules, char* err,
                       size_t err_size) {
    char folders[6][kFolderMax];
    int nf = 0;
    const char* app = env_text("APPIMAGE");
    // AppImage runtimes set this to the path of the image, so the folder holding the image is
    // searched first. The slash test also guarantees that strrchr below finds one.
    if (app && *app && strchr(app, '/')) {
        int len = (int)(strrchr(app, '/') - app);
        if (len == 0)
            snprintf(folders[nf++], kFolderMax, "/");
        else
            snprintf(folders[nf++], kFolderMax, "%.*s", len, app);
        snprintf(folders[nf], kFolderMax, "%s/roms", folders[nf - 1]);
        nf++;
    }
    snprintf(folders[nf++], kFolderMax, ".");
    snprintf(folders[nf++], kFolderMax, "roms");
    if (base_path && *base_path) {
        // The limit of 1000 characters leaves room for "/roms" and the terminator in the 1024-byte
        // row.
        snprintf(folders[nf++], kFolderMax, "%.1000s", base_path);
        snprintf(folders[nf++], kFolderMax, "%.1000s/roms", base_path);
    }

    static Search s;  // large; start-up only
    memset(&s, 0, sizeof s);
    s.rules = rules;
    s.dest = dest;
    s.err = err;
    s.err_size = err_size;
    if (rules->notes) memset(rules->notes, 0, sizeof rules->notes[0] * ZIP_NOTE_SLOTS);

    // The upper limit of 64 matches the rows of prefixes, which are indexed by z, and keeps the
    // stems within their 66 places.
    int zip_count = rules->zip_count < 0 ? 0 : (rules->zip_count > 64 ? 64 : rules->zip_count);
    const char* first = (zip_count > 0 && rules->zip_names && rules->zip_names[0]) ? rules->zip_names[0] : nullptr;
    if (!first) {
        snprintf(err, err_size, "no ROM-set zip is named for this game");
        return false;
    }

    // Named pass.
    for (int f = 0; f < nf && search_missing(&s); f++) {
        for (int z = 0; z < zip_count && search_missing(&s); z++) {
            const char* zn = rules->zip_names[z];
            if (!zn || !*zn || is_pattern(rules, zn)) continue;
            char name[kNameMax], path[kPathMax];
            snprintf(name, sizeof name, "%.255s", zn);
            if (!rom_find_named(folders[f], name, false, path, sizeof path)) continue;
            if (!try_candidate(&s, path)) return false;
        }
    }

    // Scan pass: zips whose names begin with the set's stem, the maker's word or a pattern.
    static ScanList scan;
    char stem[64];
    snprintf(stem, sizeof stem, "%.63s", first);
    // Drops the extension, so "abc.zip" gives the stem "abc", which also accepts names such as
    // "abc-1.zip".
    if (char* dot = strrchr(stem, '.')) *dot = 0;
    char prefixes[kMaxCandidates][kNameMax];
    scan.stem_count = 0;
    scan.stems[scan.stem_count++] = stem;
    scan.stems[scan.stem_count++] = "velto";
    for (int z = 0; z < zip_count; z++) {
        const char* zn = rules->zip_names[z];
        if (!zn || !is_pattern(rules, zn)) continue;
        // Keeps the text before the star: "abc*.zip" becomes the prefix "abc". rom_is_zip_named
        // then checks the extension on its own.
        snprintf(prefixes[z], kNameMax, "%.*s", (int)(strchr(zn, '*') - zn), zn);
        scan.stems[scan.stem_count++] = prefixes[z];
    }
    for (int f = 0; f < nf && search_missing(&s); f++) {
        scan.count = 0;
        if (!dir_list(folders[f], scan_entry, &scan)) continue;
        for (int c = 0; c < scan.count && search_missing(&s); c++) {
            char path[kPathMax + kNameMax];
            int n = snprintf(path, sizeof path, "%s/%s", folders[f], scan.names[c]);
            if (n < 0 || (size_t)n >= sizeof path) continue;
            if (!try_candidate(&s, path)) return false;
        }
    }

    // The final check decides the result, so a search that skipped broken zips still succeeds if
    // the folder is complete.
    int idx = rules->first_missing(dest, rules->table, rules->count);
    if (idx < 0) {
        FILE* log = rules->log ? rules->log : stdout;
        fprintf(log, "ROMs unpacked.\n");
        fflush(log);
        return true;
    }
    const char* name = rules->row_name(rules->table, idx);
    // The messages run from the most basic cause to the most general: no zip at all, a noted
    // problem with this very row, the first unusable zip, and last a member that was in none of
    // the zips read.
    if (s.processed == 0 && !s.zip_error[0]) {
        char looked[400];
        looked[0] = 0;
        for (int f = 0; f < nf; f++) {
            size_t used = strlen(looked);
            // The text so far is always shorter than the buffer, so the remaining size is at least
            // 1 and a long folder list is simply cut.
            snprintf(looked + used, sizeof looked - used, "%s%s", f ? ", " : "", folders[f]);
        }
        snprintf(err, err_size, "no %s found (looked in: %s)", first, looked);
    } else if (rules->notes && idx < ZIP_NOTE_SLOTS && rules->notes[idx][0]) {
        snprintf(err, err_size, "%s cannot be used: %s", name, rules->notes[idx]);
    } else if (s.zip_error[0]) {
        snprintf(err, err_size, "still missing %s -- %s", name, s.zip_error);
    } else {
        const char* zp = rules->row_zip_path ? rules->row_zip_path(rules->table, idx) : nullptr;
        char place[400];
        if (zp && *zp)
            snprintf(place, sizeof place, "at %s, or anywhere else in the zip", zp);
        else
            snprintf(place, sizeof place, "at the top level of the zip");
        bool crc = rules->row_has_crc && rules->row_has_crc(rules->table, idx);
        snprintf(err, err_size,
                 "still missing %s -- no file of that name%s in %s (it belongs %s); if your MAME set keeps it in a "
                 "separate zip (a split or non-merged set without devices), put that zip in the roms folder too "
                 "(docs/ROM_CHECKSUMS.md lists the files this game uses)",
                 name, crc ? " or checksum" : "", s.summary, place);
    }
    return false;
}

static int spec_first_missing(const char* folder, const void* t, int count) {
    return find_missing_index(folder, (const RomFileSpec*)t, count);
}

static int spec_extract(const char* zip_path, const char* dest, const void* t, int count, char* err, size_t err_size) {
    return rom_zip_extract(zip_path, dest, (const RomFileSpec*)t, count, err, err_size);
}

bool rom_unpack_sets(const char* dest, const char* base_path, const char* const* zip_names, int zip_count,
                     const RomFileSpec* table, int count, char* err, size_t err_size) {
    RomSearchRules r{};
    r.zip_names = zip_names;
    r.zip_count = zip_count;
    r.table = table;
    r.count = count;
    r.first_missing = spec_first_missing;
    r.extract = spec_extract;
    r.row_name = rom_spec_name;
    r.row_zip_path = spec_zip_path;
    r.notes = g_notes;
    return rom_search_unpack(dest, base_path, &r, err, err_size);
}
