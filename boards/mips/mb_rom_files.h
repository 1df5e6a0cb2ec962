// ROM files of the MIPS board: the game's table of plain files in its ROM folder, the
// check that they are all there with their sizes, the search and unpacking of the
// user's MAME-style zips into that folder, reading one file, and the three program
// loaders the game profile points to. Start-up only, main thread.
#pragma once
#include <cstddef>
#include <cstdint>

// One row of a game's ROM file table.
struct MbRomFile {
    const char* name;      // file in the ROM folder, and the member sought in the zips
    uint64_t size;         // exact size in bytes
    const char* zip_path;  // member path inside the zip when not at the top level; may be null or empty
    const char* alt_name;  // another member name for the same file; may be null or empty
    uint32_t crc;          // CRC-32 of the wanted dump; 0 = none
    uint32_t alt_crc;      // CRC-32 of a known other dump that can stand in; 0 = none
    uint8_t* (*fixup)(uint8_t* image, uint64_t len);  // turns the other dump into the wanted one; may be null
};

// 1 when every row of the profile's table is in rom_folder (already, or after unpacking);
// 0 with the dialog text in mb_romset_dialog_text().
int mb_romset_ensure(const char* rom_folder, const char* program_folder);
const char* mb_romset_dialog_text();
// Name of the first row missing from the folder or of another size; null when complete.
const char* mb_rom_first_missing(const char* folder, const MbRomFile* table, int rows);
// Searches the zips and unpacks them; 1 when all rows are present afterwards, else 0
// with the reason in msg.
int mb_romset_unpack(const char* rom_folder, const char* program_folder, const char* const* zip_names,
                     int zip_count, const MbRomFile* table, int rows, char* msg, size_t msg_size);
// One zip file read whole and unpacked: rows written, or -1 with a message.
int mb_file_read_all(const char* zip_path, const char* rom_folder, const MbRomFile* table, int rows, char* msg,
                     size_t msg_size);
int mb_zip_unpack(const uint8_t* zip, uint64_t len, const char* zip_path, const char* rom_folder,
                  const MbRomFile* table, int rows, char* msg, size_t msg_size, bool nested);
// Problem note of a row from the last search (rows 0-255), "" when none.
const char* mb_rom_note(int row);

// Exactly len bytes of folder/name into dest: 1, or 0 after a "[ROM]" line. A longer
// file is fine (only its first bytes are read).
int mb_rom_read_file(const char* folder, const char* name, uint8_t* dest, size_t len);
// The same with another log tag ("3D" for the 3D ROMs).
int mb_rom_read_file_tagged(const char* tag, const char* folder, const char* name, uint8_t* dest, size_t len);

// The profile's three loaders (1 ok, 0 failed). The main program fills main_rom_size bytes.
int mb_profile_load_main_program(const char* rom_folder, uint8_t* dest);
int mb_profile_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len);
int mb_profile_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len);

// The loader schemes of the board's first game, for any game whose files follow them:
// main = two halves byte-interleaved (image 2k from second, 2k + 1 from first);
// sub = the file with the bytes of every 16-bit word swapped (len below its size fails);
// io = the first len bytes of the file (len above its size fails).
int mb_load_interleaved(const char* folder, const MbRomFile* first, const MbRomFile* second, uint8_t* dest);
int mb_load_swapped(const char* folder, const MbRomFile* row, uint8_t* dest, uint32_t len);
int mb_load_prefix(const char* folder, const MbRomFile* row, uint8_t* dest, uint32_t len);

// A program's text at image offset at, with its terminating zero, matches old_text: true.
// An image that ends inside the span never matches.
bool mb_rom_text_at(const uint8_t* image, uint64_t len, uint64_t at, const char* old_text);
// When it matches, clears the span and writes new_text (at most as long) with its zero;
// the rest of the span stays zero. True when rewritten.
bool mb_rom_replace_text(uint8_t* image, uint64_t len, uint64_t at, const char* old_text, const char* new_text);
