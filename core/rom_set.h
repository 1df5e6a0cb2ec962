// ROM sets: checking the ROM folder against a game's file table and unpacking the
// table's files from the user's zip sets. One reader serves every board family.
#pragma once
#include <cstddef>
#include <cstdint>

// One file a game needs in its ROM folder.
struct RomFileSpec {
    const char* name;      // file name in the ROM folder; also the member sought when zip_path is null
    uint32_t size;         // exact size in bytes
    const char* zip_path;  // member path inside the zip (may hold folders), or null
    const char* alt_name;  // a further accepted member name, or null
    uint8_t optional;      // may be missing from the ROM folder
};
