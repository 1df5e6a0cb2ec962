// Helpers of the ROM-set reader shared with the base board's built-in list.
#pragma once
#include <cstddef>
#include <cstdint>

enum { kRomFolderMax = 1024, kRomNameMax = 256, kRomPathMax = kRomFolderMax + kRomNameMax + 2 };

// a (a_len bytes) equals the text b, ignoring case; false for a null b.
bool rom_eq_ci(const char* a, uint32_t a_len, const char* b);
// RomFileSpec rows for the zip reader.
const char* rom_spec_name(const void* table, int row);
uint64_t rom_spec_size(const void* table, int row);
// Finds folder/name whatever the case of the name's letters (bare_dot: the name alone for ".").
bool rom_find_named(const char* folder, const char* name, bool bare_dot, char* out, size_t out_size);
