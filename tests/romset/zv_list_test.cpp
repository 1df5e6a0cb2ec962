// zv's own built-in list, built from its descriptor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/board_io.h"
#include "core/rom_set.h"
#include "games/zv/zv_descriptor.h"
#include "games/zv/zv_roms.h"

const GameDescriptor* game_desc = &zv_descriptor;

// The descriptor names the board's reset entry; this binary never enters it.
// Weak, so that a build which links the board library takes the real one.
__attribute__((weak)) void board_entry_reset() { abort(); }

TEST(ZvBuiltinList, DescriptorFilesPlusTheSoundMcuRom) {
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    ASSERT_EQ(n, 36);
    uint64_t total = 0;
    for (int i = 0; i < n; i++) {
        total += list[i].size;
        if (i) {
            EXPECT_LT(strcmp(list[i - 1].name, list[i].name), 0);
        }
    }
    EXPECT_EQ(total, 32531200u);
    // Every role of zv's ROM table is there once with its size, "solka.bin" among them.
    for (const RomFileSpec& f : kZvRomFiles) {
        int hits = 0;
        for (int i = 0; i < n; i++)
            if (strcasecmp(list[i].name, f.name) == 0) {
                hits++;
                EXPECT_EQ(list[i].size, f.size) << f.name;
            }
        EXPECT_EQ(hits, 1) << f.name;
    }
    int solka = 0;
    for (int i = 0; i < n; i++) solka += strcmp(list[i].name, "solka.bin") == 0 && list[i].size == 16384;
    EXPECT_EQ(solka, 1);
}
