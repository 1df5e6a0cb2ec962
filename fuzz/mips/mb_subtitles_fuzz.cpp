// The subtitle table's lines, then the same bytes as a text layer's name table for the
// caption scan (the flood fill's fixed stack on any map).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_subtitles.h"

// Runs each input through two independent checks. It is first read as a stream into the table,
// whose entries must have non-empty, bounded text without '|' and be found by their own key. The
// same bytes then fill the end of a text RAM image, where each block found must lie inside the
// grid with its edges in order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MbSubTable table;
    static uint8_t text_ram[0x20000];
    if (size > 0) {
        FILE* f = fmemopen((void*)data, size, "r");
        if (!f) return 0;
        int n = mb_subtitles_parse(&table, f);
        fclose(f);
        if (n < 0 || n > kMbSubMaxEntries || table.pool_used > sizeof table.pool) abort();
        for (int i = 0; i < n; i++) {
            const char* t = table.entries[i].text;
            size_t len = strlen(t);
            if (len == 0 || len >= (size_t)kMbSubLineBytes || strchr(t, '|')) abort();
            if (!mb_subtitles_lookup(&table, table.entries[i].key)) abort();
        }
    }
    memset(text_ram + 0x1E000, 0, 0x2000);
    // The copy stops at 0x2000 bytes, which is what remains of the 0x20000 array from 0x1E000. A
    // shorter input leaves zeros behind it, so nothing of the previous run shows.
    memcpy(text_ram + 0x1E000, data, size < 0x2000 ? size : 0x2000);
    MbSubBlock b[kMbSubMaxBlocks];
    int found = mb_subtitles_find_blocks(text_ram, b, kMbSubMaxBlocks);
    if (found < 0 || found > kMbSubMaxBlocks) abort();
    for (int i = 0; i < found; i++)
        if (b[i].top < 0 || b[i].bottom >= kMbSubRows || b[i].left < 0 || b[i].right >= kMbSubCols ||
            b[i].top > b[i].bottom || b[i].left > b[i].right)
            abort();
    return 0;
}
