// ROM files of the MIPS board through the shared zip reader and search: MbRomFile rows
// are matched by CRC-32 first (grade 3) and then by name, the alternative dump is
// converted through the row's fix-up and checked again, and every line goes to the
// family's log (standard error).
#include "boards/mips/mb_rom_files.h"

// Messages are cut to their buffers on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_profile.h"
#include "core/rom_set.h"
#include "core/zip_reader.h"

namespace {

constexpr uint64_t kNestedMax = 1ull << 30;  // a zip inside a zip is read whole into memory

// One note per table row, shared by unpacking and searching through the rules' notes pointer and
// read back by mb_rom_note.
char g_notes[ZIP_NOTE_SLOTS][ZIP_NOTE_SIZE];
char g_dialog[1025];

const MbRomFile* rows_of(const void* t) { return (const MbRomFile*)t; }
const char* row_name(const void* t, int i) { return rows_of(t)[i].name; }
uint64_t row_size(const void* t, int i) { return rows_of(t)[i].size; }
const char* row_zip_path(const void* t, int i) { return rows_of(t)[i].zip_path; }
const char* row_alt_name(const void* t, int i) { return rows_of(t)[i].alt_name; }
bool row_has_crc(const void* t, int i) { return rows_of(t)[i].crc != 0; }

// Tries content before names: all rows are compared by size and CRC first, so a renamed member
// still finds its row. Only when no row fits does the name search decide, and that search sets the
// grade itself.
int row_match(const void* t, int count, const ZipMember* m, int* grade) {
    const MbRomFile* rows = rows_of(t);
    for (int i = 0; i < count; i++) {
        const MbRomFile& r = rows[i];
        // The size must agree along with one of the two CRCs. A CRC of 0 in the row means none and
        // is tested first, so a member whose own CRC is 0 cannot match through it.
        if (r.size == m->size && ((r.crc && r.crc == m->crc) || (r.alt_crc && r.alt_crc == m->crc))) {
            *grade = 3;
            return i;
        }
    }
    ZipNameRows names{t, count, row_name, row_zip_path, row_alt_name};
    return zip_match_names(&names, m, grade);
}

// The data passed its own CRC: is it the row's dump, or the other one made into it?
bool row_accept(const void* t, int row, const ZipMember* m, const char* safe, const char* zip_name, uint8_t* data,
                uint64_t len, char* note, size_t note_size) {
    const MbRomFile& r = rows_of(t)[row];
    uint32_t crc = m->crc;
    // The member is the alternative dump and may need the fix-up. A row found by name alone can
    // arrive here with neither CRC, which the next test refuses if the row has a CRC to hold it
    // to.
    bool convert = r.alt_crc != 0 && crc == r.alt_crc;
    if (r.crc && crc != r.crc && !convert) {
        snprintf(note, note_size,
                 "\"%s\" in %s is not the expected dump (CRC32 %08X, MAME's is %08X): a different version or a bad dump",
                 safe, zip_name, crc, r.crc);
        return false;
    }
    // Nothing to convert: the wanted dump itself, a row without a fix-up, or a row without any
    // CRC. An alternative dump without a fix-up is taken as it is.
    if (!convert || !r.fixup || crc == r.crc) return true;
    // The fix-up's return value is not used, so it has to work in place and keep the length: the
    // check below reads the same data and len.
    r.fixup(data, len);
    uint32_t now = zip_crc32(data, len);
    // A row without a CRC of its own has nothing to check the result against.
    if (r.crc && now != r.crc) {
        snprintf(note, note_size, "\"%s\" in %s could not be converted to the dump this game uses (CRC32 %08X)", safe,
                 zip_name, r.crc);
        return false;
    }
    fprintf(stderr, "  %s: the CRC32 %08X dump, converted to %08X (%s)\n", safe, crc, now, r.name);
    return true;
}

// Builds the rule set afresh for each call, tying the row callbacks above to one table. The
// callbacks get the table as an untyped pointer, and rows_of turns it back.
ZipRowRules rules_for(const MbRomFile* table, int rows) {
    ZipRowRules z{};
    z.table = table;
    z.count = rows;
    z.row_name = row_name;
    z.row_size = row_size;
    z.match = row_match;
    z.accept = row_accept;
    z.notes = g_notes;
    z.note_slots = ZIP_NOTE_SLOTS;
    z.zip64 = true;
    z.grades = true;
    z.check_encryption = true;
    z.nested = true;
    z.log = stderr;
    z.nested_max = kNestedMax;
    z.keep_usable = true;  // an unusable member leaves its note; the folder check decides
    return z;
}

// Returns the index of the first row that is absent or has the wrong size, or -1 when the folder
// is complete. Contents are not read here, so a file of the right size passes whatever its bytes
// are.
int first_missing_index(const char* folder, const void* t, int rows) {
    const MbRomFile* table = rows_of(t);
    for (int i = 0; i < rows; i++) {
        int64_t size = zip_folder_file_size(folder, table[i].name);
        // A negative size means there is no usable file. It is tested before the cast, which would
        // otherwise turn it into a huge unsigned number.
        if (size < 0 || (uint64_t)size != table[i].size) return i;
    }
    return -1;
}

// Gives the zip search the signature it expects; mb_romset_unpack hands this over as the step that
// unpacks one candidate zip.
int extract(const char* zip_path, const char* dest, const void* t, int rows, char* err, size_t err_size) {
    return mb_file_read_all(zip_path, dest, rows_of(t), rows, err, err_size);
}

}  // namespace

