// The four base-board programs side by side: each descriptor carries its own names and
// ROM table, and each speaks on the network under a tag of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/board_io.h"
#include "games/qx/qx_descriptor.h"
#include "games/qx/qx_hooks.h"
#include "games/qx/qx_roms.h"
#include "games/ux/ux_descriptor.h"
#include "games/ux/ux_roms.h"
#include "games/zq/zq_descriptor.h"
#include "games/zq/zq_hooks.h"
#include "games/zq/zq_roms.h"
#include "games/zv/zv_descriptor.h"
#include "net/net_game_tag.h"

// Compares the four game descriptors with one another and with the ROM tables behind them. The
// network tests derive a tag from a descriptor and check that the games cannot be taken for each
// other. The descriptor tests then check that ux, qx and zq carry names of their own, that the
// ROMs named for loading and the ROMs in the table are the same set, and that the sizes match
// across the games.
const GameDescriptor* game_desc = &zv_descriptor;

namespace {

// The legacy flag is expected on zv alone; the other three rows have 0.
struct Program {
    const char* name;
    const GameDescriptor* desc;
    const char* tag;
    int legacy;
};
const Program kPrograms[] = {
    {"zv", &zv_descriptor, "zv", 1},
    {"ux", &ux_descriptor, "ux", 0},
    {"qx", &qx_descriptor, "qx", 0},
    {"zq", &zq_descriptor, "zq", 0},
};

TEST(VariantNetTag, FourDistinctTags) {
    std::set<std::string> seen;
    for (const Program& p : kPrograms) {
        // A new copy of the defaults for each game, so a tag byte left unwritten cannot be covered
        // by the previous game's.
        NetConfig cfg = net_default_config;
        net_game_tag(p.desc, &cfg);
        EXPECT_EQ(std::string(cfg.game_tag, 2), p.tag) << p.name;
        // The tag field is longer than the two letters, and the rest must be zero.
        EXPECT_EQ(cfg.game_tag[2], 0);
        EXPECT_EQ(cfg.game_tag[3], 0);
        EXPECT_EQ(cfg.legacy, p.legacy) << p.name;
        EXPECT_EQ(cfg.version, net_default_config.version);  // only the identity changes
        seen.insert(std::string(cfg.game_tag, 2));
    }
    EXPECT_EQ(seen.size(), 4u);
}

// The full names zevrinsp and qorenhlm give zv and qx, while cutting off the last letter gives
// just the first two letters, ze and qo. A missing or empty name counts as zv, with the legacy
// flag.
TEST(VariantNetTag, DerivationRule) {
    struct Case {
        const char* set_name;  // null: the descriptor has none
        const char* tag;
        int legacy;
    };
    const Case cases[] = {
        {"zevrinsp", "zv", 1}, {nullptr, "zv", 1}, {"", "zv", 1},      {"qorenhlm", "qx", 0},
        {"abcdefgh", "ab", 0}, {"zevrins", "ze", 0}, {"qorenhl", "qo", 0}, {"q", "qx", 0},
    };
    for (const Case& c : cases) {
        GameDescriptor d{};
        d.set_name = c.set_name;
        NetConfig cfg = net_default_config;
        // 7 is neither expected result, so the call has to write the flag in both cases and not
        // merely leave it alone.
        cfg.legacy = 7;
        net_game_tag(&d, &cfg);
        EXPECT_EQ(std::string(cfg.game_tag), c.tag) << (c.set_name ? c.set_name : "(none)");
        EXPECT_EQ(cfg.legacy, c.legacy);
    }
    NetConfig cfg = net_default_config;
    net_game_tag(nullptr, &cfg);
    EXPECT_EQ(std::string(cfg.game_tag), "zv");
}

// Checks ux, qx and zq for leftovers of zv in their names, then compares each game's ROM table
// with the names its descriptor hands to the loaders.
TEST(VariantDescriptors, OwnNamesNothingOfZv) {
    struct Own {
        const GameDescriptor* d;
        const char* prefix;  // the file-name prefix, log tag and switch prefix (upper case)
        const char* upper;
        // ux starts at the board's common entry, while qx and zq each have an entry of their own.
        void (*entry)();
    };
    const Own own[] = {
        {&ux_descriptor, "ux", "UX", board_entry_reset},
        {&qx_descriptor, "qx", "QX", gp_qx_entry_reset},
        {&zq_descriptor, "zq", "ZQ", gp_zq_entry_reset},
    };
    for (const Own& o : own) {
        const GameDescriptor& d = *o.d;
        SCOPED_TRACE(o.prefix);
        EXPECT_STREQ(d.log_tag, o.upper);
        EXPECT_STREQ(d.switch_prefix, o.upper);
        EXPECT_EQ(d.entry_reset, o.entry);
        EXPECT_EQ(d.builtin_rom_check, 0);
        const std::string p = o.prefix;
        EXPECT_EQ(std::string(d.controls_file), p + "_controls.cfg");
        EXPECT_EQ(std::string(d.eeprom_file), p + "_eeprom.nv");
        EXPECT_EQ(std::string(d.log_file), p + ".log");
        for (const char* s : {d.set_name, d.title, d.controls_file, d.eeprom_file, d.log_file}) {
            EXPECT_EQ(std::string(s).find("zv"), std::string::npos) << s;
            EXPECT_EQ(std::string(s).find("evrin"), std::string::npos) << s;
        }
        // Every ROM name the loaders read is in the checked table, and only the board's
        // sound MCU ROM lacks the game's prefix.
        ASSERT_NE(d.rom_files, nullptr);
        std::set<std::string> table;
        for (int i = 0; i < d.rom_file_count; i++) {
            std::string n = d.rom_files[i].name;
            // The second part of the insert result is false when the name was already there.
            EXPECT_TRUE(table.insert(n).second) << "duplicate " << n;
            if (n != "solka.bin") {
                // A search from the end limited to position 0 succeeds only if the name starts
                // with the prefix.
                EXPECT_EQ(n.rfind(p + "_", 0), 0u) << n;
            }
        }
        std::set<std::string> used;
        for (const char* n : d.program_roms) used.insert(n);
        for (const char* n : d.cg_roms) used.insert(n);
        for (const char* n : d.point_roms) used.insert(n);
        for (const WaveRomSpec& w : d.wave_roms) used.insert(w.name);
        for (const char* n : d.gamma_roms) used.insert(n);
        for (const char* n : {d.ccr_rom_low, d.ccr_rom_high, d.sound_program_rom, d.eeprom_default_rom})
            used.insert(n);
        // Added by hand because none of the descriptor fields gathered above names it, yet the
        // table lists it.
        used.insert("solka.bin");
        // Equality works both ways: a ROM that is loaded but missing from the table fails, and so
        // does a table entry that no field uses.
        EXPECT_EQ(used, table);
        ASSERT_GE(d.zip_count, 1);
        EXPECT_EQ(std::string(d.zip_names[0]), std::string(d.set_name) + ".zip");
    }
    EXPECT_STREQ(qx_descriptor.set_name, "qorenhlm");
    // The four wave ROMs of each game fill the 4 MB wave memory without overlap.
    for (const Own& o : own) {
        // A set, so two ROMs at the same offset would leave fewer than four entries. The offsets
        // are 1 MB apart, the size the next test expects of a wave ROM.
        std::set<uint32_t> offsets;
        for (const WaveRomSpec& w : o.d->wave_roms) offsets.insert(w.offset);
        EXPECT_EQ(offsets, (std::set<uint32_t>{0, 0x100000, 0x200000, 0x300000})) << o.prefix;
    }
}

// Sizes the board's loaders expect of each role, the same on every game of the board.
TEST(VariantDescriptors, RomSizesFitTheBoard) {
    // The role is an index into each game's table, so the three tables must list their ROMs in the
    // same order. A swapped entry shows up here where the sizes differ.
    struct Role {
        int rom;  // BaseRom
        uint32_t size;
    };
    const Role roles[] = {
        {BASE_ROM_PRG0, 512 * 1024},
        {BASE_ROM_PRG3, 512 * 1024},
        {BASE_ROM_CG0, 2 * 1024 * 1024},
        {BASE_ROM_CCR_LOW, 2 * 1024 * 1024},
        {BASE_ROM_CCR_HIGH, 512 * 1024},
        {BASE_ROM_PT_HI3, 512 * 1024},
        {BASE_ROM_SOUND, 512 * 1024},
        {BASE_ROM_WAVE3, 1024 * 1024},
        {BASE_ROM_GAMMA2, 256},
        {BASE_ROM_EEPROM, 8192},
        {BASE_ROM_SOUND_MCU, 16384},
    };
    for (const Role& r : roles) {
        EXPECT_EQ(kUxRomFiles[r.rom].size, r.size) << kUxRomFiles[r.rom].name;
        EXPECT_EQ(kQxRomFiles[r.rom].size, r.size) << kQxRomFiles[r.rom].name;
        EXPECT_EQ(kZqRomFiles[r.rom].size, r.size) << kZqRomFiles[r.rom].name;
    }
}

}  // namespace
