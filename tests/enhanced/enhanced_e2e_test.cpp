// The enhanced-board programs as subprocesses: the test game's frames, interrupts and
// traps, and bw with an empty translation.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "games/bw/bw_roms.h"
#include "tests/e2e/run_program.h"

namespace {
// Runs the built programs as child processes and judges each by its exit status, its log and the
// files it leaves. A ProgramFolder holds one program and its ROMs, and run() returns the status,
// the log and the error output. The statuses expected here are 0 for a full run, 1 when the entry
// code returns, 2 for a refused start and 3 for a run that trapped.
const std::string kTe = ENG_TE_BIN;
const std::string kTeDir = ENG_TE_DIR;
const std::string kBw = ENG_BW_BIN;

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// Any file of the folder whose name contains part.
bool any_file_with(const std::string& dir, const std::string& part) {
    // A folder that cannot be opened counts as having no match.
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) found |= std::string(e->d_name).find(part) != std::string::npos;
    closedir(d);
    return found;
}

TEST(TestGameEnhanced, WindowlessRuns) {
    // A null roms leaves the folder without ROMs; otherwise it names the set to copy in, and the
    // trap set is named in args as well. Each entry of lines is searched for on its own, so their
    // order is not checked.
    struct Case {
        std::vector<std::string> args;
        const char* roms;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--frames", "100"},
         "extracted",
         0,
         {"[TE] reset: SP=00E3FFF0 PC=00001000\n",
          "[TE] frame 60  traps 0  unmapped 0  romwrites 0  irqs 0/0/0/0/60/0/0  en 5 sr 2004\n",
          "[TE] stop at frame 100, 0 traps\n"}},
        {{"--frames", "100", "extracted_trap"},
         "extracted_trap",
         3,
         {"[TRAP] f1 at 0x001046 -> 0x00000000: unimplemented userop __m68k_trap\n",
          "[TE] stop at frame 100, 99 traps\n"}},
        {{"--frames", "10"}, nullptr, 2, {"Enhanced Test Game needs its ROMs: "}},
        {{"--frames", "20", "--ppf", "8"}, "extracted", 0, {"[TE] --ppf 8: below 16, keeping 67000\n", "[TE] stop at frame 20, 0 traps\n"}},
        {{"--stage", "1", "--frames", "5"}, "extracted", 2, {"[TE] Enhanced Test Game has no --stage\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.roms ? c.roms : "(no ROMs)"));
        ProgramFolder pf(kTe, "testgame_enhanced.log");
        if (c.roms) {
            ASSERT_TRUE(pf.copy_folder(kTeDir + "/" + c.roms, c.roms));
        }
        ProgramRun r = pf.run(c.args);
        EXPECT_EQ(r.status, c.status) << r.log << r.err;
        for (const std::string& l : c.lines) EXPECT_TRUE(has(r.log, l)) << l << "\n---\n" << r.log;
        // Headless runs neither read nor write the EEPROM file.
        EXPECT_FALSE(pf.exists("testgame_enhanced_eeprom.nv"));
        EXPECT_FALSE(any_file_with(pf.dir(), ".tmp"));
    }
}

// The DSP program runs every frame and the sound program steps the outputs with the
// --press read through P5; the front pair's dump holds 85,333 frames an emulated second of the
// sound program's 1333.3 Hz tone.
TEST(TestGameEnhanced, CoprocessorsRunAndTheToneIsDumped) {
    ProgramFolder pf(kTe, "testgame_enhanced.log");
    ASSERT_TRUE(pf.copy_folder(kTeDir + "/extracted", "extracted"));
    ProgramRun r = pf.run({"--frames", "600", "--press", "coin@0+200"}, {{"TE_AUDIODUMP", pf.path("front.wav")}});
    ASSERT_EQ(r.status, 0) << r.log << r.err;
    EXPECT_TRUE(has(r.log, "[SND] translated sound program (73 instructions)\n")) << r.log;
    EXPECT_TRUE(has(r.log, "[TE] dsp: ctrl 01 run 1 irq 1 slave 1 (1 words uploaded) fault 0 pc 0053 idle 1 imr 1 "))
        << r.log;
    EXPECT_TRUE(has(r.log, " pdp 60 steps ")) << r.log;
    EXPECT_TRUE(has(r.log, " pdp 600 steps ")) << r.log;
    EXPECT_TRUE(has(r.log, "[TE] snd: run 1 fault 0 pc 00C12")) << r.log;
    // The input word is active low: the held coin clears bit 0 and gives FFFE, and the release
    // brings back FFFF.
    EXPECT_TRUE(has(r.log, "ps 0022 out 0002 in FFFE ad 200/000/000\n")) << r.log;  // coin held: recoil
    EXPECT_TRUE(has(r.log, "ps 0022 out 0000 in FFFF ad 200/000/000\n")) << r.log;  // released
    const double seconds = 600 / 59.906;
    // Multiplying first keeps the precision and needs 64 bits: 157,286,400,000,000 / 958496 =
    // 164,097,085, and / 192 = 854,672 frames. The next check holds that against 10.0157 s x
    // 85333.33.
    const long frames = (long)(9600ull * 16384000000ull / 958496ull / 192);
    EXPECT_NEAR((double)frames, seconds * 85333.33, 2.0);
    EXPECT_TRUE(has(r.log, "[SND] wrote " + std::to_string(frames) + " samples (10.0 s)\n")) << r.log;
    const std::string wav = pf.read_file("front.wav");
    // A 44-byte header, then 4 bytes a frame for two 16-bit channels. This has to be an ASSERT,
    // because the loop below indexes by frames and not by the file's size.
    ASSERT_EQ((long)wav.size(), 44 + 4 * frames);
    long crossings = 0, peak = 0;
    int16_t prev = 0;
    for (long i = 0; i < frames; i++) {
        // The left sample, low byte first; the uint8_t casts keep a byte of 0x80 or more from
        // sign-extending over the other one.
        const int16_t left = (int16_t)((uint8_t)wav[44 + 4 * i] | (uint8_t)wav[45 + 4 * i] << 8);
        if ((left < 0) != (prev < 0)) crossings++;
        peak = left > peak ? left : peak;
        prev = left;
    }
    EXPECT_GT(peak, 2000);
    // A cycle has two sign changes, so 85333.33 / 64 = 1333.33 Hz means about 26,708 crossings in
    // 10.0157 s; the tolerance of 2 Hz is about 40 crossings.
    EXPECT_NEAR(crossings / 2.0 / seconds, 85333.33 / 64, 2.0);
}

TEST(Bw, EmptyTranslationStopsAtTheResetAddress) {
    ProgramFolder pf(kBw, "brskward.log");
    ASSERT_TRUE(pf.write_zero_roms("extracted", kBwRomFiles, kBwRomCount));
    ProgramRun r = pf.run({"--frames", "10"});
    EXPECT_EQ(r.status, 1) << r.log << r.err;
    // The zeroed ROMs give an SP and PC of 0, yet the trap is at 0x0110D0, so the start address
    // does not come from the reset vector. The three lines form one string and must follow each
    // other directly.
    EXPECT_TRUE(has(r.log,
                    "[BW] reset: SP=00000000 PC=00000000\n"
                    "[TRAP] f0 at 0x0110D0 -> 0x000110D0: jump to an address that is no known instruction\n"
                    "[BW] entry_reset returned?!\n"))
        << r.log;

    ProgramRun stage = pf.run({"--stage", "9"});
    EXPECT_EQ(stage.status, 2);
    EXPECT_TRUE(has(stage.log, "[BW] --stage 9: not one of 1, 2, 3\n")) << stage.log;
}

TEST(Bw, MissingOrWrongSizedRoms) {
    ProgramFolder pf(kBw, "brskward.log");
    ProgramRun r = pf.run({"--frames", "10"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.log, "Brisk Warden needs its ROMs: no brskward.zip found")) << r.log;
    // A program lane one byte short is incomplete too: the set check stops it first.
    ASSERT_TRUE(pf.write_zero_roms("extracted", kBwRomFiles, kBwRomCount));
    // Written after the full set so that it replaces the good lane; in the other order the set
    // would be complete again.
    ASSERT_TRUE(pf.write_file("extracted/bw_prg1.bin", std::string(kBwLaneBytes - 1, '\0')));
    r = pf.run({"--frames", "10"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.log, "Brisk Warden needs its ROMs: ")) << r.log;
}

}  // namespace