const char* mb_rom_note(int row) { return (row >= 0 && row < ZIP_NOTE_SLOTS) ? g_notes[row] : ""; }

const char* mb_rom_first_missing(const char* folder, const MbRomFile* table, int rows) {
    int i = first_missing_index(folder, table, rows);
    return i < 0 ? nullptr : table[i].name;
}

int mb_zip_unpack(const uint8_t* zip, uint64_t len, const char* zip_path, const char* rom_folder,
                  const MbRomFile* table, int rows, char* msg, size_t msg_size, bool nested) {
    ZipRowRules z = rules_for(table, rows);
    return zip_unpack_rows(zip, len, zip_path, rom_folder, &z, msg, msg_size, nested);
}

int mb_file_read_all(const char* zip_path, const char* rom_folder, const MbRomFile* table, int rows, char* msg,
                     size_t msg_size) {
    ZipRowRules z = rules_for(table, rows);
    return zip_unpack_file(zip_path, rom_folder, &z, msg, msg_size);
}

int mb_romset_unpack(const char* rom_folder, const char* program_folder, const char* const* zip_names,
                     int zip_count, const MbRomFile* table, int rows, char* msg, size_t msg_size) {
    // The shared search does the work. It gets first_missing_index to judge the folder and extract
    // to unpack a zip, and its result is narrowed to 1 or 0.
    RomSearchRules r{};
    r.zip_names = zip_names;
    r.zip_count = zip_count;
    r.patterns = true;
    r.table = table;
    r.count = rows;
    r.first_missing = first_missing_index;
    r.extract = extract;
    r.row_name = row_name;
    r.row_zip_path = row_zip_path;
    r.row_has_crc = row_has_crc;
    r.notes = g_notes;
    r.log = stderr;
    return rom_search_unpack(rom_folder, program_folder, &r, msg, msg_size) ? 1 : 0;
}

const char* mb_romset_dialog_text() { return g_dialog; }

// Checks the folder first and searches for zips only when a row is missing, so a complete folder
// costs only the size checks. On failure the reason goes both to the log and into g_dialog, where
// mb_romset_dialog_text finds it.
int mb_romset_ensure(const char* rom_folder, const char* program_folder) {
    const MbGameProfile& p = mb_profile;
    const char* missing = mb_rom_first_missing(rom_folder, p.rom_files, (int)p.rom_file_count);
    if (!missing) return 1;
    // The zip list may be empty or start with null; an empty string keeps the %s prints below
    // valid.
    const char* first_zip = (p.zip_count > 0 && p.zip_names[0]) ? p.zip_names[0] : "";
    fprintf(stderr, "[ROM] %s/%s missing: looking for %s (here, roms/, beside the program)\n", rom_folder, missing,
            first_zip);
    char msg[512];
    // Starts as an empty string because the failure path prints msg even if the search wrote
    // nothing into it.
    msg[0] = 0;
    if (mb_romset_unpack(rom_folder, program_folder, p.zip_names, (int)p.zip_count, p.rom_files,
                         (int)p.rom_file_count, msg, sizeof msg)) {
        fprintf(stderr, "[ROM] unpacked %s into %s/\n", first_zip, rom_folder);
        return 1;
    }
    fprintf(stderr, "[ROM] %s\n[ROM] Put %s in the roms/ folder beside the game.\n", msg, p.romset_hint);
    snprintf(g_dialog, sizeof g_dialog,
             "%s needs its ROM file (no game data is included).\n\nPut %s in the \"roms\" folder next to the game, "
             "then start it again.\n\n(%s)",
             p.title, p.romset_hint, msg);
    return 0;
}

// ---- Reading files and the loaders ----

