// Folder listing and case-insensitive lookup: file names written for a platform
// whose file system ignores case are found whatever their case here.
#pragma once
#include <cstddef>
#include <cstdint>

// Calls fn for every entry of the folder but "." and ".."; false when it cannot be read.
// fn returns false to stop early.
typedef bool (*DirEntryFn)(const char* name, bool is_dir, void* ctx);
bool dir_list(const char* dir, DirEntryFn fn, void* ctx);

// Finds "dir/name" ignoring ASCII case. An exact match wins. On success writes the real
// path into out and returns true. name may hold '/' separated folders; each is matched.
// Among several spellings that differ only in case, the byte-wise smallest is taken.
// A ".." component is refused: the lookup stays inside dir ("" or null: current folder).
bool dir_find_ci(const char* dir, const char* name, char* out, size_t out_size);

// Size of a regular file (from stat: it need not be readable), -1 when it is missing or not a regular file.
int64_t file_size(const char* path);
bool dir_exists(const char* path);
// Creates the folder and its parents; true when it exists afterwards.
bool dir_make(const char* path);
