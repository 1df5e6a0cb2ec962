// jm, yv and wk as subprocesses with empty translations: each stops at its reset address
// with the runtime's lines, and a missing ROM set stops start-up.
#include <gtest/gtest.h>

#include <string>

#include "games/jm/jm_roms.h"
#include "games/wk/wk_roms.h"
#include "games/yv/yv_roms.h"
#include "tests/e2e/run_program.h"

namespace {

// Starts three game programs on zero-filled ROMs and checks how far each one gets. The table gives
// each program's names, entry address and ROM list, and the first two tests walk it with a new
// folder per program. With no translated code, status 1 means that start-up passed and the entry
// code was reached, while status 2 means that start-up refused the ROMs or an option.
bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

struct Variant {
    const char* binary;
    const char* log;
    const char* tag;
    const char* title;
    const char* zip;
    // Expected as both addresses of the trap line, although the zeroed reset vector gives a PC of
    // 0: 0x4000 prints as 0x004000 -> 0x00004000.
    uint32_t entry;
    const RomFileSpec* roms;
    int rom_count;
};
const Variant kVariants[] = {
    {ENG_JM_BIN, "jarnosml.log", "JM", "Jarnos Melee", "jarnosml.zip", 0x4000, kJmRomFiles, kJmRomCount},
    {ENG_YV_BIN, "yv.log", "YV", "YV", "yv.zip", 0x4000, kYvRomFiles, kYvRomCount},
    {ENG_WK_BIN, "wexmoor.log", "WK", "Wexmoor Trail", "wexmoor.zip", 0x1074, kWkRomFiles, kWkRomCount},
};

TEST(EnhancedVariants, EmptyTranslationStopsAtTheResetAddress) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.tag);
        ProgramFolder pf(v.binary, v.log);
        ASSERT_TRUE(pf.write_zero_roms("extracted", v.roms, v.rom_count));
        ProgramRun r = pf.run({"--frames", "10"});
        EXPECT_EQ(r.status, 1) << r.log << r.err;
        char trap[160];
        snprintf(trap, sizeof trap,
                 "[TRAP] f0 at 0x%06X -> 0x%08X: jump to an address that is no known instruction\n", v.entry,
                 v.entry);
        // Joined into one string, so the three lines must appear in this order with nothing
        // between them.
        EXPECT_TRUE(has(r.log, std::string("[") + v.tag + "] reset: SP=00000000 PC=00000000\n" + trap + "[" + v.tag +
                                   "] entry_reset returned?!\n"))
            << r.log;
    }
}

TEST(EnhancedVariants, MissingRomsStopStartUp) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.tag);
        ProgramFolder pf(v.binary, v.log);
        ProgramRun r = pf.run({"--frames", "10"});
        EXPECT_EQ(r.status, 2) << r.log << r.err;
        EXPECT_TRUE(has(r.log, std::string(v.title) + " needs its ROMs: no " + v.zip + " found")) << r.log;
    }
}

// jm's defaults image is optional; wk's course names are checked when the option is read.
TEST(EnhancedVariants, OptionalDefaultsAndCourseNames) {
    ProgramFolder jm(ENG_JM_BIN, "jarnosml.log");
    // One entry fewer leaves out the last file of the list, so the defaults image has to stay last
    // in kJmRomFiles.
    ASSERT_TRUE(jm.write_zero_roms("extracted", kJmRomFiles, kJmRomCount - 1));
    ProgramRun r = jm.run({"--frames", "10"});
    EXPECT_EQ(r.status, 1) << r.log << r.err;
    EXPECT_TRUE(has(r.log, "[JM] no extracted/jarnosml_defaults.nv -- EEPROM blank\n")) << r.log;

    ProgramFolder wk(ENG_WK_BIN, "wexmoor.log");
    ASSERT_TRUE(wk.write_zero_roms("extracted", kWkRomFiles, kWkRomCount));
    // The name matches in capitals although the list is printed in small letters. Status 1 is the
    // good result here: the option was taken and the run reached the empty translation.
    r = wk.run({"--stage", "SNOW", "--frames", "10"});
    EXPECT_EQ(r.status, 1) << r.log << r.err;
    // The ROM set is still complete, so the status 2 comes from the course name alone.
    r = wk.run({"--stage", "desert", "--frames", "10"});
    EXPECT_EQ(r.status, 2) << r.log << r.err;
    EXPECT_TRUE(has(r.log, "[WK] --stage desert: not one of city, jungle, hill, mountain, snow\n")) << r.log;
}

}  // namespace