int mb_rom_read_file_tagged(const char* tag, const char* folder, const char* name, uint8_t* dest, size_t len) {
    char path[2048];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "[%s] cannot read %s\n", tag, path);
        return 0;
    }
    // With len 0 nothing is read and the call succeeds as long as the file opens.
    size_t got = len ? fread(dest, 1, len, f) : 0;
    fclose(f);
    // A short read fails, but the bytes already read stay in dest, so the caller must not use dest
    // after a 0.
    if (got != len) {
        fprintf(stderr, "[%s] %s: %zu of %zu bytes\n", tag, path, got, len);
        return 0;
    }
    return 1;
}

int mb_rom_read_file(const char* folder, const char* name, uint8_t* dest, size_t len) {
    return mb_rom_read_file_tagged("ROM", folder, name, dest, len);
}

int mb_profile_load_main_program(const char* rom_folder, uint8_t* dest) {
    // A profile without this loader counts as a failed load, as in the two wrappers below.
    return mb_profile.load_main_program ? mb_profile.load_main_program(rom_folder, dest) : 0;
}

int mb_profile_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    return mb_profile.load_sub_program ? mb_profile.load_sub_program(rom_folder, dest, len) : 0;
}

int mb_profile_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len) {
    return mb_profile.load_io_program ? mb_profile.load_io_program(rom_folder, dest, len) : 0;
}

// Merges two equal halves byte by byte, with second on the even offsets. If first holds A0 A1 and
// second holds B0 B1, dest becomes B0 A0 B1 A1. The caller's dest must have room for twice
// first->size bytes.
int mb_load_interleaved(const char* folder, const MbRomFile* first, const MbRomFile* second, uint8_t* dest) {
    if (!first || !second || first->size != second->size) return 0;
    size_t half = (size_t)first->size;
    // At least one byte is requested, since malloc(0) may return null and an empty file would then
    // look like a failed allocation.
    uint8_t* a = (uint8_t*)malloc(half ? half : 1);
    uint8_t* b = (uint8_t*)malloc(half ? half : 1);
    // The chain stops at the first failure, so no file is read into a null buffer. dest is written
    // only after both halves are complete.
    int ok = a && b && mb_rom_read_file(folder, first->name, a, half) && mb_rom_read_file(folder, second->name, b, half);
    if (ok) {
        for (size_t k = 0; k < half; k++) {
            dest[2 * k] = b[k];
            dest[2 * k + 1] = a[k];
        }
    }
    // Reached on every path after the allocations; free accepts null, so a half-failed allocation
    // needs no case of its own.
    free(a);
    free(b);
    return ok;
}

// Loads straight into dest and swaps there, so 11 22 33 44 becomes 22 11 44 33. Only the row's
// size is written; when len is larger, the rest of dest keeps its old contents.
int mb_load_swapped(const char* folder, const MbRomFile* row, uint8_t* dest, uint32_t len) {
    if (!row || len < row->size) return 0;
    size_t n = (size_t)row->size;
    if (!mb_rom_read_file(folder, row->name, dest, n)) return 0;
    // Stops before an unpaired last byte, which stays where it is when the size is odd.
    for (size_t k = 0; k + 1 < n; k += 2) {
        uint8_t t = dest[k];
        dest[k] = dest[k + 1];
        dest[k + 1] = t;
    }
    return 1;
}

// Reads the full file into a work buffer although only len bytes are wanted. A file shorter than
// its row therefore fails even if it would cover len, and dest stays untouched on failure.
int mb_load_prefix(const char* folder, const MbRomFile* row, uint8_t* dest, uint32_t len) {
    if (!row || len > row->size) return 0;
    size_t n = (size_t)row->size;
    uint8_t* work = (uint8_t*)malloc(n ? n : 1);
    int ok = work && mb_rom_read_file(folder, row->name, work, n);
    if (ok && len) memcpy(dest, work, len);
    free(work);
    return ok;
}

bool mb_rom_text_at(const uint8_t* image, uint64_t len, uint64_t at, const char* old_text) {
    const uint64_t span = strlen(old_text) + 1;
    // The order matters: at <= len comes first so that len - at cannot wrap around, and memcmp
    // runs only once the span fits. With len 100 and at 98, two bytes are left, so a text of two
    // characters plus its zero does not match.
    return at <= len && len - at >= span && memcmp(image + at, old_text, span) == 0;
}

// The old text must still be in place, so an unexpected image is left unchanged. Replacing ABCDE
// (span 6) with XY (3 with its zero) leaves X, Y and four zeros.
bool mb_rom_replace_text(uint8_t* image, uint64_t len, uint64_t at, const char* old_text, const char* new_text) {
    const uint64_t span = strlen(old_text) + 1, fresh = strlen(new_text) + 1;
    if (fresh > span || !mb_rom_text_at(image, len, at, old_text)) return false;
    memset(image + at, 0, span);
    memcpy(image + at, new_text, fresh);
    return true;
}
