// A short windowless test-game run of this build: in the sanitizer build it must end
// normally and leave no sanitizer report in its log.
#include <gtest/gtest.h>
#include <string>
#include "tests/e2e/run_program.h"

TEST(TestGameShortRun, EndsCleanly) {
    ProgramFolder pf(ENG_TESTGAME_BIN, "testgame.log");
    ASSERT_TRUE(pf.copy_folder(std::string(ENG_TESTGAME_DIR) + "/extracted", "extracted"));
    ProgramRun r = pf.run({"--frames", "30"}, {}, 120);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("Sanitizer"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("runtime error"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[TG] stop at frame 30, 0 traps\n"), std::string::npos) << r.log;
}
