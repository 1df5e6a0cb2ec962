// Caption subtitles: the game's caption blocks in the text layer, keyed by their exact look,
// and the English lines a table gives for those keys. The table is named by the profile's
// subtitles_file; a game without one does nothing here. The per-frame step runs on the
// main thread from the frame hook; the display list it writes is also read by the host's
// overlay, under the module's mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kMbSubMaxEntries = 512;
constexpr int kMbSubLineBytes = 1024;  // a longer table line is cut, its rest dropped
constexpr int kMbSubMaxBlocks = 8;
constexpr int kMbSubMaxDumps = 1024;
// The scanned part of the name table: the 640 x 480 picture in 16 x 16 cells.
constexpr int kMbSubRows = 30, kMbSubCols = 40;

struct MbSubEntry {
    uint32_t key;
    const char* text;  // line breaks where the table had '|'; "-": matches, draws nothing
};
// Texts live in the table's own pool, so the table never allocates.
struct MbSubTable {
    int count;
    MbSubEntry entries[kMbSubMaxEntries];
    size_t pool_used;
    char pool[kMbSubMaxEntries * kMbSubLineBytes];
};

// Cells of the text layer, inclusive.
struct MbSubBlock {
    uint32_t key;
    int top, left, bottom, right;
};

struct MbSubShown {
    const char* text;  // the table's text (kept for the process)
    MbSubBlock block;
};

// ---- The table ----
// Empties t, then reads table lines from f until its end or a full table; returns the count.
int mb_subtitles_parse(MbSubTable* t, FILE* f);
// One line (changed in place): 1 when it became an entry.
int mb_subtitles_parse_line(MbSubTable* t, char* line);
// The first entry's text for key, or null.
const char* mb_subtitles_lookup(const MbSubTable* t, uint32_t key);

// ---- Caption blocks ----
// The blocks of a text RAM image (guest 0x6800000, 128 KB), in scan order; at most max.
int mb_subtitles_find_blocks(const uint8_t* text_ram, MbSubBlock* out, int max);
// A block's key from its bounding box (rows and columns counted from its top left).
uint32_t mb_subtitles_block_key(const uint8_t* text_ram, const MbSubBlock& b);

// ---- The module ----
// Loads the profile's table once (logging what it found) and makes the mutex; the count.
int mb_subtitles_load();
// 1 when the profile names a table and it has been loaded.
int mb_subtitles_active();
int mb_subtitles_count();
const char* mb_subtitles_table_name();  // "-" without a table
// The frame hook's step on the board's text RAM.
void mb_subtitles_frame(uint32_t frame);
// The same step on any text RAM image.
void mb_subtitles_step(const uint8_t* text_ram, uint32_t frame);
// A copy of the display list, taken under the mutex; the count copied.
int mb_subtitles_shown(MbSubShown* out, int max);

// Test aid: forgets the table, the blocks, the dumps and the cached switch; table
// stands in for the profile's file name (null: none).
void mb_subtitles_reset_for_test(const char* table);
