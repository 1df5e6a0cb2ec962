// The program main's argument passes and instance suffix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boards/mips/mb_main.h"

namespace {

struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::initializer_list<const char*> w) {
        words.push_back("prog");
        for (const char* s : w) words.push_back(s);
        for (auto& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
        argv.push_back(nullptr);  // room for a lone --fullscreen's second word
    }
    std::vector<std::string> parse() {
        int n = mb_parse_args((int)words.size(), argv.data());
        std::vector<std::string> out;
        for (int i = 1; i < n; i++) out.push_back(argv[i]);
        return out;
    }
};

class MipsArgs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* k : {"ENG_SET", "TM_INSTANCE", "TM_NET_HOST", "TM_NET_DISCOVER", "TM_NET_SERVER",
                              "TM_NET_NAME", "TM_WINDOW"})
            unsetenv(k);
    }
};

TEST_F(MipsArgs, SetValuesJoinEngSet) {
    setenv("ENG_SET", "C=3", 1);
    Args a({"--set", "A=1", "reset", "--set=B=2", "--set", "nokey", "--set"});
    std::vector<std::string> rest = a.parse();
    EXPECT_STREQ(getenv("ENG_SET"), "C=3\nA=1\nB=2");
    EXPECT_EQ(rest, (std::vector<std::string>{"reset", "--set"}));  // a trailing --set stays
}

TEST_F(MipsArgs, ValueThatDoesNotFitStillCounts) {
    std::string big(8190, 'x');  // 8190 + 2 > 8191
    big[0] = 'K';
    big[1] = '=';
    setenv("ENG_SET", "", 1);
    Args a({"--set", big.c_str(), "--set", "A=1"});
    a.parse();
    EXPECT_EQ(std::string(getenv("ENG_SET")), "A=1");  // the big one dropped, the small one kept
    unsetenv("ENG_SET");
    Args b({"--set", big.c_str()});
    b.parse();
    ASSERT_NE(getenv("ENG_SET"), nullptr);  // it counted: ENG_SET is set, empty
    EXPECT_EQ(strlen(getenv("ENG_SET")), 0u);
}

TEST_F(MipsArgs, NetAndWindowOptions) {
    Args a({"--host", "--join", "--server", "srv:1", "--name", "Ann", "--instance", "3", "--pos", "10,20", "reset",
            "--name"});
    EXPECT_EQ(a.parse(), (std::vector<std::string>{"reset", "--name"}));
    EXPECT_STREQ(getenv("TM_NET_HOST"), "1");
    EXPECT_STREQ(getenv("TM_NET_DISCOVER"), "1");
    EXPECT_STREQ(getenv("TM_NET_SERVER"), "srv:1");
    EXPECT_STREQ(getenv("TM_NET_NAME"), "Ann");
    EXPECT_STREQ(getenv("TM_INSTANCE"), "3");
    EXPECT_STREQ(getenv("TM_WINDOW"), "10,20");
    Args f({"--fullscreen"});
    EXPECT_EQ(f.parse(), (std::vector<std::string>{"--window", "--fullscreen"}));
    Args g({"--fullscreen", "2"});
    EXPECT_EQ(g.parse(), (std::vector<std::string>{"--fullscreen", "2"}));
}

TEST_F(MipsArgs, InstanceSuffixNamesTheLog) {
    struct Case {
        const char* value;
        const char* log;
    } cases[] = {{"2", "testgame_mips_2.log"}, {"99", "testgame_mips_99.log"}, {"1", "testgame_mips.log"},
                 {"100", "testgame_mips.log"}, {"x", "testgame_mips.log"}};
    for (const Case& c : cases) {
        setenv("TM_INSTANCE", c.value, 1);
        char suffix[16];
        mb_instance_suffix_read(suffix, sizeof suffix);
        EXPECT_EQ(std::string("testgame_mips") + suffix + ".log", c.log) << c.value;
    }
    setenv("TM_INSTANCE", "2", 1);
    char log[64];
    mb_log_name(log, sizeof log);  // the first use fixes the suffix
    EXPECT_STREQ(log, "testgame_mips_2.log");
    setenv("TM_INSTANCE", "5", 1);
    mb_log_name(log, sizeof log);
    EXPECT_STREQ(log, "testgame_mips_2.log");
}

}  // namespace
