// ux, qx and zq as subprocesses: each starts windowless on a ROM folder of its own file
// names, logs under its own names and stops at its own reset address; without its ROMs
// it names its own title and zips. Nothing of zv's shows in any of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rom_set.h"
#include "games/qx/qx_roms.h"
#include "games/ux/ux_roms.h"
#include "games/zq/zq_roms.h"
#include "tests/e2e/run_program.h"

namespace {

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

struct Variant {
    const char* binary;
    const char* log_file;
    const RomFileSpec* roms;  // BASE_ROM_COUNT files
    const char* tag;          // "[UX]"
    const char* entry;        // the trap line's target
    const char* title;
    const char* zips;         // as the missing-ROM line joins them
};

const Variant kVariants[] = {
    {ENG_UX_BIN, "ux.log", kUxRomFiles, "[UX]", "-> 0x00004000: jump to an address", kUxTitle,
     "uxgame.zip and veltosolka.zip"},
    {ENG_QX_BIN, "qx.log", kQxRomFiles, "[QX]", "-> 0x00000440: jump to an address", kQxTitle,
     "qorenhlm.zip and veltosolka.zip"},
    {ENG_ZQ_BIN, "zq.log", kZqRomFiles, "[ZQ]", "-> 0x0000CCD0: jump to an address", kZqTitle,
     "zqgame.zip and veltosolka.zip"},
};

void expect_nothing_of_zv(const std::string& text) {
    for (const char* s : {"[ZV]", "zv_", "Zevrin", "zevrinsp", "zevrinsprint"})
        EXPECT_FALSE(has(text, s)) << s << " in:\n" << text;
}

TEST(Variants, EmptyTranslationStopsAtTheOwnResetAddress) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.binary);
        ProgramFolder pf(v.binary, v.log_file);
        ASSERT_TRUE(pf.write_zero_roms("extracted", v.roms, BASE_ROM_COUNT));
        ProgramRun r = pf.run({"--frames", "60"});
        EXPECT_EQ(r.status, 1) << r.log;
        EXPECT_TRUE(has(r.log, std::string(v.tag) + " reset: SP=00000000 PC=00000000\n")) << r.log;
        EXPECT_TRUE(has(r.log, std::string(v.entry) + " that is no known instruction\n")) << r.log;
        EXPECT_TRUE(has(r.log, std::string(v.tag) + " entry_reset returned?!\n")) << r.log;
        expect_nothing_of_zv(r.log);
        expect_nothing_of_zv(r.err);
        EXPECT_FALSE(pf.exists("zevrinsprint.log"));
    }
}

TEST(Variants, MissingRomsNameTheOwnSet) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.binary);
        ProgramFolder pf(v.binary, v.log_file);
        // One file short: the folder is incomplete and no zip is there to fill it.
        ASSERT_TRUE(pf.write_zero_roms("extracted", v.roms, BASE_ROM_COUNT));
        ASSERT_EQ(remove(pf.path(std::string("extracted/") + v.roms[0].name).c_str()), 0);
        ProgramRun r = pf.run({"--frames", "5"});
        EXPECT_EQ(r.status, 2) << r.log;
        EXPECT_TRUE(has(r.log, std::string(v.title) + " needs its ROMs (" + v.zips + "): ")) << r.log;
        expect_nothing_of_zv(r.log);
    }
}

TEST(Variants, WindowRunUsesTheOwnFiles) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.binary);
        ProgramFolder pf(v.binary, v.log_file);
        ASSERT_TRUE(pf.write_zero_roms("extracted", v.roms, BASE_ROM_COUNT));
        const std::string g = std::string(v.tag).substr(1, 2);
        std::string prefix = g;
        for (char& c : prefix) c = (char)(c - 'A' + 'a');
        // zq's car-colour pair and free-play writer take the saved settings.
        ASSERT_TRUE(pf.write_file(prefix + "_controls.cfg", "car = 2\nfree_play = 1\n"));
        ProgramRun r = pf.run({});
        EXPECT_EQ(r.status, 1) << r.log;
        EXPECT_TRUE(has(r.log, "[INPUT] recording to " + prefix + "_last.rec\n")) << r.log;
        EXPECT_TRUE(has(r.log, "[INPUT] bindings from " + prefix + "_controls.cfg\n")) << r.log;
        EXPECT_TRUE(has(r.log, std::string(v.tag) + " free play (" + prefix + "_controls.cfg)\n")) << r.log;
        EXPECT_TRUE(pf.exists(prefix + "_last.rec"));
        // Only zq has cars to choose from.
        EXPECT_EQ(has(r.log, std::string(v.tag) + " car 3 RED (controls cfg)\n"), prefix == "zq") << r.log;
        EXPECT_TRUE(has(r.log, std::string(v.tag) + " entry_reset returned?!\n")) << r.log;
        expect_nothing_of_zv(r.log);
        EXPECT_FALSE(pf.exists("zv_last.rec"));
        EXPECT_FALSE(pf.exists("zv_controls.cfg"));
    }
}

}  // namespace
