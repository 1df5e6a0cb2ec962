// Zip reader shared by every board family: finds the central directory (with ZIP64
// records), walks the members, checks and decodes member data (stored or raw Deflate
// through zlib) and writes the wanted members of a ROM table into a folder.
//
// What a member is (which table row it supplies, how good the match is, whether its
// data is the wanted dump) is left to the caller's ZipRowRules, so each board family
// brings only its own table and match rule. All offsets and sizes are 64-bit; every
// "lies within the file" test is made in 64-bit arithmetic before anything is read.
// Output files are named from the table only, never from a member name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum { ZIP_NOTE_SIZE = 240, ZIP_NOTE_SLOTS = 256 };

// A whole zip held in memory and its central directory.
struct ZipArchive {
    const uint8_t* data;
    uint64_t size;
    uint64_t dir_offset;
    uint64_t entry_count;
};

// One central-directory entry. name points into the archive (not zero-terminated).
struct ZipMember {
    const char* name;
    uint32_t name_len;
    uint16_t flags;   // bit 0: encrypted
    uint16_t method;  // 0 stored, 8 Deflate
    uint32_t crc;
    uint64_t comp_size;
    uint64_t size;
    uint64_t local_offset;
};

// Position of the directory walk.
struct ZipCursor {
    uint64_t pos;
    uint64_t index;
};

// Finds the end record (and, when zip64 is set, the ZIP64 end record through its
// locator). False when there is no end record.
bool zip_open_memory(const uint8_t* data, uint64_t size, bool zip64, ZipArchive* out);
void zip_cursor_start(const ZipArchive* zip, ZipCursor* cur);
// Next directory entry; false at the end, or at the first entry that does not lie in
// the file or lacks its signature.
bool zip_next(const ZipArchive* zip, ZipCursor* cur, bool zip64, ZipMember* out);
// Member names ending in '/' or '\' are folders.
bool zip_member_is_folder(const ZipMember* m);
// Offset of the base name (after the last '/' or '\'); 0 when the member is top-level.
uint32_t zip_member_base(const ZipMember* m);

enum ZipDataResult { ZIP_DATA_OK, ZIP_DATA_BAD_HEADER, ZIP_DATA_TRUNCATED };
// Locates the member's compressed data through its local header.
ZipDataResult zip_member_data(const ZipArchive* zip, const ZipMember* m, const uint8_t** data);

enum ZipDecodeResult {
    ZIP_DECODE_OK,
    ZIP_DECODE_DAMAGED,  // inflate failed or gave another size
    ZIP_DECODE_SETUP,    // inflate could not be set up
    ZIP_DECODE_METHOD,   // a method this reader cannot read (or stored with unequal sizes)
};
// Decodes m->size bytes into out.
ZipDecodeResult zip_decode(const ZipMember* m, const uint8_t* comp, uint8_t* out);
// " (BZip2)", " (LZMA)", " (Deflate64, ...)" or "".
const char* zip_method_suffix(unsigned method);
uint32_t zip_crc32(const uint8_t* data, uint64_t len);

enum ZipReadResult { ZIP_READ_OK, ZIP_READ_OPEN, ZIP_READ_SHORT, ZIP_READ_NOMEM };
// Reads the whole file into a buffer from zip_alloc (free it with zip_free). Files
// shorter than min_size count as short.
ZipReadResult zip_read_file(const char* path, uint64_t min_size, uint8_t** data, uint64_t* size);

// Size of the regular file folder/name; -1 when it cannot be opened.
int64_t zip_folder_file_size(const char* folder, const char* name);
// An unpack error that ends the whole search ("cannot write ...", "out of memory") rather
// than skipping one zip.
bool zip_error_is_hard(const char* err);

// The part of a path after its last '/' or '\'.
const char* zip_display_name(const char* path);
// Copies a member name for a log or a message, replacing control bytes with '?'.
void zip_safe_name(const char* name, uint32_t len, char* out, size_t out_size);

// Allocation used for zip buffers, member buffers and the per-row arrays. Tests may
// replace the hook to make allocations fail; null means malloc.
extern void* (*zip_alloc_hook)(size_t size);
void* zip_alloc(size_t size);
void zip_free(void* p);

// How a caller's table is read and matched.
struct ZipRowRules {
    const void* table;
    int count;
    const char* (*row_name)(const void* table, int row);
    uint64_t (*row_size)(const void* table, int row);
    // The row the member supplies and the match's grade (higher is better); -1 when
    // the member supplies none. Folders never reach it.
    int (*match)(const void* table, int count, const ZipMember* m, int* grade);
    // Optional: called after the data passed its own CRC. May convert the data in
    // place; returns false with a note to refuse the member.
    bool (*accept)(const void* table, int row, const ZipMember* m, const char* safe_name,
                   const char* zip_name, uint8_t* data, uint64_t len, char* note, size_t note_size);
    char (*notes)[ZIP_NOTE_SIZE];  // problem note per row (rows below note_slots); null: no notes
    int note_slots;
    bool zip64;             // read ZIP64 records
    bool grades;            // a row is written only when the match beats what is there
    bool check_encryption;  // refuse encrypted members
    bool nested;            // open zips inside the zip, one level deep
    const char* not_zip_text;  // message for a missing end record ("%s ...")
    FILE* log;              // where "reading ... inside ..." lines go; null: standard output
    uint64_t nested_max;    // largest zip opened inside a zip; 0: 0x7FFFFFFF
    // A refused member leaves its note and the rest of the zip is still written (the
    // search goes on and the folder check decides); false: all or nothing.
    bool keep_usable;
};

// The name rules most tables share: the whole member name equals the row's zip path (or
// its name when it has none) or its alternative name (grade 2), or equals the plain name
// of a row that has a zip path (1); else a member inside a folder whose base name equals
// a row's name or alternative name (0). Compared ignoring case; null or empty texts are
// absent. Returns the row, or -1.
struct ZipNameRows {
    const void* table;
    int count;
    const char* (*name)(const void* table, int row);
    const char* (*zip_path)(const void* table, int row);  // may be null
    const char* (*alt_name)(const void* table, int row);  // may be null
};
int zip_match_names(const ZipNameRows* rows, const ZipMember* m, int* grade);
// The len bytes at a equal the text b, ignoring ASCII case; false for a null b.
bool zip_name_equals(const char* a, uint32_t len, const char* b);

// Writes the table rows the zip supplies into dest, all or nothing (unless keep_usable): the members are
// staged in a temporary folder inside dest and moved into place only when no row the
// zip tried to supply was left unusable. Returns the number of rows written (including
// rows from zips inside it), or -1 with the reason in err (a refused set names the
// member and why; a zip whose central directory is not where its end record says is
// "damaged"), with nothing of the zip left in dest. inner is true when this zip is
// itself a member of another zip.
int zip_unpack_rows(const uint8_t* data, uint64_t size, const char* zip_path, const char* dest,
                    const ZipRowRules* rules, char* err, size_t err_size, bool inner);
// As zip_unpack_rows, reading the zip file first ("cannot open %s", "cannot read %s").
int zip_unpack_file(const char* zip_path, const char* dest, const ZipRowRules* rules, char* err,
                    size_t err_size);
