// ROM sets: checking the ROM folder against a game's file table and unpacking the
// table's files from the user's zip sets. One reader serves every board family.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// One file a game needs in its ROM folder.
struct RomFileSpec {
    const char* name;      // file name in the ROM folder; also the member sought when zip_path is null
    uint32_t size;         // exact size in bytes
    const char* zip_path;  // member path inside the zip (may hold folders), or null
    const char* alt_name;  // a further accepted member name, or null
    uint8_t optional;      // may be missing from the ROM folder
};

// ---- Generic check and unpack, driven by a RomFileSpec table ----

// Name of the first entry missing from the folder or of the wrong size (an optional
// entry whose file cannot be opened is never missing); null when all are present.
const char* rom_find_missing(const char* folder, const RomFileSpec* table, int count);
// Writes the table's entries found in one zip into dest. Returns the number written,
// or -1 with the reason in err.
int rom_zip_extract(const char* zip_path, const char* dest, const RomFileSpec* table, int count, char* err,
                    size_t err_size);
// Searches the zips (named, then by folder scan) and unpacks until nothing is missing.
// True when the folder is complete afterwards; false with the reason in err.
bool rom_unpack_sets(const char* dest, const char* base_path, const char* const* zip_names, int zip_count,
                     const RomFileSpec* table, int count, char* err, size_t err_size);
// The file name begins with the stem and ends in ".zip" (both ignoring case).
bool rom_is_zip_named(const char* file_name, const char* stem);
// Per-entry problem notes of the last rom_unpack_sets (entries 0..255).
const char* rom_problem_note(int index);

// ---- The built-in list (zv) ----

// The list built from the program's descriptor plus the sound MCU's ROM, in ascending
// order of name. Returns the entry count.
int rom_builtin_list(const RomFileSpec** out);
const char* rom_find_missing_v1(const char* folder);
int rom_zip_extract_v1(const char* zip_path, const char* dest, char* err, size_t err_size);
bool rom_unpack_v1(const char* dest, const char* base_path, char* err, size_t err_size);

// ---- The search, shared with the other board families ----

// What the zip search needs of a family's table. The family supplies its missing-file
// check and its one-zip extractor; the search supplies the folders, the passes, the
// bookkeeping and the final message.
struct RomSearchRules {
    const char* const* zip_names;  // the first is the game's own set
    int zip_count;
    bool patterns;  // names holding '*' are prefixes for the folder scan, not file names
    const void* table;
    int count;
    int (*first_missing)(const char* folder, const void* table, int count);  // row index or -1
    int (*extract)(const char* zip_path, const char* dest, const void* table, int count, char* err,
                   size_t err_size);
    const char* (*row_name)(const void* table, int row);
    const char* (*row_zip_path)(const void* table, int row);  // null or empty: top level
    bool (*row_has_crc)(const void* table, int row);          // null: no CRCs
    char (*notes)[240];  // 256 problem-note slots, cleared at the start
    FILE* log;           // the search's progress lines; null: standard output
};
bool rom_search_unpack(const char* dest, const char* base_path, const RomSearchRules* rules, char* err,
                       size_t err_size);
