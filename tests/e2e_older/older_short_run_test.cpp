// A short windowless run of the older-board test game in this build: in the sanitizer
// build both 68Ks run on their guest contexts, restart at a board reset, and must leave
// no sanitizer report.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_program.h"

TEST(TestGameOlderShortRun, EndsCleanly) {
    ProgramFolder pf(ENG_TO_BIN, "testgame_older.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TO_DIR) + "/extracted", "extracted"));
    ProgramRun r = pf.run({"extracted", "--frames", "120", "--stats", "120"}, {{"TO_RESET_AT", "60"}}, 120);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("Sanitizer"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("runtime error"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[TO] vblanks 120, boots master 2 slave 2, cross-CPU 120/120"), std::string::npos) << r.log;
}
